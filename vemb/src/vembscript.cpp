// Register scripts, the register-table walkers and the memory and FIFO pattern tests.
#include "vemb/src/vembscript.h"

#include <array>
#include <cstring>
#include <string_view>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pci_i.h"
#include "vemb/src/vembengine_i.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembsupport.h"

using namespace vembengine;

namespace {

constexpr uint32_t LineBuffer = 256;  // a longer line is read in pieces
constexpr uint32_t MemoryPasses = 50;
constexpr uint32_t FifoPasses = 5;
constexpr uint32_t PatternCount = 5;
constexpr uint32_t RandomPattern = 2;
constexpr uint32_t Patterns[PatternCount] = {0x5A5A5A5A, 0xA5A5A5A5, 0, 0x00000000, 0xFFFFFFFF};

struct Word {
    std::string_view Text;
    uint32_t Code;
};
constexpr Word Commands[] = {{"read", VEMB_SCRIPT_READ}, {"compare", VEMB_SCRIPT_COMPARE}, {"write", VEMB_SCRIPT_WRITE}};
constexpr Word Memories[] = {{"csr", VEMB_SCRIPT_CSR},       {"phy", VEMB_SCRIPT_PHY},   {"fifo", VEMB_SCRIPT_FIFO},
                             {"eeprom", VEMB_SCRIPT_EEPROM}, {"flash", VEMB_SCRIPT_FLASH}, {"pci", VEMB_SCRIPT_PCI},
                             {"msix", VEMB_SCRIPT_MSIX}};

template <size_t N>
bool Lookup(const Word (&Table)[N], const char* Text, uint32_t* Code)
{
    for (const Word& word : Table) {
        if (word.Text == Text) {
            *Code = word.Code;
            return true;
        }
    }
    return false;
}

VEMB_SCRIPT_LINE* FirstLine(VEMB_ADAPTER_NODE* Node) { return static_cast<VEMB_SCRIPT_LINE*>(Node->RegisterScript); }

// A location's name in the log, its width and its value; types without access keep the
// value and width left by the line before.
struct Location {
    const char* Name;
    uint32_t Width;
};
Location LocationOf(uint32_t Type, uint32_t PreviousWidth)
{
    switch (Type) {
    case VEMB_SCRIPT_CSR: return {"CSR", 32};
    case VEMB_SCRIPT_PHY: return {"PHY", 16};
    case VEMB_SCRIPT_FIFO: return {"FIFO", 32};
    case VEMB_SCRIPT_EEPROM: return {"EEPROM", 16};
    case VEMB_SCRIPT_FLASH: return {"FLASH", 8};
    case VEMB_SCRIPT_PCI: return {"PCI", 32};
    case VEMB_SCRIPT_MSIX: return {"MSIX", PreviousWidth};
    default: return {"Unknown", PreviousWidth};
    }
}

// Reads the line's location into *Value; false for the types without access.
bool ReadLocation(VEMB_ADAPTER_NODE* Node, const VEMB_SCRIPT_LINE& Line, uint32_t* Value)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    switch (Line.MemoryType) {
    case VEMB_SCRIPT_CSR: KelReadMacRegister32(handle, Line.Offset, Value); return true;
    case VEMB_SCRIPT_PHY: {
        uint16_t value = 0;
        KelReadPhyRegister16Ex(handle, Line.Offset >> 16, Line.Offset & 0xFFFF, &value);
        *Value = value;
        return true;
    }
    case VEMB_SCRIPT_FIFO: KelReadFifo32(handle, Line.Offset, Value); return true;
    case VEMB_SCRIPT_EEPROM: {
        uint16_t value = 0;
        KelReadEeprom16(handle, Line.Offset, &value);
        *Value = value;
        return true;
    }
    case VEMB_SCRIPT_FLASH: {
        uint8_t value = 0;
        KelReadFlash8(handle, Line.Offset, &value);
        *Value = value;
        return true;
    }
    case VEMB_SCRIPT_PCI: KelReadPciConfig32(Node->Location, Line.Offset, Value); return true;
    default: return false;
    }
}

