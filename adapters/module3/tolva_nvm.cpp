// The `tolva` layer's EEPROM access: the register interface (one register to read a
// word, one to write one, each with a done bit), the bit-banged SPI interface on the
// EEPROM control register with its grant handshake, and the software semaphore and the
// software/firmware synchronisation register that every shared resource is taken under.
#include <algorithm>
#include <array>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_osdep.h"

namespace {

// EEPROM control register bits.
constexpr uint32_t EEC_SK = 1u << 0;
constexpr uint32_t EEC_CS = 1u << 1;
constexpr uint32_t EEC_DI = 1u << 2;
constexpr uint32_t EEC_DO = 1u << 3;
constexpr uint32_t EEC_REQ = 1u << 6;
constexpr uint32_t EEC_GNT = 1u << 7;
constexpr uint32_t EEC_PRES = 1u << 8;
constexpr uint32_t EEC_ADDR_SIZE = 1u << 10;
constexpr uint32_t EEC_SIZE_SHIFT = 11;
constexpr uint32_t EEC_SIZE_MASK = 0xFu << EEC_SIZE_SHIFT;
constexpr uint32_t EEC_WORD_SIZE_SHIFT = 6;

// The register interface.
constexpr uint32_t EERD_EEWR_START = 1u << 0;
constexpr uint32_t EERD_EEWR_DONE = 1u << 1;
constexpr uint32_t EERD_EEWR_ADDR_SHIFT = 2;
constexpr uint32_t EERD_EEWR_DATA_SHIFT = 16;
constexpr uint32_t DONE_POLLS = 100000;
constexpr uint32_t DONE_POLL_MICROSECONDS = 5;

// Software semaphore bits.
constexpr uint32_t SWSM_SMBI = 1u << 0;
constexpr uint32_t SWSM_SWESMBI = 1u << 1;
constexpr uint32_t SEMAPHORE_POLLS = 2000;
constexpr uint32_t SEMAPHORE_POLL_MICROSECONDS = 50;
constexpr uint32_t SWFW_SYNC_TRIES = 200;
constexpr uint32_t SWFW_FIRMWARE_SHIFT = 5;

// SPI opcodes; with 8 address bits, bit 3 of a read or write opcode is the ninth.
constexpr uint8_t SPI_READ = 0x03;
constexpr uint8_t SPI_WRITE = 0x02;
constexpr uint8_t SPI_WREN = 0x06;
constexpr uint8_t SPI_RDSR = 0x05;
constexpr uint8_t SPI_A8 = 0x08;
constexpr uint8_t SPI_STATUS_BUSY = 0x01;
constexpr uint32_t GRANT_POLLS = 1000;
constexpr uint32_t READY_POLLS = 1000;
constexpr uint32_t SPI_WRITE_CYCLE_MS = 10;
constexpr uint16_t SPI_CHUNK_WORDS = 256;
constexpr uint16_t PAGE_DETECT_WORDS = 128;
constexpr uint16_t DETECT_AS_ONE_COMMAND = 0x8000;  // a page no EEPROM reaches

uint32_t Eec(const tolva_hw* hw) { return tolva_mval(hw, TOLVA_MVAL_EEC); }

uint32_t ReadEec(const tolva_hw* hw) { return tolva_read_reg(hw, Eec(hw)); }

void WriteEec(const tolva_hw* hw, uint32_t Value)
{
    tolva_write_reg(hw, Eec(hw), Value);
    tolva_write_flush(hw);
}

uint16_t Swap(uint16_t Word) { return static_cast<uint16_t>((Word >> 8) | (Word << 8)); }

// The opcode of a transfer at Word: the ninth address bit rides in the opcode.
uint8_t OpcodeAt(const tolva_hw* hw, uint8_t Opcode, uint32_t Word)
{
    return hw->eeprom.address_bits == 8 && Word >= 128 ? static_cast<uint8_t>(Opcode | SPI_A8) : Opcode;
}

// The register interface's checks, after the EEPROM's parameters are known; only the
// start offset is checked.
int32_t CheckRange(tolva_hw* hw, uint16_t Offset, uint16_t Words, const char* Function)
{
    hw->eeprom.ops.init_params(hw);
    if (Words == 0) {
        TOLVA_DEBUG("%s: Invalid EEPROM words\n", Function);
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    if (Offset >= hw->eeprom.word_size) {
        TOLVA_DEBUG("%s: Invalid EEPROM offset\n", Function);
        return TOLVA_ERR_EEPROM;
    }
    return TOLVA_SUCCESS;
}

// ---- SPI bit-bang primitives: each line change is written, flushed and held 1 us ----

void tolva_raise_eeprom_clk(tolva_hw* hw, uint32_t* Eecd)
{
    *Eecd |= EEC_SK;
    WriteEec(hw, *Eecd);
    tolva_usec_delay(1);
}

void tolva_lower_eeprom_clk(tolva_hw* hw, uint32_t* Eecd)
{
    *Eecd &= ~EEC_SK;
    WriteEec(hw, *Eecd);
    tolva_usec_delay(1);
}

void tolva_shift_out_eeprom_bits(tolva_hw* hw, uint16_t Data, uint16_t Count)
{
    uint32_t eecd = ReadEec(hw);
    for (uint32_t mask = 1u << (Count - 1); mask != 0; mask >>= 1) {
        eecd = (Data & mask) != 0 ? eecd | EEC_DI : eecd & ~EEC_DI;
        WriteEec(hw, eecd);
        tolva_usec_delay(1);
        tolva_raise_eeprom_clk(hw, &eecd);
        tolva_lower_eeprom_clk(hw, &eecd);
    }
    eecd &= ~EEC_DI;
    WriteEec(hw, eecd);
}

uint16_t tolva_shift_in_eeprom_bits(tolva_hw* hw, uint16_t Count)
{
    uint32_t eecd = ReadEec(hw) & ~(EEC_DO | EEC_DI);
    uint16_t data = 0;
    for (uint16_t bit = 0; bit < Count; bit++) {
        data = static_cast<uint16_t>(data << 1);
        tolva_raise_eeprom_clk(hw, &eecd);
        eecd = ReadEec(hw);
        eecd &= ~EEC_DI;
        if ((eecd & EEC_DO) != 0) {
            data |= 1;
        }
        tolva_lower_eeprom_clk(hw, &eecd);
    }
    return data;
}

void tolva_standby_eeprom(tolva_hw* hw)
{
    uint32_t eecd = ReadEec(hw);
    WriteEec(hw, eecd | EEC_CS);
    tolva_usec_delay(1);
    WriteEec(hw, eecd & ~EEC_CS);
    tolva_usec_delay(1);
}

int32_t tolva_acquire_eeprom(tolva_hw* hw)
{
    if (tolva_acquire_swfw_semaphore(hw, TOLVA_SWFW_SYNC_EEPROM) != TOLVA_SUCCESS) {
        return TOLVA_ERR_SWFW_SYNC;
    }
    uint32_t eecd = ReadEec(hw);
    WriteEec(hw, eecd | EEC_REQ);
    for (uint32_t poll = 0; poll < GRANT_POLLS; poll++) {
        eecd = ReadEec(hw);
        if ((eecd & EEC_GNT) != 0) {
            WriteEec(hw, eecd & ~(EEC_CS | EEC_SK));
            tolva_usec_delay(1);
            return TOLVA_SUCCESS;
        }
        tolva_usec_delay(5);
    }
    WriteEec(hw, ReadEec(hw) & ~EEC_REQ);
    TOLVA_DEBUG("%s: Could not acquire EEPROM grant\n", __func__);
    tolva_release_swfw_semaphore(hw, TOLVA_SWFW_SYNC_EEPROM);
    return TOLVA_ERR_EEPROM;
}

void tolva_release_eeprom(tolva_hw* hw)
{
    uint32_t eecd = ReadEec(hw);
    eecd = (eecd | EEC_CS) & ~EEC_SK;  // chip select stays high: the part is deselected
    WriteEec(hw, eecd);
    tolva_usec_delay(1);
    WriteEec(hw, eecd & ~(EEC_REQ | EEC_SK));
    tolva_release_swfw_semaphore(hw, TOLVA_SWFW_SYNC_EEPROM);
    tolva_msec_delay(hw->eeprom.semaphore_delay);
}

int32_t tolva_ready_eeprom(tolva_hw* hw)
{
    for (uint32_t poll = 0; poll < READY_POLLS; poll++) {
        tolva_shift_out_eeprom_bits(hw, SPI_RDSR, 8);
        if ((tolva_shift_in_eeprom_bits(hw, 8) & SPI_STATUS_BUSY) == 0) {
            return TOLVA_SUCCESS;
        }
        tolva_usec_delay(5);
        tolva_standby_eeprom(hw);
    }
    TOLVA_DEBUG("%s: SPI EEPROM Status error\n", __func__);
    return TOLVA_ERR_EEPROM;
}

// One SPI transfer of Words words from Offset; the grant is held for all of it.
int32_t tolva_read_eeprom_buffer_bit_bang(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data)
{
    const int32_t acquired = tolva_acquire_eeprom(hw);
    if (acquired != TOLVA_SUCCESS) {
        return acquired;
    }
    int32_t status = tolva_ready_eeprom(hw);
    for (uint16_t i = 0; status == TOLVA_SUCCESS && i < Words; i++) {
        const uint32_t word = uint32_t{Offset} + i;
        tolva_standby_eeprom(hw);
        tolva_shift_out_eeprom_bits(hw, OpcodeAt(hw, SPI_READ, word), 8);
        tolva_shift_out_eeprom_bits(hw, static_cast<uint16_t>(word * 2), hw->eeprom.address_bits);
        Data[i] = Swap(tolva_shift_in_eeprom_bits(hw, 16));
    }
    tolva_release_eeprom(hw);
    return status;
}

int32_t tolva_write_eeprom_buffer_bit_bang(tolva_hw* hw, uint16_t Offset, uint16_t Words, const uint16_t* Data)
{
    const int32_t acquired = tolva_acquire_eeprom(hw);
    if (acquired != TOLVA_SUCCESS) {
        return acquired;
    }
    int32_t status = tolva_ready_eeprom(hw);
    const uint16_t page = hw->eeprom.word_page_size;
    for (uint16_t i = 0; status == TOLVA_SUCCESS && i < Words;) {
        tolva_standby_eeprom(hw);
        tolva_shift_out_eeprom_bits(hw, SPI_WREN, 8);
        tolva_standby_eeprom(hw);
        const uint32_t first = uint32_t{Offset} + i;
        tolva_shift_out_eeprom_bits(hw, OpcodeAt(hw, SPI_WRITE, first), 8);
        tolva_shift_out_eeprom_bits(hw, static_cast<uint16_t>(first * 2), hw->eeprom.address_bits);
        // Words until the last word of a page went out (one per command without a page size).
        while (i < Words) {
            const uint32_t word = uint32_t{Offset} + i;
            tolva_shift_out_eeprom_bits(hw, Swap(Data[i]), 16);
            i++;
            if (page == 0 || (word & (page - 1u)) == page - 1u) {
                break;
            }
        }
        tolva_standby_eeprom(hw);
        tolva_msec_delay(SPI_WRITE_CYCLE_MS);
    }
    tolva_release_eeprom(hw);
    return status;
}

}  // namespace

int32_t tolva_init_eeprom_params_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_eeprom_info& eeprom = hw->eeprom;
    if (eeprom.type != tolva_eeprom_uninitialized) {
        return TOLVA_SUCCESS;
    }
    eeprom.type = tolva_eeprom_none;
    eeprom.semaphore_delay = 10;
    eeprom.word_page_size = 0;
    const uint32_t eec = ReadEec(hw);
    if ((eec & EEC_PRES) != 0) {
        eeprom.type = tolva_eeprom_spi;
        eeprom.word_size = static_cast<uint16_t>(1u << (((eec & EEC_SIZE_MASK) >> EEC_SIZE_SHIFT) + EEC_WORD_SIZE_SHIFT));
    }
    eeprom.address_bits = (eec & EEC_ADDR_SIZE) != 0 ? 16 : 8;
    TOLVA_DEBUG("%s: Eeprom params: type = %d, size = %d, address bits: %d\n", __func__, eeprom.type, eeprom.word_size,
                eeprom.address_bits);
    return TOLVA_SUCCESS;
}

