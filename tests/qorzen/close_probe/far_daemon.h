/*
 * Runs a small daemon on one background thread: each pass of its loop carries out queued jobs,
 * sends late answers that have fallen due, polls its sockets, takes a new stream, reads the
 * current one and then serves one control request. Tests change its behaviour from their own
 * threads through setters that share one mutex with the loop, which gives it up only while it
 * polls or waits. Work that closes or rebinds sockets goes to the loop as a job, so a descriptor
 * is not closed under a running poll. What arrives is recorded, and tests read copies of that
 * record or poll it through waitFor. The control and stream ports stay the same from construction
 * on, so a client can find the daemon again after kill and revive.
 */
#pragma once

// A daemon of its own for the close probes: it speaks the daemon's control
// requests over UDP and serves one device stream over TCP, and misbehaves on
// demand (silent, late, refusing, stopped, killed, never reading).

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace probe {

class FarDaemon {
public:
    enum class Reply {
        Answer,  // the usual answer
        Silent,  // no answer at all
        Late,    // the usual answer, `late` after the request
        Garbage, // bytes that answer nothing
    };
    enum class Stream {
        ReadAll, // takes every byte
        Never,   // accepts the stream, never reads it
    };

    FarDaemon();
    ~FarDaemon();
    FarDaemon(const FarDaemon&) = delete;
    FarDaemon& operator=(const FarDaemon&) = delete;

    // Needs no lock: the port is set before the thread starts and does not change afterwards, not
    // even across kill and revive.
    uint16_t port() const { return controlPort; }

    // How the request whose first word is `verb` ("open", "close", "lock",
    // "load", "store", "unlock") is answered from now on.
    void reply(const std::string& verb, Reply how,
               std::chrono::milliseconds late = std::chrono::milliseconds(0));
    void grantLock(bool grant);
    void stream(Stream how);
    // Stops serving anything, as a stopped process would (its sockets stay);
    // resume serves again.
    void stop();
    void resume();
    // Closes every socket, as a killed process's would be: the stream is
    // reset and the control port refuses. revive binds the port again.
    void kill();
    void revive();

    // Every request received so far.
    std::vector<std::string> requests();
    size_t count(const std::string& verb);
    // The bytes of the current (or last) stream.
    std::vector<uint8_t> received();
    // Waits until `done` holds on the daemon's state or `limit` passes.
    bool waitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));
    int streamsAccepted();

private:
    // The private functions from here to dropStream take no lock themselves. They run on the
    // daemon's thread, inside loop or one of its jobs, with the mutex already held.
    void loop();
    void serveControl();
    void answer(const sockaddr_in& to, const std::string& text);
    std::string usual(const std::string& verb, const std::string& request);
    void dropStream(bool reset);
    // Runs `job` on the daemon's own thread and waits for it.
    void onLoop(std::function<void()> job);

    std::mutex lock;
    // Signals both ways: it wakes a stopped loop when there is something to do, and wakes onLoop
    // callers once their jobs are done. Hence notify_all throughout.
    std::condition_variable changed;
    int udp = -1;
    int listener = -1;
    int peer = -1;
    uint16_t controlPort = 0;
    // Kept apart from the listener so that revive can bind the same number again after the socket
    // is gone.
    uint16_t streamPort = 0;
    bool stopped = false;
    bool quit = false;
    bool lockGranted = true;
    Stream streamMode = Stream::ReadAll;
    // Counts over the daemon's whole life and is not reset by a new stream, so a test that wants
    // the next stream compares with a value taken earlier.
    int accepted = 0;
    long long comCount = 0;
    std::map<std::string, std::pair<Reply, std::chrono::milliseconds>> replies;
    std::vector<std::string> seen;
    // Emptied when a stream is accepted, not when one ends, so a closed stream's bytes can still
    // be checked.
    std::vector<uint8_t> bytes;
    struct Pending {
        std::chrono::steady_clock::time_point at;
        std::string text;
        sockaddr_in to;
    };
    std::vector<Pending> pending;
    std::vector<std::function<void()>> jobs;
    std::thread thread;
};

namespace detail {

// Port 0 lets the system choose a free port, which PortOf then reads back. SO_REUSEADDR matters
// for revive, which binds a port whose earlier connections may still linger. The socket is
// non-blocking, so the loop cannot hang in a receive or an accept while it holds the mutex.
inline int BindLoopback(int type, uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at));
    return fd;
}

