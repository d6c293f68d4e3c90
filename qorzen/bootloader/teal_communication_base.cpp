/*
 * Gives the TEAL protocols one synchronous command call: frame the command, write it, then feed
 * the receive ring to the packetizer until a reply is complete or time runs out. open pauses the
 * library's own reads so that the reply bytes stay for this code, and close or the destructor
 * resumes them.
 */
#include "qorzen/bootloader/teal_communication_base.h"

#include "qorzen/base/device_type.h"
#include "qorzen/bootloader/timing.h"

namespace qorzen::Bootloader {

TEALCommunicationBase::TEALCommunicationBase(Device& device, const ChipInfo& info)
    : Communication(device), chip{0, info} {}

TEALCommunicationBase::~TEALCommunicationBase() {
    // link() dereferences the communication pointer, so it is tested first.
    if (device.getCommunication())
        link().resumeReads();
}

bool TEALCommunicationBase::open() {
    link().pauseReads();
    opened = true;
    return true;
}

bool TEALCommunicationBase::close() {
    link().resumeReads();
    opened = false;
    return true;
}

bool TEALCommunicationBase::sendCommandRaw(uint8_t command, const std::vector<uint8_t>& data) {
    const size_t length = data.size() + 1;
    // The ONYX 2's bootloader wants an even count, every other an odd one.
    const bool reversed = device.getRecord().type == DeviceType::ONYX2;
    // The count includes the command byte: 3 data bytes make 4, which is padded to 5, but stays 4
    // on the ONYX 2.
    const bool pad = reversed ? length % 2 == 1 : length % 2 == 0;
    const size_t count = length + (pad ? 1 : 0);
    // The padded count needs its own check: 0xFFFF still fits, but a pad on the ONYX 2 would make
    // it 0x10000.
    if (length > 0xFFFF || count > 0xFFFF)
        return false;
    std::vector<uint8_t> frame{
        0xAA,   chip.address(), 0x00, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
        command};
    frame.reserve(5 + count);
    frame.insert(frame.end(), data.begin(), data.end());
    if (pad)
        frame.push_back(Pad);
    return link().sendPacket(frame);
}

bool TEALCommunicationBase::handleData() {
    if (!packetizer.input(link().driver->rxRing))
        return false;
    received = packetizer.output();
    return true;
}

bool TEALCommunicationBase::waitForRx(std::chrono::milliseconds timeout) {
    return link().driver->waitForRx([this] { return handleData(); }, timeout);
}

bool TEALCommunicationBase::sendCommand(uint8_t command, const std::vector<uint8_t>& data,
                                        std::chrono::seconds timeout, bool discard) {
    received.clear();
    link().driver->rxRing.clear();
    // A reply that timed out earlier may have left half a frame in the
    // parser; it must not swallow the start of this reply.
    packetizer.reset();
    if (!sendCommandRaw(command, data))
        return false;
    if (!waitForRx(Timing::Of(timeout)))
        return false;
    // Read before the clear below removes the frame; only the first reply frame decides the
    // result.
    const uint8_t status = received.front().status;
    if (discard)
        received.clear();
    return status == TEALPacketizer::Success;
}

} // namespace qorzen::Bootloader
