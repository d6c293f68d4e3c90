/*
 * Carries the connection to one device and a request and reply protocol on top of it. Reads and
 * writes cut their data into chunks, put a 16-byte header in each request and send them one at a
 * time through transfer, which waits for the reply before the next goes out. Flashing an accessory
 * is a fixed sequence of such reads and writes, with steps chosen by the capability bits the
 * device reports. Whether the device is open or disconnected is asked of the library's device
 * object each time, not stored here.
 */
#include "core/device/zentra/zentra_communication.h"

#include "core/device/device.h"
#include "core/device/zentra/library_events.h"
#include "core/event_manager.h"
#include "qorzen/base/device_type.h"
#include "qorzen/base/network.h"
#include "qorzen/communication/communication.h"
#include "qorzen/communication/message_filter.h"
#include "qorzen/device/device.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/message/message.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

namespace qor::core {

namespace {

using OpenStatusType = qorzen::OpenStatusType;

constexpr std::uint32_t max_chunk = 2048;
constexpr std::size_t header_size = 16;

// Writes the least significant byte first, so the layout does not depend on the host: 0x00010200
// becomes 00 02 01 00.
void put_u32(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v >> 16);
    out[3] = static_cast<std::uint8_t>(v >> 24);
}

// Request header: opcode, parameter, offset and length of the chunk.
void put_header(std::uint8_t* out, std::uint32_t opcode, std::uint32_t parameter,
                std::uint32_t offset, std::uint32_t chunk) {
    put_u32(out, opcode);
    put_u32(out + 4, parameter);
    put_u32(out + 8, offset);
    put_u32(out + 12, chunk);
}

std::uint32_t get_u32(std::uint8_t const* in) {
    return std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) | (std::uint32_t{in[2]} << 16) |
           (std::uint32_t{in[3]} << 24);
}

bool is_write_opcode(std::uint32_t opcode) {
    return opcode == 7 || opcode == 9 || opcode == 11 || opcode == 12;
}

// Where the data begins in a reply: for opcodes 8, 10 and 16 one more byte sits between the
// 16-byte header and the data.
std::size_t read_data_start(std::uint32_t opcode) {
    return (opcode == 8 || opcode == 10 || opcode == 16) ? 17 : 16;
}

// Runs its action once, on every way out of the scope.
class on_exit {
public:
    // The action runs in a destructor, where an escaping exception would end the program, so it
    // must catch its own.
    explicit on_exit(std::function<void()> fn) : fn_(std::move(fn)) {}
    ~on_exit() { fn_(); }
    on_exit(on_exit const&) = delete;
    on_exit& operator=(on_exit const&) = delete;

private:
    std::function<void()> fn_;
};

} // namespace

zentra_communication::zentra_communication(std::shared_ptr<qorzen::Device> const& device,
                                           event_manager* em)
    : device_(device) {
    library_events::forward_to(em);
}

zentra_communication::~zentra_communication() {
    // The registered callback captures this, so it has to be removed before the object goes. A
    // negative id means none is registered.
    if (disconnect_callback_ >= 0) {
        qorzen::EventManager::GetInstance().removeEventCallback(disconnect_callback_);
    }
}

bool zentra_communication::open(status_callback callback, unsigned long) {
    // Lives until open returns, so events the library raises on this thread while opening reach
    // the owner's event manager.
    library_events const reported(owner != nullptr ? owner->em() : nullptr);
    // The callback is captured by copy and may be empty. It can only observe: the library gets
    // Continue for every report, questions included.
    return device_->open(1, [callback](OpenStatusType type, std::string const& text,
                                       std::optional<double> progress) {
        if (callback) {
            callback(type, text, progress);
        }
        return qorzen::OpenDirective::Continue;
    });
}

bool zentra_communication::is_open() const {
    return device_->isOpen() && !device_->isDisconnected();
}

// The counterpart of is_open: the library device is still open, but its connection has dropped.
bool zentra_communication::is_lost() const {
    return device_->isOpen() && device_->isDisconnected();
}

bool zentra_communication::notify_reopen() {
    return true;
}

bool zentra_communication::close() {
    return device_->close();
}

