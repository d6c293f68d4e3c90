#pragma once

#include "qorzen/device/device.h"

#include <memory>

namespace qorzen {

class Message;
class Frame;

// An add-on that takes part in a device's life: opening, going online and
// offline, closing, received messages and transmitted frames.
class DeviceExtension {
public:
    explicit DeviceExtension(Device& device) : device(device) {}
    virtual ~DeviceExtension() = default;

    DeviceExtension(const DeviceExtension&) = delete;
    DeviceExtension& operator=(const DeviceExtension&) = delete;

    virtual const char* getName() const = 0;
    // False stops the open.
    virtual bool onDeviceOpen(Device::OpenFlags, const Device::OpenStatusHandler&) { return true; }
    // True when the extension brought the device back and wants one more try.
    virtual bool onDeviceCommunicationDead(Device::OpenFlags, const Device::OpenStatusHandler&) {
        return false;
    }
    virtual void onGoOnline() {}
    virtual void onGoOffline() {}
    virtual void onDeviceClose() {}
    virtual void setGenericData(void*) {}
    virtual bool providesFirmware() const { return false; }
    virtual void handleMessage(const std::shared_ptr<Message>&) {}
    // False takes the frame over; `success` is then what transmit returns.
    virtual bool transmitHook(const std::shared_ptr<Frame>&, bool& success) {
        (void)success;
        return true;
    }

protected:
    Device& device;
};

} // namespace qorzen
