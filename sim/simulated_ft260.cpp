/*
 * Plays a USB-to-I2C bridge together with what sits on its bus: a GPIO expander, a slot switch and
 * two modules with memory tables and an MCU. A simulated USB node calls control() for feature
 * reports, bulkOut() for output reports and inWait() when the host waits for input. bulkOut()
 * gathers a write until its stop flag and passes it to deliverWrite(); a read request goes to
 * answerRead(), whose reports are queued as input. Modules are reached through the slot last
 * written to the switch, so the host must select one first. One lock guards this state, and the
 * helpers the callbacks use expect it to be held.
 */
#include "sim/simulated_ft260.h"

#include "sim/usb_descriptors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace qorzen::sim {

namespace {

constexpr uint8_t SystemSetting = 0xA1, GpioReport = 0xB0, StatusReport = 0xC0, ReadRequest = 0xC2,
                  WriteReport = 0xDE, FirstInput = 0xD0;
constexpr uint8_t Start = 0x02, Stop = 0x04;
constexpr size_t ReplyChunk = 60;

// The bus is fixed at 001, which matches the busnum given to the system tree; devnum 7 gives
// /dev/bus/usb/001/007.
std::string NodePath(int devnum) {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/bus/usb/001/%03d", devnum);
    return path;
}

void SetBit(uint8_t& byte, int bit, bool on) {
    byte = static_cast<uint8_t>(on ? byte | (1u << bit) : byte & ~(1u << bit));
}

// Application and bootloader commands the MCU model acts on.
constexpr uint8_t AppRequestBootloader = 0x01, AppPhySettings = 0x02, AppVersion = 0x08,
                  AppPhyVersion = 0x11, AppPhyStatus = 0x12, AppPhyInit = 0x13, AppPhyErase = 0x14,
                  AppPhySend = 0x15, AppPhyFlash = 0x16, AppPhyToApp = 0x17, AppT1sSettings = 0x1C;
constexpr uint8_t BlStatus = 0x00, BlSend = 0x14, BlReset = 0x15, BlFlashInit = 0x17,
                  BlFlash = 0x18, BlErase = 0x20, BlToApp = 0x21;

// A0h byte 126 follows where the MCU runs.
void SyncMarker(SimulatedFt260::Module& module) {
    // Without a modelled MCU the byte stays as the test set it.
    if (module.mcu.modelled)
        module.a0[126] = module.mcu.inBootloader ? module.mcu.bootloaderMarker : 0x00;
}

// What a status read gives after a command nobody scripted: the bits the
// command's poll waits for.
uint8_t DefaultStatus(uint8_t command, bool phy) {
    if (phy)
        return command == AppPhyInit || command == AppPhyErase ? 0x40
               : command == AppPhySend                         ? 0x00
                                                               : 0x20;
    // The bootloader's flash-init and erase wait for 0x40 and its send for 0x00, under command
    // codes that differ from the PHY's above.
    return command == BlFlashInit || command == BlErase ? 0x40 : command == BlSend ? 0x00 : 0x20;
}

// Total bytes in the chunks so far, used to note how much had arrived when a flash command came.
size_t Sent(const std::vector<std::vector<uint8_t>>& chunks) {
    size_t total = 0;
    for (const auto& chunk : chunks)
        total += chunk.size();
    return total;
}

} // namespace

std::string SimulatedFt260::Descriptors() {
    return UsbDescriptors().device(0x093C, 0x1300).configuration(1).interface(0).bytes;
}

SimulatedFt260::SimulatedFt260(SystemTree& systemTree, std::string serial, int devnum,
                               std::string entry)
    : tree(systemTree), name(std::move(entry)), node(NodePath(devnum)), node_usb(node) {
    expander[Iodir] = 0xFF; // the expander's pins come up as inputs
    modules[0].present = modules[1].present = false;
    // The values end in a newline, as sysfs attribute files do.
    tree.usbDevice({.name = name,
                    .descriptors = Descriptors(),
                    .busnum = "1\n",
                    .devnum = std::to_string(devnum) + "\n",
                    .serial = serial + "\n"});
    // The callbacks capture this object, which is why the destructor replaces them before anything
    // else.
    node_usb.serve({[this](const SimulatedUsb::Transfer& setup, uint8_t* data) {
                        return control(setup, data);
                    },
                    [this](const std::vector<uint8_t>& bytes) { return bulkOut(bytes); },
                    [this](int timeoutMs) {
                        inWait(timeoutMs);
                    }});
}