void WriteLocation(VEMB_ADAPTER_NODE* Node, const VEMB_SCRIPT_LINE& Line, uint32_t Value)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    switch (Line.MemoryType) {
    case VEMB_SCRIPT_CSR: KelWriteMacRegister32(handle, Line.Offset, Value); break;
    case VEMB_SCRIPT_PHY:
        KelWritePhyRegister16Ex(handle, Line.Offset >> 16, Line.Offset & 0xFFFF, static_cast<uint16_t>(Value));
        break;
    case VEMB_SCRIPT_FIFO: KelWriteFifo32(handle, Line.Offset, Value); break;
    case VEMB_SCRIPT_EEPROM: KelWriteEeprom16(handle, Line.Offset, static_cast<uint16_t>(Value)); break;
    case VEMB_SCRIPT_FLASH: KelWriteFlash8(handle, Line.Offset, static_cast<uint8_t>(Value)); break;
    case VEMB_SCRIPT_PCI: KelWritePciConfig32(Node->Location, Line.Offset, Value); break;
    default: break;
    }
}

uint32_t WidthMask(uint32_t Width) { return Width >= 32 ? 0xFFFFFFFF : (1u << Width) - 1; }

}  // namespace

// ---- scripts ----

KEL_STATUS _VembAddRegisterScriptLine(VEMB_ADAPTER_NODE* Node, uint32_t Operation, uint32_t MemoryType,
                                      uint32_t Offset, uint32_t Value, uint32_t Mask, uint32_t LineNumber)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    auto* line = static_cast<VEMB_SCRIPT_LINE*>(KEL_ALLOCATE(sizeof(VEMB_SCRIPT_LINE)));
    if (line == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(line, 0, sizeof(*line));
    VEMB_SCRIPT_LINE** tail = reinterpret_cast<VEMB_SCRIPT_LINE**>(&Node->RegisterScript);
    while (*tail != nullptr) {
        tail = &(*tail)->Next;
    }
    *tail = line;
    KelDebugPrint(MaskProgress, "Adding Line %3d) %d, %d, 0x%x, 0x%x, Mask 0x%x\n", LineNumber, Operation, MemoryType,
                  Offset, Value, Mask);
    line->Operation = Operation;
    line->MemoryType = MemoryType;
    line->Offset = Offset;
    line->Value = Value;
    line->Mask = Mask;
    line->LineNumber = LineNumber;
    return KEL_SUCCESS;
}

