/*
 * Tests zentra_communication from the outside: chunked extended-data transfers, the flashing of an
 * accessory built on them, and the passing on of library events. The accessory struct plays the
 * remote end; it answers each ExtendedData request, logs it, and can be told to stay silent,
 * refuse or cut its replies. The fixture joins it to a simulated device and opens only the
 * communication channel. Tests then compare the logged requests, the status lines and the events
 * with the expected sequence.
 */
#include "core/device/device.h"
#include "core/device/zentra/zentra_communication.h"
#include "core/event_manager.h"
#include "qorzen/event/event_manager.h"
#include "sim/simd/served_simulation.h"
#include "sim/test_device.h"
#include "tests/support/waiting.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

using namespace qor::core;
using qorzen::Command;
using qorzen::Network;
using qorzen::sim::DevicePacket;
using qorzen::sim::HostFrame;
using qorzen::sim::TestDevice;

namespace {

// Reads four bytes, lowest first: 70 11 01 00 in hex gives 0x11170, which is 70000. Each byte is
// widened before the shift so that the top one does not run into the sign bit of an int. The
// caller makes sure that at + 3 is inside the vector.
std::uint32_t u32(std::vector<std::uint8_t> const& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

struct request {
    std::uint32_t opcode, parameter, offset, length;
    std::vector<std::uint8_t> data; // the chunk bytes of a write
};

// An accessory behind the device: answers the extended-data requests and
// keeps a log of them.
struct accessory {
    // Guards the log and the flash image while a request is handled; requests() takes it too and
    // returns a copy.
    std::mutex lock;
    std::vector<request> log;
    // Sent back low byte first in answer to opcode 16; the flashing code picks its steps by these
    // bits.
    std::uint32_t capabilities = 0;
    std::vector<std::uint8_t> flash; // what was written
    std::uint8_t ack = 1;
    std::size_t reply_cut = 0; // when not 0, replies carry only this many bytes
    // Called with the lock held, so it must not call requests(), which would take the same mutex
    // again. Returning true suppresses the reply.
    std::function<bool(request const&)> silent;

    std::vector<request> requests() {
        std::lock_guard g(lock);
        return log;
    }

    // The handler keeps a plain pointer to this object, so the accessory has to outlive the
    // traffic of the device it is attached to.
    void attach(qorzen::sim::SimulatedDevice& sim) {
        sim.on(Command::ExtendedData, [this](HostFrame const& frame) {
            auto const args = frame.arguments();
            // A request starts with four 32-bit words, 16 bytes in all, followed by the data of a
            // write.
            request r{u32(args, 0), u32(args, 4), u32(args, 8), u32(args, 12), {}};
            if (args.size() > 16) {
                // The length word decides how much is data, because a write frame is always sent
                // at full size. A last chunk of 10 bytes still brings 2048 after its header, and
                // only 10 may be kept.
                r.data.assign(args.begin() + 16,
                              args.begin() + 16 +
                                  std::min<std::size_t>(r.length, args.size() - 16));
            }
            // Every reply begins with the 16 header bytes of the request, unchanged.
            std::vector<std::uint8_t> payload(args.begin(), args.begin() + 16);
            {
                std::lock_guard g(lock);
                // Logged before the silence check, so unanswered requests also show up in
                // requests().
                log.push_back(r);
                if (silent && silent(r)) {
                    return std::vector<DevicePacket>{};
                }
                if (r.opcode == 11) {
                    // The image grows only as far as the writes reach, so its final size shows how
                    // much was sent.
                    if (flash.size() < r.offset + r.length) {
                        flash.resize(r.offset + r.length);
                    }
                    std::copy(r.data.begin(), r.data.end(), flash.begin() + r.offset);
                }
                // These opcodes are answered with one acknowledgement byte after the header, 17
                // bytes in total.
                if (r.opcode == 7 || r.opcode == 9 || r.opcode == 11 || r.opcode == 12) {
                    payload.push_back(ack);
                } else {
                    // For these opcodes the data begins at byte 17 instead of 16. The filler 0xEE
                    // would turn up as the first data byte if the reader took the wrong start.
                    if (r.opcode == 8 || r.opcode == 10 || r.opcode == 16) {
                        payload.push_back(0xEE); // the byte before the data
                    }
                    for (std::uint32_t i = 0; i < r.length; ++i) {
                        std::uint32_t const at = r.offset + i;
                        // A predictable byte for each position, cut to 8 bits: position 997 with
                        // opcode 8 gives 6987, which is 75 modulo 256.
                        std::uint8_t byte = static_cast<std::uint8_t>(at * 7 + r.opcode);
                        if (r.opcode == 16) {
                            byte = i < 4 ? static_cast<std::uint8_t>(capabilities >> (8 * i)) : 0;
                        } else if (r.opcode == 10) {
                            // Reading beyond what was written gives 0.
                            byte = at < flash.size() ? flash[at] : 0;
                        }
                        payload.push_back(byte);
                    }
                }
                if (reply_cut != 0) {
                    // The smaller of the two sizes is taken, so a cut can shorten a reply but
                    // never pad it.
                    payload.resize(std::min(payload.size(), reply_cut));
                }
            }
            return std::vector{DevicePacket{Network::NetID::ExtendedData, payload}};
        });
    }
};

// The test's waits. Where the accessory answers every request, the answer
// ends each wait, so it may be as long as any loaded machine needs.
zentra_communication::timing answered() {
    zentra_communication::timing t;
    t.reply = qorzen::sim::AnsweredReply;
    // No real flash needs time here, so the pauses before erasing and polling are dropped.
    t.before_erase = std::chrono::milliseconds(0);
    t.before_poll = std::chrono::milliseconds(0);
    // The limit for an accessory that stays busy after a write. It is short because one test waits
    // it out in full.
    t.programming = std::chrono::milliseconds(300);
    return t;
}

// Where one request is left silent, that silence costs the shipped reply
// wait, and the answered requests around it are given as long.
zentra_communication::timing with_silence() {
    auto t = answered();
    // A default-constructed timing supplies the normal reply wait.
    t.reply = zentra_communication::timing{}.reply;
    return t;
}

struct status_log {
    std::vector<std::string> lines;
    status_callback callback() {
        return [this](qorzen::OpenStatusType type, std::string const& text,
                      std::optional<double> progress) {
            std::string line = std::to_string(static_cast<int>(type)) + " " + text;
            if (progress) {
                // std::to_string writes six decimals and the first five characters are kept, so
                // 65536 of 70000 appears as 0.936. The value is cut, not rounded.
                line += " @" + std::to_string(*progress).substr(0, 5);
            }
            lines.push_back(line);
        };
    }
};

// Member order matters: core is built from lib and em, so both must be declared before it and are
// destroyed after it.
struct fixture {
    std::shared_ptr<TestDevice> lib;
    event_manager em;
    device core;
    zentra_communication* comm = nullptr;
    accessory acc;

    explicit fixture(std::uint32_t type = 0,
                     zentra_communication::timing const& timing = answered())
        : lib(TestDevice::Make({.type = type})),
          core(nullptr, &em, "Test Device", lib->getSerial(), nullptr) {
        // The component is handed to core; comm remains as a plain pointer for calling it
        // directly.
        comm = new zentra_communication(lib, &em);
        comm->set_timing(timing);
        core.add_component(comm);
        acc.attach(lib->simulated());
        EXPECT_TRUE(lib->getCommunication()->open());
    }
    // Closed before the members are destroyed, so that no request reaches the accessory's handler
    // once that object is gone.
    ~fixture() { lib->getCommunication()->close(); }
};

} // namespace

TEST(zentra_extended_data, reads_in_chunks_from_the_data_start_of_each_opcode) {
    struct {
        std::uint32_t opcode;
        std::size_t start_byte; // 17: one byte before the data
    } const cases[] = {{10, 17}, {8, 17}, {15, 16}, {3, 16}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.opcode);
        fixture f;
        // Opcode 10 reads the accessory's image back.
        for (std::uint32_t at = 0; at < 5000; ++at) {
            // The same formula the accessory uses for opcodes without a stored image, with 10 as
            // the opcode, so that one check at the end serves all four cases.
            f.acc.flash.push_back(static_cast<std::uint8_t>(at * 7 + 10));
        }
        std::vector<std::uint8_t> buffer(5000, 0);
        ASSERT_TRUE(f.comm->read_extended_data(c.opcode, 3, buffer.data(), 5000));
        auto const reqs = f.acc.requests();
        // 5000 bytes are split into 2048, 2048 and 904.
        ASSERT_EQ(reqs.size(), 3u);
        std::uint32_t const offsets[] = {0, 2048, 4096}, lengths[] = {2048, 2048, 904};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(reqs[i].opcode, c.opcode);
            EXPECT_EQ(reqs[i].parameter, 3u);
            EXPECT_EQ(reqs[i].offset, offsets[i]);
            EXPECT_EQ(reqs[i].length, lengths[i]);
            EXPECT_TRUE(reqs[i].data.empty()); // a read is the header alone
        }
        // The step of 997 samples six positions, from 0 to 4985, with at least one in each of the
        // three chunks.
        for (std::uint32_t at = 0; at < 5000; at += 997) {
            EXPECT_EQ(buffer[at], static_cast<std::uint8_t>(at * 7 + c.opcode)) << at;
        }
    }
}

