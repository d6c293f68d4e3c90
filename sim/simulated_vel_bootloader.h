#pragma once

// The VEL bootloader personality of the simulated device: entered on
// command 0xA0 (or started in), it answers the probe in its wire mode, then
// takes requests raw (framed: AA AA 55 55, count16, type, payload; unframed:
// one write per request, as a packet link delivers them) and replies with
// a type byte, a status byte and the data. Request 2 goes back to the
// application. Shares the handshake's keys with the library.

#include "sim/simulated_device.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace qorzen::sim {

class SimulatedVELBootloader {
public:
    struct Request {
        uint8_t type = 0;
        std::vector<uint8_t> payload;
        std::vector<uint8_t> wire; // as written, frame head included
    };

    struct Setup {
        bool framed = true;
        // What the probe is answered with; unset: the mode's own answer.
        std::optional<std::vector<uint8_t>> probeAnswer;
        uint8_t chipId = 102; // byte 23 of the version reply
        uint8_t productId = 0x21;
        uint32_t serial = 0; // keys the handshake
        bool handshakeBitOff = false;
        int silentLinkChecks = 0; // the first n link checks go unanswered
        int64_t countOffset = 0;  // request 7 reports the bytes received plus this
        uint8_t imageCheckByte = 1;
        // What successive progress polls report (the last one repeats);
        // empty: the whole image at once. Each answer comes after the delay.
        std::vector<uint32_t> programmingCounts;
        std::chrono::milliseconds pollDelay{0};
        std::set<uint8_t> failing;    // requests answered with status 0
        std::set<uint8_t> unanswered; // requests not answered at all
        // An application that also answers the VEL probe and framed requests:
        // every other write goes to the device's own parser (one write is
        // one packet on the loopback link).
        bool passThrough = false;
    };

    // Registers the 0xA0 handler on `device`; `inBootloader` starts there.
    SimulatedVELBootloader(std::shared_ptr<SimulatedDevice> device, Setup setup,
                           bool inBootloader = false);
    ~SimulatedVELBootloader();

    void configure(const std::function<void(Setup&)>& change);
    void enter();
    void leave();
    bool active() const;

    std::vector<Request> requests() const;
    std::vector<uint8_t> types() const;
    // The chunk bytes of the last transfer, in order.
    std::vector<uint8_t> image() const;
    int probes() const;
    // Runs (on the device's receiving thread) when request 2 has left the
    // bootloader.
    std::function<void()> onLeave;

private:
    void input(std::span<const uint8_t> bytes);
    // Takes the probe and framed requests off the front of `pending`; needs `lock`.
    void parse(std::vector<Request>& complete, bool& probed);
    void handle(const Request& request);
    void reply(uint8_t type, uint8_t status, std::vector<uint8_t> data,
               std::chrono::milliseconds delay = {});

    std::shared_ptr<SimulatedDevice> device;
    mutable std::mutex lock;
    Setup setup;
    bool inside = false;
    std::vector<uint8_t> pending;
    std::vector<Request> received;
    std::vector<uint8_t> chunks;
    size_t pollStep = 0;
    int linkChecks = 0;
    int probeCount = 0;
};

} // namespace qorzen::sim
