#pragma once

#include "qorzen/base/chip_info.h"
#include "qorzen/base/device_type.h"
#include "qorzen/base/disk_details.h"
#include "qorzen/base/found_device.h"
#include "qorzen/base/misc_io_pin.h"
#include "qorzen/base/network.h"
#include "qorzen/base/open_status.h"
#include "qorzen/base/packetizer.h"
#include "qorzen/base/serial_number.h"
#include "qorzen/base/zendevice.h"
#include "qorzen/brx/brx_log.h"
#include "qorzen/communication/communication.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/driver.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/communication/message_filter.h"
#include "qorzen/device/bootloader_pipeline.h"
#include "qorzen/device/periodic.h"
#include "qorzen/disk/disk_driver.h"
#include "qorzen/event/api_event.h"
#include "qorzen/event/event_source.h"
#include "qorzen/message/airtap_response_message.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/component_versions_message.h"
#include "qorzen/message/eth_phy_message.h"
#include "qorzen/message/gptp_status_message.h"
#include "qorzen/message/hardware_info_message.h"
#include "qorzen/message/message.h"
#include "qorzen/message/network_mutex_message.h"
#include "qorzen/message/reset_status_message.h"
#include "qorzen/message/status_messages.h"
#include "qorzen/message/supported_features_message.h"
#include "qorzen/message/version_message.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <concurrentqueue/blockingconcurrentqueue.h>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qorzen {

class BRXExtendedMessage;
class BRXParser;
namespace brx {
struct Card;
}
class DeviceExtension;
class Heartbeat;
class IDeviceSettings;
class LiveDataCommandMessage;
class LiveDataSetValueMessage;
class MACsecConfig;
class ScriptStatusMessage;

namespace FlexRay {
class Controller;
}

// The kinds of auxiliary line a device may have besides its networks.
enum class IO : uint8_t {
    EthernetActivation = 0,
    USBHostPower = 1,
    BackupPowerEnabled = 2,
    BackupPowerGood = 3,
    Misc = 4,
    // Shares the numbering of Misc: pin n of either list is the same pin.
    EMisc = 5,
};

// The version of one chip, as the firmware update compares it.
struct VersionReport {
    ChipID id{};
    std::string name;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t maintenance = 0;
    uint8_t build = 0;
};

// The reply filter of one extended command (optionally of one response
// code as well).
class ExtendedResponseFilter : public MessageFilter {
public:
    explicit ExtendedResponseFilter(ExtendedCommand cmd);

    bool match(const std::shared_ptr<Message>& message) const override;

    std::optional<ExtendedCommand> command;
    std::optional<int32_t> response;
};

// The limit each new device's replyWaitLimit starts with: none shipped.
// Process-wide; tests of silent devices that reach them only through the
// layers above set it, so that no shipped timeout is sat out.
void SetDefaultReplyWaitLimit(std::optional<std::chrono::milliseconds> limit);
std::optional<std::chrono::milliseconds> GetDefaultReplyWaitLimit();

// One attached interface device. Discovery makes one per device, of the
// model class its serial number selects, and the model's constructor wires
// it through initialize. Always held by std::shared_ptr.
class Device : public std::enable_shared_from_this<Device>, public EventSource {
public:
    using ProductID = uint8_t;
    // Handed unchanged to the extensions; the device never reads it.
    using OpenFlags = uint32_t;
    using OpenStatusType = qorzen::OpenStatusType;
    using OpenDirective = qorzen::OpenDirective;
    using OpenStatusHandler = qorzen::OpenStatusHandler;
    using DriverFactory = FoundDevice::DriverFactory;

