// The module-3 device's packet buffer and descriptor cache. Both live above the function's
// register window, one word per register slot. Writing a packet-buffer address register
// loads the addressed line into the data registers (so that a word written into them
// keeps its neighbours) or, with the write bit, stores the data registers back into the
// line. The descriptor-cache registers load the selected line or word into their data
// registers and report it done, unless the port's knob keeps the line registers stuck.
#include "sim/tolva/tolva_memory_windows.h"

#include "sim/core/device_store.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_memory_windows.h"

namespace sim {

namespace {

constexpr uint32_t PacketBufferStore = 0x62000000;    // | part << 20 | byte address
constexpr uint32_t DescriptorCacheStore = 0x63000000; // | part << 20 | word << 2
constexpr uint32_t PartShift = 20;
constexpr uint32_t PartMask = (1u << PartShift) - 1;
constexpr std::string_view FifoLoadedCounter = "tolva.fifo.lines_loaded";
constexpr std::string_view FifoStoredCounter = "tolva.fifo.lines_stored";

bool IsFirstGeneration(const SimDeviceVisit& V) { return TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavek; }

uint32_t BufferSlot(bool Transmit, uint32_t ByteAddress)
{
    return PacketBufferStore | uint32_t{Transmit} << PartShift | (ByteAddress & PartMask & ~3u);
}

uint32_t CacheSlot(bool Transmit, uint32_t Index)
{
    return DescriptorCacheStore | uint32_t{Transmit} << PartShift | ((Index << 2) & PartMask);
}

void PacketBufferCommand(SimDeviceVisit& V, bool Transmit, uint32_t Value)
{
    const uint32_t line = Transmit                ? TOLVA_TX_FIFO_LINE
                          : IsFirstGeneration(V) ? TOLVA_RX_FIFO_LINE_FIRST
                                                 : TOLVA_RX_FIFO_LINE;
    const bool halfBytes = Transmit && TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavil;
    const uint32_t address = (Value & TOLVA_FIFO_ADDRESS_MASK) >> (halfBytes ? 1 : 0);
    const uint32_t base = address & ~(line - 1);
    const uint32_t data = Transmit ? TOLVA_TX_FIFO_DATA : TOLVA_RX_FIFO_DATA;
    const bool store = (Value & TOLVA_FIFO_WRITE) != 0;
    const bool eccCheck = V.Get(TOLVA_RX_FIFO_ECC) == 1 && V.Get(TOLVA_TX_FIFO_ECC) == 1;
    for (uint32_t k = 0; k < line; k += 4) {
        if (store) {
            V.Set(BufferSlot(Transmit, base + k), V.Get(data + k));
        } else {
            V.Set(data + k, eccCheck ? 0 : V.Get(BufferSlot(Transmit, base + k)));
        }
    }
    V.Session.Count(store ? FifoStoredCounter : FifoLoadedCounter);
    V.Set(Transmit ? TOLVA_TX_FIFO_ADDRESS : TOLVA_RX_FIFO_ADDRESS, Value & ~(TOLVA_FIFO_READ | TOLVA_FIFO_WRITE));
}

void LoadCacheLine(SimDeviceVisit& V, bool Transmit, uint32_t Line, uint32_t Data)
{
    for (uint32_t k = 0; k < TOLVA_CACHE_LINE_WORDS; k++) {
        V.Set(Data + 4 * k, V.Get(CacheSlot(Transmit, Line * TOLVA_CACHE_LINE_WORDS + k)));
    }
}

void BlockSelected(SimDeviceVisit& V, uint32_t Value)
{
    V.Set(TOLVA_CACHE_BLOCK_SELECT, Value);
    const uint32_t block = Value >> TOLVA_CACHE_BLOCK_SHIFT;
    const uint32_t word = Value >> TOLVA_CACHE_WORD_SHIFT & TOLVA_CACHE_WORD_MASK;
    const uint32_t index = (Value & TOLVA_CACHE_LINE_MASK) * TOLVA_CACHE_RX_BLOCK_LINE + word;
    // Only the receive descriptors' block is modelled; the others read 0.
    const bool known = block == TOLVA_CACHE_RX_BLOCK && word < TOLVA_CACHE_RX_BLOCK_LINE &&
                       index < TOLVA_CACHE_RX_BLOCK_WORDS;
    V.Set(TOLVA_CACHE_BLOCK_DATA, known ? V.Get(CacheSlot(false, index)) : 0);
}

}  // namespace

void TolvaMemoryWindowWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    switch (Offset) {
    case TOLVA_RX_FIFO_ADDRESS: PacketBufferCommand(V, false, Value); return;
    case TOLVA_TX_FIFO_ADDRESS: PacketBufferCommand(V, true, Value); return;
    case TOLVA_PAVEK_RX_CACHE_LINE:
    case TOLVA_PAVEK_TX_CACHE_LINE: {
        const bool transmit = Offset == TOLVA_PAVEK_TX_CACHE_LINE;
        if (V.Function.Tolva.DescriptorCacheStuck) {
            V.Set(Offset, Value);  // busy for ever, nothing loaded
            return;
        }
        if ((Value & TOLVA_PAVEK_CACHE_BUSY) != 0) {
            const uint32_t mask = transmit ? TOLVA_PAVEK_TX_CACHE_LINE_MASK : TOLVA_PAVEK_RX_CACHE_LINE_MASK;
            LoadCacheLine(V, transmit, Value >> TOLVA_PAVEK_CACHE_LINE_SHIFT & mask,
                          transmit ? TOLVA_PAVEK_TX_CACHE_DATA : TOLVA_PAVEK_RX_CACHE_DATA);
        }
        V.Set(Offset, Value & ~TOLVA_PAVEK_CACHE_BUSY);
        return;
    }
    case TOLVA_CACHE_BLOCK_SELECT: BlockSelected(V, Value); return;
    case TOLVA_TX_CACHE_LINE:
        if (V.Function.Tolva.DescriptorCacheStuck) {
            V.Set(Offset, Value & ~TOLVA_TX_CACHE_DONE);
            return;
        }
        LoadCacheLine(V, true, Value & TOLVA_TX_CACHE_LINE_MASK, TOLVA_TX_CACHE_DATA);
        V.Set(Offset, Value | TOLVA_TX_CACHE_DONE);
        return;
    default: V.Set(Offset, Value); return;
    }
}

uint32_t TolvaPacketBufferWord(const SimDeviceVisit& V, bool Transmit, uint32_t ByteAddress)
{
    return V.Get(BufferSlot(Transmit, ByteAddress));
}

uint32_t TolvaDescriptorCacheWord(const SimDeviceVisit& V, bool Transmit, uint32_t Index)
{
    return V.Get(CacheSlot(Transmit, Index));
}

void SetTolvaDescriptorCacheWord(SimDeviceVisit& V, bool Transmit, uint32_t Index, uint32_t Value)
{
    V.Set(CacheSlot(Transmit, Index), Value);
}

}  // namespace sim
