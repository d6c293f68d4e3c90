// The extraction of one window: its reading starts a fall of times before
// its start and goes on past its end by as much; the records before the
// newest timed one parse as they stand while their order holds, the tail
// after it as the later records of messages still open.

#include "qorzen/brx/brx_window.h"

#include "qorzen/brx/brx_order.h"
#include "qorzen/brx/brx_search.h"
#include "qorzen/brx/brx_tail.h"
#include "qorzen/brx/brx_write_point.h"

#include <algorithm>
#include <vector>

namespace qorzen::brx {

namespace {

using Type = APIEvent::Type;

constexpr uint64_t Chunk = 0x10000;
constexpr int ChunkAttempts = 10;

// How one chunk's reading ended.
enum class Step : uint8_t { More, Ended, Done, Failed };

class WindowRead {
public:
    WindowRead(const Card& card, const MessageSink& sink, const BRXMetadata& metadata,
               const BRXExtractionSettings& settings, const BRXMessageReadFilter& filter)
        : card(card), sink(sink), metadata(metadata), settings(settings), filter(filter),
          size(metadata.diskSize), length(size - AreaStart),
          parser(card.report, BRXParser::Settings::MessageRecordsOnly), chunk(Chunk) {}
    bool run(LogWalker& walker);

private:
    const Card& card;
    const MessageSink& sink;
    const BRXMetadata& metadata;
    const BRXExtractionSettings& settings;
    const BRXMessageReadFilter& filter;
    const uint64_t size;
    const uint64_t length;
    BRXParser parser;
    std::vector<uint8_t> chunk;
    // The walk over the whole log, which every window's reading goes over.
    LogWalker* walker = nullptr;
    Order order;
    Untied untied;
    bool inTail = false;
    bool olderFollows = false;
    // Where the reading stands, and the bytes left to where the data ends
    // and to the byte after the newest timed record.
    uint64_t offset = 0;
    uint64_t left = 0;
    uint64_t untilTail = 0;
    // Where the chunk read last starts, and how much it holds: the tail
    // looks past its end on the card.
    uint64_t chunkAt = 0;
    uint64_t chunkLength = 0;
    uint8_t beyond[Slot] = {};
    // Where the extraction stopped reading.
    uint64_t resume = 0;

