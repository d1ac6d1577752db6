// Module 3's packet-buffer and descriptor-cache windows. A packet-buffer word is reached
// through its part's address register and the data registers of the line it lies in: a
// read writes the address with the read bit and reads the data register; a write selects
// the line, writes the data register and writes the address again with the write bit.
// The descriptor cache is read only: the first generation's through a per-part line
// register polled until its busy bit clears, the later ones' receive part block by block
// and their transmit part through a line register polled until its done bit is set.
#include "adapters/module3/tolva_fifo.h"

#include <array>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr KEL_STATUS OUT_OF_RANGE = 1;

constexpr uint32_t REG_RX_FIFO_ADDRESS = 0x03600;
constexpr uint32_t REG_RX_FIFO_DATA = 0x03610;
constexpr uint32_t REG_TX_FIFO_ADDRESS = 0x0C600;
constexpr uint32_t REG_TX_FIFO_DATA = 0x0C610;
constexpr uint32_t FIFO_ADDRESS_MASK = 0x7FFF0;
constexpr uint32_t FIFO_READ = 0x40000000;
constexpr uint32_t FIFO_WRITE = 0x80000000;
constexpr uint32_t RX_LINE_PAVEK = 16;
constexpr uint32_t RX_LINE_OTHERS = 32;
constexpr uint32_t TX_LINE = 16;

constexpr uint32_t REG_PAVEK_RX_CACHE_LINE = 0x02F08;
constexpr uint32_t REG_PAVEK_RX_CACHE_DATA = 0x02F10;
constexpr uint32_t REG_PAVEK_TX_CACHE_LINE = 0x07F08;
constexpr uint32_t REG_PAVEK_TX_CACHE_DATA = 0x07F10;
constexpr uint32_t PAVEK_RX_KEEP = 0xFF8007FF;
constexpr uint32_t PAVEK_TX_KEEP = 0xFFC007FF;
constexpr uint32_t PAVEK_LINE_SHIFT = 11;
constexpr uint32_t PAVEK_BUSY = 0x800000;
constexpr uint32_t PAVEK_POLLS = 10;
constexpr uint32_t PAVEK_POLL_US = 10;

constexpr uint32_t REG_CACHE_BLOCK_SELECT = 0x02F30;
constexpr uint32_t REG_CACHE_BLOCK_DATA = 0x02F34;
constexpr uint32_t BLOCK_WORD_SHIFT = 9;
constexpr uint32_t BLOCK_SHIFT = 13;
constexpr uint32_t BLOCK_WAIT_US = 10;
constexpr uint32_t FIRST_BLOCK = 1;
constexpr uint32_t REG_TX_CACHE_LINE = 0x082CC;
constexpr uint32_t REG_TX_CACHE_DATA = 0x082B0;
constexpr uint32_t TX_CACHE_DONE = 0x80000000;
constexpr uint32_t TX_CACHE_POLLS = 100;

constexpr uint32_t FIFO_REGION_RX = 0;
constexpr uint32_t FIFO_REGION_NONE_FIRST = 3;
constexpr uint32_t FIFO_REGION_NONE_LAST = 4;

// Blocks 1-11 of the descriptor cache: words per block and words per line.
struct CACHE_BLOCK {
    uint32_t Words;
    uint32_t Line;
};
constexpr std::array<CACHE_BLOCK, 11> CACHE_BLOCKS = {{{540, 4},
                                                       {336, 7},
                                                       {128, 4},
                                                       {2304, 9},
                                                       {32, 4},
                                                       {256, 4},
                                                       {2560, 5},
                                                       {128, 4},
                                                       {0, 1},
                                                       {1024, 8},
                                                       {256, 8}}};

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return KelGetMacRegister32(Handle, Offset); }
KEL_STATUS Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return KelWriteMacRegister32(Handle, Offset, Value);
}

