// The local firmware store over real folders: a staged application resource
// directory as the shipped store and a temporary HOME as the per-user one.
#include "core/firmware/fw_source.h"
#include "core/firmware/partial_file.h"
#include "sim/extract_file.h"
#include "tests/support/firmware_sandbox.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using qor::core::fw_build_type;
using qor::core::fw_extract;
using qor::core::fw_listing;
using qor::core::fw_source;
using qor::core::fw_version;
using qor::testing::extract_file;
using qor::testing::firmware_sandbox;

// A package of that version with one chip named after the id.
extract_file package(fw_version version, std::string const& id, bool beta = false,
                     std::uint8_t content = 1) {
    // The given byte comes first in the three-byte image, so a test can tell by image[0] which of
    // several copies of a package was read. For the id onyx3 the chip is onyx3_kxf.
    return std::move(extract_file(version, beta).chip(id + "_kxf", {1, 0}, {content, 2, 3}));
}

// The listing as "version[b]: sorted ids" lines, newest first.
std::vector<std::string> shown(fw_listing const& listing) {
    std::vector<std::string> lines;
    for (auto const& [version, ids] : listing) {
        std::string line = version.to_string() + (version.type == fw_build_type::beta ? "b" : "");
        line += ":";
        // The set puts the ids in a fixed order for comparison; it also folds duplicates, so an id
        // listed twice would not show up here.
        for (auto const& id : std::set<std::string>(ids.begin(), ids.end()))
            line += " " + id;
        lines.push_back(line);
    }
    return lines;
}

// Tests lay out files under app and user first and open an fw_source afterwards. Both paths are
// set when the fixture is constructed, which is before SetUp runs, so they have to stay valid
// across reset().
class fw_source_test : public testing::Test {
protected:
    // Resetting before as well as after each test keeps files left by an interrupted run out of
    // the next one.
    void SetUp() override { firmware_sandbox::reset(); }
    void TearDown() override { firmware_sandbox::reset(); }

    fs::path const app = firmware_sandbox::app_store();
    fs::path const user = firmware_sandbox::user_store();
};

TEST_F(fw_source_test, without_stores_the_per_user_one_is_made_and_nothing_is_listed) {
    // Without this the next check could pass on a folder that was there already.
    ASSERT_FALSE(fs::exists(user));
    fw_source store(nullptr, nullptr, "");
    EXPECT_TRUE(fs::is_directory(user));
    EXPECT_EQ(store.app_version().to_string(), "0.0.0.0");
    EXPECT_TRUE(store.get_local_files().empty());
    EXPECT_EQ(store.get_latest_local().to_string(), "0.0.0.0");
    EXPECT_EQ(store.get_latest_local("velpell3").to_string(), "0.0.0.0");
    EXPECT_FALSE(store.get_firmware("velpell3", {3, 1}));
    EXPECT_TRUE(store.get_chip_versions("velpell3", {3, 1}).empty());
    // Nothing is asserted: removing from a store without that version has to return quietly, and
    // an exception would fail the test.
    store.remove_firmware("velpell3", {3, 1});
}

