// The Penko generation's Shadow RAM through the firmware's host interface: word and
// buffer reads (the words come back in the manageability data registers) and writes,
// the checksum over the first 66 words and the sections their pointers name, its
// validation and update with the dump to flash, the parameters and the protected blocks.
#include <algorithm>
#include <array>
#include <span>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_penko.h"

namespace {

constexpr uint8_t SHADOW_READ = 0x31;
constexpr uint8_t SHADOW_WRITE = 0x33;
constexpr uint8_t SHADOW_DUMP = 0x36;
constexpr uint32_t SHADOW_COMMAND_BYTES = 16;
constexpr uint32_t SHADOW_DUMP_BYTES = 4;
constexpr uint32_t MAX_READ_WORDS = 512;
constexpr uint32_t REG_HI_DATA = 0x1580C;
constexpr uint32_t REG_EEC = 0x10010;
constexpr uint32_t EEC_SIZE_SHIFT = 11;
constexpr uint32_t EEC_SIZE_FIELD = 0xF;
constexpr uint32_t EEC_SIZE_BASE = 6;
constexpr uint32_t SEMAPHORE_DELAY = 10;
constexpr uint32_t RESOURCE_READ = TOLVA_SWFW_SYNC_EEPROM | TOLVA_SWFW_SYNC_HOST_INTERFACE;

constexpr uint16_t CHECKSUM_WORD = 0x3F;
constexpr uint16_t CHECKSUMMED_WORDS = 0x42;
constexpr uint16_t FIRST_POINTER = 0x02;
constexpr uint16_t LAST_POINTER = 0x0E;
constexpr uint16_t CHECKSUM_SUM = 0xBABA;
constexpr uint32_t SECTION_WINDOW = 256;

constexpr tolva_protected_block PROTECTED_BLOCKS[] = {
    {0x09, 0x1, 1, 1, 3, 0xFFFF, nullptr},          {0x0A, 0x1, 1, 1, 3, 0xFFFF, nullptr},
    {0x17, 0x80, 1, 0, 0, 0xFFFF, nullptr},         {0x28, 0x400, 1, 0, 6, 0xFFFF, nullptr},
    {0x27, 0x800, 1, 0, 9, 0xFFFF, nullptr},        {0x30, 0x40, 0, 0, 7, 0xFFFF, nullptr},
    {0x37, 0x2, 1, 0, 6, 0xFFFF, nullptr},          {0x38, 0x20, 0, 0, 1, 0x01EF, nullptr},
    {0x20, 0x1000, 1, 0, 0, 0xFFFF, nullptr},       {0x01, 0x20, 0, 0, 1, 0x8F0A, nullptr},
    {0x06, 0x4000, 1, 4, 4, 0xFFFF, nullptr},       {0x06, 0x20, 1, 0x10, 2, 0xFFFF, nullptr},
    {0x06, 0x20, 1, 0x1C, 1, 0xFFFF, nullptr},      {0x07, 0x8000, 1, 2, 1, 0x0008, nullptr},
    {0x08, 0x8000, 1, 2, 1, 0x0008, nullptr},       {0x09, 0x10000, 1, 4, 2, 0xFFFF, nullptr},
    {0x0A, 0x10000, 1, 4, 2, 0xFFFF, nullptr},      {0x09, 0x20000, 1, 6, 1, 0xFFFF, nullptr},
    {0x0A, 0x20000, 1, 6, 1, 0xFFFF, nullptr},      {0x10, 0x40000, 0, 0, 1, 0xFFFF, nullptr},
    {0x2C, 0x80000, 0, 0, 1, 0xFFFF, nullptr},      {0x2F, 0x100000, 1, 0, 0x200, 0xFFFF, nullptr},
    {0x06, 0x200000, 1, 8, 1, 0x0001, nullptr},     {0x06, 0x2000, 1, 0x0A, 1, 0x0020, nullptr},
    {0x06, 0x20, 1, 2, 1, 0xFFFF, nullptr},         {0x06, 0x20, 1, 0x20, 1, 0xFFFF, nullptr},
    {0x07, 0x8000, 1, 0, 2, 0xFFFF, nullptr},       {0x08, 0x8000, 1, 0, 2, 0xFFFF, nullptr},
    {0x09, 0x20, 1, 0, 1, 0xFFFF, nullptr},         {0x0A, 0x20, 1, 0, 1, 0xFFFF, nullptr},
    {0x25, 0x20, 0, 0, 2, 0xFFFF, nullptr},
};
static_assert(std::size(PROTECTED_BLOCKS) == 31);

using ShadowCommand = std::array<uint8_t, SHADOW_COMMAND_BYTES>;

void PutBig(uint8_t* At, uint32_t Value, uint32_t Bytes)
{
    for (uint32_t i = 0; i < Bytes; i++) {
        At[i] = static_cast<uint8_t>(Value >> (8 * (Bytes - 1 - i)));
    }
}

// The command's code, its length byte, the placeholder checksum and the byte address and
// count.
ShadowCommand Command(uint8_t Code, uint8_t Length, uint32_t Word, uint32_t Words)
{
    ShadowCommand command{};
    command[0] = Code;
    command[1] = Length;
    command[3] = 0xFF;
    PutBig(&command[4], Word * 2, 4);
    PutBig(&command[8], Words * 2, 2);
    return command;
}

int32_t Acquire(tolva_hw* hw, uint32_t Mask)
{
    return hw->mac.ops.acquire_swfw_sync != nullptr ? hw->mac.ops.acquire_swfw_sync(hw, Mask) : TOLVA_SUCCESS;
}

void Release(tolva_hw* hw, uint32_t Mask)
{
    if (hw->mac.ops.release_swfw_sync != nullptr) {
        hw->mac.ops.release_swfw_sync(hw, Mask);
    }
}

// Words from the data registers: two to a dword, the low half first.
void CopyReadWords(tolva_hw* hw, uint16_t* Data, uint32_t Words)
{
    for (uint32_t i = 0; i < Words; i += 2) {
        const uint32_t value = tolva_read_reg(hw, REG_HI_DATA + 2 * i);
        Data[i] = static_cast<uint16_t>(value);
        if (i + 1 < Words) {
            Data[i + 1] = static_cast<uint16_t>(value >> 16);
        }
    }
}

// Where a section's words come from: the image, or 256-word windows of the device.
class SectionReader {
public:
    SectionReader(tolva_hw* hw, const uint16_t* Image, uint32_t Size) : Hw(hw), Image(Image), Size(Size) {}
    // The word at At, or a failure status (the read's, or -5 past the image). Left is what
    // the section still needs from At: a later window reads no more than that.
    int32_t Word(uint32_t At, uint32_t Left, uint16_t* Value)
    {
        if (Image != nullptr) {
            if (At >= Size) {
                return TOLVA_ERR_PARAM;
            }
            *Value = Image[At];
            return TOLVA_SUCCESS;
        }
        if (At < First || At >= First + Loaded) {
            Loaded = Loaded == 0 ? SECTION_WINDOW : std::min(SECTION_WINDOW, Left);
            First = At;
            const int32_t status = tolva_read_ee_hostif_buffer_Penko(Hw, static_cast<uint16_t>(At),
                                                                     static_cast<uint16_t>(Loaded), Window.data());
            if (status != TOLVA_SUCCESS) {
                Loaded = 0;
                TOLVA_DEBUG("%s: Failed to read EEPROM image\n", "tolva_checksum_ptr_penko");
                return status;
            }
        }
        *Value = Window[At - First];
        return TOLVA_SUCCESS;
    }

private:
    tolva_hw* Hw;
    const uint16_t* Image;
    uint32_t Size;
    std::array<uint16_t, SECTION_WINDOW> Window{};
    uint32_t First = 0;
    uint32_t Loaded = 0;
};

// Adds one pointed-to section to Sum: Fixed words at the pointer, or the length word's
// count after it.
int32_t ChecksumSection(tolva_hw* hw, uint16_t Pointer, uint32_t Fixed, uint16_t* Sum, const uint16_t* Image,
                        uint32_t Size)
{
    if (Image != nullptr && Pointer >= Size) {
        return TOLVA_ERR_PARAM;
    }
    SectionReader reader(hw, Image, Size);
    uint32_t first = Pointer;
    uint32_t length = Fixed;
    if (Fixed == 0) {
        uint16_t word = 0;
        const int32_t status = reader.Word(Pointer, SECTION_WINDOW, &word);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        if (word == 0 || word == 0xFFFF || uint32_t{Pointer} + word >= hw->eeprom.word_size) {
            return TOLVA_SUCCESS;
        }
        first = Pointer + 1u;
        length = word;
    }
    // An image section must lie inside the image; nothing is added otherwise.
    if (Image != nullptr && first + length > Size) {
        return TOLVA_ERR_PARAM;
    }
    uint16_t sum = *Sum;
    for (uint32_t i = 0; i < length; i++) {
        uint16_t word = 0;
        const int32_t status = reader.Word(first + i, length - i, &word);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        sum = static_cast<uint16_t>(sum + word);
    }
    *Sum = sum;
    return TOLVA_SUCCESS;
}

}  // namespace

