#include "qorzen/drivers/tetherd.h"

#include "qorzen/event/event_manager.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace qorzen {

namespace {

// Set by a test before any driver runs; atomic so that a late change is no
// data race.
std::atomic<std::chrono::milliseconds::rep> ReplyTimeoutMs{Tetherd::Timing{}.reply.count()};
std::atomic<std::chrono::milliseconds::rep> LockGiveUpMs{Tetherd::Timing{}.lockGiveUp.count()};
std::atomic<std::chrono::milliseconds::rep> ClosingMs{Tetherd::Timing{}.closing.count()};
constexpr size_t ControlReplySize = 512;
constexpr int DataSocketBufferSize = 4 * 1024 * 1024;
constexpr size_t ReadChunkSize = 2 * 1024 * 1024;
constexpr auto ThreadPoll = std::chrono::milliseconds(100);

void Raise(APIEvent::Type type) {
    EventManager::GetInstance().add(type, APIEvent::Severity::Error);
}

struct Reply {
    std::string text;
    bool truncated = false; // the datagram was longer than the buffer
};

using Answer = Tetherd::Answer;

struct Exchanged {
    Answer answer = Answer::Refused;
    Reply reply;
    explicit operator bool() const { return answer == Answer::Replied; }
};

// Takes the error an earlier refusal left on the socket (port unreachable),
// which would otherwise fail the next send or wait, and the replies that
// came too late for an earlier request, which would be taken for the next
// one's.
void Forget(int socket) {
    int error = 0;
    socklen_t length = sizeof(error);
    ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
    char discarded[1];
    for (int i = 0; i < 64; ++i) {
        if (::recv(socket, discarded, sizeof(discarded), MSG_DONTWAIT | MSG_TRUNC) >= 0)
            continue;
        // A receive that reports an error has taken it; look once more.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EBADF || errno == ENOTSOCK)
            return;
    }
}

Exchanged Exchange(int socket, const std::string& request, size_t replySize,
                   std::chrono::milliseconds wait) {
    Exchanged result;
    Forget(socket);
    const ssize_t sent = ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    if (sent < 0 || static_cast<size_t>(sent) != request.size())
        return result;
    const auto end = std::chrono::steady_clock::now() + wait;
    pollfd waiting{socket, POLLIN, 0};
    while (true) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready > 0)
            break;
        if (ready == 0 || errno != EINTR) {
            result.answer = ready == 0 ? Answer::Unanswered : Answer::Refused;
            return result;
        }
    }
    if (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        // Taken now, so that it fails nothing after this request.
        Forget(socket);
        return result;
    }
    result.reply.text.resize(replySize);
    // MSG_TRUNC makes a datagram socket return the datagram's whole length.
    const ssize_t got = ::recv(socket, result.reply.text.data(), replySize, MSG_TRUNC);
    if (got < 0)
        return result;
    result.answer = Answer::Replied;
    result.reply.truncated = static_cast<size_t>(got) > replySize;
    result.reply.text.resize(std::min(static_cast<size_t>(got), replySize));
    return result;
}

std::chrono::milliseconds ReplyWait() {
    return std::chrono::milliseconds(ReplyTimeoutMs.load());
}

// Leading blanks skipped, reading stops at the first non-digit; nothing
// when there are no digits or the number does not fit an int.
std::optional<int> ReadInt(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    int value = 0;
    const char* first = text.data() + start;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc() || end == first)
        return std::nullopt;
    return value;
}

std::optional<uint16_t> ReadPort(std::string_view text) {
    const auto value = ReadInt(text);
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(*value);
}

class SocketCloser {
public:
    explicit SocketCloser(int fd) : fd(fd) {}
    ~SocketCloser() {
        if (fd >= 0)
            ::close(fd);
    }
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;

private:
    int fd;
};

} // namespace

Address::Address(std::string text, uint16_t portNumber) : ip(std::move(text)), port(portNumber) {
    sockAddr.sin_family = AF_INET;
    sockAddr.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &sockAddr.sin_addr);
}

bool Address::IsLoopback(std::string_view text) {
    in_addr parsed{};
    const std::string copy(text);
    if (::inet_pton(AF_INET, copy.c_str(), &parsed) != 1)
        return false;
    return (ntohl(parsed.s_addr) >> 24) == 127;
}

