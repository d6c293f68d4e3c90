/*
 * Runs the device's binary file calls against a simulated device and checks three things: the
 * requests it received, the bytes that came out or were stored, and the events raised. The fixture
 * puts one simulation and one recorder behind each device it makes, so records and replaced
 * replies carry over from step to step and have to be cleared in between. Reads ask for the size
 * first and then for chunks, while writes send chunks straight away. The MACsec test goes through
 * the same chunk path with a serialized configuration.
 */
#include "qorzen/protocol/macsec_config.h"
#include "sim/test_device.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sstream>

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using T = APIEvent::Type;
using S = APIEvent::Severity;
using Entries = std::vector<EventRecorder::Entry>;

namespace {

// One chunk request as the device read it.
struct Chunk {
    // The first four words of the request. Reads carry operation 13 and writes 14.
    uint32_t operation, index, offset, length;
    size_t size; // of the whole request
    bool operator==(const Chunk&) const = default;
};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> out(size);
    // A step of 7 alone repeats every 256 bytes, so all 2048-byte chunks would look alike. The i /
    // 251 term sets them apart: with seed 3, byte 0 is 3 and byte 2048 is 11, so swapped or
    // repeated chunks show.
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return out;
}

struct FilesFixture : ::testing::Test {
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();

    std::shared_ptr<TestDevice> make(TestModel model = {}, bool openIt = true) {
        auto d = std::make_shared<TestDevice>(sim, recorder, std::move(model));
        d->limitReplyWaits(250ms);
        if (openIt) {
            // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
            // value.
            EXPECT_TRUE(d->getCommunication()->open());
        }
        return d;
    }

    std::vector<Chunk> chunks() const {
        std::vector<Chunk> out;
        for (const auto& f : FramesOf(*sim, Command::ExtendedData)) {
            const auto a = f.arguments();
            auto word = [&a](size_t at) {
                // Little-endian: 00 08 00 00 gives 2048. The top byte is widened to unsigned
                // before the shift, since 0x80 or more would reach an int's sign bit. The request
                // must hold at least 16 bytes.
                return a[at] | a[at + 1] << 8 | a[at + 2] << 16 | uint32_t{a[at + 3]} << 24;
            };
            out.push_back({word(0), word(4), word(8), word(12), a.size()});
        }
        return out;
    }
    void store(uint16_t index, std::vector<uint8_t> file) {
        sim->configure([&](DeviceState& s) { s.binaryFiles[index] = std::move(file); });
    }
    std::vector<uint8_t> stored(uint16_t index) const { return sim->state().binaryFiles[index]; }
};

} // namespace

