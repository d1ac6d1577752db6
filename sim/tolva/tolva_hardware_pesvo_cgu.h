// The newest module-3 model's clock generation unit as its simulated firmware defines it:
// the clock-unit and recovered-clock opcodes, the unit's inputs, outputs and DPLLs, the
// answers it gives, and where the firmware keeps what is set among its own registers.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint16_t PESVO_OPC_SET_RECOVERED_CLOCK = 0x0630;
constexpr uint16_t PESVO_OPC_GET_RECOVERED_CLOCK = 0x0631;
constexpr uint16_t PESVO_OPC_CGU_ABILITIES = 0x0C61;
constexpr uint16_t PESVO_OPC_SET_CGU_INPUT = 0x0C62;
constexpr uint16_t PESVO_OPC_GET_CGU_INPUT = 0x0C63;
constexpr uint16_t PESVO_OPC_SET_CGU_OUTPUT = 0x0C64;
constexpr uint16_t PESVO_OPC_GET_CGU_OUTPUT = 0x0C65;
constexpr uint16_t PESVO_OPC_CGU_DPLL_STATUS = 0x0C66;
constexpr uint16_t PESVO_OPC_SET_CGU_DPLL = 0x0C67;
constexpr uint16_t PESVO_OPC_SET_CGU_PRIORITY = 0x0C68;
constexpr uint16_t PESVO_OPC_GET_CGU_PRIORITY = 0x0C69;
constexpr uint16_t PESVO_OPC_CGU_INFO = 0x0C6A;

constexpr uint8_t PESVO_CGU_INPUTS = 10;
constexpr uint8_t PESVO_CGU_OUTPUTS = 6;
constexpr uint8_t PESVO_RECOVERED_PINS = 2;
constexpr uint8_t PESVO_CGU_SET_FREQUENCY = 0x40;
constexpr uint8_t PESVO_CGU_SET_PHASE_DELAY = 0x80;
constexpr uint32_t PESVO_RECOVERED_HZ = 156250000;  // the frequency an enabled recovered clock runs at

// The abilities answer: inputs, outputs and DPLLs, then the part's own bytes; 24 bytes.
constexpr uint32_t PESVO_CGU_ABILITIES_BYTES = 24;
constexpr uint8_t PesvoCguAbilities[PESVO_CGU_ABILITIES_BYTES] = {
    PESVO_CGU_INPUTS, PESVO_CGU_OUTPUTS, 4, 0, 0x3F, 0x00, 0x0F, 0x00, 0x11, 0x12, 0x13, 0x14,
    0x15, 0x16, 0x17, 0x18, 0x80, 0x96, 0x98, 0x00, 0x05, 0xEE, 0xEE, 0xEE};

// The information answer.
constexpr uint32_t PESVO_CGU_ID = 0x00001B36;
constexpr uint32_t PESVO_CGU_FW_VERSION = 0x04030201;  // bytes 20-23 as the firmware sends them
constexpr uint32_t PESVO_CGU_CHIP = 0x000A1234;

// Each input's status byte (0 valid, 0x1E no signal, others still validating) and type.
struct PesvoCguInput {
    uint8_t Status;
    uint8_t Type;
};
constexpr PesvoCguInput PesvoCguInputs[PESVO_CGU_INPUTS] = {
    {0x00, 1}, {0x00, 1}, {0x00, 2}, {0x00, 2}, {0x1E, 0}, {0x1E, 0}, {0x00, 3}, {0x45, 3}, {0x00, 4}, {0x00, 5},
};

// The DPLLs: reference state, state word, the phase offset as the firmware measures it
// (48-bit signed) and the mode code.
struct PesvoDpll {
    uint8_t ReferenceState;
    uint16_t State;
    int64_t PhaseOffset;
    uint8_t Mode;
};
constexpr PesvoDpll PesvoDplls[] = {
    {0x01, 0x0321, 123456789000LL, 10},
    {0x7F, 0x9FFF, -250000000LL, 11},
    {0x40, 0xA000, -99999LL, 15},
    {0x00, 0x0000, 0, 3},
};
constexpr uint8_t PESVO_CGU_DPLLS = sizeof(PesvoDplls) / sizeof(PesvoDplls[0]);

// Where the firmware keeps them: per input flags 1 | flags 2 << 8, frequency, phase delay;
// per output flags | source << 8, frequency, phase delay; priorities per DPLL and input;
// per recovered-clock pin its enable and frequency; the DPLLs' configuration.
constexpr uint32_t PesvoCguState = 0xFFB20000;
constexpr uint32_t PesvoCguInputsAt = PesvoCguState + 0x000;      // + 16 * input
constexpr uint32_t PesvoCguOutputsAt = PesvoCguState + 0x100;     // + 16 * output
constexpr uint32_t PesvoCguPriorities = PesvoCguState + 0x200;    // + 4 * (16 * DPLL + input)
constexpr uint32_t PesvoRecoveredClock = PesvoCguState + 0x400;   // + 8 * pin
constexpr uint32_t PesvoCguDpllConfig = PesvoCguState + 0x440;    // + 8 * DPLL: a | b << 8, value

}  // namespace sim
