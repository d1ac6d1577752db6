// The `tolva` layer's reading of the EEPROM image: the 0xBABA checksum over the first 64
// words and the sections the pointer words name, the board part number in its string and
// old formats and as raw words, the protected blocks an image update carries over (on the
// device or in an image in memory), and the NVM version record with the ETrack ID.
#include <algorithm>
#include <cstdio>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_osdep.h"

namespace {

constexpr uint16_t WORD_CONTROL = 0x00;
constexpr uint16_t WORD_FIRST_POINTER = 0x03;
constexpr uint16_t WORD_LAST_POINTER = 0x0E;
constexpr uint16_t WORD_PBA_0 = 0x15;
constexpr uint16_t WORD_PBA_1 = 0x16;
constexpr uint16_t WORD_OROM_POINTER = 0x17;
constexpr uint16_t WORD_VERSION_NEW = 0x18;
constexpr uint16_t WORD_VERSION_EXT = 0x19;
constexpr uint16_t WORD_OEM_POINTER = 0x1B;
constexpr uint16_t WORD_AUX_VERSION = 0x29;
constexpr uint16_t WORD_VERSION_OLD = 0x2A;
constexpr uint16_t WORD_ETRACK_LOW = 0x2D;
constexpr uint16_t WORD_ETRACK_HIGH = 0x2E;
constexpr uint16_t CHECKSUM_SUM = 0xBABA;
constexpr uint16_t PBA_STRING_MARK = 0xFAFA;
constexpr uint32_t PBA_IMAGE_WORDS = 23;  // an image must reach the part-number words
constexpr uint32_t PBA_OLD_FORMAT_BYTES = 11;
constexpr uint16_t OROM_VERSION_OFFSET = 0x83;
constexpr uint16_t PROTECTED_4K_SIGNATURE = 0x4C56;

constexpr uint32_t BLOCK_TYPE_128 = 128;
constexpr uint32_t BLOCK_TYPE_512 = 512;
constexpr uint32_t BLOCK_TYPE_4096 = 4096;

bool Unset(uint16_t Pointer) { return Pointer == 0 || Pointer == 0xFFFF; }

// A word of the image when one is given, else of the device.
int32_t ReadWord(tolva_hw* hw, const uint16_t* Image, uint32_t Size, uint32_t Offset, uint16_t* Value)
{
    if (Image != nullptr) {
        if (Offset >= Size) {
            return TOLVA_ERR_INVALID_ARGUMENT;
        }
        *Value = Image[Offset];
        return TOLVA_SUCCESS;
    }
    return tolva_read_eeprom(hw, static_cast<uint16_t>(Offset), Value);
}

// A device word; a failed read prints Message with the caller's name.
int32_t ReadReported(tolva_hw* hw, uint16_t Offset, uint16_t* Value, const char* Function, const char* Message)
{
    const int32_t status = tolva_read_eeprom(hw, Offset, Value);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG(Message, Function);
    }
    return status;
}
constexpr const char* READ_FAILED = "%s: EEPROM read failed\n";
constexpr const char* NVM_READ_ERROR = "%s: NVM Read Error\n";

// Word 0 is read first to prove the EEPROM answers; then the generation's checksum.
int32_t ComputeChecksum(tolva_hw* hw, const char* Function, int32_t* Computed)
{
    uint16_t control = 0;
    const int32_t status = ReadReported(hw, WORD_CONTROL, &control, Function, READ_FAILED);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    *Computed = hw->eeprom.ops.calc_checksum != nullptr ? hw->eeprom.ops.calc_checksum(hw) : -1;
    return *Computed < 0 ? *Computed : TOLVA_SUCCESS;
}

char HexDigit(uint8_t Value) { return static_cast<char>(Value < 10 ? '0' + Value : 'A' + Value - 10); }

