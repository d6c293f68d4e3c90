#include "qorzen/communication/communication.h"

#include "qorzen/communication/decoder.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/communication/request_attempts.h"
#include "qorzen/event/event_manager.h"

#include <algorithm>
#include <utility>

namespace qorzen {

namespace {

// How often a synchronous request looks whether its device was lost.
constexpr std::chrono::milliseconds LossCheck{20};

// Shared by every communication object, so ids never repeat in a process.
std::atomic<int> messageCallbackIDCounter{1};

// The object whose read loop runs on this thread, if any.
thread_local const Communication* readLoopOwner = nullptr;

// Errors raised by callbacks keep their severity even on a thread that
// downgrades its own errors.
class DowngradeSuspension {
public:
    DowngradeSuspension() : events(EventManager::GetInstance()) {
        suspended = events.isDowngradingErrorsOnCurrentThread();
        if (suspended)
            events.cancelErrorDowngradingOnCurrentThread();
    }
    ~DowngradeSuspension() {
        if (suspended)
            events.downgradeErrorsOnCurrentThread();
    }
    DowngradeSuspension(const DowngradeSuspension&) = delete;
    DowngradeSuspension& operator=(const DowngradeSuspension&) = delete;

private:
    EventManager& events;
    bool suspended = false;
};

} // namespace

Communication::Communication(ReportFunction reportFn, std::unique_ptr<Driver> drv,
                             PacketizerFactory factory, std::unique_ptr<Encoder> enc,
                             std::unique_ptr<Decoder> dec)
    : packetizerFactory(std::move(factory)), encoder(std::move(enc)), decoder(std::move(dec)),
      driver(std::move(drv)), report(std::move(reportFn)) {}

Communication::~Communication() {
    if (isOpen() || isDisconnected())
        close();
    // A driver that reports closed while the read thread still runs.
    stopReadThread();
}

void Communication::spawnThreads() {
    // A pause asked for while closed holds for the new read thread: a
    // reconnect under a flashing protocol keeps the ring the protocol's.
    bool paused;
    {
        std::lock_guard lock(pauseLock);
        paused = readsPaused;
    }
    // Never two read threads on one ring.
    stopReadThread();
    if (!packetizer && packetizerFactory)
        packetizer = packetizerFactory();
    {
        std::lock_guard lock(pauseLock);
        closing = false;
        readsPaused = paused;
    }
    readThread = std::thread(&Communication::readLoop, this);
}

void Communication::joinThreads() {
    stopReadThread();
}

void Communication::stopReadThread() {
    {
        // Under pauseLock, so a parked read thread cannot miss the wake-up
        // and a concurrent pauseReads cannot park it again.
        std::lock_guard lock(pauseLock);
        readsPaused = false;
        closing = true;
    }
    pauseSignal.notify_all();
    // A read thread waiting for bytes need not sit out its timeout.
    driver->wakeRxWaiters();
    // From a callback the loop ends by itself once the callback returns.
    if (readThread.joinable() && readLoopOwner != this)
        readThread.join();
}

bool Communication::sendPacket(std::vector<uint8_t>& bytes) {
    return driver->write(bytes);
}

bool Communication::sendCommand(Command cmd, bool boolean) {
    return sendCommand(cmd, std::vector<uint8_t>{static_cast<uint8_t>(boolean ? 0x01 : 0x00)});
}

bool Communication::sendCommand(Command cmd, std::vector<uint8_t> arguments) {
    std::vector<uint8_t> packet;
    // Framing needs the model's packetizer, installed before the first open.
    if (!packetizer || !encoder->encode(*packetizer, packet, cmd, std::move(arguments)))
        return false;
    return sendPacket(packet);
}

bool Communication::sendCommand(ExtendedCommand cmd, std::vector<uint8_t> data) {
    if (data.size() > 0xFFFF)
        return false;
    const auto code = static_cast<uint16_t>(cmd);
    const auto length = static_cast<uint16_t>(data.size());
    std::vector<uint8_t> arguments;
    arguments.reserve(4 + data.size());
    arguments.push_back(static_cast<uint8_t>(code & 0xFF));
    arguments.push_back(static_cast<uint8_t>(code >> 8));
    arguments.push_back(static_cast<uint8_t>(length & 0xFF));
    arguments.push_back(static_cast<uint8_t>(length >> 8));
    arguments.insert(arguments.end(), data.begin(), data.end());
    return sendCommand(Command::Extended, std::move(arguments));
}

bool Communication::open() {
    if (isOpen()) {
        report(APIEvent::Type::DeviceCurrentlyOpen, APIEvent::Severity::Error);
        return false;
    }
    if (!driver->open())
        return false;
    spawnThreads();
    return true;
}

bool Communication::close() {
    std::lock_guard hold(closeLock);
    if (!isOpen() && !isDisconnected()) {
        report(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
        return false;
    }
    joinThreads();
    return driver->close();
}

bool Communication::isOpen() {
    return driver->isOpen();
}

bool Communication::isDisconnected() {
    return driver->disconnected;
}

int Communication::addMessageCallback(const std::shared_ptr<MessageCallback>& callback) {
    std::lock_guard lock(callbackLock);
    const int id = messageCallbackIDCounter.fetch_add(1);
    callbacks.emplace(id, callback);
    return id;
}

bool Communication::removeMessageCallback(int id) {
    std::lock_guard lock(callbackLock);
    callbacks.erase(id);
    return true;
}

void Communication::pauseReads() {
    {
        std::lock_guard lock(pauseLock);
        readsPaused = true;
    }
    // Wait out a batch the read thread is consuming right now; from then on
    // it sees the flag before it touches the ring again. A callback pausing
    // its own read thread is already inside that batch.
    if (readLoopOwner != this) {
        std::lock_guard consumer(inputLock);
    }
}

bool Communication::readsArePaused() {
    std::lock_guard lock(pauseLock);
    return readsPaused;
}

void Communication::resumeReads() {
    std::unique_lock lock(pauseLock);
    if (!readsPaused)
        return;
    readsPaused = false;
    lock.unlock();
    pauseSignal.notify_one();
}

void Communication::readLoop() {
    readLoopOwner = this;
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    RingBuffer& ring = driver->rxRing;
    // The end of the stream as the last parse began: what it left in the
    // ring (a packet still arriving) waits for bytes behind that.
    uint64_t parsedTo = ring.consumedCount();
    while (!closing) {
        if (readsPaused) {
            std::unique_lock lock(pauseLock);
            pauseSignal.wait(lock, [this] { return !readsPaused || closing; });
            continue;
        }
        const auto enough = [&] {
            return closing || (ring.size() >= readWakeCount && ring.producedCount() != parsedTo);
        };
        if (!driver->waitForRx(enough, readWakeTimeout))
            continue;
        std::lock_guard consumer(inputLock);
        if (readsPaused || closing)
            continue;
        parsedTo = ring.producedCount();
        handleInput(*packetizer);
    }
    readLoopOwner = nullptr;
}

void Communication::handleInput(Packetizer& p) {
    handleInput(p, driver->rxRing, staleBefore.load(std::memory_order_acquire));
}

void Communication::handleInput(Packetizer& p, RingBuffer& bytes, uint64_t stale) {
    if (!p.input(bytes, stale))
        return;
    // One list a read thread, its storage kept from read to read, so that a
    // read of a single packet allocates nothing.
    thread_local std::vector<std::shared_ptr<Packet>> packets;
    const size_t beforeMark = p.readyBeforeMark();
    p.output(packets);
    for (size_t i = 0; i < packets.size(); ++i) {
        std::shared_ptr<Message> message;
        if (decoder->decode(message, packets[i]))
            dispatch(message, i < beforeMark);
    }
    packets.clear();
}

void Communication::dispatchMessage(const std::shared_ptr<Message>& message) {
    dispatch(message, false);
}

void Communication::dispatch(const std::shared_ptr<Message>& message, bool beforeMark) {
    std::lock_guard lock(callbackLock);
    DowngradeSuspension keepSeverity;
    // A packet the device sent before the request that marked the stream is
    // no answer to it.
    const int notFor = beforeMark ? markedRequest.load(std::memory_order_acquire) : 0;
    for (const auto& entry : callbacks) {
        if (closing || entry.first == notFor)
            continue;
        entry.second->callIfMatch(message);
    }
}

std::shared_ptr<Message>
Communication::waitForMessageSync(const std::function<bool()>& onceRegistered,
                                  const std::shared_ptr<MessageFilter>& filter,
                                  std::chrono::milliseconds timeout) {
    std::lock_guard request(syncRequestLock);

    // Shared with the callback, so it stays valid whatever holds the callback.
    struct Waiter {
        std::mutex lock;
        std::condition_variable woken;
        std::shared_ptr<Message> result;
        // A reply after it is too late, also when the waiting thread wakes
        // late and finds it there.
        std::chrono::steady_clock::time_point deadline =
            std::chrono::steady_clock::time_point::max();
    };
    auto waiter = std::make_shared<Waiter>();
    auto callback = std::make_shared<MessageCallback>(
        [waiter](std::shared_ptr<Message> message) {
            {
                std::lock_guard lock(waiter->lock);
                // The first match is the answer; later ones do not replace it.
                if (!waiter->result && std::chrono::steady_clock::now() < waiter->deadline)
                    waiter->result = std::move(message);
            }
            waiter->woken.notify_all();
        },
        filter);

    // Registered before the send, so no reply can slip past. The wait is on
    // the result itself, so a reply that comes before the wait begins is
    // found at once; the wait lock is never held while taking callbackLock.
    // After an unanswered request the stream is marked with it, while no
    // parse is under way: a parse begun before the mark would hand the late
    // reply it holds to this request.
    int id = 0;
    if (lastUnanswered.exchange(false)) {
        std::unique_lock consumer(inputLock, std::defer_lock);
        if (readLoopOwner != this)
            consumer.lock();
        id = addMessageCallback(callback);
        markedRequest.store(id, std::memory_order_release);
        staleBefore.store(driver->rxRing.producedCount(), std::memory_order_release);
    } else {
        id = addMessageCallback(callback);
    }

    // A device lost, or closed by another thread, answers nothing more: the
    // wait ends then, looked at every LossCheck, not with the timeout. A
    // close's own requests (going offline's) would otherwise wait behind
    // this one for all of its timeout.
    const auto ended = [this] {
        return driver->disconnected || driver->closedElsewhere();
    };
    std::shared_ptr<Message> result;
    bool sent = false;
    for (int attempt = 0; attempt < RequestAttempts::Current() && !result && !ended(); ++attempt) {
        // A retry after an unanswered attempt marks the stream again.
        if (attempt != 0 && lastUnanswered.exchange(false)) {
            markedRequest.store(id, std::memory_order_release);
            staleBefore.store(driver->rxRing.producedCount(), std::memory_order_release);
        }
        if (attempt != 0) {
            std::lock_guard lock(waiter->lock);
            waiter->deadline = std::chrono::steady_clock::time_point::max();
        }
        // A send that fails ends the wait; the first one's failure is the call's.
        if (!onceRegistered())
            break;
        sent = true;
        const auto deadline = std::chrono::steady_clock::now() + timeout * (1 << (attempt / 2));
        std::unique_lock lock(waiter->lock);
        waiter->deadline = deadline;
        while (!waiter->result && !ended()) {
            const auto slice = std::min(deadline, std::chrono::steady_clock::now() + LossCheck);
            waiter->woken.wait_until(lock, slice, [&] { return waiter->result != nullptr; });
            if (std::chrono::steady_clock::now() >= deadline)
                break;
        }
        result = waiter->result;
        if (!result)
            lastUnanswered = true;
    }
    removeMessageCallback(id);
    markedRequest.store(0, std::memory_order_release);
    return sent ? result : nullptr;
}

namespace {
thread_local int requestAttempts = 1;
} // namespace

RequestAttempts::RequestAttempts(int attempts) : before(requestAttempts) {
    requestAttempts = attempts < 1 ? 1 : attempts;
}

RequestAttempts::~RequestAttempts() {
    requestAttempts = before;
}

int RequestAttempts::Current() {
    return requestAttempts;
}

} // namespace qorzen
