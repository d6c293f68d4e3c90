/*
 * Turns a cluster and node configuration plus the planned message buffers into the register values
 * and buffer headers to write into a controller. Build first has Assemble choose and order the
 * transmit buffers, because their number fixes both the MRC value and where the data sections
 * begin. It then packs the parameters into registers and walks the buffers once, giving each its
 * index, data pointer and header words. The buffers are shared objects and are changed in place,
 * and the caller's list can grow, so the result is more than the returned image.
 */
#include "qorzen/flexray/register_image.h"

#include <algorithm>

namespace qorzen::FlexRay {

namespace {

using R = ERAYRegister;

// Every value is kept inside its register field, so an out-of-range
// parameter cannot switch on a neighbouring one.
constexpr uint32_t Field(uint32_t value, uint32_t mask, unsigned shift) {
    // The value is masked, not clamped: 33 under the mask 0x1F becomes 1, which at shift 11 gives
    // 0x800 and leaves bit 16 and up alone.
    return (value & mask) << shift;
}
constexpr uint32_t Flag(bool on, unsigned bit) {
    return on ? uint32_t(1) << bit : 0;
}

// Packs the parameters by OR-ing fields that must not overlap; a new field needs a mask and shift
// clear of its neighbours. Nothing is checked for plausibility here.
std::vector<RegisterImage::Write> ConfigurationRegisters(const Cluster::Configuration& c,
                                                         const Controller::Configuration& n) {
    // The POC command bits of SUCC1 stay 0: this write commands nothing.
    const uint32_t succ1 = Flag(n.pKeySlotUsedForStartup, 8) | Flag(n.pKeySlotUsedForSync, 9) |
                           Field(c.gColdStartAttempts, 0x1F, 11) |
                           Field(n.pAllowPassiveToActive, 0x1F, 16) |
                           Field(n.pWakeupChannel, 0x1, 21) | Flag(n.pKeySlotOnlyEnabled, 22) |
                           Flag(n.pAllowHaltDueToClock, 23) | Flag(n.mtsOnA, 24) |
                           Flag(n.mtsOnB, 25) | Flag(n.channelA, 26) | Flag(n.channelB, 27);
    // The listen noise is stored as one less than its value, so 2 is written as 1 in bits 24 to
    // 27.
    const uint32_t succ2 =
        Field(n.pdListenTimeout, 0x1FFFFF, 0) | Field(uint32_t(c.gListenNoise) - 1, 0xF, 24);
    const uint32_t succ3 = Field(c.gMaxWithoutClockCorrectionPassive, 0xF, 0) |
                           Field(c.gMaxWithoutClockCorrectionFatal, 0xF, 4);
    const uint32_t nemc = Field(c.gNetworkManagementVectorLength, 0xF, 0);
    const uint32_t prtc1 = Field(c.gdTSSTransmitter, 0xF, 0) | Field(c.gdCASRxLowMax, 0x1F, 4) |
                           Flag(true, 10) | Field(c.strobePointPosition, 0x3, 12) |
                           Field(c.speed, 0x3, 14) | Field(c.gdWakeupSymbolRxWindow, 0x1FF, 16) |
                           Field(n.pWakeupPattern, 0x3F, 26);
    const uint32_t prtc2 =
        Field(c.gdWakeupSymbolRxIdle, 0x3F, 0) | Field(c.gdWakeupSymbolRxLow, 0x3F, 8) |
        Field(c.gdWakeupSymbolTxIdle, 0xFF, 16) | Field(c.gdWakeupSymbolTxLow, 0x3F, 24);
    // The static payload length goes in as configured, in two-byte words; KeySlotBuffer doubles
    // the same parameter because MessageBuffer counts bytes.
    const uint32_t mhdc = Field(c.gPayloadLengthStatic, 0x7F, 0) | Field(n.pLatestTx, 0x1FFF, 16);
    const uint32_t gtuc1 = Field(n.pMicroPerCycle, 0xFFFFF, 0);
    const uint32_t gtuc2 = Field(c.gMacroPerCycle, 0x3FFF, 0) | Field(c.gSyncNodeMax, 0xF, 16);
    const uint32_t gtuc3 =
        Field(n.pMicroInitialOffsetA, 0xFF, 0) | Field(n.pMicroInitialOffsetB, 0xFF, 8) |
        Field(n.pMacroInitialOffsetA, 0x7F, 16) | Field(n.pMacroInitialOffsetB, 0x7F, 24);
    // Both fields hold a position one less than the count they come from: with 5000 macroticks per
    // cycle and a gdNIT of 100, the low field is 4899, and an offset correction start of 4920 is
    // stored as 4919.
    const uint32_t gtuc4 = Field(uint32_t(c.gMacroPerCycle) - c.gdNIT - 1, 0x3FFF, 0) |
                           Field(uint32_t(c.gOffsetCorrectionStart) - 1, 0x3FFF, 16);
    const uint32_t gtuc5 =
        Field(n.pDelayCompensationA, 0xFF, 0) | Field(n.pDelayCompensationB, 0xFF, 8) |
        Field(n.pClusterDriftDamping, 0x1F, 16) | Field(n.pDecodingCorrection, 0xFF, 24);
    // pdMaxDrift is written twice, here and in GTUC10, so both registers must keep taking it from
    // the same parameter.
    const uint32_t gtuc6 =
        Field(n.pdAcceptedStartupRange, 0x7FF, 0) | Field(n.pdMaxDrift, 0x7FF, 16);
    const uint32_t gtuc7 =
        Field(c.gdStaticSlot, 0x3FF, 0) | Field(c.gNumberOfStaticSlots, 0x3FF, 16);
    const uint32_t gtuc8 = Field(c.gdMinislot, 0x3F, 0) | Field(c.gNumberOfMinislots, 0x1FFF, 16);
    const uint32_t gtuc9 = Field(c.gdActionPointOffset, 0x3F, 0) |
                           Field(c.gdMinislotActionPointOffset, 0x1F, 8) |
                           Field(c.gdDynamicSlotIdlePhase, 0x3, 16);
    const uint32_t gtuc10 =
        Field(n.pOffsetCorrectionOut, 0x3FFF, 0) | Field(n.pdMaxDrift, 0x7FF, 16);
    const uint32_t gtuc11 = Field(n.externOffsetCorrectionControl, 0x3, 0) |
                            Field(n.externRateCorrectionControl, 0x3, 8) |
                            Field(n.pExternOffsetCorrection, 0x7, 16) |
                            Field(n.pExternRateCorrection, 0x7, 24);
    return {{R::SUCC1, succ1},   {R::SUCC2, succ2},  {R::SUCC3, succ3}, {R::NEMC, nemc},
            {R::PRTC1, prtc1},   {R::PRTC2, prtc2},  {R::MHDC, mhdc},   {R::GTUC1, gtuc1},
            {R::GTUC2, gtuc2},   {R::GTUC3, gtuc3},  {R::GTUC4, gtuc4}, {R::GTUC5, gtuc5},
            {R::GTUC6, gtuc6},   {R::GTUC7, gtuc7},  {R::GTUC8, gtuc8}, {R::GTUC9, gtuc9},
            {R::GTUC10, gtuc10}, {R::GTUC11, gtuc11}};
}

std::shared_ptr<MessageBuffer> KeySlotBuffer(const Cluster::Configuration& c,
                                             const Controller::Configuration& n, uint16_t frameID,
                                             bool channelA, bool channelB) {
    auto buffer = std::make_shared<MessageBuffer>();
    buffer->isTransmit = true;
    buffer->isSync = n.pKeySlotUsedForSync;
    buffer->isStartup = n.pKeySlotUsedForStartup;
    buffer->frameID = frameID;
    buffer->channelA = channelA;
    buffer->channelB = channelB;
    buffer->payloadLength = static_cast<uint8_t>(2 * c.gPayloadLengthStatic);
    buffer->cycleRepetition = 1;
    return buffer;
}

// The key-slot buffers, the static and then the dynamic transmit buffers.
std::vector<std::shared_ptr<MessageBuffer>>
Assemble(const Cluster::Configuration& c, const Controller::Configuration& n,
         std::vector<std::shared_ptr<MessageBuffer>>& buffers) {
    // `made` is the ready fallback for the slot; `chosen` stays null until a caller's transmit
    // buffer with the same frame ID is found.
    struct KeySlot {
        uint16_t frameID;
        std::shared_ptr<MessageBuffer> made;
        std::shared_ptr<MessageBuffer> chosen;
    };
    std::vector<KeySlot> keySlots;
    if (n.pKeySlotUsedForSync || n.pKeySlotOnlyEnabled) {
        keySlots.push_back(
            {n.pKeySlotId,
             KeySlotBuffer(c, n, n.pKeySlotId, true, n.channelB && !n.secondKeySlotEnabled),
             nullptr});
        if (n.secondKeySlotEnabled)
            keySlots.push_back(
                {n.secondKeySlotId, KeySlotBuffer(c, n, n.secondKeySlotId, false, true), nullptr});
    }
    std::vector<std::shared_ptr<MessageBuffer>> statics, dynamics;
    for (const auto& buffer : buffers) {
        // Null entries and receive buffers are passed over, so they get no header and keep the
        // NotProgrammed mark set by Build.
        if (!buffer || !buffer->isTransmit)
            continue;
        auto slot = std::find_if(keySlots.begin(), keySlots.end(),
                                 [&](const KeySlot& k) { return k.frameID == buffer->frameID; });
        // A caller's buffer in a key slot takes the node's sync and startup flags but keeps its
        // own channels, payload and cycles. It is forced to static so that it counts among the
        // buffers ahead of the dynamic ones. If several match one slot, the last is used.
        if (slot != keySlots.end()) {
            buffer->isSync = n.pKeySlotUsedForSync;
            buffer->isStartup = n.pKeySlotUsedForStartup;
            buffer->isDynamic = false;
            slot->chosen = buffer;
        } else {
            (buffer->isDynamic ? dynamics : statics).push_back(buffer);
        }
    }
    std::vector<std::shared_ptr<MessageBuffer>> laidOut;
    for (auto& slot : keySlots) {
        if (!slot.chosen) {
            buffers.push_back(slot.made);
            slot.chosen = slot.made;
        }
        laidOut.push_back(slot.chosen);
    }
    laidOut.insert(laidOut.end(), statics.begin(), statics.end());
    laidOut.insert(laidOut.end(), dynamics.begin(), dynamics.end());
    return laidOut;
}

} // namespace

RegisterImage RegisterImage::Build(const Cluster::Configuration& cluster,
                                   const Controller::Configuration& node,
                                   std::vector<std::shared_ptr<MessageBuffer>>& buffers) {
    // Clears the indexes of an earlier Build first, so a buffer that is now left out cannot keep a
    // stale number.
    for (const auto& buffer : buffers)
        if (buffer)
            buffer->bufferIndex = MessageBuffer::NotProgrammed;
    auto laidOut = Assemble(cluster, node, buffers);
    // As the static buffers, key slots included, come first, their count is also the index of the
    // first dynamic buffer.
    const size_t staticCount = static_cast<size_t>(
        std::count_if(laidOut.begin(), laidOut.end(), [](const auto& b) { return !b->isDynamic; }));
    // The cut falls at the end of the list, so dynamic buffers are dropped first and key slots
    // stay.
    laidOut.resize(std::min(laidOut.size(), MaxBuffers));
    const uint32_t n = static_cast<uint32_t>(laidOut.size());

    RegisterImage image;
    image.registers = ConfigurationRegisters(cluster, node);
    // No FIFO (its first buffer is 0x80); 0xFF as the last buffer: none.
    const uint32_t mrc = Field(static_cast<uint32_t>(staticCount), 0xFF, 0) | 0x8000 |
                         Field(n - 1, 0xFF, 16) | Flag(node.secondKeySlotEnabled, 26);
    // With 2 key-slot, 3 static and 4 dynamic buffers, the first dynamic is 5 and the last is 8,
    // so MRC is 0x04088005 with the second key slot enabled.
    image.registers.push_back({R::MRC, mrc});

    // Data sections follow the header area, in 32-bit words.
    uint32_t dataPointer = 4 * n + 4;
    // The header area takes four words per buffer plus four more, so with 3 buffers the first data
    // section starts at word 16.
    for (uint16_t i = 0; i < n; ++i) {
        MessageBuffer& b = *laidOut[i];
        // The frame ID must be settled before the header word and CRC below are built from it.
        // Since i is under 128, OR-ing 0x400 acts as adding it: place 5 gets 0x405.
        if (b.frameID == 0)
            b.frameID = i | 0x400;
        const uint32_t wrhs1 =
            Field(b.frameID, 0x7FF, 0) |
            Field(Controller::CalculateCycleFilter(b.baseCycle, b.cycleRepetition), 0x7F, 16) |
            Flag(b.channelA, 24) | Flag(b.channelB, 25) | Flag(b.isTransmit, 26) |
            Flag(b.isNetworkManagement, 27) | Flag(!b.continuousMode, 28);
        b.dataPointer = static_cast<uint16_t>(dataPointer);
        b.bufferIndex = i;
        // The payload length is given in two-byte words, rounded up, so 5 bytes are written as 3.
        const uint32_t wrhs2 =
            Controller::CalculateHCRC(b) | Field((uint32_t(b.payloadLength) + 1) / 2, 0x7F, 16);
        image.headers.push_back({i, wrhs1, wrhs2, dataPointer});
        // The next section starts after every word of this payload.
        const uint32_t next = dataPointer + (uint32_t(b.payloadLength) + 3) / 4;
        dataPointer = next + next % 4;
    }
    return image;
}

} // namespace qorzen::FlexRay
