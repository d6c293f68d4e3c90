#pragma once

#include "qorzen/base/ring_buffer.h"
#include "qorzen/communication/communication.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qorzen {

// The communication object of devices that carry the protocol's byte stream
// inside MultiChannelFrames (QUARTZ, JADE): one thread cuts the link into
// frames and feeds the channel payloads to a ring, one thread per channel
// turns the ring's bytes into messages. Outgoing packets go as 0x20 frames.
class MultiChannelCommunication : public Communication {
public:
    // A whole frame payload fits beside the partial packet a channel leaves.
    static constexpr size_t ChannelRingSize = Driver::RxRingSize;
    static constexpr size_t MaxFramePayload = 0xFFFF;
    static constexpr std::chrono::milliseconds ReadTimeout{100};

    MultiChannelCommunication(ReportFunction report, std::unique_ptr<Driver> driver,
                              PacketizerFactory packetizerFactory, std::unique_ptr<Encoder> encoder,
                              std::unique_ptr<Decoder> decoder, size_t channelCount,
                              size_t ringSize = ChannelRingSize);
    // `ringSize` is for tests that need the ring to fill.
    ~MultiChannelCommunication() override;

    void spawnThreads() override;
    void joinThreads() override;
    // Refuses a packet its 16-bit length cannot carry (0x1012), writing nothing.
    bool sendPacket(std::vector<uint8_t>& bytes) override;

    size_t channels() const { return channelCount; }

private:
    void hidReadTask();
    void vnetReadTask(size_t channel);
    void deliverToChannels(const std::vector<uint8_t>& payload);

    const size_t channelCount;
    std::thread hidThread;
    std::vector<std::thread> vnetThreads;

    std::mutex ringLock;
    std::condition_variable ringWritten;
    RingBuffer channelRing;
    // Counts ring writes, so a decoding thread knows whether it has fed them.
    uint64_t ringWrites = 0;
};

} // namespace qorzen
