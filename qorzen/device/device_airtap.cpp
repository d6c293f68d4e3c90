// Airtap wireless services: one-shot signal and VIN requests, and the thread
// that polls for uploads, sleep requests and VIN availability while callbacks
// are registered.

#include "qorzen/device/device.h"
#include "qorzen/device/join_unless_self.h"
#include "qorzen/device/reply_filters.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/message/codec/airtap_command_packet.h"

#include <algorithm>

namespace qorzen {

namespace {

using namespace std::chrono_literals;
using Airtap::CommandPacket;

constexpr auto AirtapWait = 1000ms;
constexpr auto AirtapPollInterval = 3000ms;
constexpr Airtap::SignalType SleepSignal = 0x6D;
constexpr Airtap::SignalType VINEnabledSignal = 0x7D;

// Capture entry layout.
constexpr size_t StatusByte = 2;
constexpr size_t FirstSlot = 18;
constexpr size_t SlotSize = 10;
constexpr size_t SlotFlags = 8;
constexpr size_t MaxSlots = 2;

// Walks from the highest offset down, shifting earlier bytes up, so the byte at `at` ends lowest:
// bytes 34 12 (hex) with size 2 give 0x1234. The caller keeps at + size inside the entry and size
// at 8 or less.
uint64_t LittleEndian(const Airtap::CaptureInfo& info, size_t at, size_t size) {
    uint64_t value = 0;
    // The test runs before the decrement, so the body sees size - 1 down to 0 and the unsigned
    // index ends the loop without another read.
    for (size_t i = size; i-- > 0;)
        value = value << 8 | info[at + i];
    return value;
}

// `slot` is a byte offset into the entry, not a slot number. Uploads from the same entry differ
// only in slotValue; the other fields come from the bytes the slots share.
Device::AirtapUpload UploadOf(const Airtap::CaptureInfo& info, size_t slot) {
    const uint8_t status = info[StatusByte];
    Device::AirtapUpload upload;
    upload.statusBit2 = status & 0x04;
    upload.statusBit3 = status & 0x08;
    upload.statusBit0 = status & 0x01;
    upload.statusBit1 = status & 0x02;
    upload.captureWord = static_cast<uint32_t>(LittleEndian(info, 4, 4));
    upload.captureLowNibble = info[3] & 0x0F;
    upload.captureHalfword = static_cast<uint16_t>(LittleEndian(info, 0, 2));
    upload.slotValue = LittleEndian(info, slot, 8);
    return upload;
}

// A removed entry stays in its list with an empty callback, so the list's size does not tell
// whether anyone is still registered.
template <class Entries> bool AnySet(const Entries& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [](const auto& entry) { return static_cast<bool>(entry.callback); });
}

} // namespace

bool Device::airtapUsable() const {
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return false;
    }
    if (!supportsAirtap()) {
        raise(APIEvent::Type::WirelessNotSupported);
        return false;
    }
    return true;
}

// The caller holds airtapMutex, which keeps the polling thread and the one-shot calls from mixing
// their exchanges. The cast gives null both for a missing reply and for a message of another type.
std::shared_ptr<Airtap::ResponseMessage>
Device::airtapRequest(const std::vector<uint8_t>& arguments) const {
    static const auto filter = TypeFilter(Message::Type::AirtapCommandResponse);
    return std::dynamic_pointer_cast<Airtap::ResponseMessage>(
        request([this, &arguments] { return com->sendCommand(Command::AirtapCommand, arguments); },
                filter, AirtapWait));
}

std::shared_ptr<Airtap::ResponseMessage>
Device::airtapOneShot(const std::vector<uint8_t>& arguments) const {
    if (!airtapUsable())
        return nullptr;
    // Waits while the polling thread is in an exchange. That thread gives up the mutex while it
    // sleeps and while it runs a callback, so a callback may itself make one-shot requests.
    std::lock_guard lk(airtapMutex);
    auto reply = airtapRequest(arguments);
    // airtapUsable has already raised its own event for a closed or unsupported device, so callers
    // need not report a null reply again.
    if (!reply)
        raise(APIEvent::Type::NoDeviceResponse);
    return reply;
}