KEL_STATUS _VembParseRegisterScript(VEMB_ADAPTER_NODE* Node, FILE* File, uint32_t* Line)
{
    if (Node == nullptr || File == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::array<char, LineBuffer> text{};
    uint32_t number = 0;
    KEL_STATUS result = KEL_SUCCESS;
    while (result == KEL_SUCCESS && std::fgets(text.data(), static_cast<int>(text.size()), File) != nullptr) {
        number++;
        const char first = text[0];
        if (first == '\n' || first == '\r' || first == ' ' || first == '#') {
            continue;
        }
        char command[9] = {};
        char memory[9] = {};
        char unused[9] = {};
        uint32_t offset = 0;
        uint32_t value = 0;
        uint32_t mask = VEMB_SCRIPT_ALL_BITS;
        const int items = std::sscanf(text.data(), "%8s %8s %x %x %8s %x", command, memory, &offset, &value, unused,
                                      &mask);
        if (items < 2) {
            result = VEMB_STATUS_SCRIPT_SYNTAX_ERROR;
        } else if (items == 3 || items == 5) {
            KelDebugPrint(MaskError, "General syntax error at line %d: '%s'\n", number, text.data());
            result = VEMB_STATUS_SCRIPT_SYNTAX_ERROR;
        } else if (items == 2) {
            // "delay" and a decimal number of microseconds
            uint32_t microseconds = 0;
            if (std::string_view(command) != "delay" || std::sscanf(text.data(), "%*8s %u", &microseconds) != 1) {
                KelDebugPrint(MaskError, "Unknown command '%s' at line %d\n", command, number);
                result = VEMB_STATUS_SCRIPT_SYNTAX_ERROR;
            } else {
                result = _VembAddRegisterScriptLine(Node, VEMB_SCRIPT_DELAY, VEMB_SCRIPT_CSR, 0, microseconds,
                                                    VEMB_SCRIPT_ALL_BITS, number);
            }
        } else {
            uint32_t operation = 0;
            uint32_t type = 0;
            if (!Lookup(Commands, command, &operation)) {
                KelDebugPrint(MaskError, "Unknown command '%s' at line %d\n", command, number);
                result = VEMB_STATUS_SCRIPT_SYNTAX_ERROR;
            } else if (!Lookup(Memories, memory, &type)) {
                KelDebugPrint(MaskError, "Unknown memory type '%s' at line %d\n", memory, number);
                result = VEMB_STATUS_SCRIPT_SYNTAX_ERROR;
            } else {
                result = _VembAddRegisterScriptLine(Node, operation, type, offset, value,
                                                    items == 4 ? VEMB_SCRIPT_ALL_BITS : mask, number);
            }
        }
    }
    if (result != KEL_SUCCESS && Line != nullptr) {
        *Line = number;
    }
    return result;
}

KEL_STATUS _VembFreeRegisterScript(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_SUCCESS;
    }
    VEMB_SCRIPT_LINE* line = FirstLine(Node);
    while (line != nullptr) {
        VEMB_SCRIPT_LINE* next = line->Next;
        KEL_FREE(line);
        line = next;
    }
    Node->RegisterScript = nullptr;
    return KEL_SUCCESS;
}

KEL_STATUS _VembExecuteRegisterScript(VEMB_ADAPTER_NODE* Node, uint32_t* FailingOffset, uint32_t* FailingValue,
                                      uint32_t* FailingLine)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t value = 0;
    uint32_t width = 0;
    for (const VEMB_SCRIPT_LINE* line = FirstLine(Node); line != nullptr; line = line->Next) {
        const Location location = LocationOf(line->MemoryType, width);
        switch (line->Operation) {
        case VEMB_SCRIPT_READ:
        case VEMB_SCRIPT_COMPARE: {
            ReadLocation(Node, *line, &value);
            width = location.Width;
            if (line->Operation == VEMB_SCRIPT_READ) {
                KelDebugPrint(MaskProgress, "Line %d: Read 0x%x from %s register 0x%x", line->LineNumber, value,
                              location.Name, line->Offset);
                break;
            }
            KelDebugPrint(MaskProgress, "Line %d: Comparing value 0x%x against 0x%x from %s register 0x%x...\n",
                          line->LineNumber, value, line->Value & line->Mask, location.Name, line->Offset);
            const bool passed = line->Mask == VEMB_SCRIPT_ALL_BITS
                                    ? value == line->Value
                                    : _VembCompareBits(value, line->Value, line->Mask, width);
            if (!passed) {
                if (FailingOffset != nullptr) {
                    *FailingOffset = line->Offset;
                }
                if (FailingValue != nullptr) {
                    *FailingValue = value;
                }
                if (FailingLine != nullptr) {
                    *FailingLine = line->LineNumber;
                }
                KelDebugPrint(MaskError, "Line %d: Compare failed! Read 0x%x. Expected 0x%x\n", line->LineNumber,
                              value, line->Value);
                return VEMB_STATUS_REGISTER_TEST_FAILED;
            }
            KelDebugPrint(MaskProgress, "PASS\n");
            break;
        }
        case VEMB_SCRIPT_WRITE: {
            uint32_t written = line->Value;
            if (line->Mask != VEMB_SCRIPT_ALL_BITS && ReadLocation(Node, *line, &value)) {
                width = location.Width;
                written = _VembMergeBits(value, line->Value, line->Mask, width);
            } else if (line->Mask != VEMB_SCRIPT_ALL_BITS) {
                written = _VembMergeBits(value, line->Value, line->Mask, width);
            }
            WriteLocation(Node, *line, written);
            if (line->MemoryType == VEMB_SCRIPT_MSIX || location.Name == std::string_view("Unknown")) {
                written = line->Value;
            }
            KelDebugPrint(MaskProgress, "Line %d: Wrote %s offset 0x%x = 0x%x\n", line->LineNumber, location.Name,
                          line->Offset, written);
            break;
        }
        case VEMB_SCRIPT_DELAY:
            KelDebugPrint(MaskProgress, "Line %d: Delay %d microseconds\n", line->LineNumber, line->Value);
            KelDelayMicroseconds(line->Value);
            break;
        default:
            KelDebugPrint(MaskProgress, "Line %d: Unknown operation %d\n", line->LineNumber, line->Operation);
            break;
        }
    }
    return KEL_SUCCESS;
}

