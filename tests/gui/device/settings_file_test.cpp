/*
 * Checks how settings files are read, written, judged and merged into a device's settings tree.
 * Most cases parse a short YAML text and hold it against one sample tree: the check answers
 * nothing when the file fits, or a key path such as arr[1] when it does not. A file that fits can
 * then be laid over the tree, which must happen in place. The write tests use a temporary
 * directory, device nodes, a small full disk and a file size limit to show that a failed write is
 * reported and leaves the earlier file as it was.
 */
#include "core/value_yaml.h"
#include "gui/device/settings_file.h"
#include "tests/support/full_disk.h"

#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>

using qor::core::value;
using qor::pd::find_settings_mismatch;

namespace {

// YAML::Load throws on malformed text, so this takes well-formed YAML; broken files are tested
// through read_settings_file instead.
value from_text(std::string const& text) {
    value v;
    v.from_yaml(YAML::Load(text));
    return v;
}

// A settings tree with every kind a layout produces: enumeration and address
// texts, unsigned, signed, bool, nested structures and arrays of both.
value sample_tree() {
    value::object_t can;
    // A text that looks like a number. It lets the cases below offer a plain 250000 for a text
    // field, and makes the round trip prove that such a text survives YAML.
    can["baud"] = value("500000");
    can["mode"] = value("Normal");
    value::object_t eth;
    eth["ip"] = value("192.168.1.2");
    value::object_t root;
    root["can"] = value(std::move(can));
    root["ethernet"] = value(std::move(eth));
    root["enabled"] = value(true);
    // The suffixes choose the kind: ul makes count unsigned and l makes offset signed. The cases
    // that refuse -1 for count and false for offset rest on this.
    root["count"] = value(5ul);
    root["offset"] = value(-3l);
    root["arr"] = value(value::array_t{value(1ul), value(2ul), value(3ul)});
    // The two elements hold different numbers, so the overlay test can tell a changed element from
    // one that was left alone.
    value::object_t a0, a1;
    a0["a"] = value(1ul);
    a1["a"] = value(2ul);
    root["structs"] = value(value::array_t{value(std::move(a0)), value(std::move(a1))});
    return value(std::move(root));
}

struct mismatch_case {
    char const* name;
    // Null stands for the sample tree's own YAML export.
    char const* file;
    // No value means the file fits. An empty string blames the root, which has no key of its own;
    // other texts are the path to the offending key, such as structs[1].a.
    std::optional<std::string> expected;
};

// A file may be partial or carry keys the tree lacks, but an array must have exactly the tree's
// length: both two and four entries are refused for arr, which has three. Scalars are judged by
// whether the field takes them, not by equal kind: true and 2.5 pass for the unsigned count and 0
// passes for the bool, while false is refused for the signed offset.
TEST(settings_file, whole_file_check_against_the_tree) {
    value const tree = sample_tree();
    mismatch_case const cases[] = {
        {"exported tree fits itself", nullptr, std::nullopt},
        {"root is a scalar", "42", std::string()},
        {"root is a sequence", "[1, 2]", std::string()},
        {"root is null", "~", std::string()},
        {"only unknown keys", "{nothing: 1, more: {a: 2}}", std::nullopt},
        {"some keys only", "{count: 9, can: {mode: Listen Only}}", std::nullopt},
        {"scalar where the tree has a mapping", "{can: 5}", std::string("can")},
        {"sequence where the tree has a mapping", "{ethernet: [1]}", std::string("ethernet")},
        {"mapping where the tree has a scalar", "{count: {a: 1}}", std::string("count")},
        {"mapping where the tree has an array", "{arr: {a: 1}}", std::string("arr")},
        {"shorter array", "{arr: [1, 2]}", std::string("arr")},
        {"longer array", "{arr: [1, 2, 3, 4]}", std::string("arr")},
        {"scalar where the tree has an array", "{arr: 1}", std::string("arr")},
        {"text in an unsigned element", "{arr: [1, x, 3]}", std::string("arr[1]")},
        {"nested structure element", "{structs: [{a: 1}, {a: [1]}]}", std::string("structs[1].a")},
        {"negative unsigned", "{count: -1}", std::string("count")},
        {"text for unsigned", "{count: five}", std::string("count")},
        {"bool for unsigned", "{count: true}", std::nullopt},
        {"fraction for unsigned", "{count: 2.5}", std::nullopt},
        {"text for bool", "{enabled: yes please}", std::string("enabled")},
        {"number for bool", "{enabled: 0}", std::nullopt},
        {"bool for signed", "{offset: false}", std::string("offset")},
        {"unsigned for signed", "{offset: 7}", std::nullopt},
        {"number for an enumeration", "{can: {baud: 250000}}", std::nullopt},
        {"null for an enumeration", "{can: {baud: ~}}", std::string("can.baud")},
        {"sequence for an address", "{ethernet: {ip: [1, 2]}}", std::string("ethernet.ip")},
    };
    for (auto const& c : cases) {
        // The export is dumped to text and parsed again, so it is judged in the form a file would
        // have and not as the tree it came from.
        value const file = c.file ? from_text(c.file) : from_text(YAML::Dump(tree.to_yaml()));
        EXPECT_EQ(find_settings_mismatch(tree, file), c.expected) << c.name;
    }
}

// The shape check compares mappings, sequences, single values and array lengths. It therefore lets
// through "five" for a number and null for an enumeration, which the whole-file check above
// refuses.
TEST(settings_file, the_shape_check_leaves_values_to_the_fields) {
    value const tree = sample_tree();
    EXPECT_FALSE(qor::pd::find_settings_shape_mismatch(tree, from_text("{count: five}")));
    EXPECT_FALSE(qor::pd::find_settings_shape_mismatch(tree, from_text("{can: {baud: ~}}")));
    // A refusal names the key and why.
    struct {
        char const* file;
        // The whole text is compared, so the wording counts too: arr is tried with one and with
        // two entries because "1 entry" and "2 entries" differ.
        char const* message;
    } const refused[] = {
        {"{count: [1]}",
         "Failed to import settings: count is a sequence where the device has a value"},
        {"{arr: [1, 2]}", "Failed to import settings: arr holds 2 entries where the device has 3"},
        {"{arr: [1]}", "Failed to import settings: arr holds 1 entry where the device has 3"},
        {"{arr: 7}",
         "Failed to import settings: arr is a value where the device has a sequence of 3 entries"},
        {"{can: 5}", "Failed to import settings: can is a value where the device has a mapping"},
        {"{structs: [{a: [1]}, {}]}",
         "Failed to import settings: structs[0].a is a sequence where the device has a value"},
        {"{count: {a: 1}}",
         "Failed to import settings: count is a mapping where the device has a value"},
    };
    for (auto const& r : refused) {
        auto const found = qor::pd::find_settings_shape_mismatch(tree, from_text(r.file));
        // An assertion that ends the test, because the next line dereferences found.
        ASSERT_TRUE(found) << r.file;
        EXPECT_EQ(qor::pd::shape_mismatch_message(*found), r.message) << r.file;
    }
    // Without a layout, a value of a kind its field does not take is named.
    value file = from_text("{count: 2, can: {mode: [x]}, offset: five}");
    // The null argument is the absent layout. The file mixes a value that fits (count) with a
    // sequence where the tree has the text can.mode, and the path of that nested key must come
    // back.
    auto const misfit = qor::pd::fit_settings_file(nullptr, tree, file);
    ASSERT_TRUE(misfit);
    EXPECT_EQ(misfit->key, "can.mode");
    // The misfit's text describes the kind in words here and does not repeat the contents, [x].
    EXPECT_EQ(misfit->text, "a sequence");
}

TEST(settings_file, a_refusal_names_the_key_and_the_start_of_its_value) {
    using qor::core::settings_misfit;
    EXPECT_EQ(qor::pd::misfit_message(settings_misfit{"dwcan_1.baud_rate", "abc"}),
              "Failed to import settings: dwcan_1.baud_rate cannot hold \"abc\"");
    // 100 characters are cut to the first 60, and the dots mark the cut.
    EXPECT_EQ(qor::pd::misfit_message(settings_misfit{"a", std::string(100, 'x')}),
              "Failed to import settings: a cannot hold \"" + std::string(60, 'x') + "...\"");
    // Never cut inside a character.
    EXPECT_EQ(qor::pd::misfit_message(settings_misfit{"a", std::string(59, 'x') + "\xc3\xa9yz"}),
              "Failed to import settings: a cannot hold \"" + std::string(59, 'x') + "...\"");
}

// Code that holds a pointer to a node, as the settings pages do with the tree they are given, must
// find the new value at the old address. Addresses are therefore taken before the overlay and
// compared after it, for a plain value, an array element and values inside nested structures.
TEST(settings_file, overlay_keeps_every_node_in_place) {
    value tree = sample_tree();
    value* const count = &tree.get("count");
    value* const element = &tree.get("arr").get_array()[1];
    value* const nested = &tree.get("structs").get_array()[0].get("a");
    value* const mode = &tree.get("can").get("mode");
    value file = from_text(
        "{count: 9, arr: [7, 8, 9], structs: [{a: 5}, {}], can: {mode: Listen Only}, new: 1}");
    // The overlay is given a file that the check has already accepted, so its arrays are known to
    // be as long as the tree's.
    ASSERT_FALSE(find_settings_mismatch(tree, file));
    // The file is moved in and must not be read after this.
    qor::pd::overlay_settings(tree, std::move(file));

    EXPECT_EQ(&tree.get("count"), count);
    EXPECT_EQ(&tree.get("arr").get_array()[1], element);
    EXPECT_EQ(&tree.get("structs").get_array()[0].get("a"), nested);
    EXPECT_EQ(&tree.get("can").get("mode"), mode);
    EXPECT_EQ(tree.get("count"), value(9ul));
    EXPECT_EQ(tree.get("arr"), value(value::array_t{value(7ul), value(8ul), value(9ul)}));
    EXPECT_EQ(tree.get("structs").get_array()[0].get("a"), value(5ul));
    EXPECT_EQ(tree.get("structs").get_array()[1].get("a"), value(2ul)) << "absent keys stay";
    EXPECT_EQ(tree.get("can").get("mode"), value("Listen Only"));
    EXPECT_EQ(tree.get("can").get("baud"), value("500000"));
    EXPECT_FALSE(tree.has("new")) << "no key is ever added";
}

// Gives a test its own directory, which QTemporaryDir removes together with its files when the
// fixture is destroyed.
class settings_files : public ::testing::Test {
protected:
    // Joins the names without creating or checking anything, so a path into a directory that does
    // not exist can be built too.
    std::string path(char const* name) const { return dir.filePath(name).toStdString(); }
    void write_text(char const* name, std::string const& text) const {
        // The stream is a temporary: it truncates an existing file and is closed at the end of the
        // statement, so the text is in the file before the caller goes on.
        std::ofstream(path(name)) << text;
    }
    QTemporaryDir dir;
};

TEST_F(settings_files, round_trip_keeps_kinds_and_number_like_texts) {
    value const tree = sample_tree();
    ASSERT_TRUE(qor::pd::write_settings_file(path("out"), tree));
    auto const back = qor::pd::read_settings_file(path("out"));
    ASSERT_TRUE(back);
    // can.baud is the delicate part of this comparison: its text 500000 reads as a number in YAML
    // unless it is quoted or tagged.
    EXPECT_EQ(*back, tree);
    // Writing again replaces the contents.
    value::object_t small;
    small["count"] = value(1ul);
    ASSERT_TRUE(qor::pd::write_settings_file(path("out"), value(std::move(small))));
    auto const again = qor::pd::read_settings_file(path("out"));
    ASSERT_TRUE(again);
    // The first export had seven keys at its root, so a single one shows that the file was
    // replaced and not merged.
    EXPECT_EQ(again->get_object().size(), 1u);
}

TEST_F(settings_files, write_failures_are_reported) {
    value const tree = sample_tree();
    // The parent directories do not exist, so no file can be created at this path.
    EXPECT_FALSE(qor::pd::write_settings_file(path("missing/dir/file.yml"), tree));
    // A device takes the bytes in place, and is still there afterwards.
    EXPECT_FALSE(qor::pd::write_settings_file("/dev/full", tree));
    // Renaming a finished file over the target would turn the device node into a regular file.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_TRUE(qor::pd::write_settings_file("/dev/null", tree));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(settings_file, a_failed_write_leaves_the_earlier_file) {
    qor::testing::full_disk disk;
    // Comparing the text, and not just testing for one, prints the reason when the disk could not
    // be set up.
    ASSERT_EQ(disk.error(), "");
    value const tree = sample_tree();
    // The earlier export takes the disk's whole room: the new one fails.
    std::string const earlier = disk.fill("earlier.yml");
    EXPECT_FALSE(qor::pd::write_settings_file((disk / "earlier.yml").string(), tree));
    EXPECT_EQ(qor::testing::full_disk::contents(disk / "earlier.yml"), earlier) << "byte for byte";
    EXPECT_EQ(disk.names(), std::vector<std::string>{"earlier.yml"}) << "nothing beside it";
    // A new file on the full disk: none is left, not even an empty one.
    EXPECT_FALSE(qor::pd::write_settings_file((disk / "new.yml").string(), tree));
    EXPECT_EQ(disk.names(), std::vector<std::string>{"earlier.yml"});
    // With room again, the file is replaced whole.
    std::filesystem::remove(disk / "earlier.yml");
    // Gives the write something to replace; its key would show up in the comparison below if the
    // old contents were kept.
    std::ofstream(disk / "earlier.yml") << "a: 1\n";
    value::object_t small;
    small["count"] = value(1ul);
    // small is copied and not moved, because the next line compares against it.
    ASSERT_TRUE(qor::pd::write_settings_file((disk / "earlier.yml").string(), value(small)));
    EXPECT_EQ(qor::pd::read_settings_file((disk / "earlier.yml").string()), value(small));
    EXPECT_EQ(disk.names(), std::vector<std::string>{"earlier.yml"});
}

// A write that the file system stops after any number of bytes (a file size
// limit, which fails a write past it as a full disk does), onto an earlier
// export and through a link to one: the earlier file stays byte for byte
// and nothing is left beside it.
TEST_F(settings_files, a_write_cut_at_any_byte_leaves_the_earlier_file) {
    value const tree = sample_tree();
    // Written without a limit first, to learn how many bytes the export takes.
    ASSERT_TRUE(qor::pd::write_settings_file(path("whole"), tree));
    auto const whole = std::filesystem::file_size(path("whole"));
    std::string const earlier = "earlier: export\n";
    write_text("earlier.yml", earlier);
    // Set explicitly so that the last check can tell kept permissions from those a newly created
    // file would get.
    std::filesystem::permissions(path("earlier.yml"), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
    std::filesystem::create_symlink(path("earlier.yml"), path("link.yml"));
    auto const names = [this] {
        std::vector<std::string> out;
        for (auto const& e : std::filesystem::directory_iterator(dir.path().toStdString()))
            out.push_back(e.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted to make two listings
        // comparable.
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<std::string> const before = names();
    struct sigaction ignore {};
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the writer can report.
    ignore.sa_handler = SIG_IGN;
    struct sigaction was {};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &was), 0);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    for (char const* target : {"earlier.yml", "link.yml"}) {
        // Stops one byte short of the whole size, because a limit equal to the size would let the
        // write succeed.
        for (rlim_t cut = 0; cut < whole; ++cut) {
            rlimit small = limit;
            // Only the soft limit is lowered. An ordinary process may raise it again up to the
            // hard limit, but could not raise a lowered hard limit.
            small.rlim_cur = cut;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
            bool const written = qor::pd::write_settings_file(path(target), tree);
            // Put back before anything is checked: the limit holds for the whole process,
            // including a file the test output may be going to.
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            EXPECT_FALSE(written) << target << " cut at " << cut;
            // The real file is read for both targets, since through link.yml it is the link's
            // target that must stay untouched.
            EXPECT_EQ(qor::testing::full_disk::contents(path("earlier.yml")), earlier)
                << target << " cut at " << cut;
            // Ends the test at the first leftover file, which would otherwise be reported again
            // for the cuts that follow.
            ASSERT_EQ(names(), before) << target << " cut at " << cut;
        }
    }
    ::sigaction(SIGXFSZ, &was, nullptr);
    // Whole, through the link: the link stays a link, its file is replaced
    // and keeps who may read it.
    ASSERT_TRUE(qor::pd::write_settings_file(path("link.yml"), tree));
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.yml")));
    EXPECT_EQ(qor::pd::read_settings_file(path("earlier.yml")), tree);
    EXPECT_EQ(std::filesystem::status(path("earlier.yml")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(names(), before);
}

// Keys that are no UTF-8, and arrays one short or one long inside
// structures: the refusal names the key and why.
TEST_F(settings_files, a_refusal_of_any_shape_names_its_key) {
    value const tree = sample_tree();
    struct {
        char const* name;
        std::string text;
        std::string message;
    } const cases[] = {
        {"a key that is no UTF-8 over a mapping", "can: 1\n\xff\xfe: 2\n",
         "Failed to import settings: can is a value where the device has a mapping"},
        {"no UTF-8 inside a mapping", "can: {\xc3: 1, baud: [1]}\n",
         "Failed to import settings: can.baud is a sequence where the device has a value"},
        {"one long in a structure array", "structs: [{a: 1}, {a: 2}, {a: 3}]\n",
         "Failed to import settings: structs holds 3 entries where the device has 2"},
    };
    for (auto const& c : cases) {
        write_text("shape.yml", c.text);
        auto const file = qor::pd::read_settings_file(path("shape.yml"));
        // Reading has to accept keys that are no UTF-8; the refusal comes from the shape check
        // afterwards.
        ASSERT_TRUE(file) << c.name;
        auto const found = qor::pd::find_settings_shape_mismatch(tree, *file);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(qor::pd::shape_mismatch_message(*found), c.message) << c.name;
    }
}

TEST_F(settings_files, files_that_are_not_a_settings_mapping) {
    struct {
        char const* name;
        char const* text;
    } const cases[] = {
        {"empty", ""},
        {"scalar", "42\n"},
        {"sequence", "- 1\n- 2\n"},
        {"not yaml", "a: [1, 2\n"},
        {"bad indentation", "a:\n  b: 1\n c: 2\n"},
    };
    for (auto const& c : cases) {
        write_text(c.name, c.text);
        // Two kinds of failure give the same empty result: YAML that parses but has no mapping at
        // its root, and text the parser rejects. A parser exception must not leave the function,
        // or the test would fail.
        EXPECT_FALSE(qor::pd::read_settings_file(path(c.name))) << c.name;
    }
    EXPECT_FALSE(qor::pd::read_settings_file(path("does-not-exist")));
    write_text("good", "a: 1\n");
    // The counterpart to the refusals: a minimal mapping in the same directory is accepted.
    EXPECT_TRUE(qor::pd::read_settings_file(path("good")));
}

TEST(settings_file, default_name_replaces_every_blank) {
    // Blanks in the model and in the serial number both become underscores, and one more joins the
    // two parts; the hyphen in VEL-Pell stays.
    EXPECT_EQ(qor::pd::settings_file_name("Zentra ONYX 2", "GS0001"), "Zentra_ONYX_2_GS0001");
    EXPECT_EQ(qor::pd::settings_file_name("VEL-Pell", "AB 12"), "VEL-Pell_AB_12");
}

} // namespace
