#include "sim/simd/stand_in_daemon.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <linux/tcp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace qorzen::sim {

// One device with its sockets, where -1 marks a closed descriptor. Slots are held by unique_ptr,
// so their addresses stay fixed while the vector grows; the callbacks made in acceptStream rely on
// that.
struct StandInDaemon::Slot {
    ServedDevice device;
    int control = -1;
    // Kept after stop, so that a later start can bind the same port again.
    uint16_t port = 0;
    int listener = -1;
    uint16_t listenerPort = 0;
    std::mutex streamLock; // guards `stream` against the device's sends
    int stream = -1;
    // While false the loop leaves the stream out of its poll, and what the host sends piles up in
    // the socket buffers.
    std::atomic<bool> reading{true};
    // Since when a lagging stream has had bytes that were not read.
    std::optional<std::chrono::steady_clock::time_point> unreadSince;
    // What the caller asks for; `controlUp` is what the loop has carried out.
    std::atomic<bool> controlWanted{true};
    std::atomic<bool> controlUp{true};
    int count = 0;
    bool locked = false;
    // The default is the clock's epoch, which lies in the past, so no hold is in force.
    std::chrono::steady_clock::time_point lockHeldUntil{};
    // Requests as received, version field included, and also those that were ignored.
    std::vector<std::string> requests;
    // Beginnings of verbs that get no answer.
    std::vector<std::string> ignored;
};

namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binds a socket to 127.0.0.1 and the given port (0: any); -1 on failure.
int BoundSocket(int type, uint16_t port, uint16_t& boundPort) {
    // SOCK_CLOEXEC keeps the socket from being inherited by programs this process starts.
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address = Loopback(port);
    socklen_t length = sizeof(address);
    // For port 0 the system picks a free port at bind, and getsockname tells which one it was.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    boundPort = ntohs(address.sin_port);
    return fd;
}

// A text shorter than the prefix compares unequal, so no length check is needed.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The request without its leading version field.
std::string Verb(const std::string& request) {
    // Cuts at the first blank only: "1 lock com" gives "lock com". A request without a blank gives
    // an empty verb, which matches no known request.
    const auto blank = request.find(' ');
    return blank == std::string::npos ? std::string() : request.substr(blank + 1);
}

} // namespace

StandInDaemon::StandInDaemon(Options opts) : options(std::move(opts)) {}

StandInDaemon::~StandInDaemon() {
    stop();
}

void StandInDaemon::addDevice(ServedDevice device) {
    auto entry = std::make_unique<Slot>();
    entry->device = std::move(device);
    deviceSlots.push_back(std::move(entry));
}

// On failure the sockets opened so far stay open until stop, which the destructor also calls.
bool StandInDaemon::start(bool samePorts) {
    uint16_t port = 0;
    daemonSocket = BoundSocket(SOCK_DGRAM, ControlPort, port);
    if (daemonSocket < 0)
        return false;
    for (auto& entry : deviceSlots) {
        // The old port is passed by value before the new one is written to the same field, and a
        // failed bind leaves it unchanged.
        entry->control = BoundSocket(SOCK_DGRAM, samePorts ? entry->port : 0, entry->port);
        if (entry->control < 0)
            return false;
        entry->controlWanted = true;
        entry->controlUp = true;
    }
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return false;
    // Has to be cleared before the thread starts, or the loop of a restarted daemon would end at
    // once.
    stopping = false;
    worker = std::thread(&StandInDaemon::loop, this);
    return true;
}

// Joins the worker before closing any socket, so no descriptor vanishes under its poll. Closed
// descriptors become -1, which makes a second call harmless.
void StandInDaemon::stop() {
    stopping = true;
    // Wakes the poll at once instead of after its timeout of up to 50 ms.
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }
    if (worker.joinable())
        worker.join();
    if (wakeFd >= 0)
        ::close(wakeFd);
    wakeFd = -1;
    for (auto& entry : deviceSlots) {
        // Also detaches a device that still has a stream, so it stops calling into this daemon.
        endStream(*entry);
        for (int* fd : {&entry->control, &entry->listener}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }
    if (daemonSocket >= 0)
        ::close(daemonSocket);
    daemonSocket = -1;
}

// Throws for an unknown serial number; with duplicates the first device added is found.
StandInDaemon::Slot& StandInDaemon::slot(const std::string& serial) const {
    for (const auto& entry : deviceSlots)
        if (entry->device.serial == serial)
            return *entry;
    throw std::invalid_argument("no served device " + serial);
}

uint16_t StandInDaemon::controlPort(const std::string& serial) const {
    return slot(serial).port;
}

