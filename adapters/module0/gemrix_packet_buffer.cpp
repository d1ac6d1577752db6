// Module 0's packet buffer: partition sizes in 1 KB units from two registers, laid out one
// after the other, and dword access through the 16-byte line register and its four data
// registers; beside it the indirect register window of the chipset-integrated parts.
#include "adapters/module0/gemrix_packet_buffer.h"

#include <array>

#include "adapters/module0/module0.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelregisters.h"

namespace {

// The indirect window reaches a register in steps: its offset goes into one register, a write's
// data into another, then a command starts the access and the done bit is polled. All accesses
// share these four registers, so one must finish before the next starts. The packet buffer's line
// register works in a similar way but is not polled; its accesses are checked against the
// partition sizes first.
constexpr uint32_t REG_INDIRECT_COMMAND = 0x5B60;
constexpr uint32_t REG_INDIRECT_OFFSET = 0x5B64;
constexpr uint32_t REG_INDIRECT_READ_DATA = 0x5B68;
constexpr uint32_t REG_INDIRECT_WRITE_DATA = 0x5B6C;
constexpr uint32_t INDIRECT_READ = 1;
constexpr uint32_t INDIRECT_WRITE = 3;
// Both command values leave this bit clear, so a set bit read back is not just the command itself.
constexpr uint32_t INDIRECT_DONE = 1u << 2;
constexpr uint32_t INDIRECT_POLLS = 50;

constexpr uint32_t REG_RX_PARTITIONS = 0x2404;
constexpr uint32_t REG_TX_PARTITIONS = 0x3404;
constexpr uint32_t REG_LINE = 0x3100;
constexpr uint32_t REG_LINE_DATA = 0x3110;
constexpr uint32_t LINE_ADDRESS_MASK = 0x3FFF0;
constexpr uint32_t LINE_READ = 1u << 30;
constexpr uint32_t LINE_WRITE = 1u << 31;
constexpr uint32_t FIELD_MASK = 0x3F;
constexpr uint32_t UNIT_BYTES = 1024;

struct PARTITION {
    uint32_t Type;
    uint32_t Bytes;
};

// The partitions in buffer order: 0 and 4 from the receive register, 1 (four fields
// summed) and 3 from the transmit register.
std::array<PARTITION, 4> Partitions(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t rx = KelGetMacRegister32(Handle, REG_RX_PARTITIONS);
    const uint32_t tx = KelGetMacRegister32(Handle, REG_TX_PARTITIONS);
    // Each field is six bits wide, so one holds at most 63 KB. A receive register value of 0x8A
    // gives 10 KB at shift 0 and 2 KB at shift 6.
    const auto field = [](uint32_t Value, uint32_t Shift) { return ((Value >> Shift) & FIELD_MASK) * UNIT_BYTES; };
    return {{{GEMRIX_FIFO_PARTITION_RX, field(rx, 0)},
             {GEMRIX_FIFO_PARTITION_RX_OTHER, field(rx, 6)},
             {GEMRIX_FIFO_PARTITION_TX, field(tx, 0) + field(tx, 6) + field(tx, 12) + field(tx, 18)},
             {GEMRIX_FIFO_PARTITION_TX_OTHER, field(tx, 24)}}};
}

// Index counts dwords. The sizes are read from the registers on each call, so a changed layout
// takes effect at once.
bool InsidePartition(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    uint64_t start = 0;
    for (const PARTITION& partition : Partitions(Handle)) {
        // The product is taken in 64 bits: in 32 bits, index 0x40000000 would wrap to byte 0 and
        // pass. A partition of size zero matches nothing.
        if (uint64_t{Index} * 4 >= start && uint64_t{Index} * 4 < start + partition.Bytes) {
            return true;
        }
        start += partition.Bytes;
    }
    return false;
}

KEL_STATUS WaitIndirectDone(KEL_ADAPTER_STRUCTURE* Adapter)
{
    // Checks before it waits, so a finished access costs no delay; 50 polls of 2 microseconds
    // bound the wait to roughly 100 microseconds.
    for (uint32_t poll = 0; poll < INDIRECT_POLLS; poll++) {
        if ((KelGetMacRegister32(Adapter, REG_INDIRECT_COMMAND) & INDIRECT_DONE) != 0) {
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(2);
    }
    return KEL_STATUS_TIMEOUT;
}

bool ThroughWindow(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    return Adapter->MacType >= KEL_GEMRIX_MAC_VELDA && Adapter->MacType <= KEL_GEMRIX_MAC_TRUB_G9;
}

}  // namespace

// On a timeout the caller's value is left untouched.
KEL_STATUS _KelGemrixReadRegisterIndirect(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint32_t* Value)
{
    if (!ThroughWindow(Adapter)) {
        return KelReadMacRegister32(Adapter, Offset, Value);
    }
    KelWriteMacRegister32(Adapter, REG_INDIRECT_OFFSET, Offset);
    KelWriteMacRegister32(Adapter, REG_INDIRECT_COMMAND, INDIRECT_READ);
    const KEL_STATUS status = WaitIndirectDone(Adapter);
    if (status == KEL_SUCCESS) {
        *Value = KelGetMacRegister32(Adapter, REG_INDIRECT_READ_DATA);
    }
    return status;
}

KEL_STATUS _KelGemrixWriteRegisterIndirect(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint32_t Value)
{
    if (!ThroughWindow(Adapter)) {
        return KelWriteMacRegister32(Adapter, Offset, Value);
    }
    KelWriteMacRegister32(Adapter, REG_INDIRECT_OFFSET, Offset);
    KelWriteMacRegister32(Adapter, REG_INDIRECT_WRITE_DATA, Value);
    // The command goes last because it starts the write with the offset and data already loaded.
    KelWriteMacRegister32(Adapter, REG_INDIRECT_COMMAND, INDIRECT_WRITE);
    return WaitIndirectDone(Adapter);
}

uint32_t _KelGemrixGetFifoSize(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t bytes = 0;
    for (const PARTITION& partition : Partitions(Handle)) {
        bytes += partition.Bytes;
    }
    return bytes;
}

// Returns dword indexes with an exclusive end. With receive fields of 10 and 2, the second
// partition runs from 2560 to 3072.
KEL_STATUS _KelGemrixGetFifoPartition(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Start, uint32_t* End)
{
    uint32_t start = 0;
    uint32_t end = 0;
    bool found = false;
    for (const PARTITION& partition : Partitions(Handle)) {
        if (!found && partition.Type == Type) {
            end = start + partition.Bytes;
            found = true;
        } else if (!found) {
            start += partition.Bytes;
        }
    }
    if (!found) {
        // An unknown type still succeeds, with an empty range at the end of the buffer.
        end = start;
    }
    *Start = start / 4;
    *End = end / 4;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReadFifo32(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value)
{
    if (Value == nullptr || !InsidePartition(Handle, Index)) {
        return KEL_INVALID_PARAMETER;
    }
    KelWriteMacRegister32(Handle, REG_LINE, ((4 * Index) & LINE_ADDRESS_MASK) | LINE_READ);
    *Value = KelGetMacRegister32(Handle, REG_LINE_DATA + 4 * (Index & 3));
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixWriteFifo32(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value)
{
    if (!InsidePartition(Handle, Index)) {
        return KEL_INVALID_PARAMETER;
    }
    KelWriteMacRegister32(Handle, REG_LINE_DATA + 4 * (Index & 3), Value);
    KelWriteMacRegister32(Handle, REG_LINE, ((4 * Index) & LINE_ADDRESS_MASK) | LINE_WRITE);
    return KEL_SUCCESS;
}
