#pragma once

#include "qorzen/flexray/controller.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qorzen::FlexRay {

// What `Controller::configure` writes into a controller in CONFIG: the
// configuration registers in their write order, then the header of each
// programmed message buffer.
struct RegisterImage {
    // The E-Ray's message RAM holds this many buffers.
    static constexpr size_t MaxBuffers = 128;

    struct Write {
        ERAYRegister reg;
        uint32_t value;
    };
    // The input-buffer words that program buffer `bufferIndex`.
    struct Header {
        uint16_t bufferIndex;
        uint32_t wrhs1;
        uint32_t wrhs2;
        uint32_t wrhs3;
    };

    // Lays out the transmit buffers, key-slot buffers first, then static,
    // then dynamic, and sets the frame ID (0 becomes the buffer's place |
    // 0x400), data pointer and buffer index of each programmed one; every
    // other buffer is marked not programmed. A key-slot buffer that no
    // buffer of `buffers` stands for is appended to it, so transmit can fill
    // it.
    static RegisterImage Build(const Cluster::Configuration& cluster,
                               const Controller::Configuration& node,
                               std::vector<std::shared_ptr<MessageBuffer>>& buffers);

    // SUCC1 to GTUC11, then MRC.
    std::vector<Write> registers;
    std::vector<Header> headers;
};

} // namespace qorzen::FlexRay