TEST(zentra_extended_data, short_replies_and_silence_fail_the_read) {
    {
        fixture f;
        // A full reply would have 16 + 1 + 2048 bytes; this one ends after 117.
        f.acc.reply_cut = 16 + 1 + 100; // header, the byte before, 100 of 2048
        std::vector<std::uint8_t> buffer(2048, 0xAB);
        EXPECT_FALSE(f.comm->read_extended_data(10, 0, buffer.data(), 2048));
        // Nothing of the short reply was taken.
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAB), 2048);
    }
    {
        fixture f;
        f.acc.reply_cut = 10; // not even a header
        std::uint8_t word[4] = {};
        EXPECT_FALSE(f.comm->read_extended_data(16, 0, word, 4));
    }
    {
        fixture f(0, with_silence());
        // Only the second chunk is left unanswered, so the first succeeds and the read fails
        // halfway.
        f.acc.silent = [](request const& r) {
            return r.offset == 2048;
        };
        std::vector<std::uint8_t> buffer(5000);
        EXPECT_FALSE(f.comm->read_extended_data(10, 0, buffer.data(), 5000));
        EXPECT_EQ(f.acc.requests().size(), 2u); // the rest is not requested
    }
    {
        fixture f;
        // A length of zero succeeds at once, without a request and without using the pointer.
        EXPECT_TRUE(f.comm->read_extended_data(10, 0, nullptr, 0));
        EXPECT_TRUE(f.comm->write_extended_data(11, 0, nullptr, 0));
        EXPECT_TRUE(f.acc.requests().empty());
    }
}

