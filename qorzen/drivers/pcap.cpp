/*
 * Finds devices on Ethernet by broadcasting a serial-number request on each remembered interface,
 * and exchanges raw frames with one of them through libpcap. Discovery packs the interface's index
 * and the low three bytes of the device's address into a handle, from which the constructor works
 * out both addresses again. In a session the read thread unwraps captured frames into the receive
 * ring, while the write thread packs queued writes into frames and sends them. Both threads use
 * the same capture, so closing joins them before it releases it.
 */
#include "qorzen/drivers/pcap.h"

#include "qorzen/base/packetizer.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/message/main51_message.h"

#include <algorithm>
#include <cstring>
#include <linux/if_packet.h>
#include <optional>
#include <pcap/pcap.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace qorzen {

std::vector<PCAP::NetworkInterface> PCAP::knownInterfaces;

namespace {

constexpr int EnumerationAttempts = 10;
constexpr size_t ProbeRingSize = 4096;
constexpr EthernetPacketizer::MACAddress Broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Kept as atomic counts because SetTiming may change them while a write thread reads them. A new
// probe window applies from the next interface probed, a new queue wait from the writer's next
// wait.
std::atomic<std::chrono::milliseconds::rep> ProbeWindowMs{PCAP::Timing{}.probeWindow.count()};
std::atomic<std::chrono::milliseconds::rep> WriteQueueWaitMs{PCAP::Timing{}.writeQueueWait.count()};

// Given to the packetizer and decoder during discovery, so that what they report about captured
// traffic goes nowhere.
void Ignore(APIEvent::Type, APIEvent::Severity) {}

// One warning in the life of the process: without capture rights every
// probe of every discovery fails the same way.
void WarnOnce() {
    static bool warned = false;
    if (warned)
        return;
    warned = true;
    EventManager::GetInstance().add(APIEvent::Type::PCAPCouldNotFindDevices,
                                    APIEvent::Severity::Warning);
}

// Owns copies of the texts, since libpcap's strings go away with the list in pcap_freealldevs.
struct Noted {
    EthernetPacketizer::MACAddress mac;
    std::string name;
    std::string description;
};

// The capture system's Ethernet-capable interfaces, in its order; none when
// it cannot list them.
std::optional<std::vector<Noted>> EnumerateInterfaces() {
    char errorText[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* all = nullptr;
    bool listed = false;
    for (int attempt = 0; attempt < EnumerationAttempts && !listed; ++attempt)
        listed = pcap_findalldevs(&all, errorText) == 0;
    if (!listed)
        return std::nullopt;
    std::vector<Noted> noted;
    for (const pcap_if_t* dev = all; dev; dev = dev->next) {
        if (!dev->name || !dev->addresses)
            continue;
        for (const pcap_addr_t* address = dev->addresses; address; address = address->next) {
            // An interface's list holds its IP addresses too; on Linux the AF_PACKET entry is the
            // one that carries the hardware address.
            if (!address->addr || address->addr->sa_family != AF_PACKET)
                continue;
            const auto* link = reinterpret_cast<const sockaddr_ll*>(address->addr);
            Noted entry;
            std::copy(link->sll_addr, link->sll_addr + 6, entry.mac.begin());
            entry.name = dev->name;
            entry.description = dev->description ? dev->description : "";
            noted.push_back(std::move(entry));
            // One link-layer address is enough: each interface is noted once.
            break;
        }
    }
    pcap_freealldevs(all);
    return noted;
}

void Remember(const std::vector<Noted>& noted) {
    auto& known = PCAP::knownInterfaces;
    for (const auto& entry : noted) {
        if (known.size() >= PCAP::MaxInterfaces)
            return;
        // The address identifies an interface. One that returns under another name keeps its first
        // entry and name, and two that share an address count as one.
        const bool seen = std::any_of(known.begin(), known.end(),
                                      [&](const auto& k) { return k.macAddress == entry.mac; });
        if (!seen)
            known.push_back({entry.mac, entry.name, entry.description, nullptr});
    }
}

void Probe(size_t index, std::vector<FoundDevice>& found) {
    auto& interface = PCAP::knownInterfaces[index];
    char errorText[PCAP_ERRBUF_SIZE] = {};
    // The capture is promiscuous (1). The handle is set only until the end of this probe and is
    // null again afterwards.
    interface.handle =
        pcap_open_live(interface.name.c_str(), PCAP::SnapshotLength, 1, -1, errorText);
    if (!interface.handle) {
        WarnOnce();
        return;
    }
    pcap* capture = interface.handle;
    // Without this, pcap_next_ex could block on a quiet interface and the deadline below would not
    // be checked.
    pcap_setnonblock(capture, 1, errorText);
    const auto probe = PCAP::ProbeFrame(interface.macAddress);
    pcap_sendpacket(capture, probe.data(), static_cast<int>(probe.size()));

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ProbeWindowMs.load());
    // Lives for the whole window, so the parts of a reply that spans several frames meet here;
    // each interface starts with an empty one.
    RingBuffer pending(ProbeRingSize);
    const int selectable = pcap_get_selectable_fd(capture);
    while (std::chrono::steady_clock::now() < deadline) {
        pcap_pkthdr* header = nullptr;
        const unsigned char* data = nullptr;
        const int result = pcap_next_ex(capture, &header, &data);
        if (result == 0) {
            // Nothing yet: wait for the next frame rather than spin.
            if (selectable >= 0) {
                // Waits 5 ms at most, so the deadline is overrun by little: a default window of 50
                // ms is checked about ten times on a quiet interface.
                pollfd wait{selectable, POLLIN, 0};
                ::poll(&wait, 1, 5);
            }
            continue;
        }
        if (result < 0 || !header || !data) {
            WarnOnce();
            break;
        }
        // The frame is copied because libpcap's buffer holds only until the next call. caplen
        // counts the bytes actually captured, which can be fewer than were on the wire.
        PCAP::TakeReply(std::vector<uint8_t>(data, data + header->caplen), index, pending, found);
    }
    pcap_close(capture);
    interface.handle = nullptr;
}

} // namespace