// The window of packet-buffer word WordIndex: its address register, data register and the
// address value; false when the word lies outside the buffer.
struct FIFO_WINDOW {
    uint32_t AddressRegister;
    uint32_t DataRegister;
    uint32_t Address;
};
bool FifoWindow(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, FIFO_WINDOW* Window)
{
    const KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    const uint64_t at = uint64_t{WordIndex} * 4;
    if (context == nullptr || at >= _KelTolvaGetFifoSize(Handle)) {
        return false;
    }
    const uint32_t a = static_cast<uint32_t>(at);
    if (a < context->KEL_TOLVA_RX_PACKET_BUFFER_SIZE) {
        const uint32_t line = Handle->MacType == KEL_TOLVA_MAC_PAVEK ? RX_LINE_PAVEK : RX_LINE_OTHERS;
        *Window = {REG_RX_FIFO_ADDRESS, REG_RX_FIFO_DATA + a % line, a & FIFO_ADDRESS_MASK};
        return true;
    }
    const uint32_t b = a - context->KEL_TOLVA_RX_PACKET_BUFFER_SIZE;
    const uint32_t scale = Handle->MacType == KEL_TOLVA_MAC_PAVIL ? 2 : 1;  // that generation counts half bytes
    *Window = {REG_TX_FIFO_ADDRESS, REG_TX_FIFO_DATA + b % TX_LINE, (b & FIFO_ADDRESS_MASK) * scale};
    return true;
}

KEL_STATUS _KelTolvaReadFifoDword(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t* Value)
{
    FIFO_WINDOW window{};
    if (Value == nullptr || !FifoWindow(Handle, WordIndex, &window)) {
        return OUT_OF_RANGE;
    }
    Write(Handle, window.AddressRegister, window.Address | FIFO_READ);
    return KelReadMacRegister32(Handle, window.DataRegister, Value);
}

KEL_STATUS _KelTolvaWriteFifoDword(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t Value)
{
    FIFO_WINDOW window{};
    if (!FifoWindow(Handle, WordIndex, &window)) {
        return OUT_OF_RANGE;
    }
    Write(Handle, window.AddressRegister, window.Address);
    Write(Handle, window.DataRegister, Value);
    return Write(Handle, window.AddressRegister, window.Address | FIFO_WRITE);
}

uint32_t CacheWords(KEL_ADAPTER_HANDLE Handle) { return _KelTolvaGetDescriptorCacheSize(Handle) / 4; }
uint32_t RxCacheWords(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? context->RxDescriptorCacheSize / 4 : 0;
}

// Polls Register until (value & Bit) is Set; false when it never is.
bool Poll(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Bit, bool Set, uint32_t Polls, uint32_t WaitUs)
{
    for (uint32_t i = 0; i < Polls; i++) {
        if (((Read(Handle, Register) & Bit) != 0) == Set) {
            return true;
        }
        KelDelayMicroseconds(WaitUs);
    }
    return false;
}

// One word of a descriptor-cache block of the second generation on; a word outside the
// block reads nothing.
KEL_STATUS ReadDescriptorCacheBlock(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t Block, uint32_t* Value)
{
    const uint32_t words = _KelTolvaGetDescriptorCacheBlockSize(Block);
    if (WordIndex >= words) {
        return KEL_SUCCESS;
    }
    const uint32_t line = CACHE_BLOCKS[Block - 1].Line;
    // Block, word within the line and line in fields of their own, so that no two words
    // of a block share a selection.
    Write(Handle, REG_CACHE_BLOCK_SELECT,
          Block << BLOCK_SHIFT | (WordIndex % line) << BLOCK_WORD_SHIFT | WordIndex / line);
    KelDelayMicroseconds(BLOCK_WAIT_US);
    *Value = Read(Handle, REG_CACHE_BLOCK_DATA);
    return KEL_SUCCESS;
}

}  // namespace

