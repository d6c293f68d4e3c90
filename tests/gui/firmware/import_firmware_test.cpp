// Importing package files into a per-user store of the test's own, with the
// questions and the summary answered as a user would.
#include "core/firmware/fw_source.h"
#include "gui/application.h"
#include "gui/firmware/import_firmware.h"
#include "sim/extract_file.h"
#include "sim/gui/modal_answerer.h"
#include "sim/temp_dir.h"
#include "tests/gui/qt_app.h"
#include "tests/support/firmware_sandbox.h"

#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Asks the application at each call instead of keeping a pointer: SetUp and the loop over answer
// cases install new sources, and a kept pointer would still refer to the one replaced.
qor::core::fw_source* store() {
    return qor::pd::application::fw_source();
}

namespace fs = std::filesystem;
using qor::core::fw_version;
using qor::testing::extract_file;
using qor::testing::firmware_sandbox;

// Makes a package with a single image, named by the id plus "_kxf". Its first byte is the content
// argument, so two packages of equal id and version can still be told apart once stored;
// stored_content reads that byte back.
extract_file package(fw_version version, std::string const& id, std::uint8_t content = 1) {
    return std::move(extract_file(version).chip(id + "_kxf", {1, 0}, {content, 2, 3}));
}

class import_files : public testing::Test {
protected:
    void SetUp() override {
        ensure_qt_app();
        // The store is emptied before the new source is made, so a test finds no package it did
        // not import itself.
        firmware_sandbox::reset();
        qor::pd::application::get_instance()->set_fw_source(
            std::make_unique<qor::core::fw_source>(nullptr, nullptr, ""));
    }
    void TearDown() override {
        // The source goes first, so the application holds none while the store under it is
        // cleared.
        qor::pd::application::get_instance()->set_fw_source(nullptr);
        firmware_sandbox::reset();
    }

    // A name used twice overwrites the earlier file and gives the same path. A failed write is
    // only an EXPECT, because ASSERT cannot be used in a function that returns a value.
    QString file(std::string const& name, extract_file const& content) {
        EXPECT_TRUE(content.write(dir / name));
        return QString::fromStdString((dir / name).string());
    }
    QString text_file(std::string const& name) {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is handed out.
        std::ofstream(dir / name) << "not firmware\n";
        return QString::fromStdString((dir / name).string());
    }
    // The byte that tells which copy of a package the store holds.
    static int stored_content(std::string const& id, std::string const& version) {
        auto const extract = qor::pd::application::fw_source()->get_firmware(id.c_str(), [&] {
            fw_version v;
            v.load(version);
            return v;
        }());
        std::vector<std::uint8_t> image;
        // A missing image gives -1, which no byte can equal, so an absent package fails a
        // comparison with 1 as well as with 2.
        return extract.get_fw(id + "_kxf", image) ? image.at(0) : -1;
    }
    static std::vector<std::string> shown(qor::pd::imported_firmware const& result) {
        std::vector<std::string> out;
        for (auto const& [id, version] : result)
            out.push_back(id + " " + version.to_string());
        return out;
    }

    // The application comes before the boxes' parent.
    bool const qt_ready = (ensure_qt_app(), true);
    // Members are built before SetUp runs, so the call there would come too late for a widget.
    QWidget parent;
    qor::testing::temp_dir dir{"pd-import"};
};

TEST_F(import_files, nothing_chosen_asks_nothing) {
    modal_answerer answers;
    EXPECT_TRUE(qor::pd::import_firmware_files(&parent, {}, store()).empty());
    // Lets the event loop run for a moment, so that a box opened by a queued event would be caught
    // too.
    QTest::qWait(30);
    EXPECT_TRUE(answers.messages.isEmpty());
}

// velpell3 is given before onyx3, against the alphabet, so the expected result can only come from
// the order of the files.
TEST_F(import_files, new_packages_are_imported_in_file_order_without_a_box) {
    modal_answerer answers;
    auto const result =
        qor::pd::import_firmware_files(&parent,
                                       {file("velpell3.bin", package({3, 1}, "velpell3")),
                                        file("onyx3.bin", package({2, 5, 1}, "onyx3"))},
                                       store());
    EXPECT_EQ(shown(result), (std::vector<std::string>{"velpell3 3.1.0.0", "onyx3 2.5.1.0"}));
    EXPECT_TRUE(answers.messages.isEmpty());
    EXPECT_EQ(stored_content("onyx3", "2.5.1.0"), 1);
}

