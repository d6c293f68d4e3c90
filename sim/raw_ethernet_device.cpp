/*
 * Creates a linked pair of virtual interfaces and puts a simulated device on one of them through a
 * raw packet socket. A reader thread filters the arriving frames, records them, learns the host's
 * address from them and passes their payloads to the device. Replies come back through a callback
 * that cuts them into numbered frames and sends them to the learned address. The recorded frames,
 * that address and the packet counter are shared between threads under one lock.
 */
#include "sim/raw_ethernet_device.h"

#include "qorzen/communication/ethernet_packetizer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace qorzen::sim {

namespace {

std::string MacText(const MAC& mac) {
    // Six pairs of hex digits, five colons and the ending zero fill the 18 bytes exactly.
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

} // namespace

VethPair::VethPair(std::string hostName, std::string farName, const MAC& hostMac)
    : host(std::move(hostName)), far(std::move(farName)) {
    Run("ip link add " + host + " address " + MacText(hostMac) + " type veth peer name " + far);
    Run("ip link set " + host + " up && ip link set " + far + " up");
}

VethPair::~VethPair() {
    remove();
}

void VethPair::remove() {
    // Either end takes the pair with it; quiet when it is gone already.
    (void)std::system(("ip link del " + host + " 2>/dev/null").c_str());
}

RawEthernetDevice::RawEthernetDevice(std::shared_ptr<SimulatedDevice> device,
                                     const std::string& interface, const MAC& address)
    : mac(address), sim(std::move(device)) {
    sock = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    // An unknown interface gives index 0, which the check below turns into an exception.
    interfaceIndex = static_cast<int>(::if_nametoindex(interface.c_str()));
    if (sock < 0 || interfaceIndex == 0)
        throw std::runtime_error("no raw socket on " + interface);
    sockaddr_ll bound{};
    bound.sll_family = AF_PACKET;
    bound.sll_protocol = htons(ETH_P_ALL);
    bound.sll_ifindex = interfaceIndex;
    // Without the bind, the socket would take frames from every interface in the namespace.
    if (::bind(sock, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0)
        throw std::runtime_error("cannot bind a raw socket to " + interface);
    sim->reconnect();
    sim->attach({[this](std::span<const uint8_t> bytes) { toHost(bytes); },
                 [] {
                 }});
    reader = std::thread(&RawEthernetDevice::readLoop, this);
}

RawEthernetDevice::~RawEthernetDevice() {
    sim->detach();
    stopping = true;
    // The reader polls the socket, so it has to end before the descriptor is closed.
    reader.join();
    ::close(sock);
}

std::vector<std::vector<uint8_t>> RawEthernetDevice::captured() const {
    std::lock_guard guard(lock);
    // A copy made under the lock, so the caller can walk it while the reader adds more frames.
    return frames;
}

void RawEthernetDevice::clearCaptured() {
    std::lock_guard guard(lock);
    frames.clear();
}

void RawEthernetDevice::readLoop() {
    std::vector<uint8_t> buffer(65536);
    while (!stopping) {
        pollfd wait{sock, POLLIN, 0};
        if (::poll(&wait, 1, 20) <= 0)
            continue;
        sockaddr_ll from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t n = ::recvfrom(sock, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0) {
            // The interface went away.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // A packet socket for all protocols is also shown frames that leave the interface; only
        // those that arrive can come from the host.
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + n);
        const EthernetPacketizer::EthernetPacket frame(bytes);
        static constexpr MAC Everyone = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        if (frame.decodeError || frame.etherType != EthernetPacketizer::HostEtherType ||
            (frame.destinationMac != mac && frame.destinationMac != Everyone))
            continue;
        {
            // The lock ends with this block, before the device gets the payload: toHost takes the
            // same lock, and a reply made on this thread would otherwise deadlock. Each accepted
            // frame renews the reply address, which is broadcast until the first one.
            std::lock_guard guard(lock);
            frames.push_back(bytes);
            hostMac = frame.sourceMac;
        }
        // The pieces of one write come in order: their payloads are the stream.
        sim->receive(frame.payload);
    }
}

void RawEthernetDevice::toHost(std::span<const uint8_t> bytes) {
    MAC to;
    uint16_t number;
    {
        std::lock_guard guard(lock);
        to = hostMac;
        // One number for the whole write, shared by all its pieces. After 65535 it wraps to 0.
        number = packetNumber++;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = interfaceIndex;
    address.sll_halen = 6;
    std::copy(to.begin(), to.end(), address.sll_addr);
    // The `at == 0` case lets an empty write through once, so it still sends one frame without
    // payload; the break below then ends the loop, as `at` would stay 0.
    for (size_t at = 0; at < bytes.size() || at == 0;) {
        const size_t n = std::min(bytes.size() - at, EthernetPacketizer::MaxPayload);
        EthernetPacketizer::EthernetPacket frame;
        frame.destinationMac = to;
        frame.sourceMac = mac;
        frame.etherType = EthernetPacketizer::DeviceEtherType;
        frame.packetNumber = number;
        frame.firstPiece = at == 0;
        // With a length of twice MaxPayload plus 1, three frames go out: the first has only
        // `firstPiece`, the second neither flag, and the third, holding one byte, only
        // `lastPiece`. A write that fits one frame has both.
        frame.lastPiece = at + n == bytes.size();
        frame.payload.assign(bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(at + n));
        const auto wire = frame.getBytestream();
        ::sendto(sock, wire.data(), wire.size(), 0, reinterpret_cast<sockaddr*>(&address),
                 sizeof(address));
        at += n;
        if (n == 0)
            break;
    }
}

} // namespace qorzen::sim
