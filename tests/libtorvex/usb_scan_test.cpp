// The device scan over a stand-in sysfs tree, with descriptor blobs built
// here as a device would report them.
#include "libtorvex/libtorvex.h"
#include "sim/system_tree.h"
#include "sim/usb_descriptors.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using qorzen::sim::SystemTree;

using Blob = qorzen::sim::UsbDescriptors;
using qorzen::sim::BulkUsbDevice;
using Entry = SystemTree::UsbDevice;

// What one found record must show. An endpoint written as {} expects address 0 and packet size 0,
// so it checks that the scan kept none.
struct Expected {
    std::string path;
    std::string serial;
    uint16_t product;
    libtorvex_device_type type;
    // Follows the count in the configuration descriptor: 2 for configuration(2), and 0 when the
    // blob holds only a device descriptor.
    uint8_t interfaces;
    libtorvex_endpoint_info in;
    libtorvex_endpoint_info out;
};

// One scan: the tree's entries, the filters passed in and the records that must come back. Each
// path in `found` must differ, because the test looks records up by path.
struct ScanCase {
    const char* what;
    std::vector<Entry> entries;
    // Order matters: where two filters match the same device, the earlier one decides the type.
    std::vector<libtorvex_find_filter> filters;
    std::vector<Expected> found;
};

constexpr libtorvex_device_type D2XX = LIBTORVEX_DEVICE_TYPE_D2XX;
constexpr libtorvex_device_type D3XX = LIBTORVEX_DEVICE_TYPE_D3XX;
constexpr libtorvex_device_type FT260 = LIBTORVEX_DEVICE_TYPE_FT260;

// Each filter is a type, a vendor and a product. The last one names the same device as the second
// under another type, so 0x093C/0x1201 must come out as D3XX. If the scan let a later match win,
// it would come out as D2XX.
const std::vector<libtorvex_find_filter> Ours = {{D2XX, 0x093C, 0x0601},
                                                 {D3XX, 0x093C, 0x1201},
                                                 {FT260, 0x0403, 0x6030},
                                                 {D2XX, 0x093C, 0x1201}};

// Fields an entry leaves out take the defaults of Entry, and the usual path 001/007 and serial
// AB1234 come from there. The numbers are text ending in a newline, and the path pads them to
// three digits: "3\n" and "12\n" become 003/012. A number that is missing, empty or not numeric
// drops the entry instead of failing the scan.
std::vector<ScanCase> Cases() {
    return {
        {"D2XX pipes",
         {{.descriptors = BulkUsbDevice(0x093C, 0x0601).bytes}},
         Ours,
         {{"/dev/bus/usb/001/007", "AB1234", 0x0601, D2XX, 1, {0x81, 64}, {0x02, 64}}}},
        {"D3XX pipes, first matching filter wins",
         {{.descriptors = BulkUsbDevice(0x093C, 0x1201).bytes, .busnum = "3\n", .devnum = "12\n"}},
         Ours,
         {{"/dev/bus/usb/003/012", "AB1234", 0x1201, D3XX, 1, {0x82, 512}, {0x02, 64}}}},
        {"bridge keeps no endpoints",
         {{.descriptors = BulkUsbDevice(0x0403, 0x6030).bytes}},
         Ours,
         {{"/dev/bus/usb/001/007", "AB1234", 0x6030, FT260, 1, {}, {}}}},
        {"no serial file: listed with an empty serial",
         {{.descriptors = BulkUsbDevice(0x093C, 0x0601).bytes, .serial = std::nullopt}},
         Ours,
         {{"/dev/bus/usb/001/007", "", 0x0601, D2XX, 1, {0x81, 64}, {0x02, 64}}}},
        {"long serial cut to 15 characters",
         {{.descriptors = BulkUsbDevice(0x093C, 0x0601).bytes, .serial = "AB1234567890XYZW"}},
         Ours,
         {{"/dev/bus/usb/001/007", "AB1234567890XYZ", 0x0601, D2XX, 1, {0x81, 64}, {0x02, 64}}}},
        {"endpoints before the first interface are passed over, later ones overwrite",
         {{.descriptors = Blob()
                              .device(0x093C, 0x0601)
                              .endpoint(0x81, 8)
                              .configuration(2)
                              .endpoint(0x81, 16)
                              .interface(0)
                              .endpoint(0x81, 32)
                              .interface(1)
                              .endpoint(0x81, 64)
                              .bytes}},
         Ours,
         {{"/dev/bus/usb/001/007", "AB1234", 0x0601, D2XX, 2, {0x81, 64}, {}}}},
        {"a length byte running past the blob ends the walk",
         {{.descriptors = Blob()
                              .device(0x093C, 0x0601)
                              .configuration(1)
                              .interface(0)
                              .endpoint(0x81, 64)
                              .raw(std::string("\x07\x05\x02\x02\x40", 5))
                              .bytes}},
         Ours,
         {{"/dev/bus/usb/001/007", "AB1234", 0x0601, D2XX, 1, {0x81, 64}, {}}}},
        {"a zero length byte ends the walk",
         {{.descriptors = Blob()
                              .device(0x093C, 0x0601)
                              .configuration(1)
                              .interface(0)
                              .raw(std::string(2, '\0'))
                              .endpoint(0x81, 64)
                              .bytes}},
         Ours,
         {{"/dev/bus/usb/001/007", "AB1234", 0x0601, D2XX, 1, {}, {}}}},
        {"only a device descriptor: listed without configuration",
         {{.descriptors = Blob().device(0x093C, 0x0601).raw(std::string(1, '\0')).bytes}},
         Ours,
         {{"/dev/bus/usb/001/007", "AB1234", 0x0601, D2XX, 0, {}, {}}}},
        {"scan order is kept, and entries without a match, descriptors or numbers are skipped",
         {{.name = "1-1", .descriptors = BulkUsbDevice(0x093C, 0x0601).bytes},
          {.name = "1-1:1.0"},
          {.name = "1-2", .descriptors = BulkUsbDevice(0x1234, 0x0601).bytes},
          {.name = "1-3",
           .descriptors = BulkUsbDevice(0x093C, 0x0601).raw(std::string(4096, '\x01')).bytes},
          {.name = "1-4", .descriptors = BulkUsbDevice(0x093C, 0x0601).bytes, .busnum = "x\n"},
          {.name = "1-5", .descriptors = BulkUsbDevice(0x093C, 0x0601).bytes, .devnum = "\n"},
          {.name = "1-6",
           .descriptors = BulkUsbDevice(0x093C, 0x0601).bytes,
           .devnum = std::nullopt},
          {.name = "1-7", .descriptors = BulkUsbDevice(0x093C, 0x1201).bytes, .devnum = "8\n"}},
         Ours,
         {{"/dev/bus/usb/001/007", "AB1234", 0x0601, D2XX, 1, {0x81, 64}, {0x02, 64}},
          {"/dev/bus/usb/001/008", "AB1234", 0x1201, D3XX, 1, {0x82, 512}, {0x02, 64}}}},
        {"no filters", {{.descriptors = BulkUsbDevice(0x093C, 0x0601).bytes}}, {}, {}},
    };
}

