/*
 * Pins down how cluster and node parameters and a list of message buffers become the register
 * values and buffer headers for a FlexRay controller. RegisterImage::Build() returns the registers
 * in write order and the headers in index order, and it also changes the buffers it is given: it
 * numbers them, places their data, and may append one for the key slot. The tests therefore check
 * both the returned image and the buffer list. The header CRC and the cycle filter, which go into
 * the headers, are tested on their own first.
 */
#include "qorzen/flexray/register_image.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>

namespace qorzen::FlexRay {
namespace {

using R = ERAYRegister;
using Buffers = std::vector<std::shared_ptr<MessageBuffer>>;

// Makes registers easy to look up by name but loses their order, so the test of the write order
// reads image.registers itself. A register written twice would show its last value, and looking up
// a missing one with [] gives 0.
std::map<R, uint32_t> Values(const RegisterImage& image) {
    std::map<R, uint32_t> out;
    for (const auto& w : image.registers)
        out[w.reg] = w.value;
    return out;
}

// The list is taken by reference because Build() writes indices and data pointers into the buffers
// and can add a buffer to the list.
RegisterImage Build(const Cluster::Configuration& c, const Controller::Configuration& n,
                    Buffers& buffers) {
    return RegisterImage::Build(c, n, buffers);
}

// For tests that look only at registers: it starts from an empty list and drops whatever buffer
// Build() adds to it.
RegisterImage Build(const Cluster::Configuration& c = {}, const Controller::Configuration& n = {}) {
    Buffers none;
    return Build(c, n, none);
}

// Makes a transmit buffer on channel A for every cycle. Its index keeps its default, so a test can
// tell whether Build() has numbered it.
std::shared_ptr<MessageBuffer> Transmit(uint16_t frameID, uint8_t payloadLength,
                                        bool dynamic = false) {
    auto b = std::make_shared<MessageBuffer>();
    b->isTransmit = true;
    b->isDynamic = dynamic;
    b->frameID = frameID;
    b->payloadLength = payloadLength;
    b->channelA = true;
    b->cycleRepetition = 1;
    return b;
}

TEST(FlexRayHeaderCRC, OverSyncStartupFrameIDAndPayloadWords) {
    struct Case {
        bool sync, startup;
        uint16_t frameID;
        uint8_t payloadLength;
        uint16_t crc;
    };
    // The header of all zeros still has a nonzero CRC, because the FlexRay header CRC starts from
    // a nonzero initial value.
    const Case cases[] = {
        {false, false, 0, 0, 0x76A},
        {true, true, 1, 8, 0x42D},
        // Seven bytes take four words, as eight do.
        {true, true, 1, 7, 0x42D},
    };
    for (const auto& c : cases) {
        MessageBuffer b;
        b.isSync = c.sync;
        b.isStartup = c.startup;
        b.frameID = c.frameID;
        b.payloadLength = c.payloadLength;
        // The cast prints the length as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(Controller::CalculateHCRC(b), c.crc) << c.frameID << " " << int(c.payloadLength);
    }
}

TEST(FlexRayCycleFilter, PowersOfTwoJoinTheBaseCycle) {
    struct Case {
        uint8_t base, repetition, code;
    };
    // A repetition that is a power of two up to 64 is combined with the base: 3 with 8 gives 11, 5
    // with 64 gives 69. Any other value here (0, 3, 128) leaves the base cycle alone as the code.
    for (const auto& c : {Case{3, 8, 11}, Case{3, 3, 3}, Case{0, 1, 1}, Case{5, 64, 69},
                          Case{1, 0, 1}, Case{2, 128, 2}})
        EXPECT_EQ(Controller::CalculateCycleFilter(c.base, c.repetition), c.code)
            << int(c.base) << " " << int(c.repetition);
}

// Each parameter set to the largest value of its type, all others zero:
// exactly its own register bits change, and nothing spills into a
// neighbouring field.
TEST(FlexRayRegisterImage, EachParameterLandsInItsOwnBits) {
    struct Case {
        const char* field;
        std::function<void(Cluster::Configuration&, Controller::Configuration&)> set;
        // The bits expected to differ from the baseline, per register. A register not listed must
        // not change at all.
        std::map<R, uint32_t> bits;
    };
// Braces do not group macro arguments, so the commas inside a list such as {{R::PRTC1, 0xC000}}
// split it into several; __VA_ARGS__ puts them together again. The largest value of a bool is
// true.
#define CLUSTER(name, ...)                                                                         \
    Case {                                                                                         \
#name, [](Cluster::Configuration & c, Controller::Configuration&) {                        \
            c.name = std::numeric_limits<decltype(c.name)>::max();                                 \
        }, __VA_ARGS__                                                                             \
    }
#define NODE(name, ...)                                                                            \
    Case {                                                                                         \
#name, [](Cluster::Configuration&, Controller::Configuration & n) {                        \
            n.name = std::numeric_limits<decltype(n.name)>::max();                                 \
        }, __VA_ARGS__                                                                             \
    }
    // Key slot IDs change no register, as they only name a slot. Enabling a key slot creates a
    // buffer, so MRC goes from 0x00FF8000 to 0x00008001, a difference of 0x00FF0001. pdMaxDrift
    // goes into two registers. Parameters stored as a value less one, such as gListenNoise, are
    // not in the table; the next test covers them.
    const Case cases[] = {
        CLUSTER(speed, {{R::PRTC1, 0x0000C000}}),
        CLUSTER(strobePointPosition, {{R::PRTC1, 0x00003000}}),
        CLUSTER(gdActionPointOffset, {{R::GTUC9, 0x0000003F}}),
        CLUSTER(gdCASRxLowMax, {{R::PRTC1, 0x000001F0}}),
        CLUSTER(gColdStartAttempts, {{R::SUCC1, 0x0000F800}}),
        CLUSTER(gdDynamicSlotIdlePhase, {{R::GTUC9, 0x00030000}}),
        CLUSTER(gMaxWithoutClockCorrectionFatal, {{R::SUCC3, 0x000000F0}}),
        CLUSTER(gMaxWithoutClockCorrectionPassive, {{R::SUCC3, 0x0000000F}}),
        CLUSTER(gdMinislotActionPointOffset, {{R::GTUC9, 0x00001F00}}),
        CLUSTER(gdMinislot, {{R::GTUC8, 0x0000003F}}),
        CLUSTER(gNetworkManagementVectorLength, {{R::NEMC, 0x0000000F}}),
        CLUSTER(gNumberOfMinislots, {{R::GTUC8, 0x1FFF0000}}),
        CLUSTER(gNumberOfStaticSlots, {{R::GTUC7, 0x03FF0000}}),
        CLUSTER(gPayloadLengthStatic, {{R::MHDC, 0x0000007F}}),
        CLUSTER(gdStaticSlot, {{R::GTUC7, 0x000003FF}}),
        CLUSTER(gSyncNodeMax, {{R::GTUC2, 0x000F0000}}),
        CLUSTER(gdTSSTransmitter, {{R::PRTC1, 0x0000000F}}),
        CLUSTER(gdWakeupSymbolRxIdle, {{R::PRTC2, 0x0000003F}}),
        CLUSTER(gdWakeupSymbolRxLow, {{R::PRTC2, 0x00003F00}}),
        CLUSTER(gdWakeupSymbolRxWindow, {{R::PRTC1, 0x01FF0000}}),
        CLUSTER(gdWakeupSymbolTxLow, {{R::PRTC2, 0x3F000000}}),
        CLUSTER(gdWakeupSymbolTxIdle, {{R::PRTC2, 0x00FF0000}}),
        NODE(pdAcceptedStartupRange, {{R::GTUC6, 0x000007FF}}),
        NODE(pAllowHaltDueToClock, {{R::SUCC1, 0x00800000}}),
        NODE(pAllowPassiveToActive, {{R::SUCC1, 0x001F0000}}),
        NODE(pClusterDriftDamping, {{R::GTUC5, 0x001F0000}}),
        NODE(channelA, {{R::SUCC1, 0x04000000}}),
        NODE(channelB, {{R::SUCC1, 0x08000000}}),
        NODE(pDecodingCorrection, {{R::GTUC5, 0xFF000000}}),
        NODE(pDelayCompensationA, {{R::GTUC5, 0x000000FF}}),
        NODE(pDelayCompensationB, {{R::GTUC5, 0x0000FF00}}),
        NODE(externOffsetCorrectionControl, {{R::GTUC11, 0x00000003}}),
        NODE(externRateCorrectionControl, {{R::GTUC11, 0x00000300}}),
        NODE(pExternOffsetCorrection, {{R::GTUC11, 0x00070000}}),
        NODE(pExternRateCorrection, {{R::GTUC11, 0x07000000}}),
        NODE(pKeySlotId, {}),
        NODE(pKeySlotOnlyEnabled, {{R::SUCC1, 0x00400000}, {R::MRC, 0x00FF0001}}),
        NODE(pKeySlotUsedForStartup, {{R::SUCC1, 0x00000100}}),
        NODE(pKeySlotUsedForSync, {{R::SUCC1, 0x00000200}, {R::MRC, 0x00FF0001}}),
        NODE(pLatestTx, {{R::MHDC, 0x1FFF0000}}),
        NODE(pdListenTimeout, {{R::SUCC2, 0x001FFFFF}}),
        NODE(pMacroInitialOffsetA, {{R::GTUC3, 0x007F0000}}),
        NODE(pMacroInitialOffsetB, {{R::GTUC3, 0x7F000000}}),
        NODE(pMicroInitialOffsetA, {{R::GTUC3, 0x000000FF}}),
        NODE(pMicroInitialOffsetB, {{R::GTUC3, 0x0000FF00}}),
        NODE(pMicroPerCycle, {{R::GTUC1, 0x000FFFFF}}),
        NODE(mtsOnA, {{R::SUCC1, 0x01000000}}),
        NODE(mtsOnB, {{R::SUCC1, 0x02000000}}),
        NODE(pOffsetCorrectionOut, {{R::GTUC10, 0x00003FFF}}),
        NODE(pdMaxDrift, {{R::GTUC6, 0x07FF0000}, {R::GTUC10, 0x07FF0000}}),
        NODE(secondKeySlotId, {}),
        NODE(secondKeySlotEnabled, {{R::MRC, 0x04000000}}),
        NODE(pWakeupPattern, {{R::PRTC1, 0xFC000000}}),
        NODE(pWakeupChannel, {{R::SUCC1, 0x00200000}}),
    };
#undef CLUSTER
#undef NODE
    const auto baseline = Values(Build());
    for (const auto& c : cases) {
        Cluster::Configuration cluster;
        Controller::Configuration node;
        c.set(cluster, node);
        const auto image = Build(cluster, node);
        // The loop below visits only registers that are present, so a missing one would go
        // unnoticed without this count.
        ASSERT_EQ(image.registers.size(), 19u) << c.field;
        for (const auto& [reg, value] : Values(image)) {
            const auto it = c.bits.find(reg);
            const uint32_t changed = it == c.bits.end() ? 0 : it->second;
            // XOR with the baseline leaves exactly the changed bits, so bits that are fixed or
            // derived in both images drop out.
            EXPECT_EQ(value ^ baseline.at(reg), changed)
                << c.field << " in register 0x" << std::hex << static_cast<unsigned>(reg);
        }
    }
}