// ---- register interface ----

int32_t tolva_poll_eerd_eewr_done(tolva_hw* hw, uint32_t Register)
{
    TOLVA_TRACE();
    const uint32_t reg = Register == 0 ? TOLVA_EERD : TOLVA_EEWR;
    for (uint32_t poll = 0; poll < DONE_POLLS; poll++) {
        if ((tolva_read_reg(hw, reg) & EERD_EEWR_DONE) != 0) {
            return TOLVA_SUCCESS;
        }
        tolva_usec_delay(DONE_POLL_MICROSECONDS);
    }
    TOLVA_DEBUG("%s: EEPROM read/write done polling timed out\n", __func__);
    return TOLVA_ERR_EEPROM;
}

int32_t tolva_read_eerd_buffer_generic(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data)
{
    TOLVA_TRACE();
    const int32_t status = CheckRange(hw, Offset, Words, __func__);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    for (uint16_t i = 0; i < Words; i++) {
        const uint32_t word = uint32_t{Offset} + i;
        tolva_write_reg(hw, TOLVA_EERD, (word << EERD_EEWR_ADDR_SHIFT) | EERD_EEWR_START);
        const int32_t done = tolva_poll_eerd_eewr_done(hw, 0);
        if (done != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: Eeprom read timed out\n", __func__);
            return done;
        }
        Data[i] = static_cast<uint16_t>(tolva_read_reg(hw, TOLVA_EERD) >> EERD_EEWR_DATA_SHIFT);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_read_eerd_generic(tolva_hw* hw, uint16_t Offset, uint16_t* Data)
{
    return tolva_read_eerd_buffer_generic(hw, Offset, 1, Data);
}

int32_t tolva_write_eewr_buffer_generic(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data)
{
    TOLVA_TRACE();
    const int32_t status = CheckRange(hw, Offset, Words, __func__);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    for (uint16_t i = 0; i < Words; i++) {
        const uint32_t word = uint32_t{Offset} + i;
        bool done = tolva_poll_eerd_eewr_done(hw, 1) == TOLVA_SUCCESS;
        if (done) {
            tolva_write_reg(hw, TOLVA_EEWR,
                            (word << EERD_EEWR_ADDR_SHIFT) | (uint32_t{Data[i]} << EERD_EEWR_DATA_SHIFT) |
                                EERD_EEWR_START);
            done = tolva_poll_eerd_eewr_done(hw, 1) == TOLVA_SUCCESS;
        }
        if (!done) {
            TOLVA_DEBUG("%s: Eeprom write EEWR timed out\n", __func__);
            return TOLVA_ERR_EEPROM;
        }
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_write_eewr_generic(tolva_hw* hw, uint16_t Offset, uint16_t Data)
{
    return tolva_write_eewr_buffer_generic(hw, Offset, 1, &Data);
}

// ---- bit-banged SPI ----

int32_t tolva_read_eeprom_bit_bang_generic(tolva_hw* hw, uint16_t Offset, uint16_t* Data)
{
    TOLVA_TRACE();
    hw->eeprom.ops.init_params(hw);
    if (Offset >= hw->eeprom.word_size) {
        return TOLVA_ERR_EEPROM;
    }
    return tolva_read_eeprom_buffer_bit_bang(hw, Offset, 1, Data);
}

int32_t tolva_write_eeprom_generic(tolva_hw* hw, uint16_t Offset, uint16_t Data)
{
    TOLVA_TRACE();
    hw->eeprom.ops.init_params(hw);
    if (Offset >= hw->eeprom.word_size) {
        return TOLVA_ERR_EEPROM;
    }
    return tolva_write_eeprom_buffer_bit_bang(hw, Offset, 1, &Data);
}

int32_t tolva_read_eeprom_buffer_bit_bang_generic(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data)
{
    TOLVA_TRACE();
    hw->eeprom.ops.init_params(hw);
    if (Words == 0) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    if (uint32_t{Offset} + Words > hw->eeprom.word_size) {
        return TOLVA_ERR_EEPROM;
    }
    for (uint16_t done = 0; done < Words;) {
        const uint16_t count = std::min<uint16_t>(SPI_CHUNK_WORDS, static_cast<uint16_t>(Words - done));
        const int32_t status = tolva_read_eeprom_buffer_bit_bang(hw, static_cast<uint16_t>(Offset + done), count, Data + done);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        done = static_cast<uint16_t>(done + count);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_write_eeprom_buffer_bit_bang_generic(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data)
{
    TOLVA_TRACE();
    hw->eeprom.ops.init_params(hw);
    if (Words == 0) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    if (uint32_t{Offset} + Words > hw->eeprom.word_size) {
        return TOLVA_ERR_EEPROM;
    }
    if (hw->eeprom.word_page_size == 0 && Words > PAGE_DETECT_WORDS) {
        tolva_detect_eeprom_page_size_generic(hw, Offset);  // without it, one word per command
    }
    for (uint16_t done = 0; done < Words;) {
        const uint16_t count = std::min<uint16_t>(SPI_CHUNK_WORDS, static_cast<uint16_t>(Words - done));
        const int32_t status = tolva_write_eeprom_buffer_bit_bang(hw, static_cast<uint16_t>(Offset + done), count, Data + done);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        done = static_cast<uint16_t>(done + count);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_detect_eeprom_page_size_generic(tolva_hw* hw, uint16_t Offset)
{
    TOLVA_TRACE();
    // A page write of 0..127 wraps inside the page: the word at the offset tells how far.
    // The pattern goes out as one command wherever the offset lies (a command split at a
    // 128-word boundary would measure the split, not the page).
    std::array<uint16_t, PAGE_DETECT_WORDS> pattern{};
    for (uint16_t i = 0; i < PAGE_DETECT_WORDS; i++) {
        pattern[i] = i;
    }
    hw->eeprom.word_page_size = DETECT_AS_ONE_COMMAND;
    int32_t status = tolva_write_eeprom_buffer_bit_bang(hw, Offset, PAGE_DETECT_WORDS, pattern.data());
    hw->eeprom.word_page_size = 0;
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    uint16_t word = 0;
    status = tolva_read_eeprom_buffer_bit_bang(hw, Offset, 1, &word);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    hw->eeprom.word_page_size = static_cast<uint16_t>(PAGE_DETECT_WORDS - word);
    TOLVA_DEBUG("%s: Detected EEPROM page size = %d words.", __func__, hw->eeprom.word_page_size);
    return TOLVA_SUCCESS;
}

// ---- semaphores ----

int32_t tolva_get_eeprom_semaphore(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->mac.skip_swsm_semaphore != 0) {
        return TOLVA_SUCCESS;
    }
    const uint32_t swsm = tolva_mval(hw, TOLVA_MVAL_SWSM);
    uint32_t poll = 0;
    while ((tolva_read_reg(hw, swsm) & SWSM_SMBI) != 0) {
        tolva_usec_delay(SEMAPHORE_POLL_MICROSECONDS);
        if (++poll == SEMAPHORE_POLLS) {
            // Held for about 100 ms: freed once by force, then asked again.
            TOLVA_DEBUG("%s: Driver can't access the Eeprom - SMBI Semaphore not granted.\n", __func__);
            tolva_release_eeprom_semaphore(hw);
            tolva_usec_delay(SEMAPHORE_POLL_MICROSECONDS);
            if ((tolva_read_reg(hw, swsm) & SWSM_SMBI) != 0) {
                TOLVA_DEBUG("%s: Software semaphore SMBI between device drivers not granted.\n\n", __func__);
                return TOLVA_ERR_EEPROM;
            }
            break;
        }
    }
    for (uint32_t tries = 0; tries < SEMAPHORE_POLLS; tries++) {
        tolva_write_reg(hw, swsm, tolva_read_reg(hw, swsm) | SWSM_SWESMBI);
        if ((tolva_read_reg(hw, swsm) & SWSM_SWESMBI) != 0) {
            return TOLVA_SUCCESS;
        }
        tolva_usec_delay(SEMAPHORE_POLL_MICROSECONDS);
    }
    TOLVA_DEBUG("%s: SWESMBI Software EEPROM semaphore not granted.\n\n", __func__);
    tolva_release_eeprom_semaphore(hw);
    return TOLVA_ERR_EEPROM;
}

void tolva_release_eeprom_semaphore(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->mac.skip_swsm_semaphore != 0) {
        return;
    }
    const uint32_t swsm = tolva_mval(hw, TOLVA_MVAL_SWSM);
    tolva_write_reg(hw, swsm, tolva_read_reg(hw, swsm) & ~(SWSM_SMBI | SWSM_SWESMBI));
    tolva_write_flush(hw);
}

int32_t tolva_acquire_swfw_sync(tolva_hw* hw, uint32_t Mask)
{
    TOLVA_TRACE();
    const uint32_t sync = tolva_mval(hw, TOLVA_MVAL_SWFW_SYNC);
    const uint32_t both = Mask | (Mask << SWFW_FIRMWARE_SHIFT);
    uint32_t busy = 0;
    for (uint32_t tries = 0; tries < SWFW_SYNC_TRIES; tries++) {
        if (tolva_get_eeprom_semaphore(hw) != TOLVA_SUCCESS) {
            return TOLVA_ERR_SWFW_SYNC;
        }
        const uint32_t value = tolva_read_reg(hw, sync);
        if ((value & both) == 0) {
            tolva_write_reg(hw, sync, value | Mask);
            tolva_release_eeprom_semaphore(hw);
            return TOLVA_SUCCESS;
        }
        busy = value & both;
        tolva_release_eeprom_semaphore(hw);
        tolva_msec_delay(5);
    }
    // Held for a second: the holder's bits are freed so that the next caller gets them.
    if (busy != 0) {
        tolva_release_swfw_sync(hw, busy);
    }
    tolva_msec_delay(5);
    return TOLVA_ERR_SWFW_SYNC;
}

void tolva_release_swfw_sync(tolva_hw* hw, uint32_t Mask)
{
    TOLVA_TRACE();
    const uint32_t sync = tolva_mval(hw, TOLVA_MVAL_SWFW_SYNC);
    tolva_get_eeprom_semaphore(hw);
    tolva_write_reg(hw, sync, tolva_read_reg(hw, sync) & ~Mask);
    tolva_release_eeprom_semaphore(hw);
}