TEST_F(FilesFixture, ReadsInChunksOf2048) {
    auto dev = make();
    const auto file = Pattern(5000, 3);
    store(9, file);
    EXPECT_EQ(dev->getGenericBinarySize(9), 5000u);
    // Taking the first frame relies on opening the device and storing the file leaving no frames
    // of their own.
    const auto sizeRequest = sim->frames().at(0);
    EXPECT_EQ(sizeRequest.extendedCommand(), ExtendedCommand::GenericBinaryInfo);
    // The file index is in the fourth word here, not in the second as in chunk requests.
    EXPECT_EQ(sizeRequest.extendedData(),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}));

    sim->clearRecords();
    // Opened at its end, so the read has to append. Without ate the file would overwrite the
    // prefix.
    std::ostringstream out("kept:", std::ios::ate);
    ASSERT_TRUE(dev->readBinaryFile(out, 9));
    EXPECT_EQ(out.str(), "kept:" + std::string(file.begin(), file.end()));
    // 5000 is 2048 + 2048 + 904. The last read asks for just what is left, and no read request
    // carries padding.
    EXPECT_EQ(chunks(),
              (std::vector<Chunk>{
                  {13, 9, 0, 2048, 16}, {13, 9, 2048, 2048, 16}, {13, 9, 4096, 904, 16}}));

    // An empty file asks for its size only.
    sim->clearRecords();
    std::ostringstream empty;
    EXPECT_TRUE(dev->readBinaryFile(empty, 4));
    EXPECT_TRUE(chunks().empty());
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(FilesFixture, ReadsStopAtTheFirstFailure) {
    auto dev = make();
    store(1, Pattern(5000, 1));

    // A chunk the device leaves unanswered.
    sim->inject(Command::ExtendedData, Fault::NoAnswer());
    std::ostringstream silent;
    EXPECT_FALSE(dev->readBinaryFile(silent, 1));
    // The file needs three chunks, so a count of one rules out both a retry and going on to the
    // next offset.
    EXPECT_EQ(chunks().size(), 1u);
    EXPECT_EQ(recorder->events(), (Entries{{T::NoDeviceResponse, S::Error}}));

    // A stream that has failed ends the read after the first chunk.
    sim->clearRecords();
    recorder->clear();
    std::ostringstream failed;
    failed.setstate(std::ios::badbit);
    EXPECT_FALSE(dev->readBinaryFile(failed, 1));
    EXPECT_EQ(chunks().size(), 1u);
    // A failed stream raises no event, so the caller learns of it from the return value alone.
    EXPECT_TRUE(recorder->events().empty());

    // Without a size nothing is asked for.
    sim->clearRecords();
    // The fault is tied to the size command, so it is the size request that goes unanswered and
    // not a chunk.
    sim->inject(ExtendedCommand::GenericBinaryInfo, Fault::NoAnswer());
    std::ostringstream unsized;
    EXPECT_FALSE(dev->readBinaryFile(unsized, 1));
    EXPECT_TRUE(chunks().empty());
    EXPECT_EQ(recorder->events(), (Entries{{T::NoDeviceResponse, S::Error}}));

    recorder->clear();
    EXPECT_FALSE(make({}, false)->getGenericBinarySize(1));
    EXPECT_EQ(recorder->events(), (Entries{{T::DeviceCurrentlyClosed, S::Error}}));

    // A chunk shorter than asked would shift what follows: nothing is written.
    sim->clearRecords();
    recorder->clear();
    sim->on(Command::ExtendedData, [](const HostFrame&) {
        return std::vector{reply::BinaryChunk(13, 1, 0, 1000, std::vector<uint8_t>(1000, 0xAB))};
    });
    std::ostringstream shortChunk;
    EXPECT_FALSE(dev->readBinaryFile(shortChunk, 1));
    EXPECT_TRUE(shortChunk.str().empty());
    EXPECT_EQ(chunks().size(), 1u);
    EXPECT_EQ(recorder->events(), (Entries{{T::UnexpectedResponse, S::Error}}));

    // A longer one gives the asked length only.
    recorder->clear();
    store(2, std::vector<uint8_t>(10, 1));
    sim->on(Command::ExtendedData, [](const HostFrame&) {
        return std::vector{reply::BinaryChunk(13, 2, 0, 30, std::vector<uint8_t>(30, 0x5A))};
    });
    std::ostringstream longChunk;
    EXPECT_TRUE(dev->readBinaryFile(longChunk, 2));
    // 0x5A is 'Z', while the stored file holds ones: the bytes come from the reply, and their
    // number, 10 of the 30 sent, from the size asked for earlier.
    EXPECT_EQ(longChunk.str(), std::string(10, 'Z'));
}