TEST(FlexRayRegisterImage, RegistersInWriteOrderWithTheirFixedAndDerivedBits) {
    const auto image = Build();
    const std::vector<R> order = {R::SUCC1, R::SUCC2,  R::SUCC3,  R::NEMC,  R::PRTC1,
                                  R::PRTC2, R::MHDC,   R::GTUC1,  R::GTUC2, R::GTUC3,
                                  R::GTUC4, R::GTUC5,  R::GTUC6,  R::GTUC7, R::GTUC8,
                                  R::GTUC9, R::GTUC10, R::GTUC11, R::MRC};
    std::vector<R> written;
    for (const auto& w : image.registers)
        written.push_back(w.reg);
    // Compares the complete sequence, so a register that is added, dropped or moved fails the
    // test.
    EXPECT_EQ(written, order);

    // PRTC1 bit 10 is always set; zero start values wrap within their fields.
    auto zero = Values(image);
    EXPECT_EQ(zero[R::PRTC1], 0x00000400u);
    // SUCC2 holds gListenNoise - 1 in four bits from bit 24, so 0 becomes 0xF. GTUC4 holds two
    // 14-bit values that are also one less than their source, so both become 0x3FFF.
    EXPECT_EQ(zero[R::SUCC2], 0x0F000000u);
    EXPECT_EQ(zero[R::GTUC4], 0x3FFF3FFFu);

    // With real values nothing wraps: listen noise 2 is stored as 1, the offset correction start
    // 2950 as 2949, and the low half of GTUC4 is 3000 - 100 - 1 = 2899.
    Cluster::Configuration cluster;
    cluster.gListenNoise = 2;
    cluster.gMacroPerCycle = 3000;
    cluster.gdNIT = 100;
    cluster.gOffsetCorrectionStart = 2950;
    auto values = Values(Build(cluster));
    EXPECT_EQ(values[R::SUCC2], 0x01000000u);
    EXPECT_EQ(values[R::GTUC2], 3000u);
    EXPECT_EQ(values[R::GTUC4], (2949u << 16) | 2899u);
}