    // The serial text is taken from the record.
    explicit Device(const zendevice_t& record);
    // For serial texts longer than the record holds: the record keeps a
    // bounded copy, the device the whole text.
    Device(const zendevice_t& record, std::string_view serialText);
    virtual ~Device();

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    virtual ProductID getProductID() const = 0;
    virtual const std::vector<ChipInfo>& getChipInfo() const;
    virtual BootloaderPipeline getBootloader();
    virtual bool supportsSwVersionValidate() const { return true; }
    // The bootloader's own version as its version query gives it: major in
    // the high byte, minor in the low byte.
    void setBootloaderVersion(uint16_t version) {
        bootloaderVersion = {static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version)};
    }
    virtual std::string getProductName() const;

    // Opening, closing and online state.
    bool open(OpenFlags flags = 0, const OpenStatusHandler& handler = IgnoreOpenStatus);
    virtual bool close();
    virtual bool isOnline() const { return online; }
    virtual bool isOpen() const;
    virtual bool isDisconnected() const;
    // Closed after its link was lost: its close cleared the driver's mark,
    // and the finder gives the serial, served again, an object of its own.
    bool closedAfterLoss() const { return lostWhenClosed; }
    virtual bool goOnline();
    virtual bool goOffline();
    virtual bool enableLogData();
    virtual bool disableLogData();
    virtual bool reconnect(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000),
                           std::chrono::milliseconds interval = std::chrono::milliseconds(100));

    virtual std::optional<uint64_t> getRuneletStartAddressFlash() const { return std::nullopt; }
    virtual std::optional<uint64_t> getRuneletStartAddressSD() const { return std::nullopt; }
    virtual bool supportsEraseMemory() const { return false; }

    virtual bool isSupportedRXNetwork(const Network& net) const;
    virtual bool isSupportedTXNetwork(const Network& net) const;
    virtual size_t getNetworkCountByType(Network::Type type) const;
    // Counting the networks of `type` from 1 in receive-list order; the
    // invalid network when there is none.
    virtual Network getNetworkByNumber(Network::Type type, size_t number) const;

    virtual size_t getEthernetActivationLineCount() const { return 0; }
    virtual size_t getUSBHostPowerCount() const { return 0; }
    virtual bool getBackupPowerSupported() const { return false; }
    virtual std::vector<MiscIOPin> getMiscIO() const { return {}; }
    virtual std::vector<MiscIOPin> getEMiscIO() const { return {}; }
    virtual std::vector<std::shared_ptr<FlexRay::Controller>> getFlexRayControllers() const {
        return {};
    }
    virtual std::vector<VersionReport> getChipVersions(bool refreshComponents = true);
    virtual bool currentDriverSupportsDFU() const { return true; }
    virtual bool getEthPhyRegControlSupported() const { return false; }
    virtual bool supportsAirtap() const { return false; }
    virtual bool supportsLiveData() const { return false; }
    virtual size_t getDiskCount() const { return 0; }
    virtual bool isOnlineSupported() const { return true; }
    virtual bool supportsComponentVersions() const { return !componentVersions.empty(); }
    virtual bool supportsTC10() const { return false; }
    virtual bool supportsGPTP() const { return false; }
    virtual bool supportsReboot() const { return false; }
    // Stores a usable configuration made for this device's type.
    virtual bool writeMACsecConfig(const MACsecConfig& config);

    // Raises events attributed to this device; the device is looked up at
    // each call, so events raised while it is being made name no device.
    virtual ReportFunction makeEventHandler();

    // Extensions.
    void addExtension(std::shared_ptr<DeviceExtension>&& extension);
    // The first extension added under exactly this name, or null.
    std::shared_ptr<DeviceExtension> getExtension(const std::string& name) const;
    // Walks a copy of the list, so a hook may add or look up extensions;
    // stops at the first call that returns false.
    void forEachExtension(const std::function<bool(const std::shared_ptr<DeviceExtension>&)>& fn);
    bool firmwareUpdateSupported();
    template <class T> std::shared_ptr<T> getExtensionOfType() const {
        std::lock_guard lk(extensionsLock);
        for (const auto& ext : extensions)
            if (auto typed = std::dynamic_pointer_cast<T>(ext))
                return typed;
        return nullptr;
    }

    // -3 ("No errors were found.") on success, else the event that explains
    // the failure; raises no Error itself.
    APIEvent::Type attemptToBeginCommunication();
    APIEvent::Type getCommunicationNotEstablishedError();
    bool enableNetworkCommunication(bool enable, uint32_t timeout);

    // Liveness.
    void startHeartbeat();
    void stopHeartbeat();
    void restartHeartbeat();
    // Stops the liveness watch; the returned function starts it again.
    std::function<void()> suppressDisconnects();

    // Message intake, polling and transmit.
    void handleInternalMessage(std::shared_ptr<Message> message);
    void handleZentraMessage(std::shared_ptr<CANMessage> message);
    // Without a filter every message is queued, internal ones included.
    bool enableMessagePolling(std::optional<MessageFilter> filter = std::nullopt);
    bool disableMessagePolling();
    bool isMessagePollingEnabled() const { return messagePollingCallbackID != 0; }
    // limit 0: everything queued. A negative timeout waits without end.
    bool getMessages(std::vector<std::shared_ptr<Message>>& out, size_t limit = 0,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    std::pair<std::vector<std::shared_ptr<Message>>, bool> getMessages();
    void enforcePollingMessageLimit();
    size_t getCurrentMessageCount() const;
    bool transmit(std::shared_ptr<Frame> frame);
    bool transmit(std::vector<std::shared_ptr<Frame>> frames);

    // Identity, networks and versions.
    // Product name, one blank, serial number.
    std::string describe() const override;
    const std::string& getSerial() const override { return serial; }
    const zendevice_t& getRecord() const { return data; }
    // The serial number texts of base/serial_number.h.
    static bool SerialStringIsNumeric(const std::string& serial) {
        return qorzen::SerialStringIsNumeric(serial);
    }
    static uint32_t SerialStringToNum(const std::string& serial) {
        return qorzen::SerialStringToNum(serial);
    }
    static std::string SerialNumToString(uint32_t serial) {
        return qorzen::SerialNumToString(serial);
    }
    uint16_t getTimestampResolution() const;
    bool refreshComponentVersions();
    void setWriteBlocks(bool blocking);
    const std::vector<std::optional<DeviceAppVersion>>& getVersions() const { return versions; }
    const std::vector<ComponentVersion>& getComponentVersions() const { return componentVersions; }

    // Request services.
    std::shared_ptr<HardwareInfo> getHardwareInfo(std::chrono::milliseconds timeout);
    std::unordered_map<Network::NetID, std::array<uint8_t, 6>> getMACAddresses();
    std::optional<std::set<SupportedFeature>> getSupportedFeatures();
    std::optional<std::vector<uint8_t>> getPCBSerial();
    bool reboot(bool flag = false);
    void updateLEDState();
    bool sendSPIPortKeyOperation(uint8_t port, SPIPortKeyMessage::Operation operation,
                                 std::array<uint8_t, 16> key);

    // Auxiliary lines: reads give the state the device last reported and
    // send nothing; a write keeps the new state and sends it.
    std::optional<bool> getDigitalIO(IO kind, size_t number);
    bool setDigitalIO(IO kind, size_t number, bool value);
    std::optional<double> getAnalogIO(IO kind, size_t number);

    // Live data; each is true when the device answered with status 0. A
    // subscription without a handle gets a new one, left in `message`.
    bool subscribeLiveData(std::shared_ptr<LiveDataCommandMessage> message);
    bool unsubscribeLiveData(const uint32_t& handle);
    bool clearAllLiveData();
    bool setValueLiveData(std::shared_ptr<LiveDataSetValueMessage> message);

    // The network mutex of a shared device; only for models that speak it,
    // and, but for the status, once the device has given a client id. A
    // lock's event callback runs on the read thread for every network-mutex
    // message; a successful lock gives the callback's id (none without one).
    using NetworkMutexCallback = std::function<void(std::shared_ptr<Message>)>;
    std::optional<int> lockNetworks(const std::set<Network::NetID>& networks, uint32_t priority,
                                    uint32_t ttl, NetworkMutexType type,
                                    NetworkMutexCallback&& onEvent);
    std::optional<int> lockAllNetworks(uint32_t priority, uint32_t ttl, NetworkMutexType type,
                                       NetworkMutexCallback&& onEvent);
    bool unlockNetworks(const std::set<Network::NetID>& networks);
    bool unlockAllNetworks();
    std::shared_ptr<NetworkMutexMessage> getNetworkMutexStatus(Network::NetID network);

    // Automotive Ethernet.
    bool requestTC10Wake(Network::NetID network);
    bool requestTC10Sleep(Network::NetID network);
    std::optional<TC10StatusMessage> getTC10Status(Network::NetID network);
    std::optional<GPTPStatus> getGPTPStatus(std::chrono::milliseconds timeout);
    std::optional<EthPhyMessage> sendEthPhyMsg(const EthPhyMessage& message,
                                               std::chrono::milliseconds timeout);

    // Generic binary files kept by index. A read appends the whole file to
    // `out`; a failed transfer leaves what was moved before it.
    std::optional<size_t> getGenericBinarySize(uint16_t index);
    bool readBinaryFile(std::ostream& out, uint16_t index);
    bool writeBinaryFile(const std::vector<uint8_t>& data, uint16_t index);

    // Airtap wireless services, for models that have them.
    struct AirtapUpload {
        bool statusBit2 = false;
        bool statusBit3 = false;
        bool statusBit0 = false;
        bool statusBit1 = false;
        uint32_t captureWord = 0;
        uint16_t captureLowNibble = 0;
        uint16_t captureHalfword = 0;
        uint64_t slotValue = 0;
    };
    std::optional<bool> isVINEnabled() const;
    std::optional<std::string> getVIN() const;
    std::optional<bool> isSleepRequested() const;
    bool allowSleep(bool allow);
    // While any callback is registered a thread polls the device every 3 s
    // and calls them on it. Each registration gives a remover (an empty
    // function on failure) that acts once; it does nothing after its first
    // call, after its slot was reused, or once the device is gone.
    std::function<void()> addNewCaptureCallback(std::function<void(AirtapUpload)> callback);
    std::function<void()> addSleepRequestedCallback(std::function<void(uint16_t)> callback);
    std::function<void()> addVINAvailableCallback(std::function<void()> callback);

    // The device clock, whole seconds in UTC.
    using ClockTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;
    std::optional<ClockTime> getRTC();
    bool setRTC(const ClockTime& time);

    // The on-board script engine. Images live at the model's start address
    // of flash or the SD card; a memory without one holds no script.
    // The values a status callback can watch, by their place in the status reply.
    enum class ScriptStatus : uint8_t {
        Running = 0, // byte 0, bit 2
        Word4 = 1,
        Word8 = 2,
        Word12 = 3,
        Word16 = 4,
        Word20 = 5,
        Word24 = 6, // the last block of the log area
        Word28 = 7,
        Long32 = 8,
        Half44 = 9,
        EngineVersion = 10, // bytes 46-47
        Half48 = 11,
        Byte58 = 12,
        Byte59 = 13,
        Half62 = 14,
        Word12Changed = 15, // 1 when Word12 changed in the same poll
        Byte1Bit7 = 16,
    };
    // The first 64 bytes of a stored image.
    struct RuneletHeader {
        uint16_t engineVersion = 0;
        uint64_t value4 = 0;
        bool flag0 = false;
        bool flag1 = false;
        std::array<uint8_t, 16> field16{};
        std::array<uint8_t, 16> field32{};
        std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds> createdAt;
    };
    std::shared_ptr<ScriptStatusMessage> getScriptStatus();
    bool startScript(Disk::MemoryType memory);
    bool stopScript();
    // Stops the script and overwrites the first block of its image.
    bool clearScript(Disk::MemoryType memory);
    // Erases flash for an image of `amount` bytes; a no-op where the model
    // has no erase command.
    bool eraseScriptMemory(Disk::MemoryType memory, uint64_t amount);
    // Checks the image against the engine's version, stops, clears, erases
    // and writes; the script is not started again.
    bool uploadRunelet(std::istream& image, Disk::MemoryType memory);
    bool prepareScriptLoad();
    std::optional<RuneletHeader> readRuneletHeader(Disk::MemoryType memory);
    // The creation time of the image at SD position 0, in 25 ns ticks.
    std::optional<uint64_t> getRuneletScriptTimestamp();
    // While any callback is registered a thread polls the status every 10 s
    // (at once after it starts) and calls a key's callbacks, on that thread,
    // when its value changed. The handle removes this registration only
    // (an empty function on failure); it does nothing once the device is
    // gone. Removing the last one waits for the thread's last poll.
    std::function<void()> addScriptStatusCallback(ScriptStatus key,
                                                  std::function<void(uint64_t)> callback);

    // The logical disk through the model's disk drivers: positions and
    // lengths in bytes, the bytes moved (fewer when the disk ran out or the
    // time did), no value on failure. On models whose reader sees the whole
    // disk, the first read finds the log file and position 0 is its first
    // byte from then on.
    std::optional<uint64_t> readLogicalDisk(uint64_t position, uint8_t* into, uint64_t amount,
                                            std::chrono::milliseconds timeout,
                                            Disk::MemoryType memoryType);
    std::optional<uint64_t> writeLogicalDisk(uint64_t position, const uint8_t* from,
                                             uint64_t amount, std::chrono::milliseconds timeout,
                                             Disk::MemoryType memoryType);
    std::optional<bool> isLogicalDiskConnected();
    // Bytes from the log file's start (the read driver's offset) to the end of the disk.
    std::optional<uint64_t> getLogicalDiskSize();

    // The BRX log: a ring of records on the SD card from BRXAreaStart to
    // the disk size the script engine reports. The searches read through
    // readLogicalDisk on the caller's thread; a metadata record handed in
    // spares them asking for what it holds.
    static constexpr uint64_t BRXAreaStart = qorzen::BRXAreaStart;
    // What must still be added to read positions to reach the log.
    std::optional<uint64_t> getBRXOffsetInLogicalDisk();
    // The end of the area; a stopped script runs just long enough to say it.
    std::optional<uint64_t> getBRXDiskSize();
    // Reads the area as a ring: positions past its end (or just before its
    // start) wrap, and a read across its end continues at its start.
    std::optional<uint64_t> brxReadLogicalDisk(uint64_t position, uint8_t* into, uint64_t amount,
                                               std::optional<BRXMetadata> metadata);
    // The nearest record with a timestamp below `offset`.
    bool findPreviousRecordWithTimestamp(std::shared_ptr<BRX>& record, uint64_t& offset,
                                         BRXParser& parser, std::optional<BRXMetadata> metadata);
    // From a consecutive record at `offset` back to its message's first record.
    bool findFirstExtendedBRXFromConsecutive(std::shared_ptr<BRXExtendedMessage>& record,
                                             uint64_t& offset, BRXParser& parser,
                                             std::optional<BRXMetadata> metadata);
    std::optional<uint64_t> getBRXTimestampOrBefore(BRXParser& parser, std::vector<uint8_t>& buffer,
                                                    uint64_t position, uint64_t minimum,
                                                    std::optional<BRXMetadata> metadata);
    std::optional<uint64_t> getBRXTimestampOrAfter(BRXParser& parser, std::vector<uint8_t>& buffer,
                                                   uint64_t position, uint64_t maximum,
                                                   std::optional<BRXMetadata> metadata);
    std::optional<bool> isBRXOverlapped(std::optional<BRXMetadata> metadata);
    // The oldest and the newest record of the current script's log.
    bool findFirstBRXRecord(uint64_t& offset, std::shared_ptr<BRX>& record,
                            const BRXExtractionSettings& settings,
                            std::optional<BRXMetadata> metadata);
    bool findLastBRXRecord(uint64_t& offset, std::shared_ptr<BRX>& record,
                           const BRXExtractionSettings& settings,
                           std::optional<BRXMetadata> metadata);
    // Fills `metadata` (its diskSize set by the caller).
    bool probeBRX(BRXMetadata& metadata, const BRXExtractionSettings& settings);
    // Replays the logged messages of each window through the communication
    // object's callbacks, on this thread. Leaves the device offline.
    bool readBRX(const BRXExtractionSettings& settings);
    bool parseBRX(BRXMetadata& metadata, const BRXExtractionSettings& settings,
                  const BRXMessageReadFilter& filter);
    // A record at or near `timepoint`, in a log that probeBRX has described.
    bool findBRXOffsetFromTimepoint(uint64_t timepoint, uint64_t& offset,
                                    std::shared_ptr<BRX>& record,
                                    const BRXExtractionSettings& settings,
                                    std::optional<BRXMetadata> metadata);
    bool dispatchBRXMessages(BRXParser& parser);

    // The disk layout and formatting, for models with disks.
    enum class DiskFormatDirective : uint8_t { Continue = 0, Stop = 1 };
    using DiskFormatHandler = std::function<DiskFormatDirective(uint64_t done, uint64_t total)>;
    std::shared_ptr<DiskDetails> getDiskDetails(std::chrono::milliseconds timeout);
    // Writes the layout without formatting; true when it was sent.
    bool forceDiskConfigUpdate(const DiskDetails& details);
    // Formats and polls the progress every `pollInterval` until the device
    // is done (true); on Stop sends the cancel request and returns whether
    // it went out.
    bool formatDisk(const DiskDetails& details, const DiskFormatHandler& progress,
                    std::chrono::milliseconds pollInterval);
    // Sets the flags `mask` selects of root-directory entry `index`; bits 0
    // and 1 are the device's own and are never sent.
    std::optional<bool> SetRootDirectoryEntryFlags(uint8_t mask, uint8_t values, uint32_t index);

    // Lets the owner of an unwired object (a test, a tool) report elsewhere.
    const ReportFunction& getReportFunction() const { return report; }
    const std::shared_ptr<Communication>& getCommunication() const { return com; }
    const std::shared_ptr<IDeviceSettings>& getSettings() const { return settings; }

    // The open handler that ignores every report and answers "continue".
    static const OpenStatusHandler IgnoreOpenStatus;

protected:
    // The makers of a model's settings object and disk drivers.
    using SettingsMaker = std::shared_ptr<IDeviceSettings> (*)(Device*);
    using DiskReadMaker = std::unique_ptr<Disk::ReadDriver> (*)();
    using DiskWriteMaker = std::unique_ptr<Disk::WriteDriver> (*)();

    // Wiring of a new model object, called once as the last step of the
    // model's constructor. DiskRead and DiskWrite are the model's disk
    // drivers; each side gets an object of its own.
    template <class Settings, class DiskRead, class DiskWrite>
    void initialize(const DriverFactory& makeDriver) {
        initialize(
            makeDriver,
            [](Device* device) -> std::shared_ptr<IDeviceSettings> {
                return std::make_shared<Settings>(device);
            },
            []() -> std::unique_ptr<Disk::ReadDriver> { return std::make_unique<DiskRead>(); },
            []() -> std::unique_ptr<Disk::WriteDriver> { return std::make_unique<DiskWrite>(); });
    }
    // The same with the parts chosen at run time.
    void initialize(const DriverFactory& makeDriver, SettingsMaker makeSettings,
                    DiskReadMaker makeDiskRead, DiskWriteMaker makeDiskWrite);

    // Wiring hooks; the base makes the library's default parts.
    virtual std::unique_ptr<Packetizer> makePacketizer();
    virtual void setupPacketizer(Packetizer&) {}
    virtual std::unique_ptr<Encoder> makeEncoder();
    virtual void setupEncoder(Encoder&) {}
    virtual std::unique_ptr<Decoder> makeDecoder();
    virtual void setupDecoder(Decoder&) {}
    virtual std::shared_ptr<Communication>
    makeCommunication(std::unique_ptr<Driver> driver,
                      Communication::PacketizerFactory packetizerFactory,
                      std::unique_ptr<Encoder> encoder, std::unique_ptr<Decoder> decoder);
    // Installs the first packetizer.
    virtual void setupCommunication(Communication& communication);
    virtual void setupSettings(IDeviceSettings&) {}
    virtual void setupSupportedRXNetworks(std::vector<Network>&) {}
    virtual void setupSupportedTXNetworks(std::vector<Network>&) {}
    virtual void setupExtensions() {}

    virtual bool afterCommunicationOpen() { return true; }
    virtual bool requiresVehiclePower() const { return true; }
    // The device-status message (NetID 513); the models read their IO from it.
    virtual void handleDeviceStatus(const std::shared_ptr<RawMessage>&) {}
    virtual bool supportsGetAllMACAddresses() const { return true; }

    // Through `report`; nothing while the device is not wired.
    void raise(APIEvent::Type type, APIEvent::Severity severity = APIEvent::Severity::Error) const;
    // Sends the request and waits for the first reply `filter` accepts, at
    // most `timeout` (or replyWaitLimit, when that is shorter).
    std::shared_ptr<Message> request(const std::function<bool()>& send,
                                     const std::shared_ptr<MessageFilter>& filter,
                                     std::chrono::milliseconds timeout) const;
    // Shortens the waits of the request services, so that tests of silent
    // devices need not sit out the shipped timeouts.
    std::optional<std::chrono::milliseconds> replyWaitLimit = GetDefaultReplyWaitLimit();
    // `wait`, or the limit when that is shorter.
    std::chrono::milliseconds limitedWait(std::chrono::milliseconds wait) const {
        return replyWaitLimit ? std::min(wait, *replyWaitLimit) : wait;
    }
    // Ends the Airtap thread's wait at once, so tests need not wait for polls.
    void requestAirtapPoll();
    // Ends the script status thread's wait at once, for the same reason.
    void requestScriptStatusPoll();
    bool scriptStatusThreadRunning();

    ReportFunction report;
    std::shared_ptr<Communication> com;
    std::shared_ptr<IDeviceSettings> settings;
    bool online = false;
    int messagePollingCallbackID = 0;
    int internalHandlerCallbackID = 0;

    // Guards the IO values that follow.
    mutable std::mutex ioMutex;
    std::optional<bool> ethActivationStatus;
    std::optional<bool> usbHostPowerStatus;
    std::optional<bool> backupPowerEnabled;
    std::optional<bool> backupPowerGood;
    std::array<std::optional<bool>, 6> miscDigital;
    std::array<std::optional<double>, 2> miscAnalog;

    uint8_t ledState = 0;
    struct HardwareRevision {
        uint8_t major = 0;
        uint8_t minor = 0;
    };
    std::optional<HardwareRevision> hardwareRevision;
    // Only the ONYX 2 fills it, from its hardware information.
    std::optional<std::pair<uint8_t, uint8_t>> bootloaderVersion;
    bool supportsNetworkMutex = false;
    zendevice_t data;
    std::shared_ptr<ResetStatusMessage> latestResetStatus;
    std::vector<std::optional<DeviceAppVersion>> versions;
    std::vector<ComponentVersion> componentVersions;

    mutable std::mutex extensionsLock;
    std::vector<std::shared_ptr<DeviceExtension>> extensions;

    std::vector<Network> supportedTXNetworks;
    std::vector<Network> supportedRXNetworks;

    size_t pollingMessageLimit = 20000;
    moodycamel::BlockingConcurrentQueue<std::shared_ptr<Message>> pollingContainer;

    std::unique_ptr<Disk::ReadDriver> diskReadDriver;
    std::unique_ptr<Disk::WriteDriver> diskWriteDriver;
    // Serialises logical-disk reads and writes: both use the read cache,
    // which has no lock of its own.
    std::mutex diskLock;
    // One close at a time: a second one waits and then finds it closed.
    std::mutex closeLock;
    // Set by a close that found the link lost; the finder reads it.
    std::atomic<bool> lostWhenClosed{false};

    std::unique_ptr<Periodic> keepAlive;
    std::unique_ptr<Heartbeat> heartbeat;
    std::optional<uint32_t> assignedClientId;
    // Written by the network-lock callback on the read thread.
    mutable std::mutex lockedNetworksMutex;
    std::unordered_set<Network::NetID> lockedNetworks;
    std::optional<int> networkMutexCallbackHandle;

private:
    friend class Heartbeat;
    friend class IDeviceSettings;

    // The kept state of a digital line, or null when the model has no such
    // line; needs ioMutex.
    std::optional<bool>* digitalLine(IO kind, size_t number);
    // Whether live-data requests can be made; raises why not.
    bool liveDataUsable() const;
    // Encodes and sends a live-data request and waits for its status: no
    // value when it could not be encoded, null when nothing answered.
    std::optional<std::shared_ptr<Message>>
    requestLiveData(const std::shared_ptr<Message>& message);
    // Raises the failure, if any; true without one.
    bool succeeded(std::optional<APIEvent::Type> failure) const;

    // The client id lock and unlock requests carry; raises why there is none.
    std::optional<uint32_t> networkMutexClientId() const;
    // Sends one lock or unlock request; the reply's response code, or none
    // after an event.
    std::optional<int32_t> requestNetworkMutex(std::vector<uint8_t> arguments,
                                               std::chrono::milliseconds timeout);
    std::optional<int> requestLock(std::vector<uint8_t> arguments,
                                   std::chrono::milliseconds timeout,
                                   NetworkMutexCallback&& onEvent);
    // Follows the lock events of the networks locked when going online.
    void trackNetworkLock(const std::shared_ptr<Message>& message);
    std::shared_ptr<Message> requestTC10(ExtendedCommand cmd, Network::NetID network,
                                         Message::Type replyType);

    // Whether a logical-disk read or write can run; raises why not.
    bool logicalDiskUsable(const uint8_t* buffer, std::chrono::milliseconds timeout) const;
    // The disk information request; raises why there is no answer.
    std::shared_ptr<LogicalDiskInfoMessage> logicalDiskInfo();
    // Whether the disk layout operations can run for `details`; raises why not.
    bool diskLayoutUsable(const DiskDetails& details) const;
    // The log area's readers' view of this device: its SD card, its events.
    brx::Card brxCard();
    // Shifts the read driver onto the log file once; needs diskLock.
    bool findLogFile(std::chrono::milliseconds& timeout, Disk::MemoryType memoryType);

    // Sends one file chunk request and waits for the answer on network 242.
    std::shared_ptr<Message> requestChunk(std::vector<uint8_t> arguments);

    // Airtap: a callback slot, its registration (0 when free) and whether it
    // was called for the current request.
    template <class Fn> struct AirtapEntry {
        Fn callback;
        uint64_t registration = 0;
        bool called = false;
    };
    bool airtapUsable() const;
    std::shared_ptr<Airtap::ResponseMessage>
    airtapRequest(const std::vector<uint8_t>& arguments) const;
    // The checks, the Airtap lock and the request; raises when nothing answered.
    std::shared_ptr<Airtap::ResponseMessage>
    airtapOneShot(const std::vector<uint8_t>& arguments) const;
    std::optional<bool> readAirtapSignal(uint16_t signal) const;
    template <class Fn>
    std::function<void()> addAirtapCallback(std::vector<AirtapEntry<Fn>> Device::*list,
                                            Fn&& callback);
    void airtapThreadBody(uint64_t run);
    // One poll with its callbacks; false when the device went away during a
    // callback, and the lock is then not held.
    bool pollAirtap(std::unique_lock<std::mutex>& lock);
    bool callAirtapCallback(std::unique_lock<std::mutex>& lock, const std::function<void()>& call);
    // Called by the removers with airtapMutex held.
    void stopAirtapThreadIfNecessary(std::unique_lock<std::mutex> lock);
    // Removes every callback and joins the thread; for destruction.
    void stopAirtap();

    // Script status watching.
    void scriptStatusThreadBody(uint64_t run);
    // Polls once and notifies the changes; false when the device went away
    // during a callback, and the lock is then not held.
    bool pollScriptStatus(std::unique_lock<std::mutex>& lock);
    bool updateScriptStatusValue(ScriptStatus key, uint64_t value);
    // Calls copies of the key's callbacks, taken under the lock, without it.
    void notifyScriptStatusCallback(ScriptStatus key, uint64_t value);
    // Called by the handles with scriptStatusMutex held.
    void stopScriptStatusThreadIfNecessary(std::unique_lock<std::mutex> lock);
    // Removes every callback and joins the thread; for destruction.
    void stopScriptStatus();

    // Ends every thread the device started; safe to call more than once.
    void stopThreads();
    // The first read of the settings block, errors downgraded to warnings.
    void refreshSettingsOnOpen();

    std::string serial;

    // Airtap state; the lists are guarded by airtapMutex, which also keeps
    // one-shot requests apart from the thread's polls.
    std::atomic<bool> stopAirtapThread{false};
    std::condition_variable airtapCondition;
    mutable std::mutex airtapMutex;
    std::thread airtapThread;
    std::vector<AirtapEntry<std::function<void(AirtapUpload)>>> newCaptureCallbacks;
    std::vector<AirtapEntry<std::function<void(uint16_t)>>> sleepRequestedCallbacks;
    std::vector<AirtapEntry<std::function<void()>>> vinAvailableCallbacks;
    // Counts thread starts, so a thread that was replaced ends at once.
    uint64_t airtapRun = 0;
    uint64_t airtapRegistrations = 0;
    bool airtapPollRequested = false;

    // Script status state, guarded by scriptStatusMutex. A removed callback
    // leaves an empty function, so the handles' indexes stay valid.
    std::mutex scriptStatusMutex;
    std::condition_variable scriptStatusCondition;
    std::thread scriptStatusThread;
    std::atomic<bool> stopScriptStatusThread{false};
    std::unordered_map<ScriptStatus, std::vector<std::function<void(uint64_t)>>>
        scriptStatusCallbacks;
    std::unordered_map<ScriptStatus, uint64_t> scriptStatusValues;
    // Counts thread starts, so a thread that was replaced ends at once.
    uint64_t scriptStatusRun = 0;
    bool scriptStatusPollRequested = false;
};

} // namespace qorzen