TEST_F(fw_source_test, what_a_version_folder_lists) {
    struct {
        char const* folder;
        char const* file;
        extract_file content;
        bool listed;
    } const cases[] = {
        {"3.1", "velpell3.bin", package({3, 1}, "velpell3"), true},
        {"03.01.0.0", "onyx3.bin", package({3, 1}, "onyx3"), true},
        {"3.1.0.0", "tbus4.bin", package({3, 1}, "tbus4"), true},
        // The extension is not looked at.
        {"3.1", "vellark.pkg", package({3, 1}, "vellark"), true},
        {"word", "velholm.bin", package({3, 1}, "velholm"), false},
        {"3.1.0", "velholm.bin", package({3, 1}, "velholm"), false},
        // The header's version must be the folder's.
        {"3.2", "velmarl.bin", package({3, 1}, "velmarl"), false},
        {"3.1", "tollbus3.bin", package({3, 1}, "tollbus3"), false},
        {"3.1", "VELPELL2.bin", package({3, 1}, "VELPELL2"), false},
        {"3.1", ".velpell2.bin.pivotdesk-partial-x1y2z3", package({3, 1}, "velpell2"), false},
    };
    // This loop also creates the folder 3.1 that the bare streams below write into, as
    // std::ofstream makes no folders.
    for (auto const& c : cases)
        ASSERT_TRUE(c.content.write(user / c.folder / c.file)) << c.folder << "/" << c.file;
    // Not beginning "FW", and too short.
    std::ofstream(user / "3.1" / "velbms.bin") << "MZ not a package at all";
    std::ofstream(user / "3.1" / "glimbus.bin") << "FW12";
    // Entries named as versions that are no folders.
    std::ofstream(user / "9.9") << "x";

    // Opened only after all files are in place, so whatever opening does to the folders has
    // happened before the listing is compared.
    fw_source store(nullptr, nullptr, "");
    EXPECT_EQ(shown(store.get_local_files()),
              std::vector<std::string>{"3.1.0.0: onyx3 tbus4 vellark velpell3"});
    // Each listed package is found where it lies.
    for (auto const& [version, ids] : store.get_local_files())
        for (auto const& id : ids) {
            EXPECT_TRUE(store.get_firmware(id.c_str(), version)) << id;
            EXPECT_EQ(store.get_chip_versions(id.c_str(), version).size(), 1u) << id;
        }
    // The version in the header is held against the folder when loading too, not just when
    // listing: this file lies in 3.2 but says 3.1.
    EXPECT_FALSE(store.get_firmware("velmarl", {3, 2}));
}

TEST_F(fw_source_test, shipped_and_per_user_stores_together) {
    // Version 3.1 is split over both stores, and the shipped half mixes a release onyx3 with a
    // beta velpell3. Version 4.0 exists for the user alone and velpell3 has an older 2.9 there.
    ASSERT_TRUE(package({3, 0}, "onyx3").write(app / "3.0.0.0" / "onyx3.bin"));
    ASSERT_TRUE(package({3, 1}, "onyx3").write(app / "3.1" / "onyx3.bin"));
    ASSERT_TRUE(package({3, 1}, "velpell3", true).write(app / "3.1" / "velpell3.bin"));
    ASSERT_TRUE(package({3, 1}, "velpell2").write(user / "3.1.0.0" / "velpell2.bin"));
    ASSERT_TRUE(package({2, 9}, "velpell3").write(user / "2.9.0.0" / "velpell3.bin"));
    ASSERT_TRUE(package({4, 0}, "span", true).write(user / "4.0.0.0" / "span.bin"));

    fw_source store(nullptr, nullptr, "");
    // The newest shipped version counts, so the user's 4.0 does not raise it.
    EXPECT_EQ(store.app_version().to_string(), "3.1.0.0");
    // One beta package among the shipped ones of 3.1 is enough to make the version beta, although
    // onyx3 is a release.
    EXPECT_EQ(store.app_version().type, fw_build_type::beta);
    // 3.1 lies in both stores: the ids of either are listed.
    EXPECT_EQ(shown(store.get_local_files()),
              (std::vector<std::string>{"4.0.0.0b: span", "3.1.0.0: onyx3 velpell2 velpell3",
                                        "3.0.0.0: onyx3", "2.9.0.0: velpell3"}));
    EXPECT_EQ(store.get_latest_local().to_string(), "4.0.0.0");
    EXPECT_EQ(store.get_latest_local("velpell3").to_string(), "3.1.0.0");
    EXPECT_EQ(store.get_latest_local("tbus4").to_string(), "0.0.0.0");

    fw_listing shipped;
    // The static form reads one folder into the caller's listing. Here 3.1 carries the "b" that
    // the joined listing above lacks: versions compare by numbers only, so one key stands for both
    // stores' 3.1 and shows one build type.
    fw_source::get_local_files(app, shipped);
    EXPECT_EQ(shown(shipped),
              (std::vector<std::string>{"3.1.0.0b: onyx3 velpell3", "3.0.0.0: onyx3"}));

    // Every listed package loads, whichever store holds it.
    for (auto const& [version, ids] : store.get_local_files())
        for (auto const& id : ids) {
            auto const loaded = store.get_firmware(id.c_str(), version);
            EXPECT_TRUE(loaded) << id << " " << version.to_string();
            // Equality ignores the build type, so the beta velpell3 matches the key that is listed
            // as a release.
            EXPECT_EQ(loaded.get_version(), version);
            EXPECT_FALSE(store.get_chip_versions(id.c_str(), version).empty()) << id;
        }
    // A beta package lists its chips as beta.
    auto const chips = store.get_chip_versions("velpell3", {3, 1});
    // Has to stop the test on failure, since begin() of an empty container must not be
    // dereferenced below.
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips.begin()->second.type, fw_build_type::beta);
}

