// Module 0's packet-buffer access before the jarko generation: the parts up to MAC code 63
// through the buffer window in their registers (MAC code 63 a 4 KiB page at a time), MAC
// code 64 through the line register over three regions, MAC codes 66-69 through the line
// register over per-port buffers sized by codes; the jarko region read; and the FIFO
// access mode. Sizes are in bytes, partition bounds and indexes in dwords.
#include "adapters/module0/gemrix_fifo.h"

#include <iterator>

#include "adapters/module0/gemrix_txrx.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t REG_PBA = 0x1000;
constexpr uint32_t REG_WINDOW = 0x10000;
constexpr uint32_t REG_WINDOW_PAGE = 0x3400;
constexpr uint32_t WINDOW_PAGE_DWORDS = 1024;
constexpr uint32_t REG_RX_SIZE = 0x2404;
constexpr uint32_t REG_TX_SIZE = 0x3404;
constexpr uint32_t REG_OTHER_SIZE = 0x3004;
constexpr uint32_t REG_LINE = 0x3100;
constexpr uint32_t REG_LINE_DATA = 0x3110;
constexpr uint32_t LINE_READ = 1u << 30;
constexpr uint32_t LINE_WRITE = 1u << 31;
constexpr uint32_t LINE_MASK = 0x3FFFF;
constexpr uint32_t REGION_TRANSMIT = 0x80000;
constexpr uint32_t REGION_OTHER = 0x100000;
constexpr uint32_t REGION_SHIFT = 19;
constexpr uint32_t REG_ACCESS_MODE = 0x100C;
constexpr uint32_t ACCESS_MODE_BIT = 1u << 16;
constexpr uint32_t REG_PORT_ENABLE = 0x5B30;
constexpr uint32_t PORT_ENABLE_BITS[] = {1u << 2, 1u << 8, 1u << 12, 1u << 16};
constexpr uint16_t PORT_SIZE_WORDS[] = {0x13, 0x93, 0xD3, 0x113};
constexpr uint32_t FETRU_TYPE4_END = 0x9200;
constexpr uint32_t VELDA_B_MAX = 0x5800;
constexpr uint32_t KIB = 1024;

// The size codes of MAC codes 66-69: receive and transmit bytes.
struct SIZE_CODE {
    uint32_t Receive;
    uint32_t Transmit;
};
constexpr SIZE_CODE SIZE_CODES[] = {{0x9000, 0x5000},   {0x12000, 0xA000}, {0x24000, 0x14000}, {0x400, 0x400},
                                    {0x800, 0x800},     {0x1000, 0x1000},  {0x2000, 0x2000},   {0x4000, 0x4000},
                                    {0x8C00, 0x4C00},   {0x11800, 0x9800}, {0x23000, 0x13000}};

SIZE_CODE SizeOfCode(uint32_t Code) { return Code < std::size(SIZE_CODES) ? SIZE_CODES[Code] : SIZE_CODE{0, 0}; }

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return _KelGemrixRead(Handle, Offset); }

void SetRange(uint32_t* Start, uint32_t* End, uint32_t First, uint32_t Last)
{
    *Start = First;
    *End = Last;
}

// ---- MAC codes up to 63 ----

struct EARLY_SPLIT {
    uint32_t Receive;
    uint32_t Transmit;
};

EARLY_SPLIT EarlySplit(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t pba = Read(Handle, REG_PBA);
    return {(pba & 0x3FF) * KIB, (pba >> 16) * KIB};
}

uint32_t WindowOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    if (Handle->MacType != KEL_GEMRIX_MAC_FEMAR) {
        return REG_WINDOW + 4 * Index;
    }
    _KelGemrixWrite(Handle, REG_WINDOW_PAGE, (Index * 4) >> 12);
    return REG_WINDOW + (Index % WINDOW_PAGE_DWORDS) * 4;
}

// ---- MAC code 64 ----

struct FESPO_SPLIT {
    uint32_t Receive;
    uint32_t Transmit;
    uint32_t Other;
};

uint32_t TwoFields(uint32_t Value, uint32_t Mask) { return ((Value & Mask) + (Value >> 16 & Mask)) * KIB; }

FESPO_SPLIT FespoSplit(KEL_ADAPTER_HANDLE Handle)
{
    return {TwoFields(Read(Handle, REG_RX_SIZE), 0x7F), TwoFields(Read(Handle, REG_TX_SIZE), 0x3F),
            TwoFields(Read(Handle, REG_OTHER_SIZE), 0x1F)};
}

