// The on-board script engine: status, start and stop, the stored image
// (clear, erase, upload, header, timestamp), the prepare-load exchange, and
// the thread that serves status callbacks while any are registered.

#include "qorzen/base/wire.h"
#include "qorzen/communication/message_callback.h"
#include "qorzen/device/device.h"
#include "qorzen/device/join_unless_self.h"
#include "qorzen/device/reply_filters.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/message/script_status_message.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <utility>

namespace qorzen {

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Key = Device::ScriptStatus;

// Drives the script engine through commands that wait for a reply, and reports status changes to
// callbacks. Loading an image builds on the smaller steps: uploadRunelet checks the image against
// the status, then stops the script, clears and erases the old image and writes the new one.
// Separately, a background thread polls the status at once and then every ten seconds or on
// request, compares each value with the last one kept and calls the callbacks of changed keys.
// scriptStatusMutex guards the callback lists, the thread object and its flags, and is released
// before callbacks run or a thread is joined.
constexpr milliseconds StopWait = 500ms;
constexpr milliseconds StartWait = 2000ms;
constexpr milliseconds StatusWait = 3000ms;
constexpr milliseconds EraseWait = 3000ms;
constexpr milliseconds PreloadWait = 1000ms;
constexpr milliseconds DiskWait = 2000ms;
constexpr auto StatusPollInterval = 10s;

// Clearing overwrites the first 512 bytes at the image's start, which covers its 64-byte header.
// The header then begins with 0xCDCD instead of 0x0907, so readRuneletHeader refuses it.
constexpr size_t ClearedBytes = 512;
constexpr uint8_t ClearedFill = 0xCD;
constexpr size_t HeaderSize = 64;
constexpr uint16_t HeaderMagic = 0x0907;
constexpr uint64_t TimestampPosition = 48;
// 2007-01-01 00:00:00 UTC, where the device's creation ticks start.
constexpr std::chrono::seconds HeaderEpoch{1167609600};

// The order in which a poll looks at the keys.
constexpr Key PollOrder[] = {
    Key::Running,       Key::Byte1Bit7, Key::Word4,  Key::Word8,  Key::Word12, Key::Word12Changed,
    Key::Word16,        Key::Word20,    Key::Word24, Key::Word28, Key::Long32, Key::Half44,
    Key::EngineVersion, Key::Half48,    Key::Byte58, Key::Byte59, Key::Half62,
};

// Widens each field to one type so that the poll can compare and keep them all in the same way; a
// flag becomes 0 or 1.
uint64_t ValueOf(const ScriptStatusMessage& status, Key key) {
    switch (key) {
    case Key::Running:
        return status.isRuneletRunning;
    case Key::Word4:
        return status.recordWord4;
    case Key::Word8:
        return status.recordWord8;
    case Key::Word12:
        return status.recordWord12;
    case Key::Word16:
        return status.recordWord16;
    case Key::Word20:
        return status.recordWord20;
    case Key::Word24:
        return status.recordWord24;
    case Key::Word28:
        return status.recordWord28;
    case Key::Long32:
        return status.recordLong32;
    case Key::Half44:
        return status.recordHalf44;
    case Key::EngineVersion:
        return status.recordHalf46;
    case Key::Half48:
        return status.recordHalf48;
    case Key::Byte58:
        return status.recordByte58;
    case Key::Byte59:
        return status.recordByte59;
    case Key::Half62:
        return status.recordHalf62;
    case Key::Byte1Bit7:
        return status.byte1Bit7;
    case Key::Word12Changed:
        break; // derived by the poll
    }
    return 0;
}

bool IsMemory(Disk::MemoryType memory) {
    return memory == Disk::MemoryType::Flash || memory == Disk::MemoryType::SD;
}

} // namespace

// Returns null, with NoDeviceResponse raised, when no status arrives within the wait. The null
// check on com sits inside the sender, so a missing connection is handled as a failed send.
std::shared_ptr<ScriptStatusMessage> Device::getScriptStatus() {
    static const auto filter = TypeFilter(Message::Type::ScriptStatus);
    auto reply = request([this] { return com && com->sendCommand(Command::ScriptStatus); }, filter,
                         StatusWait);
    auto status = std::dynamic_pointer_cast<ScriptStatusMessage>(reply);
    if (!status)
        raise(APIEvent::Type::NoDeviceResponse);
    return status;
}