TEST_F(FilesFixture, WritesInChunksOf2048PaddedToFullRequests) {
    auto dev = make();
    struct Case {
        size_t size;
        std::vector<Chunk> want;
    } cases[] = {
        {2048, {{14, 5, 0, 2048, 2064}}},
        {2049, {{14, 5, 0, 2048, 2064}, {14, 5, 2048, 1, 2064}}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        sim->clearRecords();
        // Emptied for each case, or the last one, which sends nothing, would still find the 2049
        // bytes of the case before.
        store(5, {});
        const auto data = Pattern(c.size, 11);
        EXPECT_TRUE(dev->writeBinaryFile(data, 5));
        // Each request is 16 bytes of header and 2048 of data. For 2049 bytes the second one gives
        // length 1 but is still 2064 long.
        EXPECT_EQ(chunks(), c.want);
        EXPECT_EQ(stored(5), data);
    }
    // The padding after a short last chunk is zero.
    sim->clearRecords();
    ASSERT_TRUE(dev->writeBinaryFile({1, 2, 3}, 6));
    const auto args = FramesOf(*sim, Command::ExtendedData).at(0).arguments();
    EXPECT_EQ(std::vector<uint8_t>(args.begin() + 16, args.begin() + 19),
              (std::vector<uint8_t>{1, 2, 3}));
    // 16 header bytes and 3 data bytes come first, so all 2045 bytes after them must be zero.
    EXPECT_EQ(std::count(args.begin() + 19, args.end(), 0), 2064 - 19);
    EXPECT_TRUE(recorder->events().empty());

    // A chunk without answer ends the write; what went before stays.
    sim->clearRecords();
    int answered = 0;
    sim->on(Command::ExtendedData, [&answered](const HostFrame&) {
        // The first request sees 0 and is answered, later ones see 1 or more and are not. Of the
        // three chunks in 5000 bytes, the third is never sent.
        if (answered++ > 0)
            return std::vector<DevicePacket>{};
        return std::vector{reply::BinaryChunk(14, 7, 0, 2048)};
    });
    EXPECT_FALSE(dev->writeBinaryFile(Pattern(5000, 2), 7));
    EXPECT_EQ(chunks().size(), 2u);
    EXPECT_EQ(recorder->events(), (Entries{{T::NoDeviceResponse, S::Error}}));

    // No open check: a closed device fails at the send, and nothing answers.
    recorder->clear();
    EXPECT_FALSE(make({}, false)->writeBinaryFile({1}, 5));
    // Counts this one event instead of comparing the whole list, so other events from the failed
    // send don't matter.
    EXPECT_EQ(recorder->count(T::NoDeviceResponse, S::Error), 1u);
}

TEST_F(FilesFixture, MACsecConfigurationIsOneFullChunkForItsOwnDeviceType) {
    TestModel marl;
    marl.type = DeviceType::VELMarl;
    auto dev = make(marl);

    // Made for a type without MACsec: unusable.
    MACsecConfig unusable(DeviceType::ONYX2);
    recorder->clear();
    EXPECT_FALSE(dev->writeMACsecConfig(unusable));
    // ONYX2 differs from the device's type as well, so this event shows that usability is checked
    // before the type is compared.
    EXPECT_EQ(recorder->events(), (Entries{{T::MACsecNotSupported, S::Error}}));

    MACsecConfig other(DeviceType::VELPell3);
    ASSERT_TRUE(other);
    recorder->clear();
    EXPECT_FALSE(dev->writeMACsecConfig(other));
    EXPECT_EQ(recorder->events(), (Entries{{T::MACsecConfigDeviceMismatch, S::Error}}));
    // The simulation's records have not been cleared since the start, so this covers both refused
    // configurations.
    EXPECT_TRUE(chunks().empty());

    MACsecConfig config(DeviceType::VELMarl);
    config.setRxEnable(true);
    recorder->clear();
    ASSERT_TRUE(dev->writeMACsecConfig(config));
    const auto block = config.serialize();
    // Exactly one chunk's worth of data, so the request below needs no padding.
    ASSERT_EQ(block.size(), 2048u);
    EXPECT_EQ(chunks(), (std::vector<Chunk>{{14, config.getBinIndex(), 0, 2048, 2064}}));
    EXPECT_EQ(stored(config.getBinIndex()), block);
    EXPECT_TRUE(recorder->events().empty());
}
