#pragma once

#include "qorzen/base/command.h"
#include "qorzen/event/api_event.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qorzen {

class Message;
class Packetizer;

// Gives outgoing messages and commands their wire form: one finished packet of
// the device byte stream. Encoding reads the message and writes only `out`, so
// one message may be encoded any number of times, from any thread.
class Encoder {
public:
    explicit Encoder(ReportFunction report) : report(std::move(report)) {}

    // Empties `out`; on true it holds one finished packet (for K-Line, the
    // packets the K-Line codec produced). On false an event has been reported.
    bool encode(const Packetizer& packetizer, std::vector<uint8_t>& out,
                const std::shared_ptr<Message>& message) const;
    bool encode(const Packetizer& packetizer, std::vector<uint8_t>& out, Command command,
                std::vector<uint8_t> arguments = {}) const;

    // Set once by the device model before the first frame is encoded.
    bool canFdSupported = false;
    bool ethPhySupported = false;
    ReportFunction report;
};

} // namespace qorzen