// 0x42 stops the running script; any message on the device network answers.
bool Device::stopScript() {
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return false;
    }
    if (!request([this] { return com->sendCommand(Command::ClearScript); },
                 NetworkFilter(Network::NetID::Device), StopWait)) {
        raise(APIEvent::Type::NoDeviceResponse);
        return false;
    }
    return true;
}

bool Device::startScript(Disk::MemoryType memory) {
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return false;
    }
    // Flash is sent as 0 and every other memory type as 1.
    const std::vector<uint8_t> args{
        static_cast<uint8_t>(memory == Disk::MemoryType::Flash ? 0 : 1)};
    if (!request([this, &args] { return com->sendCommand(Command::StartScript, args); },
                 NetworkFilter(Network::NetID::Device), StartWait)) {
        raise(APIEvent::Type::NoDeviceResponse);
        return false;
    }
    return true;
}

bool Device::clearScript(Disk::MemoryType memory) {
    // A running script has to stop before its image is overwritten.
    if (!stopScript())
        return false;
    if (!IsMemory(memory))
        return false;
    const auto start = memory == Disk::MemoryType::Flash ? getRuneletStartAddressFlash()
                                                         : getRuneletStartAddressSD();
    if (!start)
        return false;
    const std::vector<uint8_t> cleared(ClearedBytes, ClearedFill);
    const auto written =
        writeLogicalDisk(*start, cleared.data(), cleared.size(), limitedWait(DiskWait), memory);
    return written && *written != 0;
}

bool Device::eraseScriptMemory(Disk::MemoryType memory, uint64_t amount) {
    // A device without this command counts as erased, so uploadRunelet can go on to its write.
    if (!supportsEraseMemory())
        return true;
    // No erase command is sent for SD; a known start address is enough.
    if (memory == Disk::MemoryType::SD)
        return getRuneletStartAddressSD().has_value();
    if (memory != Disk::MemoryType::Flash)
        return false;
    const auto start = getRuneletStartAddressFlash();
    if (!start)
        return false;
    // The command carries the start as a 512-byte sector and the length in 16-bit words. A start
    // of 1048576 becomes sector 2048; 1001 bytes become 501 words and 1000 bytes become 500.
    std::vector<uint8_t> args{0x00};
    wire::putU32(args, static_cast<uint32_t>(*start / 512));
    // The device erases 16-bit words: an odd length needs the word that
    // holds its last byte too.
    wire::putU32(args, static_cast<uint32_t>((amount + 1) / 2));
    // The end of the erase is announced on a network of its own, so the wait is for a message
    // there and not for one on the device network.
    static const auto ZenEraseDone = NetworkFilter(Network::NetID::ZenMemoryWriteDone);
    return request([this, &args] { return com->sendCommand(Command::EraseScriptMemory, args); },
                   ZenEraseDone, EraseWait) != nullptr;
}

bool Device::uploadRunelet(std::istream& image, Disk::MemoryType memory) {
    if (image.bad()) {
        raise(APIEvent::Type::RequiredParameterNull);
        return false;
    }
    // The whole image is read before the device is touched, because its length is needed for the
    // erase and for the final check.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(image),
                                     std::istreambuf_iterator<char>()};
    // Bytes 2 and 3 hold the engine version, so an image shorter than four bytes cannot be
    // checked.
    if (bytes.size() < 4) {
        raise(APIEvent::Type::BufferInsufficient);
        return false;
    }
    const auto status = getScriptStatus();
    if (!status)
        return false;
    // The image's version must equal the one the device reports. A mismatch ends here, while the
    // stored image is still untouched.
    if (wire::u16(bytes, 2) != status->recordHalf46) {
        raise(APIEvent::Type::RuneletVersionMismatch);
        return false;
    }
    std::optional<uint64_t> start;
    if (memory == Disk::MemoryType::Flash) {
        start = getRuneletStartAddressFlash();
        if (!start)
            return false;
    } else if (memory == Disk::MemoryType::SD) {
        start = getRuneletStartAddressSD();
        if (!start)
            return false;
        // An empty optional means that the question itself failed, which differs from an answer of
        // no; only the latter raises DiskNotConnected here.
        const auto connected = isLogicalDiskConnected();
        if (!connected)
            return false;
        if (!*connected) {
            raise(APIEvent::Type::DiskNotConnected);
            return false;
        }
    } else {
        return false;
    }
    // Runs after the checks, since from here on the old image is lost. The chain stops at the
    // first failure, so the write below is reached only when each step succeeded. clearScript
    // stops the script once more on its own account.
    if (!stopScript() || !clearScript(memory) || !eraseScriptMemory(memory, bytes.size()))
        return false;
    const auto written =
        writeLogicalDisk(*start, bytes.data(), bytes.size(), limitedWait(DiskWait), memory);
    if (!written)
        return false;
    // A short write leaves an incomplete image, so it is a failure although the disk call returned
    // a count.
    if (*written != bytes.size()) {
        raise(APIEvent::Type::FailedToWrite);
        return false;
    }
    return true;
}

