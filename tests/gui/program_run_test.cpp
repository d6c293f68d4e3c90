// The program itself, from its own start to its exit, as a user runs it:
// the test build's pivotdesk_scripted (pivotdesk's start and exit, with its
// sanitizers) against simd, played by an event script. Each row is one run
// of a few seconds.
#include "core/fw_version.h"
#include "sim/extract_file.h"
#include "tests/support/simd/private_network.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char const* ONYX = "Zentra ONYX 2 O21234";
constexpr char const* PELL = "VEL-Pell 2 P21234";

QByteArray read_file(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// simd serving one device of each kind the finder tells apart; ready once
// it has named them all, which it does once it answers.
class daemon_run {
public:
    daemon_run() {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QString(PD_BINARY_DIR) + "/tests/simd",
                      {"ZentraONYX2", "O21234", "VELPell2", "P21234"});
        QByteArray said;
        while (said.count('\n') < 2 && process.waitForReadyRead(30000))
            said += process.readAllStandardOutput();
        ready = said.count('\n') == 2;
    }
    ~daemon_run() {
        resume();
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished();
    }
    daemon_run(daemon_run const&) = delete;
    daemon_run& operator=(daemon_run const&) = delete;

    // As a daemon that hangs: its sockets stay, nothing answers.
    void pause() { ::kill(static_cast<pid_t>(process.processId()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(process.processId()), SIGCONT); }

    bool ready = false;

private:
    QProcess process;
};

struct program_result {
    bool finished = false;
    int status = -1;
    QString output; // standard output and error
};

QString const built_program = QString(PD_BINARY_DIR) + "/tests/pivotdesk_scripted";

// The program installed as a package installs it, bin/ beside res/, in a
// folder of the test's own: the program may be replaced there.
struct installed_program {
    explicit installed_program(QString const& root) {
        fs::path const at = root.toStdString();
        fs::create_directories(at / "bin");
        fs::copy_file(built_program.toStdString(), at / "bin" / "pivotdesk");
        fs::copy(fs::path(PD_SOURCE_DIR) / "res", at / "res", fs::copy_options::recursive);
        exe = QString::fromStdString((at / "bin" / "pivotdesk").string());
    }
    // As a package upgrade does: the new file written beside, then renamed
    // over the one that runs.
    void replace() const {
        std::string const path = exe.toStdString();
        fs::copy_file(built_program.toStdString(), path + ".new");
        fs::rename(path + ".new", path);
    }
    QString exe;
};

// Runs the program with `home` as HOME until it ends by itself; `each_line`
// sees its output line by line as it comes.
program_result run_program(QString const& home, QString const& script,
                           QString const& exe = built_program,
                           std::function<void(QString const&)> const& each_line = {}) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PD_EVENT_SCRIPT", script);
    env.remove("VAVEZIVIR_USE_TETHERD");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(exe);
    program_result result;
    QByteArray pending;
    QDeadlineTimer const deadline(180000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (process.waitForReadyRead(
                static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)))) {
            QByteArray const got = process.readAll();
            result.output += QString::fromLocal8Bit(got);
            pending += got;
            for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                if (each_line)
                    each_line(QString::fromLocal8Bit(pending.left(end)));
                pending.remove(0, end + 1);
            }
        }
    }
    result.finished = process.state() == QProcess::NotRunning;
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output += QString::fromLocal8Bit(process.readAll());
    return result;
}

void write_script(QString const& path, QString const& steps) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(steps.toUtf8());
}

// The run ended by itself with status 0 and no sanitizer's report, every
// step played.
void expect_clean_end(program_result const& run, QString const& last_step) {
    std::string const output = run.output.toStdString();
    ASSERT_TRUE(run.finished) << output;
    EXPECT_EQ(run.status, 0) << output;
    for (char const* report : {"AddressSanitizer", "LeakSanitizer", "runtime error"})
        EXPECT_FALSE(run.output.contains(report)) << output;
    EXPECT_TRUE(run.output.contains("event script: " + last_step)) << output;
}

// A package of each device's kind that the store lists and that does not
// read: cut short by a byte, neither its chip table nor its images read.
void store_unloadable_packages(QString const& home) {
    qor::core::fw_version const version{2, 1};
    fs::path const folder =
        fs::path(home.toStdString()) / ".qor/pd/res/firmware" / version.to_string();
    for (char const* kind : {"onyx2", "velpell2"}) {
        auto bytes = qor::testing::extract_file(version)
                         .chip(std::string(kind) + "_zchip_kxf", version,
                               std::vector<std::uint8_t>(256, 0x6B))
                         .bytes();
        bytes.pop_back();
        ASSERT_TRUE(
            qor::testing::extract_file::write(folder / (std::string(kind) + ".bin"), bytes));
    }
}

// Connects each device, shows each of its pages (when `pages`), exports
// its settings and imports them again.
QString every_device(QString const& dir, bool pages) {
    QString steps = "devices 2\n";
    for (auto const& [name, file] : {std::pair{ONYX, "onyx.yml"}, std::pair{PELL, "pell.yml"}}) {
        QString const path = dir + "/" + file;
        steps += QString("connect %1\n").arg(name);
        if (pages)
            steps += "pages\n";
        steps += QString("export %1\nimport %1\n").arg(path);
    }
    return steps;
}

