// The `gemra` layer's NVM code that the families share: the serial EEPROM protocols (SPI
// and Microwire) bit-banged through EECD, the register-assisted read, the request/grant
// handshake, the 64-word checksum, the board part number, the version record and the
// protected blocks an image write keeps.
#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_shadow_ram.h"

namespace {

constexpr uint32_t EECD_SK = 1u << 0;
constexpr uint32_t EECD_CS = 1u << 1;
constexpr uint32_t EECD_DI = 1u << 2;
constexpr uint32_t EECD_DO = 1u << 3;
constexpr uint32_t EECD_REQ = 1u << 6;
constexpr uint32_t EECD_GNT = 1u << 7;
constexpr uint32_t GEMRA_EEWR = 0x102C;
constexpr uint32_t EE_START = 1u << 0;
constexpr uint32_t EE_DONE = 1u << 1;
constexpr uint32_t EE_ADDR_SHIFT = 2;
constexpr uint32_t EE_DATA_SHIFT = 16;

constexpr uint16_t SPI_READ = 0x03;
constexpr uint16_t SPI_WRITE = 0x02;
constexpr uint16_t SPI_A8 = 0x08;  // the ninth address bit of an 8-bit part
constexpr uint16_t SPI_WREN = 0x06;
constexpr uint16_t SPI_RDSR = 0x05;
constexpr uint16_t SPI_STATUS_BUSY = 0x01;
constexpr uint32_t SPI_READY_TRIES = 5000;
constexpr uint16_t MW_READ = 0x6;
constexpr uint16_t MW_WRITE = 0x5;
constexpr uint16_t MW_EWEN = 0x13;
constexpr uint16_t MW_EWDS = 0x10;
constexpr uint32_t MW_WRITE_POLLS = 200;
constexpr uint32_t GRANT_POLLS = 1000;
constexpr uint32_t EERD_POLLS = 100000;

constexpr uint16_t NVM_IMAGE_VERSION = 0x05;
constexpr uint16_t NVM_PBA_0 = 0x08;
constexpr uint16_t NVM_PBA_1 = 0x09;
constexpr uint16_t NVM_OROM_POINTER = 0x3D;
constexpr uint16_t NVM_ETRACK_LOW = 0x42;
constexpr uint16_t NVM_ETRACK_HIGH = 0x43;
constexpr uint16_t PBA_IN_BLOCK = 0xFAFA;
constexpr uint16_t BLOCK_VALID_WORD = 0x4C56;
constexpr uint32_t BLOCK_KIND_SIZE_WORD = 0x80;
constexpr uint32_t BLOCK_KIND_SIZE_HIGH_BYTE = 0x1000;
constexpr uint32_t PBA_IMAGE_MIN_WORDS = 10;

uint16_t Swap(uint16_t Word) { return static_cast<uint16_t>(Word << 8 | Word >> 8); }

bool IsSpi(const gemra_hw* hw) { return hw->nvm.type == gemra_nvm_eeprom_spi; }

void WriteEecd(gemra_hw* hw, uint32_t eecd)
{
    GEMRA_WRITE_REG(hw, GEMRA_EECD, eecd);
    GEMRA_WRITE_FLUSH(hw);
}

// The range rule every word routine checks first (name: the routine, for the message).
bool InBounds(gemra_hw* hw, uint16_t offset, uint16_t words, const char* name)
{
    const uint32_t size = hw->nvm.word_size;
    if (offset >= size || words > size - offset || words == 0) {
        GEMRA_DEBUG("%s: nvm parameter(s) out of bounds\n", name);
        return false;
    }
    return true;
}

// The read opcode of an SPI request starting at offset (the ninth address bit for 8-bit parts).
uint16_t SpiOpcode(const gemra_hw* hw, uint16_t opcode, uint16_t offset)
{
    return hw->nvm.address_bits == 8 && offset >= 128 ? static_cast<uint16_t>(opcode | SPI_A8) : opcode;
}

// The range check, the acquire slot and the EEPROM's ready state, then Transfer; the
// EEPROM is given back on every path after the acquire.
template <typename TRANSFER>
int32_t UnderReadyEeprom(gemra_hw* hw, uint16_t offset, uint16_t words, const char* name, TRANSFER Transfer)
{
    if (!InBounds(hw, offset, words, name)) {
        return GEMRA_ERR_NVM;
    }
    int32_t status = hw->nvm.ops.acquire(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    status = gemra_ready_nvm_eeprom(hw);
    if (status == GEMRA_SUCCESS) {
        status = Transfer();
    }
    hw->nvm.ops.release(hw);
    return status;
}

uint16_t ImageOrNvmWord(gemra_hw* hw, const uint16_t* image, uint32_t index, int32_t* status)
{
    uint16_t word = 0;
    if (image != nullptr) {
        return image[index];
    }
    *status = gemra_read_nvm(hw, static_cast<uint16_t>(index), 1, &word);
    return word;
}

char HexDigit(uint8_t Nibble) { return static_cast<char>(Nibble < 10 ? '0' + Nibble : 'A' + Nibble - 10); }

}  // namespace

// ---- the request/grant handshake and the bit-banged lines ----

int32_t gemra_acquire_nvm_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t eecd = GEMRA_READ_REG(hw, GEMRA_EECD);
    GEMRA_WRITE_REG(hw, GEMRA_EECD, eecd | EECD_REQ);
    for (uint32_t i = 0; i < GRANT_POLLS; i++) {
        eecd = GEMRA_READ_REG(hw, GEMRA_EECD);
        if ((eecd & EECD_GNT) != 0) {
            return GEMRA_SUCCESS;
        }
        usec_delay(5);
    }
    GEMRA_WRITE_REG(hw, GEMRA_EECD, eecd & ~EECD_REQ);
    GEMRA_DEBUG("%s: Could not acquire NVM grant\n", __func__);
    return GEMRA_ERR_NVM;
}