TEST(FlexRayRegisterImage, WithoutTransmitBuffersNothingIsProgrammed) {
    Buffers buffers = {Transmit(3, 8)};
    buffers[0]->isTransmit = false; // receive buffers are not the host's to program
    Controller::Configuration node;
    auto image = Build({}, node, buffers);
    // The low byte of MRC counts the static buffers, here 0, and bits 16 to 23 hold the index of
    // the last buffer. With no buffer at all that byte is 0xFF, which is 0 - 1 in eight bits.
    EXPECT_EQ(Values(image)[R::MRC], 0x00FF8000u);
    EXPECT_TRUE(image.headers.empty());
    EXPECT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0]->bufferIndex, MessageBuffer::NotProgrammed);

    // Without a first key slot the second makes no buffer, only its MRC bit.
    node.secondKeySlotEnabled = true;
    image = Build({}, node, buffers);
    EXPECT_EQ(Values(image)[R::MRC], 0x04FF8000u);
    EXPECT_TRUE(image.headers.empty());
}

TEST(FlexRayRegisterImage, KeySlotBufferComesFirstAndIsKeptForTransmit) {
    Cluster::Configuration cluster;
    // The static payload length counts two-byte words, so the key slot buffer made from it gets 8
    // bytes.
    cluster.gPayloadLengthStatic = 4;
    Controller::Configuration node;
    node.pKeySlotUsedForSync = true;
    node.pKeySlotUsedForStartup = true;
    node.pKeySlotId = 9;
    node.channelB = true;
    // The dynamic buffer stands first on purpose: Build() has to number it after the static ones
    // without moving it in the list.
    Buffers buffers = {Transmit(20, 16, true), Transmit(4, 8), Transmit(5, 8), Transmit(6, 8)};
    const auto image = Build(cluster, node, buffers);

    EXPECT_EQ(Values(image)[R::MRC], 0x00048004u); // four static, five in all
    ASSERT_EQ(image.headers.size(), 5u);
    ASSERT_EQ(buffers.size(), 5u);
    // The buffer made for the key slot is appended to the list although it is numbered 0, so the
    // entries the caller already had keep their positions.
    const auto& keySlot = buffers.back();
    EXPECT_TRUE(keySlot->isTransmit && keySlot->isSync && keySlot->isStartup);
    EXPECT_FALSE(keySlot->isDynamic);
    EXPECT_EQ(keySlot->frameID, 9);
    EXPECT_TRUE(keySlot->channelA && keySlot->channelB);
    EXPECT_EQ(keySlot->payloadLength, 8);
    EXPECT_EQ(keySlot->bufferIndex, 0);
    // Each of the five buffers takes four words of header, and the data starts four words after
    // them.
    EXPECT_EQ(keySlot->dataPointer, 24); // 4 x 5 + 4
    // Key slot, statics in their order, then the dynamic buffer.
    EXPECT_EQ(buffers[1]->bufferIndex, 1);
    EXPECT_EQ(buffers[3]->bufferIndex, 3);
    EXPECT_EQ(buffers[0]->bufferIndex, 4);
    // Headers are stored by buffer index, not by list position. The mask keeps the frame ID, the
    // low 11 bits.
    EXPECT_EQ(image.headers[0].wrhs1 & 0x7FF, 9u);
    EXPECT_EQ(image.headers[4].wrhs1 & 0x7FF, 20u);

    // Configured again, the kept buffer stands for the key slot itself.
    buffers.erase(buffers.begin());
    const auto again = Build(cluster, node, buffers);
    // Now four buffers, all static: the last index is 3 and the count 4. The header section
    // shrinks with them, so the first data word moves to 4 x 4 + 4 = 20.
    EXPECT_EQ(Values(again)[R::MRC], 0x00038004u);
    EXPECT_EQ(buffers.size(), 4u);
    EXPECT_EQ(buffers.back()->bufferIndex, 0);
    EXPECT_EQ(buffers.back()->dataPointer, 20);
}

