/*
 * Runs the firmware update shared by the updaters, with the subclass supplying the commands and
 * the status source. flash brings the module into the mode the subclass needs, initializes and
 * erases the flash, sends the image in chunks, starts the application and checks its version. The
 * order matters, and the first failing step ends the update with an event and no rollback, so a
 * failure after the erase leaves the firmware incomplete. Steps that take time are followed by
 * poll_status, whose delays and limits come from one timing record shared by all updaters under a
 * mutex.
 */
#include "core/sfp/sfp_updater.h"

#include "core/sfp/sfp_handle.h"
#include "core/sfp/sfp_msa.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using qor::core::status_callback;
using progress = std::optional<double>;

constexpr auto status_progress = qorzen::OpenStatusType::Progress;

std::mutex timing_mutex;
sfp_update_timing current_timing;

void pause(std::chrono::milliseconds span) {
    // sleep_for resumes after a signal with the time that is left.
    if (span.count() > 0) {
        std::this_thread::sleep_for(span);
    }
}

// A negative span becomes 0 instead of wrapping to a huge unsigned number. As a timeout, 0 makes
// poll_status read once and not wait for any flag.
std::uint64_t ms(std::chrono::milliseconds span) {
    return static_cast<std::uint64_t>(std::max<std::chrono::milliseconds::rep>(span.count(), 0));
}

// True when all three numbers equal the given byte, so 0.0.0 matches 0 while 0.0.1 does not.
bool unset(qor::core::fw_version const& v, std::uint8_t each) {
    return v.major == each && v.minor == each && v.patch == each;
}

} // namespace

void sfp_updater::set_timing(sfp_update_timing const& timing) {
    std::lock_guard lock(timing_mutex);
    current_timing = timing;
}

// Returns a copy, so the lock is not held during waits. A change made during an update takes
// effect wherever the timing is fetched next.
sfp_update_timing sfp_updater::timing() {
    std::lock_guard lock(timing_mutex);
    return current_timing;
}

void sfp_updater::event(char const* text, qor::core::event_level level) const {
    if (auto* em = handle_->events()) {
        em->add_event(text, level);
    }
}

bool sfp_updater::command(std::uint8_t address, std::uint8_t code, std::uint8_t const* data,
                          std::uint32_t length) const {
    return handle_->write(address, code, data, length);
}

// Sends the one-byte code and reads the reply within a single transact call. The length is cut to
// 16 bits, so a reply must stay below 65536 bytes.
bool sfp_updater::command_read(std::uint8_t address, std::uint8_t code, std::uint8_t* reply,
                               std::size_t length) const {
    return handle_->transact([&](qor::core::i2c_comm& bus) {
        return bus.read(address, &code, 1, reply, static_cast<std::uint16_t>(length));
    });
}

bool sfp_updater::bootloader_status(std::uint8_t& status) const {
    return command_read(qor::core::SFP_ADDR_BL, qor::core::SFP_CMD_BL_GET_STATUS, &status, 1);
}

// Waits until all bits of set are on and all bits of clear are off. The initial delay does not
// count against the timeout. A failed read or the error bit ends the poll at once without a retry,
// so the delay has to cover any time in which the module does not answer.
bool sfp_updater::poll_status(std::uint64_t initial_delay_ms, std::uint64_t timeout_ms,
                              std::function<bool(std::uint8_t&)> const& reader, std::uint8_t set,
                              std::uint8_t clear) const {
    pause(std::chrono::milliseconds(initial_delay_ms));
    // The steady clock: a step of the wall clock neither ends the wait early
    // nor keeps it going for ever.
    auto const start = std::chrono::steady_clock::now();
    auto const limit = std::chrono::milliseconds(timeout_ms);
    auto const interval = timing().poll_interval;
    for (;;) {
        if (timeout_ms != 0 && std::chrono::steady_clock::now() - start >= limit) {
            event("Timeout while polling status", qor::core::event_level::warning);
            return false;
        }
        std::uint8_t status = 0;
        if (!reader(status)) {
            event("Failed to read status");
            return false;
        }
        if ((status & SFP_STATUS_ERROR) != 0) {
            event("Error status received");
            return false;
        }
        // With no timeout the single read only shows that the module answers and reports no error;
        // set and clear are ignored.
        if (timeout_ms == 0) {
            return true;
        }
        // The flags are judged after the pause but before the next deadline check. With a timeout
        // of 100 ms and an interval of 30 ms, reads fall at about 0, 30, 60 and 90 ms; a ready
        // status read at 90 is still accepted at 120, while a busy one ends in the timeout.
        pause(interval);
        if ((status & set) == set && (status & clear) == 0) {
            return true;
        }
    }
}