std::vector<uint8_t> PCAP::ProbeFrame(const MACAddress& host) {
    EthernetPacketizer::EthernetPacket frame;
    frame.destinationMac = Broadcast;
    frame.sourceMac = host;
    frame.etherType = EthernetPacketizer::HostEtherType;
    frame.packetNumber = 0;
    // The short form of command 0xA1 (serial number) on network 11.
    const std::vector<uint8_t> header = {0x1B, 0xA1};
    // The checksum is taken over the two header bytes and not over the leading 0xAA.
    frame.payload = {0xAA, 0x1B, 0xA1, Packetizer::QORChecksum(header)};
    return frame.getBytestream();
}

void PCAP::TakeReply(const std::vector<uint8_t>& bytes, size_t index, RingBuffer& pending,
                     std::vector<FoundDevice>& found) {
    const auto& interface = knownInterfaces[index];
    EthernetPacketizer listener;
    listener.hostMac = interface.macAddress;
    listener.deviceMac = Broadcast;
    // The address of whoever answers is not known yet, so any source is let through; the
    // serial-number reply decides further down.
    listener.acceptAnySourceMac = true;
    if (!listener.inputUp(bytes))
        return;
    if (!pending.write(listener.outputUp()))
        return;
    // New for every frame: only pending carries bytes over from one call to the next.
    Packetizer packetizer(Ignore);
    if (!packetizer.input(pending))
        return;
    const EthernetPacketizer::EthernetPacket frame(bytes);
    const auto& mac = frame.sourceMac;
    // Interface 2 and a source address ending in 12:34:56 give 0x02123456. From index 128 on the
    // stored int32_t is negative, so readers turn it back to unsigned before they shift.
    const uint32_t handle = static_cast<uint32_t>(index) << 24 | uint32_t{mac[3]} << 16 |
                            uint32_t{mac[4]} << 8 | mac[5];
    Decoder decoder(Ignore);
    for (const auto& packet : packetizer.output()) {
        std::shared_ptr<Message> message;
        if (!decoder.decode(message, packet))
            continue;
        const auto reply = std::dynamic_pointer_cast<SerialNumberMessage>(message);
        // Other messages are passed over, and the length is checked because exactly six bytes are
        // copied below.
        if (!reply || reply->serial.size() != 6)
            continue;
        FoundDevice entry;
        entry.handle = static_cast<int32_t>(handle);
        std::memcpy(entry.serial, reply->serial.data(), 6);
        entry.productId = mac[2];
        entry.makeDriver = [](const ReportFunction& report, zendevice_t& record) {
            return std::unique_ptr<Driver>(std::make_unique<PCAP>(report, record));
        };
        // A device that answers twice, or is heard on two interfaces, is listed once, with the
        // handle from its first answer.
        const bool listed = std::any_of(found.begin(), found.end(), [&](const FoundDevice& f) {
            return std::strncmp(f.serial, entry.serial, sizeof(entry.serial)) == 0;
        });
        if (!listed)
            found.push_back(std::move(entry));
    }
}