TEST(FlexRayRegisterImage, BuffersOfTheKeySlotsTakeTheirPlaces) {
    Cluster::Configuration cluster;
    cluster.gPayloadLengthStatic = 2;
    Controller::Configuration node;
    node.pKeySlotOnlyEnabled = true;
    node.pKeySlotUsedForSync = true;
    node.pKeySlotId = 7;
    node.secondKeySlotEnabled = true;
    node.secondKeySlotId = 8;
    node.channelB = true;
    // The test keeps its own pointer to this buffer so that it can see what Build() changes in the
    // object itself.
    auto second = Transmit(8, 4, true);
    Buffers buffers = {Transmit(3, 2), second};
    const auto image = Build(cluster, node, buffers);

    // The made first key slot leaves B to the second one.
    ASSERT_EQ(buffers.size(), 3u);
    const auto& first = buffers.back();
    EXPECT_EQ(first->frameID, 7);
    EXPECT_TRUE(first->channelA);
    EXPECT_FALSE(first->channelB);
    EXPECT_EQ(first->bufferIndex, 0);
    // The controller's own buffer for slot 8 is the second key slot: static
    // and sync now.
    EXPECT_EQ(second->bufferIndex, 1);
    EXPECT_FALSE(second->isDynamic);
    EXPECT_TRUE(second->isSync);
    // Slot 3 was first in the list but comes after both key slots.
    EXPECT_EQ(buffers[0]->bufferIndex, 2);
    // Three static buffers, last index 2, and bit 26 for the second key slot.
    EXPECT_EQ(Values(image)[R::MRC], 0x04028003u);
}

