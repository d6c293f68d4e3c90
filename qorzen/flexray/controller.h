#pragma once

#include "qorzen/base/network.h"
#include "qorzen/flexray/cluster_configuration.h"
#include "qorzen/flexray/message_buffer.h"
#include "qorzen/message/flexray_enums.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qorzen {

class Communication;
class Device;
class FlexRayMessage;

namespace FlexRay {

// Drives one E-Ray controller inside the device, register by register,
// through the control messages of command 0xF3: its POC state, its
// configuration and the payloads of its transmit buffers. Every operation
// blocks its caller and gives each step what is left of its timeout; a
// failure is a false or empty result. The device is held weakly: callers
// keep controllers as shared objects, and one kept after its device is gone
// fails every operation with an event (device closed) instead.
class Controller {
public:
    using Timeout = std::chrono::milliseconds;

    // The node's parameters, named as the FlexRay protocol names them.
    struct Configuration {
        uint16_t pdAcceptedStartupRange = 0;
        bool pAllowHaltDueToClock = false;
        uint8_t pAllowPassiveToActive = 0;
        uint8_t pClusterDriftDamping = 0;
        bool channelA = false;
        bool channelB = false;
        uint8_t pDecodingCorrection = 0;
        uint8_t pDelayCompensationA = 0;
        uint8_t pDelayCompensationB = 0;
        uint8_t externOffsetCorrectionControl = 0;
        uint8_t externRateCorrectionControl = 0;
        uint8_t pExternOffsetCorrection = 0;
        uint8_t pExternRateCorrection = 0;
        uint16_t pKeySlotId = 0;
        bool pKeySlotOnlyEnabled = false;
        bool pKeySlotUsedForStartup = false;
        bool pKeySlotUsedForSync = false;
        uint16_t pLatestTx = 0;
        uint32_t pdListenTimeout = 0;
        uint8_t pMacroInitialOffsetA = 0;
        uint8_t pMacroInitialOffsetB = 0;
        uint8_t pMicroInitialOffsetA = 0;
        uint8_t pMicroInitialOffsetB = 0;
        uint32_t pMicroPerCycle = 0;
        bool mtsOnA = false;
        bool mtsOnB = false;
        uint16_t pOffsetCorrectionOut = 0;
        uint16_t pdMaxDrift = 0;
        uint16_t secondKeySlotId = 0;
        bool secondKeySlotEnabled = false;
        uint8_t pWakeupPattern = 0;
        uint8_t pWakeupChannel = 0;
    };

    // The timeouts the extension and `transmit` give a whole bring-up and a halt.
    struct Timing {
        Timeout start{2000};
        Timeout halt{50};
    };

    Controller(std::weak_ptr<Device> device, uint8_t index, Network network);

    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    uint8_t getIndex() const { return index; }
    const Network& getNetwork() const { return network; }

    std::pair<Cluster::Configuration, Configuration> getConfiguration() const;
    void setConfiguration(const Cluster::Configuration& cluster, const Configuration& controller);
    void addMessageBuffer(const MessageBuffer& buffer);
    void clearMessageBuffers();
    const std::vector<std::shared_ptr<MessageBuffer>>& getMessageBuffers() const {
        return messageBuffers;
    }

    // One read at a time: replies do not say which register they hold.
    std::optional<uint32_t> readRegister(ERAYRegister reg, Timeout timeout) const;
    uint32_t readRegisterOr(ERAYRegister reg, uint32_t fallback, Timeout timeout) const;
    // Sent without a reply to wait for.
    bool writeRegister(ERAYRegister reg, uint32_t value, bool waitNotBusy, Timeout timeout);
    // Only the bits of `mask` change; the others are read first.
    bool writeRegister(ERAYRegister reg, uint32_t value, uint32_t mask, bool waitNotBusy,
                       Timeout timeout);

    std::optional<POCCommand> getCurrentPOCCommand(Timeout timeout) const;
    std::optional<POCStatus> getCurrentPOCStatus(Timeout timeout) const;
    // The last command reads back as accepted once the POC is idle.
    bool wasCommandSuccessful(Timeout timeout) const;
    bool setCurrentPOCCommand(POCCommand command, bool checkSuccess, Timeout timeout);

    bool wakeup(Timeout timeout);
    bool halt(Timeout timeout);
    bool freeze(Timeout timeout);
    bool triggerMTS(Timeout timeout);
    // The unlock sequence, then Ready.
    bool lockConfiguration(Timeout timeout);
    bool enterConfig(Timeout timeout);
    // Programs the registers and message buffers from CONFIG.
    bool configure(Timeout timeout);
    bool getReady(Timeout timeout);
    bool start(Timeout timeout);

    // Writes the payload into every programmed transmit buffer of the
    // message's slot, cycle and channel.
    bool transmit(const std::shared_ptr<FlexRayMessage>& message);

    // The 7-bit cycle code of a base cycle and a power-of-two repetition.
    static uint8_t CalculateCycleFilter(uint8_t baseCycle, uint8_t cycleRepetition);
    // The 11-bit header CRC of the buffer's frames.
    static uint16_t CalculateHCRC(const MessageBuffer& buffer);

    bool isRunning() const { return running; }
    bool hasConfigurationChanged() const { return configurationChanged; }
    void setTiming(const Timing& t) { timing = t; }
    const Timing& getTiming() const { return timing; }

    // Set by the application; nothing in the library does.
    bool startWhenGoingOnline = false;
    bool allowColdstart = false;
    bool wakeupBeforeStart = false;

private:
    // The device's communication; none, with the event raised, once the
    // device is gone.
    std::shared_ptr<Communication> communication() const;
    bool send(const std::vector<uint8_t>& arguments);
    // Polls `reg` until the bits of `busyMask` clear; a failed read is busy.
    bool waitWhileBusy(ERAYRegister reg, uint32_t busyMask, Timeout timeout) const;
    bool waitWhilePOCBusy(Timeout timeout) const;

    const std::weak_ptr<Device> device;
    const uint8_t index;
    const Network network;
    mutable std::mutex registerLock;
    // Set by a confirmed Run, cleared by a confirmed Halt or Freeze.
    bool running = false;
    // Set by every change of configuration or buffers, cleared by configure.
    bool configurationChanged = false;
    Cluster::Configuration clusterConfig;
    Configuration controllerConfig;
    std::vector<std::shared_ptr<MessageBuffer>> messageBuffers;
    Timing timing;
};

} // namespace FlexRay
} // namespace qorzen