void zentra_communication::add_disconnect_handle(std::function<void()> const& handle) {
    auto& events = qorzen::EventManager::GetInstance();
    // One registration per component: a later handle replaces the earlier one.
    if (disconnect_callback_ >= 0) {
        events.removeEventCallback(disconnect_callback_);
        // Reset before registering again, so that the destructor does not remove a stale id if
        // registering throws.
        disconnect_callback_ = -1;
    }
    auto filter = std::make_shared<qorzen::EventFilter>();
    // The filter selects by event type only; the callback then picks out its own device by the
    // owner's id.
    filter->type = qorzen::APIEvent::Type::DeviceDisconnected;
    disconnect_callback_ = events.addEventCallback(qorzen::EventCallback(
        [this, handle](std::shared_ptr<qorzen::APIEvent> event) {
            if (owner != nullptr && event->isForDevice(owner->get_id()) && handle) {
                handle();
            }
        },
        filter));
}

bool zentra_communication::transfer(std::vector<std::uint8_t> const& request,
                                    std::vector<std::uint8_t>& reply) {
    auto const& com = device_->getCommunication();
    if (!com) {
        return false;
    }
    auto filter = std::make_shared<qorzen::MessageFilter>(qorzen::Network::NetID::ExtendedData);
    filter->networkType = qorzen::Network::Type::Internal;
    filter->allowInternal = true;
    auto message = com->waitForMessageSync(
        [&] { return com->sendCommand(qorzen::Command::ExtendedData, request); }, filter,
        timing_.reply);
    auto raw = std::dynamic_pointer_cast<qorzen::RawMessage>(message);
    // Null when no message came as well as for one of another class; reply is then left unchanged.
    if (!raw) {
        return false;
    }
    reply = raw->data;
    return true;
}

// Fills buffer chunk by chunk. When a later chunk fails, the earlier ones are already written, so
// the contents count only if the result is true.
bool zentra_communication::read_extended_data(std::uint32_t opcode, std::uint32_t parameter,
                                              std::uint8_t* buffer, std::uint32_t length) {
    std::vector<std::uint8_t> request(header_size);
    std::vector<std::uint8_t> reply;
    std::size_t const start = read_data_start(opcode);
    for (std::uint32_t offset = 0; offset < length; offset += max_chunk) {
        // For length 5000 the chunks are 2048, 2048 and 904 bytes at offsets 0, 2048 and 4096.
        std::uint32_t const chunk = std::min(length - offset, max_chunk);
        put_header(request.data(), opcode, parameter, offset, chunk);
        if (!transfer(request, reply)) {
            return false;
        }
        // A reply too short for the chunk fails the transfer: nothing beyond
        // what the device sent is taken.
        if (reply.size() < start || reply.size() - start < chunk) {
            return false;
        }
        std::memcpy(buffer + offset, reply.data() + start, chunk);
    }
    return true;
}

bool zentra_communication::write_extended_data(std::uint32_t opcode, std::uint32_t parameter,
                                               std::uint8_t const* data, std::uint32_t length) {
    if (length == 0) {
        return true;
    }
    // One buffer serves all chunks and is sent whole, 16 + 2048 = 2064 bytes; the length in the
    // header says how many data bytes belong to the chunk.
    std::vector<std::uint8_t> request(header_size + max_chunk, 0);
    std::vector<std::uint8_t> reply;
    for (std::uint32_t offset = 0; offset < length; offset += max_chunk) {
        std::uint32_t const chunk = std::min(length - offset, max_chunk);
        put_header(request.data(), opcode, parameter, offset, chunk);
        std::memcpy(&request[header_size], data + offset, chunk);
        if (!transfer(request, reply)) {
            return false;
        }
        // For the opcodes in is_write_opcode the byte after the reply header must be present and
        // nonzero; for others any reply is enough.
        if (is_write_opcode(opcode) && (reply.size() <= header_size || reply[header_size] == 0)) {
            return false;
        }
    }
    return true;
}