// Each case gets a fresh tree, so no entry carries over from the case before. Every record that
// comes back is checked field by field against the one expected at its path.
TEST(UsbScan, FindsTheDevicesTheFiltersName) {
    for (const ScanCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        SystemTree tree;
        // The scan reports an error when this folder is missing, so it has to exist for a case to
        // end in LIBTORVEX_OK.
        tree.folder("/sys/bus/usb/devices");
        for (const Entry& e : c.entries)
            tree.usbDevice(e);
        // A non-null pointer and a count of 99 go in, so an empty result passes only if the call
        // itself writes null and 0.
        libtorvex_found_device** devices = reinterpret_cast<libtorvex_found_device**>(1);
        size_t count = 99;
        ASSERT_EQ(libtorvex_find_devices(c.filters.data(), c.filters.size(), &devices, &count),
                  LIBTORVEX_OK);
        // Fatal, because the loops below index `devices` up to `count`.
        ASSERT_EQ(count, c.found.size());
        // An empty result has no list at all, so there is nothing to look up or free.
        if (count == 0) {
            EXPECT_EQ(devices, nullptr);
            continue;
        }
        // The scan may list entries in any order the folder gives.
        for (const Expected& want : c.found) {
            SCOPED_TRACE(want.path);
            const libtorvex_found_device* got = nullptr;
            // With equal counts and distinct expected paths, finding every wanted path also shows
            // that no extra record came back.
            for (size_t i = 0; i < count; ++i)
                if (std::string(devices[i]->path) == want.path)
                    got = devices[i];
            ASSERT_NE(got, nullptr);
            // Left unset on purpose of the check below: all 16 bytes are compared, so the call
            // must fill the rest with zeros. "AB1234" needs ten of them, and a serial cut to 15
            // characters still ends in one.
            char serial[16];
            libtorvex_get_serial(got, serial);
            EXPECT_EQ(std::string(serial, 16),
                      want.serial + std::string(16 - want.serial.size(), '\0'));
            libtorvex_device_id id{};
            libtorvex_get_device_id(got, &id);
            EXPECT_EQ(id.product, want.product);
            libtorvex_device_type type{};
            libtorvex_get_device_type(got, &type);
            EXPECT_EQ(type, want.type);
            // Interfaces and endpoints have no getter in this test and are read straight from the
            // record.
            EXPECT_EQ(got->interface_count, want.interfaces);
            EXPECT_EQ(got->in_endpoint.address, want.in.address);
            EXPECT_EQ(got->in_endpoint.max_packet_size, want.in.max_packet_size);
            EXPECT_EQ(got->out_endpoint.address, want.out.address);
            EXPECT_EQ(got->out_endpoint.max_packet_size, want.out.max_packet_size);
        }
        // Entry i of the list must point at record i of one contiguous array, so the pointers step
        // by exactly one record.
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(devices[i], devices[0] + i) << "records lie in one allocation";
        // One call takes the whole list, and `got` pointed into it, so this comes after the last
        // look at a record.
        libtorvex_free_found(devices);
    }
}

// The tree stays empty, so the devices folder does not exist. That is a system error, unlike a
// folder without matching devices, which gives LIBTORVEX_OK and a count of 0.
TEST(UsbScan, FailsOnlyWithoutTheDevicesFolder) {
    SystemTree tree;
    libtorvex_found_device** devices = nullptr;
    // Any value other than 0 would do: it shows whether a failing call wrote to the count.
    size_t count = 42;
    EXPECT_EQ(libtorvex_find_devices(Ours.data(), Ours.size(), &devices, &count),
              LIBTORVEX_ERROR_SYSTEM);
    EXPECT_EQ(count, 42u) << "nothing is written on failure";
}

} // namespace