TEST(zentra_extended_data, write_acknowledgements) {
    // Opcodes 9 and 12 need an acknowledgement other than 0; a reply cut to the bare header counts
    // as a failure for 9. For opcode 5 the header alone is enough, whatever follows it.
    struct {
        std::uint32_t opcode;
        std::size_t cut; // 0: the whole reply
        std::uint8_t ack;
        bool ok;
    } const cases[] = {
        {9, 16, 1, false}, {9, 0, 0, false}, {9, 0, 1, true},
        {5, 16, 0, true},  {5, 0, 0, true},  {12, 0, 0, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.opcode) + "/" + std::to_string(c.cut) + "/" +
                     std::to_string(c.ack));
        fixture f;
        f.acc.reply_cut = c.cut;
        f.acc.ack = c.ack;
        std::uint8_t args[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(f.comm->write_extended_data(c.opcode, 0, args, 8), c.ok);
    }
}

TEST(zentra_extended_data, write_requests_are_whole_buffers_keeping_earlier_chunk_bytes) {
    fixture f;
    std::vector<std::uint8_t> data(2048 + 10);
    // Values repeat every 256 bytes, so data[10] is 10 and data[2047] is 255; a tail filled with
    // zeros would differ from both.
    std::iota(data.begin(), data.end(), 0);
    std::vector<std::vector<std::uint8_t>> frames;
    ASSERT_TRUE(
        f.comm->write_extended_data(11, 2, data.data(), static_cast<std::uint32_t>(data.size())));
    for (auto const& frame : f.lib->simulated().frames()) {
        if (frame.command() == Command::ExtendedData) {
            frames.push_back(frame.arguments());
        }
    }
    ASSERT_EQ(frames.size(), 2u);
    // 16 header bytes and a full chunk of 2048, for the last request as well, although that one
    // has only 10 bytes of data.
    EXPECT_EQ(frames[0].size(), 2064u);
    EXPECT_EQ(frames[1].size(), 2064u);
    EXPECT_EQ(u32(frames[1], 8), 2048u);
    EXPECT_EQ(u32(frames[1], 12), 10u);
    // The second chunk's tail still holds the first chunk's bytes.
    EXPECT_EQ(frames[1][16], data[2048]);
    EXPECT_EQ(frames[1][16 + 10], data[10]);
    EXPECT_EQ(frames[1][2063], data[2047]);
}

