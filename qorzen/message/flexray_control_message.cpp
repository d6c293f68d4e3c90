/*
 * Parses FlexRay controller replies and builds the argument bytes of the requests. The constructor
 * reads controller, opcode and data words in that order and sets `decoded` only at the end. The
 * builders first collect the arguments of their operation, then pass them to
 * `BuildBaseControlArgs`, which puts the common header in front. No state is shared between the
 * two directions.
 */
#include "qorzen/message/flexray_control_message.h"

#include "qorzen/base/wire.h"

#include <algorithm>

namespace qorzen {

namespace {

constexpr size_t HeaderSize = 2; // controller, opcode
constexpr size_t StatusReplySize = 32;
constexpr uint8_t ControllerCount = 2;

// The word index of a byte address: low byte, then the upper six bits.
void PutRegister(std::vector<uint8_t>& out, uint16_t address) {
    // Address 0x500 is word 0x140 and goes out as 0x40, 0x01.
    out.push_back(static_cast<uint8_t>((address / 4) & 0xFF));
    out.push_back(static_cast<uint8_t>((address / 1024) & 0x3F));
}

} // namespace

// After an early return the fields already read keep their values and the others their defaults,
// so check `decoded` before using them.
FlexRayControlMessage::FlexRayControlMessage(const Packet& packet) : Message(Type::FlexRayControl) {
    const std::span<const uint8_t> bytes(packet.data);
    if (bytes.size() < HeaderSize)
        return;
    controller = bytes[0];
    if (controller >= ControllerCount)
        return;
    opcode = bytes[1];
    const bool status = opcode == static_cast<uint8_t>(FlexRay::Opcode::ReadCCStatus);
    // Only the two read operations have their data parsed; for another opcode, controller and
    // opcode are still kept.
    if (opcode != static_cast<uint8_t>(FlexRay::Opcode::ReadCCRegs) && !status)
        return;
    const auto data = bytes.subspan(HeaderSize);
    for (size_t at = 0; at + 4 <= data.size(); at += 4)
        registers.push_back(wire::u32(data, at));
    if (status) {
        // 32 bytes make eight words, which the indexes up to 7 below rely on. A shorter status
        // reply keeps its words in `registers` but stays undecoded.
        if (data.size() < StatusReplySize)
            return;
        pocStatus = static_cast<uint8_t>(registers[0] & 0x3F);
        statusWords = {registers[4], registers[6], registers[7]};
    }
    decoded = true;
}

std::vector<uint8_t>
FlexRayControlMessage::BuildBaseControlArgs(uint8_t controller, FlexRay::Opcode opcode,
                                            const std::vector<uint8_t>& arguments) {
    // Counts the opcode and the arguments, not the controller or the length itself: a register
    // read with 3 argument bytes has length 4 and takes 7 bytes in all.
    const auto length = static_cast<uint16_t>(std::min<size_t>(arguments.size() + 1, 0xFFFF));
    std::vector<uint8_t> out;
    out.reserve(arguments.size() + 4);
    out.push_back(controller);
    wire::putU16(out, length);
    out.push_back(static_cast<uint8_t>(opcode));
    out.insert(out.end(), arguments.begin(), arguments.end());
    return out;
}

std::vector<uint8_t> FlexRayControlMessage::BuildReadCCRegsArgs(uint8_t controller,
                                                                uint16_t startRegister,
                                                                uint8_t count) {
    std::vector<uint8_t> args;
    PutRegister(args, startRegister);
    args.push_back(count);
    return BuildBaseControlArgs(controller, FlexRay::Opcode::ReadCCRegs, args);
}

std::vector<uint8_t> FlexRayControlMessage::BuildWriteCCRegArgs(uint8_t controller, uint16_t reg,
                                                                uint32_t value) {
    std::vector<uint8_t> args;
    PutRegister(args, reg);
    wire::putU32(args, value);
    return BuildBaseControlArgs(controller, FlexRay::Opcode::WriteCCReg, args);
}

std::vector<uint8_t>
FlexRayControlMessage::BuildWriteMessageBufferArgs(uint8_t controller, uint16_t bufferIndex,
                                                   const std::vector<uint8_t>& payload,
                                                   uint16_t length) {
    // Whole words: the word count and the bytes sent agree for every length.
    const size_t padded = (size_t(length) + 3) / 4 * 4;
    // For length 5 and a 3-byte payload, `padded` is 8: the word count is 2, and the 3 bytes are
    // followed by 5 zeros.
    std::vector<uint8_t> args;
    args.reserve(padded + 2);
    args.push_back(static_cast<uint8_t>(bufferIndex & 0xFF));
    args.push_back(static_cast<uint8_t>((padded / 4) & 0xFF));
    const size_t copied = std::min(padded, payload.size());
    args.insert(args.end(), payload.begin(), payload.begin() + static_cast<ptrdiff_t>(copied));
    // This can only extend, since at most `padded` payload bytes were copied after the two leading
    // ones.
    args.resize(padded + 2, 0);
    return BuildBaseControlArgs(controller, FlexRay::Opcode::WriteMessageBuffer, args);
}

std::vector<uint8_t> FlexRayControlMessage::BuildAddConfiguredTxMessageArgs(
    uint8_t controller, uint16_t firstId, uint16_t secondId, uint8_t baseCycle,
    uint8_t cycleRepetition, FlexRay::Channel channel) {
    std::vector<uint8_t> args;
    wire::putU16(args, firstId);
    wire::putU16(args, secondId);
    // With a power-of-two repetition and a base below it, the sum keeps both: base 1 with
    // repetition 4 gives 5, whose top set bit is the repetition.
    args.push_back(static_cast<uint8_t>(baseCycle + cycleRepetition));
    args.push_back(static_cast<uint8_t>(channel));
    return BuildBaseControlArgs(controller, FlexRay::Opcode::AddConfiguredTxMessage, args);
}

} // namespace qorzen
