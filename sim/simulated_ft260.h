#pragma once

// A QK-SFP carrier as its FT260 bridge shows it on USB: a sysfs entry and a
// usbdevfs node behind the library's seam (SimulatedUsb), answering the
// bridge's 64-byte HID reports, and behind them an I2C bus with the GPIO
// expander (0x20), the slot switch (0x70) and per slot a module (A0h and A2h
// tables, MCU commands, MDIO bridge) with its absent, fault and LOS pins.
// Every report and I2C transaction is recorded; faults are injected per
// report or per transfer. Several carriers serve at once, each at its own
// node.

#include "sim/simulated_usb.h"
#include "sim/system_tree.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qorzen::sim {

class SimulatedFt260 {
public:
    static constexpr uint8_t ExpanderAddress = 0x20;
    static constexpr uint8_t SwitchAddress = 0x70;
    static constexpr uint8_t MsaAddress = 0x50, DmiAddress = 0x51, AppAddress = 0x1C,
                             BootloaderAddress = 0x57, MdioAddress = 0x40;
    static constexpr uint8_t Iodir = 0x00, Gpio = 0x09;

    // The module's MCU as an update meets it: it runs its application or
    // its bootloader (A0h byte 126 says which), answers only at the address
    // of the one it runs, and keeps what an update sends. A status read
    // gives, in turn, the bytes listed for the last command before it (the
    // last one repeating), so tests script status bits that change from
    // read to read.
    struct Mcu {
        bool modelled = false; // off: the static replies alone
        bool inBootloader = false;
        uint8_t bootloaderMarker = 0xAA;
        // The switch to the application leaves it in its bootloader.
        bool staysInBootloader = false;
        // Keyed by command; 0x01 is entry by request, 0x15 by reset.
        std::map<uint8_t, std::vector<uint8_t>> bootloaderStatus, phyStatus;
        std::array<uint8_t, 2> version{1, 0};
        // Reported once the application runs again after a flash.
        std::optional<std::array<uint8_t, 2>> versionAfterFlash;
        std::array<uint8_t, 3> phyVersion{1, 0, 0};

        // What arrived. A flash point is the count of bytes sent when sent
        // data was flashed.
        std::vector<std::vector<uint8_t>> chunks, phyChunks;
        std::vector<size_t> flashPoints, phyFlashPoints;
        std::vector<std::vector<uint8_t>> erases, phyErases, phyInits;
        size_t resets = 0, requests = 0, appStarts = 0, phyAppStarts = 0;
        size_t statusReads = 0; // since the last command
        uint8_t lastBootloaderCommand = 0, lastPhyCommand = 0;
    };

    struct Module {
        bool present = true;
        bool txFault = false;
        bool rxLos = false;
        std::array<uint8_t, 256> a0{};
        std::array<uint8_t, 256> a2{};
        // What a read after command `code` returns (cut or zero-padded). A
        // write of the settings commands (0x02, 0x1C) with data becomes what
        // they read back.
        std::map<uint8_t, std::vector<uint8_t>> appReplies, bootloaderReplies;
        std::vector<uint8_t> mdioReply;
        Mcu mcu;
    };

    struct Report {
        enum class Kind : uint8_t { FeatureOut, FeatureIn, InterruptOut, InterruptIn } kind;
        std::vector<uint8_t> bytes; // 64
    };

    struct I2cTransaction {
        uint8_t address = 0;
        bool read = false;
        std::vector<uint8_t> bytes; // written, or read back
        uint8_t slot = 0;           // where the switch pointed
        bool acked = true;
    };

    struct Settings {
        uint16_t clockKhz = 0;
        int interruptEnable = -1; // -1: never set
        int gpioaFunction = -1;
        int gpiogFunction = -1;
    };

    // The USB descriptors of a carrier's bridge.
    static std::string Descriptors();

    // Adds the carrier's entry to `tree` (as /sys/bus/usb/devices/`name`,
    // node /dev/bus/usb/001/<devnum>) and serves its node until destroyed,
    // when the entry goes.
    SimulatedFt260(SystemTree& tree, std::string serial = "QK0001", int devnum = 7,
                   std::string name = "1-1");
    ~SimulatedFt260();
    SimulatedFt260(const SimulatedFt260&) = delete;
    SimulatedFt260& operator=(const SimulatedFt260&) = delete;