int StandInDaemon::count(const std::string& serial) const {
    std::lock_guard<std::mutex> hold(lock);
    return slot(serial).count;
}

void StandInDaemon::setCount(const std::string& serial, int value) {
    std::lock_guard<std::mutex> hold(lock);
    slot(serial).count = value;
}

bool StandInDaemon::locked(const std::string& serial) const {
    std::lock_guard<std::mutex> hold(lock);
    return slot(serial).locked;
}

std::vector<std::string> StandInDaemon::requests(const std::string& serial) const {
    std::lock_guard<std::mutex> hold(lock);
    return slot(serial).requests;
}

void StandInDaemon::ignore(const std::string& serial, const std::string& verb) {
    std::lock_guard<std::mutex> hold(lock);
    // Matched as a prefix: ignoring "lock" silences "lock com" with whatever follows it, but not
    // "unlock com".
    slot(serial).ignored.push_back(verb);
}

void StandInDaemon::answerAll(const std::string& serial) {
    std::lock_guard<std::mutex> hold(lock);
    slot(serial).ignored.clear();
}

bool StandInDaemon::streamConnected(const std::string& serial) const {
    Slot& entry = slot(serial);
    std::lock_guard<std::mutex> hold(entry.streamLock);
    return entry.stream >= 0;
}