bool Tetherd::Enabled() {
    const char* value = std::getenv("VAVEZIVIR_USE_TETHERD");
    return value == nullptr || value[0] == '1';
}

std::vector<std::string> Tetherd::split(std::string_view text, char separator) {
    std::vector<std::string> fields;
    if (text.empty())
        return fields;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            fields.emplace_back(text.substr(start));
            return fields;
        }
        fields.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

namespace {

struct Offer {
    std::string serial;
    Address control;
};

// The offers of a reply to "find"; raises an event for each line refused.
void ReadOffers(std::string_view text, bool truncated, std::vector<Offer>& offers) {
    auto lines = Tetherd::split(text, '\n');
    if (truncated) {
        // Whatever follows the last line break was cut off mid-line.
        if (!lines.empty())
            lines.pop_back();
        Raise(APIEvent::Type::TetherdUnexpectedResponse);
    }
    for (const auto& line : lines) {
        if (line.empty())
            continue;
        const auto fields = Tetherd::split(line, ' ');
        if (fields.size() < 3) {
            Raise(APIEvent::Type::TetherdUnexpectedResponse);
            continue;
        }
        const auto port = ReadPort(fields[2]);
        // The daemon is local: a device named elsewhere would send its
        // traffic to whoever answered in the daemon's place.
        if (!port || !Address::IsLoopback(fields[1])) {
            Raise(APIEvent::Type::TetherdUnexpectedResponse);
            continue;
        }
        offers.push_back({fields[0], Address(fields[1], *port)});
    }
}

// The devices the daemon offers, each with its control endpoint; raises why
// when the daemon cannot be asked or answers wrongly.
void AskDaemon(std::vector<Offer>& offers) {
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const SocketCloser closer(socket);
    ::connect(socket, reinterpret_cast<const sockaddr*>(&TETHERD_ADDRESS.sockAddr),
              sizeof(TETHERD_ADDRESS.sockAddr));
    if (::fcntl(socket, F_SETFL, O_NONBLOCK) < 0) {
        Raise(APIEvent::Type::TetherdSocketNonblocking);
        return;
    }

    const auto version =
        Exchange(socket, TETHERD_VERSION_STR + " version", ControlReplySize, ReplyWait());
    if (!version) {
        Raise(APIEvent::Type::TetherdUnreachable);
        return;
    }
    const auto number = ReadInt(version.reply.text);
    if (!number) {
        Raise(APIEvent::Type::TetherdUnexpectedResponse);
        return;
    }
    if (*number < 2) {
        Raise(APIEvent::Type::TetherdVersionTooOld);
        return;
    }

    const auto reply =
        Exchange(socket, TETHERD_VERSION_STR + " find", ControlReplySize, ReplyWait());
    if (!reply) {
        Raise(APIEvent::Type::TetherdSendReceive);
        return;
    }
    ReadOffers(reply.reply.text, reply.reply.truncated, offers);
}

void AddFound(const std::vector<Offer>& offers, std::vector<FoundDevice>& found) {
    for (const auto& offer : offers) {
        FoundDevice entry;
        entry.handle = 0;
        std::memcpy(entry.serial, offer.serial.data(),
                    std::min(offer.serial.size(), sizeof(entry.serial) - 1));
        entry.makeDriver = [control = offer.control](const ReportFunction& report,
                                                     zendevice_t& record) {
            return std::unique_ptr<Driver>(std::make_unique<Tetherd>(report, record, control));
        };
        found.push_back(std::move(entry));
    }
}

} // namespace

void Tetherd::SetTiming(const Timing& timing) {
    ReplyTimeoutMs = timing.reply.count();
    LockGiveUpMs = timing.lockGiveUp.count();
    ClosingMs = timing.closing.count();
}

Tetherd::Timing Tetherd::GetTiming() {
    return {std::chrono::milliseconds(ReplyTimeoutMs.load()),
            std::chrono::milliseconds(LockGiveUpMs.load()),
            std::chrono::milliseconds(ClosingMs.load())};
}