// An empty result means the state is unknown and an event was raised; false means the device
// answered with zero.
std::optional<bool> Device::readAirtapSignal(uint16_t signal) const {
    auto reply = airtapOneShot(CommandPacket::GetSignal::Encode(signal));
    if (!reply)
        return std::nullopt;
    if (!reply->success || !reply->value) {
        raise(APIEvent::Type::ValueNotYetPresent);
        return std::nullopt;
    }
    return *reply->value != 0;
}

std::optional<bool> Device::isVINEnabled() const {
    return readAirtapSignal(VINEnabledSignal);
}

std::optional<bool> Device::isSleepRequested() const {
    return readAirtapSignal(SleepSignal);
}

std::optional<std::string> Device::getVIN() const {
    auto reply = airtapOneShot(CommandPacket::GetVIN::Encode());
    if (!reply)
        return std::nullopt;
    if (!reply->success || !reply->vin) {
        raise(APIEvent::Type::ValueNotYetPresent);
        return std::nullopt;
    }
    return reply->vin;
}

// Writes the same signal that isSleepRequested reads. True means the device confirmed the write,
// not merely that it was sent.
bool Device::allowSleep(bool allow) {
    // The device reads 0 as "sleep allowed" and 2 as "stay awake".
    const auto value = RuneletFixedPointValue::FromInteger(allow ? 0 : 2);
    auto reply = airtapOneShot(CommandPacket::SetSignal::Encode(SleepSignal, value));
    if (!reply)
        return false;
    if (!reply->success) {
        raise(APIEvent::Type::ValueNotYetPresent);
        return false;
    }
    return true;
}

std::function<void()> Device::addNewCaptureCallback(std::function<void(AirtapUpload)> callback) {
    return addAirtapCallback(&Device::newCaptureCallbacks, std::move(callback));
}

std::function<void()> Device::addSleepRequestedCallback(std::function<void(uint16_t)> callback) {
    return addAirtapCallback(&Device::sleepRequestedCallbacks, std::move(callback));
}

std::function<void()> Device::addVINAvailableCallback(std::function<void()> callback) {
    return addAirtapCallback(&Device::vinAvailableCallbacks, std::move(callback));
}

// Settles the thread first and stores the callback second, all under one lock. A thread started
// here blocks on the mutex in its body until the entry is in place, so its first poll already sees
// the callback.
template <class Fn>
std::function<void()> Device::addAirtapCallback(std::vector<AirtapEntry<Fn>> Device::*list,
                                                Fn&& callback) {
    if (!airtapUsable())
        return {};
    std::thread finished;
    std::unique_lock lk(airtapMutex);
    const bool onAirtapThread = airtapThread.get_id() == std::this_thread::get_id();
    if (onAirtapThread) {
        // A callback registering another: the running thread carries on.
        stopAirtapThread = false;
    } else if (airtapThread.joinable() && stopAirtapThread) {
        // Told to stop by a remover on its own thread; it ends by itself.
        finished = std::move(airtapThread);
    }
    // Also reached after the handle was moved out above. Clearing the stop flag hides the stop
    // from the old thread, so the run number ends it instead: if it was started as run 1, it sees
    // airtapRun at 2 and leaves.
    if (!airtapThread.joinable()) {
        stopAirtapThread = false;
        airtapThread = std::thread(&Device::airtapThreadBody, this, ++airtapRun);
    }
    // Emptied slots are reused and entries are not erased on removal, so the index held by each
    // remover keeps pointing at the same slot.
    auto& entries = this->*list;
    auto slot = std::find_if(entries.begin(), entries.end(),
                             [](const auto& entry) { return !entry.callback; });
    if (slot == entries.end())
        slot = entries.insert(entries.end(), AirtapEntry<Fn>{});
    slot->callback = std::move(callback);
    slot->registration = ++airtapRegistrations;
    // A reused slot may still carry true from its former owner, which would keep the new callback
    // from being told of a pending request.
    slot->called = false;
    const size_t index = static_cast<size_t>(slot - entries.begin());
    // Holds the device weakly, so keeping a remover does not keep the device alive, and calling it
    // after the device is gone does nothing.
    std::function<void()> remover = [weak = weak_from_this(), list, index,
                                     registration = slot->registration] {
        auto self = weak.lock();
        if (!self)
            return;
        std::unique_lock lock(self->airtapMutex);
        auto& entries = (*self).*list;
        // Only the registration that made this remover: once, and never a
        // later one that reuses the slot.
        if (index >= entries.size() || entries[index].registration != registration)
            return;
        // Moved out so that the callback's captures are destroyed at the end of the remover, after
        // the mutex has been released.
        Fn removed = std::move(entries[index].callback);
        entries[index].callback = nullptr;
        entries[index].registration = 0;
        self->stopAirtapThreadIfNecessary(std::move(lock));
    };
    // The old thread needs the mutex to notice that it was replaced, so joining it with the lock
    // held would deadlock.
    lk.unlock();
    if (finished.joinable())
        finished.join();
    return remover;
}

