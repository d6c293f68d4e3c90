#pragma once

// A QK-SFP carrier as its FT260 bridge shows it on USB: a sysfs entry and a
// usbdevfs node behind the library's seam (SimulatedUsb), answering the
// bridge's 64-byte HID reports, and behind them an I2C bus with the GPIO
// expander (0x20), the slot switch (0x70) and per slot a module (A0h and A2h
// tables, MCU commands, MDIO bridge) with its absent, fault and LOS pins.
// Every report and I2C transaction is recorded; faults are injected per
// report or per transfer. One carrier serves at a time (the seam serves one
// node).

#include "simulated_usb.h"
#include "system_tree.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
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

    struct Module {
        bool present = true;
        bool txFault = false;
        bool rxLos = false;
        std::array<uint8_t, 256> a0{};
        std::array<uint8_t, 256> a2{};
        // What a read after command `code` returns (cut or zero-padded).
        std::map<uint8_t, std::vector<uint8_t>> appReplies, bootloaderReplies;
        std::vector<uint8_t> mdioReply;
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

    // Faults. Reads of `address` (or of every address) give no input report;
    // with `late`, the withheld reports are queued by releaseLate().
    void silence(uint8_t address, bool silent);
    void silenceAll(bool silent, bool late = false);
    void releaseLate();
    // The next reply begins with a report of this id (outside 0xD0-0xDE).
    void foreignReportBeforeNextReply(uint8_t id);
    // The next reply's first report announces this length.
    void lengthOfNextReply(uint8_t length);
    // Host transfer `index` (control or interrupt OUT, counted from 0 since
    // construction) fails with EPIPE; failAll fails them all from now.
    void failTransfer(size_t index);
    void failAll(bool failing);
    // Feature reports the host reads (GPIO, status) fail, from host
    // transfer `from` on.
    void failFeatureReads(bool failing, size_t from = 0);
    void failNextInputReport();
    // The carrier leaves the bus and its sysfs entry.
    void unplug();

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
    bool failThisTransfer();
    void deliverWrite(uint8_t address, const std::vector<uint8_t>& bytes);
    std::vector<std::vector<uint8_t>> answerRead(uint8_t address, size_t length);
    Module* routed();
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
    bool allSilent = false, lateHeld = false;
    std::vector<std::vector<uint8_t>> withheld;
    int foreignId = -1;
    int nextLength = -1;
    std::set<size_t> failing;
    bool failEverything = false;
    bool failReads = false;
    size_t failReadsFrom = 0;
    size_t transfersSeen = 0;
    std::vector<Report> log;
    std::vector<I2cTransaction> bus;
};

} // namespace qorzen::sim