SimulatedFt260::~SimulatedFt260() {
    node_usb.serve({});
    tree.remove("/sys/bus/usb/devices/" + name);
}

// Slots count from 1. Slot 0 wraps to a huge index, which at() rejects by throwing. The marker
// byte is set before the module is stored, so a modelled MCU overrides whatever the caller put in
// byte 126 of a0.
void SimulatedFt260::setModule(int slot, Module module) {
    std::lock_guard guard(lock);
    SyncMarker(module);
    modules.at(static_cast<size_t>(slot - 1)) = std::move(module);
}

SimulatedFt260::Module SimulatedFt260::module(int slot) const {
    std::lock_guard guard(lock);
    return modules.at(static_cast<size_t>(slot - 1));
}

void SimulatedFt260::setPresent(int slot, bool present) {
    std::lock_guard guard(lock);
    modules.at(static_cast<size_t>(slot - 1)).present = present;
}

void SimulatedFt260::setBusy(bool on) {
    std::lock_guard guard(lock);
    busy = on;
}

// Only answerRead() looks at silenced addresses: writes to them still take effect and are recorded
// as acknowledged, while reads get no reply.
void SimulatedFt260::silence(uint8_t address, bool on) {
    std::lock_guard guard(lock);
    if (on)
        silent.insert(address);
    else
        silent.erase(address);
}

void SimulatedFt260::silenceAll(bool on) {
    std::lock_guard guard(lock);
    allSilent = on;
}

// Holds back the reply to the next read request. The state goes from Armed to Asked when that
// request arrives, to Due at the first input wait, and to Off once the reply is let through,
// either by a later wait with a nonzero timeout or by another read request.
void SimulatedFt260::replyLate() {
    std::lock_guard guard(lock);
    late = Late::Armed;
}

void SimulatedFt260::inWait(int timeoutMs) {
    std::vector<std::vector<uint8_t>> reports;
    {
        std::lock_guard guard(lock);
        if (late == Late::Asked) {
            late = Late::Due; // the asking read's own wait goes by empty
        } else if (late == Late::Due && timeoutMs != 0) {
            // A wait with timeout 0 is only a poll and leaves the reply withheld, so a host that
            // merely drains its input does not receive it.
            reports.swap(withheld);
            late = Late::Off;
        }
    }
    // Queued after the lock is released, because the node's callbacks take the same lock.
    for (auto& report : reports)
        node_usb.queueIn(report);
}

// One-shot: the next acknowledged read puts this report ahead of its own and sets the id back to
// -1. A read without an answer leaves it waiting.
void SimulatedFt260::foreignReportBeforeNextReply(uint8_t id) {
    std::lock_guard guard(lock);
    foreignId = id;
}

// Changes only the length byte of the next data report; its id and data still match the true
// length.
void SimulatedFt260::lengthOfNextReply(uint8_t length) {
    std::lock_guard guard(lock);
    nextLength = length;
}

// Indexes count from 0 over control and output transfers together, failed ones included, so
// hostTransfers() gives the index of the next transfer.
void SimulatedFt260::failTransfer(size_t index) {
    std::lock_guard guard(lock);
    failing.insert(index);
}

void SimulatedFt260::failAll(bool on) {
    std::lock_guard guard(lock);
    failEverything = on;
}

// The output report that would select this slot fails as a transfer, so the switch keeps its old
// slot. 0 refuses nothing.
void SimulatedFt260::refuseSlot(uint8_t slot) {
    std::lock_guard guard(lock);
    refusedSlot = slot;
}

// Fails device-to-host control transfers whose overall index is at least `from`; feature writes
// still work.
void SimulatedFt260::failFeatureReads(bool on, size_t from) {
    std::lock_guard guard(lock);
    failReads = on;
    failReadsFrom = from;
}

// -EPIPE is the status Linux gives a stalled endpoint.
void SimulatedFt260::failNextInputReport() {
    node_usb.failNextUrb(-EPIPE);
}

