#pragma once

// The accessory behind a simulated device, as its extended-data channel
// (command 0xF2, replies on NetID 242) presents it: capability word, flash
// memory, version, and a transcript of every request.

#include "sim/simulated_device.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace pd_testing {

class AccessorySim {
public:
    struct Request {
        uint32_t opcode, parameter, offset, length;
        // The first two data words of a write (0 for reads).
        uint32_t arg0 = 0, arg1 = 0;
        friend bool operator==(const Request&, const Request&) = default;
    };

    enum class Capability : uint32_t { Erase = 1, Write = 2, ReadBack = 4, Version = 8 };

    // Installs the 0xF2 handler on the device.
    void attachTo(qorzen::sim::SimulatedDevice& device) {
        device.on(qorzen::Command::ExtendedData,
                  [this](const qorzen::sim::HostFrame& frame) { return answer(frame); });
    }

    void set(std::function<void(AccessorySim&)> const& change) {
        std::lock_guard lk(lock);
        change(*this);
    }
    std::vector<Request> transcript() const {
        std::lock_guard lk(lock);
        return requests;
    }
    std::vector<uint8_t> memory() const {
        std::lock_guard lk(lock);
        return flash;
    }

    // Device state; change through set() while a host runs.
    uint32_t capabilities = 0xF;
    std::array<uint8_t, 4> version{1, 2, 3, 4};
    // Opcodes whose writes are refused (acknowledgement 0).
    std::map<uint32_t, bool> refused;
    // Opcodes not answered at all, for the next n requests (-1: always).
    std::map<uint32_t, int> silent;
    // After the image is written, capability reads go unanswered this often.
    int busyAfterWrite = 0;
    // Replies carry only this many data bytes after the header, when set.
    std::optional<size_t> cutTo;
    // Byte flipped in read-back data, when set.
    std::optional<size_t> corruptReadBackAt;

private:
    static uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
    }

    std::vector<qorzen::sim::DevicePacket> answer(const qorzen::sim::HostFrame& frame) {
        std::lock_guard lk(lock);
        const auto args = frame.arguments();
        if (args.size() < 16)
            return {};
        Request req{u32(args, 0), u32(args, 4), u32(args, 8), u32(args, 12)};
        if (args.size() >= 24) {
            req.arg0 = u32(args, 16);
            req.arg1 = u32(args, 20);
        }
        requests.push_back(req);

        if (auto s = silent.find(req.opcode); s != silent.end() && s->second != 0) {
            if (s->second > 0)
                --s->second;
            return {};
        }
        if (req.opcode == 16 && busy > 0) {
            --busy;
            return {};
        }

        std::vector<uint8_t> payload(args.begin(), args.begin() + 16);
        std::vector<uint8_t> data;
        switch (req.opcode) {
        case 7:
        case 9:
        case 11:
        case 12:
            if (req.opcode == 11 && args.size() >= 16 + req.length) {
                if (flash.size() < req.offset + req.length)
                    flash.resize(req.offset + req.length);
                std::copy_n(args.begin() + 16, req.length, flash.begin() + req.offset);
                if (req.offset + req.length >= imageSizeFromInit)
                    busy = busyAfterWrite;
            }
            if (req.opcode == 7)
                imageSizeFromInit = u32(args, 16);
            payload.push_back(refused.count(req.opcode) ? 0 : 1);
            break;
        case 16:
            payload.push_back(0);
            for (int i = 0; i < 4; ++i)
                payload.push_back(static_cast<uint8_t>(capabilities >> (8 * i)));
            break;
        case 8:
            payload.push_back(0);
            payload.insert(payload.end(), version.begin(), version.end());
            break;
        case 15:
            payload.insert(payload.end(), version.begin(), version.end());
            break;
        case 10: {
            payload.push_back(0);
            for (uint32_t i = 0; i < req.length; ++i) {
                const size_t at = req.offset + i;
                uint8_t b = at < flash.size() ? flash[at] : 0xFF;
                if (corruptReadBackAt && *corruptReadBackAt == at)
                    b ^= 0xFF;
                payload.push_back(b);
            }
            break;
        }
        default:
            break;
        }
        if (cutTo && payload.size() > 16 + *cutTo)
            payload.resize(16 + *cutTo);
        return {qorzen::sim::DevicePacket{qorzen::Network::NetID::ExtendedData, payload,
                                          qorzen::sim::DevicePacket::Form::Long}};
    }

    mutable std::mutex lock;
    std::vector<Request> requests;
    std::vector<uint8_t> flash;
    uint32_t imageSizeFromInit = 0;
    int busy = 0;
};

} // namespace pd_testing