TEST(zentra_accessory_flash, erase_and_write_transcript) {
    fixture f;
    // With these two bits the sequence holds erase and write requests but neither the version
    // request (15) nor a read-back (10).
    f.acc.capabilities = 0x3;
    std::vector<std::uint8_t> image(70000);
    std::iota(image.begin(), image.end(), 0);
    status_log s;
    ASSERT_TRUE(f.comm->flash_accessory_firmware(4, image, s.callback(), false));

    auto const reqs = f.acc.requests();
    std::vector<std::string> ops;
    int writes = 0;
    for (auto const& r : reqs) {
        EXPECT_EQ(r.parameter, 4u);
        // Writes are counted apart from the other requests, which keeps the transcript short.
        if (r.opcode == 11) {
            ++writes;
            continue;
        }
        std::string op = std::to_string(r.opcode);
        if (r.opcode == 9) {
            // An erase carries the length first and the address second.
            op += " " + std::to_string(u32(r.data, 0)) + "@" + std::to_string(u32(r.data, 4));
        } else if (r.opcode == 7 || r.opcode == 12) {
            op += " " + std::to_string(u32(r.data, 0));
        }
        ops.push_back(op);
    }
    EXPECT_EQ(ops,
              (std::vector<std::string>{"16", "7 70000", "9 65536@0", "9 4464@65536", "12 70000"}));
    // 34 full chunks cover 69632 bytes, and the remaining 368 need one more.
    EXPECT_EQ(writes, 35);
    EXPECT_EQ(f.acc.flash, image);
    // The leading number is the value of the status type; failures show up with 3 in other tests.
    // Two erases give three progress lines: 65536 of 70000, all of it, and the closing line of the
    // step.
    EXPECT_EQ(s.lines, (std::vector<std::string>{
                           "2 Reading accessory capabilities",
                           "2 Reading accessory capabilities @1.000",
                           "2 Initializing accessory flash",
                           "2 Initializing accessory flash @1.000",
                           "2 Erasing accessory firmware @0.936",
                           "2 Erasing accessory firmware @1.000",
                           "2 Erasing accessory firmware @1.000",
                           "2 Writing accessory firmware",
                           "2 Writing accessory firmware @1.000",
                           "2 De-initializing accessory flash",
                           "2 De-initializing accessory flash @1.000",
                       }));
}