void gemra_release_nvm_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_stop_nvm(hw);
    GEMRA_WRITE_REG(hw, GEMRA_EECD, GEMRA_READ_REG(hw, GEMRA_EECD) & ~EECD_REQ);
}

void gemra_raise_eec_clk(gemra_hw* hw, uint32_t* eecd)
{
    *eecd |= EECD_SK;
    WriteEecd(hw, *eecd);
    usec_delay(hw->nvm.delay_usec);
}

void gemra_lower_eec_clk(gemra_hw* hw, uint32_t* eecd)
{
    *eecd &= ~EECD_SK;
    WriteEecd(hw, *eecd);
    usec_delay(hw->nvm.delay_usec);
}

void gemra_shift_out_eec_bits(gemra_hw* hw, uint16_t data, uint16_t count)
{
    uint32_t eecd = GEMRA_READ_REG(hw, GEMRA_EECD);
    eecd = IsSpi(hw) ? eecd | EECD_DO : eecd & ~EECD_DO;
    for (uint32_t mask = 1u << (count - 1); mask != 0; mask >>= 1) {
        eecd = (data & mask) != 0 ? eecd | EECD_DI : eecd & ~EECD_DI;
        WriteEecd(hw, eecd);
        usec_delay(hw->nvm.delay_usec);
        gemra_raise_eec_clk(hw, &eecd);
        gemra_lower_eec_clk(hw, &eecd);
    }
    GEMRA_WRITE_REG(hw, GEMRA_EECD, eecd & ~EECD_DI);
}

uint16_t gemra_shift_in_eec_bits(gemra_hw* hw, uint16_t count)
{
    uint32_t eecd = GEMRA_READ_REG(hw, GEMRA_EECD) & ~(EECD_DO | EECD_DI);
    uint16_t data = 0;
    for (uint16_t i = 0; i < count; i++) {
        data = static_cast<uint16_t>(data << 1);
        gemra_raise_eec_clk(hw, &eecd);
        eecd = GEMRA_READ_REG(hw, GEMRA_EECD) & ~EECD_DI;
        if ((eecd & EECD_DO) != 0) {
            data |= 1;
        }
        gemra_lower_eec_clk(hw, &eecd);
    }
    return data;
}

void gemra_standby_nvm(gemra_hw* hw)
{
    uint32_t eecd = GEMRA_READ_REG(hw, GEMRA_EECD);
    if (hw->nvm.type == gemra_nvm_eeprom_microwire) {
        eecd &= ~(EECD_CS | EECD_SK);
        WriteEecd(hw, eecd);
        usec_delay(hw->nvm.delay_usec);
        gemra_raise_eec_clk(hw, &eecd);
        eecd |= EECD_CS;
        WriteEecd(hw, eecd);
        usec_delay(hw->nvm.delay_usec);
        gemra_lower_eec_clk(hw, &eecd);
    } else if (IsSpi(hw)) {
        WriteEecd(hw, eecd | EECD_CS);
        usec_delay(hw->nvm.delay_usec);
        WriteEecd(hw, eecd & ~EECD_CS);
        usec_delay(hw->nvm.delay_usec);
    }
}

void gemra_stop_nvm(gemra_hw* hw)
{
    uint32_t eecd = GEMRA_READ_REG(hw, GEMRA_EECD);
    if (IsSpi(hw)) {
        eecd |= EECD_CS;
        gemra_lower_eec_clk(hw, &eecd);
    } else if (hw->nvm.type == gemra_nvm_eeprom_microwire) {
        eecd &= ~(EECD_CS | EECD_DI);
        GEMRA_WRITE_REG(hw, GEMRA_EECD, eecd);
        gemra_raise_eec_clk(hw, &eecd);
        gemra_lower_eec_clk(hw, &eecd);
    }
}

