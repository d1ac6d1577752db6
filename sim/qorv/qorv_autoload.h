// The simulated module-5 NVM's auto-load modules: the register values the device loads at
// a global reset (the module of Shadow RAM word 0x3B) and at a core reset (word 0x3C).
// Each module is its length word and entries of three header words (address low with the
// entry type in bits 0-3, address high, attributes) and their data; types 1 (one register)
// and 2 (a run of registers) load, types 3 and 4 are blocks the device keeps for itself.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class SimQorvNvm;
class SimRegisterFile;
struct SimQorvDescription;
struct SimSession;

constexpr uint16_t QorvSrAutoLoadGlobalPointer = 0x3B;
constexpr uint16_t QorvSrAutoLoadCorePointer = 0x3C;

// Puts the core reset's module and its pointer into a Shadow RAM large enough to hold it, and
// the global reset's module into the block that word 0x3B names (the MAC records' pointer
// block on this NVM), around the pointers the block holds.
void SimQorvPutAutoLoadModules(std::vector<uint16_t>& Words);
// Loads the registers of the module the pointer word names into the function's registers;
// the board's auto-load knob leaves its first N registers with another value.
void SimQorvRunAutoLoad(SimSession& Session, SimRegisterFile& Registers, SimQorvNvm& Nvm, uint16_t PointerWord,
                        const SimQorvDescription& Board);
// The module a reset trigger value (1 core, 2 global) loads, or 0 for none.
uint16_t SimQorvAutoLoadPointerOf(uint32_t Trigger);

}  // namespace sim