bool Device::prepareScriptLoad() {
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return false;
    }
    // The device may send its "not yet" and its answer back to back: one
    // subscription, made before the request goes out, keeps every message of
    // the exchange, where a wait registered anew for each could miss one.
    struct Replies {
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<std::shared_ptr<Message>> queue;
    };
    // Shared with the callback, so the queue stays valid if a delivery is still running when this
    // call returns.
    auto replies = std::make_shared<Replies>();
    static const auto filter = NetworkFilter(Network::NetID::RuneletPreLoad);
    const int subscription = com->addMessageCallback(std::make_shared<MessageCallback>(
        [replies](std::shared_ptr<Message> message) {
            {
                std::lock_guard lk(replies->lock);
                replies->queue.push_back(std::move(message));
            }
            replies->arrived.notify_all();
        },
        filter));
    // The destructor removes the subscription on every way out, the early returns below included.
    struct Unsubscribe {
        Communication& com;
        int id;
        ~Unsubscribe() { com.removeMessageCallback(id); }
    } unsubscribe{*com, subscription};

    if (!com->sendCommand(Command::PrepareScriptLoad))
        return false;
    const auto wait = limitedWait(PreloadWait);
    // A first byte of 0 means not yet and starts another full wait; any other value ends the
    // exchange with success. Replies that start with 0, 0 and 1 return true on the third. The
    // total time therefore has no fixed bound while zeros keep coming.
    for (;;) {
        std::unique_lock lk(replies->lock);
        // The predicate also catches a message queued before the wait began, whose notification
        // has already passed.
        if (!replies->arrived.wait_for(lk, wait, [&] { return !replies->queue.empty(); })) {
            raise(APIEvent::Type::NoDeviceResponse);
            return false;
        }
        const auto message = std::dynamic_pointer_cast<RawMessage>(replies->queue.front());
        replies->queue.pop_front();
        // An empty payload is refused because its first byte is read next.
        if (!message || message->data.empty()) {
            raise(APIEvent::Type::MessageFormattingError);
            return false;
        }
        if (message->data[0] != 0)
            return true;
    }
}

std::optional<Device::RuneletHeader> Device::readRuneletHeader(Disk::MemoryType memory) {
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return std::nullopt;
    }
    std::optional<uint64_t> start;
    if (memory == Disk::MemoryType::Flash) {
        start = getRuneletStartAddressFlash();
    } else if (memory == Disk::MemoryType::SD) {
        start = getRuneletStartAddressSD();
        if (start && !isLogicalDiskConnected())
            return std::nullopt;
    }
    // Also empty for a memory type that is neither Flash nor SD.
    if (!start)
        return std::nullopt;
    std::vector<uint8_t> bytes(HeaderSize);
    const auto got =
        readLogicalDisk(*start, bytes.data(), bytes.size(), limitedWait(DiskWait), memory);
    if (!got)
        return std::nullopt;
    // After a short read the rest of the buffer would still hold its initial zeros, which would be
    // parsed as header fields.
    if (*got < HeaderSize) {
        raise(APIEvent::Type::FailedToRead);
        return std::nullopt;
    }
    if (wire::u16(bytes, 0) != HeaderMagic) {
        raise(APIEvent::Type::MessageFormattingError);
        return std::nullopt;
    }
    // The fields sit at fixed offsets: the version at 2, a 64-bit value at 4, two flags in byte
    // 12, two 16-byte fields at 16 and 32, and the creation ticks at 48. Forty ticks make a
    // microsecond, so 40000000 ticks give one second past the epoch, and a remainder below forty
    // is dropped.
    RuneletHeader header;
    header.engineVersion = wire::u16(bytes, 2);
    header.value4 = wire::u64(bytes, 4);
    header.flag0 = wire::bit(bytes, 12, 0);
    header.flag1 = wire::bit(bytes, 12, 1);
    std::copy_n(bytes.begin() + 16, 16, header.field16.begin());
    std::copy_n(bytes.begin() + 32, 16, header.field32.begin());
    // Ticks of 25 ns: (ticks * 25) / 1000 whole microseconds, without the
    // product's overflow.
    header.createdAt = decltype(header.createdAt)(HeaderEpoch) +
                       std::chrono::microseconds(wire::u64(bytes, 48) / 40);
    return header;
}

