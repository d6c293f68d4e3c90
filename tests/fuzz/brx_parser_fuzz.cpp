// Arbitrary bytes as a BRX log: single records read at every offset must stay
// inside the bytes at hand, and feeding the log in buffers of any size (each
// going on where the last one stopped) must yield what one buffer yields.
// Nothing the parser keeps may outgrow the log.
#include "qorzen/brx/brx_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace {

using qorzen::BRXParser;

struct Run {
    std::vector<uint16_t> types;
    std::vector<std::vector<uint8_t>> packets;
    size_t events = 0;
    bool walked = true;
};

void check(bool ok) {
    if (!ok)
        std::abort();
}

size_t slotRecords(const BRXParser& parser) {
    const auto& state = parser.extendedMessageState;
    size_t n = 0;
    using Slots = std::span<const BRXParser::ExtendedMessageState::Slot>;
    for (Slots slots : {Slots(state.slots0D), Slots(state.slots0E), Slots(state.slots0F)})
        for (const auto& slot : slots)
            n += (slot.first ? 1 : 0) + slot.later.size();
    return n;
}

void finish(BRXParser& parser, Run& run, size_t length) {
    for (const auto& r : parser.records)
        run.types.push_back(uint16_t(r.type));
    check(parser.records.size() + slotRecords(parser) <= length / 32);
    std::vector<std::shared_ptr<qorzen::Packet>> packets;
    if (parser.extractMessagePackets(packets))
        check(parser.records.empty());
    for (const auto& p : packets) {
        // A message is never longer than the records it came from, with its timestamp.
        check(p->data.size() <= length + 8);
        run.packets.push_back(p->data);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 256 * 1024)
        return 0;
    // First byte: the buffer size of the cut feed and the settings.
    const size_t step = 1 + (data[0] & 0x7F) * 8;
    const auto settings =
        data[0] & 0x80 ? BRXParser::Settings::MessageRecordsOnly : BRXParser::Settings{};
    const std::vector<uint8_t> log(data + 1, data + size);

    BRXParser reader([](qorzen::APIEvent::Type, qorzen::APIEvent::Severity) {}, settings);
    for (size_t at = 0; at < log.size(); at++) {
        // An exact copy, so a read past `length` is one past the allocation.
        const size_t length = std::min<size_t>(log.size() - at, 600);
        const std::vector<uint8_t> tail(log.begin() + std::ptrdiff_t(at),
                                        log.begin() + std::ptrdiff_t(at + length));
        std::shared_ptr<qorzen::BRX> record;
        const auto status = reader.getRecordFromBytes(tail.data(), tail.size(), record);
        const bool built = status == BRXParser::RecordParseStatus::Success ||
                           status == BRXParser::RecordParseStatus::ConsecutiveRecord;
        check(built == (record != nullptr));
        if (record)
            record->getTimestamp();
    }
    check(reader.records.empty());

    Run whole, cut;
    BRXParser a([&](qorzen::APIEvent::Type, qorzen::APIEvent::Severity) { ++whole.events; },
                settings);
    {
        const std::vector<uint8_t> bytes = log;
        size_t consumed = 0;
        whole.walked = a.parseBytes(bytes.data(), bytes.size(), consumed);
        check(consumed <= bytes.size());
    }
    finish(a, whole, log.size());

    BRXParser b([&](qorzen::APIEvent::Type, qorzen::APIEvent::Severity) { ++cut.events; },
                settings);
    std::vector<uint8_t> pending;
    for (size_t at = 0; at < log.size() && cut.walked; at += step) {
        pending.insert(pending.end(), log.begin() + std::ptrdiff_t(at),
                       log.begin() + std::ptrdiff_t(std::min(log.size(), at + step)));
        const std::vector<uint8_t> buffer = pending;
        size_t consumed = 0;
        cut.walked = b.parseBytes(buffer.data(), buffer.size(), consumed);
        check(consumed <= buffer.size());
        // What is left over is less than one block record.
        check(!cut.walked || buffer.size() - consumed < 512);
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(consumed));
    }
    finish(b, cut, log.size());

    check(whole.walked == cut.walked && whole.types == cut.types && whole.events == cut.events &&
          whole.packets == cut.packets);
    return 0;
}