TEST(FlexRayRegisterImage, BufferHeadersCarryTheFrameAndItsDataSection) {
    // The frame is put last in the list, so it becomes buffer 3, and that place shows up in the ID
    // it is given.
    auto frame = Transmit(0, 8);
    frame->isSync = true;
    frame->isStartup = true;
    frame->channelB = true;
    frame->isNetworkManagement = true;
    frame->baseCycle = 3;
    frame->cycleRepetition = 8;
    Buffers buffers = {Transmit(1, 2), Transmit(2, 2), Transmit(5, 2), frame};
    const auto image = Build({}, {}, buffers);
    ASSERT_EQ(image.headers.size(), 4u);
    // Frame ID 0 becomes the buffer's place | 0x400, in the buffer too.
    EXPECT_EQ(frame->frameID, 0x403);
    const auto& header = image.headers[3];
    EXPECT_EQ(header.bufferIndex, 3);
    // The cycle code is 11, from base 3 and repetition 8. Bits 24 and 25 are channels A and B, bit
    // 26 marks a transmit buffer and bit 27 network management.
    EXPECT_EQ(header.wrhs1,
              0x403u | 11u << 16 | 1u << 24 | 1u << 25 | 1u << 26 | 1u << 27 | 1u << 28);
    // The copy is made after Build(), so the expected CRC covers the replaced ID 0x403 and not the
    // 0 the frame began with. The payload of 8 bytes appears as 4 words.
    MessageBuffer crcOf = *frame;
    EXPECT_EQ(header.wrhs2, uint32_t(Controller::CalculateHCRC(crcOf)) | 4u << 16);
    EXPECT_EQ(header.wrhs3, frame->dataPointer);

    // Out-of-range values stay inside their own fields.
    auto wide = Transmit(0xFFFF, 255);
    wide->baseCycle = 0xFF;
    wide->cycleRepetition = 0;
    wide->channelA = false;
    Buffers one = {wide};
    const auto wideHeader = Build({}, {}, one).headers[0];
    EXPECT_EQ(wideHeader.wrhs1, 0x7FFu | 0x7Fu << 16 | 1u << 26 | 1u << 28);
    EXPECT_EQ(wideHeader.wrhs2 >> 23, 0u);

    // Continuous mode clears bit 28.
    frame->continuousMode = true;
    EXPECT_EQ(Build({}, {}, buffers).headers[3].wrhs1 & (1u << 28), 0u);
}