TEST_F(fw_source_test, the_shipped_version_is_read_from_the_shipped_store_first) {
    // The four copies differ in their first image byte. 3.1 is the newest shipped version, so the
    // shipped 0xAA wins there; for the older 3.0 the user's copy, 0xDD, goes first.
    ASSERT_TRUE(package({3, 1}, "onyx3", false, 0xAA).write(app / "3.1.0.0" / "onyx3.bin"));
    ASSERT_TRUE(package({3, 1}, "onyx3", false, 0xBB).write(user / "3.1.0.0" / "onyx3.bin"));
    ASSERT_TRUE(package({3, 0}, "onyx3", false, 0xCC).write(app / "3.0.0.0" / "onyx3.bin"));
    ASSERT_TRUE(package({3, 0}, "onyx3", false, 0xDD).write(user / "3.0.0.0" / "onyx3.bin"));
    fw_source store(nullptr, nullptr, "");
    // Loads anew on each call, so later changes to the files are seen through the same open store.
    // An empty image gives 0, which is none of the four marks.
    auto first_byte = [&](fw_version v) {
        std::vector<std::uint8_t> image;
        EXPECT_TRUE(store.get_firmware("onyx3", v).get_fw("onyx3_kxf", image));
        return image.empty() ? 0 : image[0];
    };
    EXPECT_EQ(first_byte({3, 1}), 0xAA);
    EXPECT_EQ(first_byte({3, 0}), 0xDD);

    // A damaged copy is passed over for one that loads.
    auto damaged = package({3, 0}, "onyx3").bytes();
    // One flipped bit in the last byte leaves the length and the beginning of the file as they
    // were, so a look at the first bytes would not notice it.
    damaged.back() ^= 1;
    ASSERT_TRUE(extract_file::write(user / "3.0.0.0" / "onyx3.bin", damaged));
    EXPECT_EQ(first_byte({3, 0}), 0xCC);
    // With the shipped copy gone only the damaged one is left, and the result is empty rather than
    // a broken package.
    fs::remove(app / "3.0.0.0" / "onyx3.bin");
    EXPECT_FALSE(store.get_firmware("onyx3", {3, 0}));
}

TEST_F(fw_source_test, import_codes_and_outs) {
    // The sources lie beside the shipped store, not in it, so they do not count as shipped
    // packages.
    fs::path const sources = firmware_sandbox::app_store().parent_path() / "sources";
    ASSERT_TRUE(package({3, 1}, "velpell3", true).write(sources / "velpell3.bin"));
    ASSERT_TRUE(package({3, 1}, "velpell3", false, 0x77).write(sources / "newer" / "velpell3.bin"));
    ASSERT_TRUE(package({3, 1}, "tollbus3").write(sources / "tollbus3.bin"));
    auto damaged = package({3, 2}, "velpell3").bytes();
    // Damage inside a package gives the same code as a file that never was one.
    damaged[20] ^= 1;
    ASSERT_TRUE(extract_file::write(sources / "damaged" / "velpell3.bin", damaged));
    std::ofstream(sources / "text.bin") << "just some text in a file";

    fw_source store(nullptr, nullptr, "");
    struct {
        fs::path source;
        bool overwrite;
        int code;
        char const* id;
        char const* version;
    } const cases[] = {
        {sources / "text.bin", false, fw_source::not_a_package, "", ""},
        {sources / "missing.bin", false, fw_source::not_a_package, "", ""},
        {sources / "damaged" / "velpell3.bin", false, fw_source::not_a_package, "", ""},
        {sources / "tollbus3.bin", false, fw_source::unknown_kind, "", ""},
        {sources / "velpell3.bin", false, fw_source::imported, "velpell3", "3.1.0.0b"},
        {sources / "newer" / "velpell3.bin", false, fw_source::already_present, "velpell3",
         "3.1.0.0"},
        {sources / "newer" / "velpell3.bin", true, fw_source::imported, "velpell3", "3.1.0.0"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source.string() + (c.overwrite ? " overwriting" : ""));
        std::string id, error;
        // Starts at a value no source has, so a version left unset in a row that expects one would
        // show as 9.9.9.9.
        fw_version version{9, 9, 9, 9};
        EXPECT_EQ(store.import_firmware(c.source, c.overwrite, &id, &version, &error), c.code);
        EXPECT_EQ(id, c.id);
        // An empty version text means the row makes no claim about the version, while the id is
        // compared in every row and stays empty for a refused source.
        if (*c.version) {
            EXPECT_EQ(version.to_string() + (version.type == fw_build_type::beta ? "b" : ""),
                      c.version);
        }
        // Even the refusals leave the error text empty; their code says enough. The text is filled
        // when copying fails, as the next test shows.
        EXPECT_EQ(error, "");
    }
    // The overwrite replaced the package; no temporary file stays behind.
    std::vector<std::uint8_t> image;
    ASSERT_TRUE(store.get_firmware("velpell3", {3, 1}).get_fw("velpell3_kxf", image));
    EXPECT_EQ(image[0], 0x77);
    std::vector<std::string> left;
    // Goes through the folder itself rather than the listing, which would pass over a leftover
    // partial file.
    for (auto const& e : fs::directory_iterator(user / "3.1.0.0"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"velpell3.bin"});
    // Nothing is written without the outs either.
    EXPECT_EQ(store.import_firmware(sources / "newer" / "velpell3.bin", false), 3);
}