int32_t gemra_ready_nvm_eeprom(gemra_hw* hw)
{
    uint32_t eecd = GEMRA_READ_REG(hw, GEMRA_EECD);
    if (hw->nvm.type == gemra_nvm_eeprom_microwire) {
        eecd &= ~(EECD_DI | EECD_SK);
        GEMRA_WRITE_REG(hw, GEMRA_EECD, eecd);
        GEMRA_WRITE_REG(hw, GEMRA_EECD, eecd | EECD_CS);
        return GEMRA_SUCCESS;
    }
    if (!IsSpi(hw)) {
        return GEMRA_SUCCESS;
    }
    WriteEecd(hw, eecd & ~(EECD_CS | EECD_SK));
    usec_delay(1);
    for (uint32_t i = 0; i < SPI_READY_TRIES; i++) {
        gemra_shift_out_eec_bits(hw, SPI_RDSR, hw->nvm.opcode_bits);
        if ((gemra_shift_in_eec_bits(hw, 8) & SPI_STATUS_BUSY) == 0) {
            return GEMRA_SUCCESS;
        }
        usec_delay(5);
        gemra_standby_nvm(hw);
    }
    GEMRA_DEBUG("%s: SPI NVM Status error\n", __func__);
    return GEMRA_ERR_NVM;
}

// ---- words ----

int32_t gemra_poll_eerd_eewr_done(gemra_hw* hw, int ee_reg)
{
    const uint32_t reg = ee_reg == GEMRA_NVM_POLL_READ ? GEMRA_EERD : GEMRA_EEWR;
    for (uint32_t i = 0; i < EERD_POLLS; i++) {
        if ((GEMRA_READ_REG(hw, reg) & EE_DONE) != 0) {
            return GEMRA_SUCCESS;
        }
        usec_delay(5);
    }
    return GEMRA_ERR_NVM;
}