TEST(program_run, finds_connects_shows_and_quits_cleanly) {
    enum class tour { list, devices, pages };
    struct row {
        char const* name;
        bool unloadable_store;
        tour shown;
        char const* quit;
    };
    // Every page once; the firmware page's box for a package that does not
    // load opens as each view is built.
    row const rows[] = {
        {"empty store, every page, File > Exit", false, tour::pages, "exit"},
        {"a package that does not load, File > Exit", true, tour::devices, "exit"},
        {"the device list, closed by the window system", false, tour::list, "close"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        if (r.unloadable_store)
            store_unloadable_packages(home.path());
        QString steps = r.shown == tour::list ? QString("devices 2\n")
                                              : every_device(home.path(), r.shown == tour::pages);
        steps += QString(r.quit) + "\n";
        QString const script = home.path() + "/script";
        write_script(script, steps);

        daemon_run daemon;
        ASSERT_TRUE(daemon.ready);
        auto const run = run_program(home.path(), script);
        std::string const output = run.output.toStdString();
        expect_clean_end(run, r.quit);
        if (r.shown != tour::list) {
            for (char const* file : {"/onyx.yml", "/pell.yml"}) {
                QByteArray const exported = read_file(home.path() + file);
                EXPECT_GT(exported.size(), 100) << file << ": " << exported.toStdString();
            }
        }
        EXPECT_EQ(run.output.contains("event script: box: Failed to get firmware extract"),
                  r.unloadable_store)
            << output;
    }
}

// The daemon stops answering (as a stopped process does: its sockets stay)
// while a device is connected, a settings read is asked for and File > Exit
// follows: the program is gone within a second, the device closed on the way.
TEST(program_run, a_daemon_that_stops_answering_does_not_hold_the_exit) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QString const stopped = home.path() + "/stopped";
    QString const steps =
        QString("devices 2\nconnect %1\nawait %2\nread\nexit\n").arg(ONYX, stopped);
    QString const script = home.path() + "/script";
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(steps.toUtf8());
    }
    daemon_run daemon;
    ASSERT_TRUE(daemon.ready);
    // The exit is timed without the leak check's scan at the process's end,
    // which a loaded machine makes long; the other runs check for leaks.
    QByteArray const sanitizer = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0");
    QElapsedTimer since_exit;
    auto const run = run_program(home.path(), script, built_program, [&](QString const& line) {
        if (line.contains("event script: await")) {
            daemon.pause();
            QFile mark(stopped);
            ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
        }
        if (line.contains("event script: exit"))
            since_exit.start();
    });
    qint64 const exit_took = since_exit.isValid() ? since_exit.elapsed() : -1;
    qputenv("ASAN_OPTIONS", sanitizer);
    std::string const output = run.output.toStdString();
    ASSERT_TRUE(run.finished) << output;
    EXPECT_EQ(run.status, 0) << output;
    for (char const* report : {"AddressSanitizer", "LeakSanitizer", "runtime error"})
        EXPECT_FALSE(run.output.contains(report)) << output;
    ASSERT_GE(exit_took, 0) << output;
    EXPECT_LT(exit_took, 1000) << "from File > Exit to the program's end";
    std::cout << "exit took " << exit_took << " ms\n";
}

// What a user does while outside state changes under the program, or with
// a window of its own open, in one run each.
TEST(program_run, outside_changes_and_open_dialogs_end_cleanly) {
    struct row {
        char const* name;
        // Replaced on disk once its window is up, as a package upgrade does:
        // the folders it found at its start serve it on.
        bool replaced;
        char const* steps; // after "devices 2"
        char const* quit;
    };
    row const rows[] = {
        {"its file replaced, a theme change, File > Exit", true, "menu Dark Mode\nmenu Auto\n",
         "exit"},
        {"the firmware manager open, the window closed by the window system", false,
         "menu Open firmware manager\n", "close"},
        // The keyboard alone reaches every menu entry: the underlined keys,
        // Alt alone, F10.
        {"File > Exit by its keys", false, "key Alt+F\n", "key X"},
        {"Alt alone, then the arrows to File > Exit", false, "key Alt\nkey Down\nkey Up\n",
         "key Return"},
        {"the firmware manager by F10, the window closed by the window system", false,
         "key F10\nkey Return\nshown Firmware Manager\n", "close"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        installed_program const program(home.path() + "/opt");
        QString const marker = home.path() + "/replaced";
        QString steps = "devices 2\n";
        if (r.replaced)
            steps += "wait " + marker + "\n";
        steps += QString(r.steps) + r.quit + "\n";
        QString const script = home.path() + "/script";
        write_script(script, steps);

        daemon_run daemon;
        ASSERT_TRUE(daemon.ready);
        bool replaced = false;
        auto const run = run_program(home.path(), script, program.exe, [&](QString const& line) {
            if (!r.replaced || replaced || !line.contains("event script: devices 2"))
                return;
            program.replace();
            QFile(marker).open(QIODevice::WriteOnly);
            replaced = true;
        });
        EXPECT_EQ(replaced, r.replaced);
        expect_clean_end(run, r.quit);
    }
}

} // namespace