int32_t tolva_init_eeprom_params_Penko(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_eeprom_info& eeprom = hw->eeprom;
    if (eeprom.type != tolva_eeprom_uninitialized) {
        return TOLVA_SUCCESS;
    }
    eeprom.type = tolva_flash;
    eeprom.semaphore_delay = SEMAPHORE_DELAY;
    const uint32_t field = (tolva_read_reg(hw, REG_EEC) >> EEC_SIZE_SHIFT) & EEC_SIZE_FIELD;
    eeprom.word_size = static_cast<uint16_t>(1u << (field + EEC_SIZE_BASE));
    TOLVA_DEBUG("%s: Eeprom params: type = %d, size = %d\n", __func__, eeprom.type, eeprom.word_size);
    return TOLVA_SUCCESS;
}

int32_t tolva_read_ee_hostif_Penko(tolva_hw* hw, uint16_t Offset, uint16_t* Data)
{
    TOLVA_TRACE();
    int32_t status = Acquire(hw, RESOURCE_READ);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    const ShadowCommand command = Command(SHADOW_READ, 0x06, Offset, 1);
    status = tolva_hic_unlocked(hw, command.data(), SHADOW_COMMAND_BYTES, TOLVA_HI_COMMAND_TIMEOUT);
    if (status == TOLVA_SUCCESS) {
        *Data = static_cast<uint16_t>(tolva_read_reg(hw, REG_HI_DATA));
    }
    Release(hw, RESOURCE_READ);
    return status;
}