int32_t gemra_read_nvm_eerd(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    if (!InBounds(hw, offset, words, __func__)) {
        return GEMRA_ERR_NVM;
    }
    for (uint16_t i = 0; i < words; i++) {
        GEMRA_WRITE_REG(hw, GEMRA_EERD, uint32_t(offset + i) << EE_ADDR_SHIFT | EE_START);
        const int32_t status = gemra_poll_eerd_eewr_done(hw, GEMRA_NVM_POLL_READ);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: NVM read error: %d\n", __func__, status);
            return status;
        }
        data[i] = static_cast<uint16_t>(GEMRA_READ_REG(hw, GEMRA_EERD) >> EE_DATA_SHIFT);
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_read_nvm_spi(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    return UnderReadyEeprom(hw, offset, words, __func__, [&] {
        gemra_standby_nvm(hw);
        gemra_shift_out_eec_bits(hw, SpiOpcode(hw, SPI_READ, offset), hw->nvm.opcode_bits);
        gemra_shift_out_eec_bits(hw, static_cast<uint16_t>(offset * 2), hw->nvm.address_bits);
        for (uint16_t i = 0; i < words; i++) {
            data[i] = Swap(gemra_shift_in_eec_bits(hw, 16));
        }
        return GEMRA_SUCCESS;
    });
}

int32_t gemra_read_nvm_microwire(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    return UnderReadyEeprom(hw, offset, words, __func__, [&] {
        for (uint16_t i = 0; i < words; i++) {
            gemra_shift_out_eec_bits(hw, MW_READ, hw->nvm.opcode_bits);
            gemra_shift_out_eec_bits(hw, static_cast<uint16_t>(offset + i), hw->nvm.address_bits);
            data[i] = gemra_shift_in_eec_bits(hw, 16);
            gemra_standby_nvm(hw);
        }
        return GEMRA_SUCCESS;
    });
}

int32_t gemra_write_nvm_spi(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    if (!InBounds(hw, offset, words, __func__)) {
        return GEMRA_ERR_NVM;
    }
    uint16_t written = 0;
    while (written < words) {
        // One write cycle holds the words up to the end of the part's page.
        const uint16_t first = static_cast<uint16_t>(offset + written);
        const int32_t status = UnderReadyEeprom(hw, first, static_cast<uint16_t>(words - written), __func__, [&] {
            gemra_standby_nvm(hw);
            gemra_shift_out_eec_bits(hw, SPI_WREN, hw->nvm.opcode_bits);
            gemra_standby_nvm(hw);
            // Each cycle names its own ninth address bit: a request that crosses word 128 of
            // an 8-bit part would otherwise land its later pages at the part's start.
            gemra_shift_out_eec_bits(hw, SpiOpcode(hw, SPI_WRITE, first), hw->nvm.opcode_bits);
            gemra_shift_out_eec_bits(hw, static_cast<uint16_t>(first * 2), hw->nvm.address_bits);
            while (written < words) {
                gemra_shift_out_eec_bits(hw, Swap(data[written]), 16);
                written++;
                if (hw->nvm.page_size != 0 && (uint32_t(offset + written) * 2) % hw->nvm.page_size == 0) {
                    gemra_standby_nvm(hw);
                    break;
                }
            }
            msec_delay(hw->nvm.spi_write_delay_ms);
            return GEMRA_SUCCESS;
        });
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_write_nvm_microwire(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    const uint16_t enableBits = static_cast<uint16_t>(hw->nvm.opcode_bits + 2);
    const uint16_t padBits = static_cast<uint16_t>(hw->nvm.address_bits - 2);
    return UnderReadyEeprom(hw, offset, words, __func__, [&] {
        gemra_shift_out_eec_bits(hw, MW_EWEN, enableBits);
        gemra_shift_out_eec_bits(hw, 0, padBits);
        gemra_standby_nvm(hw);
        for (uint16_t i = 0; i < words; i++) {
            gemra_shift_out_eec_bits(hw, MW_WRITE, hw->nvm.opcode_bits);
            gemra_shift_out_eec_bits(hw, static_cast<uint16_t>(offset + i), hw->nvm.address_bits);
            gemra_shift_out_eec_bits(hw, data[i], 16);
            gemra_standby_nvm(hw);
            bool done = false;
            for (uint32_t poll = 0; poll < MW_WRITE_POLLS && !done; poll++) {
                done = (GEMRA_READ_REG(hw, GEMRA_EECD) & EECD_DO) != 0;
                if (!done) {
                    usec_delay(50);
                }
            }
            if (!done) {
                GEMRA_DEBUG("%s: NVM Write did not complete\n", __func__);
                return GEMRA_ERR_NVM;
            }
            gemra_standby_nvm(hw);
        }
        gemra_shift_out_eec_bits(hw, MW_EWDS, enableBits);
        gemra_shift_out_eec_bits(hw, 0, padBits);
        return GEMRA_SUCCESS;
    });
}

// ---- checksum ----

// One 64-word block whose sum is 0xBABA, its last word the checksum.
int32_t gemra_validate_nvm_checksum_with_offset(gemra_hw* hw, uint16_t offset)
{
    GEMRA_TRACE();
    uint16_t sum = 0;
    for (uint16_t i = 0; i <= GEMRA_NVM_CHECKSUM_WORD; i++) {
        uint16_t word = 0;
        const int32_t status = gemra_read_nvm(hw, static_cast<uint16_t>(offset + i), 1, &word);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: NVM Read Error\n", __func__);
            return status;
        }
        sum = static_cast<uint16_t>(sum + word);
    }
    if (sum != GEMRA_NVM_SUM) {
        GEMRA_DEBUG("%s: NVM Checksum Invalid\n", __func__);
        return GEMRA_ERR_NVM;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_update_nvm_checksum_with_offset(gemra_hw* hw, uint16_t offset)
{
    GEMRA_TRACE();
    uint16_t sum = 0;
    for (uint16_t i = 0; i < GEMRA_NVM_CHECKSUM_WORD; i++) {
        uint16_t word = 0;
        const int32_t status = gemra_read_nvm(hw, static_cast<uint16_t>(offset + i), 1, &word);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: NVM Read Error while updating checksum.\n", __func__);
            return status;
        }
        sum = static_cast<uint16_t>(sum + word);
    }
    uint16_t checksum = static_cast<uint16_t>(GEMRA_NVM_SUM - sum);
    const int32_t status = gemra_write_nvm(hw, static_cast<uint16_t>(offset + GEMRA_NVM_CHECKSUM_WORD), 1, &checksum);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: NVM Write Error while updating checksum.\n", __func__);
    }
    return status;
}

int32_t gemra_validate_nvm_checksum_generic(gemra_hw* hw) { return gemra_validate_nvm_checksum_with_offset(hw, 0); }
int32_t gemra_update_nvm_checksum_generic(gemra_hw* hw) { return gemra_update_nvm_checksum_with_offset(hw, 0); }

// ---- part number ----

namespace {

// Words 0x08 and 0x09, and for the block format the block's length word (0 and 0xFFFF
// are no block); name: the operation, for the messages.
int32_t ReadPbaWords(gemra_hw* hw, uint16_t* words, uint16_t* length, const char* name)
{
    int32_t status = gemra_read_nvm(hw, NVM_PBA_0, 1, &words[0]);
    if (status == GEMRA_SUCCESS) {
        status = gemra_read_nvm(hw, NVM_PBA_1, 1, &words[1]);
    }
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: NVM Read Error\n", name);
        return status;
    }
    if (words[0] != PBA_IN_BLOCK) {
        return GEMRA_SUCCESS;
    }
    status = gemra_read_nvm(hw, words[1], 1, length);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: NVM Read Error\n", name);
        return status;
    }
    if (*length == 0 || *length == 0xFFFF) {
        GEMRA_DEBUG("%s: NVM PBA number section invalid length\n", name);
        return GEMRA_ERR_NVM_PBA_SECTION;
    }
    return GEMRA_SUCCESS;
}

}  // namespace

