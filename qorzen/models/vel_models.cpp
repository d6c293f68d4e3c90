/*
 * Works out which chips and firmware versions a device has and turns them into a bootloader
 * pipeline. getChipVersions leads that path: it refreshes the component list, may settle a build
 * variant or stack version in a member, and yields reports that are reshaped for FirmwareTables.
 * getChipInfo merely reads those members, so its choice depends on an earlier getChipVersions call
 * having filled them in.
 */
#include "qorzen/models/vel_models.h"

namespace qorzen {

namespace {

constexpr uint32_t WirelessStackComponent = 119;

std::vector<FirmwareTables::ReportedChip> reported(const std::vector<VersionReport>& reports) {
    std::vector<FirmwareTables::ReportedChip> chips;
    chips.reserve(reports.size());
    for (const VersionReport& r : reports)
        chips.push_back({r.id, r.name, r.major, r.minor});
    return chips;
}

// The result points into list, so use it before the list is refreshed again; null means no valid
// entry has that id.
const ComponentVersion* firstValid(const std::vector<ComponentVersion>& list, uint32_t id) {
    for (const ComponentVersion& component : list)
        if (component.valid && component.identifier == id)
            return &component;
    return nullptr;
}

} // namespace

QORZEN_MODEL_CTOR(VELTessel)
QORZEN_MODEL_CTOR(VELTessel2)
QORZEN_MODEL_CTOR(VELDorn)
QORZEN_MODEL_CTOR(VELBrontal)
QORZEN_MODEL_CTOR(VELBrontal2)
QORZEN_MODEL_CTOR(VELwBMS)
QORZEN_MODEL_CTOR(VELPellmax)

// Without component versions the Brontal family reports its two Zynq chips
// from the application-version list: entries 1 and 2 when there are three
// or more, else entry 0 for the main chip alone.
static std::vector<VersionReport>
appVersionReports(const std::vector<std::optional<DeviceAppVersion>>& versions, ChipID mainChip) {
    std::vector<VersionReport> out;
    auto add = [&](size_t index, ChipID id, const char* name) {
        // Missing entries are skipped: three versions with entry 1 empty yield the USB chip alone.
        if (index < versions.size() && versions[index])
            out.push_back({id, name, versions[index]->major, versions[index]->minor, 0, 0});
    };
    if (versions.size() >= 3) {
        add(1, mainChip, "ZCHIP");
        add(2, ChipID::VELBrontal_USB_ZCHIP, "USB ZCHIP");
    } else if (!versions.empty()) {
        add(0, mainChip, "ZCHIP");
    }
    return out;
}

std::vector<VersionReport> VELBrontal::getChipVersions(bool refreshComponents) {
    if (refreshComponents)
        refreshComponentVersions();
    // Device gets false because any wanted refresh has just been done.
    if (supportsComponentVersions())
        return Device::getChipVersions(false);
    return appVersionReports(versions, ChipID::VELBrontal_ZCHIP);
}

BootloaderPipeline VELBrontal::getBootloader() {
    // Gathered in its own statement so the refresh is finished before the other arguments below
    // are evaluated; within one call their order would be unspecified.
    const auto reports = reported(getChipVersions(true));
    return FirmwareTables::VELBrontalPipeline(reports, supportsComponentVersions(),
                                              overRawEthernet());
}

const std::vector<ChipInfo>& VELBrontal2::getChipInfo() const {
    return FirmwareTables::VELBrontal2Chips(t1sVariant == 1);
}

std::vector<VersionReport> VELBrontal2::getChipVersions(bool refreshComponents) {
    // While the variant is unknown this refreshes even if the caller passed false, because
    // getChipInfo picks its table by the result.
    if (t1sVariant == 2 && supportsComponentVersions()) {
        refreshComponentVersions();
        const ComponentVersion* zchip =
            firstValid(componentVersions, uint32_t(ChipID::VELBrontal2_ZCHIP));
        // A byte of 1 selects the CAN table; 2 leaves the question open for the next call, and
        // larger values are ignored.
        if (zchip && zchip->recordByte2 <= 2)
            t1sVariant = zchip->recordByte2;
    }
    if (refreshComponents)
        refreshComponentVersions();
    if (supportsComponentVersions())
        return Device::getChipVersions(false);
    return appVersionReports(versions, ChipID::VELBrontal2_ZCHIP);
}

BootloaderPipeline VELBrontal2::getBootloader() {
    return FirmwareTables::VELBrontal2Pipeline(reported(getChipVersions(true)));
}

const std::vector<ChipInfo>& VELwBMS::getChipInfo() const {
    return FirmwareTables::VELwBMSChips(wilVersion);
}

std::vector<VersionReport> VELwBMS::getChipVersions(bool refreshComponents) {
    if (wilVersion == 0 && supportsComponentVersions()) {
        refreshComponentVersions();
        const ComponentVersion* stack = firstValid(componentVersions, WirelessStackComponent);
        // A version is kept if FirmwareTables has chips for it; otherwise wilVersion stays 0 and
        // the next call looks again.
        if (stack && !FirmwareTables::VELwBMSChips(stack->dotVersion).empty())
            wilVersion = stack->dotVersion;
    }
    return Device::getChipVersions(refreshComponents);
}

std::string VELPellmax::getProductName() const {
    return editionName({{'K', "Kestrel PX-Max"}});
}

std::string VELPell2Base::getProductName() const {
    return editionName({{'K', "Kestrel PX-2"}, {'M', "Marrow VP2"}});
}

bool VELPell2Base::goOnline() {
    // A missing link or a failed send returns before online is touched.
    if (!com || !com->sendCommand(Command::EnableNetworkCommunication, true))
        return false;
    updateLEDState();
    online = true;
    return true;
}

// wire runs here and not in VELPell2Base, because virtual calls made during the base constructor
// would not reach this class's getPhyAddrOrPort.
VELPell2::VELPell2(const zendevice_t& record, const DriverFactory& makeDriver)
    : VELPell2Base(record, "VELPell2") {
    wire(makeDriver);
}

VELPell2ZL::VELPell2ZL(const zendevice_t& record, const DriverFactory& makeDriver)
    : VELPell2Base(record, "VELPell2ZL") {
    wire(makeDriver);
}

} // namespace qorzen