TEST_F(fw_source_test, a_refused_copy_gives_its_reason_and_keeps_the_package) {
    fs::path const sources = firmware_sandbox::app_store().parent_path() / "sources";
    ASSERT_TRUE(package({3, 1}, "velpell3", false, 0x11).write(user / "3.1.0.0" / "velpell3.bin"));
    ASSERT_TRUE(package({3, 1}, "velpell3", false, 0x22).write(sources / "velpell3.bin"));
    ASSERT_TRUE(package({5, 0}, "onyx3").write(sources / "onyx3.bin"));
    fw_source store(nullptr, nullptr, "");

    // If the folder could not be made read-only the copy would succeed and the checks below would
    // mean nothing, so the test stops here.
    ASSERT_TRUE(firmware_sandbox::read_only(user / "3.1.0.0"));
    std::string error;
    // The id and version outs may be null while the error is still asked for.
    EXPECT_EQ(store.import_firmware(sources / "velpell3.bin", true, nullptr, nullptr, &error),
              fw_source::copy_failed);
    EXPECT_NE(error, "");
    // The check in between is an EXPECT, so this line is reached even when it fails and TearDown
    // does not meet a read-only folder.
    firmware_sandbox::writable(user / "3.1.0.0");
    std::vector<std::uint8_t> image;
    ASSERT_TRUE(store.get_firmware("velpell3", {3, 1}).get_fw("velpell3_kxf", image));
    // The old image, 0x11, is still whole: a failed overwrite must not touch the package in place.
    EXPECT_EQ(image[0], 0x11);

    // The version folder cannot be made where a file stands.
    std::ofstream(user / "5.0.0.0") << "in the way";
    // Cleared so that the reason of the first failure cannot pass for that of the second.
    error.clear();
    EXPECT_EQ(store.import_firmware(sources / "onyx3.bin", false, nullptr, nullptr, &error),
              fw_source::copy_failed);
    EXPECT_NE(error, "");
}

