#pragma once

#include "qorzen/base/command.h"
#include "qorzen/base/packetizer.h"
#include "qorzen/communication/driver.h"
#include "qorzen/communication/message_callback.h"
#include "qorzen/communication/message_filter.h"
#include "qorzen/event/api_event.h"
#include "qorzen/message/component_versions_message.h"
#include "qorzen/message/logical_disk_info_message.h"
#include "qorzen/message/main51_message.h"
#include "qorzen/message/message.h"
#include "qorzen/message/version_message.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qorzen {

class Encoder;
class Decoder;

// The protocol endpoint of one device: owns the transport, the framing and
// the codecs, runs the read thread that turns received bytes into messages
// for the registered callbacks, sends commands, and waits for replies.
class Communication {
public:
    using PacketizerFactory = std::function<std::unique_ptr<Packetizer>()>;

    Communication(ReportFunction report, std::unique_ptr<Driver> driver,
                  PacketizerFactory packetizerFactory, std::unique_ptr<Encoder> encoder,
                  std::unique_ptr<Decoder> decoder);
    virtual ~Communication();

    Communication(const Communication&) = delete;
    Communication& operator=(const Communication&) = delete;

    virtual void spawnThreads();
    virtual void joinThreads();
    virtual bool sendPacket(std::vector<uint8_t>& bytes);
    // One argument byte, 0x01 or 0x00.
    virtual bool sendCommand(Command cmd, bool boolean);
    virtual bool sendCommand(Command cmd, std::vector<uint8_t> arguments = {});
    // Command 0xF0 carrying [code lo, code hi, length lo, length hi, data...];
    // false without an event when `data` does not fit the 16-bit length.
    bool sendCommand(ExtendedCommand cmd, std::vector<uint8_t> data = {});

    bool open();
    // Also allowed when the driver only reports a lost device.
    bool close();
    bool isOpen();
    bool isDisconnected();

    // Ids are unique across all communication objects of the process.
    int addMessageCallback(const std::shared_ptr<MessageCallback>& callback);
    // Once it returns the callback is not running and will not run again.
    bool removeMessageCallback(int id);

    // While paused the read thread consumes nothing, so whoever paused it
    // may read the driver's receive ring itself once this returns.
    void pauseReads();
    bool readsArePaused();
    void resumeReads();

    // Registers `filter` (the default filter when empty), calls
    // `onceRegistered` (normally it sends the request) and waits up to
    // `timeout` for the first matching message. Empty on timeout or when
    // `onceRegistered` returns false. One request at a time per object.
    std::shared_ptr<Message> waitForMessageSync(const std::function<bool()>& onceRegistered,
                                                const std::shared_ptr<MessageFilter>& filter,
                                                std::chrono::milliseconds timeout);

    // Synchronous requests. Only the settings and client-id requests report
    // events; the others answer every failure with an empty result.
    bool getSettingsSync(std::vector<uint8_t>& settings, std::chrono::milliseconds timeout);
    std::shared_ptr<SerialNumberMessage> getSerialNumberSync(std::chrono::milliseconds timeout);
    // The main chip's version, then the secondary chips'. Up to twice the timeout.
    std::optional<std::vector<std::optional<DeviceAppVersion>>>
    getVersionsSync(std::chrono::milliseconds timeout);
    std::shared_ptr<LogicalDiskInfoMessage>
    getLogicalDiskInfoSync(std::chrono::milliseconds timeout);
    std::optional<std::vector<ComponentVersion>>
    getComponentVersionsSync(std::chrono::milliseconds timeout);
    // Its own wait, 250 ms; another is for a device known to answer late.
    std::optional<uint32_t>
    getClientIDSync(std::chrono::milliseconds timeout = std::chrono::milliseconds{250});

    // The two halves of the read loop; a multi-channel link feeds each
    // channel's packetizer through them.
    void handleInput(Packetizer& p);
    // `stale` as Packetizer::input takes it.
    void handleInput(Packetizer& p, RingBuffer& bytes, uint64_t stale = 0);
    void dispatchMessage(const std::shared_ptr<Message>& message);

    PacketizerFactory packetizerFactory;
    std::unique_ptr<Packetizer> packetizer; // installed from the factory before opening
    std::unique_ptr<Encoder> encoder;
    std::unique_ptr<Decoder> decoder;
    std::unique_ptr<Driver> driver;

    // The read thread waits for this many bytes, at most this long.
    size_t readWakeCount = 1;
    std::chrono::milliseconds readWakeTimeout{1000};

protected:
    void readLoop();
    // `beforeMark`: the message's packet began before the stale mark.
    void dispatch(const std::shared_ptr<Message>& message, bool beforeMark);
    // Stops and joins the read thread whatever state it is in.
    void stopReadThread();

    ReportFunction report;

    std::mutex callbackLock; // also held while callbacks run
    std::map<int, std::shared_ptr<MessageCallback>> callbacks;

    std::atomic<bool> closing{false};
    std::condition_variable pauseSignal;
    std::mutex pauseLock;
    std::atomic<bool> readsPaused{false};
    // Held by the read thread while it consumes, so pauseReads can wait
    // for the consumer to step aside.
    std::mutex inputLock;

    std::mutex syncRequestLock;
    // After a request that went unanswered, the next one marks the stream
    // where it sends: a packet begun before the mark (the rest of a reply
    // cut short) may not run into the replies behind it.
    std::atomic<bool> lastUnanswered{false};
    std::atomic<uint64_t> staleBefore{0};
    // The callback of the request that set the mark, given no packet begun
    // before it; 0 for none (ids start at 1).
    std::atomic<int> markedRequest{0};
    // Held by close: two closes at once would both join the read thread.
    std::mutex closeLock;
    std::thread readThread;
};

} // namespace qorzen
