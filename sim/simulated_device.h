#pragma once

// The device side of the byte stream, for tests. It knows nothing of any
// transport: a transport adapter hands it the bytes the host wrote
// (`receive`) and attaches a Link that carries its replies back. The
// loopback driver is one such adapter; a socket, a pty or a raw-Ethernet
// adapter feeds the same object.

#include "qorzen/base/command.h"
#include "qorzen/base/network.h"
#include "sim/device_packet.h"
#include "sim/simulated_disk.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace qorzen::sim {

// One frame the host wrote, in one of the three forms the host sends:
//   short:        AA, n<<4 | id, payload[n], checksum of header and payload
//   long command: AA, 0B, length16, command, arguments  (length = bytes + 1)
//   long network: AA, 0C, length16, netid16, payload    (length = bytes + 1)
struct HostFrame {
    enum class Form : uint8_t { Short, LongCommand, LongNetwork };

    Form form = Form::Short;
    Network::NetID netId = Network::NetID::Invalid; // 11 for commands
    // For commands the command byte and its arguments.
    std::vector<uint8_t> payload;
    // The frame's bytes as received, sync byte first, pad not included.
    std::vector<uint8_t> wire;
    bool padded = false; // a 0x41 pad byte followed
    bool checksumOk = true;

    std::optional<Command> command() const;
    std::optional<ExtendedCommand> extendedCommand() const;
    // The bytes after the command byte.
    std::vector<uint8_t> arguments() const;
    // The data of an extended command, after its code and length.
    std::vector<uint8_t> extendedData() const;
};

// Which requests a handler or fault applies to.
class RequestKey {
public:
    RequestKey(Command cmd) : kind(Kind::Command), code(static_cast<uint16_t>(cmd)) {}
    RequestKey(ExtendedCommand cmd) : kind(Kind::Extended), code(static_cast<uint16_t>(cmd)) {}
    // Frames on other networks: keyed by their NetID.
    RequestKey(Network::NetID id) : kind(Kind::Network), code(static_cast<uint16_t>(id)) {}

    static RequestKey Of(const HostFrame& frame);

    friend bool operator<(const RequestKey& a, const RequestKey& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.code < b.code;
    }

private:
    enum class Kind : uint8_t { Command, Extended, Network };
    Kind kind;
    uint16_t code;
};

// What goes wrong with the answer to one request.
struct Fault {
    enum class Kind : uint8_t {
        NoAnswer,     // the request is ignored
        Late,         // answered after `delay`
        ShortPayload, // each reply's payload is cut to `length` bytes, framed properly
        Truncated,    // only the first `length` bytes of each reply frame are sent
        Corrupt,      // the last byte of each reply frame is inverted (a short
                      // frame's checksum, a long frame's last payload byte)
        Disconnect,   // the device drops the link instead of answering
        Rewritten,    // each reply frame's bytes go out as `rewrite` makes them
    };
    using Rewrite = std::function<std::vector<uint8_t>(std::vector<uint8_t>)>;

    Kind kind = Kind::NoAnswer;
    std::chrono::milliseconds delay{0};
    size_t length = 0;
    Rewrite rewrite{};

    static Fault NoAnswer() { return {Kind::NoAnswer}; }
    static Fault Late(std::chrono::milliseconds d) { return {Kind::Late, d}; }
    static Fault ShortPayload(size_t n) { return {Kind::ShortPayload, {}, n}; }
    static Fault Truncated(size_t n) { return {Kind::Truncated, {}, n}; }
    static Fault Corrupt() { return {Kind::Corrupt}; }
    static Fault Disconnect() { return {Kind::Disconnect}; }
    static Fault Rewritten(Rewrite r) { return {Kind::Rewritten, {}, 0, std::move(r)}; }
};

// What the built-in handlers answer with.
struct DeviceState {
    uint32_t serial = 16796160 + 1234; // six base-36 digits
    std::optional<std::array<uint8_t, 6>> mac;
    reply::Version mainVersion{3, 7};
    std::vector<std::optional<reply::Version>> secondaryVersions{reply::Version{1, 4}};
    uint8_t settingsResponse = 0;
    std::vector<uint8_t> settingsBlock{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    reply::LogicalDisk disk{true, 2048, 0, 512};
    std::vector<reply::Component> components;
    std::optional<uint32_t> clientId = 0x1234;
    // The response code of network lock and unlock requests.
    int32_t networkMutexResponse = 0;
    // Generic binary files by index: sizes (0x30), chunk reads and writes
    // (0xF2); a write past the end grows its file. Unknown files have size 0.
    std::map<uint16_t, std::vector<uint8_t>> binaryFiles;
    // Served by serveDisks(): the disk layout in the device's 184-byte form
    // (0x10; an update 0x14 or a format 0x11 replaces it), what successive
    // format progress requests (0x13) answer after a format started (status,
    // amount still to do; the last one repeats), and the response code of
    // root-directory entry flag requests (0x27).
    std::vector<uint8_t> diskDetails = std::vector<uint8_t>(184, 0);
    std::vector<std::pair<uint16_t, uint64_t>> formatProgress{{0, 0}};
    int32_t rootEntryResponse = 0;
};

class SimulatedDevice {
public:
    // How the device reaches the host; set by the transport adapter.
    struct Link {
        std::function<void(std::span<const uint8_t>)> toHost;
        std::function<void()> disconnect;
        // Bytes that bypass the link's own framing; unset: through toHost.
        std::function<void(std::span<const uint8_t>)> toHostUnframed;
    };