int32_t tolva_read_ee_hostif_buffer_Penko(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data)
{
    TOLVA_TRACE();
    int32_t status = Acquire(hw, RESOURCE_READ);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: EEPROM read buffer - semaphore failed\n", __func__);
        return status;
    }
    for (uint32_t done = 0; done < Words;) {
        const uint32_t chunk = std::min<uint32_t>(Words - done, MAX_READ_WORDS);
        const ShadowCommand command = Command(SHADOW_READ, 0x06, Offset + done, chunk);
        status = tolva_hic_unlocked(hw, command.data(), SHADOW_COMMAND_BYTES, TOLVA_HI_COMMAND_TIMEOUT);
        if (status != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: Host interface command failed\n", __func__);
            break;
        }
        CopyReadWords(hw, Data + done, chunk);
        done += chunk;
    }
    Release(hw, RESOURCE_READ);
    return status;
}

int32_t tolva_write_ee_hostif_data_Penko(tolva_hw* hw, uint16_t Offset, uint16_t Data)
{
    TOLVA_TRACE();
    ShadowCommand command = Command(SHADOW_WRITE, 0x0A, Offset, 1);
    command[12] = static_cast<uint8_t>(Data);
    command[13] = static_cast<uint8_t>(Data >> 8);
    const int32_t status =
        tolva_host_interface_command(hw, command.data(), SHADOW_COMMAND_BYTES, TOLVA_HI_COMMAND_TIMEOUT, true);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: for offset %04x failed with status %d\n", __func__, Offset, status);
        return status;
    }
    if (command[2] != TOLVA_HI_STATUS_SUCCESS) {
        TOLVA_DEBUG("%s: for offset %04x host interface return status %02x\n", __func__, Offset, command[2]);
        return TOLVA_ERR_HOST_INTERFACE_COMMAND;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_write_ee_hostif_Penko(tolva_hw* hw, uint16_t Offset, uint16_t Data)
{
    TOLVA_TRACE();
    if (Acquire(hw, TOLVA_SWFW_SYNC_EEPROM) != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: write ee hostif failed to get semaphore", __func__);
        return TOLVA_ERR_SWFW_SYNC;
    }
    const int32_t status = tolva_write_ee_hostif_data_Penko(hw, Offset, Data);
    Release(hw, TOLVA_SWFW_SYNC_EEPROM);
    return status;
}

int32_t tolva_write_ee_hostif_buffer_Penko(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data)
{
    TOLVA_TRACE();
    int32_t status = Acquire(hw, TOLVA_SWFW_SYNC_EEPROM);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: EEPROM write buffer - semaphore failed\n", __func__);
        return status;
    }
    for (uint32_t i = 0; i < Words; i++) {
        status = tolva_write_ee_hostif_data_Penko(hw, static_cast<uint16_t>(Offset + i), Data[i]);
        if (status != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: Eeprom buffered write failed\n", __func__);
            break;
        }
    }
    Release(hw, TOLVA_SWFW_SYNC_EEPROM);
    return status;
}