void SimulatedFt260::unplug() {
    tree.remove("/sys/bus/usb/devices/" + name);
    node_usb.unplug();
}

std::vector<SimulatedFt260::Report> SimulatedFt260::reports() const {
    std::lock_guard guard(lock);
    return log;
}

std::vector<SimulatedFt260::I2cTransaction> SimulatedFt260::transactions() const {
    std::lock_guard guard(lock);
    return bus;
}

size_t SimulatedFt260::hostTransfers() const {
    std::lock_guard guard(lock);
    return transfersSeen;
}

SimulatedFt260::Settings SimulatedFt260::settings() const {
    std::lock_guard guard(lock);
    return chip;
}

std::array<uint8_t, 4> SimulatedFt260::gpioWritten() const {
    std::lock_guard guard(lock);
    return gpio;
}

uint8_t SimulatedFt260::expanderRegister(uint8_t reg) const {
    std::lock_guard guard(lock);
    return expander.at(reg);
}

std::vector<uint8_t> SimulatedFt260::expanderGpioHistory() const {
    std::lock_guard guard(lock);
    return gpioHistory;
}

// The last byte written to the switch, as it came; values other than 1 and 2 reach no module.
uint8_t SimulatedFt260::selectedSlot() const {
    std::lock_guard guard(lock);
    return selected;
}

// Counts each one-byte write that reaches the switch, even one that selects the same slot again;
// refused writes are not counted.
size_t SimulatedFt260::switchWrites() const {
    std::lock_guard guard(lock);
    return switches;
}

// Advances the counter as a side effect, so it must run exactly once per transfer, with the lock
// held.
bool SimulatedFt260::failThisTransfer() {
    const size_t index = transfersSeen++;
    return failEverything || failing.count(index) > 0;
}

std::array<uint8_t, 64> SimulatedFt260::gpioReport() const {
    std::array<uint8_t, 64> report{};
    report[0] = GpioReport;
    // Bytes the host does not use carry a pattern it must write back as read.
    for (size_t i = 5; i < report.size(); ++i)
        report[i] = static_cast<uint8_t>(0x40 + i);
    report[1] = gpio[0];
    report[2] = gpio[1];
    report[3] = gpio[2];
    report[4] = gpio[3];
    // The inputs: slot 2's fault and LOS on GPIO4 and GPIO5, slot 1's LOS,
    // absent and fault on GPIOC, GPIOD and GPIOE, slot 2's absent on GPIOG.
    SetBit(report[1], 4, modules[1].txFault);
    SetBit(report[1], 5, modules[1].rxLos);
    SetBit(report[3], 2, modules[0].rxLos);
    SetBit(report[3], 3, !modules[0].present);
    SetBit(report[3], 4, modules[0].txFault);
    SetBit(report[3], 6, !modules[1].present);
    return report;
}

bool SimulatedFt260::control(const SimulatedUsb::Transfer& setup, uint8_t* data) {
    std::lock_guard guard(lock);
    // Taken before failThisTransfer() moves the counter on, so both failure checks use the same
    // index.
    const size_t index = transfersSeen;
    if (failThisTransfer() || (failReads && index >= failReadsFrom && (setup.requestType & 0x80)))
        return false;
    const uint8_t id = static_cast<uint8_t>(setup.value & 0xFF);
    // Bit 7 of the request type marks a transfer from device to host.
    if (setup.requestType & 0x80) {
        std::array<uint8_t, 64> report{};
        report[0] = id;
        if (id == GpioReport)
            report = gpioReport();
        else if (id == StatusReport)
            report[1] = busy ? 0x01 : 0x00;
        std::copy(report.begin(), report.end(), data);
        // Reports are logged only after the failure checks, so a failed transfer counts in
        // hostTransfers() but does not show in reports().
        log.push_back({Report::Kind::FeatureIn, {report.begin(), report.end()}});
        return true;
    }
    log.push_back({Report::Kind::FeatureOut, setup.bytes});
    const auto& r = setup.bytes;
    if (id == GpioReport) {
        std::copy(r.begin() + 1, r.begin() + 5, gpio.begin());
    } else if (id == SystemSetting) {
        // The second byte names the setting. The clock is little-endian: 0x90, 0x01 gives 400.
        // Settings not listed here are logged and otherwise ignored.
        if (r[1] == 0x22)
            chip.clockKhz = static_cast<uint16_t>(r[2] | (r[3] << 8));
        else if (r[1] == 0x05)
            chip.interruptEnable = r[2];
        else if (r[1] == 0x08)
            chip.gpioaFunction = r[2];
        else if (r[1] == 0x09)
            chip.gpiogFunction = r[2];
    }
    return true;
}