TEST(zentra_accessory_flash, small_tail_erases_a_whole_sector) {
    fixture f;
    f.acc.capabilities = 0x1;
    std::vector<std::uint8_t> image(66000);
    // An empty status callback is allowed.
    ASSERT_TRUE(f.comm->flash_accessory_firmware(0, image, {}, false));
    std::vector<std::string> erases;
    for (auto const& r : f.acc.requests()) {
        if (r.opcode == 9) {
            erases.push_back(std::to_string(u32(r.data, 0)) + "@" + std::to_string(u32(r.data, 4)));
        }
    }
    // The rest after the first block is 66000 - 65536 = 464 bytes, which is raised to 4096. In the
    // transcript above, a rest of 4464 is already larger and goes out as it is.
    EXPECT_EQ(erases, (std::vector<std::string>{"65536@0", "4096@65536"}));
}

TEST(zentra_accessory_flash, failures_deinitialise_and_report) {
    // Each row silences one opcode and thereby breaks one step. De-initializing is due only once
    // the init request has succeeded, so the first two rows expect none.
    struct {
        char const* name;
        std::uint32_t capabilities;
        std::uint32_t silent_opcode;
        char const* failure;
        bool deinit;
    } const cases[] = {
        {"capabilities", 0xF, 16, "Failed to read accessory capabilities", false},
        {"init", 0xF, 7, "Failed to init accessory flashing", false},
        {"erase", 0xF, 9, "Failed to erase accessory firmware", true},
        {"write", 0xF, 11, "Failed to write accessory firmware", true},
        {"version", 0xF, 15, "Failed to verify accessory version", true},
        {"read back", 0x4, 10, "Failed to read accessory firmware", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f(0, with_silence());
        std::vector<std::pair<std::string, event_level>> events;
        f.em.add_event_callback([&](std::string t, event_level l) {
            // rfind with position 0 tests for a prefix; other events, such as those from the
            // library, are ignored.
            if (t.rfind("Failed", 0) == 0) {
                events.emplace_back(t, l);
            }
        });
        f.acc.capabilities = c.capabilities;
        auto const op = c.silent_opcode;
        f.acc.silent = [op](request const& r) {
            return r.opcode == op;
        };
        status_log s;
        std::vector<std::uint8_t> image(100, 1);
        EXPECT_FALSE(f.comm->flash_accessory_firmware(1, image, s.callback(), false));
        ASSERT_FALSE(events.empty());
        // The broken step has to be reported first; later failures may follow it while the
        // flashing is being wound up.
        EXPECT_EQ(events[0].first, c.failure);
        EXPECT_EQ(events[0].second, event_level::info);
        EXPECT_NE(std::find(s.lines.begin(), s.lines.end(), std::string("3 ") + c.failure),
                  s.lines.end());
        auto const deinit_sent = [&] {
            for (auto const& r : f.acc.requests()) {
                if (r.opcode == 12) {
                    return true;
                }
            }
            return false;
        };
        // Sent whether or not its answer came in time, so it may still be on
        // its way to the device.
        if (c.deinit) {
            // The result is not used here: the check below decides, both where the request must
            // come and where it must not.
            qorzen::sim::Eventually(deinit_sent);
        }
        EXPECT_EQ(deinit_sent(), c.deinit);
        if (c.deinit) {
            // Even after a failure the closing report of the de-initialization comes last.
            EXPECT_EQ(s.lines.back(), "2 De-initializing accessory flash @1.000");
        }
    }
}

TEST(zentra_accessory_flash, read_back_mismatch_and_the_marl_window) {
    // Types 24 and 30 tolerate a difference from 0x10000 to 0x101FF, a window of 512 bytes. The
    // rows probe both of its ends and the byte just outside each end; the other types get no such
    // tolerance.
    struct {
        std::uint32_t type;
        std::size_t corrupt_at;
        bool ok;
    } const cases[] = {
        {0, 0x10000, false},  {24, 0x10000, true}, {30, 0x101FF, true},
        {24, 0x10200, false}, {24, 0xFFFF, false}, {35, 5, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.corrupt_at));
        fixture f(c.type);
        f.acc.capabilities = 0x6; // write, read back
        // Long enough to reach 0x100 bytes beyond the window, so that 0x10200 is a valid position.
        std::vector<std::uint8_t> image(0x10300, 0x5A);
        // Used as a hook and not to silence anything: it runs before the reply is built, so the
        // damage is already in the first read-back chunk.
        f.acc.silent = [&f, &c](request const& r) {
            // Corrupt the stored image once the write has finished.
            if (r.opcode == 10 && r.offset == 0) {
                // Flipping all bits is certain to change the byte, here from 0x5A to 0xA5.
                f.acc.flash[c.corrupt_at] ^= 0xFF;
            }
            return false;
        };
        status_log s;
        EXPECT_EQ(f.comm->flash_accessory_firmware(0, image, s.callback(), false), c.ok);
        if (!c.ok) {
            EXPECT_NE(
                std::find(s.lines.begin(), s.lines.end(), "3 Accessory firmware did not match"),
                s.lines.end());
        }
    }
}