uint32_t _KelTolvaGetDescriptorCacheBlockSize(uint32_t Block)
{
    return Block >= 1 && Block <= CACHE_BLOCKS.size() ? CACHE_BLOCKS[Block - 1].Words : 0;
}

KEL_STATUS _KelTolvaGetFifoRange(KEL_ADAPTER_HANDLE Handle, uint32_t Region, uint32_t* First, uint32_t* End)
{
    const KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Region == FIFO_REGION_NONE_FIRST || Region == FIFO_REGION_NONE_LAST) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const bool rx = Region == FIFO_REGION_RX;
    *First = rx ? 0 : context->KEL_TOLVA_RX_PACKET_BUFFER_SIZE / 4;
    *End = (rx ? context->KEL_TOLVA_RX_PACKET_BUFFER_SIZE : _KelTolvaGetFifoSize(Handle)) / 4;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaGetDescriptorCacheRange(KEL_ADAPTER_HANDLE Handle, uint32_t Transmit, uint32_t* First,
                                            uint32_t* End)
{
    *First = Transmit != 0 ? RxCacheWords(Handle) : 0;
    *End = Transmit != 0 ? CacheWords(Handle) : RxCacheWords(Handle);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaReadFifo32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t* Value)
{
    return _KelTolvaReadFifoDword(Handle, WordIndex, Value);
}
KEL_STATUS _KelTolvaWriteFifo32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t Value)
{
    return _KelTolvaWriteFifoDword(Handle, WordIndex, Value);
}
KEL_STATUS _KelPavekReadFifo32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t* Value)
{
    return _KelTolvaReadFifoDword(Handle, WordIndex, Value);
}
KEL_STATUS _KelPavekWriteFifo32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t Value)
{
    return _KelTolvaWriteFifoDword(Handle, WordIndex, Value);
}

KEL_STATUS _KelPavekReadDescriptorCache32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t* Value)
{
    if (Value == nullptr || WordIndex >= CacheWords(Handle)) {
        return OUT_OF_RANGE;
    }
    const uint32_t rxWords = RxCacheWords(Handle);
    const bool rx = WordIndex < rxWords;
    const uint32_t w = rx ? WordIndex : WordIndex - rxWords;
    const uint32_t lineRegister = rx ? REG_PAVEK_RX_CACHE_LINE : REG_PAVEK_TX_CACHE_LINE;
    const uint32_t keep = rx ? PAVEK_RX_KEEP : PAVEK_TX_KEEP;
    Write(Handle, lineRegister, (w / 4) << PAVEK_LINE_SHIFT | (Read(Handle, lineRegister) & keep) | PAVEK_BUSY);
    // A line that never comes is a failed read, not a stale word.
    if (!Poll(Handle, lineRegister, PAVEK_BUSY, false, PAVEK_POLLS, PAVEK_POLL_US)) {
        return KEL_STATUS_TIMEOUT;
    }
    *Value = Read(Handle, (rx ? REG_PAVEK_RX_CACHE_DATA : REG_PAVEK_TX_CACHE_DATA) + 4 * (w & 3));
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaReadDescriptorCache32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t* Value)
{
    if (Value == nullptr || WordIndex >= CacheWords(Handle)) {
        return OUT_OF_RANGE;
    }
    if (WordIndex < _KelTolvaGetDescriptorCacheBlockSize(FIRST_BLOCK)) {
        return ReadDescriptorCacheBlock(Handle, WordIndex, FIRST_BLOCK, Value);
    }
    const uint32_t w = WordIndex - RxCacheWords(Handle);
    Write(Handle, REG_TX_CACHE_LINE, w / 4);
    if (!Poll(Handle, REG_TX_CACHE_LINE, TX_CACHE_DONE, true, TX_CACHE_POLLS, 1)) {
        return KEL_STATUS_TIMEOUT;
    }
    *Value = Read(Handle, REG_TX_CACHE_DATA + 4 * (w & 3));
    return KEL_SUCCESS;
}