// Asks the kernel how many segments carrying data have arrived, whether or not the loop has read
// them. Gives 0 without a stream.
uint32_t StandInDaemon::streamSegmentsIn(const std::string& serial) const {
    Slot& entry = slot(serial);
    std::lock_guard<std::mutex> hold(entry.streamLock);
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (entry.stream < 0 || ::getsockopt(entry.stream, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return 0;
    return info.tcpi_data_segs_in;
}

// Shuts the connection down but leaves the descriptor open, because the worker may be polling it.
void StandInDaemon::dropStream(const std::string& serial) {
    Slot& entry = slot(serial);
    std::lock_guard<std::mutex> hold(entry.streamLock);
    // The loop sees the end of the stream and closes it.
    if (entry.stream >= 0)
        ::shutdown(entry.stream, SHUT_RDWR);
}

void StandInDaemon::stopReading(const std::string& serial, bool stopped) {
    // Takes hold when the loop next builds its poll list, so one read may still follow this call.
    slot(serial).reading = !stopped;
}

void StandInDaemon::holdLock(const std::string& serial, std::chrono::milliseconds duration) {
    // Lock requests are refused until the time is up, although `locked` stays false. A second call
    // replaces the earlier end time.
    std::lock_guard<std::mutex> hold(lock);
    slot(serial).lockHeldUntil = std::chrono::steady_clock::now() + duration;
}

// Returns once the loop has made the change, or at once when no worker runs. A frozen loop makes
// no changes, so the wait then lasts until another thread thaws or stops the daemon.
void StandInDaemon::controlEndpoint(const std::string& serial, bool up) {
    Slot& entry = slot(serial);
    entry.controlWanted = up;
    // The loop makes the change between two polls.
    while (entry.controlUp != up && worker.joinable() && !stopping)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The sockets stay open while frozen: the system still queues datagrams and stream bytes, and the
// loop handles them after the thaw.
void StandInDaemon::freeze(bool stop) {
    frozen = stop;
}

void StandInDaemon::offer(std::vector<std::string> serials) {
    std::lock_guard<std::mutex> hold(lock);
    // From now on find lists just these devices, in this order; numbers that no slot has are
    // passed over.
    offered = std::move(serials);
}

void StandInDaemon::loop() {
    const bool lagging = options.stream == Options::Stream::EndedUnread;
    while (!stopping) {
        if (frozen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        for (auto& entry : deviceSlots) {
            if (entry->controlWanted == entry->controlUp)
                continue;
            if (entry->controlWanted) {
                // Binds the port it had before, so an address the host already learned from find
                // works again.
                entry->control = BoundSocket(SOCK_DGRAM, entry->port, entry->port);
            } else if (entry->control >= 0) {
                ::close(entry->control);
                entry->control = -1;
            }
            // Set last, as controlEndpoint waits for it; it is set even when the bind failed,
            // which ends that wait.
            entry->controlUp = entry->controlWanted.load();
        }
        std::vector<pollfd> waiting{{daemonSocket, POLLIN, 0}};
        // Runs parallel to `waiting`. The second value is the role: 0 control socket, 1 listener,
        // 2 stream, 3 wake-up. A null slot with role 0 is the daemon's own socket.
        std::vector<std::pair<Slot*, int>> owners{{nullptr, 0}};
        for (auto& entry : deviceSlots) {
            if (entry->control >= 0) {
                waiting.push_back({entry->control, POLLIN, 0});
                owners.emplace_back(entry.get(), 0);
            }
            if (entry->listener >= 0) {
                waiting.push_back({entry->listener, POLLIN, 0});
                owners.emplace_back(entry.get(), 1);
            }
            // Only this thread changes `stream`, so reading it here is safe.
            // A lagging stream known to have bytes is left until their time.
            if (entry->stream >= 0 && entry->reading && !entry->unreadSince) {
                waiting.push_back({entry->stream, POLLIN, 0});
                owners.emplace_back(entry.get(), 2);
            }
        }
        waiting.push_back({wakeFd, POLLIN, 0});
        owners.emplace_back(nullptr, 3);
        // A lagging stream's read comes on time.
        const int ready = ::poll(waiting.data(), waiting.size(), lagging ? 2 : 50);
        for (size_t i = 0; ready > 0 && i < waiting.size(); ++i) {
            if (waiting[i].revents == 0)
                continue;
            auto [owner, role] = owners[i];
            // Has no work of its own: the write comes from stop, and the loop condition sees
            // `stopping`.
            if (role == 3)
                continue;
            if (owner == nullptr)
                answerDaemon();
            else if (role == 0)
                answerControl(*owner);
            else if (role == 1)
                acceptStream(*owner);
            else if (lagging)
                owner->unreadSince = std::chrono::steady_clock::now();
            else
                readStream(*owner);
        }
        // The close requests that came meanwhile were answered first.
        const auto now = std::chrono::steady_clock::now();
        for (auto& entry : deviceSlots) {
            if (!entry->unreadSince || now - *entry->unreadSince < LaggingRead)
                continue;
            // Cleared before the drain, so the stream is polled again from the next round on.
            entry->unreadSince.reset();
            // All that has come, the stream's end too.
            if (entry->stream >= 0 && entry->reading)
                drainStream(*entry);
        }
    }
}

void StandInDaemon::answerDaemon() {
    char buffer[1500];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t got = ::recvfrom(daemonSocket, buffer, sizeof(buffer), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
    // The datagram is taken even when silent; left in the queue, it would make each poll return at
    // once.
    if (got < 0 || options.silent)
        return;
    const std::string verb = Verb(std::string(buffer, static_cast<size_t>(got)));
    std::string reply;
    if (verb == "version") {
        reply = options.version;
    } else if (verb == "find") {
        std::lock_guard<std::mutex> hold(lock);
        // A fixed reply comes first, then the offered list, then all devices. An empty list still
        // sends an empty datagram, which differs from no answer.
        if (options.find) {
            reply = *options.find;
        } else if (offered) {
            for (const auto& serial : *offered)
                for (const auto& entry : deviceSlots)
                    if (entry->device.serial == serial)
                        reply += serial + " 127.0.0.1 " + std::to_string(entry->port) + "\n";
        } else {
            for (const auto& entry : deviceSlots)
                reply += entry->device.serial + " 127.0.0.1 " + std::to_string(entry->port) + "\n";
        }
    } else {
        // Unknown requests get no reply.
        return;
    }
    ::sendto(daemonSocket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
             length);
}

void StandInDaemon::answerControl(Slot& entry) {
    char buffer[1500];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t got = ::recvfrom(entry.control, buffer, sizeof(buffer), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0)
        return;
    const std::string request(buffer, static_cast<size_t>(got));
    const std::string verb = Verb(request);
    std::optional<std::string> reply;
    {
        std::lock_guard<std::mutex> hold(lock);
        // Recorded before the ignore check, so a test can see requests that went unanswered.
        entry.requests.push_back(request);
        for (const auto& ignored : entry.ignored)
            if (StartsWith(verb, ignored))
                return;
        if (StartsWith(verb, "lock com")) {
            // The lock has no owner: a second request is refused even if it comes from the holder.
            const bool held = entry.locked || options.lockNeverGranted ||
                              std::chrono::steady_clock::now() < entry.lockHeldUntil;
            reply = held ? "0" : "1";
            if (!held)
                entry.locked = true;
        } else if (verb == "load com") {
            reply = std::to_string(entry.count);
        } else if (StartsWith(verb, "store com ")) {
            // "store com " is 10 characters long, so "store com 3" stores 3 and a later "load com"
            // answers "3".
            entry.count = std::stoi(verb.substr(10));
            reply = "1";
        } else if (verb == "unlock com") {
            entry.locked = false;
            reply = "1";
        }
    }
    // Handled after `lock` is released, because closing calls into the device, and that code may
    // take long or ask this daemon something.
    if (verb == "open") {
        if (options.open) {
            reply = *options.open;
        } else {
            // A repeated open before the host connects gets the same listener and port.
            if (entry.listener < 0) {
                entry.listener = BoundSocket(SOCK_STREAM, 0, entry.listenerPort);
                if (entry.listener >= 0)
                    ::listen(entry.listener, 1);
            }
            reply = entry.listener < 0 ? std::string("0")
                                       : "127.0.0.1 " + std::to_string(entry.listenerPort);
        }
    } else if (StartsWith(verb, "close ")) {
        // What the host wrote before asking to close still reaches the
        // device, unless this daemon ends streams unread.
        if (options.stream == Options::Stream::Drained && entry.reading)
            drainStream(entry);
        // Ends the stream before replying, so the host's "1" means the device is already detached.
        // Without a stream the answer is the same.
        endStream(entry);
        reply = "1";
    }
    if (!reply)
        return;
    ::sendto(entry.control, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from),
             length);
}

void StandInDaemon::acceptStream(Slot& entry) {
    const int fd = ::accept4(entry.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Detaches the device from an earlier stream before it is attached to the new one. This closes
    // the listener too, so each further connection needs a new open.
    endStream(entry);
    {
        std::lock_guard<std::mutex> hold(entry.streamLock);
        entry.stream = fd;
    }
    if (!entry.device.attach)
        return;
    Slot* target = &entry;
    entry.device.attach(
        [this, target](std::span<const uint8_t> bytes) {
            // A stopped daemon passes nothing on.
            if (frozen)
                return;
            // Held during the send, so the worker cannot close the descriptor and have its number
            // reused meanwhile.
            std::lock_guard<std::mutex> hold(target->streamLock);
            // MSG_NOSIGNAL turns a write to a connection the host has closed into an error instead
            // of a SIGPIPE that would end the process.
            if (target->stream >= 0)
                ::send(target->stream, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        },
        [target] {
            // Lets the device cut the connection; the worker then reads the end of the stream and
            // closes it.
            std::lock_guard<std::mutex> hold(target->streamLock);
            if (target->stream >= 0)
                ::shutdown(target->stream, SHUT_RDWR);
        });
}

void StandInDaemon::readStream(Slot& entry) {
    uint8_t buffer[65536];
    // The socket blocks, so this is called only after poll has reported it readable.
    const ssize_t got = ::recv(entry.stream, buffer, sizeof(buffer), 0);
    // Zero means the host closed its side, a negative value an error; both end the stream.
    if (got <= 0) {
        endStream(entry);
        return;
    }
    // Called without `streamLock`: a device that replies from within this call takes that lock in
    // its send callback and would deadlock.
    if (entry.device.fromHost)
        entry.device.fromHost({buffer, static_cast<size_t>(got)});
}

// Passes on what has already arrived and returns as soon as nothing is waiting, since the poll has
// a timeout of 0.
void StandInDaemon::drainStream(Slot& entry) {
    while (entry.stream >= 0) {
        pollfd waiting{entry.stream, POLLIN, 0};
        if (::poll(&waiting, 1, 0) <= 0 || (waiting.revents & POLLIN) == 0)
            return;
        const int before = entry.stream;
        readStream(entry);
        // A changed descriptor means that the read met the end and closed the stream.
        if (entry.stream != before)
            return;
    }
}

// Runs on the worker, or in stop once the worker has been joined. Calling it without a stream is
// allowed and then just closes the listener.
void StandInDaemon::endStream(Slot& entry) {
    bool had = false;
    {
        std::lock_guard<std::mutex> hold(entry.streamLock);
        if (entry.stream >= 0) {
            ::close(entry.stream);
            entry.stream = -1;
            had = true;
        }
        entry.unreadSince.reset();
    }
    // Called after `streamLock` is released, as the device may still be inside a send that waits
    // for it, and only when there was a stream to end.
    if (had && entry.device.detach)
        entry.device.detach();
    if (entry.listener >= 0) {
        ::close(entry.listener);
        entry.listener = -1;
    }
}

// Moves the calling thread into a network namespace of its own, so the daemon's fixed port cannot
// clash with one in use outside. Threads already running stay behind, so call it before start. The
// system refuses it without the needed privilege, and the result is then false.
bool EnterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    // Serves only as a handle for the interface requests below.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    // The struct is zeroed and one byte is held back, so the name stays terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // A new namespace starts with its loopback interface down. The present flags are read first,
    // so that setting IFF_UP keeps the others.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

} // namespace qorzen::sim