std::optional<uint64_t> Device::getRuneletScriptTimestamp() {
    std::vector<uint8_t> bytes(8);
    const auto got = readLogicalDisk(TimestampPosition, bytes.data(), bytes.size(),
                                     limitedWait(DiskWait), Disk::MemoryType::SD);
    // A failed read and one of fewer than eight bytes both end in FailedToRead. The value is
    // returned as stored, not converted to a time as in readRuneletHeader.
    if (!got || *got < bytes.size()) {
        raise(APIEvent::Type::FailedToRead);
        return std::nullopt;
    }
    return wire::u64(bytes, 0);
}

// Status callbacks -----------------------------------------------------------

std::function<void()> Device::addScriptStatusCallback(ScriptStatus key,
                                                      std::function<void(uint64_t)> callback) {
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return {};
    }
    // Holds an old thread until the lock is released. That thread may need the mutex to finish, so
    // joining it under the lock could wait forever.
    std::thread finished;
    std::unique_lock lk(scriptStatusMutex);
    if (scriptStatusThread.get_id() == std::this_thread::get_id()) {
        // A callback registering another: the running thread carries on.
        stopScriptStatusThread = false;
    } else if (scriptStatusThread.joinable() && stopScriptStatusThread) {
        // Told to stop by a handle on its own thread; it ends by itself.
        finished = std::move(scriptStatusThread);
    }
    // The new thread blocks on the mutex held here, so its first poll already sees the callback
    // added below. The raised run number tells an older thread that it has been replaced.
    if (!scriptStatusThread.joinable()) {
        stopScriptStatusThread = false;
        scriptStatusThread = std::thread(&Device::scriptStatusThreadBody, this, ++scriptStatusRun);
    }
    // Every registration has an entry of its own, so a handle empties only
    // the one it was made for.
    auto& list = scriptStatusCallbacks[key];
    // Removal through a handle empties the entry in place instead of erasing it, so the positions
    // of later entries do not shift.
    const size_t index = list.size();
    list.push_back(std::move(callback));
    // The weak pointer lets a handle outlive the device; calling it then does nothing.
    std::function<void()> handle = [weak = weak_from_this(), key, index] {
        auto self = weak.lock();
        if (!self)
            return;
        // Destroyed after the lock is released: its captures may reach the device.
        std::function<void(uint64_t)> removed;
        std::unique_lock lock(self->scriptStatusMutex);
        const auto entries = self->scriptStatusCallbacks.find(key);
        if (entries != self->scriptStatusCallbacks.end() && index < entries->second.size())
            removed = std::exchange(entries->second[index], nullptr);
        // The lock moves along, so emptying the entry and checking for remaining callbacks are one
        // step to other threads.
        self->stopScriptStatusThreadIfNecessary(std::move(lock));
    };
    lk.unlock();
    if (finished.joinable())
        finished.join();
    return handle;
}

void Device::stopScriptStatusThreadIfNecessary(std::unique_lock<std::mutex> lock) {
    // One remaining callback keeps the thread going. The early return releases the lock when the
    // parameter is destroyed.
    for (const auto& [key, list] : scriptStatusCallbacks)
        for (const auto& callback : list)
            if (callback)
                return;
    stopScriptStatusThread = true;
    // A thread cannot join itself: called from one of its callbacks, it ends
    // after its poll, and the next registration or the destructor joins it.
    std::thread finished;
    if (scriptStatusThread.get_id() != std::this_thread::get_id())
        finished = std::move(scriptStatusThread);
    // Released before the join, because the thread needs the mutex to wake from its wait and see
    // the stop flag.
    lock.unlock();
    scriptStatusCondition.notify_all();
    if (finished.joinable())
        finished.join();
}

void Device::stopScriptStatus() {
    std::unique_lock lk(scriptStatusMutex);
    // Destroyed outside the lock: a callback's captures may reach the device.
    auto callbacks = std::move(scriptStatusCallbacks);
    // A moved-from map has no guaranteed content, so it is emptied explicitly.
    scriptStatusCallbacks.clear();
    stopScriptStatusThread = true;
    // Taken out under the lock, so that no other caller can join the same thread.
    std::thread finished = std::move(scriptStatusThread);
    lk.unlock();
    scriptStatusCondition.notify_all();
    JoinUnlessSelf(std::move(finished));
}