int32_t gemra_read_pba_string_generic(gemra_hw* hw, uint8_t* buffer, uint32_t size)
{
    GEMRA_TRACE();
    if (gemra_nvm_is_flashless(hw)) {
        GEMRA_DEBUG("%s: Flashless no PBA string\n", __func__);
        return GEMRA_ERR_NVM_PBA_SECTION;
    }
    if (buffer == nullptr) {
        GEMRA_DEBUG("%s: PBA string buffer was null\n", __func__);
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    uint16_t words[2] = {};
    uint16_t length = 0;
    int32_t status = ReadPbaWords(hw, words, &length, __func__);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (words[0] != PBA_IN_BLOCK) {
        GEMRA_DEBUG("%s: NVM PBA number is not stored as string\n", __func__);
        if (size <= 10) {
            GEMRA_DEBUG("%s: PBA string buffer too small\n", __func__);
            return GEMRA_ERR_NO_SPACE;
        }
        const uint8_t nibbles[10] = {uint8_t(words[0] >> 12), uint8_t(words[0] >> 8 & 0xF), uint8_t(words[0] >> 4 & 0xF),
                                     uint8_t(words[0] & 0xF), uint8_t(words[1] >> 12),      uint8_t(words[1] >> 8 & 0xF),
                                     0xFF,                   0,                            uint8_t(words[1] >> 4 & 0xF),
                                     uint8_t(words[1] & 0xF)};
        for (uint32_t i = 0; i < 10; i++) {
            buffer[i] = nibbles[i] == 0xFF ? '-' : static_cast<uint8_t>(HexDigit(nibbles[i]));
        }
        buffer[10] = 0;
        return GEMRA_SUCCESS;
    }
    if (size < 2u * length - 1) {
        GEMRA_DEBUG("%s: PBA string buffer too small\n", __func__);
        return GEMRA_ERR_NO_SPACE;
    }
    for (uint16_t i = 1; i < length; i++) {
        uint16_t word = 0;
        status = gemra_read_nvm(hw, static_cast<uint16_t>(words[1] + i), 1, &word);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: NVM Read Error\n", __func__);
            return status;
        }
        buffer[2 * (i - 1)] = static_cast<uint8_t>(word >> 8);
        buffer[2 * (i - 1) + 1] = static_cast<uint8_t>(word);
    }
    buffer[2 * (length - 1)] = 0;
    return GEMRA_SUCCESS;
}

int32_t gemra_read_pba_length_generic(gemra_hw* hw, uint32_t* length)
{
    GEMRA_TRACE();
    if (length == nullptr) {
        GEMRA_DEBUG("%s: PBA buffer size was null\n", __func__);
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    uint16_t words[2] = {};
    uint16_t blockLength = 0;
    const int32_t status = ReadPbaWords(hw, words, &blockLength, __func__);
    if (status == GEMRA_SUCCESS) {
        *length = words[0] != PBA_IN_BLOCK ? 11 : 2u * blockLength - 1;
    }
    return status;
}

int32_t gemra_read_pba_num_generic(gemra_hw* hw, uint32_t* number)
{
    GEMRA_TRACE();
    uint16_t words[2] = {};
    int32_t status = gemra_read_nvm(hw, NVM_PBA_0, 1, &words[0]);
    if (status == GEMRA_SUCCESS) {
        status = gemra_read_nvm(hw, NVM_PBA_1, 1, &words[1]);
    }
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: NVM Read Error\n", __func__);
        return status;
    }
    if (words[0] == PBA_IN_BLOCK) {
        GEMRA_DEBUG("%s: NVM Not Supported\n", __func__);
        return GEMRA_NOT_IMPLEMENTED;
    }
    *number = uint32_t{words[0]} << 16 | words[1];
    return GEMRA_SUCCESS;
}

// ---- the part number as raw words ----

