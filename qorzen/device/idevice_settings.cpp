/*
 * Reads, edits and writes a device's settings as one block of bytes kept in two copies:
 * deviceBlock, as last read, which the getters use, and editableBlock, which the setters change.
 * refresh() fills both, so it must succeed before fields can be reached; apply() frames the
 * editable copy with length and checksum, sends it and reads the result back. A setter's change
 * therefore shows in the getters only after such a read. Models supply pointers to their records,
 * and these are checked against the block before a byte is touched. Failures are reported as
 * events through raise().
 */
#include "qorzen/device/idevice_settings.h"

#include "qorzen/communication/communication.h"
#include "qorzen/communication/message_filter.h"
#include "qorzen/device/device.h"
#include "qorzen/message/main51_message.h"

#include <array>
#include <atomic>
#include <thread>

namespace qorzen {

namespace {

using Type = APIEvent::Type;
using Severity = APIEvent::Severity;

// The one version refresh() accepts, and the one written into outgoing blocks.
constexpr uint16_t SettingsVersion = 5;
constexpr size_t ReadHeaderSize = 6;

// Indexed by the CANBaudrate code stored in the records, so entries must keep their places. The
// order is not ascending (1000000 is code 10, 666000 is code 11), which rules out a binary search.
constexpr std::array<int64_t, 18> CANBitRates = {
    20000,  33000,   50000,  62000,   83000,   100000,  125000,  250000,  500000,
    800000, 1000000, 666000, 2000000, 4000000, 5000000, 6667000, 8000000, 10000000,
};

// Only a list of permitted values: a LIN record stores the rate itself, not an index into this
// table.
constexpr std::array<int64_t, 12> LINBitRates = {
    4800, 9600, 10400, 10417, 10504, 10593, 10684, 10776, 10870, 10965, 11062, 19200,
};

// Assembled byte by byte from the highest down, so neither the host's byte order nor the alignment
// of `p` matters: bytes 01 02 followed by six zeros give 0x0201.
uint64_t ReadLE64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

void WriteLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

// A missing reply, another message class, empty data and a first byte other than 1 all count as
// refusal.
bool Accepted(const std::shared_ptr<Message>& reply) {
    auto m51 = std::dynamic_pointer_cast<Main51Message>(reply);
    return m51 && !m51->data.empty() && m51->data[0] == 1;
}

std::atomic<std::chrono::milliseconds::rep> settingsReadWait{50};

} // namespace

void SetSettingsReadWait(std::chrono::milliseconds wait) {
    settingsReadWait.store(wait.count());
}

std::chrono::milliseconds GetSettingsReadWait() {
    return std::chrono::milliseconds(settingsReadWait.load());
}

// Without a device the report function is empty, and raise() then does nothing.
IDeviceSettings::IDeviceSettings(Device* device, size_t structureSize)
    : device(device), report(device ? device->report : ReportFunction{}),
      structureSize(structureSize) {}

// Builds settings that refuse use: `disabled` stops refresh() and each passes() list that includes
// it. The unnamed pointer serves only to select this overload.
IDeviceSettings::IDeviceSettings(void*, Device* device)
    : disabled(true), readOnly(true), report(device ? device->report : ReportFunction{}) {}

IDeviceSettings::~IDeviceSettings() = default;

void IDeviceSettings::raise(APIEvent::Type type, APIEvent::Severity severity) const {
    if (report)
        report(type, severity);
}

// Checks run in the order listed and stop at the first failure, so one event is raised and the
// caller's order picks it. A disabled object with no block loaded raises SettingsNotAvailable for
// {Disabled, Loaded} but SettingsReadError for {Loaded, Disabled}.
bool IDeviceSettings::passes(std::initializer_list<Check> checks) const {
    for (Check c : checks) {
        if (c == Check::Disabled && disabled) {
            raise(Type::SettingsNotAvailable);
            return false;
        }
        if (c == Check::Loaded && !blockLoaded) {
            raise(Type::SettingsReadError);
            return false;
        }
        if (c == Check::ReadOnly && readOnly) {
            raise(Type::SettingsReadOnly);
            return false;
        }
    }
    return true;
}

// A 16-bit shift-register checksum over little-endian words, each fed lowest bit first. Bytes 00
// 80 form the word 0x8000, whose only set bit comes last and leaves 0xA001. Bytes 00 40 set the
// bit one step earlier, so 0xA001 is shifted once more: 0x4002 ^ 0xA001 = 0xE003. An odd length
// has no last word and gives no checksum; an empty block gives 0.
std::optional<uint16_t> IDeviceSettings::CalculateGSChecksum(const std::vector<uint8_t>& block) {
    if (block.size() % 2 != 0)
        return std::nullopt;
    uint16_t reg = 0;
    for (size_t i = 0; i < block.size(); i += 2) {
        const uint16_t word = static_cast<uint16_t>(block[i] | block[i + 1] << 8);
        for (int bit = 0; bit < 16; ++bit) {
            // The bit leaving the top of the register is combined with the incoming data bit
            // before the shift discards it.
            const bool feedback = ((reg >> 15) ^ (word >> bit)) & 1;
            reg = static_cast<uint16_t>(reg << 1);
            if (feedback)
                reg ^= 0xA001;
        }
    }
    return reg;
}

// The code may come straight from a device's block, so one beyond the table gives -1 instead of an
// out-of-range read.
int64_t IDeviceSettings::GetBaudrateValueForEnum(CANBaudrate code) {
    const auto i = static_cast<size_t>(code);
    return i < CANBitRates.size() ? CANBitRates[i] : -1;
}

// Exact matches only, without rounding: 500000 gives code 8, while 33333 gives -1 although 33000
// is in the table.
int32_t IDeviceSettings::GetEnumValueForBaudrate(int64_t baudrate) {
    for (size_t i = 0; i < CANBitRates.size(); ++i)
        if (CANBitRates[i] == baudrate)
            return static_cast<int32_t>(i);
    return -1;
}

bool IDeviceSettings::ValidateLINBaudrate(int64_t baudrate) {
    for (int64_t rate : LINBitRates)
        if (rate == baudrate)
            return true;
    return false;
}

// ---- reading and writing the block ----

bool IDeviceSettings::refresh() {
    if (disabled) {
        raise(Type::SettingsNotAvailable);
        return false;
    }
    // Read into a local first: a failed read, a short reply or a wrong version leaves both copies
    // and blockLoaded as they were.
    std::vector<uint8_t> reply;
    if (!device || !device->com || !device->com->getSettingsSync(reply, readTimeout) ||
        reply.size() < ReadHeaderSize) {
        raise(Type::SettingsReadError);
        return false;
    }
    const uint16_t version = static_cast<uint16_t>(reply[0] | reply[1] << 8);
    if (version != SettingsVersion) {
        raise(Type::SettingsVersionError);
        return false;
    }
    // Edits not yet applied are lost here. The assignment may also move the storage, so record
    // pointers taken before a refresh must not be used after it.
    editableBlock.assign(reply.begin() + ReadHeaderSize, reply.end());
    deviceBlock = editableBlock;
    blockLoaded = true;
    return true;
}

// Frames the editable copy as a zero byte, then version, length and checksum, each low byte first,
// then the block. A block of 300 bytes (0x012C) starts 00 05 00 2C 01, followed by two checksum
// bytes, and makes 307 bytes in all. A block of odd length has no checksum and is refused with
// SettingsChecksumError.
std::optional<std::vector<uint8_t>> IDeviceSettings::makeWriteBlock() const {
    // The length field has 16 bits; a longer block would be cut short.
    if (editableBlock.size() > 0xFFFF) {
        raise(Type::SettingsLengthError);
        return std::nullopt;
    }
    const auto checksum = CalculateGSChecksum(editableBlock);
    if (!checksum) {
        raise(Type::SettingsChecksumError);
        return std::nullopt;
    }
    const auto length = static_cast<uint16_t>(editableBlock.size());
    std::vector<uint8_t> out;
    out.reserve(7 + editableBlock.size());
    out.insert(out.end(), {0x00, SettingsVersion & 0xFF, SettingsVersion >> 8,
                           static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(*checksum), static_cast<uint8_t>(*checksum >> 8)});
    out.insert(out.end(), editableBlock.begin(), editableBlock.end());
    return out;
}

// True only when the device replied to this same command and accepted it. A timeout and a refusal
// both give false; reportRefusedWrite() tells them apart afterwards.
bool IDeviceSettings::writeCommand(Command cmd, const std::vector<uint8_t>& arguments) {
    if (!device || !device->com)
        return false;
    auto& com = *device->com;
    // Replies to commands come on an internal network.
    auto filter = std::make_shared<Main51MessageFilter>(cmd);
    filter->allowInternal = true;
    auto reply = com.waitForMessageSync(
        [&com, cmd, &arguments] { return com.sendCommand(cmd, arguments); }, filter, writeTimeout);
    return Accepted(reply);
}

void IDeviceSettings::stopHeartbeat() {
    if (device)
        device->stopHeartbeat();
}

void IDeviceSettings::startHeartbeat() {
    if (device)
        device->startHeartbeat();
}

// The read that probes the device also replaces the editable copy, so after a refusal the rejected
// edits are gone once the read succeeds.
void IDeviceSettings::reportRefusedWrite() {
    // A device that still answers took the command and refused it; one that
    // does not answer has been reported by the failed read.
    if (refresh())
        raise(Type::NoDeviceResponse);
}

// Writes the block, reads back what the device made of it, writes that again and, unless
// `temporary`, sends SaveSettings. The final refresh() brings both copies in line with the device,
// also when saving failed.
bool IDeviceSettings::apply(bool temporary) {
    // Read-only is tested before disabled, so an object that is both reports SettingsReadOnly
    // here, whereas applyDefaults() reports SettingsNotAvailable.
    if (readOnly) {
        raise(Type::SettingsReadOnly);
        return false;
    }
    if (disabled) {
        raise(Type::SettingsNotAvailable);
        return false;
    }
    if (!blockLoaded) {
        raise(Type::SettingsReadError);
        return false;
    }
    auto block = makeWriteBlock();
    if (!block)
        return false;

    // From here on each way out must start the heartbeat again, which is what fail() is for; the
    // checks that need no device come earlier so that they can return directly.
    stopHeartbeat();
    auto fail = [this] {
        startHeartbeat();
        return false;
    };

    if (!writeCommand(Command::SetSettings, *block)) {
        reportRefusedWrite();
        return fail();
    }
    // When this read fails the editable copy still holds the caller's edits, so the second write
    // repeats the first. When it succeeds the contents may differ from what was sent, hence the
    // new frame and checksum.
    refresh();
    block = makeWriteBlock();
    if (!block)
        return fail();
    bool accepted = writeCommand(Command::SetSettings, *block);
    if (!accepted) {
        reportRefusedWrite();
        return fail();
    }
    if (!temporary)
        accepted = writeCommand(Command::SaveSettings, {});

    startHeartbeat();
    refresh();
    // Only a failed SaveSettings gets here with false, as a refused SetSettings has already
    // returned. The event waits until the heartbeat runs again and the block is re-read.
    if (!accepted) {
        raise(Type::FailedToWrite);
        return false;
    }
    return true;
}

// Needs no loaded block, unlike apply(): the device is told to take its defaults, and the block
// that is then written back and saved is the one read from it afterwards.
bool IDeviceSettings::applyDefaults(bool temporary) {
    if (disabled) {
        raise(Type::SettingsNotAvailable);
        return false;
    }
    if (readOnly) {
        raise(Type::SettingsReadOnly);
        return false;
    }
    stopHeartbeat();
    auto fail = [this] {
        startHeartbeat();
        return false;
    };

    if (!writeCommand(Command::SetDefaultSettings, {})) {
        reportRefusedWrite();
        return fail();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    // Without the defaults read, the block held is the old one: writing it
    // back would keep the old settings and report them as the defaults.
    if (!refresh())
        return fail();
    const auto block = makeWriteBlock();
    if (!block)
        return fail();
    bool accepted = writeCommand(Command::SetSettings, *block);
    if (!accepted) {
        reportRefusedWrite();
        return fail();
    }
    if (!temporary)
        accepted = writeCommand(Command::SaveSettings, {});

    startHeartbeat();
    refresh();
    if (!accepted) {
        raise(Type::FailedToWrite);
        return false;
    }
    return true;
}

// ---- finding fields inside the block ----

namespace {

// Where `size` bytes at `p` start inside `block`, when all of them lie inside
// it. Compared as addresses, so a model pointing elsewhere finds nothing.
std::optional<size_t> OffsetWithin(const std::vector<uint8_t>& block, const void* p, size_t size) {
    if (!p || block.empty())
        return std::nullopt;
    const auto addr = reinterpret_cast<uintptr_t>(p);
    const auto first = reinterpret_cast<uintptr_t>(block.data());
    // The first test keeps the subtraction from wrapping around for an address below the block.
    if (addr < first || addr - first > block.size())
        return std::nullopt;
    const size_t offset = addr - first;
    // Compared with the room left rather than as offset + size, which could overflow. In a block
    // of 100 bytes, offset 90 leaves room for 10: a size of 10 fits, 12 does not.
    if (size > block.size() - offset)
        return std::nullopt;
    return offset;
}

} // namespace

// `record` must point into deviceBlock, even for writing. The two copies are separate vectors, so
// a write also has to fit at the same offset in the editable one.
std::optional<size_t> IDeviceSettings::offsetInDevice(const void* record, size_t size,
                                                      bool forWriting) const {
    const auto offset = OffsetWithin(deviceBlock, record, size);
    if (!offset)
        return std::nullopt;
    if (forWriting && (*offset > editableBlock.size() || size > editableBlock.size() - *offset))
        return std::nullopt;
    return offset;
}

const uint8_t* IDeviceSettings::deviceAt(const void* record, size_t size) const {
    const auto offset = offsetInDevice(record, size, false);
    return offset ? deviceBlock.data() + *offset : nullptr;
}

// Carries a device-copy pointer over to the editable copy by its offset: a record 40 bytes into
// deviceBlock gives the address 40 bytes into editableBlock.
uint8_t* IDeviceSettings::editableAt(const void* record, size_t size) {
    const auto offset = offsetInDevice(record, size, true);
    return offset ? editableBlock.data() + *offset : nullptr;
}

// For pointers that already lie in the editable copy. One into deviceBlock finds nothing here,
// just as a pointer into the editable copy finds nothing in editableAt().
uint8_t* IDeviceSettings::insideEditable(void* record, size_t size) {
    const auto offset = OffsetWithin(editableBlock, record, size);
    return offset ? editableBlock.data() + *offset : nullptr;
}

// ---- bit rates ----

namespace {

// A CAN-style record as the bit-rate accessors see it.
struct CodeRecord {
    const void* record = nullptr;
    size_t size = 0;
    // Used only by setBaudrateFor(); SWCAN records keep the flag at 12, CAN and LSFTCAN records at
    // 10.
    size_t autoOffset = 10; // automatic bit-rate flag
    // Event to raise when the record is not found in the block.
    APIEvent::Type missing{};
};

} // namespace

// Reads the device copy, so a rate just set is not seen until the block is read again. LIN records
// hold the rate itself; the other kinds hold a one-byte code at offset 2. Each failure raises an
// event and gives -1.
int64_t IDeviceSettings::getBaudrateFor(Network net) const {
    if (!passes({Check::Disabled, Check::Loaded}))
        return -1;
    CodeRecord r;
    switch (net.getType()) {
    case Network::Type::CAN:
        r = {getCANSettingsFor(net), sizeof(CANSettings), 10, Type::CANSettingsNotAvailable};
        break;
    case Network::Type::LSFTCAN:
        r = {getLSFTCANSettingsFor(net), sizeof(CANSettings), 10,
             Type::LSFTCANSettingsNotAvailable};
        break;
    case Network::Type::SWCAN:
        r = {getSWCANSettingsFor(net), sizeof(SWCANSettings), 12, Type::SWCANSettingsNotAvailable};
        break;
    case Network::Type::LIN: {
        const auto* p = deviceAt(getLINSettingsFor(net), sizeof(LINSettings));
        if (!p) {
            raise(Type::LINSettingsNotAvailable);
            return -1;
        }
        // Four bytes, lowest first: 00 4B 00 00 is 0x4B00, or 19200. The bytes are widened to
        // unsigned before shifting, so a high top byte cannot turn the result negative and pass
        // for the -1 of a failure.
        return static_cast<int64_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                    uint32_t(p[3]) << 24);
    }
    default:
        raise(Type::UnexpectedNetworkType);
        return -1;
    }
    const auto* p = deviceAt(r.record, r.size);
    if (!p) {
        raise(r.missing);
        return -1;
    }
    const int64_t rate = GetBaudrateValueForEnum(static_cast<CANBaudrate>(p[2]));
    if (rate < 0)
        raise(Type::BaudrateNotFound);
    return rate;
}

// Changes the editable copy only; the device learns of it through apply(). Record and rate are
// both checked before the first byte is written, so a failed call leaves the record as it was.
bool IDeviceSettings::setBaudrateFor(Network net, int64_t baudrate) {
    if (!passes({Check::Disabled, Check::Loaded, Check::ReadOnly}))
        return false;
    CodeRecord r;
    switch (net.getType()) {
    case Network::Type::CAN:
        // Faster rates have their own record, reached through setFDBaudrateFor(). 1000000 is still
        // accepted here; 2000000 is refused although the table has a code for it.
        if (baudrate > 1000000) {
            raise(Type::CANFDSettingsNotAvailable);
            return false;
        }
        r = {getCANSettingsFor(net), sizeof(CANSettings), 10, Type::CANSettingsNotAvailable};
        break;
    case Network::Type::LSFTCAN:
        r = {getLSFTCANSettingsFor(net), sizeof(CANSettings), 10,
             Type::LSFTCANSettingsNotAvailable};
        break;
    case Network::Type::SWCAN:
        r = {getSWCANSettingsFor(net), sizeof(SWCANSettings), 12, Type::SWCANSettingsNotAvailable};
        break;
    case Network::Type::LIN: {
        // The record is looked up before the rate is checked, so a network without one reports
        // that first, whatever the rate.
        uint8_t* p = editableAt(getLINSettingsFor(net), sizeof(LINSettings));
        if (!p) {
            raise(Type::LINSettingsNotAvailable);
            return false;
        }
        if (!ValidateLINBaudrate(baudrate)) {
            raise(Type::BaudrateNotFound);
            return false;
        }
        const auto v = static_cast<uint32_t>(baudrate);
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
        return true;
    }
    default:
        raise(Type::UnexpectedNetworkType);
        return false;
    }
    uint8_t* p = editableAt(r.record, r.size);
    if (!p) {
        raise(r.missing);
        return false;
    }
    const int32_t code = GetEnumValueForBaudrate(baudrate);
    if (code < 0) {
        raise(Type::BaudrateNotFound);
        return false;
    }
    // For 500000 this stores code 8. The automatic bit-rate flag is cleared along with it, so that
    // the explicit rate counts.
    p[2] = static_cast<uint8_t>(code);
    p[r.autoOffset] = 0;
    p[1] = 0;
    return true;
}

int64_t IDeviceSettings::getFDBaudrateFor(Network net) const {
    if (!passes({Check::Disabled, Check::Loaded}))
        return -1;
    if (net.getType() != Network::Type::CAN) {
        raise(Type::UnexpectedNetworkType);
        return -1;
    }
    const auto* p = deviceAt(getCANFDSettingsFor(net), sizeof(CANFDSettings));
    if (!p) {
        raise(Type::CANFDSettingsNotAvailable);
        return -1;
    }
    // The FD record keeps its code at offset 1, not at 2 as the records in getBaudrateFor() do.
    const int64_t rate = GetBaudrateValueForEnum(static_cast<CANBaudrate>(p[1]));
    if (rate < 0)
        raise(Type::BaudrateNotFound);
    return rate;
}

// Any rate in the CAN table is accepted, also those up to 1000000: 2000000 stores code 12, 500000
// stores code 8.
bool IDeviceSettings::setFDBaudrateFor(Network net, int64_t baudrate) {
    if (!passes({Check::Loaded, Check::Disabled, Check::ReadOnly}))
        return false;
    if (net.getType() != Network::Type::CAN) {
        raise(Type::UnexpectedNetworkType);
        return false;
    }
    uint8_t* p = editableAt(getCANFDSettingsFor(net), sizeof(CANFDSettings));
    if (!p) {
        raise(Type::CANFDSettingsNotAvailable);
        return false;
    }
    const int32_t code = GetEnumValueForBaudrate(baudrate);
    if (code < 0) {
        raise(Type::BaudrateNotFound);
        return false;
    }
    p[1] = static_cast<uint8_t>(code);
    return true;
}

// ---- LIN ----

const uint8_t* IDeviceSettings::linField(Network net, size_t offset) const {
    // The lookup covers the whole LIN record but not `offset`, so callers must pass one below
    // sizeof(LINSettings). Raises its own event, which lets callers return on null without
    // another.
    if (net.getType() != Network::Type::LIN) {
        raise(Type::UnexpectedNetworkType);
        return nullptr;
    }
    const auto* p = deviceAt(getLINSettingsFor(net), sizeof(LINSettings));
    if (!p) {
        raise(Type::LINSettingsNotAvailable);
        return nullptr;
    }
    return p + offset;
}

// The counterpart of linField() for setters: same tests and events, but the pointer leads into the
// editable copy.
uint8_t* IDeviceSettings::mutableLinField(Network net, size_t offset) {
    if (net.getType() != Network::Type::LIN) {
        raise(Type::UnexpectedNetworkType);
        return nullptr;
    }
    uint8_t* p = editableAt(getLINSettingsFor(net), sizeof(LINSettings));
    if (!p) {
        raise(Type::LINSettingsNotAvailable);
        return nullptr;
    }
    return p + offset;
}

std::optional<bool> IDeviceSettings::isCommanderResistorEnabledFor(Network net) const {
    if (!passes({Check::Loaded, Check::Disabled}))
        return std::nullopt;
    const auto* p = linField(net, 8);
    if (!p)
        return std::nullopt;
    // The byte is inverted: 1 means the resistor is off, and any other value reads as on. The
    // setter follows suit with 0 for on and 1 for off.
    return *p != 1;
}

bool IDeviceSettings::setCommanderResistorFor(Network net, bool on) {
    if (!passes({Check::Disabled, Check::Loaded, Check::ReadOnly}))
        return false;
    uint8_t* p = mutableLinField(net, 8);
    if (!p)
        return false;
    *p = on ? 0 : 1;
    return true;
}

std::optional<LINMode> IDeviceSettings::getLINModeFor(Network net) const {
    if (!passes({Check::Loaded, Check::Disabled}))
        return std::nullopt;
    const auto* p = linField(net, 9);
    if (!p)
        return std::nullopt;
    // Not range-checked: a byte without a matching enumerator reaches the caller as it is.
    return static_cast<LINMode>(*p);
}

bool IDeviceSettings::setLINModeFor(Network net, LINMode mode) {
    if (!passes({Check::Disabled, Check::Loaded, Check::ReadOnly}))
        return false;
    uint8_t* p = mutableLinField(net, 9);
    if (!p)
        return false;
    *p = static_cast<uint8_t>(mode);
    return true;
}

std::optional<uint8_t> IDeviceSettings::getLINCommanderResponseTimeFor(Network net) const {
    if (!passes({Check::Loaded, Check::Disabled}))
        return std::nullopt;
    // Offset 7 holds the time as a plain byte, passed on in the device's own unit without
    // conversion.
    const auto* p = linField(net, 7);
    if (!p)
        return std::nullopt;
    return *p;
}

bool IDeviceSettings::setLINCommanderResponseTimeFor(Network net, uint8_t time) {
    if (!passes({Check::Disabled, Check::Loaded, Check::ReadOnly}))
        return false;
    uint8_t* p = mutableLinField(net, 7);
    if (!p)
        return false;
    *p = time;
    return true;
}

// ---- termination ----

uint64_t* IDeviceSettings::getMutableTerminationEnables() {
    // Returns null without an event and leaves reporting to the callers. They go through the word
    // byte by byte with ReadLE64() and WriteLE64() instead of dereferencing it, since its place in
    // the block need not suit a uint64_t.
    if (disabled || readOnly)
        return nullptr;
    return reinterpret_cast<uint64_t*>(editableAt(getTerminationEnables(), sizeof(uint64_t)));
}

// Supported means listed in one of the model's termination groups; networks are compared by NetID
// alone.
bool IDeviceSettings::isTerminationSupportedFor(Network net) const {
    for (const auto& group : getTerminationGroups())
        for (const auto& member : group)
            if (member.getNetID() == net.getNetID())
                return true;
    return false;
}

// Keeps to one enabled termination per group: the answer is no while another member of the
// network's group is on. With members at bits 2 and 5 and enables 0x20, the first is refused with
// an event and the second is allowed, because its own bit does not count against it.
bool IDeviceSettings::canTerminationBeEnabledFor(Network net) const {
    if (!passes({Check::Loaded, Check::Disabled, Check::ReadOnly}))
        return false;
    // The editable copy, so edits not yet applied count.
    const uint64_t* word = const_cast<IDeviceSettings*>(this)->getMutableTerminationEnables();
    if (!word) {
        raise(Type::TerminationNotSupportedDevice);
        return false;
    }
    const uint64_t enables = ReadLE64(reinterpret_cast<const uint8_t*>(word));
    for (const auto& group : getTerminationGroups()) {
        bool holds = false;
        for (const auto& member : group)
            holds = holds || member.getNetID() == net.getNetID();
        if (!holds)
            continue;
        for (const auto& member : group) {
            if (member.getNetID() == net.getNetID())
                continue;
            // The network's number is its bit in the word. Members without a number, or with one
            // above 63, have no bit and cannot block the others; shifting by 64 or more would be
            // undefined.
            const auto number = Network::GetRuneletNetworkFromNetID(member.getNetID());
            if (number && *number <= 63 && (enables >> *number & 1)) {
                raise(Type::AnotherInTerminationGroupEnabled);
                return false;
            }
        }
        // The first group that holds the network decides; later groups are not searched.
        return true;
    }
    // In no group at all: refused without an event.
    return false;
}

// Answers from the device copy, unlike canTerminationBeEnabledFor(), so a change made by
// setTerminationFor() shows here only after the block is read again.
std::optional<bool> IDeviceSettings::isTerminationEnabledFor(Network net) const {
    if (!passes({Check::Loaded, Check::Disabled}))
        return std::nullopt;
    const auto* word = deviceAt(getTerminationEnables(), sizeof(uint64_t));
    if (!word) {
        raise(Type::TerminationNotSupportedDevice);
        return std::nullopt;
    }
    const auto number = Network::GetRuneletNetworkFromNetID(net.getNetID());
    if (!number || *number > 63 || !isTerminationSupportedFor(net)) {
        raise(Type::TerminationNotSupportedNetwork);
        return std::nullopt;
    }
    // With the word 0x24, bits 2 and 5 are set: number 5 gives true, number 3 gives false.
    return (ReadLE64(word) >> *number & 1) != 0;
}

bool IDeviceSettings::setTerminationFor(Network net, bool on) {
    if (!passes({Check::Loaded, Check::Disabled, Check::ReadOnly}))
        return false;
    auto* word = reinterpret_cast<uint8_t*>(getMutableTerminationEnables());
    if (!word) {
        raise(Type::TerminationNotSupportedDevice);
        return false;
    }
    // Checked for switching off as well.
    if (!canTerminationBeEnabledFor(net))
        return false;
    const auto number = Network::GetRuneletNetworkFromNetID(net.getNetID());
    if (!number || *number > 63) {
        raise(Type::TerminationNotSupportedNetwork);
        return false;
    }
    // Changes one bit and keeps the rest: from 0x05, switching number 3 on gives 0x0D, and
    // switching number 2 off gives 0x01.
    uint64_t enables = ReadLE64(word);
    // The 64-bit one is needed, as shifting a plain int would be undefined for the higher numbers.
    const uint64_t bit = uint64_t(1) << *number;
    enables = on ? enables | bit : enables & ~bit;
    WriteLE64(word, enables);
    return true;
}

// ---- gPTP and embedded Linux ----

const uint8_t* IDeviceSettings::gptpField(size_t offset) const {
    // An empty deviceBlock contains no record, so asking before the first successful refresh()
    // ends in this same warning. As with LIN, `offset` must stay below the size of the record.
    const auto* p = deviceAt(getGPTPSettings(), sizeof(GPTPSettings));
    if (!p) {
        raise(Type::SettingNotAvailable, Severity::Warning);
        return nullptr;
    }
    return p + offset;
}

uint8_t* IDeviceSettings::mutableGptpField(size_t offset) {
    // The model's mutable getter already points into the editable copy, hence insideEditable() and
    // not editableAt().
    auto* p = insideEditable(getMutableGPTPSettings(), sizeof(GPTPSettings));
    if (!p) {
        raise(Type::SettingNotAvailable, Severity::Warning);
        return nullptr;
    }
    return p + offset;
}

const uint8_t* IDeviceSettings::linuxField(size_t offset) const {
    const auto* p = deviceAt(getLinuxSettings(), sizeof(LinuxSettings));
    if (!p) {
        raise(Type::SettingNotAvailable, Severity::Warning);
        return nullptr;
    }
    return p + offset;
}

uint8_t* IDeviceSettings::mutableLinuxField(size_t offset) {
    // The model may have no record to offer, which is treated like a pointer outside the block.
    // This raises an error, where the reading side only warns.
    const auto record = getMutableLinuxSettings();
    auto* p = record ? insideEditable(*record, sizeof(LinuxSettings)) : nullptr;
    if (!p) {
        raise(Type::SettingNotAvailable, Severity::Error);
        return nullptr;
    }
    return p + offset;
}

std::optional<VELGPTPProfile> IDeviceSettings::getGPTPProfile() const {
    const auto* p = gptpField(11);
    return p ? std::optional(static_cast<VELGPTPProfile>(*p)) : std::nullopt;
}

bool IDeviceSettings::setGPTPProfile(VELGPTPProfile profile) {
    auto* p = mutableGptpField(11);
    // The comma makes the result true once the byte is stored; without it, writing a value of 0
    // would be reported as a failure. The other setters of this section do the same.
    return p && (*p = static_cast<uint8_t>(profile), true);
}

std::optional<VELGPTPRole> IDeviceSettings::getGPTPRole() const {
    const auto* p = gptpField(18);
    return p ? std::optional(static_cast<VELGPTPRole>(*p)) : std::nullopt;
}

bool IDeviceSettings::setGPTPRole(VELGPTPRole role) {
    auto* p = mutableGptpField(18);
    return p && (*p = static_cast<uint8_t>(role), true);
}

std::optional<uint8_t> IDeviceSettings::getGPTPEnabledPort() const {
    const auto* p = gptpField(19);
    return p ? std::optional(*p) : std::nullopt;
}

bool IDeviceSettings::setGPTPEnabledPort(uint8_t port) {
    auto* p = mutableGptpField(19);
    return p && (*p = port, true);
}

std::optional<bool> IDeviceSettings::isGPTPClockSyntonizationEnabled() const {
    const auto* p = gptpField(20);
    // Any nonzero byte reads as enabled, while the setter stores exactly 1 or 0. The Linux
    // switches below work the same way.
    return p ? std::optional(*p != 0) : std::nullopt;
}

bool IDeviceSettings::setGPTPClockSyntonizationEnabled(bool enable) {
    auto* p = mutableGptpField(20);
    return p && (*p = enable ? 1 : 0, true);
}

std::optional<bool> IDeviceSettings::getLinuxBootEnabled() {
    const auto* p = linuxField(0);
    return p ? std::optional(*p != 0) : std::nullopt;
}

bool IDeviceSettings::setLinuxBootEnabled(bool enable) {
    auto* p = mutableLinuxField(0);
    return p && (*p = enable ? 1 : 0, true);
}

std::optional<bool> IDeviceSettings::getExternalWifiAntennaEnabled() {
    const auto* p = linuxField(1);
    return p ? std::optional(*p != 0) : std::nullopt;
}

bool IDeviceSettings::setExternalWifiAntennaEnabled(bool enable) {
    auto* p = mutableLinuxField(1);
    return p && (*p = enable ? 1 : 0, true);
}

std::optional<LinuxConfigurationPort> IDeviceSettings::getLinuxConfigurationPort() {
    const auto* p = linuxField(2);
    if (!p)
        return std::nullopt;
    // Only 1 selects Ethernet01; each other byte, including values the setter would refuse, reads
    // as USB.
    return *p == 1 ? LinuxConfigurationPort::Ethernet01 : LinuxConfigurationPort::USB;
}

bool IDeviceSettings::setLinuxConfigurationPort(LinuxConfigurationPort port) {
    // Tested before the record is looked up, so a bad port is reported even on models without
    // Linux settings.
    if (static_cast<uint8_t>(port) > 1) {
        raise(Type::ParameterOutOfRange);
        return false;
    }
    auto* p = mutableLinuxField(2);
    return p && (*p = static_cast<uint8_t>(port), true);
}

// ---- slots that only models with the feature fill ----

namespace {
constexpr auto Warn = APIEvent::Severity::Warning;
}

// Base versions for models without the feature. These three setters by port number refuse without
// an event, while the matching getters warn; callers must go by the return value.
bool IDeviceSettings::setPhyMode(uint8_t, AELinkMode) {
    return false;
}
bool IDeviceSettings::setPhyEnable(uint8_t, bool) {
    return false;
}
bool IDeviceSettings::setPhySpeed(uint8_t, EthPhyLinkMode) {
    return false;
}
std::optional<AELinkMode> IDeviceSettings::getPhyMode(uint8_t) {
    raise(Type::SettingNotAvailable, Warn);
    return std::nullopt;
}
std::optional<bool> IDeviceSettings::getPhyEnable(uint8_t) {
    raise(Type::SettingNotAvailable, Warn);
    return std::nullopt;
}
std::optional<EthPhyLinkMode> IDeviceSettings::getPhySpeed(uint8_t) {
    raise(Type::SettingNotAvailable, Warn);
    return std::nullopt;
}
// Unlike the setters by port number, those that take a network do warn.
bool IDeviceSettings::setPhyRoleFor(Network, AELinkMode) {
    raise(Type::SettingNotAvailable, Warn);
    return false;
}
bool IDeviceSettings::setPhyEnableFor(Network, bool) {
    raise(Type::SettingNotAvailable, Warn);
    return false;
}
std::optional<AELinkMode> IDeviceSettings::getPhyRoleFor(Network) const {
    raise(Type::SettingNotAvailable, Warn);
    return std::nullopt;
}
std::optional<bool> IDeviceSettings::getPhyEnableFor(Network) const {
    raise(Type::SettingNotAvailable, Warn);
    return std::nullopt;
}
// An empty list is the whole answer here: no event is raised.
std::vector<EthPhyLinkMode> IDeviceSettings::getSupportedPhyLinkModesFor(Network) const {
    return {};
}
bool IDeviceSettings::setPhyLinkModeFor(Network, EthPhyLinkMode) {
    raise(Type::SettingNotAvailable, Warn);
    return false;
}
std::optional<EthPhyLinkMode> IDeviceSettings::getPhyLinkModeFor(Network) const {
    raise(Type::SettingNotAvailable, Warn);
    return std::nullopt;
}

// Defines the getter and setter of one on/off option. Both warn, and the getter's empty result
// keeps "not available" distinct from "off".
#define QORZEN_T1S_FLAG(getter, setter)                                                            \
    std::optional<bool> IDeviceSettings::getter(Network) const {                                   \
        raise(Type::SettingNotAvailable, Warn);                                                    \
        return std::nullopt;                                                                       \
    }                                                                                              \
    bool IDeviceSettings::setter(Network, bool) {                                                  \
        raise(Type::SettingNotAvailable, Warn);                                                    \
        return false;                                                                              \
    }
QORZEN_T1S_FLAG(isT1SPLCAEnabledFor, setT1SPLCAFor)
QORZEN_T1S_FLAG(isT1STerminationEnabledFor, setT1STerminationFor)
QORZEN_T1S_FLAG(isT1SBusDecodingBeaconsEnabledFor, setT1SBusDecodingBeaconsFor)
QORZEN_T1S_FLAG(isT1SBusDecodingAllEnabledFor, setT1SBusDecodingAllFor)
#undef QORZEN_T1S_FLAG

// These setters refuse without an event; their getters warn.
#define QORZEN_T1S_VALUE(getter, setter)                                                           \
    std::optional<uint8_t> IDeviceSettings::getter(Network) const {                                \
        raise(Type::SettingNotAvailable, Warn);                                                    \
        return std::nullopt;                                                                       \
    }                                                                                              \
    bool IDeviceSettings::setter(Network, uint8_t) {                                               \
        return false;                                                                              \
    }
QORZEN_T1S_VALUE(getT1SLocalIDFor, setT1SLocalIDFor)
QORZEN_T1S_VALUE(getT1SMaxNodesFor, setT1SMaxNodesFor)
QORZEN_T1S_VALUE(getT1STxOppTimerFor, setT1STxOppTimerFor)
QORZEN_T1S_VALUE(getT1SMaxBurstFor, setT1SMaxBurstFor)
QORZEN_T1S_VALUE(getT1SBurstTimerFor, setT1SBurstTimerFor)
QORZEN_T1S_VALUE(getT1SLocalIDAlternateFor, setT1SLocalIDAlternateFor)
#undef QORZEN_T1S_VALUE

std::optional<uint8_t> IDeviceSettings::getT1SMultiIDEnableMaskFor(Network) const {
    // The multi-ID accessors are written out because their setters warn, which those of the macro
    // above do not, and because two of them take a further argument.
    raise(Type::SettingNotAvailable, Warn);
    return std::nullopt;
}
bool IDeviceSettings::setT1SMultiIDEnableMaskFor(Network, uint8_t) {
    raise(Type::SettingNotAvailable, Warn);
    return false;
}
std::optional<uint8_t> IDeviceSettings::getT1SMultiIDFor(Network, uint8_t) const {
    raise(Type::SettingNotAvailable, Warn);
    return std::nullopt;
}
bool IDeviceSettings::setT1SMultiIDFor(Network, uint8_t, uint8_t) {
    raise(Type::SettingNotAvailable, Warn);
    return false;
}
std::optional<bool> IDeviceSettings::isPerfTestEnabled() const {
    raise(Type::SettingNotAvailable, Warn);
    return std::nullopt;
}
// Refuses without an event, although isPerfTestEnabled() warns.
bool IDeviceSettings::setPerfTestEnable(bool) {
    return false;
}
bool IDeviceSettings::setMiscIOAnalogOutputEnabled(uint8_t, bool) {
    // No severity is passed here or in the next setter, so raise() uses its default instead of the
    // warning used above.
    raise(Type::SettingNotAvailable);
    return false;
}
bool IDeviceSettings::setMiscIOAnalogOutput(uint8_t, MiscIOAnalogVoltage) {
    raise(Type::SettingNotAvailable);
    return false;
}

} // namespace qorzen