// The order is capabilities, initialize, erase, write, version, comparison, de-initialize. Erase,
// write, version and comparison each run only when their capability bit is set. A failure up to
// and including initialization returns before the de-initializing guard exists; every later return
// passes through it.
bool zentra_communication::flash_accessory_firmware(std::uint8_t accessory,
                                                    std::vector<std::uint8_t> const& image,
                                                    status_callback callback,
                                                    bool wait_for_programming) {
    auto status = [&](std::string const& text, std::optional<double> progress = std::nullopt) {
        if (callback) {
            callback(OpenStatusType::Progress, text, progress);
        }
    };
    // Returns false in every case, so a failing step can report and leave in one statement.
    auto fail = [&](std::string const& text) {
        if (owner != nullptr && owner->em() != nullptr) {
            owner->em()->add_event(text, event_level::info);
        }
        if (callback) {
            callback(OpenStatusType::Failure, text, std::nullopt);
        }
        return false;
    };

    status("Reading accessory capabilities");
    std::uint8_t word_bytes[4] = {};
    if (!read_extended_data(16, accessory, word_bytes, 4)) {
        return fail("Failed to read accessory capabilities");
    }
    std::uint32_t const capabilities = get_u32(word_bytes);
    status("Reading accessory capabilities", 1.0);

    auto const size = static_cast<std::uint32_t>(image.size());
    std::uint8_t size_bytes[4];
    put_u32(size_bytes, size);
    status("Initializing accessory flash");
    if (!write_extended_data(7, accessory, size_bytes, 4)) {
        return fail("Failed to init accessory flashing");
    }
    status("Initializing accessory flash", 1.0);

    // Declared after status, fail and size_bytes, so they are still alive when it runs. A failure
    // in it is reported but does not change the returned value.
    on_exit deinit([&] {
        try {
            status("De-initializing accessory flash");
            if (!write_extended_data(12, accessory, size_bytes, 4)) {
                fail("Failed to de-initialize accessory flash");
            }
            status("De-initializing accessory flash", 1.0);
        } catch (...) {
            // Nothing may leave a destructor; the result stands as it is.
        }
    });

    if (capabilities & 0x1) {
        std::this_thread::sleep_for(timing_.before_erase);
        std::uint32_t remaining = size;
        std::uint32_t address = 0;
        while (remaining != 0) {
            // Each step covers at most 64 KiB and at least 4 KiB: an image of 66000 bytes erases
            // 65536 bytes, then 4096 for the remaining 464.
            std::uint32_t erase = std::max(std::min(remaining, 65536u), 4096u);
            std::uint8_t args[8];
            put_u32(args, erase);
            put_u32(args + 4, address);
            if (!write_extended_data(9, accessory, args, 8)) {
                return fail("Failed to erase accessory firmware");
            }
            address += erase;
            // The step can exceed what is left; subtracting the smaller of the two keeps the
            // unsigned count from wrapping.
            remaining -= std::min(erase, remaining);
            // The division is defined because an empty image never enters the loop.
            status("Erasing accessory firmware",
                   static_cast<double>(size - remaining) / static_cast<double>(size));
        }
        status("Erasing accessory firmware", 1.0);
    }

    if (capabilities & 0x2) {
        std::string const writing =
            wait_for_programming ? "Writing accessory firmware. This may take several minutes"
                                 : "Writing accessory firmware";
        status(writing);
        if (!write_extended_data(11, accessory, image.data(), size)) {
            return fail("Failed to write accessory firmware");
        }
        if (wait_for_programming) {
            std::this_thread::sleep_for(timing_.before_poll);
            auto const deadline = std::chrono::steady_clock::now() + timing_.programming;
            bool answered = false;
            while (!answered) {
                // Checked before each poll, so a poll begun just in time may end after the
                // deadline.
                if (std::chrono::steady_clock::now() >= deadline) {
                    return fail("Failed to write accessory firmware");
                }
                std::uint8_t poll[4];
                // The first capability read that succeeds ends the wait; its content is not used.
                answered = read_extended_data(16, accessory, poll, 4);
            }
        }
        status(writing, 1.0);
    }

    if (capabilities & 0x8) {
        status("Verifying accessory version");
        std::uint8_t version[4];
        if (!read_extended_data(15, accessory, version, 4)) {
            return fail("Failed to verify accessory version");
        }
        status("Verifying accessory version", 1.0);
    }

    if (capabilities & 0x4) {
        status("Validating accessory firmware");
        std::vector<std::uint8_t> back(size, 0);
        if (!read_extended_data(10, accessory, back.data(), size)) {
            return fail("Failed to read accessory firmware");
        }
        auto const type = device_->getRecord().type;
        bool const skip_window =
            type == qorzen::DeviceType::VELMarl || type == qorzen::DeviceType::VELMarlXL;
        for (std::size_t i = 0; i < size; ++i) {
            // On these two device types the 512 bytes from 0x10000 to 0x101FF are not compared, so
            // a difference there does not fail the flash.
            if (skip_window && i >= 0x10000 && i < 0x10200) {
                continue;
            }
            if (back[i] != image[i]) {
                return fail("Accessory firmware did not match");
            }
        }
        status("Validating accessory firmware", 1.0);
    }
    return true;
}

} // namespace qor::core