void Tetherd::Find(std::vector<FoundDevice>& found) {
    std::vector<Offer> offers;
    AskDaemon(offers);
    AddFound(offers, found);
}

void Tetherd::ReadFindReply(std::string_view reply, bool truncated,
                            std::vector<FoundDevice>& found) {
    std::vector<Offer> offers;
    ReadOffers(reply, truncated, offers);
    AddFound(offers, found);
}

Tetherd::Tetherd(const ReportFunction& reportFn, zendevice_t& record, const Address& endpoint)
    : Driver(reportFn), device(record) {
    useControl(endpoint);
}

void Tetherd::useControl(const Address& endpoint) {
    if (controlSocket >= 0)
        ::close(controlSocket);
    control = endpoint;
    // Not checked here: a broken control socket fails every exchange later.
    controlSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::connect(controlSocket, reinterpret_cast<const sockaddr*>(&control.sockAddr),
              sizeof(control.sockAddr));
    ::fcntl(controlSocket, F_SETFL, O_NONBLOCK);
}

bool Tetherd::followDevice() {
    std::vector<Offer> offers;
    AskDaemon(offers);
    for (const auto& offer : offers) {
        if (offer.serial != device.getSerial())
            continue;
        if (offer.control.ip == control.ip && offer.control.port == control.port)
            return false;
        useControl(offer.control);
        return true;
    }
    return false;
}

Tetherd::~Tetherd() {
    close();
    releaseDataSocket();
    if (controlSocket >= 0)
        ::close(controlSocket);
}

std::optional<std::string> Tetherd::exchange(std::string_view suffix, size_t replySize,
                                             std::chrono::milliseconds wait, Answer* answer) {
    std::string request = TETHERD_VERSION_STR;
    request.append(suffix);
    auto exchanged = Exchange(controlSocket, request, replySize, wait);
    if (exchanged.answer == Answer::Unanswered) {
        unanswered = true;
        if (closeAnnounced())
            silentInClose = true;
    }
    if (answer)
        *answer = exchanged.answer;
    if (!exchanged)
        return std::nullopt;
    return std::move(exchanged.reply.text);
}

void Tetherd::leaveUnansweredBehind() {
    // A daemon that was only slow (or stopped and resumed) answers the old
    // request later, and that answer would be read as the next one's: the
    // next request goes out from a socket of its own, where none comes.
    if (!unanswered)
        return;
    unanswered = false;
    useControl(control);
}

std::optional<std::string> Tetherd::exchange(std::string_view suffix, size_t replySize) {
    return exchange(suffix, replySize, ReplyWait());
}

