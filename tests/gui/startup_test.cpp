/*
 * Runs the built program as a separate process in a throw-away install tree and checks what it
 * leaves on disk: the configuration file it rewrites, the firmware folder it makes, or no
 * configuration at all after a bad option. The tree has to be staged before a run, since the
 * executable and the event script both lie below it. HOME and the Qt platform come from the test,
 * so a developer's own settings stay out of the result. The last test starts nothing and searches
 * the bytes of two built programs.
 */
#include "tests/gui/qt_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace {

namespace fs = std::filesystem;

// An install tree: bin/pivotdesk beside res/ with the style-sheet template and
// the assets, as the program finds them relative to its own folder.
struct staged_tree {
    // Removes the whole tree when the struct goes, so exe and res name existing files only while
    // it lives.
    QTemporaryDir dir;
    QString exe;
    QString res;

    staged_tree() {
        fs::path const root = dir.path().toStdString();
        fs::create_directories(root / "bin");
        // pivotdesk's start and exit, with the test's script played.
        fs::copy_file(fs::path(PD_BINARY_DIR) / "tests" / "pivotdesk_scripted",
                      root / "bin" / "pivotdesk");
        // The target does not exist yet, so the copy becomes root/res itself. A copy is needed
        // because a run without HOME writes its configuration below res, which must not be the
        // source tree.
        fs::copy(fs::path(PD_SOURCE_DIR) / "res", root / "res", fs::copy_options::recursive);
        exe = QString::fromStdString((root / "bin" / "pivotdesk").string());
        res = QString::fromStdString((root / "res").string());
    }
};

// Returns void because ASSERT_TRUE needs it; a failed open leaves this helper only, and the caller
// goes on.
void write_file(QString const& path, QByteArray const& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray read_file(QString const& path) {
    QFile file(path);
    // A missing file gives a text that no row expects, so the comparison fails and tells it apart
    // from an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// Runs the program until its event loop plays a script that quits through
// File > Exit; the configuration file is checked after the run.
struct run_result {
    bool started = false;
    QByteArray ini;
};

run_result run_until_window(staged_tree& tree, std::optional<QString> home, QString const& ini,
                            QStringList const& args = {}) {
    auto env = QProcessEnvironment::systemEnvironment();
    // The inherited HOME goes first, so that no value given really means unset.
    env.remove("HOME");
    if (home)
        env.insert("HOME", *home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QString const script = tree.dir.path() + "/script";
    write_file(script, "exit\n");
    env.insert("PD_EVENT_SCRIPT", script);
    QProcess process;
    process.setProcessEnvironment(env);
    // Both channels land in one buffer, so the script's line is found whichever of them it was
    // written to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tree.exe, args);
    run_result result;
    bool const ended = process.waitForFinished(60000);
    if (!ended)
        process.kill();
    // After a kill this waits for the process to be gone before its output and the file are read;
    // after a normal end it returns at once.
    process.waitForFinished();
    QByteArray const output = process.readAll();
    // Into the event loop, and out of it cleanly.
    result.started = ended && process.exitStatus() == QProcess::NormalExit &&
                     process.exitCode() == 0 && output.contains("event script: exit");
    if (!result.started)
        ADD_FAILURE() << output.toStdString();
    result.ini = read_file(ini);
    return result;
}

TEST(startup, configuration_file_after_start) {
    // QCoreApplication keeps using argc and argv, so they are declared before it and outlive it.
    int argc = 1;
    char name[] = "startup_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    struct row {
        char const* name;
        bool home_set;
        std::optional<QByteArray> before; // none: no file
        QByteArray after;
    };
    row const rows[] = {
        {"no file", true, std::nullopt, "[General]\nTheme=auto\n"},
        {"dark in any case", true, QByteArray("[General]\nTheme=Dark\n"),
         "[General]\nTheme=dark\n"},
        {"unknown word", true, QByteArray("[General]\nTheme=night\n"), "[General]\nTheme=auto\n"},
        {"repository kept, never written", true,
         QByteArray("[General]\nFwDistRepo=https://fw.example/x/\nTheme=LIGHT\n"),
         "[General]\nFwDistRepo=https://fw.example/x/\nTheme=light\n"},
        {"HOME unset", false, std::nullopt, "[General]\nTheme=auto\n"},
    };
    // Each row gets a new tree and home, so no file from one start is there for the next.
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        staged_tree tree;
        QTemporaryDir home;
        QString const ini = r.home_set ? home.path() + "/.qor/pd/res/config/qor-pd.ini"
                                       : tree.res + "/config/qor-pd.ini";
        if (r.before)
            write_file(ini, *r.before);
        auto const got = run_until_window(
            tree, r.home_set ? std::optional<QString>(home.path()) : std::nullopt, ini);
        EXPECT_TRUE(got.started) << "the program ended during start-up";
        EXPECT_EQ(got.ini.toStdString(), r.after.toStdString());
        // The first start makes the per-user firmware store.
        QString const store =
            r.home_set ? home.path() + "/.qor/pd/res/firmware" : tree.res + "/firmware";
        EXPECT_TRUE(QFileInfo(store).isDir()) << store.toStdString();
        if (!r.home_set) {
            EXPECT_FALSE(QFile::exists(home.path() + "/.qor")) << "nothing written below HOME";
        }
    }
}

TEST(startup, unknown_option_ends_before_any_window) {
    int argc = 1;
    char name[] = "startup_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    staged_tree tree;
    QTemporaryDir home;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(tree.exe, {"--bogus"});
    // This test sets no script, so a program that did open its window would have nothing to close
    // it and would run into the time limit here.
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(home.path() + "/.qor/pd/res/config/qor-pd.ini"));
}

// The program a user runs plays no script: the driver is the tests' own.
TEST(startup, the_shipped_program_has_no_test_driver) {
    QFile program(QString(PD_BINARY_DIR) + "/gui/pivotdesk");
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    QByteArray const bytes = program.readAll();
    // A stub or a cut-off file would hold no marks either and pass the loop below for nothing.
    ASSERT_GT(bytes.size(), 100000);
    for (char const* mark : {"PD_EVENT_SCRIPT", "event script: "})
        EXPECT_FALSE(bytes.contains(mark)) << mark;
    QFile scripted(QString(PD_BINARY_DIR) + "/tests/pivotdesk_scripted");
    ASSERT_TRUE(scripted.open(QIODevice::ReadOnly));
    EXPECT_TRUE(scripted.readAll().contains("PD_EVENT_SCRIPT")) << "the check finds the driver";
}

} // namespace
