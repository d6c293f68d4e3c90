#pragma once

#include "qorzen/base/packet.h"
#include "qorzen/message/flexray_enums.h"
#include "qorzen/message/message.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qorzen {

// A reply of the device's FlexRay controllers (NetID 243), and the builders
// of the requests, which travel as the arguments of command 0xF3:
// [controller][length16 = arguments + 1][opcode][arguments].
class FlexRayControlMessage : public Message {
public:
    // Every packet on NetID 243 makes one; `decoded` says whether it was
    // understood.
    explicit FlexRayControlMessage(const Packet& packet);

    static std::vector<uint8_t> BuildBaseControlArgs(uint8_t controller, FlexRay::Opcode opcode,
                                                     const std::vector<uint8_t>& arguments);
    // Registers are byte addresses; they travel as a 14-bit word index.
    static std::vector<uint8_t> BuildReadCCRegsArgs(uint8_t controller, uint16_t startRegister,
                                                    uint8_t count);
    static std::vector<uint8_t> BuildWriteCCRegArgs(uint8_t controller, uint16_t reg,
                                                    uint32_t value);
    // The payload is cut or zero-padded to whole words covering `length`.
    static std::vector<uint8_t> BuildWriteMessageBufferArgs(uint8_t controller,
                                                            uint16_t bufferIndex,
                                                            const std::vector<uint8_t>& payload,
                                                            uint16_t length);
    static std::vector<uint8_t> BuildAddConfiguredTxMessageArgs(uint8_t controller,
                                                                uint16_t firstId, uint16_t secondId,
                                                                uint8_t baseCycle,
                                                                uint8_t cycleRepetition,
                                                                FlexRay::Channel channel);

    bool decoded = false;
    uint8_t controller = 0xFF;
    uint8_t opcode = 0xFF;
    // ReadCCStatus: bits 5..0 of the first data word.
    uint8_t pocStatus = 0xFF;
    // ReadCCStatus: data words 4, 6 and 7, whose meaning is the device's.
    std::array<uint32_t, 3> statusWords{};
    // The reply's data as whole little-endian words; a partial word is dropped.
    std::vector<uint32_t> registers;
};

} // namespace qorzen