// Each section begins after every word of the one before, whatever the
// payload's remainder.
TEST(FlexRayRegisterImage, DataSectionsNeverOverlap) {
    // The lengths take 1, 2, 2, 5 and 1 words of four bytes. Most are no multiple of four, so
    // rounding down anywhere would make two sections share a word.
    Buffers buffers = {Transmit(1, 2), Transmit(2, 6), Transmit(3, 8), Transmit(4, 18),
                       Transmit(5, 2)};
    const auto image = Build({}, {}, buffers);
    ASSERT_EQ(image.headers.size(), buffers.size());
    EXPECT_EQ(buffers[0]->dataPointer, 24);
    for (size_t i = 0; i < buffers.size(); ++i) {
        EXPECT_EQ(image.headers[i].wrhs3, buffers[i]->dataPointer);
        // Every pair is compared in both directions, so the test holds whatever order the sections
        // are laid out in.
        for (size_t j = i + 1; j < buffers.size(); ++j) {
            const auto& a = *buffers[i];
            const auto& b = *buffers[j];
            // Data pointers count four-byte words, so the length in bytes is rounded up: 18 bytes
            // end five words after the start.
            const uint32_t aEnd = a.dataPointer + (a.payloadLength + 3u) / 4;
            const uint32_t bEnd = b.dataPointer + (b.payloadLength + 3u) / 4;
            EXPECT_TRUE(aEnd <= b.dataPointer || bEnd <= a.dataPointer)
                << "buffers " << i << " and " << j << " share words";
        }
    }
}

TEST(FlexRayRegisterImage, AtMost128BuffersAreProgrammed) {
    Buffers buffers;
    // IDs start at 1 because a frame ID of 0 would be replaced by one made from the buffer's
    // place.
    for (uint16_t i = 0; i < 130; ++i)
        buffers.push_back(Transmit(static_cast<uint16_t>(i + 1), 2));
    const auto image = Build({}, {}, buffers);
    ASSERT_EQ(image.headers.size(), 128u);
    EXPECT_EQ(image.headers.back().bufferIndex, 127);
    // The static count still includes the two buffers that did not fit, 130 or 0x82, while the
    // last index stops at 127 or 0x7F.
    EXPECT_EQ(Values(image)[R::MRC], 0x007F8082u); // 130 static, 127 the last
    EXPECT_EQ(buffers[127]->bufferIndex, 127);
    // Buffers beyond the limit stay in the list, and their index is what tells a caller that they
    // were left out.
    EXPECT_EQ(buffers[128]->bufferIndex, MessageBuffer::NotProgrammed);
    EXPECT_EQ(buffers[129]->bufferIndex, MessageBuffer::NotProgrammed);
}

} // namespace
} // namespace qorzen::FlexRay
