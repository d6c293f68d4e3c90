/*
 * Checks the sections of named rows that zentra_hardware_info builds from a device's replies. A
 * test stages replies on the simulated device, opens the model and compares the result of
 * info.get(); the first test leaves the model closed to see what remains without traffic. Rows
 * whose request gets no answer are left out, and the rest still appear. The reply builders lay out
 * the bytes by hand, with 16-bit numbers low byte first.
 */
#include "core/device/zentra/zentra_hardware_info.h"
#include "sim/test_device.h"

#include <gtest/gtest.h>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using Sections = std::map<std::string, std::map<std::string, std::string>>;

// Hardware-information reply: date (day, month, year), revision, bootloader.
DevicePacket HardwareInfoReply(uint8_t day, uint8_t month, uint16_t year,
                               std::pair<uint8_t, uint8_t> revision,
                               std::pair<uint8_t, uint8_t> bootloader) {
    // The year 2023 is 0x07E7 and goes out as 0xE7, 0x07.
    return reply::Main51(Command::RequestHardwareInfo,
                         {0, day, month, static_cast<uint8_t>(year),
                          static_cast<uint8_t>(year >> 8), revision.first, revision.second, 0,
                          bootloader.first, bootloader.second});
}

// All-MAC reply: script-engine network number and address per entry.
DevicePacket MacReply(const std::vector<std::pair<uint8_t, std::array<uint8_t, 6>>>& entries) {
    // Two bytes of count, then eight bytes per entry: the network number, a zero and the six
    // address bytes. Two entries make a body of 18 bytes.
    std::vector<uint8_t> body{static_cast<uint8_t>(entries.size()), 0};
    for (const auto& [number, mac] : entries) {
        body.push_back(number);
        body.push_back(0);
        body.insert(body.end(), mac.begin(), mac.end());
    }
    return reply::Extended(ExtendedCommand::GetAllMACAddresses, body);
}

// The 66-byte script status: running flag, engine version (46), maximum
// size in KB (48), error byte (58).
DevicePacket ScriptStatusReply(bool running, uint16_t version, uint16_t maxSize, uint8_t errors) {
    std::vector<uint8_t> b(66);
    // The running flag is bit 2 of the first byte, hence 0x04 and not 1.
    b[0] = running ? 0x04 : 0x00;
    // Version 258 is 0x0102, stored as 2, 1. Reading the bytes the wrong way round would give 513,
    // so that value tests the order too.
    b[46] = static_cast<uint8_t>(version);
    b[47] = static_cast<uint8_t>(version >> 8);
    b[48] = static_cast<uint8_t>(maxSize);
    b[49] = static_cast<uint8_t>(maxSize >> 8);
    b[58] = errors;
    return DevicePacket{Network::NetID::ScriptStatus, b, DevicePacket::Form::Long};
}

// Network codes as they stand in the MAC reply; the rows are expected to name them "Ethernet 01"
// and "Ethernet 02".
constexpr uint8_t Ethernet01 = 29, Ethernet02 = 57;
constexpr std::array<uint8_t, 6> SerialMac{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};

class HardwareInfoTest : public ::testing::Test {
protected:
    // A failed ASSERT returns from this helper only; the test that called it goes on.
    void open() { ASSERT_TRUE(model->open()); }

    // The members are initialised in this order: the model needs sim, and info needs the model.
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<TestDevice> model = std::make_shared<TestDevice>(DeviceType::VELPell3, sim);
    qor::core::zentra_hardware_info info{model};
};

TEST_F(HardwareInfoTest, ADeviceThatAnswersNothingHasOnlyItsIdentity) {
    // Never opened: every request fails, the identity needs no traffic.
    const Sections expected{
        {"Hardware", {{"Hardware License", "Sim Model"}, {"Serial Number", "0A00YA"}}}};
    // The whole map is compared, so an empty section or an extra row would fail as well.
    EXPECT_EQ(info.get(), expected);
    EXPECT_TRUE(info.get_ext().empty());
}

TEST_F(HardwareInfoTest, AnsweringDeviceGivesEverySection) {
    // The 13 bytes not listed are zero and reappear in the "PCB Serial" row.
    std::array<uint8_t, 16> board{'A', 'B', 'C'};
    sim->answer(Command::RequestSerialNumber,
                {reply::SerialNumber(sim->state().serial, SerialMac, board)});
    // Ethernet 02 is sent before Ethernet 01, so the rows must be named by the number in each
    // entry and not by its position.
    sim->answer(
        ExtendedCommand::GetAllMACAddresses,
        {MacReply({{Ethernet02, {2, 2, 2, 2, 2, 0xab}}, {Ethernet01, {1, 1, 1, 1, 1, 0xcd}}})});
    sim->answer(Command::RequestHardwareInfo, {HardwareInfoReply(7, 11, 2023, {1, 0}, {2, 13})});
    sim->answer(Command::ScriptStatus, {ScriptStatusReply(false, 258, 512, 3)});
    open();

    const auto sections = info.get();
    ASSERT_TRUE(sections.count("Hardware"));
    const auto& hw = sections.at("Hardware");
    EXPECT_EQ(hw.at("Hardware Revision"), "1.0");
    EXPECT_EQ(hw.at("Bootloader Version"), "2.13");
    // Day 7 of month 11 is printed with the month first and without leading zeros.
    EXPECT_EQ(hw.at("Manufacture Date"), "11/7/2023");
    EXPECT_EQ(hw.at("Serial Number"), "0A00YA");
    // The whole field, NULs included: the window trims it.
    EXPECT_EQ(hw.at("PCB Serial"), std::string("ABC") + std::string(13, '\0'));

    ASSERT_TRUE(sections.count("Network/IO"));
    // The serial reply carried SerialMac as well, but its plain "MAC Address" row must not appear
    // next to the addresses given per network.
    const std::map<std::string, std::string> network{
        {"MAC Address (Ethernet 01)", "01:01:01:01:01:cd"},
        {"MAC Address (Ethernet 02)", "02:02:02:02:02:ab"}};
    EXPECT_EQ(sections.at("Network/IO"), network);

    const std::map<std::string, std::string> runelet{{"Runelet Errors", "3"},
                                                     {"Runelet Max Size", "512KB"},
                                                     {"Runelet Status", "Inactive"},
                                                     {"Runelet Version", "258"}};
    EXPECT_EQ(sections.at("Runelet"), runelet);
    // A changed reply shows up in the next get(), so the script status is asked for again and not
    // kept from the first call.
    sim->answer(Command::ScriptStatus, {ScriptStatusReply(true, 258, 512, 0)});
    EXPECT_EQ(info.get().at("Runelet").at("Runelet Status"), "Active");
}

TEST_F(HardwareInfoTest, WithoutPerNetworkAddressesTheSerialReplysAddressIsShown) {
    sim->answer(Command::RequestSerialNumber,
                {reply::SerialNumber(sim->state().serial, SerialMac, std::array<uint8_t, 16>{})});
    // The request is answered, but with a count of zero. That is enough for the address from the
    // serial reply to be used, in a row that names no network.
    sim->answer(ExtendedCommand::GetAllMACAddresses, {MacReply({})});
    open();

    const auto sections = info.get();
    const std::map<std::string, std::string> network{{"MAC Address", "0a:1b:2c:3d:4e:5f"}};
    EXPECT_EQ(sections.at("Network/IO"), network);
    // An all-zero board serial is no serial.
    EXPECT_FALSE(sections.at("Hardware").count("PCB Serial"));
    // No hardware-information reply: its three rows are left out.
    EXPECT_FALSE(sections.at("Hardware").count("Hardware Revision"));
}

} // namespace