bool SimulatedFt260::bulkOut(const std::vector<uint8_t>& r) {
    std::vector<std::vector<uint8_t>> replies;
    {
        std::lock_guard guard(lock);
        if (failThisTransfer())
            return false;
        // Matches a write of exactly one byte, the slot number, to the switch.
        if (refusedSlot != 0 && r.size() >= 5 && r[0] == WriteReport && r[1] == SwitchAddress &&
            r[3] == 1 && r[4] == refusedSlot)
            return false;
        log.push_back({Report::Kind::InterruptOut, r});
        // The parsing below reads up to index 4; shorter reports are logged and accepted without
        // effect.
        if (r.size() < 5)
            return true;
        if (r[0] == WriteReport) {
            // A write may span several reports: 100 bytes can come as 60 with Start and 40 with
            // Stop. Start drops the leftovers of an unfinished write, and the address is taken
            // from that first report alone.
            if (r[2] & Start) {
                writeOpen = true;
                writeAddress = r[1];
                writeBytes.clear();
            }
            if (!writeOpen)
                return true;
            // The stated length is capped at the bytes really present after the four-byte header.
            const size_t length = std::min<size_t>(r[3], r.size() - 4);
            writeBytes.insert(writeBytes.end(), r.begin() + 4,
                              r.begin() + 4 + static_cast<std::ptrdiff_t>(length));
            if (r[2] & Stop) {
                writeOpen = false;
                deliverWrite(writeAddress, writeBytes);
            }
        } else if (r[0] == ReadRequest) {
            // The read length is little-endian in bytes 3 and 4.
            replies = answerRead(r[1], static_cast<size_t>(r[3] | (r[4] << 8)));
            // Logged when produced, so a withheld reply appears in reports() before the host can
            // receive it.
            for (const auto& reply : replies)
                log.push_back({Report::Kind::InterruptIn, reply});
            if (late == Late::Asked || late == Late::Due) {
                // Still on its way: the late reply lands ahead of this one.
                replies.insert(replies.begin(), withheld.begin(), withheld.end());
                withheld.clear();
                late = Late::Off;
            } else if (late == Late::Armed) {
                withheld.swap(replies);
                late = Late::Asked;
            }
        }
    }
    for (auto& reply : replies)
        node_usb.queueIn(reply);
    return true;
}

// The module the switch currently leads to, or null when no valid slot is selected or the slot is
// empty.
SimulatedFt260::Module* SimulatedFt260::routed() {
    if (selected != 1 && selected != 2)
        return nullptr;
    Module& module = modules[selected - 1u];
    return module.present ? &module : nullptr;
}

