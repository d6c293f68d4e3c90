/*
 * Reads disk sectors with one raw request and collects the reply, which may come in several
 * messages, in the caller's buffer. The calling thread registers a callback, writes the request
 * and sleeps; the callback appends data and wakes it once the amount is complete or a message does
 * not fit. Both share the Request under its mutex. A failure gives no value and is not reported.
 */
#include "qorzen/base/wire.h"
#include "qorzen/communication/communication.h"
#include "qorzen/disk/disk_driver.h"
#include "qorzen/message/flash_memory_message.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace qorzen::Disk {

namespace {

constexpr uint64_t Sector = 512;
// 2^41 bytes are 2^32 sectors of 512, so the sector number of a position below the limit fits the
// request's 32-bit field.
constexpr uint64_t PositionLimit = uint64_t{1} << 41;
constexpr uint8_t RawReadRequest = 0x51;

} // namespace

std::optional<uint64_t>
QuartzjadeDiskReadDriver::readLogicalDiskAligned(Communication& com, const ReportFunction&,
                                                 uint64_t position, uint8_t* into, uint64_t amount,
                                                 std::chrono::milliseconds timeout, MemoryType) {
    if (amount > getBlockSizeBounds().second || amount % Sector != 0 || position % Sector != 0 ||
        position >= PositionLimit)
        return std::nullopt;
    static const auto filter = InternalReplies(Network::NetID::ZenMemorySDRead);

    // Lives until the callback is removed; the read thread reaches it only
    // under its mutex.
    struct Request {
        std::mutex lock;
        std::condition_variable arrived;
        uint64_t received = 0;
        bool badReply = false;
    };
    auto request = std::make_shared<Request>();
    const auto handler = [request, into, amount](std::shared_ptr<Message> message) {
        std::lock_guard guard(request->lock);
        const auto* data = dynamic_cast<const ZenReadMemorySDMessage*>(message.get());
        // The size test keeps a surplus message from writing past the buffer. Messages are
        // appended in order of arrival, as no offset is read from them.
        if (data && request->received + data->data.size() <= amount) {
            std::memcpy(into + request->received, data->data.data(), data->data.size());
            request->received += data->data.size();
            if (request->received == amount)
                request->arrived.notify_all();
        } else {
            request->badReply = true;
            request->arrived.notify_all();
        }
    };
    // Registered before the request goes out, so that a quick reply is not missed.
    const int id = com.addMessageCallback(std::make_shared<MessageCallback>(handler, filter));

    std::vector<uint8_t> raw{RawReadRequest};
    wire::putU32(raw, static_cast<uint32_t>(position / Sector));
    wire::putU16(raw, static_cast<uint16_t>(amount));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool complete = false;
    if (com.driver->write(raw)) {
        std::unique_lock guard(request->lock);
        request->arrived.wait_until(
            guard, deadline, [&] { return request->received == amount || request->badReply; });
        complete = request->received == amount && !request->badReply;
    }
    // Reached after a failed write or a timeout too, since the handler holds the caller's buffer.
    com.removeMessageCallback(id);
    return complete ? std::optional(amount) : std::nullopt;
}

} // namespace qorzen::Disk