int32_t tolva_calc_checksum_Penko(tolva_hw* hw, const uint16_t* Image, uint32_t Size)
{
    TOLVA_TRACE();
    if (hw->eeprom.ops.init_params != nullptr) {
        hw->eeprom.ops.init_params(hw);
    }
    std::array<uint16_t, CHECKSUMMED_WORDS> read{};
    const uint16_t* words = Image;
    if (Image != nullptr && Size < CHECKSUMMED_WORDS) {
        return TOLVA_ERR_PARAM;
    }
    if (Image == nullptr) {
        const int32_t status = tolva_read_ee_hostif_buffer_Penko(hw, 0, CHECKSUMMED_WORDS, read.data());
        if (status != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: Failed to read EEPROM image\n", __func__);
            return status;
        }
        words = read.data();
    }
    uint16_t sum = 0;
    for (uint16_t at = 0; at < CHECKSUMMED_WORDS; at++) {
        sum = static_cast<uint16_t>(sum + (at == CHECKSUM_WORD ? 0 : words[at]));
    }
    for (uint16_t pointer = FIRST_POINTER; pointer <= LAST_POINTER; pointer++) {
        const uint16_t at = words[pointer];
        if (pointer == 0x04 || pointer == 0x05 || at == 0 || at == 0xFFFF || at >= hw->eeprom.word_size) {
            continue;
        }
        const uint32_t fixed = pointer == 0x06 ? 36 : (pointer == 0x07 || pointer == 0x08) ? 8 : 0;
        const int32_t status = ChecksumSection(hw, at, fixed, &sum, Image, Size);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
    }
    return static_cast<uint16_t>(CHECKSUM_SUM - sum);
}

int32_t tolva_calc_eeprom_checksum_Penko(tolva_hw* hw) { return tolva_calc_checksum_Penko(hw, nullptr, 0); }

int32_t tolva_validate_eeprom_checksum_Penko(tolva_hw* hw, uint16_t* Checksum)
{
    TOLVA_TRACE();
    uint16_t word = 0;
    int32_t status = hw->eeprom.ops.read(hw, 0, &word);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: EEPROM read failed\n", __func__);
        return status;
    }
    const int32_t computed = hw->eeprom.ops.calc_checksum(hw);
    if (computed < 0) {
        return computed;
    }
    uint16_t stored = 0;
    status = tolva_read_ee_hostif_Penko(hw, CHECKSUM_WORD, &stored);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (stored != static_cast<uint16_t>(computed)) {
        TOLVA_DEBUG("%s: Invalid EEPROM checksum\n", __func__);
        status = TOLVA_ERR_EEPROM_CHECKSUM;
    }
    if (Checksum != nullptr) {
        *Checksum = static_cast<uint16_t>(computed);
    }
    return status;
}

int32_t tolva_update_eeprom_checksum_Penko(tolva_hw* hw)
{
    TOLVA_TRACE();
    uint16_t word = 0;
    int32_t status = tolva_read_ee_hostif_Penko(hw, 0, &word);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: EEPROM read failed\n", __func__);
        return status;
    }
    const int32_t computed = tolva_calc_eeprom_checksum_Penko(hw);
    if (computed < 0) {
        return computed;
    }
    status = tolva_write_ee_hostif_Penko(hw, CHECKSUM_WORD, static_cast<uint16_t>(computed));
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    return tolva_update_flash_Penko(hw);
}

int32_t tolva_update_flash_Penko(tolva_hw* hw)
{
    TOLVA_TRACE();
    uint8_t command[SHADOW_DUMP_BYTES] = {SHADOW_DUMP, 0, 0, 0xFF};
    return tolva_host_interface_command(hw, command, SHADOW_DUMP_BYTES, TOLVA_HI_COMMAND_TIMEOUT, false);
}

int32_t tolva_get_protected_blocks_Penko(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t* Count, uint32_t Mask,
                                         uint16_t* Image, uint32_t Size)
{
    TOLVA_TRACE();
    if (Count == nullptr) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    return tolva_get_protected_blocks_from_table(hw, PROTECTED_BLOCKS, std::size(PROTECTED_BLOCKS), Blocks, Count, Mask,
                                                 Image, Size);
}