    bool findStart(LogWalker& walker);
    void measure();
    bool refusesHiddenWrap(LogWalker& walker);
    const uint8_t* slotAt(uint64_t from);
    bool readChunk(uint64_t amount);
    Step step();
    bool finish();
};

// Times fall: records of the window's start may stand before the one found
// near its time. Walked, the log's times are known: a window starts reading
// where they all lie below its start, however far before its newest record
// the log's newest time stands. The walk goes as far as the first time at or
// after the start; no later mark holds a time below it.
bool WindowRead::findStart(LogWalker& walker) {
    if (const auto fall = walker.walkUntil(card, filter.startTimestamp)) {
        card.raise(*fall);
        return false;
    }
    if (filter.startTimestamp > walker.latest()) {
        card.raise(Type::ParameterOutOfRange);
        card.raise(Type::BRXNoValidTimestamp);
        return false;
    }
    offset = AreaStart + (metadata.firstRecordLocation - AreaStart +
                          WalkedReadStart(walker.found(), filter.startTimestamp)) %
                             length;
    return true;
}

void WindowRead::measure() {
    // Distances along the log from the window's start, in ring order.
    const auto distance = [&](uint64_t to) {
        return (to + length - offset) % length;
    };
    left = metadata.isOverlapped ? distance(metadata.bufferEnd)
                                 : metadata.bufferEnd - std::min(offset, metadata.bufferEnd);
    if (metadata.isOverlapped && left == 0)
        left = length; // from the oldest record: the whole ring
    untilTail = left;
    if (metadata.lastRecord && metadata.lastRecordLocation != BRXMetadata::Unknown)
        untilTail = std::min(left, distance(metadata.lastRecordLocation) +
                                       RecordLength(*metadata.lastRecord));
    // Older records may follow where the log ends: behind the write point of
    // a wrapped log, an earlier log's behind an unwrapped one, and at the
    // start of an area the log fills, which may have wrapped one slot short.
    olderFollows = metadata.isOverlapped || metadata.bufferEnd >= size;
    if (!olderFollows) {
        uint8_t head[Slot] = {};
        const auto got = ReadRing(card, metadata, metadata.bufferEnd, head, Slot);
        olderFollows = !got || *got < Slot || head[0] == BRX::SyncByte;
    }
}

// In a log that fills the area, times that fall may hide where the ring was
// written round: a log whose newest and oldest times lie no further apart
// than times fall drops no more there than inside a lap, and the order it
// is read in cannot be shown once its times fall anywhere.
bool WindowRead::refusesHiddenWrap(LogWalker& walker) {
    if (!WritePointInDoubt(metadata) || walker.found().judged)
        return false;
    // Whether the times fall anywhere takes the whole walk.
    if (const auto fall = walker.finish(card)) {
        card.raise(*fall);
        return true;
    }
    if (walker.found().fell) {
        card.raise(Type::BRXBufferFormat);
        return true;
    }
    return false;
}

const uint8_t* WindowRead::slotAt(uint64_t from) {
    if (from + Slot <= chunkLength)
        return chunk.data() + from;
    const auto got = ReadRing(card, metadata, chunkAt + from, beyond, Slot);
    return got && *got >= Slot ? beyond : nullptr;
}

bool WindowRead::readChunk(uint64_t amount) {
    bool got = false;
    for (int attempt = 1; attempt <= ChunkAttempts && !got; ++attempt) {
        const auto n = ReadRing(card, metadata, offset, chunk.data(), amount);
        got = n && *n == amount;
        if (!got && attempt < ChunkAttempts)
            card.raise(Type::FailedToRead, APIEvent::Severity::Warning);
    }
    if (!got) {
        card.raise(Type::FailedToRead);
        return false;
    }
    chunkAt = offset;
    chunkLength = amount;
    return true;
}

Step WindowRead::step() {
    const uint64_t amount = std::min(left, Chunk);
    if (!readChunk(amount))
        return Step::Failed;
    // The walk's checks on these bytes come before any of their messages.
    if (const auto fall = walker->over(card, chunkAt, chunk.data(), amount)) {
        card.raise(*fall);
        return Step::Failed;
    }
    // The records before the tail parse as they stand, while their times
    // rise; a block record cut off by the chunk's end is read whole with
    // the next chunk.
    size_t consumed = 0;
    size_t plain = size_t(std::min(untilTail, amount));
    const size_t fall = OutOfOrder(chunk.data(), plain, order);
    const bool falls = fall < plain;
    plain = fall;
    const bool parsed = parser.parseBytes(chunk.data(), plain, consumed);
    bool ended = falls;
    bool doubt = false;
    if (parsed && !falls && consumed == plain && plain < amount) {
        // A write point judged from the whole ring ties every message: each
        // reading that would leave one unfinished, its first record the
        // newest written over an older frame's, was tried and did not fit.
        if (!inTail && olderFollows && !walker->found().judged) {
            untied.mark(parser);
            untied.tornIsNewest = metadata.isOverlapped;
        }
        if (!inTail)
            untied.newest = order.latest;
        inTail = true;
        const size_t tailAt = plain;
        consumed += TakeTail(
            parser, chunk.data() + plain, size_t(amount - plain), untied,
            [&](size_t k) { return slotAt(tailAt + k * Slot); }, ended, doubt);
    }
    // What was parsed goes out also when the rest cannot be. The end is
    // inclusive, and times fall: past it once a time lies more than they
    // fall beyond it.
    const bool last = order.latest > SaturatingAdd(filter.endTimestamp, BRXTimeFallBound);
    if (!sink(parser))
        return Step::Failed;
    // A whole frame of the window, or a new frame's first record over an
    // older frame of its slot: the bytes do not tell.
    if (doubt) {
        card.raise(Type::BRXExtendedSequenceParse);
        return Step::Failed;
    }
    if (!parsed) {
        card.raise(Type::BRXRecordParse);
        return Step::Failed;
    }
    // Times that fall: the searches cannot have found the window's
    // messages, nor the log's order.
    if (falls) {
        card.raise(Type::BRXBufferFormat);
        return Step::Failed;
    }
    // Past the window's end once no message of it is still being read.
    if (last && !Unfinished(parser, filter.endTimestamp))
        return Step::Done;
    resume = offset + consumed;
    // Nothing more to take before the newest record (a damaged block record
    // that the bytes left cannot hold): the records after it would be lost
    // without a word.
    if (consumed == 0 && !ended && untilTail >= Slot) {
        card.raise(Type::BRXRecordParse);
        return Step::Failed;
    }
    if (ended || consumed == 0)
        return Step::Ended;
    left -= consumed;
    untilTail -= std::min<uint64_t>(untilTail, consumed);
    offset += consumed;
    if (offset >= size)
        offset = AreaStart + (offset - size);
    return Step::More;
}

bool WindowRead::finish() {
    untied.dropOpen(parser);
    if (Unfinished(parser, filter.endTimestamp)) {
        const auto continues = ContinuesPastEnd(card, parser, metadata, resume);
        if (!continues) {
            card.raise(Type::FailedToRead);
            return false;
        }
        if (*continues) {
            card.raise(Type::BRXBufferFormat);
            return false;
        }
    }
    // The data ended with a message of the window still open: it was never
    // logged whole.
    if (Unfinished(parser, filter.endTimestamp))
        card.raise(Type::BRXExtendedSequenceParse, APIEvent::Severity::Warning);
    return true;
}

bool WindowRead::run(LogWalker& walk) {
    if (!findStart(walk))
        return false;
    measure();
    if (refusesHiddenWrap(walk))
        return false;
    walker = &walk;
    auto window = filter;
    // Nothing older than the script is the current log's.
    if (!settings.parseOldRecords && metadata.scriptTimestamp != BRXMetadata::Unknown)
        window.startTimestamp = std::max(window.startTimestamp, metadata.scriptTimestamp + 1);
    parser.messageFilter = std::make_shared<BRXMessageReadFilter>(window);
    chunkAt = offset;
    resume = offset;
    while (left >= Slot) {
        const Step s = step();
        if (s == Step::Failed)
            return false;
        if (s == Step::Done)
            return true;
        if (s == Step::Ended)
            break;
    }
    return finish();
}

// One window of a log a probe has described; `walker` walks the whole log
// as far as the window needs it, and over the bytes the window reads.
// Raises why it failed.
bool ExtractWindow(const Card& card, const MessageSink& sink, const BRXMetadata& metadata,
                   const BRXExtractionSettings& settings, const BRXMessageReadFilter& filter,
                   LogWalker& walker) {
    if (filter.endTimestamp < filter.startTimestamp) {
        card.raise(Type::ParameterOutOfRange, APIEvent::Severity::Warning);
        return true;
    }
    WindowRead read(card, sink, metadata, settings, filter);
    return read.run(walker);
}

} // namespace

bool ExtractWindows(const Card& card, const MessageSink& sink, const BRXMetadata& metadata,
                    const BRXExtractionSettings& settings) {
    // Where the times may hide the write point, the walk judges it, for the
    // whole log too.
    const bool doubt = WritePointInDoubt(metadata);
    BRXMetadata placed = metadata;
    BRXLogWalk walk;
    // Judged, the walk is taken whole first: the windows read from the
    // write point it shows.
    if (doubt) {
        if (const auto fall = WalkJudgingWritePoint(card, placed, settings, walk)) {
            card.raise(*fall);
            return false;
        }
    }
    LogWalker walker(placed, walk);
    if (doubt)
        walker.taken();
    // The whole log is one window: its reading stops where the newest
    // record seems to be, and only the walk reads every record after it.
    static const std::vector<BRXMessageReadFilter> whole(1);
    for (const auto& filter : settings.filters.empty() ? whole : settings.filters)
        if (!ExtractWindow(card, sink, placed, settings, filter, walker))
            return false;
    // Past the windows the walk reads on alone: a broken order anywhere
    // fails the extraction.
    if (const auto fall = walker.finish(card)) {
        card.raise(*fall);
        return false;
    }
    return true;
}

} // namespace qorzen::brx