void Device::requestScriptStatusPoll() {
    {
        std::lock_guard lk(scriptStatusMutex);
        // Set under the mutex so that a thread about to wait cannot miss it. A request made during
        // a poll stays set and cuts the following wait short.
        scriptStatusPollRequested = true;
    }
    scriptStatusCondition.notify_all();
}

bool Device::scriptStatusThreadRunning() {
    std::lock_guard lk(scriptStatusMutex);
    // A thread told to stop counts as not running even while it is still finishing.
    return scriptStatusThread.joinable() && !stopScriptStatusThread;
}

void Device::scriptStatusThreadBody(uint64_t run) {
    std::unique_lock lk(scriptStatusMutex);
    // An unanswered poll in the background is reported as a warning, not as an error.
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    const auto replaced = [this, run] {
        return scriptStatusRun != run;
    };
    // A stop or a replacement may have come before this thread first got the mutex.
    if (stopScriptStatusThread || replaced())
        return;
    while (true) {
        // Polling comes before waiting, so a new thread delivers its first values without a delay
        // of ten seconds.
        if (!pollScriptStatus(lk))
            return; // the device is gone; the lock is not held
        if (stopScriptStatusThread || replaced())
            return;
        scriptStatusCondition.wait_for(lk, StatusPollInterval, [this, &replaced] {
            return stopScriptStatusThread || scriptStatusPollRequested || replaced();
        });
        scriptStatusPollRequested = false;
        // A stop is seen after one more poll; a newer thread takes over at once.
        if (replaced())
            return;
    }
}

// Must be called with the lock held. It returns true with the lock held, and false with it
// released, because the mutex went away with the device.
bool Device::pollScriptStatus(std::unique_lock<std::mutex>& lock) {
    const auto status = getScriptStatus();
    // A missing answer does not end the thread; the next round tries again.
    if (!status)
        return true;
    const std::weak_ptr<Device> weak = weak_from_this();
    bool word12Changed = false;
    // Word12 comes before Word12Changed in PollOrder, since the second takes its value from the
    // first. When Word12 goes from 5 to 7, Word12Changed becomes 1 and is reported; if the next
    // poll reads 7 again, it falls back to 0 and is reported once more.
    for (const Key key : PollOrder) {
        const uint64_t value = key == Key::Word12Changed ? word12Changed : ValueOf(*status, key);
        const bool changed = updateScriptStatusValue(key, value);
        if (key == Key::Word12)
            word12Changed = changed;
        if (!changed)
            continue;
        // notifyScriptStatusCallback locks the same mutex, which is not recursive.
        lock.unlock();
        {
            // Keeps the device alive through the callbacks, since one of them may drop its last
            // other owner.
            auto alive = weak.lock();
            if (!alive)
                return false;
            notifyScriptStatusCallback(key, value);
            // Releasing `alive` may end the device here.
        }
        // Checked before locking, since the mutex is a member of the device.
        if (weak.expired())
            return false;
        lock.lock();
    }
    return true;
}

bool Device::updateScriptStatusValue(ScriptStatus key, uint64_t value) {
    // A key seen for the first time counts as changed even when its value is 0. After that it is
    // reported only when it differs from the kept value.
    const auto [kept, added] = scriptStatusValues.try_emplace(key, value);
    if (added)
        return true;
    if (kept->second == value)
        return false;
    kept->second = value;
    return true;
}

void Device::notifyScriptStatusCallback(ScriptStatus key, uint64_t value) {
    // The callbacks are copied and run without the mutex, so one may register or remove others.
    // One removed during this round may still be called in it.
    std::vector<std::function<void(uint64_t)>> callbacks;
    {
        std::lock_guard lk(scriptStatusMutex);
        const auto list = scriptStatusCallbacks.find(key);
        if (list == scriptStatusCallbacks.end())
            return;
        callbacks = list->second;
    }
    for (const auto& callback : callbacks) {
        if (!callback)
            continue;
        // An exception that left the thread's function would end the program, and the callbacks
        // after the failing one would be skipped.
        try {
            callback(value);
        } catch (...) {
            raise(APIEvent::Type::Unknown);
        }
    }
}

} // namespace qorzen