// Takes over the caller's lock, and every path releases it: the early return through the
// parameter's destructor, the other before the join.
void Device::stopAirtapThreadIfNecessary(std::unique_lock<std::mutex> lock) {
    if (AnySet(newCaptureCallbacks) || AnySet(sleepRequestedCallbacks) ||
        AnySet(vinAvailableCallbacks))
        return;
    stopAirtapThread = true;
    // A thread cannot join itself: called from one of its callbacks, it ends
    // after the callback, and the next registration or the destructor joins it.
    std::thread finished;
    // On the airtap thread the handle stays in place, joinable and with the stop flag set, which
    // is the state addAirtapCallback looks for.
    if (airtapThread.get_id() != std::this_thread::get_id())
        finished = std::move(airtapThread);
    lock.unlock();
    airtapCondition.notify_all();
    if (finished.joinable())
        finished.join();
}

void Device::stopAirtap() {
    std::unique_lock lk(airtapMutex);
    // Destroyed outside the lock: a callback's captures may reach the device.
    auto captures = std::move(newCaptureCallbacks);
    auto sleeps = std::move(sleepRequestedCallbacks);
    auto vins = std::move(vinAvailableCallbacks);
    // With the lists empty, an outstanding remover fails its index check and returns without
    // touching the thread.
    newCaptureCallbacks.clear();
    sleepRequestedCallbacks.clear();
    vinAvailableCallbacks.clear();
    stopAirtapThread = true;
    std::thread finished = std::move(airtapThread);
    lk.unlock();
    airtapCondition.notify_all();
    // The last reference may be dropped on the airtap thread itself, when callAirtapCallback
    // releases its own, and a thread cannot join itself.
    JoinUnlessSelf(std::move(finished));
}

void Device::requestAirtapPoll() {
    {
        // Setting the flag under the mutex keeps the wakeup from falling between the thread's
        // check and its wait. A request made during a poll stays set and cuts the next wait short.
        std::lock_guard lk(airtapMutex);
        airtapPollRequested = true;
    }
    airtapCondition.notify_all();
}

// Runs one callback without the mutex. True means the lock is held again; false means the device
// is gone and the lock is not held, so the caller must return without touching any member.
bool Device::callAirtapCallback(std::unique_lock<std::mutex>& lock,
                                const std::function<void()>& call) {
    const std::weak_ptr<Device> weak = weak_from_this();
    lock.unlock();
    {
        // Keeps the device alive through the call even if the callback drops the last outside
        // reference.
        auto alive = weak.lock();
        if (!alive)
            return false;
        // An exception leaving the thread's function would terminate the process, so it becomes an
        // event and polling goes on.
        try {
            call();
        } catch (...) {
            raise(APIEvent::Type::Unknown);
        }
        // Releasing `alive` may end the device here.
    }
    // Uses only the local weak pointer, because `this` may already be destroyed here.
    if (weak.expired())
        return false;
    lock.lock();
    return true;
}

void Device::airtapThreadBody(uint64_t run) {
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    std::unique_lock lk(airtapMutex);
    auto replaced = [this, run] {
        return airtapRun != run;
    };
    if (stopAirtapThread || replaced())
        return;
    while (true) {
        if (!pollAirtap(lk))
            return; // the device is gone; the lock is not held
        if (stopAirtapThread || replaced())
            return;
        airtapCondition.wait_for(lk, AirtapPollInterval, [this, &replaced] {
            return stopAirtapThread || airtapPollRequested || replaced();
        });
        // Cleared after a timeout as well, so several requests made before this point lead to a
        // single poll.
        airtapPollRequested = false;
        // A stop is seen after one more poll; a newer thread takes over at once.
        if (replaced())
            return;
    }
}