void Tetherd::releaseDataSocket() {
    for (int* fd : {&dataSocket, &wake}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool Tetherd::open() {
    // A close that failed left the stream; only a close that succeeds ends it.
    if (opened) {
        Raise(APIEvent::Type::DeviceCurrentlyOpen);
        return false;
    }
    silentInClose = false;
    leaveUnansweredBehind();
    auto reply = exchange(" open", ControlReplySize);
    // A daemon restarted since the device was found serves it elsewhere.
    if (!reply && followDevice())
        reply = exchange(" open", ControlReplySize);
    if (!reply) {
        Raise(APIEvent::Type::TetherdSendReceive);
        return false;
    }
    const auto fields = split(*reply, ' ');
    if (fields.size() == 1 && fields[0] == "0") {
        Raise(APIEvent::Type::DeviceDisconnected);
        return false;
    }
    if (fields.size() != 2) {
        Raise(APIEvent::Type::TetherdUnexpectedResponse);
        return false;
    }

    releaseDataSocket();
    dataSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int size = DataSocketBufferSize;
    // Requests are small and answered one by one: Nagle would hold the
    // second of two back-to-back frames until the first was acknowledged.
    const int noDelay = 1;
    if (::setsockopt(dataSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0 ||
        ::setsockopt(dataSocket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0 ||
        ::setsockopt(dataSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay)) != 0) {
        Raise(APIEvent::Type::SyscallError);
        return false;
    }
    const auto port = ReadPort(fields[1]);
    if (!port || !Address::IsLoopback(fields[0])) {
        Raise(APIEvent::Type::TetherdUnexpectedResponse);
        return false;
    }
    const Address stream(fields[0], *port);
    if (::connect(dataSocket, reinterpret_cast<const sockaddr*>(&stream.sockAddr),
                  sizeof(stream.sockAddr)) != 0) {
        releaseDataSocket();
        Raise(APIEvent::Type::DriverFailedToOpen);
        return false;
    }
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        releaseDataSocket();
        Raise(APIEvent::Type::SyscallError);
        return false;
    }

    // A write that raced the last close may have been queued after it
    // cleared: it belongs to no later session.
    clearBuffers();
    readThread = std::thread(&Tetherd::read, this);
    writeThread = std::thread(&Tetherd::write, this);
    opened = true;
    return true;
}

bool Tetherd::isOpen() {
    return opened;
}

bool Tetherd::close() {
    std::lock_guard hold(closeLock);
    beginClose();
    // Wakes both threads now rather than at their next poll: the write
    // thread with an empty operation, both from their waits on the stream.
    if (writeThread.joinable())
        writeQueue.enqueue(WriteOperation{});
    if (wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t signalled = ::write(wake, &one, sizeof(one));
    }
    if (readThread.joinable())
        readThread.join();
    if (writeThread.joinable())
        writeThread.join();

    if (!opened) {
        endClose();
        return true;
    }
    awaitDaemonReadToTheEnd();

    sockaddr_in local{};
    socklen_t length = sizeof(local);
    ::getsockname(dataSocket, reinterpret_cast<sockaddr*>(&local), &length);
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text));
    const std::string request =
        std::string(" close ") + text + " " + std::to_string(ntohs(local.sin_port));
    if (!silentInClose)
        leaveUnansweredBehind();
    Answer answer = Answer::Unanswered;
    const bool asked =
        !silentInClose && exchange(request, 1, std::min(ReplyWait(), GetTiming().closing), &answer);
    silentInClose = false;
    if (!asked) {
        Raise(APIEvent::Type::TetherdSendReceive);
        // A daemon that let a request of this close go unanswered, or a
        // device already lost, is asked once at most: the stream ends all
        // the same (which a daemon sees), and no later close waits on it. A refusal (nobody at
        // the endpoint just now) leaves the driver open, for a later close
        // to ask again; what was not sent belongs to no later session.
        if (answer == Answer::Unanswered || disconnected) {
            releaseDataSocket();
            opened = false;
            endClose();
            return false;
        }
        clearBuffers();
        return false;
    }
    releaseDataSocket();
    opened = false;
    endClose();
    return true;
}

