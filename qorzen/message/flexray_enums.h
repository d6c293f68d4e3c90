#pragma once

#include <cstdint>

// The vocabulary shared by the FlexRay control messages and the controller
// that drives the device's E-Ray communication controllers.
namespace qorzen::FlexRay {

// The operation of one control message (command 0xF3 out, NetID 243 back).
enum class Opcode : uint8_t {
    ReadCCRegs = 1,
    WriteCCReg = 2,
    WriteMessageBuffer = 3,
    ReadCCStatus = 4,
    AddConfiguredTxMessage = 5,
};

enum class Channel : uint8_t { None = 0, A = 1, B = 2, AB = 3 };

// E-Ray registers by byte address; the wire carries address / 4.
enum class ERAYRegister : uint16_t {
    LCK = 0x1C,
    SUCC1 = 0x80,
    SUCC2 = 0x84,
    SUCC3 = 0x88,
    NEMC = 0x8C,
    PRTC1 = 0x90,
    PRTC2 = 0x94,
    MHDC = 0x98,
    GTUC1 = 0xA0,
    GTUC2 = 0xA4,
    GTUC3 = 0xA8,
    GTUC4 = 0xAC,
    GTUC5 = 0xB0,
    GTUC6 = 0xB4,
    GTUC7 = 0xB8,
    GTUC8 = 0xBC,
    GTUC9 = 0xC0,
    GTUC10 = 0xC4,
    GTUC11 = 0xC8,
    CCSV = 0x100,
    MRC = 0x300,
    MHDS = 0x310,
    ENDN = 0x3F4,
    WRHS1 = 0x500,
    WRHS2 = 0x504,
    WRHS3 = 0x508,
    IBCM = 0x510,
    IBCR = 0x514,
};

// SUCC1.CMD. The controller reads back NotAccepted for a command it refused.
enum class POCCommand : uint8_t {
    NotAccepted = 0,
    Config = 1,
    Ready = 2,
    Wakeup = 3,
    Run = 4,
    Halt = 6,
    Freeze = 7,
    SendMTS = 8,
    AllowColdstart = 9,
    ClearRAMs = 12,
};

// CCSV bits 5..0; the wakeup and startup sub-states have further values.
enum class POCStatus : uint8_t {
    DefaultConfig = 0,
    Ready = 1,
    NormalActive = 2,
    NormalPassive = 3,
    Halt = 4,
    Config = 15,
};

} // namespace qorzen::FlexRay