void PCAP::SetTiming(const Timing& timing) {
    ProbeWindowMs = timing.probeWindow.count();
    WriteQueueWaitMs = timing.writeQueueWait.count();
}

PCAP::Timing PCAP::GetTiming() {
    return {std::chrono::milliseconds(ProbeWindowMs.load()),
            std::chrono::milliseconds(WriteQueueWaitMs.load())};
}

void PCAP::Find(std::vector<FoundDevice>& found) {
    const auto noted = EnumerateInterfaces();
    if (!noted) {
        EventManager::GetInstance().add(APIEvent::Type::PCAPCouldNotFindDevices,
                                        APIEvent::Severity::Error);
        return;
    }
    // Interfaces that went away stay, so the handles of their devices keep
    // naming the same index.
    Remember(*noted);
    // Remembered interfaces that are gone are tried too; opening one fails and Probe moves on.
    for (size_t index = 0; index < knownInterfaces.size(); ++index)
        Probe(index, found);
}

bool PCAP::IsHandleValid(int handle) {
    // The cast keeps the shift from spreading the sign: 0xC8000000 is negative as an int but
    // yields index 200.
    return (static_cast<uint32_t>(handle) >> 24) < knownInterfaces.size();
}

PCAP::PCAP(const ReportFunction& reportFn, zendevice_t& record) : Driver(reportFn), device(record) {
    // With an index that is not known the addresses stay unset and openable stays false, so open()
    // returns false without a report.
    if (!IsHandleValid(device.handle))
        return;
    openable = true;
    const auto handle = static_cast<uint32_t>(device.handle);
    const auto& known = knownInterfaces[handle >> 24];
    // A copy, not a reference: a later discovery may grow knownInterfaces and move its elements.
    interface = {known.macAddress, known.name, known.description, nullptr};
    // Each cast keeps the lowest eight bits, so handle 0x02123456 gives 00:FC:70:12:34:56, the
    // reverse of the packing in TakeReply.
    deviceMac = {0x00,
                 0xFC,
                 0x70,
                 static_cast<uint8_t>(handle >> 16),
                 static_cast<uint8_t>(handle >> 8),
                 static_cast<uint8_t>(handle)};
    ethernet.hostMac = interface.macAddress;
    ethernet.deviceMac = deviceMac;
}

PCAP::~PCAP() {
    // Owners close first; a driver whose threads still ran could not end.
    if (isOpen())
        close();
}

std::function<void(std::vector<FoundDevice>&)> PCAP::getFinder() {
    return &PCAP::Find;
}

bool PCAP::isOpen() {
    return capture.load() != nullptr;
}

