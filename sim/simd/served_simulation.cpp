/*
 * Assembles simulated devices that act like ones left connected to a host, and adapts a device to
 * the callbacks the daemon works with. SimulateModel does the assembly: it settles the settings
 * block, stores it in the device state, then installs framing, handlers, information and disks.
 * That order matters, because BehaveAsAttached copies the block the device holds at that moment as
 * its defaults.
 */
#include "sim/simd/served_simulation.h"

#include "qorzen/base/disk_details.h"
#include "sim/simd/served_information.h"
#include "sim/simd/served_settings.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qorzen::sim {

namespace {

constexpr uint8_t Accepted = 1;
constexpr uint8_t Refused = 0;
// The shortest status report the host reads as one.
constexpr size_t StatusReportSize = 22;

// Reads two bytes, low byte first: 05 00 gives 5. The caller makes sure that `at + 1` is inside
// the vector.
uint16_t U16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The arguments of 0xA4: 00, version16 (5), length16, checksum16, block.
std::optional<std::vector<uint8_t>> WrittenBlock(const std::vector<uint8_t>& args) {
    constexpr size_t Header = 7;
    // The size is tested first, since the fields read below reach up to index 6.
    if (args.size() < Header || args[0] != 0x00 || U16(args, 1) != 5)
        return std::nullopt;
    std::vector<uint8_t> block(args.begin() + Header, args.end());
    // The length counts the block without the header: a block of 300 bytes needs 2C 01 in bytes 3
    // and 4.
    if (U16(args, 3) != static_cast<uint16_t>(block.size()))
        return std::nullopt;
    // The checksum covers the block alone, not the seven header bytes.
    const auto checksum = GSChecksum(block);
    if (!checksum || *checksum != U16(args, 5))
        return std::nullopt;
    return block;
}

} // namespace

// Each callback holds its own shared_ptr, so the device lives at least as long as the ServedDevice
// or a copy of it.
ServedDevice Serve(const std::shared_ptr<SimulatedDevice>& device, std::string serial) {
    ServedDevice served;
    served.serial = std::move(serial);
    served.fromHost = [device](std::span<const uint8_t> bytes) {
        device->receive(bytes);
    };
    served.attach = [device](ServedDevice::ToHost toHost, std::function<void()> drop) {
        device->attach({std::move(toHost), std::move(drop)});
    };
    served.detach = [device] {
        device->detach();
    };
    return served;
}

void BehaveAsAttached(SimulatedDevice& device) {
    // A copy, so that blocks the host writes later do not change what a defaults request restores.
    const std::vector<uint8_t> defaults = device.state().settingsBlock;
    // Captures a plain reference, as the handler belongs to the device itself; an owning pointer
    // would keep the device alive for good.
    device.on(Command::SetSettings, [&device](const HostFrame& frame) {
        const auto block = WrittenBlock(frame.arguments());
        if (block)
            device.configure([&](DeviceState& state) { state.settingsBlock = *block; });
        // A refused write leaves the held block untouched and still gets an answer, so the host
        // need not wait for its timeout.
        return std::vector{reply::Main51(Command::SetSettings, {block ? Accepted : Refused})};
    });
    device.on(Command::SaveSettings, [](const HostFrame&) {
        return std::vector{reply::Main51(Command::SaveSettings, {Accepted})};
    });
    device.on(Command::SetDefaultSettings, [&device, defaults](const HostFrame&) {
        device.configure([&](DeviceState& state) { state.settingsBlock = defaults; });
        return std::vector{reply::Main51(Command::SetDefaultSettings, {Accepted})};
    });
    device.on(Command::RequestStatusUpdate, [](const HostFrame&) {
        return std::vector{
            DevicePacket{Network::NetID::ResetStatus, std::vector<uint8_t>(StatusReportSize)}};
    });
}

void FrameAs(SimulatedDevice& device, const ModelInfo& model) {
    device.expectOmittedChecksums(model.omitChecksum);
}

void ServeDisks(SimulatedDevice& device, size_t count) {
    if (count == 0)
        return;
    // 8,388,608 sectors of 512 bytes make 4 GiB.
    constexpr uint64_t Sectors = 8 * 1024 * 1024;
    DiskDetails layout;
    // A count above DiskDetails::MaxDisks is cut to that maximum.
    layout.disks.assign(std::min(count, DiskDetails::MaxDisks), {true, true, true, Sectors, 512});
    device.serveDisks();
    device.configure([&](DeviceState& state) {
        state.diskDetails = DiskDetails::Encode(layout);
        // Three reports whose sector numbers fall from all to half (4,194,304) to none.
        state.formatProgress = {{1, Sectors}, {1, Sectors / 2}, {0, 0}};
    });
}

std::shared_ptr<SimulatedDevice> SimulateModel(const ModelInfo& model, uint32_t serial,
                                               std::optional<std::vector<uint8_t>> given) {
    std::vector<uint8_t> block(model.structureSize, 0);
    // A given block wins over the tree and is taken at its own length; without either the block
    // stays zeros of the model's size.
    if (given) {
        block = std::move(*given);
    } else if (!SettingsTreePath(model.className).empty()) {
        block = SettingsBlock(model.className);
        // SettingsBlock takes its size from the row found by class name, which has to agree with
        // the row passed in here.
        if (block.size() != model.structureSize)
            throw std::runtime_error("the " + std::string(model.className) +
                                     " settings block has " + std::to_string(block.size()) +
                                     " bytes, not " + std::to_string(model.structureSize));
    }
    auto device = std::make_shared<SimulatedDevice>();
    device->configure([&](DeviceState& state) {
        state.serial = serial;
        state.settingsBlock = block;
    });
    FrameAs(*device, model);
    // Has to follow the configure call above, or the defaults would be the block from before it.
    BehaveAsAttached(*device);
    DeviceInformation information;
    information.clock = std::chrono::system_clock::now() - std::chrono::seconds(2);
    AnswerInformation(*device, information);
    ServeDisks(*device, model.diskCount);
    return device;
}

std::set<RequestKey> IdentityRequests() {
    return {Command::RequestSerialNumber, Command::GetMainVersion, Command::GetSecondaryVersions,
            ExtendedCommand::GetComponentVersions, Command::RequestStatusUpdate};
}

} // namespace qorzen::sim