inline uint16_t PortOf(int fd) {
    sockaddr_in at{};
    socklen_t length = sizeof(at);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    return ntohs(at.sin_port);
}

// Skips the leading token and returns the one after it. For "2 lock com 1000" the spaces are at 1
// and 6, so it takes 4 characters from index 2. With no second space it takes the rest, and with
// no space at all it returns an empty string.
inline std::string FirstWord(const std::string& request) {
    // "2 lock com 1000" -> "lock"
    const size_t start = request.find(' ');
    if (start == std::string::npos)
        return {};
    const size_t end = request.find(' ', start + 1);
    return request.substr(start + 1,
                          end == std::string::npos ? std::string::npos : end - start - 1);
}

} // namespace detail

inline FarDaemon::FarDaemon() {
    udp = detail::BindLoopback(SOCK_DGRAM, 0);
    controlPort = detail::PortOf(udp);
    listener = detail::BindLoopback(SOCK_STREAM, 0);
    ::listen(listener, 4);
    streamPort = detail::PortOf(listener);
    thread = std::thread([this] { loop(); });
}

inline FarDaemon::~FarDaemon() {
    {
        std::lock_guard hold(lock);
        quit = true;
    }
    changed.notify_all();
    // The sockets are closed only after the join, when the loop can no longer use them. After a
    // kill without revive they are -1 and are skipped.
    thread.join();
    for (int fd : {udp, listener, peer})
        if (fd >= 0)
            ::close(fd);
}

inline void FarDaemon::reply(const std::string& verb, Reply how, std::chrono::milliseconds late) {
    std::lock_guard hold(lock);
    replies[verb] = {how, late};
}

inline void FarDaemon::grantLock(bool grant) {
    std::lock_guard hold(lock);
    lockGranted = grant;
}

inline void FarDaemon::stream(Stream how) {
    std::lock_guard hold(lock);
    streamMode = how;
}

inline void FarDaemon::stop() {
    // When this returns the loop has taken the flag and serves nothing more. The control socket
    // stays bound, so requests sent meanwhile wait in it and are served after resume.
    onLoop([this] { stopped = true; });
}

inline void FarDaemon::resume() {
    {
        std::lock_guard hold(lock);
        stopped = false;
    }
    changed.notify_all();
}

inline void FarDaemon::kill() {
    onLoop([this] {
        // The stream is reset rather than ended, so the client sees an abrupt loss. Late answers
        // that fall due while udp is -1 are thrown away by the loop.
        dropStream(true);
        ::close(udp);
        udp = -1;
        ::close(listener);
        listener = -1;
    });
}

inline void FarDaemon::revive() {
    onLoop([this] {
        udp = detail::BindLoopback(SOCK_DGRAM, controlPort);
        listener = detail::BindLoopback(SOCK_STREAM, streamPort);
        ::listen(listener, 4);
    });
}

inline std::vector<std::string> FarDaemon::requests() {
    std::lock_guard hold(lock);
    return seen;
}

inline size_t FarDaemon::count(const std::string& verb) {
    std::lock_guard hold(lock);
    size_t n = 0;
    for (const auto& r : seen)
        n += detail::FirstWord(r) == verb;
    return n;
}

inline std::vector<uint8_t> FarDaemon::received() {
    std::lock_guard hold(lock);
    return bytes;
}

inline int FarDaemon::streamsAccepted() {
    std::lock_guard hold(lock);
    return accepted;
}

// Calls `done` without holding the mutex, because predicates use the locking getters and the mutex
// is not recursive. The condition is tested before the time, so it is tried at least once even
// with a limit of zero.
inline bool FarDaemon::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline void FarDaemon::onLoop(std::function<void()> job) {
    std::unique_lock hold(lock);
    jobs.push_back(std::move(job));
    const size_t mine = jobs.size();
    (void)mine;
    changed.notify_all();
    // The loop clears the whole batch after running it, so an empty list means this job has run.
    // Calling this from the daemon's own thread would wait forever.
    changed.wait(hold, [this] { return jobs.empty(); });
}