bool sfp_updater::reach_target(bool in_bootloader, status_callback const& report) {
    auto const t = timing();
    // Asks the bootloader directly instead of through read_status, because this wait is about the
    // change of mode and not about the flash being written.
    auto const entered = [&] {
        return poll_status(
            ms(t.entry_delay), ms(t.entry_timeout),
            [this](std::uint8_t& status) { return bootloader_status(status); }, SFP_STATUS_READY,
            0);
    };
    // An updater that works through the application cannot go on while the bootloader runs, and it
    // is not switched over here.
    if (!require_bootloader()) {
        if (in_bootloader) {
            event("Device cannot flash in bootloader mode");
            return false;
        }
        return true;
    }
    char const* const text =
        in_bootloader ? "Resetting bootloader..." : "Entering bootloader mode...";
    report(status_progress, text, std::nullopt);
    // A module already in its bootloader is reset rather than used as found, so both ways end in a
    // freshly entered bootloader that reports ready.
    bool const done =
        in_bootloader
            ? command(qor::core::SFP_ADDR_BL, qor::core::SFP_CMD_BL_RESET) && entered()
            : command(qor::core::SFP_ADDR_APP, qor::core::SFP_CMD_APP_REQ_BOOTLOADER) && entered();
    if (!done) {
        event(in_bootloader ? "Failed to reset bootloader" : "Failed to switch to bootloader mode");
        return false;
    }
    report(status_progress, text, 1.0);
    return true;
}

// Sends chunks of at most chunk_size and has them written whenever the count sent reaches a
// multiple of flash_block, and again at the end. If the chunk were 100 bytes and the block 200, a
// 450-byte image would go as 100, 100, write, 100, 100, write, 50, write. The chunk size must
// divide the block size, or block ends are stepped over.
bool sfp_updater::send_image(std::vector<std::uint8_t> const& image,
                             status_callback const& report) {
    auto const t = timing();
    auto const status = [this](std::uint8_t& s) {
        return read_status(s);
    };
    report(status_progress, "Flashing firmware...", std::nullopt);
    std::size_t sent = 0;
    while (sent < image.size()) {
        // Counts the bytes already taken, so the fraction starts at 0 and stays below 1.
        report(status_progress, "Flashing firmware...",
               static_cast<double>(sent) / static_cast<double>(image.size()));
        std::size_t const length = std::min(chunk_size, image.size() - sent);
        // This poll is a single read that catches an error after the chunk; the real wait comes
        // with the write below.
        if (!send_firmware(image.data() + sent, length) || !poll_status(0, 0, status, 0, 0)) {
            event("Failed to send firmware");
            return false;
        }
        sent += length;
        if (sent % flash_block == 0 || sent == image.size()) {
            if (!flash_sent_firmware() || !poll_status(0, ms(t.flash_timeout), status,
                                                       SFP_STATUS_READY, SFP_STATUS_WRITE_BUSY)) {
                event("Failed to flash sent firmware");
                return false;
            }
        }
    }
    return true;
}

bool sfp_updater::flash(std::vector<std::uint8_t> const& image, status_callback const& callback,
                        qor::core::fw_version const* expected) {
    // An empty callback is replaced by one that does nothing, so the steps can report without
    // testing it.
    status_callback const report =
        callback ? callback : [](qorzen::OpenStatusType, std::string const&, progress) {
        };
    auto const t = timing();
    auto const status = [this](std::uint8_t& s) {
        return read_status(s);
    };
    // Lives until flash returns, so the mark covers every step and every early exit.
    sfp_handle::update_mark const updating(*handle_);

    bool in_bootloader = false;
    if (!handle_->in_bootloader(in_bootloader)) {
        event("Failed to determine if device in bootloader");
        return false;
    }
    if (!reach_target(in_bootloader, report)) {
        return false;
    }
    // Must succeed before the erase: the flash has to report ready before it is told to change
    // anything.
    if (!request_flash_init() ||
        !poll_status(ms(t.init_delay), ms(t.init_timeout), status, SFP_STATUS_FLASH_READY, 0)) {
        event("Failed to initialize flash");
        return false;
    }
    report(status_progress, "Erasing firmware...", std::nullopt);
    // Ready alone is not enough here; the busy bit must also have cleared, or chunks would be sent
    // into an erase still under way.
    if (!request_firmware_erase(image.size()) ||
        !poll_status(ms(t.erase_delay), ms(t.erase_timeout), status, SFP_STATUS_FLASH_READY,
                     SFP_STATUS_ERASE_BUSY)) {
        event("Failed to erase firmware");
        return false;
    }
    report(status_progress, "Erasing firmware...", 1.0);
    if (!send_image(image, report)) {
        return false;
    }
    report(status_progress, "Switching to application...", std::nullopt);
    if (!switch_to_app()) {
        event("Failed to switch to application");
        return false;
    }
    // The application needs time to start before it can answer the mode query, which is tried only
    // once.
    pause(t.app_start);
    bool still_in_bootloader = true;
    if (!handle_->in_bootloader(still_in_bootloader) || still_in_bootloader) {
        event("Failed to update firmware", qor::core::event_level::info);
        return false;
    }
    report(status_progress, "Switching to application...", 1.0);
    report(status_progress, "Verifying flashed firmware version...", std::nullopt);
    qor::core::fw_version version{};
    if (!get_firmware_version(version)) {
        event("Failed to get firmware version from device");
        return false;
    }
    // With an expected version the match must be exact. Without one, any version passes except
    // 0.0.0 and 255.255.255, which are what a blank reply of all 0 or all 0xFF bytes would give.
    bool const verified =
        expected != nullptr ? version == *expected : !unset(version, 0) && !unset(version, 255);
    if (!verified) {
        event("Failed to verify flashed version");
        return false;
    }
    report(status_progress, "Verifying flashed firmware version...", 1.0);
    return true;
}
