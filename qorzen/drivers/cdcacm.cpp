/*
 * Drives a USB serial terminal on Linux: finds attached devices through sysfs and moves bytes
 * between the terminal and the driver's queues. open sets the terminal to raw mode and starts a
 * read and a write thread; close stops and joins both before it gives up the descriptor they use.
 * Once a mode change has been announced, the device's departure is no error: the read thread ends
 * and wakes awaitModeChangeComplete, and the next close waits for a new node and opens it. The
 * threads coordinate through closing, disconnected and modeChanging.
 */
#include "qorzen/drivers/cdcacm.h"

#include "libtorvex/system_root.h"
#include "qorzen/event/event_manager.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace qorzen {

namespace {

// Shared by all instances and replaced by SetTiming without a lock, so it is to be set before a
// driver's threads run.
CDCACM::Timing timing;

// One directory's entries (without "." and ".."), read at once.
class Directory {
public:
    struct Listing {
        std::string name;
        uint8_t type = DT_UNKNOWN;
    };

    explicit Directory(const std::string& path) {
        DIR* dir = ::opendir(path.c_str());
        if (!dir)
            return;
        opened = true;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                listings.push_back({std::string(name), entry->d_type});
        }
        ::closedir(dir);
    }

    bool isOpen() const { return opened; }
    const std::vector<Listing>& getListings() const { return listings; }

private:
    bool opened = false;
    std::vector<Listing> listings;
};

// Sysfs attributes are small; a file that claims more is not one of them.
constexpr std::streamsize MaxAttributeSize = 64 * 1024;

std::string ReadAttribute(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::string text(MaxAttributeSize, '\0');
    file.read(text.data(), MaxAttributeSize);
    // gcount gives what was really read; without the cut the text would end in zero bytes. A
    // missing file and an empty one both come back empty.
    text.resize(static_cast<size_t>(file.gcount()));
    return text;
}

