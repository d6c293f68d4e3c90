#pragma once

#include "qorzen/base/found_device.h"
#include "qorzen/base/zendevice.h"
#include "qorzen/communication/driver.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qorzen {

// One IPv4 endpoint, kept both as text and as a ready socket address.
struct Address {
    Address() = default;
    Address(std::string ip, uint16_t port);

    // True for a dotted IPv4 address inside 127.0.0.0/8.
    static bool IsLoopback(std::string_view ip);

    std::string ip;
    uint16_t port = 0;
    sockaddr_in sockAddr{};
};

// The daemon's control endpoint and the client protocol version we speak.
inline const Address TETHERD_ADDRESS{"127.0.0.1", 26741};
inline const std::string TETHERD_VERSION_STR = "2";

// Reaches devices through the local device daemon: short UDP text requests
// for discovery and control, a TCP stream for the device's bytes.
class Tetherd : public Driver {
public:
    // How long a control request waits for its reply, and how long the
    // communication lock is asked for before giving up; tests shorten them.
    struct Timing {
        std::chrono::milliseconds reply{5000};
        std::chrono::milliseconds lockGiveUp{1000};
        // Within a close: going offline's requests together, and the close
        // request, each wait this at most.
        std::chrono::milliseconds closing{250};
    };
    // How a control request ended.
    enum class Answer { Replied, Refused, Unanswered };
    static void SetTiming(const Timing& timing);
    static Timing GetTiming();

    // Unset, or a first character of "1": the daemon is the transport.
    static bool Enabled();
    // Appends one entry per device the daemon offers.
    static void Find(std::vector<FoundDevice>& found);
    // Appends one entry per well-formed line of a reply to "find" (serial,
    // loopback address, port; more fields are ignored); a truncated reply's
    // last line is dropped. Raises an event for each line it refuses.
    static void ReadFindReply(std::string_view reply, bool truncated,
                              std::vector<FoundDevice>& found);
    // Empty text: no fields; a trailing separator ends with an empty field.
    static std::vector<std::string> split(std::string_view text, char separator);

    Tetherd(const ReportFunction& report, zendevice_t& device, const Address& endpoint);
    ~Tetherd() override;

    bool open() override;
    bool isOpen() override;
    bool close() override;
    std::function<void(std::vector<FoundDevice>&)> getFinder() override;
    // Keeps the daemon's count of clients with communication on; only the
    // first to enable and the last to disable get `sendMessage` true.
    bool enableCommunication(bool enable, bool& sendMessage) override;

private:
    void read();
    void write();
    // False when the bytes did not all go: the stream failed (the driver is
    // then marked disconnected) or the close's deadline passed.
    bool send(const WriteOperation& operation);
    // Waits for room in the stream while the driver may write; false when
    // it may not any more.
    bool awaitRoom();
    void releaseDataSocket();
    // Ends our side of the stream and waits, until the close's deadline,
    // for the daemon to end its side once it has read everything.
    void awaitDaemonReadToTheEnd();
    // Before a new request of open, close or enableCommunication: a fresh
    // control socket when an earlier request went unanswered.
    void leaveUnansweredBehind();
    // Replaces the control socket with one connected to `endpoint`.
    void useControl(const Address& endpoint);
    // Asks the daemon where it serves this device now; true when that is a
    // new endpoint, which the driver then uses.
    bool followDevice();
    // One request and its reply, waiting `wait` at most; empty when the
    // exchange failed, `answer` then saying how.
    std::optional<std::string> exchange(std::string_view suffix, size_t replySize,
                                        std::chrono::milliseconds wait, Answer* answer = nullptr);
    std::optional<std::string> exchange(std::string_view suffix, size_t replySize);

    zendevice_t& device;
    std::thread readThread;
    std::thread writeThread;
    Address control;
    int controlSocket = -1;
    // Written by open and close, read by any thread that writes.
    std::atomic<bool> opened{false};
    bool counted = false;
    // A request of the close under way went unanswered: the daemon is not
    // asked again in it.
    bool silentInClose = false;
    // A request went unanswered; its answer may still come.
    bool unanswered = false;
    int dataSocket = -1; // owned; -1 when there is none
    // Owned, with the data socket: signalled by close to end both threads'
    // waits on the stream.
    int wake = -1;
};

} // namespace qorzen
