/*
 * Runs model objects through probes and checks behaviour that depends on received messages,
 * reported versions, transport or serial number. MakeProbe builds a model by class name,
 * optionally with a raw Ethernet flag and a serial; the tests then set fields such as
 * bootloaderVersion, versions or componentVersions in place of a device's answers and read the
 * results back. Order matters for the firmware tests: getChipVersions turns the reported versions
 * into a stored variant, and getChipInfo then names the image for it. Outgoing traffic is checked
 * as the list of byte strings the probe's driver recorded.
 */
#include "qorzen/event/event_manager.h"
#include "tests/qorzen/models/model_probe.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qorzen;
using namespace qorzen::test;

namespace {

// Wraps bytes as a message on the DeviceStatus network. The length counts as much as the values,
// because several handlers ignore a message that is too short.
std::shared_ptr<RawMessage> status(std::vector<uint8_t> bytes) {
    auto message = std::make_shared<RawMessage>();
    message->network = Network(Network::NetID::DeviceStatus);
    message->data = std::move(bytes);
    return message;
}

// Errors stay with the thread that raised them until asked for.
APIEvent::Type lastError() {
    return EventManager::GetInstance().getLastError().getType();
}

// Three results, so that a field no message has filled stays distinct from one stored as false.
// Testing the optional alone would tell whether a value exists, not what it is.
std::string text(const std::optional<bool>& v) {
    return v ? (*v ? "on" : "off") : "-";
}

template <class Model> std::string statuses(Probe<Model>& p) {
    return text(p.backupPowerGood) + " " + text(p.backupPowerEnabled) + " " +
           text(p.usbHostPowerStatus) + " " + text(p.ethActivationStatus);
}

// Status bytes: backup power good, backup power enabled, USB host power,
// Ethernet activation (each "-" while never stored).
TEST(ModelBehaviour, DeviceStatusMessages) {
    {
        auto onyx2 = MakeProbe<ZentraONYX2>("ZentraONYX2");
        // Nine bytes are one too few for this handler, so nothing is stored, not even from the
        // bytes that are present. The ten-byte message with the same leading values then fills the
        // four fields.
        onyx2->handleDeviceStatus(status({1, 0, 1, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(statuses(*onyx2), "- - - -");
        onyx2->handleDeviceStatus(status({1, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(statuses(*onyx2), "on off on off");
    }
    {
        auto brontal = MakeProbe<VELBrontal>("VELBrontal");
        // Three bytes store nothing. With four, index 3 supplies the Ethernet activation, and 0x80
        // counts as on, so comparing that byte with 1 would break this case.
        brontal->handleDeviceStatus(status({0x80, 0x80, 0x80}));
        EXPECT_EQ(statuses(*brontal), "- - - -");
        brontal->handleDeviceStatus(status({0, 0, 0, 0x80}));
        EXPECT_EQ(statuses(*brontal), "- - - on");
    }
    {
        auto tessel2 = MakeProbe<VELTessel2>("VELTessel2");
        // The three leading ones must not reach the power fields. The 0 at index 3 is stored as
        // off, which differs from the dash of an unset field.
        tessel2->handleDeviceStatus(status({1, 1, 1, 0}));
        EXPECT_EQ(statuses(*tessel2), "- - - off");
    }
    {
        auto el = MakeProbe<Tollbus4_2EL>("Tollbus4_2EL");
        // A single byte is too short here, whatever its value. The message {1, 0} is long enough
        // and reads as on.
        el->handleDeviceStatus(status({1}));
        EXPECT_EQ(statuses(*el), "- - - -");
        el->handleDeviceStatus(status({1, 0}));
        EXPECT_EQ(statuses(*el), "- - - on");
    }
    {
        auto jade = MakeProbe<ZentraJADE>("ZentraJADE");
        // A 1 at index 3 does not switch the activation on for this model, so the handlers above
        // cannot be reused for it unchanged.
        jade->handleDeviceStatus(status({0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(statuses(*jade), "- - - off");
    }
    {
        // An activation line but no status handling.
        auto lark3 = MakeProbe<PlainModel<DeviceType::VELLark3>>("VELLark3");
        lark3->handleDeviceStatus(status({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
        EXPECT_EQ(statuses(*lark3), "- - - -");
    }
}

TEST(ModelBehaviour, ONYX2VersionValidationNeedsABootloaderAbove4_2) {
    auto onyx2 = MakeProbe<ZentraONYX2>("ZentraONYX2");
    // No bootloader version is known yet, and an unknown version has to answer no.
    EXPECT_FALSE(onyx2->supportsSwVersionValidate());
    // Versions compare major first, then minor: 5.0 passes although its minor is below 2, 3.9
    // fails although its minor is above it, and 4.2 itself is excluded.
    const std::pair<std::pair<uint8_t, uint8_t>, bool> cases[] = {
        {{4, 2}, false}, {{4, 3}, true}, {{5, 0}, true}, {{3, 9}, false}};
    for (const auto& [version, expected] : cases) {
        onyx2->bootloaderVersion = version;
        // The numbers are cast to int for the failure text, since a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(onyx2->supportsSwVersionValidate(), expected)
            << int(version.first) << "." << int(version.second);
    }
    EXPECT_TRUE(
        MakeProbe<PlainModel<DeviceType::ONYX3>>("ZentraONYX3")->supportsSwVersionValidate());
}

TEST(ModelBehaviour, ONYX2OverRawEthernetIsReadOnly) {
    // The flag fixes the transport when the probe is made, so seeing both answers takes two
    // probes.
    EXPECT_TRUE(MakeProbe<ZentraONYX2>("ZentraONYX2", true)->getSettings()->readOnly);
    EXPECT_FALSE(MakeProbe<ZentraONYX2>("ZentraONYX2", false)->getSettings()->readOnly);
    // Only the ONYX 2 reacts to the transport this way.
    EXPECT_FALSE(MakeProbe<Tollbus4_2EL>("Tollbus4_2EL", true)->getSettings()->readOnly);
}

// The core phase depends on the variant; an update must never run without it.
TEST(ModelBehaviour, ONYX2PipelineWaitsForItsVariant) {
    auto onyx2 = MakeProbe<ZentraONYX2>("ZentraONYX2");
    // Not open: the variant cannot be asked for, so there is nothing to run.
    EXPECT_TRUE(onyx2->getBootloader().phases.empty());
    // The value 2 marks a variant not settled yet. The chip list still names a default core image
    // at this point, and the empty pipeline is what keeps it from being flashed.
    EXPECT_EQ(onyx2->coreVariant, 2);
    EXPECT_EQ(onyx2->getChipInfo()[2].imageName, std::string("onyx2_core"));

    // Collects the chip numbers of the flash phases in pipeline order. The type is tested first
    // because static_cast does no check of its own.
    auto flashedChips = [](const BootloaderPipeline& p) {
        std::vector<int> chips;
        for (const auto& phase : p.phases)
            if (phase->getType() == BootloaderPhase::Flash)
                chips.push_back(int(static_cast<const FlashPhase&>(*phase).chip));
        return chips;
    };
    // With bootloader 5.0, getBootloader settles the variant without a separate call: coreVariant
    // becomes 1, the middle chip is 105 and the core image name changes.
    onyx2->bootloaderVersion = {{5, 0}};
    EXPECT_EQ(flashedChips(onyx2->getBootloader()), (std::vector<int>{39, 105, 43}));
    EXPECT_EQ(onyx2->coreVariant, 1);
    EXPECT_EQ(onyx2->getChipInfo()[2].imageName, std::string("onyx2_core_sg4"));

    // A fresh probe is needed because the first one already holds variant 1. Here getChipVersions
    // settles it before the pipeline is requested: 4.9 gives variant 0 and middle chip 41.
    auto standard = MakeProbe<ZentraONYX2>("ZentraONYX2");
    standard->bootloaderVersion = {{4, 9}};
    standard->getChipVersions(false);
    EXPECT_EQ(standard->coreVariant, 0);
    EXPECT_EQ(flashedChips(standard->getBootloader()), (std::vector<int>{39, 41, 43}));
}

TEST(ModelBehaviour, GlimbusNeverGoesOnline) {
    auto glimbus = MakeProbe<Glimbus>("Glimbus");
    // Takes out an error that an earlier test may have left on this thread, so the check below
    // sees the one goOnline raises.
    lastError();
    EXPECT_FALSE(glimbus->goOnline());
    EXPECT_EQ(lastError(), APIEvent::Type::OnlineNotSupported);
    // The read above already took the first error, so the one found after this call must come from
    // goOffline.
    EXPECT_FALSE(glimbus->goOffline());
    EXPECT_EQ(lastError(), APIEvent::Type::OnlineNotSupported);
    EXPECT_FALSE(glimbus->isOnline());
    EXPECT_TRUE(glimbus->driver().written().empty());
    EXPECT_FALSE(glimbus->isSupportedTXNetwork(Network(Network::NetID::DWCAN_01)));
    EXPECT_EQ(glimbus->getNetworkCountByType(Network::Type::CAN), 0u);
}

TEST(ModelBehaviour, Pell2GoesOnlineWithOneCommand) {
    auto pell2 = MakeProbe<VELPell2>("VELPell2");
    ASSERT_TRUE(pell2->goOnline());
    EXPECT_TRUE(pell2->isOnline());
    // The complete list is compared, so an extra message, a missing one or a swapped order fails
    // as well.
    const auto written = pell2->driver().written();
    // Command 0x07 with its one argument, then the LED state as a device-network
    // message; no checksum and no pad byte on this model.
    EXPECT_EQ(written, (std::vector<std::vector<uint8_t>>{{0xAA, 0x2B, 0x07, 0x01, 0x00},
                                                          {0xAA, 0x30, 0x00, 0x06, 0x00, 0x00}}));

    auto closed = MakeProbe<VELPell2ZL>("VELPell2ZL");
    // With the driver closed the command cannot go out, and the failed call must leave the model
    // offline.
    closed->driver().opened = false;
    EXPECT_FALSE(closed->goOnline());
    EXPECT_FALSE(closed->isOnline());
}

TEST(ModelBehaviour, ONYXStartsItsLinkWithOneRawByte) {
    auto onyx = MakeProbe<ZentraONYX>("ZentraONYX");
    // The result follows the driver: true while it is open and the byte goes out, false once it is
    // closed.
    EXPECT_TRUE(onyx->afterCommunicationOpen());
    EXPECT_EQ(onyx->driver().written(), (std::vector<std::vector<uint8_t>>{{0x41}}));
    onyx->driver().opened = false;
    EXPECT_FALSE(onyx->afterCommunicationOpen());
    EXPECT_TRUE(MakeProbe<PlainModel<DeviceType::ONYX3>>("ZentraONYX3")->afterCommunicationOpen());
}

TEST(ModelBehaviour, ProductNamesOfPartnerEditions) {
    const struct {
        const char* serialEnd;
        std::string name;
    } cases[] = {{"K", "Kestrel NX-2"}, {"4", "Zentra ONYX 2"}, {"Z", "Zentra ONYX 2"}};
    for (const auto& c : cases) {
        // The last character of the serial selects the edition: O2123K gets a partner name, while
        // O21234 and O2123Z keep the model's own. The name depends on model and letter together,
        // since K gives a different one for YE123K below.
        const std::string serial = std::string("O2123") + c.serialEnd;
        EXPECT_EQ(MakeProbe<ZentraONYX2>("ZentraONYX2", false, serial.c_str())->getProductName(),
                  c.name);
    }
    EXPECT_EQ(MakeProbe<VELPell2ZL>("VELPell2ZL", false, "PZ123M")->getProductName(), "Marrow VP2");
    EXPECT_EQ(MakeProbe<Tollbus4_4>("Tollbus4_4", false, "Y4123R")->getProductName(),
              "Rime Link 44");
    EXPECT_EQ(MakeProbe<Tollbus4_2EL>("Tollbus4_2EL", false, "YE123K")->getProductName(),
              "Kestrel TB-42EL");
    // Only the editions' own models take the edition letters.
    EXPECT_EQ(MakeProbe<PlainModel<DeviceType::Tollbus4_1>>("Tollbus4_1", false, "Y1123K")
                  ->getProductName(),
              "Tollbus 4-1");
    EXPECT_EQ(MakeProbe<PlainModel<DeviceType::VELLark2>>("VELLark2")->describe(),
              "VEL-Lark 2 L20300");
}

TEST(ModelBehaviour, PhyAddressOfThePell2Family) {
    // The catalogue gives both classes the same type and product id, yet their addresses differ,
    // so the address cannot be looked up by type.
    EXPECT_EQ(MakeProbe<VELPell2>("VELPell2")->getPhyAddrOrPort(), 6u);
    EXPECT_EQ(MakeProbe<VELPell2ZL>("VELPell2ZL")->getPhyAddrOrPort(), 1u);
}

TEST(ModelBehaviour, MiscIOPinsOfTheONYX2) {
    auto onyx2 = MakeProbe<ZentraONYX2>("ZentraONYX2");
    // Writes a pin as its number, then d for digital, s for otherFlag and a for analog, then a
    // space. Pin 5 with the first two flags becomes "5ds ".
    auto pins = [](const std::vector<MiscIOPin>& list) {
        std::string out;
        for (const auto& p : list)
            out += std::to_string(p.number) + (p.digital ? "d" : "") + (p.otherFlag ? "s" : "") +
                   (p.analog ? "a" : "") + " ";
        return out;
    };
    EXPECT_EQ(pins(onyx2->getMiscIO()), "5ds 6ds ");
    EXPECT_EQ(pins(onyx2->getEMiscIO()), "1dsa 2dsa ");
    EXPECT_TRUE(MakeProbe<VELTessel>("VELTessel")->getMiscIO().empty());
}

TEST(ModelBehaviour, QuartzjadeTakesEveryNetwork) {
    auto jade = MakeProbe<ZentraJADE>("ZentraJADE");
    // The catalogue's transmit column for this model is "none", so this yes does not come from the
    // list.
    EXPECT_TRUE(jade->isSupportedTXNetwork(Network(Network::NetID::DWCAN_16)));
    EXPECT_TRUE(jade->isSupportedRXNetwork(Network(Network::NetID::AE_13)));
    auto onyx3 = MakeProbe<PlainModel<DeviceType::ONYX3>>("ZentraONYX3");
    auto flexray = MakeProbe<ZentraONYX3FlexRay>("ZentraONYX3FlexRay");
    EXPECT_TRUE(onyx3->isSupportedTXNetwork(Network(Network::NetID::DWCAN_16)));
    EXPECT_FALSE(flexray->isSupportedTXNetwork(Network(Network::NetID::DWCAN_16)));
    // Receiving and transmitting are answered separately: this model receives the FlexRay network
    // but refuses to send on it.
    auto dorn = MakeProbe<VELDorn>("VELDorn");
    EXPECT_TRUE(dorn->isSupportedRXNetwork(Network(Network::NetID::FlexRay_01A)));
    EXPECT_FALSE(dorn->isSupportedTXNetwork(Network(Network::NetID::FlexRay_01A)));
    // The second CAN network of the ONYX is DW CAN 08.
    auto onyx = MakeProbe<ZentraONYX>("ZentraONYX");
    EXPECT_EQ(onyx->getNetworkByNumber(Network::Type::CAN, 2).getNetID(), Network::NetID::DWCAN_08);
}

ComponentVersion component(uint32_t id, uint32_t version, uint8_t info = 0) {
    // Builds an entry as if a device had reported it. The info value lands in recordByte2, which
    // selects the image in the second group of cases below.
    ComponentVersion c;
    c.valid = true;
    c.identifier = id;
    c.dotVersion = version;
    c.recordByte2 = info;
    return c;
}

// No device answers here, so the component list stays as the test sets it.
TEST(ModelBehaviour, FirmwareVariantsFromReportedComponents) {
    {
        auto wbms = MakeProbe<VELwBMS>("VELwBMS");
        EXPECT_TRUE(wbms->getChipInfo().empty());
        wbms->componentVersions = {component(119, 0x0203000B)}; // 2.3.0.11: unknown stack
        wbms->getChipVersions(false);
        EXPECT_EQ(wbms->wilVersion, 0u);
        wbms->componentVersions = {component(119, 0x0203020B), component(119, 0x0200091A)};
        wbms->getChipVersions(false);
        EXPECT_EQ(wbms->wilVersion, 0x0203020Bu);
        ASSERT_EQ(wbms->getChipInfo().size(), 1u);
        EXPECT_STREQ(wbms->getChipInfo()[0].imageName, "vel_bms_mchip_WIL_2_3_kxf");
    }
    for (const auto& [info, image] : {std::pair{uint8_t(1), "VELBrontal2_T1S_CAN_SW_bin"},
                                      std::pair{uint8_t(0), "VELBrontal2_T1S_LIN_SW_bin"},
                                      std::pair{uint8_t(2), "VELBrontal2_T1S_LIN_SW_bin"},
                                      std::pair{uint8_t(3), "VELBrontal2_T1S_LIN_SW_bin"}}) {
        auto b2 = MakeProbe<VELBrontal2>("VELBrontal2");
        b2->componentVersions = {component(131, 0x1100, info)};
        // This call has to come before getChipInfo, because it stores the variant that picks the
        // image. Info 1 gives the CAN image, 0 and 2 the LIN one, and 3 is stored as 2. The major
        // number 0x11 comes from bits 8 to 15 of 0x1100.
        const auto reports = b2->getChipVersions(false);
        EXPECT_STREQ(b2->getChipInfo()[0].imageName, image) << int(info);
        EXPECT_EQ(b2->t1sVariant, info <= 2 ? info : 2);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].major, 0x11);
    }
}

TEST(ModelBehaviour, BrontalVersionsWithoutComponentList) {
    auto brontal = MakeProbe<VELBrontal>("VELBrontal");
    // Asks the model again on each call, so a change to versions shows up in the next text.
    auto render = [&] {
        std::string out;
        for (const auto& r : brontal->getChipVersions(false))
            out += std::to_string(int(r.id)) + " " + r.name + " " + std::to_string(r.major) + "." +
                   std::to_string(r.minor) + "; ";
        return out;
    };
    EXPECT_EQ(render(), "");
    // The meaning of a position depends on the list length. With two entries chip 89 takes the
    // first, 3.1. With three it takes the second, 4.2, and chip 88 takes the third, 5.3. An empty
    // second entry drops chip 89 from the reports.
    brontal->versions = {DeviceAppVersion{3, 1}, DeviceAppVersion{4, 2}};
    EXPECT_EQ(render(), "89 ZCHIP 3.1; ");
    brontal->versions = {DeviceAppVersion{3, 1}, DeviceAppVersion{4, 2}, DeviceAppVersion{5, 3}};
    EXPECT_EQ(render(), "89 ZCHIP 4.2; 88 USB ZCHIP 5.3; ");
    brontal->versions = {DeviceAppVersion{3, 1}, std::nullopt, DeviceAppVersion{5, 3}};
    EXPECT_EQ(render(), "88 USB ZCHIP 5.3; ");

    // Single-chip by transport without component versions.
    auto chipOf = [](const BootloaderPipeline& p) {
        // Reads the first phase as a flash phase; at() throws if the pipeline is empty instead of
        // reading past its end.
        return int(static_cast<const FlashPhase&>(*p.phases.at(0)).chip);
    };
    EXPECT_EQ(chipOf(MakeProbe<VELBrontal>("VELBrontal", true)->getBootloader()), 89);
    EXPECT_EQ(chipOf(MakeProbe<VELBrontal>("VELBrontal", false)->getBootloader()), 88);

    // Brontal 2: neither chip reported, nothing to update.
    EXPECT_TRUE(MakeProbe<VELBrontal2>("VELBrontal2")->getBootloader().phases.empty());
}

} // namespace