void SimulatedFt260::deliverWrite(uint8_t address, const std::vector<uint8_t>& bytes) {
    // Built before the write takes effect, so a write to the switch is recorded with the slot
    // selected before it.
    I2cTransaction done{address, false, bytes, selected, true};
    Module* module = routed();
    // Wraps to a huge value when nothing is selected; use it as an index only where `module` is
    // not null.
    const size_t at = selected - 1u;
    if (address == ExpanderAddress && !bytes.empty()) {
        // The first byte sets the register pointer and the others fill successive registers,
        // wrapping at the end. A single byte only moves the pointer, ready for a read.
        expanderPointer = bytes[0];
        for (size_t i = 1; i < bytes.size(); ++i) {
            const uint8_t reg = expanderPointer++ % expander.size();
            expander[reg] = bytes[i];
            if (reg == Gpio)
                gpioHistory.push_back(bytes[i]);
        }
    } else if (address == SwitchAddress && bytes.size() == 1) {
        selected = bytes[0];
        ++switches;
    } else if (module && !bytes.empty() && address == MsaAddress) {
        // Only the offset is taken; any further bytes are ignored and the tables stay as the test
        // set them.
        msaOffset[at] = bytes[0];
    } else if (module && !bytes.empty() && address == DmiAddress) {
        dmiOffset[at] = bytes[0];
    } else if (module && !bytes.empty() &&
               (address == AppAddress || address == BootloaderAddress) &&
               mcuAnswers(*module, address)) {
        (address == AppAddress ? appCommand : blCommand)[at] = bytes[0];
        // Settings written by the host become the reply to a later read of the same command, so it
        // reads back what it wrote. The command byte alone selects the reply without changing it.
        const bool settings = bytes[0] == AppPhySettings || bytes[0] == AppT1sSettings;
        if (address == AppAddress && settings && bytes.size() > 1)
            module->appReplies[bytes[0]].assign(bytes.begin() + 1, bytes.end());
        mcuWrite(*module, address, bytes);
    } else if (!(module && address == MdioAddress)) {
        done.acked = false;
    }
    bus.push_back(std::move(done));
}

std::vector<std::vector<uint8_t>> SimulatedFt260::answerRead(uint8_t address, size_t length) {
    Module* module = routed();
    const size_t at = selected - 1u;
    std::vector<uint8_t> data;
    bool acked = true;
    if (address == ExpanderAddress) {
        // The pointer is not advanced, so repeating the read returns the same registers.
        for (size_t i = 0; i < length; ++i)
            data.push_back(expander[(expanderPointer + i) % expander.size()]);
    } else if (address == SwitchAddress) {
        data.assign(length, selected);
    } else if (module && (address == MsaAddress || address == DmiAddress)) {
        const auto& table = address == MsaAddress ? module->a0 : module->a2;
        uint8_t& offset = address == MsaAddress ? msaOffset[at] : dmiOffset[at];
        // The offset wraps at 256 and moves on with each read: from 250, ten bytes come from 250
        // to 255 and 0 to 3, and the next read starts at 4.
        for (size_t i = 0; i < length; ++i)
            data.push_back(table[static_cast<uint8_t>(offset + i)]);
        offset = static_cast<uint8_t>(offset + length);
    } else if (module && (address == AppAddress || address == BootloaderAddress) &&
               mcuAnswers(*module, address)) {
        const bool app = address == AppAddress;
        const uint8_t command = app ? appCommand[at] : blCommand[at];
        const auto& replies = app ? module->appReplies : module->bootloaderReplies;
        const auto found = replies.find(command);
        const Mcu& mcu = module->mcu;
        // A modelled MCU's live status and versions take precedence over scripted replies. A
        // command with neither leaves `data` empty, and the resize turns that into zeros.
        if (mcu.modelled && !app && command == BlStatus)
            data = mcuStatus(*module, false);
        else if (mcu.modelled && app && command == AppPhyStatus)
            data = mcuStatus(*module, true);
        else if (mcu.modelled && app && command == AppVersion)
            data.assign(mcu.version.begin(), mcu.version.end());
        else if (mcu.modelled && app && command == AppPhyVersion)
            data.assign(mcu.phyVersion.begin(), mcu.phyVersion.end());
        else if (found != replies.end())
            data = found->second;
        data.resize(length);
    } else if (module && address == MdioAddress) {
        data = module->mdioReply;
        data.resize(length);
    } else {
        acked = false;
    }
    // Applied last, so a silenced read has already moved a table offset or used up a scripted
    // status.
    if (allSilent || silent.count(address))
        acked = false;
    bus.push_back({address, true, acked ? data : std::vector<uint8_t>{}, selected, acked});
    std::vector<std::vector<uint8_t>> replies;
    if (!acked)
        return replies;
    if (foreignId >= 0) {
        std::vector<uint8_t> junk(64, 0x3C);
        junk[0] = static_cast<uint8_t>(foreignId);
        junk[1] = 60;
        replies.push_back(std::move(junk));
        foreignId = -1;
    }
    // Splits the data into 64-byte reports of at most 60 data bytes. The id encodes the size in
    // steps of four: 128 bytes go out as 60, 60 and 8, with ids 0xDE, 0xDE and 0xD1.
    for (size_t sent = 0; sent < data.size(); sent += ReplyChunk) {
        const size_t n = std::min(ReplyChunk, data.size() - sent);
        std::vector<uint8_t> report(64, 0);
        report[0] = static_cast<uint8_t>(FirstInput + (n - 1) / 4);
        report[1] = static_cast<uint8_t>(n);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(sent), n, report.begin() + 2);
        if (nextLength >= 0) {
            report[1] = static_cast<uint8_t>(nextLength);
            nextLength = -1;
        }
        replies.push_back(std::move(report));
    }
    return replies;
}