bool PCAP::open() {
    if (!openable || isOpen())
        return false;
    pcap* opened = pcap_create(interface.name.c_str(), errorText);
    // The options have to be set between create and activate, and the chain stops at the first
    // failure. Activation returns a positive value for a mere warning, which counts as success.
    // Immediate mode delivers frames as they arrive instead of collecting them.
    const bool ready = opened && pcap_set_snaplen(opened, SnapshotLength) == 0 &&
                       pcap_set_promisc(opened, 1) == 0 && pcap_set_timeout(opened, -1) == 0 &&
                       pcap_set_immediate_mode(opened, 1) == 0 && pcap_activate(opened) >= 0;
    if (!ready) {
        if (opened)
            pcap_close(opened);
        report(APIEvent::Type::DriverFailedToOpen, APIEvent::Severity::Error);
        return false;
    }
    // No capture filter: the packetizer picks the device's frames.
    pcap_setnonblock(opened, 0, errorText);
    // A write that raced the last close may have been queued after it
    // cleared: it belongs to no later session.
    clearBuffers();
    // Stored before the threads start, because each loads it once at its beginning.
    capture = opened;
    readThread = std::thread(&PCAP::readTask, this);
    writeThread = std::thread(&PCAP::writeTask, this);
    return true;
}

bool PCAP::close() {
    std::lock_guard hold(closeLock);
    pcap* held = capture.load();
    // Unlike open(), this runs under the lock: a second close waits for the first, then finds null
    // and returns false.
    if (!held)
        return false;
    // Comes before the break: a reader that left its dispatch without seeing closing would start
    // another.
    beginClose();
    // Wakes a dispatch waiting on a quiet interface, and the write thread
    // waiting for work: close runs on the window's thread.
    pcap_breakloop(held);
    writeQueue.enqueue(WriteOperation{});
    if (readThread.joinable())
        readThread.join();
    if (writeThread.joinable())
        writeThread.join();
    // Both threads keep their own copy of this pointer until they end, so it is released only
    // after the joins.
    pcap_close(held);
    capture = nullptr;
    endClose();
    return true;
}

// Runs on the read thread, inside pcap_dispatch, with the driver handed over as the user pointer.
// The read thread uses only the up side of ethernet and the write thread only the down side; keep
// to that split.
void PCAP::onCaptured(unsigned char* self, const pcap_pkthdr* header, const unsigned char* bytes) {
    auto& driver = *reinterpret_cast<PCAP*>(self);
    if (!driver.ethernet.inputUp(std::vector<uint8_t>(bytes, bytes + header->caplen)))
        return;
    const auto stream = driver.ethernet.outputUp();
    driver.pushRx(stream.data(), stream.size());
}

void PCAP::readTask() {
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    pcap* held = capture.load();
    while (!closing) {
        // -1: the interface went away. The liveness watch reports the
        // device; until then, do not spin on the dead capture.
        if (pcap_dispatch(held, -1, &PCAP::onCaptured, reinterpret_cast<unsigned char*>(this)) ==
                PCAP_ERROR &&
            !closing)
            std::this_thread::sleep_for(DispatchRetry);
    }
}

void PCAP::writeTask() {
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    pcap* held = capture.load();
    WriteOperation op;
    while (true) {
        // Checked each round; a timed-out wait leads back here, so a close is noticed even without
        // a wake.
        if (closing) {
            // What was queued before close still goes out, within a bound.
            if (!takeQueuedInClose(op))
                return;
        } else if (!writeQueue.wait_dequeue_timed(
                       op, std::chrono::milliseconds(WriteQueueWaitMs.load()))) {
            continue;
        }
        if (op.bytes.empty())
            continue;
        // As many queued writes as one frame is likely to take, without
        // waiting for more.
        size_t total = 0;
        size_t count = 0;
        for (;;) {
            // The expected size is the total so far plus twice the average: after three writes of
            // 100 bytes the loop stops if 300 + 200 reaches MaxPayload. This test precedes
            // try_dequeue so that no operation is taken from the queue and then left unsent.
            total += op.bytes.size();
            ++count;
            ethernet.inputDown(op.bytes, true);
            // An empty operation is close waking us: nothing to send.
            if (total + 2 * (total / count) >= EthernetPacketizer::MaxPayload ||
                !writeQueue.try_dequeue(op) || op.bytes.empty())
                break;
        }
        for (const auto& frame : ethernet.outputDown())
            pcap_sendpacket(held, frame.data(), static_cast<int>(frame.size()));
    }
}

} // namespace qorzen