// Where a block starts: its word, or its pointer's value plus the offset (0xFFFF unset).
int32_t BlockStart(tolva_hw* hw, const tolva_protected_block* Block, const uint16_t* Image, uint32_t Size,
                   uint32_t* Start, bool* Unmerged)
{
    *Unmerged = false;
    if (Block->is_pointer == 0) {
        *Start = Block->word_address;
        return TOLVA_SUCCESS;
    }
    uint16_t pointer = 0;
    const int32_t status = ReadWord(hw, Image, Size, Block->word_address, &pointer);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    *Unmerged = pointer == 0xFFFF;
    *Start = uint32_t{pointer} + Block->pointer_offset;
    return TOLVA_SUCCESS;
}

int32_t ForEachBlock(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t Count, uint16_t* Image, uint32_t Size,
                     int32_t (*Each)(tolva_hw*, tolva_protected_block*, uint16_t*, uint32_t))
{
    if (Blocks == nullptr) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    for (uint16_t i = 0; i < Count; i++) {
        if (Blocks[i].data == nullptr) {
            return TOLVA_ERR_INVALID_ARGUMENT;
        }
    }
    for (uint16_t i = 0; i < Count; i++) {
        const int32_t status = Each(hw, &Blocks[i], Image, Size);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
    }
    return TOLVA_SUCCESS;
}

// Bits 12-15, 4-11 and 0-3 of a version word, all ones when it cannot be read.
struct VersionFields {
    uint16_t Major, Minor, Id;
};
VersionFields SplitVersion(tolva_hw* hw, uint16_t Word, bool WithId)
{
    uint16_t value = 0;
    if (tolva_read_eeprom(hw, Word, &value) != TOLVA_SUCCESS) {
        return {0xF, 0xFF, 0xF};
    }
    if (WithId) {
        return {static_cast<uint16_t>(value >> 12), static_cast<uint16_t>((value >> 4) & 0xFF),
                static_cast<uint16_t>(value & 0xF)};
    }
    return {static_cast<uint16_t>(value >> 12), static_cast<uint16_t>(value & 0xFF), 0};
}

}  // namespace

// ---- checksum ----

int32_t tolva_calc_eeprom_checksum_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    uint16_t sum = 0;
    for (uint16_t word = 0; word < TOLVA_EEPROM_CHECKSUM_WORD; word++) {
        uint16_t value = 0;
        if (ReadReported(hw, word, &value, __func__, READ_FAILED) != TOLVA_SUCCESS) {
            return -1;
        }
        sum = static_cast<uint16_t>(sum + value);
    }
    for (uint16_t word = WORD_FIRST_POINTER; word <= WORD_LAST_POINTER; word++) {
        uint16_t pointer = 0;
        uint16_t length = 0;
        if (ReadReported(hw, word, &pointer, __func__, READ_FAILED) != TOLVA_SUCCESS) {
            return -1;
        }
        if (Unset(pointer)) {
            continue;
        }
        if (ReadReported(hw, pointer, &length, __func__, READ_FAILED) != TOLVA_SUCCESS) {
            return -1;
        }
        if (Unset(length)) {
            continue;
        }
        for (uint32_t at = pointer + 1u; at <= uint32_t{pointer} + length; at++) {
            uint16_t value = 0;
            if (ReadReported(hw, static_cast<uint16_t>(at), &value, __func__, READ_FAILED) != TOLVA_SUCCESS) {
                return -1;
            }
            sum = static_cast<uint16_t>(sum + value);
        }
    }
    return static_cast<uint16_t>(CHECKSUM_SUM - sum);
}

int32_t tolva_validate_eeprom_checksum_generic(tolva_hw* hw, uint16_t* Checksum)
{
    TOLVA_TRACE();
    int32_t computed = 0;
    int32_t status = ComputeChecksum(hw, __func__, &computed);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    uint16_t stored = 0;
    status = ReadReported(hw, TOLVA_EEPROM_CHECKSUM_WORD, &stored, __func__, READ_FAILED);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (Checksum != nullptr) {
        *Checksum = static_cast<uint16_t>(computed);
    }
    return stored == static_cast<uint16_t>(computed) ? TOLVA_SUCCESS : TOLVA_ERR_EEPROM_CHECKSUM;
}