// Delete removes the file the store wrote for that package and version;
// the copies a user keeps beside it, in that folder or another of the same
// numbers, and the shipped package stay (and so the version stays listed).
TEST_F(fw_source_test, remove_deletes_only_what_the_store_wrote) {
    ASSERT_TRUE(package({3, 1}, "onyx3").write(app / "3.1.0.0" / "onyx3.bin"));
    ASSERT_TRUE(package({2, 0}, "velpell3").write(user / "2.0.0.0" / "velpell3.bin"));
    std::vector<fs::path> const kept{
        user / "3.1.0.0" / "onyx3.bak", user / "3.1.0.0" / "onyx3.orig", user / "3.1" / "onyx3.bin",
        user / "03.1" / "onyx3.bin", user / "3.1.0.0" / "velpell3.bin"};
    for (auto const& file : kept)
        ASSERT_TRUE(package({3, 1}, file.stem().string()).write(file));
    ASSERT_TRUE(package({3, 1}, "onyx3").write(user / "3.1.0.0" / "onyx3.bin"));
    fw_source store(nullptr, nullptr, "");

    store.remove_firmware("velpell3", {2, 0});
    EXPECT_FALSE(fs::exists(user / "2.0.0.0" / "velpell3.bin"));
    // Only the file goes; the emptied version folder stays and adds no line to the listing at the
    // end.
    EXPECT_TRUE(fs::is_directory(user / "2.0.0.0"));
    store.remove_firmware("velpell3", {2, 0}); // nothing there: nothing happens
    store.remove_firmware("onyx3", {3, 1});
    EXPECT_FALSE(fs::exists(user / "3.1.0.0" / "onyx3.bin"));
    for (auto const& file : kept)
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(app / "3.1.0.0" / "onyx3.bin"));
    // The store's own file is gone by now, yet 3.1/onyx3.bin would still load as this version.
    // Removal must not search the way loading does, or a second call would delete the user's copy.
    store.remove_firmware("onyx3", {3, 1}); // the user's copies are not the store's
    for (auto const& file : kept)
        EXPECT_TRUE(fs::exists(file)) << file;
    // onyx3 stays listed through the shipped package and the user's copies.
    EXPECT_EQ(shown(store.get_local_files()), std::vector<std::string>{"3.1.0.0: onyx3 velpell3"});
}

} // namespace

// Opening removes the per-user store's own partial files that no writer
// holds (an ended program's cut-off download or copy); a partial file being
// written, the shipped store and every file the store did not name stay.
TEST_F(fw_source_test, opening_removes_abandoned_partial_files_only) {
    std::string const partial = ".velpell3.bin.pivotdesk-partial-Ab3xY9";
    // Names a person gives files, also hidden ones shaped like a partial
    // file of an earlier naming, and partial names out of place.
    std::vector<fs::path> const kept{
        user / "3.1.0.0" / "velpell3.bin",
        user / "3.1.0.0" / ".velpell3.bin.backup",
        user / "3.1.0.0" / ".velpell3.bin.Orig01",
        user / "3.1.0.0" / ".velpell3.bin.Ab3xY9",
        user / "3.1.0.0" / ".velpell3.bin.pivotdesk-partial-old",
        user / "3.1.0.0" / ".velpell3.bin.pivotdesk-partial-Ab3xY9.txt",
        user / "3.1.0.0" / ".notakind.bin.pivotdesk-partial-Ab3xY9",
        user / "3.1.0.0" / "velpell3.bin.pivotdesk-partial-Ab3xY9", // not hidden
        user / "3.1.0.0" / ".velpell3.bin.pivotdesk-partial-Ab3-Y9",
        user / "notes" / partial, // no version folder
        user / partial,
        app / "3.1.0.0" / partial,
    };
    for (auto const& file : kept) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "the user's";
    }
    // Two ids in two version folders, so the clearing has to go through every version folder and
    // not just the newest.
    std::vector<fs::path> const abandoned{user / "3.1.0.0" / partial,
                                          user / "2.0.0.0" / ".onyx3.bin.pivotdesk-partial-000000"};
    for (auto const& file : abandoned) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << std::string(4096, 'x');
    }
    // Shares the folder and id of an abandoned file, so being held is what sets it apart. It has
    // to be created before the store opens and outlive that.
    qor::core::partial_file arriving(user / "2.0.0.0", "onyx3");
    ASSERT_TRUE(arriving.ok());
    // Makes sure the file would qualify for removal by its name; otherwise its survival would
    // prove nothing about the writer's hold.
    ASSERT_TRUE(qor::core::partial_file::is_partial_name(arriving.path().filename().string()));

    // The constructor alone does the clearing; no other call on the store is made.
    fw_source const store(nullptr, nullptr, "");
    for (auto const& file : abandoned)
        EXPECT_FALSE(fs::exists(file)) << file;
    for (auto const& file : kept)
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(arriving.path())) << "its writer holds it";
}
