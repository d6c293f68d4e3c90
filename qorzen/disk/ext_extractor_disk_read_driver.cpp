/*
 * Reads one block by sending a single extended command and gathering the Disk Data messages that
 * answer it, in order of arrival, in the caller's buffer. Each attempt shares its progress with a
 * message callback under a lock and sleeps until the last byte is in or the deadline passes. It
 * yields the full amount or no value, never a short count.
 */
#include "qorzen/base/wire.h"
#include "qorzen/communication/communication.h"
#include "qorzen/disk/disk_driver.h"
#include "qorzen/message/disk_data_message.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace qorzen::Disk {

namespace {

constexpr uint64_t Sector = 512;
constexpr uint64_t PositionLimit = uint64_t{1} << 41;

} // namespace

std::optional<uint64_t> ExtExtractorDiskReadDriver::readLogicalDiskAligned(
    Communication& com, const ReportFunction& report, uint64_t position, uint8_t* into,
    uint64_t amount, std::chrono::milliseconds timeout, MemoryType memoryType) {
    if (amount > getBlockSizeBounds().second || amount % Sector != 0 || position % Sector != 0)
        return std::nullopt;
    // Each attempt starts again at the beginning of `into`, overwriting what a failed one left.
    // With a timeout of 100 ms a silent device can hold the call for about 400 ms, which the base
    // class then takes off its own budget.
    for (int attempt = 0; attempt < Attempts; ++attempt)
        if (auto got = attemptReadLogicalDiskAligned(com, report, position, into, amount, timeout,
                                                     memoryType))
            return got;
    return std::nullopt;
}

std::optional<uint64_t> ExtExtractorDiskReadDriver::attemptReadLogicalDiskAligned(
    Communication& com, const ReportFunction&, uint64_t position, uint8_t* into, uint64_t amount,
    std::chrono::milliseconds timeout, MemoryType) {
    if (amount >= PositionLimit)
        return std::nullopt;
    static const auto filter = InternalReplies(Network::NetID::DiskData);

    // Lives until the callback is removed.
    struct Attempt {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        uint64_t remaining = 0;
        uint8_t* next = nullptr;
    };
    auto state = std::make_shared<Attempt>();
    state->remaining = amount;
    state->next = into;
    const auto handler = [state](std::shared_ptr<Message> message) {
        const auto* data = dynamic_cast<const DiskDataMessage*>(message.get());
        std::lock_guard guard(state->lock);
        if (!data || state->remaining == 0)
            return;
        // More than the block still expects would run past the caller's
        // buffer: nothing is copied, and the attempt ends at its deadline.
        if (data->data.size() > state->remaining)
            return;
        std::memcpy(state->next, data->data.data(), data->data.size());
        state->next += data->data.size();
        state->remaining -= data->data.size();
        if (state->remaining == 0) {
            state->done = true;
            state->finished.notify_all();
        }
    };
    // Registered before the command goes out, so that a quick reply is not missed.
    const int id = com.addMessageCallback(std::make_shared<MessageCallback>(handler, filter));

    std::vector<uint8_t> request;
    // The request counts in sectors: 262144 bytes at 1048576 become sector 2048 and count 512.
    wire::putU64(request, position / Sector);
    wire::putU32(request, static_cast<uint32_t>(amount / Sector));
    bool done = false;
    if (com.sendCommand(ExtendedCommand::ExtendedLogicalDiskRead, request)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock guard(state->lock);
        // The predicate also catches a block completed before the wait began.
        done = state->finished.wait_until(guard, deadline, [&] { return state->done; });
    }
    // Needed after a failed send or a timeout too, since the handler writes through a pointer into
    // the caller's buffer.
    com.removeMessageCallback(id);
    return done ? std::optional(amount) : std::nullopt;
}

} // namespace qorzen::Disk
