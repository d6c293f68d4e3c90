/*
 * Turns a device's silence into a disconnect, using one background thread per object. The
 * constructor copies the process-wide timing and starts run(), where a message callback sets a
 * flag under the mutex and wakes the loop, which clears the flag and waits again. A window without
 * the flag marks the driver disconnected, raises the event and ends the loop; the destructor ends
 * it by setting `stop` and joining.
 */
#include "qorzen/device/heartbeat.h"

#include "qorzen/communication/communication.h"
#include "qorzen/device/device.h"
#include "qorzen/event/event_manager.h"

namespace qorzen {

namespace {

std::mutex timingLock;
LivenessTiming timing;

} // namespace

void SetLivenessTiming(const LivenessTiming& next) {
    std::lock_guard hold(timingLock);
    timing = next;
}

LivenessTiming GetLivenessTiming() {
    std::lock_guard hold(timingLock);
    return timing;
}

// The thread is the last member, so the fields run() uses exist before it starts. Later timing
// changes reach only later objects.
Heartbeat::Heartbeat(Device& device)
    : device(device), keepAliveMode(device.isOnline() ? 0 : 1),
      window(GetLivenessTiming().heartbeatWindow), offlineCheck(GetLivenessTiming().offlineCheck),
      thread([this] { run(); }) {}

Heartbeat::~Heartbeat() {
    {
        std::lock_guard lk(mutex);
        stop = true;
    }
    cv.notify_one();
    if (thread.joinable())
        thread.join();
}

void Heartbeat::run() {
    using namespace std::chrono;
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    auto com = device.com;
    bool receivedMessage = false;
    auto filter = std::make_shared<MessageFilter>(Message::Type::ResetStatus);
    filter->allowInternal = true;
    const int callbackId = com->addMessageCallback(std::make_shared<MessageCallback>(
        [this, &receivedMessage](std::shared_ptr<Message>) {
            {
                std::lock_guard lk(mutex);
                receivedMessage = true;
            }
            cv.notify_one();
        },
        filter));

    std::unique_lock lk(mutex);
    while (true) {
        if (keepAliveMode == 1) {
            if (cv.wait_for(lk, offlineCheck, [this] { return stop; }))
                break;
            com->sendCommand(Command::RequestStatusUpdate);
        }
        const auto deadline = steady_clock::now() + window;
        if (!cv.wait_until(lk, deadline, [&] { return receivedMessage || stop; })) {
            // Marked before it is reported, for whoever the report reaches.
            com->driver->disconnected.exchange(true);
            device.raise(APIEvent::Type::DeviceDisconnected, APIEvent::Severity::Error);
            break;
        }
        if (stop)
            break;
        receivedMessage = false;
    }
    // Unlocked first because a running callback may be waiting for the mutex; removed before
    // returning because the callback refers to the local flag.
    lk.unlock();
    com->removeMessageCallback(callbackId);
}

} // namespace qorzen
