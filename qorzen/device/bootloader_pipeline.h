#pragma once

#include "qorzen/base/chip_info.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace qorzen {

// Flashing protocols; the updater makes one protocol object per Flash phase.
enum class BootloaderCommunication : uint32_t {
    VEL = 0,
    TEAL = 1,
    TEALCore = 2,
    VELPeriph = 3,
    VELMultiChip = 4,
    Application = 5,
};

enum class BootloaderSetting : uint32_t {
    AlwaysFlash = 0, // bool: flash even when the device reports the package's version
};

// The updater dispatches on these codes.
class BootloaderPhase {
public:
    enum Type : int {
        Flash = 0,
        Finalize = 1,
        Reconnect = 2,
        EnterBootloader = 3,
        Wait = 4,
        EnterApplication = 5,
    };

    virtual int getType() const = 0;
    virtual ~BootloaderPhase() = default;
};

class FlashPhase : public BootloaderPhase {
public:
    FlashPhase(ChipID chip, BootloaderCommunication communication, bool authenticate = true,
               bool encrypt = true)
        : chip(chip), communication(communication), authenticate(authenticate), encrypt(encrypt) {}
    int getType() const override { return Flash; }

    ChipID chip;
    BootloaderCommunication communication;
    bool authenticate; // seed-and-key handshake before flashing
    bool encrypt;      // encipher the image while sending
};

class FinalizePhase : public BootloaderPhase {
public:
    explicit FinalizePhase(ChipID chip) : chip(chip) {}
    int getType() const override { return Finalize; }
    ChipID chip;
};

class ReconnectPhase : public BootloaderPhase {
public:
    int getType() const override { return Reconnect; }
};

class EnterBootloaderPhase : public BootloaderPhase {
public:
    int getType() const override { return EnterBootloader; }
};

class WaitPhase : public BootloaderPhase {
public:
    explicit WaitPhase(std::chrono::milliseconds duration) : duration(duration) {}
    int getType() const override { return Wait; }
    std::chrono::milliseconds duration;
};

class EnterApplicationPhase : public BootloaderPhase {
public:
    explicit EnterApplicationPhase(ChipID chip) : chip(chip) {}
    int getType() const override { return EnterApplication; }
    ChipID chip;
};

// A model's update procedure as data. Copies share the phase objects, which
// never change after they are made.
struct BootloaderPipeline {
    std::vector<std::shared_ptr<BootloaderPhase>> phases;
    std::unordered_map<BootloaderSetting, std::variant<int, bool>> settings;

    template <class Phase, class... Args> BootloaderPipeline& add(Args&&... args) {
        phases.push_back(std::make_shared<Phase>(std::forward<Args>(args)...));
        return *this;
    }

    explicit operator bool() const { return !phases.empty(); }
};

} // namespace qorzen