// The line register value of a byte address, without the read or write bit.
uint32_t FespoLine(const FESPO_SPLIT& Split, uint32_t Byte)
{
    if (Byte < Split.Receive) {
        return (Byte & ~0xFu) & 0xFFFF;
    }
    if (Byte < Split.Receive + Split.Transmit) {
        return REGION_TRANSMIT | ((Byte - Split.Receive) & ~0xFu & 0xFFFF);
    }
    return REGION_OTHER | ((Byte - Split.Receive - Split.Transmit) & 0xFFFF);
}

// ---- MAC codes 66-69 ----

SIZE_CODE FetruSplit(KEL_ADAPTER_HANDLE Handle)
{
    return {SizeOfCode(Read(Handle, REG_RX_SIZE)).Receive, SizeOfCode(Read(Handle, REG_TX_SIZE)).Transmit};
}

uint32_t ReadLine(KEL_ADAPTER_HANDLE Handle, uint32_t Select, uint32_t Index)
{
    _KelGemrixWrite(Handle, REG_LINE, Select | LINE_READ);
    return Read(Handle, REG_LINE_DATA + 4 * (Index % 4));
}

void WriteLine(KEL_ADAPTER_HANDLE Handle, uint32_t Select, uint32_t Index, uint32_t Value)
{
    _KelGemrixWrite(Handle, REG_LINE, Select | LINE_READ);
    _KelGemrixWrite(Handle, REG_LINE_DATA + 4 * (Index % 4), Value);
    _KelGemrixWrite(Handle, REG_LINE, Select | LINE_WRITE);
}

}  // namespace

uint32_t _KelGemrixGetFifoSizeEarly(KEL_ADAPTER_HANDLE Handle)
{
    const EARLY_SPLIT split = EarlySplit(Handle);
    const uint32_t size = split.Receive + split.Transmit;
    return Handle->MacType == KEL_GEMRIX_MAC_VELDA_B && size > VELDA_B_MAX ? VELDA_B_MAX : size;
}