int32_t gemra_get_pba_block_size(gemra_hw* hw, uint16_t* image, uint32_t image_words, uint16_t* length)
{
    GEMRA_TRACE();
    if (length == nullptr) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    uint16_t words[2] = {};
    uint16_t size = 0;
    if (image == nullptr) {
        const int32_t status = ReadPbaWords(hw, words, &size, __func__);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    } else {
        if (image_words < PBA_IMAGE_MIN_WORDS) {
            return GEMRA_ERR_PARAM;
        }
        words[0] = image[NVM_PBA_0];
        words[1] = image[NVM_PBA_1];
        if (words[0] == PBA_IN_BLOCK) {
            if (words[1] >= image_words) {
                return GEMRA_ERR_PARAM;
            }
            size = image[words[1]];
            if (size == 0 || size == 0xFFFF) {
                return GEMRA_ERR_NVM_PBA_SECTION;
            }
        }
    }
    *length = words[0] == PBA_IN_BLOCK ? size : 0;
    return GEMRA_SUCCESS;
}

int32_t gemra_read_pba_raw(gemra_hw* hw, uint16_t* image, uint32_t image_words, uint16_t max_words, gemra_pba* pba)
{
    GEMRA_TRACE();
    if (pba == nullptr) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    uint16_t length = 0;
    int32_t status = gemra_get_pba_block_size(hw, image, image_words, &length);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (image != nullptr) {
        pba->word[0] = image[NVM_PBA_0];
        pba->word[1] = image[NVM_PBA_1];
    } else if ((status = gemra_read_nvm(hw, NVM_PBA_0, 2, pba->word)) != GEMRA_SUCCESS) {
        return status;
    }
    if (length == 0) {
        return GEMRA_SUCCESS;
    }
    const uint16_t pointer = pba->word[1];
    // The block goes into the caller's buffer only whole: it must fit there and in the image.
    if (pba->pba_block == nullptr) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    if (length > max_words || (image != nullptr && uint32_t{pointer} + length > image_words)) {
        return GEMRA_ERR_PARAM;
    }
    if (image != nullptr) {
        std::memcpy(pba->pba_block, image + pointer, length * sizeof(uint16_t));
        return GEMRA_SUCCESS;
    }
    return gemra_read_nvm(hw, pointer, length, pba->pba_block);
}

int32_t gemra_write_pba_raw(gemra_hw* hw, uint16_t* image, uint32_t image_words, gemra_pba* pba)
{
    GEMRA_TRACE();
    if (pba == nullptr) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    const bool block = pba->word[0] == PBA_IN_BLOCK;
    uint16_t length = 0;
    if (block) {
        if (pba->pba_block == nullptr) {
            return GEMRA_ERR_INVALID_ARGUMENT;
        }
        length = pba->pba_block[0];
        if (length == 0 || length == 0xFFFF) {
            return GEMRA_ERR_NVM_PBA_SECTION;
        }
    }
    if (image != nullptr) {
        // Nothing is stored unless the words and the whole block lie inside the image.
        if (image_words < PBA_IMAGE_MIN_WORDS || (block && uint32_t{pba->word[1]} + length > image_words)) {
            return GEMRA_ERR_PARAM;
        }
        image[NVM_PBA_0] = pba->word[0];
        image[NVM_PBA_1] = pba->word[1];
        if (block) {
            std::memcpy(image + pba->word[1], pba->pba_block, length * sizeof(uint16_t));
        }
        return GEMRA_SUCCESS;
    }
    const int32_t status = gemra_write_nvm(hw, NVM_PBA_0, 2, pba->word);
    if (status != GEMRA_SUCCESS || !block) {
        return status;
    }
    return gemra_write_nvm(hw, pba->word[1], length, pba->pba_block);
}

// ---- version ----

