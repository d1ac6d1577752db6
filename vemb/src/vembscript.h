// Register scripts (read, write, compare and delay lines over MAC, PHY, FIFO, EEPROM,
// flash and PCI locations), the walkers of the families' register tables, and the memory
// and packet-buffer pattern tests.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembtxrx.h"
#include "vemb/src/vembstatus.h"

// Operations and memory types of a script line.
constexpr uint32_t VEMB_SCRIPT_READ = 1;
constexpr uint32_t VEMB_SCRIPT_COMPARE = 2;
constexpr uint32_t VEMB_SCRIPT_WRITE = 3;
constexpr uint32_t VEMB_SCRIPT_DELAY = 4;
constexpr uint32_t VEMB_SCRIPT_CSR = 1;
constexpr uint32_t VEMB_SCRIPT_PHY = 2;
constexpr uint32_t VEMB_SCRIPT_FIFO = 3;
constexpr uint32_t VEMB_SCRIPT_EEPROM = 4;
constexpr uint32_t VEMB_SCRIPT_FLASH = 5;
constexpr uint32_t VEMB_SCRIPT_PCI = 6;
constexpr uint32_t VEMB_SCRIPT_MSIX = 7;
constexpr uint32_t VEMB_SCRIPT_ALL_BITS = 0xFFFFFFFF;

// One line of a script; the node keeps them in file order.
struct VEMB_SCRIPT_LINE {
    uint32_t Operation;
    uint32_t MemoryType;
    uint32_t Offset;  // phy: device/page in bits 16-31, register below; pci: a dword index
    uint32_t Value;   // delay lines: microseconds
    uint32_t Mask;
    uint32_t LineNumber;  // 1-based, skipped lines counted
    VEMB_SCRIPT_LINE* Next;
};

// One PHY register of a family's PHY table.
struct VEMB_PHY_REGISTER_TEST_ENTRY {
    uint32_t Offset;  // device/page in bits 16-31, register below
    uint32_t Mask;
    uint32_t Expected;
    uint32_t SavedValue;
    uint32_t WriteValue;
    uint32_t Reserved;
    uint16_t DelayMicroseconds;
    uint8_t WriteFirst;  // write, and write the saved value back after the check
    uint8_t Passed;
};
static_assert(sizeof(VEMB_PHY_REGISTER_TEST_ENTRY) == 28);

// ---- scripts ----

// Parses the open file's lines into the node; at a bad line its number is stored in
// *Line and 0xC86B8016 returned (the lines before it stay).
KEL_STATUS _VembParseRegisterScript(VEMB_ADAPTER_NODE* Node, FILE* File, uint32_t* Line);
KEL_STATUS _VembAddRegisterScriptLine(VEMB_ADAPTER_NODE* Node, uint32_t Operation, uint32_t MemoryType,
                                      uint32_t Offset, uint32_t Value, uint32_t Mask, uint32_t LineNumber);
KEL_STATUS _VembFreeRegisterScript(VEMB_ADAPTER_NODE* Node);
// Runs the lines in order; a failed compare stores offset, value read and line (outputs
// may be null) and gives 0xC86B8001.
KEL_STATUS _VembExecuteRegisterScript(VEMB_ADAPTER_NODE* Node, uint32_t* FailingOffset, uint32_t* FailingValue,
                                      uint32_t* FailingLine);
bool _VembCompareBits(uint32_t First, uint32_t Second, uint32_t Mask, uint32_t Width);
uint32_t _VembMergeBits(uint32_t Old, uint32_t New, uint32_t Mask, uint32_t Width);

// ---- register tables and patterns ----

// Every entry is visited; 0xC86B8001 when any mismatched.
KEL_STATUS _VembCheckRegisterValues(VEMB_ADAPTER_NODE* Node, VEMB_REGISTER_TEST_ENTRY* Rows, uint32_t Count,
                                    uint32_t* Status);
KEL_STATUS _VembCheckPhyRegisterValues(VEMB_ADAPTER_NODE* Node, VEMB_PHY_REGISTER_TEST_ENTRY* Rows, uint32_t Count,
                                       uint32_t* Status);
// The number of registers that did not keep the value.
uint32_t _VembBlockMemoryTest(VEMB_ADAPTER_NODE* Node, uint32_t Start, uint32_t Value, uint32_t PatternMask,
                              uint32_t Count, uint32_t Stride, uint32_t* Status);
// Fifty passes of the five patterns; 0, or the error count of the failing pass.
uint32_t _VembRunMemoryPatterns(VEMB_ADAPTER_NODE* Node, uint32_t Start, uint32_t PatternMask, uint32_t ValueMask,
                                uint32_t Count, uint32_t* Status);
KEL_STATUS _VembFifoPatternTest(VEMB_ADAPTER_NODE* Node, uint32_t Dwords, uint32_t* Status);
KEL_STATUS _VembGenericTestFifo(VEMB_ADAPTER_NODE* Node, uint32_t* Status);
KEL_STATUS _VembCheckEepromChecksum(KEL_ADAPTER_HANDLE Handle, uint32_t ChecksumWord);
KEL_STATUS _VembRunFamilyLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                  KEL_LINK_SETTINGS* LinkSettings, uint16_t Length, const uint8_t* Data,
                                  uint32_t* Status);