    void setModule(int slot, Module module);
    void setPresent(int slot, bool present);
    void setBusy(bool busy);

    // Faults. Reads of `address` (or of every address) give no input report.
    void silence(uint8_t address, bool silent);
    void silenceAll(bool silent);
    // The next read's reply comes late: it is held while the read that asked
    // for it waits, and arrives at the host's next wait on the input endpoint
    // that lasts (a real bus delivers at its polling intervals, so a look
    // that does not wait sees nothing), or else just ahead of the next reply.
    void replyLate();
    // The next reply begins with a report of this id (outside 0xD0-0xDE).
    void foreignReportBeforeNextReply(uint8_t id);
    // The next reply's first report announces this length.
    void lengthOfNextReply(uint8_t length);
    // Host transfer `index` (control or interrupt OUT, counted from 0 since
    // construction) fails with EPIPE; failAll fails them all from now.
    void failTransfer(size_t index);
    void failAll(bool failing);
    // Writes of this slot number to the slot switch fail (0: none).
    void refuseSlot(uint8_t slot);
    // Feature reports the host reads (GPIO, status) fail, from host
    // transfer `from` on.
    void failFeatureReads(bool failing, size_t from = 0);
    void failNextInputReport();
    // The carrier leaves the bus and its sysfs entry.
    void unplug();

    // The module as it stands now, with what its MCU received.
    Module module(int slot) const;
    std::vector<Report> reports() const;
    std::vector<I2cTransaction> transactions() const;
    size_t hostTransfers() const;
    Settings settings() const;
    // Bytes 1 to 4 of the GPIO report as the host last wrote them.
    std::array<uint8_t, 4> gpioWritten() const;
    uint8_t expanderRegister(uint8_t reg) const;
    // The expander's GPIO register after each write to it.
    std::vector<uint8_t> expanderGpioHistory() const;
    uint8_t selectedSlot() const;
    size_t switchWrites() const;
    const std::string& path() const { return node; }
    SimulatedUsb& usb() { return node_usb; }

private:
    bool control(const SimulatedUsb::Transfer& setup, uint8_t* data);
    bool bulkOut(const std::vector<uint8_t>& bytes);
    void inWait(int timeoutMs);
    bool failThisTransfer();
    void deliverWrite(uint8_t address, const std::vector<uint8_t>& bytes);
    std::vector<std::vector<uint8_t>> answerRead(uint8_t address, size_t length);
    Module* routed();
    void mcuWrite(Module& module, uint8_t address, const std::vector<uint8_t>& bytes);
    bool mcuAnswers(const Module& module, uint8_t address) const;
    std::vector<uint8_t> mcuStatus(Module& module, bool phy);
    std::array<uint8_t, 64> gpioReport() const;

    SystemTree& tree;
    const std::string name;
    const std::string node;
    SimulatedUsb node_usb;
    mutable std::mutex lock;
    std::array<Module, 2> modules;
    std::array<uint8_t, 11> expander{};
    std::vector<uint8_t> gpioHistory;
    uint8_t expanderPointer = 0;
    uint8_t selected = 0;
    size_t switches = 0;
    std::array<uint8_t, 4> gpio{};
    Settings chip;
    bool busy = false;
    // Per module: the table offset, the last command.
    std::array<uint8_t, 2> msaOffset{}, dmiOffset{}, appCommand{}, blCommand{};
    bool writeOpen = false;
    uint8_t writeAddress = 0;
    std::vector<uint8_t> writeBytes;
    std::set<uint8_t> silent;
    bool allSilent = false;
    // replyLate(): armed, then held while the asking read waits, then due.
    enum class Late : uint8_t { Off, Armed, Asked, Due } late = Late::Off;
    std::vector<std::vector<uint8_t>> withheld;
    int foreignId = -1;
    int nextLength = -1;
    std::set<size_t> failing;
    bool failEverything = false;
    uint8_t refusedSlot = 0;
    bool failReads = false;
    size_t failReadsFrom = 0;
    size_t transfersSeen = 0;
    std::vector<Report> log;
    std::vector<I2cTransaction> bus;
};

} // namespace qorzen::sim