// The whole text as a number in `base`; none for anything else.
template <class Number> std::optional<Number> ParseNumber(std::string_view text, int base) {
    Number value{};
    const auto* end = text.data() + text.size();
    // from_chars takes no leading blanks and stops at the first foreign character, so "12x" fails
    // on the stop position, and a value too large for Number fails on the error code.
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

void SleepFor(std::chrono::milliseconds duration) {
    // sleep_for resumes after a signal, so the whole interval passes.
    std::this_thread::sleep_for(duration);
}

timeval ToTimeval(std::chrono::milliseconds duration) {
    timeval tv{};
    // 1500 ms become 1 s and 500000 us, as tv_usec must stay below one million.
    tv.tv_sec = static_cast<time_t>(duration.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
    return tv;
}

// Waits until `fd` is ready for reading or writing, at most `duration`.
void AwaitReady(int fd, bool forWriting, std::chrono::milliseconds duration) {
    // FD_SET on a descriptor of FD_SETSIZE or more would write outside the set, so in that case
    // the time is just waited out. The result of select is dropped below: the caller's next read
    // or write finds out for itself.
    if (fd < 0 || fd >= FD_SETSIZE)
        return SleepFor(duration);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv = ToTimeval(duration);
    ::select(fd + 1, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr, &tv);
}

} // namespace

void CDCACM::SetTiming(const Timing& t) {
    timing = t;
}

std::string CDCACM::HandleToTTY(int handle) {
    // Find does the reverse: terminal ttyACM3 gets the handle HandleBase + 3.
    return "/dev/ttyACM" + std::to_string(handle - HandleBase);
}

// Takes the text of a uevent attribute. "PRODUCT=abcd/12/100" holds vendor 0xabcd and product
// 0x12, both in hexadecimal, and gives 0x12 only if Vendor is 0xabcd.
std::optional<uint16_t> CDCACM::ProductOf(std::string_view uevent) {
    constexpr std::string_view Key = "PRODUCT=";
    while (!uevent.empty()) {
        const size_t lineEnd = uevent.find('\n');
        const std::string_view line = uevent.substr(0, lineEnd);
        uevent =
            lineEnd == std::string_view::npos ? std::string_view{} : uevent.substr(lineEnd + 1);
        if (line.find(Key) == std::string_view::npos)
            continue;
        // The first line naming the product decides, well formed or not.
        if (!line.starts_with(Key))
            return std::nullopt;
        const size_t slash = line.find('/', Key.size());
        if (slash == std::string_view::npos)
            return std::nullopt;
        const auto vendor = ParseNumber<uint32_t>(line.substr(Key.size(), slash - Key.size()), 16);
        const std::string_view rest = line.substr(slash + 1);
        const auto product = ParseNumber<uint32_t>(rest.substr(0, rest.find('/')), 16);
        // Only the low 16 bits name the vendor, as the kernel's field has them.
        if (!vendor || !product || static_cast<uint16_t>(*vendor) != Vendor)
            return std::nullopt;
        return static_cast<uint16_t>(*product);
    }
    return std::nullopt;
}

// Works in three passes: collect the bound interfaces with their terminals, drop those whose
// product line does not match, then build an entry from what remains. The map puts the result in
// order of interface name, whatever order the directory gives.
void CDCACM::Find(std::vector<FoundDevice>& found) {
    const std::string driverPath = torvex::SystemPath("/sys/bus/usb/drivers/cdc_acm");
    const Directory interfaces(driverPath);
    if (!interfaces.isOpen())
        return;

    // Interface name -> (terminal name, product id), in interface order.
    std::map<std::string, std::pair<std::string, uint16_t>> candidates;
    for (const auto& entry : interfaces.getListings()) {
        // The interfaces bound to the driver are links named after their
        // bus position; the driver's own files are not.
        if (entry.name.empty() || !std::isdigit(static_cast<unsigned char>(entry.name[0])) ||
            entry.type != DT_LNK)
            continue;
        const Directory ttys(driverPath + "/" + entry.name + "/tty");
        // Without exactly one terminal there is no telling which node belongs to the interface.
        if (!ttys.isOpen() || ttys.getListings().size() != 1)
            continue;
        candidates[entry.name] = {ttys.getListings()[0].name, 0};
    }

    for (auto it = candidates.begin(); it != candidates.end();) {
        const auto product = ProductOf(ReadAttribute(
            torvex::SystemPath("/sys/class/tty/" + it->second.first + "/device/uevent")));
        if (!product) {
            // erase returns the next element; incrementing the erased iterator would be undefined.
            it = candidates.erase(it);
            continue;
        }
        it->second.second = *product;
        ++it;
    }

    for (const auto& [interfaceName, terminal] : candidates) {
        // Interface "1-2:1.0" belongs to USB device "1-2", whose directory holds the serial
        // number. If that cannot be read, the device is still listed, with an empty serial.
        const size_t colon = interfaceName.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string usbDevice = interfaceName.substr(0, colon);
        std::string serial =
            ReadAttribute(torvex::SystemPath("/sys/bus/usb/devices/" + usbDevice + "/serial"));
        serial = serial.substr(0, serial.find('\n'));
        for (char& c : serial)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

        const std::string& ttyName = terminal.first;
        const size_t digit = ttyName.find_first_of("0123456789");
        if (digit == std::string::npos)
            continue;
        const auto number = ParseNumber<int>(std::string_view(ttyName).substr(digit), 10);
        // Keeps the sum below from overflowing int.
        if (!number || *number > INT_MAX - HandleBase)
            continue;

        FoundDevice entry;
        entry.handle = *number + HandleBase;
        std::memcpy(entry.serial, serial.data(), std::min(serial.size(), sizeof(entry.serial) - 1));
        entry.productId = terminal.second;
        entry.makeDriver = [](const ReportFunction& report, zendevice_t& record) {
            return std::unique_ptr<Driver>(std::make_unique<CDCACM>(report, record));
        };
        found.push_back(std::move(entry));
    }
}

CDCACM::CDCACM(const ReportFunction& reportFn, zendevice_t& record)
    : Driver(reportFn), device(record) {}

// A pending mode change is waited for first. The notifier must be joined at the end, since
// destroying a joinable std::thread terminates the program.
CDCACM::~CDCACM() {
    awaitModeChangeComplete();
    if (isOpen()) {
        // For good: no reopen under a new node.
        modeChanging = false;
        close();
    }
    std::unique_lock lock(modeChangeLock);
    joinNotifier(lock);
}

std::function<void(std::vector<FoundDevice>&)> CDCACM::getFinder() {
    return &CDCACM::Find;
}

bool CDCACM::isOpen() {
    // Stays true after a disconnect until the descriptor is closed, as the read and write threads
    // leave it in place.
    return fd >= 0;
}

bool CDCACM::fdIsValid() const {
    termios attributes{};
    return fd >= 0 && ::tcgetattr(fd, &attributes) == 0;
}

bool CDCACM::openNode() {
    const std::string path = torvex::SystemPath(HandleToTTY(device.handle));
    for (int attempt = 0; attempt < timing.reopenAttempts; ++attempt) {
        // O_NOCTTY keeps the terminal from becoming the process's controlling one, and O_NONBLOCK
        // lets the threads get back to checking their flags.
        const int candidate = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (candidate >= 0) {
            struct stat node {};
            // During a mode change the old node may linger: only another one will do.
            if (!rememberedInode ||
                (::fstat(candidate, &node) == 0 && node.st_ino != *rememberedInode)) {
                fd = candidate;
                break;
            }
            ::close(candidate);
        }
        SleepFor(timing.reopenInterval);
    }
    // Cleared on success and failure alike, so that a later open accepts any node.
    rememberedInode.reset();
    return fd >= 0;
}

bool CDCACM::open() {
    if (isOpen()) {
        report(APIEvent::Type::DeviceCurrentlyOpen, APIEvent::Severity::Error);
        return false;
    }
    if (!openNode()) {
        report(APIEvent::Type::DriverFailedToOpen, APIEvent::Severity::Error);
        return false;
    }
    termios attributes{};
    if (::tcgetattr(fd, &attributes) != 0) {
        closeDescriptor();
        report(APIEvent::Type::DriverFailedToOpen, APIEvent::Severity::Error);
        return false;
    }
    // Binary data must pass unchanged: ICRNL would turn byte 0x0D into 0x0A, and IXON would
    // swallow 0x11 and 0x13 as flow control.
    attributes.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    attributes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // ICANON would hold input back until a line ends, and ECHO would send the device its own bytes
    // back.
    attributes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    attributes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    attributes.c_cflag |= CS8 | CREAD | CLOCAL;
    attributes.c_cc[VMIN] = 0;
    attributes.c_cc[VTIME] = 1;
    if (::tcsetattr(fd, TCSAFLUSH, &attributes) != 0) {
        closeDescriptor();
        report(APIEvent::Type::DriverFailedToOpen, APIEvent::Severity::Error);
        return false;
    }
    // A terminal that silently kept other settings would garble the stream.
    termios applied{};
    if (::tcgetattr(fd, &applied) != 0 ||
        std::memcmp(&applied, &attributes, sizeof(termios)) != 0) {
        closeDescriptor();
        return false;
    }
    // A write that raced the last close may have been queued after it
    // cleared: it belongs to no later session.
    clearBuffers();
    readThread = std::thread(&CDCACM::readTask, this);
    writeThread = std::thread(&CDCACM::writeTask, this);
    return true;
}

bool CDCACM::closeDescriptor() {
    const bool closed = ::close(fd) == 0;
    // Reset even if the close failed: Linux frees the number regardless, and a second close could
    // hit a descriptor opened since.
    fd = -1;
    clearBuffers();
    return closed;
}

bool CDCACM::close() {
    std::lock_guard hold(closeLock);
    if (!isOpen() && !disconnected) {
        report(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
        return false;
    }
    // The order matters: the threads must be told to stop, then joined, and only then may the
    // descriptor be closed, as they still read and write on it. Because of the joins, close must
    // not be called from either thread.
    beginClose();
    if (readThread.joinable())
        readThread.join();
    if (writeThread.joinable())
        writeThread.join();
    endClose();

    // fstat needs the descriptor still open. The inode lets openNode tell the lingering old node
    // from the new one.
    if (modeChanging) {
        struct stat node {};
        if (::fstat(fd, &node) == 0)
            rememberedInode = node.st_ino;
    }
    const bool closed = closeDescriptor();
    if (modeChanging) {
        // Cleared before the reopen, or the new session would take a real disconnect for a mode
        // change.
        modeChanging = false;
        return open();
    }
    if (!closed) {
        report(APIEvent::Type::DriverFailedToClose, APIEvent::Severity::Error);
        return false;
    }
    return true;
}

void CDCACM::modeChangeIncoming() {
    // Must be set before the device leaves; otherwise readTask reports a disconnect.
    modeChanging = true;
}

// The unused parameter makes the caller show that it holds a lock, which must be on
// modeChangeLock. Joining also clears the joinable state, which serves as the sign that the device
// has left.
void CDCACM::joinNotifier(std::unique_lock<std::mutex>&) {
    // The notifier only notifies, so joining under the lock cannot block it.
    if (modeChangeNotifier.joinable())
        modeChangeNotifier.join();
}

void CDCACM::awaitModeChangeComplete() {
    std::unique_lock lock(modeChangeLock);
    // A joinable notifier means that the device has already left, so a signal sent before this
    // call is not lost. If no departure comes, the wait ends after modeChangeWait.
    if (modeChanging && !modeChangeNotifier.joinable()) {
        modeChangeSignal.wait_until(lock, std::chrono::steady_clock::now() + timing.modeChangeWait,
                                    [this] { return modeChangeNotifier.joinable(); });
    }
    joinNotifier(lock);
}

void CDCACM::readTask() {
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    uint8_t buffer[2048];
    while (!closing && !disconnected) {
        AwaitReady(fd, false, timing.readWait);
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            pushRx(buffer, static_cast<size_t>(n));
            continue;
        }
        // A quiet device, not a departed one: only a hangup ends a mode change.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (modeChanging) {
            // The device has left to change its mode: tell whoever waits.
            std::unique_lock lock(modeChangeLock);
            // Assigning to a thread that is still joinable would terminate the program.
            joinNotifier(lock);
            modeChangeNotifier = std::thread([this] { modeChangeSignal.notify_all(); });
            return;
        }
        // A read of 0 bytes or another error counts as a disconnect only if the terminal no longer
        // answers.
        if (closing || disconnected || fdIsValid())
            continue;
        disconnected = true;
        report(APIEvent::Type::DeviceDisconnected, APIEvent::Severity::Error);
    }
}