bool _VembCompareBits(uint32_t First, uint32_t Second, uint32_t Mask, uint32_t Width)
{
    const uint32_t differing = Mask & (First ^ Second) & WidthMask(Width);
    for (uint32_t bit = 0; bit < Width && bit < 32; bit++) {
        if ((differing >> bit & 1) != 0) {
            KelDebugPrint(MaskError, "Bit %d mismatch error", bit);
            return false;
        }
    }
    return true;
}

uint32_t _VembMergeBits(uint32_t Old, uint32_t New, uint32_t Mask, uint32_t Width)
{
    const uint32_t bits = WidthMask(Width);
    return (Old & ~(Mask & bits)) | (New & Mask & bits);
}

// ---- register tables and patterns ----

KEL_STATUS _VembCheckRegisterValues(VEMB_ADAPTER_NODE* Node, VEMB_REGISTER_TEST_ENTRY* Rows, uint32_t Count,
                                    uint32_t* Status)
{
    if (Node == nullptr || (Rows == nullptr && Count != 0)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t n = 0; n < Count && !Stopped(Status); n++) {
        VEMB_REGISTER_TEST_ENTRY& row = Rows[n];
        if (row.WriteFirst != 0) {
            const uint32_t value = row.WriteValue != 0 ? row.WriteValue : row.Mask;
            KelWriteMacRegister32(handle, row.Offset, value & row.WriteMask);
            KelDelayMicroseconds(row.DelayMicroseconds);
        }
        if (row.Passed != 0) {
            continue;
        }
        KelReadMacRegister32(handle, row.Offset, &row.ReadValue);
        if ((row.ReadValue & row.Mask) == row.Expected) {
            row.Passed = 1;
            continue;
        }
        row.Passed = 0;
        KelDebugPrint(MaskError,
                      "Offset 0x%08x not expected value. Expected/Masked = 0x%08x/0x%08x, Register = 0x%08x\n",
                      row.Offset, row.Expected, row.ReadValue & row.Mask, row.ReadValue);
        result = VEMB_STATUS_REGISTER_TEST_FAILED;
    }
    return result;
}