TEST(zentra_accessory_flash, waits_for_programming_until_the_accessory_answers_again) {
    {
        // The two silent polls each cost a reply wait.
        auto t = with_silence();
        // Far longer than the two silent polls need, so a slow machine does not run into the
        // limit.
        t.programming = std::chrono::milliseconds(20000);
        fixture f(0, t);
        f.acc.capabilities = 0x2;
        std::atomic<int> polls{0};
        // Opcode 16 is used both for the capabilities at the start and for the polls after the
        // write. The size of the image tells them apart, and since polls is incremented last in
        // the condition, only polls after the write are counted.
        f.acc.silent = [&](request const& r) {
            // Busy for the first two polls after the write.
            return r.opcode == 16 && f.acc.flash.size() == 10 && polls++ < 2;
        };
        status_log s;
        // The last argument is true here, unlike in the earlier tests; it brings the wait for
        // programming and the longer status text.
        EXPECT_TRUE(f.comm->flash_accessory_firmware(0, std::vector<std::uint8_t>(10, 3),
                                                     s.callback(), true));
        // Two polls without an answer and at least one that was answered.
        EXPECT_GE(polls.load(), 3);
        EXPECT_NE(std::find(s.lines.begin(), s.lines.end(),
                            "2 Writing accessory firmware. This may take several minutes @1.000"),
                  s.lines.end());
    }
    {
        fixture f(0, with_silence());
        f.acc.capabilities = 0x2;
        // Once anything has been written, the accessory never answers a poll again, so the wait
        // can end only at its limit.
        f.acc.silent = [&](request const& r) {
            return r.opcode == 16 && !f.acc.flash.empty();
        };
        status_log s;
        auto const start = std::chrono::steady_clock::now();
        EXPECT_FALSE(f.comm->flash_accessory_firmware(0, std::vector<std::uint8_t>(10, 3),
                                                      s.callback(), true));
        // The full programming time must have passed; giving up at the first silent poll would
        // fail here.
        EXPECT_GE(std::chrono::steady_clock::now() - start, with_silence().programming);
        EXPECT_NE(std::find(s.lines.begin(), s.lines.end(), "3 Failed to write accessory firmware"),
                  s.lines.end());
        EXPECT_EQ(s.lines.back(), "2 De-initializing accessory flash @1.000");
    }
}