// Entered with the lock held. A failed exchange still returns true, so the thread tries again
// after the next wait; false is passed up only from callAirtapCallback.
bool Device::pollAirtap(std::unique_lock<std::mutex>& lock) {
    auto reply = airtapRequest(CommandPacket::GetAllHeader::Encode());
    if (!reply || !reply->success || !reply->header) {
        raise(APIEvent::Type::WirelessCommunicationError);
        return true;
    }
    const auto header = *reply->header;

    // With no capture callback registered, no clear is sent for the uploads the header reports.
    if (AnySet(newCaptureCallbacks)) {
        std::vector<uint8_t> mask;
        for (size_t i = 0; i < header.captureInfos.size(); ++i) {
            const auto& info = header.captureInfos[i];
            const uint8_t status = info[StatusByte];
            if (status & 0x80)
                raise(APIEvent::Type::WirelessUploadOverflow);
            // Bits 4 to 6 hold the slot count less one: status 0x10 gives 2 slots, while 0x70
            // gives 8, which is reported and cut to 2.
            size_t slots = ((status >> 4) & 7) + 1;
            if (slots > MaxSlots) {
                raise(APIEvent::Type::WirelessCommunicationError);
                slots = MaxSlots;
            }
            for (size_t k = 0; k < slots; ++k) {
                // Slots start at bytes 18 and 28 with their flags at 26 and 36, so an entry needs
                // at least 37 bytes.
                const size_t slot = FirstSlot + SlotSize * k;
                if (!(info[slot + SlotFlags] & 1))
                    continue;
                // The first hit creates a zeroed byte per entry and later calls change nothing, so
                // an empty mask means no upload was found. With three entries and both slots set
                // in the second, the mask is 0, 3, 0.
                mask.resize(header.captureInfos.size());
                mask[i] |= static_cast<uint8_t>(1 << k);
                const AirtapUpload upload = UploadOf(info, slot);
                // By index: the list may change while a callback runs.
                for (size_t j = 0; j < newCaptureCallbacks.size(); ++j) {
                    // A copy, because with the mutex released a remover may empty the entry or a
                    // registration may reallocate the list.
                    auto callback = newCaptureCallbacks[j].callback;
                    if (callback && !callAirtapCallback(lock, [&] { callback(upload); }))
                        return false;
                }
            }
        }
        // Sent after the callbacks have run, so uploads are cleared on the device only once they
        // have been handed out.
        if (!mask.empty()) {
            auto ack = airtapRequest(CommandPacket::ClearUploads::Encode(mask));
            if (!ack || !ack->success)
                raise(APIEvent::Type::WirelessCommunicationError);
        }
    }

    // Each request is announced once per callback, until the device withdraws it.
    if (header.sleepFlags & 1) {
        for (size_t j = 0; j < sleepRequestedCallbacks.size(); ++j) {
            auto& entry = sleepRequestedCallbacks[j];
            if (!entry.callback || entry.called)
                continue;
            // Marked before the call, since the reference may dangle once callAirtapCallback
            // releases the mutex.
            entry.called = true;
            auto callback = entry.callback;
            if (!callAirtapCallback(lock, [&] { callback(header.sleepRequestValue); }))
                return false;
        }
    } else {
        for (auto& entry : sleepRequestedCallbacks)
            entry.called = false;
    }

    // Unlike the sleep branch, nothing here resets the mark, so a VIN callback runs at most once
    // per registration.
    if (header.vinFlags & 1) {
        for (size_t j = 0; j < vinAvailableCallbacks.size(); ++j) {
            auto& entry = vinAvailableCallbacks[j];
            if (!entry.callback || entry.called)
                continue;
            entry.called = true;
            auto callback = entry.callback;
            if (!callAirtapCallback(lock, [&] { callback(); }))
                return false;
        }
    }
    return true;
}

} // namespace qorzen
