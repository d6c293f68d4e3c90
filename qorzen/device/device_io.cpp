// Digital and analog I/O: the line states the device last reported, and the
// outputs set with command 0xE7.

#include "qorzen/device/device.h"

#include <algorithm>

namespace qorzen {

namespace {

// The highest pin numbers the kept arrays hold.
constexpr size_t DigitalPins = 6;
constexpr size_t AnalogPins = 2;

// The first pin of `pins` with this number.
std::optional<MiscIOPin> FindPin(const std::vector<MiscIOPin>& pins, size_t number) {
    auto it = std::find_if(pins.begin(), pins.end(),
                           [number](const MiscIOPin& pin) { return pin.number == number; });
    if (it == pins.end())
        return std::nullopt;
    return *it;
}

// The (enable, value) pair of the 0xE7 request each output line uses.
std::optional<size_t> OutputPair(IO kind) {
    // Kinds without a pair, such as BackupPowerGood and the misc pins, are inputs to this code
    // only: setDigitalIO refuses them.
    switch (kind) {
    case IO::EthernetActivation:
        return 0;
    case IO::USBHostPower:
        return 1;
    case IO::BackupPowerEnabled:
        return 2;
    default:
        return std::nullopt;
    }
}

} // namespace

// Points at the kept state, or is null when the device has no such line. Callers hold ioMutex
// while they use the pointer and have already refused number 0, which would pass the count checks
// and wrap the misc index. Ethernet and USB lines keep one state for every number up to their
// count, and the backup power lines ignore the number.
std::optional<bool>* Device::digitalLine(IO kind, size_t number) {
    switch (kind) {
    case IO::EthernetActivation:
        return number <= getEthernetActivationLineCount() ? &ethActivationStatus : nullptr;
    case IO::USBHostPower:
        return number <= getUSBHostPowerCount() ? &usbHostPowerStatus : nullptr;
    case IO::BackupPowerEnabled:
        return getBackupPowerSupported() ? &backupPowerEnabled : nullptr;
    case IO::BackupPowerGood:
        return getBackupPowerSupported() ? &backupPowerGood : nullptr;
    case IO::Misc:
    case IO::EMisc: {
        const auto pin = FindPin(kind == IO::Misc ? getMiscIO() : getEMiscIO(), number);
        if (!pin || !pin->digital || number > DigitalPins)
            return nullptr;
        // Pin numbers start at 1, so pin 6 is index 5. Misc and EMisc pins of the same number
        // share a slot.
        return &miscDigital[number - 1];
    }
    }
    return nullptr;
}

// Answers from the kept state without asking the device.
std::optional<bool> Device::getDigitalIO(IO kind, size_t number) {
    if (number == 0) {
        raise(APIEvent::Type::ParameterOutOfRange);
        return std::nullopt;
    }
    std::lock_guard lk(ioMutex);
    const std::optional<bool>* line = digitalLine(kind, number);
    if (!line) {
        raise(APIEvent::Type::ParameterOutOfRange);
        return std::nullopt;
    }
    // The line exists here, but its state is not known yet, which gets a different event from an
    // unknown line.
    if (!*line)
        raise(APIEvent::Type::ValueNotYetPresent);
    return *line;
}

std::optional<double> Device::getAnalogIO(IO kind, size_t number) {
    if (number == 0) {
        raise(APIEvent::Type::ParameterOutOfRange);
        return std::nullopt;
    }
    std::lock_guard lk(ioMutex);
    std::optional<MiscIOPin> pin;
    if (kind == IO::Misc || kind == IO::EMisc)
        pin = FindPin(kind == IO::Misc ? getMiscIO() : getEMiscIO(), number);
    // Kinds other than Misc and EMisc leave `pin` empty and are refused here.
    if (!pin || !pin->analog || number > AnalogPins) {
        raise(APIEvent::Type::ParameterOutOfRange);
        return std::nullopt;
    }
    const auto& value = miscAnalog[number - 1];
    if (!value)
        raise(APIEvent::Type::ValueNotYetPresent);
    return value;
}

bool Device::setDigitalIO(IO kind, size_t number, bool value) {
    if (number == 0) {
        raise(APIEvent::Type::ParameterOutOfRange);
        return false;
    }
    std::lock_guard lk(ioMutex);
    const auto pair = OutputPair(kind);
    std::optional<bool>* line = pair ? digitalLine(kind, number) : nullptr;
    if (!line) {
        raise(APIEvent::Type::ParameterOutOfRange);
        return false;
    }
    // Kept even when the send fails: it is what the host asked for last.
    *line = value;
    // Three pairs, with only the chosen one enabled: switching USBHostPower on, pair 1, gives 0,
    // 0, 1, 1, 0, 0.
    std::vector<uint8_t> args(6, 0);
    args[*pair * 2] = 1;
    args[*pair * 2 + 1] = value ? 1 : 0;
    return com && com->sendCommand(Command::SetDigitalIO, std::move(args));
}

} // namespace qorzen