    using Handler = std::function<std::vector<DevicePacket>(const HostFrame&)>;

    static constexpr int Always = -1;

    // Answers serial number, versions, settings, logical disk, component
    // versions, client id, network-mutex and binary-file requests from
    // `state`, and
    // every live-data request with success, until replaced. A mutex status
    // reply names the network asked about.
    SimulatedDevice();
    ~SimulatedDevice();

    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Bytes the host wrote, in any chunking. Called by one transport thread.
    void receive(std::span<const uint8_t> bytes);
    // While set, the host's bytes go to `raw` as they come instead of to
    // the frame parser (a bootloader with a framing of its own); they are
    // still recorded. Empty: back to the parser.
    using RawInput = std::function<void(std::span<const uint8_t>)>;
    void divert(RawInput raw);
    // Hands bytes to the frame parser as an undiverted receive would; for a
    // diversion that passes on what it does not take.
    void parse(std::span<const uint8_t> bytes);

    // Once detach returns no reply is in the middle of being delivered.
    void attach(Link link);
    void detach();
    // For each detach since the records were last cleared, how many of
    // frames() had come by then: what the host had said before the link ended.
    std::vector<size_t> framesAtDetach() const;

    void configure(const std::function<void(DeviceState&)>& change);
    DeviceState state() const;

    // Replaces the answer to one kind of request; an empty result is no answer.
    void on(RequestKey key, Handler handler);
    void answer(RequestKey key, std::vector<DevicePacket> packets);
    // Faults are used up in order, one per matching request (`times`
    // requests each, or all of them with Always).
    void inject(RequestKey key, Fault fault, int times = 1);
    void clearFaults();
    // Only requests of these kinds are answered (a device that gives its
    // identity and nothing after it); nullopt answers everything again.
    void answerOnly(std::optional<std::set<RequestKey>> keys);
    // When set, short host frames must carry 0x00 in place of the checksum.
    void expectOmittedChecksums(bool omitted);

    // Sends a packet (or raw bytes) the host did not ask for.
    void send(const DevicePacket& packet, std::chrono::milliseconds delay = {});
    void sendBytes(std::vector<uint8_t> bytes, std::chrono::milliseconds delay = {});
    // Bytes the link's framing leaves as they are (the QUARTZ/JADE memory frames).
    void sendUnframed(std::vector<uint8_t> bytes);

    // The storage of one memory type (0 flash, 1 SD card; others share the
    // SD card's), which whole-disk reads take as the SD card.
    SimulatedDisk& disk(uint8_t memoryType);
    // Answers sector reads and writes (0x40, 0x41), whole-disk reads of the
    // SD card (extended 0x15, in Disk Data packets), and the disk layout,
    // format and root-entry requests (extended 0x10 to 0x14, 0x27) from the
    // state.
    void serveDisks();
    // Largest Disk Data packet of a whole-disk read.
    static constexpr size_t DiskDataChunk = 16384;

    // Drops the link: nothing more is delivered or taken in until reconnect.
    void disconnect();
    void reconnect();

    // Everything the host wrote, byte for byte, pads and garbage included.
    std::vector<uint8_t> received() const;
    std::vector<HostFrame> frames() const;
    // Frames that were malformed (bad checksum, unknown header, bytes that
    // are neither a frame nor a pad).
    size_t protocolErrors() const;
    bool waitForFrames(size_t count, std::chrono::milliseconds timeout) const;
    // Waits until every scheduled reply has been delivered.
    bool waitIdle(std::chrono::milliseconds timeout) const;
    void clearRecords();

private:
    struct Outgoing {
        std::chrono::steady_clock::time_point due;
        uint64_t sequence;
        std::vector<uint8_t> bytes;
        bool unframed = false;
    };
    struct FaultSlot {
        Fault fault;
        int remaining;
    };

    void installDefaultHandlers();
    // Cuts complete frames off the front of `pending`; needs `lock`.
    void parseFrames(std::vector<HostFrame>& out);
    void respond(const HostFrame& frame);
    void schedule(std::vector<uint8_t> bytes, std::chrono::milliseconds delay,
                  bool unframed = false);
    void deliveryLoop();

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    DeviceState current;
    std::map<RequestKey, Handler> handlers;
    std::map<RequestKey, std::deque<FaultSlot>> faults;
    std::optional<std::set<RequestKey>> answered;
    bool omittedChecksums = false;
    bool linkDown = false;
    RawInput diverted;
    // Held while a diverted call runs; the diverted input may divert again.
    std::recursive_mutex divertLock;

    std::vector<uint8_t> pending; // host bytes not yet a whole frame
    bool padMayFollow = false;
    std::vector<uint8_t> receivedBytes;
    std::vector<HostFrame> receivedFrames;
    std::vector<size_t> detachments;
    size_t errors = 0;

    std::vector<Outgoing> outbox; // a min-heap on (due, sequence)
    uint64_t nextSequence = 0;
    bool delivering = false;
    bool stopping = false;

    std::mutex linkLock; // held while a reply is handed to the link
    Link link;

    std::array<SimulatedDisk, 2> disks;
    // The next format progress answer; none before a format starts.
    std::optional<size_t> formatStep;

    std::thread delivery;
};

} // namespace qorzen::sim