KEL_STATUS _VembCheckPhyRegisterValues(VEMB_ADAPTER_NODE* Node, VEMB_PHY_REGISTER_TEST_ENTRY* Rows, uint32_t Count,
                                       uint32_t* Status)
{
    if (Node == nullptr || (Rows == nullptr && Count != 0)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t n = 0; n < Count && !Stopped(Status); n++) {
        VEMB_PHY_REGISTER_TEST_ENTRY& row = Rows[n];
        const uint32_t page = row.Offset >> 16;
        const uint32_t reg = row.Offset & 0xFFFF;
        uint16_t value = 0;
        if (row.WriteFirst != 0) {
            if (KelReadPhyRegister16Ex(handle, page, reg, &value) != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "Can't read PHY register %x.%04x initial value.\n", page, reg);
                row.Passed = 0;
                return VEMB_STATUS_REGISTER_TEST_FAILED;
            }
            row.SavedValue = value;
            if (KelWritePhyRegister16Ex(handle, page, reg, static_cast<uint16_t>(row.WriteValue & row.Mask)) !=
                KEL_SUCCESS) {
                KelDebugPrint(MaskError, "Can't write PHY register %x.%04x.\n", page, reg);
                row.Passed = 0;
                return VEMB_STATUS_REGISTER_TEST_FAILED;
            }
            KelDelayMicroseconds(row.DelayMicroseconds);
        }
        if (KelReadPhyRegister16Ex(handle, page, reg, &value) != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "Can't read PHY register %x.%04x.\n", page, reg);
            row.Passed = 0;
            return VEMB_STATUS_REGISTER_TEST_FAILED;
        }
        if ((value & row.Mask & 0xFFFF) != (row.Expected & 0xFFFF)) {
            row.Passed = 0;
            KelDebugPrint(MaskError,
                          "Offset %x.%04x not expected value. Expected/Masked = 0x%04x/0x%04x, Register = 0x%04x\n",
                          page, reg, row.Expected & 0xFFFF, value & row.Mask & 0xFFFF, value);
            result = VEMB_STATUS_REGISTER_TEST_FAILED;
        } else {
            row.Passed = 1;
        }
        if (row.WriteFirst != 0 &&
            KelWritePhyRegister16Ex(handle, page, reg, static_cast<uint16_t>(row.SavedValue)) != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "Can't write PHY register %x.%04x initial value.\n", page, reg);
            row.Passed = 0;
            result = VEMB_STATUS_REGISTER_TEST_FAILED;
        }
    }
    return result;
}