void Tetherd::awaitDaemonReadToTheEnd() {
    // The close request goes another way than the stream, and a daemon may
    // handle it before it has read the stream's last bytes (its kernel having
    // them proves nothing). So our side of the stream ends first, and the
    // request waits until the daemon has read to that end and ended its
    // side too, or until the close's deadline.
    if (disconnected || dataSocket < 0)
        return;
    ::shutdown(dataSocket, SHUT_WR);
    std::vector<uint8_t> discarded(4096);
    while (true) {
        const auto left = closeTimeLeft(CloseFlush);
        pollfd waiting{dataSocket, POLLIN, 0};
        if (left.count() == 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            return;
        // The device's last bytes are of no use to a closed driver.
        const ssize_t got = ::recv(dataSocket, discarded.data(), discarded.size(), MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
}

std::function<void(std::vector<FoundDevice>&)> Tetherd::getFinder() {
    return &Tetherd::Find;
}

bool Tetherd::enableCommunication(bool enable, bool& sendMessage) {
    leaveUnansweredBehind();
    const auto start = std::chrono::steady_clock::now();
    // Within a close the requests share one bound, the lock's attempts too:
    // a daemon that does not answer, or holds the lock, delays the close by
    // that much at most.
    const bool inClose = closeAnnounced();
    const auto end =
        inClose ? start + GetTiming().closing : std::chrono::steady_clock::time_point::max();
    const auto wait = [&] {
        if (!inClose)
            return ReplyWait();
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        return std::clamp(left, std::chrono::milliseconds(0), ReplyWait());
    };
    const auto giveUp =
        inClose ? std::min(GetTiming().closing, GetTiming().lockGiveUp) : GetTiming().lockGiveUp;
    while (true) {
        const auto reply = exchange(" lock com 1000", 1, wait());
        if (!reply)
            return false;
        if (!reply->empty() && (*reply)[0] == '1')
            break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(100), start + giveUp - std::chrono::steady_clock::now()));
        if (std::chrono::steady_clock::now() - start >= giveUp) {
            Raise(APIEvent::Type::TetherdMutexLock);
            return false;
        }
    }

    // From here on every way out releases the lock, or the daemon's other
    // clients would wait for it until it expires.
    const auto fail = [&](APIEvent::Type type) {
        Raise(type);
        exchange(" unlock com", 1, wait());
        return false;
    };

    const auto load = exchange(" load com", 20, wait());
    if (!load)
        return fail(APIEvent::Type::TetherdSendReceive);
    long long count = 0;
    if (!load->empty()) {
        const auto number = ReadInt(*load);
        if (!number || *number < 0)
            return fail(APIEvent::Type::TetherdUnexpectedResponse);
        count = *number;
    }

    sendMessage = false;
    std::optional<long long> store;
    if (enable) {
        if (!counted)
            store = count + 1;
        sendMessage = true;
    } else {
        if (counted)
            store = count == 0 ? 0 : count - 1;
        // The last one out turns the device's communication off.
        sendMessage = count == 0 || (count == 1 && counted);
    }

    if (store && !exchange(" store com " + std::to_string(*store), 1, wait()))
        return fail(APIEvent::Type::TetherdSend);
    counted = enable;

    if (!exchange(" unlock com", 1, wait())) {
        Raise(APIEvent::Type::TetherdSend);
        return false;
    }
    return true;
}

void Tetherd::read() {
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    std::vector<uint8_t> buffer(ReadChunkSize);
    while (!disconnected && !closing) {
        pollfd waiting[2] = {{dataSocket, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(waiting, 2, static_cast<int>(ThreadPoll.count()));
        if (closing)
            break;
        if (ready < 0 || (waiting[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
            Raise(APIEvent::Type::TetherdPoll);
            disconnected = true;
            break;
        }
        if ((waiting[0].revents & POLLIN) == 0)
            continue;
        const ssize_t got = ::recv(dataSocket, buffer.data(), buffer.size(), 0);
        if (got < 0) {
            Raise(APIEvent::Type::TetherdReceive);
            disconnected = true;
            break;
        }
        if (got == 0) {
            // The daemon ended the stream: the device is gone, and marked so
            // before whoever the report reaches looks.
            disconnected = true;
            Raise(APIEvent::Type::DeviceDisconnected);
            break;
        }
        // A full ring drops the chunk; pushRx reports that once per run.
        pushRx(buffer.data(), static_cast<size_t>(got));
    }
}

bool Tetherd::send(const WriteOperation& operation) {
    const auto& bytes = operation.bytes;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(dataSocket, bytes.data() + sent, bytes.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!awaitRoom())
                return false;
            continue;
        }
        Raise(APIEvent::Type::TetherdSend);
        disconnected = true;
        return false;
    }
    return true;
}

bool Tetherd::awaitRoom() {
    while (mayWrite()) {
        // Until the close begins its signal ends the wait; from then on the
        // close's deadline does.
        const bool closingNow = closing;
        pollfd waiting[2] = {{dataSocket, POLLOUT, 0}, {wake, POLLIN, 0}};
        const auto wait = closingNow ? closeTimeLeft(CloseFlush) : ThreadPoll;
        const int ready = ::poll(waiting, closingNow ? 1 : 2, static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR)
            return false;
        // An error shows in the next send.
        if (waiting[0].revents != 0)
            return true;
    }
    return false;
}

void Tetherd::write() {
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    WriteOperation operation;
    while (!disconnected && !closing) {
        if (!writeQueue.wait_dequeue_timed(operation, ThreadPoll))
            continue;
        if (!send(operation))
            return;
    }
    // Closing: what was queued before close still goes out until the
    // close's deadline, so a device is not left with its networks on.
    while (takeQueuedInClose(operation))
        if (!send(operation))
            return;
}

} // namespace qorzen