void gemra_get_fw_version(gemra_hw* hw, gemra_fw_version* version)
{
    GEMRA_TRACE();
    *version = gemra_fw_version{};
    const uint32_t type = hw->mac.type;
    uint16_t etrackTest = 0;
    gemra_read_nvm(hw, NVM_ETRACK_HIGH, 1, &etrackTest);
    if (type < gemra_mac_femar || type > gemra_mac_jesko) {
        return;
    }
    if (type == gemra_mac_jarli || (type == gemra_mac_jarko && gemra_nvm_is_flashless(hw))) {
        gemra_read_invm_version(hw, version);
        return;
    }
    uint16_t word = 0;
    bool twoDigitMinor = true;
    if (type == gemra_mac_kavro || type == gemra_mac_jesko || type == gemra_mac_jarko) {
        uint16_t pointer = 0;
        gemra_read_nvm(hw, NVM_OROM_POINTER, 1, &pointer);
        if (pointer != 0 && pointer != 0xFFFF) {
            uint16_t hi = 0;
            uint16_t lo = 0;
            gemra_read_nvm(hw, static_cast<uint16_t>(pointer + 0x84), 1, &hi);
            gemra_read_nvm(hw, static_cast<uint16_t>(pointer + 0x83), 1, &lo);
            if (hi != 0 && hi != 0xFFFF && lo != 0 && lo != 0xFFFF) {
                version->or_valid = true;
                version->or_major = static_cast<uint16_t>(lo >> 8);
                version->or_build = static_cast<uint16_t>(lo << 8 | hi >> 8);
                version->or_patch = static_cast<uint16_t>(hi & 0xFF);
            }
        }
    } else if (etrackTest >> 12 != 0x8) {
        gemra_read_nvm(hw, NVM_IMAGE_VERSION, 1, &word);
        version->eep_major = static_cast<uint16_t>(word >> 12);
        version->eep_minor = static_cast<uint16_t>(word >> 4 & 0xFF);
        version->eep_build = static_cast<uint16_t>(word & 0xF);
        twoDigitMinor = false;
    }
    if (twoDigitMinor) {
        gemra_read_nvm(hw, NVM_IMAGE_VERSION, 1, &word);
        version->eep_major = static_cast<uint16_t>(word >> 12);
        const uint16_t minor = (word & 0x0F00) != 0 ? static_cast<uint16_t>(word >> 4 & 0xFF) : uint16_t(word & 0xFF);
        version->eep_minor = static_cast<uint16_t>((minor >> 4) * 10 + (minor & 0xF));
    }
    uint16_t low = 0;
    gemra_read_nvm(hw, NVM_ETRACK_LOW, 1, &low);
    if (etrackTest >> 12 == 0x8) {
        version->etrack_id = uint32_t{etrackTest} << 16 | low;
    } else if ((etrackTest & 0x8000) == 0) {
        version->etrack_id = uint32_t{low} << 16 | etrackTest;
    }
}

// ---- protected blocks ----

namespace {

// The first word of a block: the word address, or the pointer it holds plus the offset.
// 0xFFFF as pointer is no block.
int32_t BlockStart(gemra_hw* hw, const gemra_nvm_protected_block* block, const uint16_t* image, uint32_t image_words,
                   uint32_t* start, uint16_t* pointer)
{
    if ((block->pointer & 0xFF) == 0) {
        *start = block->word_address;
        return GEMRA_SUCCESS;
    }
    if (image != nullptr && block->word_address >= image_words) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    int32_t status = GEMRA_SUCCESS;
    *pointer = ImageOrNvmWord(hw, image, block->word_address, &status);
    *start = uint32_t(*pointer + block->pointer_offset);
    return status;
}

// A block with its buffer, and where it starts.
int32_t BlockWithBuffer(gemra_hw* hw, const gemra_nvm_protected_block* block, const uint16_t* image,
                        uint32_t image_words, uint32_t* start, uint16_t* pointer)
{
    if (block == nullptr || block->data == nullptr) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    return BlockStart(hw, block, image, image_words, start, pointer);
}

}  // namespace

int32_t gemra_get_protected_block_size_generic(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                               uint32_t image_words)
{
    GEMRA_TRACE();
    if (block == nullptr) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    if (block->block_size != 0) {
        return GEMRA_SUCCESS;
    }
    if ((block->pointer & 0xFF) == 0) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    if (image != nullptr && block->word_address >= image_words) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    int32_t status = GEMRA_SUCCESS;
    const uint16_t pointer = ImageOrNvmWord(hw, image, block->word_address, &status);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (pointer == 0xFFFF) {
        block->block_size = 0;
        return GEMRA_SUCCESS;
    }
    if (block->block_type != BLOCK_KIND_SIZE_WORD && block->block_type != BLOCK_KIND_SIZE_HIGH_BYTE) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    const uint32_t sizeAt = uint32_t{pointer} + 1;
    if (image != nullptr && sizeAt >= image_words) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    const uint16_t sizeWord = ImageOrNvmWord(hw, image, sizeAt, &status);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    block->block_size = block->block_type == BLOCK_KIND_SIZE_WORD ? sizeWord >> 1 : (sizeWord >> 8) >> 1;
    return GEMRA_SUCCESS;
}

int32_t gemra_read_protected_block_generic(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                           uint32_t image_words)
{
    GEMRA_TRACE();
    uint32_t start = 0;
    uint16_t pointer = 0;
    const int32_t status = BlockWithBuffer(hw, block, image, image_words, &start, &pointer);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (image != nullptr) {
        if (uint64_t{start} + block->block_size > image_words) {
            return GEMRA_ERR_INVALID_ARGUMENT;
        }
        std::memcpy(block->data, image + start, block->block_size * sizeof(uint16_t));
        return GEMRA_SUCCESS;
    }
    return block->block_size == 0 ? GEMRA_SUCCESS
                                  : gemra_read_nvm(hw, static_cast<uint16_t>(start),
                                                   static_cast<uint16_t>(block->block_size), block->data);
}

