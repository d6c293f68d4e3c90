#pragma once
// A settings class over a patterned block for the accessor tests: records sit
// where the layout says, and a record may run past the block's end, as a
// careless model's pointer would.

#include "qorzen/device/idevice_settings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace pd_testing {

class PatternSettings : public qorzen::IDeviceSettings {
public:
    using NetID = qorzen::Network::NetID;
    using Network = qorzen::Network;

    struct Layout {
        std::map<NetID, size_t> can, lsft, canfd, swcan, lin;
        std::optional<size_t> termination, gptp, linuxAt;
        std::vector<std::vector<Network>> groups;
    };

    PatternSettings(qorzen::Device* device, Layout layout, size_t size)
        : IDeviceSettings(device, size), layout(std::move(layout)) {}

    // A loaded test machine can miss the device's own 50 ms.
    void setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) {
        readTimeout = read;
        writeTimeout = write;
    }

    // Loads `block` into both copies as a read would.
    void load(std::vector<uint8_t> block) {
        deviceBlock = block;
        editableBlock = std::move(block);
        blockLoaded = true;
    }

    const qorzen::CANSettings* getCANSettingsFor(Network n) const override {
        return find<qorzen::CANSettings>(layout.can, n);
    }
    const qorzen::CANSettings* getLSFTCANSettingsFor(Network n) const override {
        return find<qorzen::CANSettings>(layout.lsft, n);
    }
    const qorzen::CANFDSettings* getCANFDSettingsFor(Network n) const override {
        return find<qorzen::CANFDSettings>(layout.canfd, n);
    }
    const qorzen::SWCANSettings* getSWCANSettingsFor(Network n) const override {
        return find<qorzen::SWCANSettings>(layout.swcan, n);
    }
    const qorzen::LINSettings* getLINSettingsFor(Network n) const override {
        return find<qorzen::LINSettings>(layout.lin, n);
    }
    std::vector<std::vector<Network>> getTerminationGroups() const override {
        return layout.groups;
    }
    const uint64_t* getTerminationEnables() const override {
        return at<const uint64_t>(deviceBlock, layout.termination);
    }
    const qorzen::GPTPSettings* getGPTPSettings() const override {
        return at<const qorzen::GPTPSettings>(deviceBlock, layout.gptp);
    }
    qorzen::GPTPSettings* getMutableGPTPSettings() override {
        return at<qorzen::GPTPSettings>(editableBlock, layout.gptp);
    }
    const qorzen::LinuxSettings* getLinuxSettings() const override {
        return at<const qorzen::LinuxSettings>(deviceBlock, layout.linuxAt);
    }
    std::optional<qorzen::LinuxSettings*> getMutableLinuxSettings() override {
        if (!layout.linuxAt)
            return std::nullopt;
        return at<qorzen::LinuxSettings>(editableBlock, layout.linuxAt);
    }

    Layout layout;

private:
    // Only the start is checked against the block: the record may overhang.
    template <class T, class Block> static T* at(Block& block, std::optional<size_t> offset) {
        if (!offset || *offset >= block.size())
            return nullptr;
        return reinterpret_cast<T*>(block.data() + *offset);
    }
    template <class T>
    const T* find(const std::map<NetID, size_t>& places, const Network& n) const {
        const auto it = places.find(n.getNetID());
        return it == places.end() ? nullptr : at<const T>(deviceBlock, it->second);
    }
};

} // namespace pd_testing