// Packages already in the store, imported again with new content, and the
// user's answers to the questions.
TEST_F(import_files, present_packages_follow_the_answers) {
    struct answer_case {
        char const* name;
        int files; // of onyx3, velpell3, tbus4, all present
        QList<QMessageBox::StandardButton> answers;
        // Boxes expected, which can be fewer than the files: an answer "to all" at the first of
        // three settles the other two.
        int questions;
        std::vector<std::string> imported;
        // Pressed at the boxes before the answers: a key that answers
        // nothing leaves a box to them.
        QList<Qt::Key> keys = {};
    };
    // In the key cases a Yes is queued but nothing is imported: the key itself closes the box, as
    // a refusal. With three files, three Enters give three questions, so each refuses one file and
    // not the rest.
    answer_case const cases[] = {
        {"one, yes", 1, {QMessageBox::Yes}, 1, {"onyx3 3.1.0.0"}},
        {"one, no", 1, {QMessageBox::No}, 1, {}},
        {"one, Enter", 1, {QMessageBox::Yes}, 1, {}, {Qt::Key_Return}},
        {"one, Space on the focused button", 1, {QMessageBox::Yes}, 1, {}, {Qt::Key_Space}},
        {"several, Enter at each",
         3,
         {QMessageBox::YesToAll},
         3,
         {},
         {Qt::Key_Return, Qt::Key_Return, Qt::Key_Return}},
        {"several, yes to all",
         3,
         {QMessageBox::YesToAll},
         1,
         {"onyx3 3.1.0.0", "velpell3 3.1.0.0", "tbus4 3.1.0.0"}},
        {"several, no to all", 3, {QMessageBox::NoToAll}, 1, {}},
        {"several, no then yes",
         3,
         {QMessageBox::No, QMessageBox::Yes, QMessageBox::No},
         3,
         {"velpell3 3.1.0.0"}},
    };
    std::string const ids[] = {"onyx3", "velpell3", "tbus4"};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so every case clears the store and renews the source
        // itself. Otherwise the copies of the case before would still be present.
        firmware_sandbox::reset();
        qor::pd::application::get_instance()->set_fw_source(
            std::make_unique<qor::core::fw_source>(nullptr, nullptr, ""));
        QList<QString> files;
        for (int i = 0; i < c.files; ++i) {
            // Stores the copy with byte 1. No answerer exists yet, so this import has to pass
            // without a question.
            ASSERT_EQ(qor::pd::import_firmware_files(
                          &parent, {file(ids[i] + ".bin", package({3, 1}, ids[i], 1))}, store())
                          .size(),
                      1u);
            // Overwrites the same file with byte 2, leaving id and version unchanged; this is the
            // copy the questions are about.
            files << file(ids[i] + ".bin", package({3, 1}, ids[i], 2));
        }
        modal_answerer answers;
        answers.buttons = c.answers;
        answers.keys = c.keys;
        auto const result = qor::pd::import_firmware_files(&parent, files, store());
        EXPECT_EQ(shown(result), c.imported);
        ASSERT_EQ(answers.messages.size(), c.questions);
        EXPECT_EQ(answers.titles.value(0), "Firmware Already Present");
        EXPECT_EQ(answers.messages.value(0), "Firmware 3.1.0.0 for 'onyx3' is already present in "
                                             "the local cache. Overwrite it?");
        // The order of buttons in a message box depends on the platform, so the texts are sorted
        // before they are compared.
        QStringList offered = answers.offered.value(0);
        offered.sort();
        EXPECT_EQ(offered, c.files < 2 ? QStringList({"No", "Yes"})
                                       : QStringList({"No", "No to All", "Yes", "Yes to All"}));
        for (int i = 0; i < c.files; ++i) {
            // For "several, no then yes" only velpell3 is among the imported, so it must read 2
            // while onyx3 and tbus4 still read 1.
            bool const replaced = std::find(c.imported.begin(), c.imported.end(),
                                            ids[i] + " 3.1.0.0") != c.imported.end();
            EXPECT_EQ(stored_content(ids[i], "3.1.0.0"), replaced ? 2 : 1) << ids[i];
        }
    }
}

TEST_F(import_files, failures_are_summed_up_in_one_box_and_the_rest_imported) {
    ASSERT_EQ(qor::pd::import_firmware_files(
                  &parent, {file("velpell3.bin", package({3, 1}, "velpell3"))}, store())
                  .size(),
              1u);
    // One file for each outcome: unreadable as a package, unknown id, new, and already present.
    // The last is refused by the answer below and must not appear in the summary, since a refusal
    // is no failure.
    QList<QString> const files{text_file("notes.bin"),
                               file("mystery.bin", package({3, 1}, "mystery")),
                               file("onyx3.bin", package({3, 1}, "onyx3")),
                               file("velpell3.bin", package({3, 1}, "velpell3", 2))};
    modal_answerer answers;
    answers.buttons = {QMessageBox::NoToAll};
    auto const result = qor::pd::import_firmware_files(&parent, files, store());
    EXPECT_EQ(shown(result), std::vector<std::string>{"onyx3 3.1.0.0"});
    ASSERT_EQ(answers.messages.size(), 2) << "the question, then the summary";
    EXPECT_EQ(answers.titles.value(1), "Import Failed");
    EXPECT_EQ(answers.messages.value(1),
              "Some files could not be imported:\n\n"
              "notes.bin: not a valid firmware package\n"
              "mystery.bin: does not match any known device firmware ID");
    EXPECT_EQ(answers.offered.value(1), QStringList{"OK"});
}

TEST_F(import_files, a_store_that_cannot_be_written_names_the_cause) {
    // The directory has to exist before its write access can be taken away.
    fs::create_directories(firmware_sandbox::user_store());
    ASSERT_TRUE(firmware_sandbox::read_only(firmware_sandbox::user_store()));
    modal_answerer answers;
    auto const result = qor::pd::import_firmware_files(
        &parent, {file("onyx3.bin", package({3, 1}, "onyx3"))}, store());
    // Given back before the checks, since a failed ASSERT leaves the test at once and TearDown
    // still has to clear the store.
    firmware_sandbox::writable(firmware_sandbox::user_store());
    EXPECT_TRUE(result.empty());
    ASSERT_EQ(answers.messages.size(), 1);
    EXPECT_TRUE(answers.messages[0].startsWith("Some files could not be imported:\n\nonyx3.bin: "
                                               "failed to copy into the local cache ("))
        << answers.messages[0].toStdString();
    EXPECT_TRUE(answers.messages[0].endsWith(")"));
    // The fixed text, with the closing bracket, takes 84 characters, so more than 90 means a cause
    // of at least 7.
    EXPECT_GT(answers.messages[0].size(), 90) << "the cause is given";
}

} // namespace