TEST(zentra_communication, disconnection_reaches_the_registered_handle_of_its_device_only) {
    auto lib = TestDevice::Make();
    auto other_sim = std::make_shared<qorzen::sim::SimulatedDevice>();
    // A different serial number makes this a second device for the library.
    other_sim->configure([](auto& s) { s.serial += 1; });
    auto other = TestDevice::Make(other_sim);
    ASSERT_NE(other->getSerial(), lib->getSerial());
    event_manager em;
    std::atomic<int> calls{0};
    {
        device core(nullptr, &em, "Test Device", lib->getSerial(), nullptr);
        core.add_component(new zentra_communication(lib, &em));
        core.add_disconnect_handle([&] { ++calls; });
        // The library's event manager is a single shared object, so events added here reach every
        // registered component.
        auto& events = qorzen::EventManager::GetInstance();
        events.add(qorzen::APIEvent::Type::DeviceDisconnected, qorzen::APIEvent::Severity::Warning,
                   lib);
        EXPECT_EQ(calls.load(), 1);
        // Two events that must not count: a disconnection of the other device, and another type of
        // event for the right one.
        events.add(qorzen::APIEvent::Type::DeviceDisconnected, qorzen::APIEvent::Severity::Warning,
                   std::shared_ptr<qorzen::Device>(other));
        events.add(qorzen::APIEvent::Type::SettingsReadError, qorzen::APIEvent::Severity::Error,
                   lib);
        EXPECT_EQ(calls.load(), 1);
    }
    // The registration went with the component.
    qorzen::EventManager::GetInstance().add(qorzen::APIEvent::Type::DeviceDisconnected,
                                            qorzen::APIEvent::Severity::Warning, lib);
    // An unchanged count shows that the handle is no longer called after core and its component
    // are destroyed.
    EXPECT_EQ(calls.load(), 1);
}

TEST(zentra_communication, opens_and_closes_the_library_device) {
    auto lib = TestDevice::Make();
    // Unlike the fixture, this test opens the whole device, which needs answers to the requests
    // made while opening.
    qorzen::sim::BehaveAsAttached(lib->simulated());
    event_manager em;
    device core(nullptr, &em, "Test Device", lib->getSerial(), nullptr);
    core.add_component(new zentra_communication(lib, &em));
    EXPECT_FALSE(core.is_open());
    std::vector<int> types;
    EXPECT_TRUE(core.open([&](qorzen::OpenStatusType t, std::string const&,
                              std::optional<double>) { types.push_back(static_cast<int>(t)); },
                          0));
    EXPECT_TRUE(core.is_open());
    EXPECT_TRUE(core.notify_reopen());
    core.close();
    EXPECT_FALSE(core.is_open());
    // Closing core has to close the library's device too, not just change its own state.
    EXPECT_FALSE(lib->isOpen());
}

TEST(zentra_communication, library_events_reach_the_event_sink_until_it_is_destroyed) {
    auto lib = TestDevice::Make();
    std::vector<std::string> first_events;
    {
        event_manager first;
        first.add_event_callback([&](std::string t, event_level l) {
            // Only info events are kept, the level at which library events are expected to arrive.
            if (l == event_level::info) {
                first_events.push_back(t);
            }
        });
        // Declared after its sink, so it is destroyed first and its registration ends while the
        // sink still exists.
        zentra_communication comm(lib, &first);
        qorzen::EventManager::GetInstance().add(qorzen::APIEvent::Type::SettingNotAvailable,
                                                qorzen::APIEvent::Severity::Warning);
        ASSERT_EQ(first_events.size(), 1u);
        // The expected text comes from an equal event made on the spot, so the wording itself is
        // not fixed here.
        EXPECT_EQ(first_events[0], qorzen::APIEvent(qorzen::APIEvent::Type::SettingNotAvailable,
                                                    qorzen::APIEvent::Severity::Warning)
                                       .describe());
    }
    // The sink is gone: a library event must not reach it (ASan catches a
    // use after free), and the next component feeds its own sink.
    qorzen::EventManager::GetInstance().add(qorzen::APIEvent::Type::SettingNotAvailable,
                                            qorzen::APIEvent::Severity::Warning);
    EXPECT_EQ(first_events.size(), 1u);
    event_manager second;
    std::atomic<int> second_events{0};
    second.add_event_callback([&](std::string, event_level) { ++second_events; });
    zentra_communication comm(lib, &second);
    qorzen::EventManager::GetInstance().add(qorzen::APIEvent::Type::SettingNotAvailable,
                                            qorzen::APIEvent::Severity::Warning);
    // Exactly one: a registration left over from the first component would not feed this sink, and
    // a doubled one would count twice.
    EXPECT_EQ(second_events.load(), 1);
}
