#pragma once

// A stand-in for the local device daemon: answers the control requests on
// UDP 127.0.0.1:26741 and on one control endpoint per served device, and
// carries each device's bytes over a TCP stream it names on open. What
// answers on the device side is up to the caller (a simulated device, an
// echo, a recorder).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace qorzen::sim {

struct ServedDevice {
    using ToHost = std::function<void(std::span<const uint8_t>)>;

    std::string serial;
    // Bytes the host wrote, in any chunking; called on the daemon's thread.
    std::function<void(std::span<const uint8_t>)> fromHost;
    // A stream connected: the way back to the host, and a way to end the stream.
    std::function<void(ToHost toHost, std::function<void()> drop)> attach;
    std::function<void()> detach;
};

class StandInDaemon {
public:
    static constexpr uint16_t ControlPort = 26741;

    struct Options {
        std::string version = "2";
        std::optional<std::string> find; // replaces the find reply made from the devices
        bool silent = false;             // nothing answers on the daemon's endpoint
        std::optional<std::string> open; // replaces every open reply
        bool lockNeverGranted = false;
        // How a stream is read: as its bytes come, and to its end before a
        // close request ends it; or, as a busy daemon, bytes that have come
        // are read only once LaggingRead has passed without a close request,
        // which ends the stream without reading them.
        enum class Stream { Drained, EndedUnread } stream = Stream::Drained;
    };
    static constexpr std::chrono::milliseconds LaggingRead{30};

    explicit StandInDaemon(Options options);
    StandInDaemon() : StandInDaemon(Options{}) {}
    ~StandInDaemon();

    StandInDaemon(const StandInDaemon&) = delete;
    StandInDaemon& operator=(const StandInDaemon&) = delete;

    // Before start.
    void addDevice(ServedDevice device);
    // False when a socket cannot be bound (the fixed port is taken). Started
    // again after stop, the devices get new control ports unless
    // `samePorts` (a daemon that comes back where it was).
    bool start(bool samePorts = false);
    void stop();

    // Per served device, by serial.
    uint16_t controlPort(const std::string& serial) const;
    int count(const std::string& serial) const;
    void setCount(const std::string& serial, int value);
    bool locked(const std::string& serial) const;
    // Control requests in arrival order, version prefix included.
    std::vector<std::string> requests(const std::string& serial) const;
    // Requests whose text after the version starts with `verb` go unanswered.
    void ignore(const std::string& serial, const std::string& verb);
    // Every request is answered again.
    void answerAll(const std::string& serial);
    bool streamConnected(const std::string& serial) const;
    // The TCP segments with data that the daemon's end of the device's
    // stream has received so far; 0 without a stream.
    uint32_t streamSegmentsIn(const std::string& serial) const;
    // Ends the device's data stream from the daemon's side.
    void dropStream(const std::string& serial);
    // The daemon reads no more of the device's streams (this one and later
    // ones; a close request ends them unread), or, `stopped` false, reads
    // them again.
    void stopReading(const std::string& serial, bool stopped = true);
    // Another client holds the device's communication lock for `duration`
    // from now: lock requests are refused until then.
    void holdLock(const std::string& serial, std::chrono::milliseconds duration);
    // The device's control endpoint goes away (requests to it are refused
    // by the system) or, `up`, comes back on the same port; returns once done.
    void controlEndpoint(const std::string& serial, bool up);
    // As a daemon whose process is stopped: its sockets stay, it answers
    // nothing and carries no bytes either way; `frozen` false, it goes on.
    void freeze(bool frozen);
    // Which served devices the find reply names, in this order (all of them,
    // in the order added, until called): devices come and go without the
    // daemon restarting.
    void offer(std::vector<std::string> serials);

private:
    struct Slot;

    Slot& slot(const std::string& serial) const;
    void loop();
    void answerDaemon();
    void answerControl(Slot& slot);
    void acceptStream(Slot& slot);
    void readStream(Slot& slot);
    void drainStream(Slot& slot);
    void endStream(Slot& slot);

    Options options;
    std::vector<std::unique_ptr<Slot>> deviceSlots;
    mutable std::mutex lock; // counts, locks, request logs, ignored verbs, offered
    std::optional<std::vector<std::string>> offered;
    int daemonSocket = -1;
    // Wakes the loop's poll, so that a stop returns at once.
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<bool> frozen{false};
    std::thread worker;
};

// Moves the calling process into a network namespace of its own with the
// loopback interface up. Call before any thread starts; needs root.
bool EnterPrivateNetwork();

} // namespace qorzen::sim