uint32_t _VembBlockMemoryTest(VEMB_ADAPTER_NODE* Node, uint32_t Start, uint32_t Value, uint32_t PatternMask,
                              uint32_t Count, uint32_t Stride, uint32_t* Status)
{
    if (Node == nullptr) {
        return 0;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t errors = 0;
    uint32_t offset = Start;
    for (uint32_t index = 0; index < Count && !Stopped(Status); index++, offset += Stride) {
        KelWriteMacRegister32(handle, offset, Value);
        uint32_t read = 0;
        KelReadMacRegister32(handle, offset, &read);
        if (read != (Value & PatternMask)) {
            KelDebugPrint(MaskError, "_VembBlockMemoryTest:\n");
            KelDebugPrint(MaskError, "Error occurred at address: %X\n", offset);
            KelDebugPrint(MaskError, "Index:  %d\n", index);
            KelDebugPrint(MaskError, "StartValue:  %X\n", Value);
            KelDebugPrint(MaskError, "PatternMask: %X\n", PatternMask);
            KelDebugPrint(MaskError, "ReadValue:   %X\n", read);
            KelDebugPrint(MaskError, "(StartValue & PatternMask): %X\n", Value & PatternMask);
            errors++;
        }
    }
    return errors;
}

namespace {

// Two 16-bit halves, each a 31-bit random number scaled to 0-65535 in single precision.
uint32_t RandomPatternValue()
{
    const auto half = [] {
        return static_cast<uint32_t>(static_cast<float>(_VembGetRandomNumber()) * 65535.0f * 0x1p-31f) & 0xFFFF;
    };
    const uint32_t high = half();
    return high << 16 | half();
}

uint32_t PatternOfPass(uint32_t Pass)
{
    return Pass % PatternCount == RandomPattern ? RandomPatternValue() : Patterns[Pass % PatternCount];
}

}  // namespace

uint32_t _VembRunMemoryPatterns(VEMB_ADAPTER_NODE* Node, uint32_t Start, uint32_t PatternMask, uint32_t ValueMask,
                                uint32_t Count, uint32_t* Status)
{
    _VembSeedRandomNumber();
    for (uint32_t pass = 0; pass < MemoryPasses && !Stopped(Status); pass++) {
        const uint32_t pattern = PatternOfPass(pass);
        KelDebugPrint(MaskProgress, "Running pattern test with pattern 0x%08x\n", pattern);
        const uint32_t errors = _VembBlockMemoryTest(Node, Start, pattern & ValueMask, PatternMask, Count, 4, Status);
        if (errors != 0) {
            KelDebugPrint(MaskError, "Error count at %d, quitting test\n", errors);
            return errors;
        }
    }
    return 0;
}

KEL_STATUS _VembFifoPatternTest(VEMB_ADAPTER_NODE* Node, uint32_t Dwords, uint32_t* Status)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint64_t mac = KelGetMacType(handle);
    if (mac == 55 || (mac >= 57 && mac <= 62)) {
        if (const KEL_STATUS status = KelSetFifoAccessMode(handle, false); status != KEL_SUCCESS) {
            return status;
        }
    }
    _VembSeedRandomNumber();
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t pass = 0; pass < FifoPasses && !Stopped(Status); pass++) {
        const uint32_t pattern = PatternOfPass(pass);
        KelDebugPrint(MaskProgress, "Running pattern test with pattern 0x%08x\n", pattern);
        for (uint32_t dword = 0; dword < Dwords; dword++) {
            KelWriteFifo32(handle, dword, pattern);
            uint32_t read = 0;
            KelReadFifo32(handle, dword, &read);
            if (read == pattern) {
                continue;
            }
            KelDebugPrint(MaskError, "_VembFifoPatternTest: DWORD %d ReadValue 0x%08x but expected 0x%08x. Rereading..\n",
                          dword, read, pattern);
            KelReadFifo32(handle, dword, &read);
            if (read != pattern) {
                KelDebugPrint(MaskError,
                              "_VembFifoPatternTest: DWORD %d ReadValue 0x%08x but expected 0x%08x. Failing..\n", dword,
                              read, pattern);
                result = VEMB_STATUS_FIFO_TEST_FAILED;
                break;
            }
        }
    }
    return result;
}

KEL_STATUS _VembGenericTestFifo(VEMB_ADAPTER_NODE* Node, uint32_t* Status)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t size = KelGetFifoSize(Node->AdapterHandle);
    KelDebugPrint(MaskEntry, "Entering generic FIFO test.\n");
    KelStopAdapter(Node->AdapterHandle);
    return _VembFifoPatternTest(Node, size / 4, Status);
}

KEL_STATUS _VembCheckEepromChecksum(KEL_ADAPTER_HANDLE Handle, uint32_t ChecksumWord)
{
    KelStopAdapter(Handle);
    uint16_t stored = 0;
    uint16_t computed = 0;
    KelReadEeprom16(Handle, ChecksumWord, &stored);
    KelCalculateEepromChecksum(Handle, &computed);
    if (stored != computed) {
        return VEMB_STATUS_EEPROM_TEST_FAILED;
    }
    const KEL_STATUS status = KelVerifyEepromSizeWord(Handle);
    return status != KEL_SUCCESS && status != KEL_STATUS_NOT_IMPLEMENTED ? VEMB_STATUS_EEPROM_UNCONFIGURED
                                                                         : KEL_SUCCESS;
}

KEL_STATUS _VembRunFamilyLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                  KEL_LINK_SETTINGS* LinkSettings, uint16_t Length, const uint8_t* Data,
                                  uint32_t* Status)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const auto slot = Node->FamilyFunctions.VembFuncLoopback;
    return slot != nullptr ? slot(Node, Parameters, LinkSettings, Length, Data, Status) : KEL_STATUS_NOT_IMPLEMENTED;
}
