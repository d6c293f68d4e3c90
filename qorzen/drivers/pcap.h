#pragma once

#include "qorzen/base/found_device.h"
#include "qorzen/base/ring_buffer.h"
#include "qorzen/base/zendevice.h"
#include "qorzen/communication/driver.h"
#include "qorzen/communication/ethernet_packetizer.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct pcap;
struct pcap_pkthdr;

namespace qorzen {

// Reaches devices on the local Ethernet segment in raw frames, captured and
// sent through libpcap. The handle names the interface (bits 24-31, its
// index in knownInterfaces) and the device's MAC address, always 00:FC:70
// followed by the handle's low three bytes.
class PCAP : public Driver {
public:
    using MACAddress = EthernetPacketizer::MACAddress;

    struct NetworkInterface {
        MACAddress macAddress{};
        std::string name;        // the capture system's, used to open it
        std::string description; // empty when there is none
        pcap* handle = nullptr;  // only while discovery probes it
    };

    // All the handle's index byte can name.
    static constexpr size_t MaxInterfaces = 256;
    static constexpr int SnapshotLength = 65536;
    // A capture that fails (the interface went away) is not asked again at once.
    static constexpr std::chrono::milliseconds DispatchRetry{50};

    // How long discovery listens on each interface for answers to its probe,
    // and how long the write thread waits for work before it looks again.
    // Process-wide; tests lengthen them (a simulated device's answer on a
    // loaded machine; a wait that close must cut short).
    struct Timing {
        std::chrono::milliseconds probeWindow{50};
        std::chrono::milliseconds writeQueueWait{100};
    };
    static void SetTiming(const Timing& timing);
    static Timing GetTiming();

    // Every interface seen by discovery in this process, never reordered.
    static std::vector<NetworkInterface> knownInterfaces;

    // Probes every remembered interface and appends one entry per answering
    // device whose serial is not listed yet.
    static void Find(std::vector<FoundDevice>& found);
    static bool IsHandleValid(int handle);
    // The broadcast serial-number request sent on an interface.
    static std::vector<uint8_t> ProbeFrame(const MACAddress& host);
    // One frame captured while probing interface `index`: the devices it
    // completes are appended to `found`. Bytes of a reply cut over several
    // frames wait in `pending`.
    static void TakeReply(const std::vector<uint8_t>& frame, size_t index, RingBuffer& pending,
                          std::vector<FoundDevice>& found);

    PCAP(const ReportFunction& report, zendevice_t& device);
    ~PCAP() override;

    bool open() override;
    bool isOpen() override;
    bool close() override;
    std::function<void(std::vector<FoundDevice>&)> getFinder() override;
    bool isEthernet() const override { return true; }

    const MACAddress& deviceAddress() const { return deviceMac; }

private:
    void readTask();
    void writeTask();
    static void onCaptured(unsigned char* self, const pcap_pkthdr* header,
                           const unsigned char* bytes);

    char errorText[256] = {};
    zendevice_t& device;
    MACAddress deviceMac{};
    bool openable = false;
    EthernetPacketizer ethernet;
    std::thread readThread;
    std::thread writeThread;
    NetworkInterface interface;
    std::atomic<pcap*> capture{nullptr};
};

} // namespace qorzen