KEL_STATUS _KelGemrixGetFifoPartitionEarly(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Start, uint32_t* End)
{
    const EARLY_SPLIT split = EarlySplit(Handle);
    Type == 0 ? SetRange(Start, End, 0, split.Receive / 4)
              : SetRange(Start, End, split.Receive / 4, (split.Receive + split.Transmit) / 4);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReadFifo32Early(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value)
{
    // The index is compared with the size in dwords: index x 4 would wrap for large ones.
    if (Index >= _KelGemrixGetFifoSizeEarly(Handle) / 4) {
        return KEL_INVALID_PARAMETER;
    }
    *Value = Read(Handle, WindowOffset(Handle, Index));
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixWriteFifo32Early(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value)
{
    if (_KelGemrixGetInterface(Handle) == nullptr || Index >= _KelGemrixGetFifoSizeEarly(Handle) / 4) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t target = WindowOffset(Handle, Index);
    if (Handle->MacType != KEL_GEMRIX_MAC_FEMAR) {
        _KelGemrixWrite(Handle, target, Value);
        return KEL_SUCCESS;
    }
    // The paged window takes whole 16-byte lines: the line is read, changed and written back.
    const uint32_t line = target & ~0xFu;
    uint32_t dwords[4] = {};
    for (uint32_t i = 0; i < 4; i++) {
        dwords[i] = line + 4 * i == target ? Value : Read(Handle, line + 4 * i);
    }
    for (uint32_t i = 0; i < 4; i++) {
        _KelGemrixWrite(Handle, line + 4 * i, dwords[i]);
    }
    return KEL_SUCCESS;
}

uint32_t _KelGemrixGetFifoSizeFespo(KEL_ADAPTER_HANDLE Handle)
{
    const FESPO_SPLIT split = FespoSplit(Handle);
    return split.Receive + split.Transmit + split.Other;
}

KEL_STATUS _KelGemrixGetFifoPartitionFespo(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Start, uint32_t* End)
{
    const FESPO_SPLIT s = FespoSplit(Handle);
    if (Type == 0) {
        SetRange(Start, End, 0, s.Receive / 4);
    } else if (Type == 2) {
        SetRange(Start, End, (s.Receive + s.Transmit) / 4, (s.Receive + s.Transmit + s.Other) / 4);
    } else {
        SetRange(Start, End, s.Receive / 4, (s.Receive + s.Transmit) / 4);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReadFifo32Fespo(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value)
{
    const FESPO_SPLIT split = FespoSplit(Handle);
    if (Index >= (split.Receive + split.Transmit + split.Other) / 4) {
        return KEL_INVALID_PARAMETER;
    }
    *Value = ReadLine(Handle, FespoLine(split, Index * 4), Index);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixWriteFifo32Fespo(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value)
{
    const FESPO_SPLIT split = FespoSplit(Handle);
    if (Index >= (split.Receive + split.Transmit + split.Other) / 4) {
        return KEL_INVALID_PARAMETER;
    }
    WriteLine(Handle, FespoLine(split, Index * 4), Index, Value);
    return KEL_SUCCESS;
}

uint32_t _KelGemrixGetFifoSizeFetru(KEL_ADAPTER_HANDLE Handle)
{
    const SIZE_CODE split = FetruSplit(Handle);
    return split.Receive + split.Transmit;
}

KEL_STATUS _KelGemrixGetFifoPartitionFetru(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Start, uint32_t* End)
{
    const SIZE_CODE split = FetruSplit(Handle);
    if (Type == 0) {
        SetRange(Start, End, 0, split.Receive / 4);
    } else if (Type == 4) {
        // From the receive buffers the NVM gives the enabled ports.
        const uint32_t enabled = Read(Handle, REG_PORT_ENABLE);
        uint32_t configured = 0;
        for (uint32_t port = 0; port < std::size(PORT_ENABLE_BITS); port++) {
            uint16_t word = 0;
            if ((enabled & PORT_ENABLE_BITS[port]) != 0 && KelReadEeprom16(Handle, PORT_SIZE_WORDS[port], &word) == KEL_SUCCESS) {
                configured += SizeOfCode(word >> 8 & 0xF).Receive;
            }
        }
        SetRange(Start, End, configured / 4, FETRU_TYPE4_END);
    } else {
        SetRange(Start, End, split.Receive / 4, (split.Receive + split.Transmit) / 4);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReadFifo32ExFetru(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Region, uint32_t* Value)
{
    const SIZE_CODE split = FetruSplit(Handle);
    const uint32_t byte = Index * 4;
    if (Index >= (split.Receive + split.Transmit) / 4) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t port = KelGetPortNumber(Handle);
    uint32_t line = 0;
    uint32_t bits = 0;
    if (Region == 0) {
        line = split.Receive * port + (byte & ~0xFu);
    } else if (Region == 4) {
        line = byte & ~0xFu;
    } else {
        line = split.Transmit * port + ((byte - split.Receive) & ~0xFu);
        bits = Region << REGION_SHIFT;
    }
    *Value = ReadLine(Handle, bits | (line & LINE_MASK), Index);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReadFifo32Fetru(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value)
{
    const SIZE_CODE split = FetruSplit(Handle);
    return _KelGemrixReadFifo32ExFetru(Handle, Index, uint64_t{Index} * 4 >= split.Receive ? 1 : 0, Value);
}

KEL_STATUS _KelGemrixWriteFifo32Fetru(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    const SIZE_CODE split = FetruSplit(Handle);
    if (context == nullptr || Index >= (split.Receive + split.Transmit) / 4) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t byte = Index * 4;
    const uint32_t function = context->Hardware.bus.func;
    const bool transmit = byte >= split.Receive;
    const uint32_t line = transmit ? split.Transmit * function + ((byte - split.Receive) & ~0xFu)
                                   : split.Receive * function + (byte & ~0xFu);
    WriteLine(Handle, (transmit ? 1u << REGION_SHIFT : 0) | (line & LINE_MASK), Index, Value);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReadFifo32ExJarko(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t, uint32_t* Value)
{
    *Value = ReadLine(Handle, ((Index & 0xFFFF) / 4) * 16, Index);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetFifoAccessMode(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    uint32_t mode = 0;
    const KEL_STATUS status = KelReadMacRegister32(Handle, REG_ACCESS_MODE, &mode);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return KelWriteMacRegister32(Handle, REG_ACCESS_MODE, Enable ? mode | ACCESS_MODE_BIT : mode & ~ACCESS_MODE_BIT);
}
