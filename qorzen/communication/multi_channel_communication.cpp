/*
 * Runs the threads that move data between a framed device link and the packet decoders. The hid
 * thread reads the driver, cuts frames and writes channel payloads into one shared ring; the
 * channel threads wait for ring writes and pass the ring to handleInput with their packetizer.
 * ringLock guards the ring and its write counter, and closing ends the loops. Outgoing packets
 * bypass all this: sendPacket adds a frame header and writes straight to the driver.
 */
#include "qorzen/communication/multi_channel_communication.h"

#include "qorzen/communication/decoder.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/communication/multi_channel_frame_reader.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/message/flash_memory_message.h"

#include <utility>

namespace qorzen {

MultiChannelCommunication::MultiChannelCommunication(ReportFunction reportFn,
                                                     std::unique_ptr<Driver> drv,
                                                     PacketizerFactory factory,
                                                     std::unique_ptr<Encoder> enc,
                                                     std::unique_ptr<Decoder> dec,
                                                     size_t channelCount, size_t ringSize)
    : Communication(std::move(reportFn), std::move(drv), std::move(factory), std::move(enc),
                    std::move(dec)),
      channelCount(channelCount), channelRing(ringSize) {
    vnetThreads.resize(channelCount);
}

MultiChannelCommunication::~MultiChannelCommunication() {
    // The base destructor would stop only its own read thread.
    if (isOpen() || isDisconnected())
        close();
    // The threads use this class's ring, lock and condition variable, so they must have ended
    // before those members are destroyed.
    joinThreads();
}

void MultiChannelCommunication::spawnThreads() {
    // Assigning to a std::thread that is still joinable terminates the program, so earlier threads
    // are joined first.
    joinThreads();
    if (!packetizer && packetizerFactory)
        packetizer = packetizerFactory();
    closing = false;
    {
        std::lock_guard lock(ringLock);
        channelRing.clear();
        // Each decoding thread starts with its own count at 0, so the counter must restart with it
        // before the threads are created.
        ringWrites = 0;
    }
    for (size_t channel = 0; channel < channelCount; ++channel)
        vnetThreads[channel] = std::thread(&MultiChannelCommunication::vnetReadTask, this, channel);
    hidThread = std::thread(&MultiChannelCommunication::hidReadTask, this);
}

void MultiChannelCommunication::joinThreads() {
    {
        std::lock_guard lock(ringLock);
        // Set under the lock so that a decoding thread cannot test the flag, miss the notification
        // and then sleep on.
        closing = true;
    }
    ringWritten.notify_all();
    driver->wakeRxWaiters();
    if (hidThread.joinable())
        hidThread.join();
    for (auto& thread : vnetThreads)
        if (thread.joinable())
            thread.join();
    // Cleared only after every join, since a thread still running would otherwise miss the request
    // to stop.
    closing = false;
}

bool MultiChannelCommunication::sendPacket(std::vector<uint8_t>& bytes) {
    // A wrapped length would make the device read the rest of the link as
    // this packet.
    if (bytes.size() > MaxFramePayload) {
        report(APIEvent::Type::MessageMaxLengthExceeded, APIEvent::Severity::Error);
        return false;
    }
    const auto length = static_cast<uint16_t>(bytes.size());
    // The header goes into the caller's own vector, so `bytes` comes back three bytes longer. A
    // 300-byte packet (0x012C) gets the prefix 20 2C 01.
    bytes.insert(bytes.begin(),
                 {MultiChannelFrameReader::HostData, static_cast<uint8_t>(length & 0xFF),
                  static_cast<uint8_t>(length >> 8)});
    return driver->write(bytes);
}

void MultiChannelCommunication::hidReadTask() {
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    // A new thread starts between frames: a frame cut by the last close is
    // not resumed on its stale length.
    MultiChannelFrameReader reader;
    // Dropped bytes stay unreported until the first channel frame has been delivered, so joining
    // the link in mid-frame raises no errors.
    bool reporting = false;
    const auto dropped = [&] {
        if (reporting)
            report(APIEvent::Type::FailedToRead, APIEvent::Severity::Error);
    };
    std::vector<uint8_t> received;
    while (!closing) {
        // The predicate also watches closing, so joinThreads can end the wait before ReadTimeout
        // runs out.
        driver->waitForRx([this] { return closing || driver->rxRing.size() > 0; }, ReadTimeout);
        if (closing || !driver->readWait(received, std::chrono::milliseconds(0), 1))
            continue;
        reader.append(received.data(), received.size());
        while (!closing) {
            auto frame = reader.next(dropped);
            if (!frame)
                break;
            const auto channel = MultiChannelFrameReader::ChannelOf(frame->command);
            // With two channels, a 0x41 frame (index 2) fails this test and is discarded, as are
            // other commands not handled below.
            if (channel && *channel < channelCount) {
                deliverToChannels(frame->payload);
                reporting = true;
            } else if (frame->command == MultiChannelFrameReader::ReadMemorySD) {
                auto message = std::make_shared<ZenReadMemorySDMessage>();
                message->network = Network(Network::NetID::ZenMemorySDRead);
                message->data = std::move(frame->payload);
                dispatchMessage(message);
            }
        }
    }
}

void MultiChannelCommunication::deliverToChannels(const std::vector<uint8_t>& payload) {
    {
        std::lock_guard lock(ringLock);
        // The decoders fell behind by a whole ring: every loss is told.
        if (!channelRing.write(payload))
            report(APIEvent::Type::FailedToRead, APIEvent::Severity::Error);
        // Even a zero-length payload wakes the decoders.
        ++ringWrites;
    }
    // Notifies all because every channel thread waits on this one condition variable.
    ringWritten.notify_all();
}

void MultiChannelCommunication::vnetReadTask(size_t channel) {
    std::unique_ptr<Packetizer> own;
    if (channel != 0)
        own = packetizerFactory();
    // Channel 0 uses the shared packetizer, which spawnThreads must have created before this
    // thread starts; the others own one that lives as long as the thread.
    Packetizer& channelPacketizer = channel == 0 ? *packetizer : *own;
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    uint64_t fed = 0;
    std::unique_lock lock(ringLock);
    for (;;) {
        ringWritten.wait(lock, [&] { return closing || ringWrites != fed; });
        if (closing)
            return;
        // Several writes may be taken in one pass: with fed at 3 and ringWrites at 5, a single
        // handleInput call covers both. The lock is held throughout, so the hid thread cannot
        // write to the ring meanwhile.
        fed = ringWrites;
        handleInput(channelPacketizer, channelRing);
    }
}

} // namespace qorzen