int32_t tolva_update_eeprom_checksum_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    int32_t computed = 0;
    const int32_t status = ComputeChecksum(hw, __func__, &computed);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    return tolva_write_eeprom(hw, TOLVA_EEPROM_CHECKSUM_WORD, static_cast<uint16_t>(computed));
}

// ---- part number ----

int32_t tolva_read_pba_string_generic(tolva_hw* hw, uint8_t* Text, uint32_t Size)
{
    TOLVA_TRACE();
    if (Text == nullptr) {
        TOLVA_DEBUG("%s: PBA string buffer was null\n", __func__);
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    uint16_t data = 0;
    uint16_t pointer = 0;
    int32_t status = ReadReported(hw, WORD_PBA_0, &data, __func__, NVM_READ_ERROR);
    if (status == TOLVA_SUCCESS) {
        status = ReadReported(hw, WORD_PBA_1, &pointer, __func__, NVM_READ_ERROR);
    }
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (data != PBA_STRING_MARK) {
        TOLVA_DEBUG("%s: NVM PBA number is not stored as string\n", __func__);
        if (Size < PBA_OLD_FORMAT_BYTES) {
            TOLVA_DEBUG("%s: PBA string buffer too small\n", __func__);
            return TOLVA_ERR_NO_SPACE;
        }
        const uint8_t nibbles[10] = {static_cast<uint8_t>(data >> 12),         static_cast<uint8_t>((data >> 8) & 0xF),
                                     static_cast<uint8_t>((data >> 4) & 0xF),  static_cast<uint8_t>(data & 0xF),
                                     static_cast<uint8_t>(pointer >> 12),      static_cast<uint8_t>((pointer >> 8) & 0xF),
                                     0,                                        0,
                                     static_cast<uint8_t>((pointer >> 4) & 0xF), static_cast<uint8_t>(pointer & 0xF)};
        for (uint32_t i = 0; i < 10; i++) {
            Text[i] = static_cast<uint8_t>(HexDigit(nibbles[i]));
        }
        Text[6] = '-';
        Text[10] = 0;
        return TOLVA_SUCCESS;
    }
    uint16_t length = 0;
    status = ReadReported(hw, pointer, &length, __func__, NVM_READ_ERROR);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (length == 0 || length == 0xFFFF || length > hw->eeprom.word_size) {
        TOLVA_DEBUG("%s: NVM PBA number section invalid length\n", __func__);
        return TOLVA_ERR_PBA_SECTION;
    }
    if (Size < 2u * length - 1) {
        TOLVA_DEBUG("%s: PBA string buffer too small\n", __func__);
        return TOLVA_ERR_NO_SPACE;
    }
    uint32_t out = 0;
    for (uint32_t word = 1; word < length; word++) {
        uint16_t value = 0;
        status = ReadReported(hw, static_cast<uint16_t>(pointer + word), &value, __func__, NVM_READ_ERROR);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        Text[out++] = static_cast<uint8_t>(value >> 8);
        Text[out++] = static_cast<uint8_t>(value & 0xFF);
    }
    Text[out] = 0;
    return TOLVA_SUCCESS;
}

int32_t tolva_read_pba_num_generic(tolva_hw* hw, uint32_t* Number)
{
    TOLVA_TRACE();
    uint16_t data = 0;
    int32_t status = ReadReported(hw, WORD_PBA_0, &data, __func__, NVM_READ_ERROR);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (data == PBA_STRING_MARK) {
        TOLVA_DEBUG("%s: NVM Not supported\n", __func__);
        return TOLVA_NOT_IMPLEMENTED;
    }
    uint16_t low = 0;
    status = ReadReported(hw, WORD_PBA_1, &low, __func__, NVM_READ_ERROR);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    *Number = uint32_t{data} << 16 | low;
    return TOLVA_SUCCESS;
}

// ---- part number as raw words ----

namespace {

// Words 0x15 and 0x16, from the image (which must reach them) or the device.
int32_t ReadPbaWords(tolva_hw* hw, const uint16_t* Image, uint32_t Size, uint16_t* Words)
{
    if (Image == nullptr) {
        return tolva_read_eeprom_buffer(hw, WORD_PBA_0, 2, Words);
    }
    if (Size < PBA_IMAGE_WORDS) {
        return TOLVA_ERR_PARAM;
    }
    Words[0] = Image[WORD_PBA_0];
    Words[1] = Image[WORD_PBA_1];
    return TOLVA_SUCCESS;
}

bool BadBlockLength(uint16_t Length) { return Length == 0 || Length == 0xFFFF; }

// A block of Length words at Pointer lies inside an image of Size words.
bool BlockInImage(uint16_t Pointer, uint16_t Length, uint32_t Size) { return uint32_t{Pointer} + Length <= Size; }

}  // namespace

int32_t tolva_get_pba_block_size(tolva_hw* hw, uint16_t* Image, uint32_t Size, uint16_t* Length)
{
    TOLVA_TRACE();
    uint16_t words[2] = {};
    int32_t status = ReadPbaWords(hw, Image, Size, words);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    uint16_t length = 0;
    if (words[0] == PBA_STRING_MARK) {
        if (Image != nullptr) {
            if (words[1] >= Size) {
                return TOLVA_ERR_PARAM;
            }
            length = Image[words[1]];
        } else if ((status = tolva_read_eeprom(hw, words[1], &length)) != TOLVA_SUCCESS) {
            return status;
        }
        if (BadBlockLength(length)) {
            return TOLVA_ERR_PBA_SECTION;
        }
    }
    if (Length != nullptr) {
        *Length = length;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_read_pba_raw(tolva_hw* hw, uint16_t* Image, uint32_t Size, uint16_t Largest, tolva_pba_info* Pba)
{
    TOLVA_TRACE();
    if (Pba == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    int32_t status = ReadPbaWords(hw, Image, Size, Pba->word);
    if (status != TOLVA_SUCCESS || Pba->word[0] != PBA_STRING_MARK) {
        return status;
    }
    if (Pba->pba_block == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    uint16_t length = 0;
    if ((status = tolva_get_pba_block_size(hw, Image, Size, &length)) != TOLVA_SUCCESS) {
        return status;
    }
    // The block goes to the caller only whole: it must fit there, and in the image.
    const uint16_t pointer = Pba->word[1];
    if (length > Largest || (Image != nullptr && !BlockInImage(pointer, length, Size))) {
        return TOLVA_ERR_PARAM;
    }
    if (Image == nullptr) {
        return tolva_read_eeprom_buffer(hw, pointer, length, Pba->pba_block);
    }
    std::copy_n(Image + pointer, length, Pba->pba_block);
    return TOLVA_SUCCESS;
}

int32_t tolva_write_pba_raw(tolva_hw* hw, uint16_t* Image, uint32_t Size, tolva_pba_info* Pba)
{
    TOLVA_TRACE();
    if (Pba == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    const bool block = Pba->word[0] == PBA_STRING_MARK;
    const uint16_t pointer = Pba->word[1];
    uint16_t length = 0;
    // Everything is checked before the first word is written, so that a refused record
    // leaves the part number as it was.
    if (block) {
        if (Pba->pba_block == nullptr) {
            return TOLVA_ERR_PARAM;
        }
        length = Pba->pba_block[0];
        if (BadBlockLength(length)) {
            return TOLVA_ERR_PBA_SECTION;
        }
    }
    if (Image == nullptr) {
        const int32_t status = tolva_write_eeprom_buffer(hw, WORD_PBA_0, 2, Pba->word);
        if (status != TOLVA_SUCCESS || !block) {
            return status;
        }
        return tolva_write_eeprom_buffer(hw, pointer, length, Pba->pba_block);
    }
    if (Size < PBA_IMAGE_WORDS || (block && !BlockInImage(pointer, length, Size))) {
        return TOLVA_ERR_PARAM;
    }
    Image[WORD_PBA_0] = Pba->word[0];
    Image[WORD_PBA_1] = Pba->word[1];
    if (block) {
        std::copy_n(Pba->pba_block, length, Image + pointer);
    }
    return TOLVA_SUCCESS;
}

// ---- protected blocks ----

int32_t tolva_get_protected_block_size_generic(tolva_hw* hw, tolva_protected_block* Block, uint16_t* Image,
                                               uint32_t Size)
{
    TOLVA_TRACE();
    if (Block == nullptr) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    if (Block->size != 0) {
        return TOLVA_SUCCESS;
    }
    uint32_t base = 0;
    if (Block->is_pointer != 0) {
        uint16_t pointer = 0;
        const int32_t status = ReadWord(hw, Image, Size, Block->word_address, &pointer);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        if (pointer == 0xFFFF) {
            Block->size = 0;
            return TOLVA_SUCCESS;
        }
        base = pointer;
    }
    uint16_t word = 0;
    if (Block->type == BLOCK_TYPE_512) {
        // The block's first word counts the words after it; the size is taken even from a
        // failed read.
        const int32_t status = ReadWord(hw, Image, Size, base, &word);
        Block->size = uint32_t{word} + 1;
        return status;
    }
    const int32_t status = ReadWord(hw, Image, Size, base + 1, &word);
    switch (Block->type) {
    case BLOCK_TYPE_4096:
        if (status == TOLVA_SUCCESS) {
            Block->size = word >> 9;
        }
        return status;
    case BLOCK_TYPE_128:
        if (status == TOLVA_SUCCESS) {
            Block->size = word >> 1;
        }
        return status;
    default:
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
}

int32_t tolva_read_eeprom_protected_block_generic(tolva_hw* hw, tolva_protected_block* Block, uint16_t* Image,
                                                  uint32_t Size)
{
    if (Block == nullptr || Block->data == nullptr) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    uint32_t start = 0;
    bool unset = false;
    const int32_t status = BlockStart(hw, Block, Image, Size, &start, &unset);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (Image != nullptr) {
        if (start + Block->size > Size) {
            return TOLVA_ERR_INVALID_ARGUMENT;
        }
        for (uint32_t i = 0; i < Block->size; i++) {
            Block->data[i] = Image[start + i];
        }
        return TOLVA_SUCCESS;
    }
    return tolva_read_eeprom_buffer(hw, static_cast<uint16_t>(start), static_cast<uint16_t>(Block->size), Block->data);
}

int32_t tolva_write_eeprom_protected_block_generic(tolva_hw* hw, tolva_protected_block* Block, uint16_t* Image,
                                                   uint32_t Size)
{
    if (Block == nullptr || Block->data == nullptr) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    uint32_t start = 0;
    bool unset = false;
    int32_t status = BlockStart(hw, Block, Image, Size, &start, &unset);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (unset) {
        TOLVA_DEBUG("%s: Cannot merge record %d", __func__, Block->type);
        return TOLVA_SUCCESS;
    }
    const uint32_t end = start + Block->size;
    if ((Image != nullptr && end > Size) || end > hw->eeprom.word_size) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    for (uint32_t i = 0; i < Block->size; i++) {
        // The bits outside the mask are the new image's: the image's own word when the
        // merge goes into an image, the device's word otherwise.
        uint16_t current = 0;
        if (Image != nullptr) {
            current = Image[start + i];
        } else {
            status = tolva_read_eeprom(hw, static_cast<uint16_t>(start + i), &current);
            if (status != TOLVA_SUCCESS) {
                return status;
            }
        }
        const uint16_t merged =
            static_cast<uint16_t>((current & ~Block->write_mask) | (Block->data[i] & Block->write_mask));
        if (Image != nullptr) {
            Image[start + i] = merged;
            continue;
        }
        status = tolva_write_eeprom(hw, static_cast<uint16_t>(start + i), merged);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_read_protected_blocks_generic(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t Count,
                                            uint16_t* Image, uint32_t Size)
{
    TOLVA_TRACE();
    return ForEachBlock(hw, Blocks, Count, Image, Size, tolva_read_eeprom_protected_block_generic);
}

int32_t tolva_write_protected_blocks_generic(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t Count,
                                             uint16_t* Image, uint32_t Size)
{
    TOLVA_TRACE();
    return ForEachBlock(hw, Blocks, Count, Image, Size, tolva_write_eeprom_protected_block_generic);
}

int32_t tolva_validate_protected_block(tolva_hw* hw, const tolva_protected_block* Block, uint16_t* Image,
                                       uint32_t Size, bool* Skip)
{
    *Skip = false;
    if (Block->type != BLOCK_TYPE_4096) {
        return TOLVA_SUCCESS;
    }
    uint16_t first = 0;
    tolva_protected_block copy = *Block;
    copy.size = 1;
    copy.data = &first;
    const int32_t status = tolva_read_protected_blocks(hw, &copy, 1, Image, Size);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    *Skip = first != PROTECTED_4K_SIGNATURE;
    return TOLVA_SUCCESS;
}

int32_t tolva_get_protected_blocks_from_table(tolva_hw* hw, const tolva_protected_block* Table, uint16_t Entries,
                                              tolva_protected_block* Blocks, uint16_t* Count, uint32_t Mask,
                                              uint16_t* Image, uint32_t Size)
{
    TOLVA_TRACE();
    uint16_t found = 0;
    for (uint16_t i = 0; i < Entries; i++) {
        const tolva_protected_block& entry = Table[i];
        if ((entry.type & Mask) == 0) {
            continue;
        }
        if (entry.is_pointer != 0) {
            uint16_t pointer = 0;
            const int32_t status = ReadWord(hw, Image, Size, entry.word_address, &pointer);
            if (status != TOLVA_SUCCESS) {
                return status;
            }
            if (pointer == 0xFFFF) {
                continue;
            }
        }
        bool skip = false;
        const int32_t status = tolva_validate_protected_block(hw, &entry, Image, Size, &skip);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        if (skip) {
            continue;
        }
        if (Blocks != nullptr) {
            if (found >= *Count) {
                return TOLVA_ERR_NO_SPACE;
            }
            Blocks[found] = entry;
            const int32_t sized = tolva_get_protected_block_size(hw, &Blocks[found], Image, Size);
            found++;
            if (sized != TOLVA_SUCCESS) {
                *Count = found;
                return sized;
            }
            continue;
        }
        found++;
    }
    *Count = found;
    return TOLVA_SUCCESS;
}

// ---- NVM version ----

void tolva_get_etrack_id(tolva_hw* hw, tolva_nvm_version* Version)
{
    uint16_t low = 0xFFFF;
    uint16_t high = 0xFFFF;
    if (tolva_read_eeprom(hw, WORD_ETRACK_LOW, &low) != TOLVA_SUCCESS) {
        low = 0xFFFF;
    }
    const bool highRead = tolva_read_eeprom(hw, WORD_ETRACK_HIGH, &high) == TOLVA_SUCCESS;
    if (!highRead) {
        high = 0xFFFF;
    }
    Version->etrack_id = highRead && (high & 0x8000) == 0 ? uint32_t{low} << 16 | high : uint32_t{high} << 16 | low;
}

void tolva_get_orom_version(tolva_hw* hw, tolva_nvm_version* Version)
{
    uint16_t pointer = 0;
    if (tolva_read_eeprom(hw, WORD_OROM_POINTER, &pointer) != TOLVA_SUCCESS || Unset(pointer)) {
        return;
    }
    uint16_t a = 0xFFFF;
    uint16_t b = 0xFFFF;
    if (tolva_read_eeprom(hw, static_cast<uint16_t>(pointer + OROM_VERSION_OFFSET), &a) != TOLVA_SUCCESS ||
        tolva_read_eeprom(hw, static_cast<uint16_t>(pointer + OROM_VERSION_OFFSET + 1), &b) != TOLVA_SUCCESS) {
        return;
    }
    if (a == 0xFFFF || b == 0xFFFF || (a == 0 && b == 0)) {
        return;
    }
    Version->or_valid = 1;
    Version->or_major = static_cast<uint8_t>(a >> 8);
    Version->or_build = static_cast<uint16_t>((a << 8) | (b >> 8));
    Version->or_patch = static_cast<uint8_t>(b & 0xFF);
}

void tolva_get_oem_version(tolva_hw* hw, tolva_nvm_version* Version)
{
    uint16_t pointer = 0;
    if (tolva_read_eeprom(hw, WORD_OEM_POINTER, &pointer) != TOLVA_SUCCESS || Unset(pointer)) {
        return;
    }
    uint16_t words[4] = {};
    for (uint16_t i = 0; i < 4; i++) {
        if (tolva_read_eeprom(hw, static_cast<uint16_t>(pointer + i), &words[i]) != TOLVA_SUCCESS) {
            return;
        }
    }
    if (words[0] != 3 || (words[1] & 0xF) != 0 || words[2] == 0xFFFF || words[3] == 0xFFFF ||
        (words[2] == 0 && words[3] == 0)) {
        return;
    }
    Version->oem_major = static_cast<uint16_t>((words[2] >> 8) | (words[2] << 8));
    Version->oem_minor = words[3];
    Version->oem_valid = 1;
}

void tolva_get_nvm_version(tolva_hw* hw, tolva_nvm_version* Version)
{
    TOLVA_TRACE();
    *Version = tolva_nvm_version{};
    const uint32_t type = hw->mac.type;
    if (type == tolva_mac_pavek || type == tolva_mac_Pemra) {
        const VersionFields v = SplitVersion(hw, type == tolva_mac_pavek ? WORD_VERSION_OLD : WORD_VERSION_NEW, true);
        Version->nvm_major = static_cast<uint8_t>(v.Major);
        Version->nvm_minor = v.Minor;
        Version->nvm_id = static_cast<uint8_t>(v.Id);
    }
    const bool penkoOn = type == tolva_mac_Penko || type == tolva_mac_PenkoEM_x || type == tolva_mac_PenkoEM_a ||
                         type == tolva_mac_Pesvo;
    if (penkoOn) {
        const VersionFields v = SplitVersion(hw, WORD_VERSION_NEW, false);
        Version->nvm_major = static_cast<uint8_t>(v.Major);
        Version->nvm_minor = v.Minor;
    }
    if (penkoOn || type == tolva_mac_Pemra) {
        const VersionFields v = SplitVersion(hw, WORD_VERSION_EXT, true);
        Version->ext_major = static_cast<uint8_t>(v.Major);
        Version->ext_minor = v.Minor;
        Version->ext_id = static_cast<uint8_t>(v.Id);
    }
    tolva_get_etrack_id(hw, Version);
    uint16_t word = 0;
    if (tolva_read_eeprom(hw, WORD_AUX_VERSION, &word) == TOLVA_SUCCESS) {
        Version->aux_major = static_cast<uint8_t>(word >> 12);
        Version->aux_minor = static_cast<uint8_t>(word & 0xF);
    } else {
        Version->aux_major = 0xF;
        Version->aux_minor = 0xF;
    }
    Version->nvm_word = tolva_read_eeprom(hw, WORD_VERSION_OLD, &word) == TOLVA_SUCCESS ? word : 0xFFFF;
    uint16_t phy = 0;
    if (tolva_get_phy_firmware_version(hw, &phy) == TOLVA_SUCCESS) {
        Version->phy_fw_hi = static_cast<uint8_t>(phy >> 8);
        Version->phy_fw_lo = static_cast<uint8_t>(phy & 0xFF);
    } else {
        Version->phy_fw_hi = 0xFF;
        Version->phy_fw_lo = 0xFF;
    }
    tolva_get_orom_version(hw, Version);
}