bool SimulatedFt260::mcuAnswers(const Module& module, uint8_t address) const {
    if (!module.mcu.modelled)
        return true;
    // A modelled MCU answers at one address at a time, the bootloader's or the application's; the
    // other is not acknowledged.
    return (address == BootloaderAddress) == module.mcu.inBootloader;
}

std::vector<uint8_t> SimulatedFt260::mcuStatus(Module& module, bool phy) {
    Mcu& mcu = module.mcu;
    const uint8_t command = phy ? mcu.lastPhyCommand : mcu.lastBootloaderCommand;
    const auto& scripted = phy ? mcu.phyStatus : mcu.bootloaderStatus;
    const auto found = scripted.find(command);
    uint8_t status = DefaultStatus(command, phy);
    // Scripted statuses are given in order and the last one repeats: with three entries, the
    // fourth read gets the third again. An empty script counts as none.
    if (found != scripted.end() && !found->second.empty())
        status = found->second[std::min(mcu.statusReads, found->second.size() - 1)];
    ++mcu.statusReads;
    return {status};
}

void SimulatedFt260::mcuWrite(Module& module, uint8_t address, const std::vector<uint8_t>& bytes) {
    Mcu& mcu = module.mcu;
    if (!mcu.modelled)
        return;
    const uint8_t code = bytes[0];
    const std::vector<uint8_t> data(bytes.begin() + 1, bytes.end());
    if (address == BootloaderAddress) {
        // Asking for the status must not count as a command, or each poll would restart the script
        // and replace the command it asks about.
        if (code == BlStatus)
            return;
        mcu.lastBootloaderCommand = code;
        mcu.statusReads = 0;
        if (code == BlReset)
            ++mcu.resets;
        else if (code == BlErase)
            mcu.erases.push_back(data);
        else if (code == BlSend)
            mcu.chunks.push_back(data);
        else if (code == BlFlash)
            mcu.flashPoints.push_back(Sent(mcu.chunks));
        else if (code == BlToApp) {
            // The start is counted even when the MCU is told to stay in its bootloader. A new
            // version shows only once it really leaves.
            ++mcu.appStarts;
            if (!mcu.staysInBootloader) {
                mcu.inBootloader = false;
                if (mcu.versionAfterFlash)
                    mcu.version = *mcu.versionAfterFlash;
            }
        }
    } else if (code == AppRequestBootloader) {
        ++mcu.requests;
        mcu.inBootloader = true;
        // The first status read in the bootloader therefore answers for this request: 0x20, unless
        // a script is stored under code 0x01.
        mcu.lastBootloaderCommand = code;
        mcu.statusReads = 0;
    } else if (code >= AppPhyInit && code <= AppPhyToApp) {
        // Codes 0x13 to 0x17 only; the version and status requests, 0x11 and 0x12, lie outside the
        // range and so leave the status script where it is.
        mcu.lastPhyCommand = code;
        mcu.statusReads = 0;
        if (code == AppPhyInit)
            mcu.phyInits.push_back(data);
        else if (code == AppPhyErase)
            mcu.phyErases.push_back(data);
        else if (code == AppPhySend)
            mcu.phyChunks.push_back(data);
        else if (code == AppPhyFlash)
            mcu.phyFlashPoints.push_back(Sent(mcu.phyChunks));
        else if (code == AppPhyToApp)
            ++mcu.phyAppStarts;
    }
    // The mode may have changed above, and byte 126 has to follow before the host reads the table
    // again.
    SyncMarker(module);
}

} // namespace qorzen::sim