int32_t gemra_write_protected_block_generic(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                            uint32_t image_words)
{
    GEMRA_TRACE();
    uint32_t start = 0;
    uint16_t pointer = 0;
    const int32_t status = BlockWithBuffer(hw, block, image, image_words, &start, &pointer);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if ((block->pointer & 0xFF) != 0 && pointer == 0xFFFF) {
        GEMRA_DEBUG("%s: Error. Cannot merge record %d", __func__, static_cast<int>(block->word_address));
        return GEMRA_ERR_NVM;
    }
    if (image != nullptr && uint64_t{start} + block->block_size > image_words) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    return gemra_merge_protected_block_words(hw, block, start, image);
}

int32_t gemra_merge_protected_block_words(gemra_hw* hw, const gemra_nvm_protected_block* block, uint32_t start,
                                          uint16_t* image)
{
    const uint16_t mask = static_cast<uint16_t>(block->mask);
    for (uint32_t i = 0; i < block->block_size; i++) {
        const uint16_t at = static_cast<uint16_t>(start + i);
        uint16_t word = 0;
        int32_t status = gemra_read_nvm(hw, at, 1, &word);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        uint16_t merged = static_cast<uint16_t>((word & ~mask) | (block->data[i] & mask));
        if (image != nullptr) {
            image[at] = merged;
        } else if ((status = gemra_write_nvm(hw, at, 1, &merged)) != GEMRA_SUCCESS) {
            return status;
        }
    }
    return GEMRA_SUCCESS;
}

namespace {

using BLOCK_ROUTINE = int32_t (*)(gemra_hw*, gemra_nvm_protected_block*, uint16_t*, uint32_t);

int32_t ForEachBlock(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t count, uint16_t* image,
                     uint32_t image_words, BLOCK_ROUTINE routine)
{
    if (blocks == nullptr) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    for (uint16_t i = 0; i < count; i++) {
        if (blocks[i].data == nullptr) {
            return GEMRA_ERR_INVALID_ARGUMENT;
        }
    }
    for (uint16_t i = 0; i < count; i++) {
        const int32_t status = routine(hw, &blocks[i], image, image_words);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    return GEMRA_SUCCESS;
}

}  // namespace

int32_t gemra_read_protected_blocks_generic(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t count,
                                            uint16_t* image, uint32_t image_words)
{
    GEMRA_TRACE();
    return ForEachBlock(hw, blocks, count, image, image_words,
                        hw->mac.type == gemra_mac_kavro ? gemra_read_protected_block_kavro
                                                        : gemra_read_protected_block_generic);
}

int32_t gemra_write_protected_blocks_generic(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t count,
                                             uint16_t* image, uint32_t image_words)
{
    GEMRA_TRACE();
    return ForEachBlock(hw, blocks, count, image, image_words,
                        hw->mac.type == gemra_mac_kavro ? gemra_write_protected_block_kavro
                                                        : gemra_write_protected_block_generic);
}

int32_t gemra_validate_protected_block(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                       uint32_t image_words, bool* skip)
{
    *skip = false;
    if (block->block_type != BLOCK_KIND_SIZE_HIGH_BYTE) {
        return GEMRA_SUCCESS;
    }
    uint16_t first = 0;
    gemra_nvm_protected_block one = *block;
    one.block_size = 1;
    one.data = &first;
    const int32_t status = gemra_read_protected_blocks(hw, &one, 1, image, image_words);
    if (status == GEMRA_SUCCESS && first != BLOCK_VALID_WORD) {
        *skip = true;
    }
    return status;
}

int32_t gemra_get_protected_blocks_from_table(gemra_hw* hw, gemra_nvm_protected_block* table, uint16_t table_count,
                                              gemra_nvm_protected_block* blocks, uint16_t* blocks_count,
                                              uint32_t kind_mask, uint16_t* image, uint32_t image_words)
{
    GEMRA_TRACE();
    uint16_t selected = 0;
    for (uint16_t i = 0; i < table_count; i++) {
        gemra_nvm_protected_block& row = table[i];
        if ((row.block_type & kind_mask) == 0) {
            continue;
        }
        if ((row.pointer & 0xFF) != 0) {
            uint16_t pointer = 0;
            if (gemra_read_nvm(hw, static_cast<uint16_t>(row.word_address), 1, &pointer) == GEMRA_SUCCESS &&
                pointer == 0xFFFF) {
                continue;
            }
        }
        bool skip = false;
        gemra_validate_protected_block(hw, &row, image, image_words, &skip);
        if (skip) {
            continue;
        }
        if (blocks != nullptr) {
            if (selected >= *blocks_count) {
                return GEMRA_ERR_NO_SPACE;
            }
            const int32_t status = gemra_get_protected_block_size(hw, &row, image, image_words);
            if (status != GEMRA_SUCCESS) {
                return status;
            }
            blocks[selected] = row;
        }
        selected++;
    }
    *blocks_count = selected;
    return GEMRA_SUCCESS;
}