inline void FarDaemon::dropStream(bool reset) {
    if (peer < 0)
        return;
    if (reset) {
        // Lingering switched on with zero seconds makes close discard unsent data and send a reset
        // instead of an orderly end.
        const linger now{1, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
    }
    ::close(peer);
    peer = -1;
}

inline std::string FarDaemon::usual(const std::string& verb, const std::string& request) {
    if (verb == "open")
        return "127.0.0.1 " + std::to_string(streamPort);
    if (verb == "close") {
        dropStream(false);
        return "1";
    }
    if (verb == "lock")
        return lockGranted ? "1" : "0";
    if (verb == "load")
        return std::to_string(comCount);
    if (verb == "store") {
        // The value is the last word of the request, and a later load returns it.
        comCount = std::stoll(request.substr(request.rfind(' ') + 1));
        return "1";
    }
    if (verb == "version")
        return "2";
    return "1";
}

inline void FarDaemon::answer(const sockaddr_in& to, const std::string& text) {
    ::sendto(udp, text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
             sizeof(to));
}

inline void FarDaemon::serveControl() {
    char buffer[512];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t got =
        ::recvfrom(udp, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got <= 0)
        return;
    const std::string request(buffer, static_cast<size_t>(got));
    const std::string verb = detail::FirstWord(request);
    // Recorded before the reply mode is looked up, so a request that gets no answer still counts.
    seen.push_back(request);
    auto how = std::make_pair(Reply::Answer, std::chrono::milliseconds(0));
    if (auto at = replies.find(verb); at != replies.end())
        how = at->second;
    if (how.first == Reply::Silent)
        return;
    // Garbage, like Silent above, skips usual, so a close leaves the stream open and a store
    // changes nothing. A Late request takes effect at once and only its answer is held back.
    std::string text =
        how.first == Reply::Garbage ? std::string("\x7f\x01zz", 4) : usual(verb, request);
    if (how.first == Reply::Late) {
        pending.push_back({std::chrono::steady_clock::now() + how.second, text, from});
        return;
    }
    answer(from, text);
}

inline void FarDaemon::loop() {
    std::unique_lock hold(lock);
    std::vector<uint8_t> chunk(65536);
    while (!quit) {
        // Jobs run with the mutex held, so no caller can add to the list while it is being walked.
        for (auto& job : jobs)
            job();
        if (!jobs.empty()) {
            jobs.clear();
            changed.notify_all();
        }
        if (stopped) {
            changed.wait(hold, [this] { return quit || !stopped || !jobs.empty(); });
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        for (auto at = pending.begin(); at != pending.end();) {
            if (at->at <= now) {
                if (udp >= 0)
                    answer(at->to, at->text);
                at = pending.erase(at);
            } else {
                ++at;
            }
        }
        // poll ignores negative descriptors and reports no events for them. That covers killed
        // sockets, and also a stream in Never mode, whose slot stays -1 so its unread bytes pile
        // up until the client can send no more.
        pollfd fds[3] = {{udp, POLLIN, 0}, {listener, POLLIN, 0}, {-1, POLLIN, 0}};
        if (streamMode == Stream::ReadAll)
            fds[2].fd = peer;
        // Released so that setters and getters can get in during the poll. A notify does not
        // interrupt poll, so its 2 ms limit bounds how long a job or a late answer waits on an
        // idle daemon.
        hold.unlock();
        ::poll(fds, 3, 2);
        hold.lock();
        // A stop, a quit or a job may have come in while the mutex was free, and it goes ahead of
        // whatever the poll reported.
        if (quit || stopped || !jobs.empty())
            continue;
        if (listener >= 0 && (fds[1].revents & POLLIN)) {
            // The new stream is accepted before the old one is closed, so their descriptor numbers
            // differ. The read loop below relies on that to avoid applying the old stream's events
            // to the new one.
            const int next = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (next >= 0) {
                dropStream(false);
                peer = next;
                bytes.clear();
                ++accepted;
            }
        }
        // What the stream holds is read before a request is served, as the
        // client's close expects of a daemon that reads.
        while (peer >= 0 && fds[2].fd == peer && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t got = ::recv(peer, chunk.data(), chunk.size(), 0);
            if (got > 0) {
                bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EINTR))
                dropStream(false); // the client ended its side: end ours
            break;
        }
        if (udp >= 0 && (fds[0].revents & POLLIN))
            serveControl();
    }
}

} // namespace probe