void CDCACM::writeTask() {
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    WriteOperation op;
    while (!closing && !disconnected) {
        // The time limit lets the loop notice a close while the queue is empty.
        if (writeQueue.wait_dequeue_timed(op, timing.writeQueueWait))
            writeAll(op.bytes);
    }
    // Closing: what was queued before close still goes out, within a bound.
    while (takeQueuedInClose(op))
        writeAll(op.bytes);
}

void CDCACM::writeAll(const std::vector<uint8_t>& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        if (disconnected)
            return;
        // The terminal may take only a part: if 64 of 100 bytes go out, the next pass sends the
        // other 36 from offset 64.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n == 0 || errno == EAGAIN || errno == EINTR) {
            // A terminal that stops taking bytes must not keep close
            // waiting: closing, the wait ends by the close's deadline.
            if (!mayWrite())
                return;
            AwaitReady(fd, true, closeTimeLeft(timing.writeWait));
            continue;
        }
        // If the terminal still answers, it has refused the data, and the rest of this block is
        // dropped. Otherwise the device is gone, and the exchange keeps this thread from reporting
        // a loss already noted.
        if (fdIsValid())
            report(APIEvent::Type::FailedToWrite, APIEvent::Severity::Error);
        else if (!disconnected.exchange(true))
            report(APIEvent::Type::DeviceDisconnected, APIEvent::Severity::Error);
        return;
    }
}

} // namespace qorzen
