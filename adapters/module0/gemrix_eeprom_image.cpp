// Module 0's EEPROM image writes: a whole image of words written into the adapter, or
// prepared in a caller's buffer, keeping what belongs to this adapter (its ports' MAC
// address words, the size word) and, on request, the configuration blocks the hardware
// layer's protected-block tables name.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_flash.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_SDK = 0x10000;
constexpr uint32_t MASK_EEPROM = 0x40000;
constexpr uint32_t REG_EECD = 0x10;
constexpr uint32_t EECD_FLASH_BIT20 = 1u << 20;
constexpr uint16_t PORT_ADDRESS_WORDS[] = {0x00, 0x80, 0xC0, 0x100};
constexpr uint16_t WORD_ALT_MAC_POINTER = 0x37;
constexpr uint16_t WORD_SIZE_12 = 0x12;
constexpr uint16_t JESKO_KEPT_WORDS[] = {0x10, 0x40, 0x4A, 0x7F0, 0x7F1};
constexpr uint32_t ALL_KINDS = 0xFFFFFFFF;

uint64_t Code(const KEL_ADAPTER_STRUCTURE* Adapter) { return Adapter->MacType; }

uint32_t PortCount(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint64_t code = Code(Adapter);
    if (code == KEL_GEMRIX_MAC_DAPRO) {
        return 2;
    }
    const bool single = code == KEL_GEMRIX_MAC_DASOL || (code >= KEL_GEMRIX_MAC_VELDA && code <= KEL_GEMRIX_MAC_TRUB_SKEL) ||
                        (code >= KEL_GEMRIX_MAC_TRUB_DREL && code <= KEL_GEMRIX_MAC_FESPO) ||
                        (code >= KEL_GEMRIX_MAC_JARKO && code <= KEL_GEMRIX_MAC_JESKO);
    return single ? 1 : 4;
}

gemra_hw& Hardware(KEL_ADAPTER_STRUCTURE* Adapter) { return _KelGemrixGetInterface(Adapter)->Hardware; }

// The library's memory, given back when the owner goes.
struct LIBRARY_MEMORY_DELETER {
    void operator()(void* Block) const { KEL_FREE(Block); }
};
template <typename T>
using LIBRARY_ARRAY = std::unique_ptr<T[], LIBRARY_MEMORY_DELETER>;

template <typename T>
LIBRARY_ARRAY<T> AllocateArray(uint32_t Count)
{
    void* block = KEL_ALLOCATE(sizeof(T) * (Count == 0 ? 1 : Count));
    if (block != nullptr) {
        std::memset(block, 0, sizeof(T) * (Count == 0 ? 1 : Count));
    }
    return LIBRARY_ARRAY<T>(static_cast<T*>(block));
}

// The block records and their content buffers, all released together.
struct BLOCK_LIST {
    LIBRARY_ARRAY<gemra_nvm_protected_block> Records;
    uint16_t Count = 0;
    ~BLOCK_LIST()
    {
        for (uint16_t i = 0; Records && i < Count; i++) {
            if (Records[i].data != nullptr) {
                KEL_FREE(Records[i].data);
            }
        }
    }
};

// The records of the given kinds in Image (or the device), allocated and filled.
KEL_STATUS ReadBlockList(gemra_hw& Hw, uint32_t Kinds, uint16_t* Image, uint32_t WordCount, BLOCK_LIST* List,
                         const char* FillError)
{
    uint16_t count = 0;
    if (gemra_get_protected_blocks(&Hw, nullptr, &count, Kinds, Image, WordCount) != GEMRA_SUCCESS) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    List->Records = AllocateArray<gemra_nvm_protected_block>(count);
    if (!List->Records) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    if (gemra_get_protected_blocks(&Hw, List->Records.get(), &count, Kinds, Image, WordCount) != GEMRA_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "%s", FillError);
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    List->Count = count;
    return KEL_SUCCESS;
}

bool Skipped(const uint16_t* Current, uint32_t Word, const uint16_t* Image)
{
    return Current != nullptr && Current[Word] == Image[Word];
}

// The loop of an image write: from First to Count - 1, the first failure ends it; then
// the manageability CRCs and the checksum, and the reload of an SPI part.
template <typename SKIP>
KEL_STATUS WriteWords(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t First, uint32_t Count,
                      const uint16_t* Current, SKIP Skip)
{
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t word = First; word < Count && status == KEL_SUCCESS; word++) {
        if (!Skipped(Current, word, Image) && !Skip(word)) {
            status = KelWriteEeprom16(Handle, word, Image[word]);
        }
    }
    if (status == KEL_SUCCESS) {
        status = KelUpdateManageabilityCrcsAndChecksum(Handle);
    }
    return status;
}

void ReloadSpi(KEL_ADAPTER_HANDLE Handle)
{
    if (Handle->EepromInfo.Type == KEL_GEMRIX_EEPROM_SPI) {
        _KelGemrixReloadEeprom(Handle);
    }
}

// The words of the protected flash that the hardware programs from the image: the
// part's erase opcodes and sector size, and on dasol the flash size.
void PutProtectedFlashWords(KEL_ADAPTER_STRUCTURE* Adapter, uint16_t* Image, uint32_t Count)
{
    const KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    const bool dasol = Code(Adapter) == KEL_GEMRIX_MAC_DASOL;
    if (Count > 0x11) {
        Image[0x11] = static_cast<uint16_t>((Image[0x11] & 0x00FF) | flash.SmallEraseOpcode << 8);
    }
    if (Count > WORD_SIZE_12) {
        Image[WORD_SIZE_12] = static_cast<uint16_t>((Image[WORD_SIZE_12] & 0x53) | (flash.SmallSectorSize == 4096 ? 0x4 : 0) |
                                                    (dasol ? 0x7E90 : 0x7E00));
    }
    if (dasol && Count > 15 && flash.ImageFlashSize != 0) {
        const uint32_t code = static_cast<uint32_t>(std::bit_width(flash.ImageFlashSize) - 1) - 7;
        Image[0x0F] = static_cast<uint16_t>((Image[0x0F] & 0xF0FF) | (code & 0xF) << 8);
    }
    if (Count > 74) {
        Image[0x4A] = static_cast<uint16_t>(flash.ChipEraseOpcode << 8);
    }
}

}  // namespace

void _KelGemrixKeepAdapterWordsInImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount)
{
    const uint32_t ports = PortCount(Handle);
    for (uint32_t port = 0; port < ports; port++) {
        for (uint32_t i = 0; i < 3; i++) {
            const uint32_t word = PORT_ADDRESS_WORDS[port] + i;
            uint16_t value = 0;
            if (word < WordCount && KelReadEeprom16(Handle, word, &value) == KEL_SUCCESS) {
                Image[word] = value;
            }
        }
    }
    if (Code(Handle) >= KEL_GEMRIX_MAC_KAVRO && WordCount > WORD_ALT_MAC_POINTER) {
        const uint16_t pointer = Image[WORD_ALT_MAC_POINTER];
        if (pointer != 0x0000 && pointer != 0xFFFF) {
            for (uint32_t word = pointer; word < pointer + 3 * ports && word < WordCount; word++) {
                Image[word] = 0xFFFF;
            }
        }
    }
}

KEL_STATUS _KelGemrixWriteEepromImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount,
                                      uint8_t TakeAsIs, uint16_t* Current)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr) {
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    uint32_t size = 0;
    KelGetEepromSize(Handle, &size);
    if (TakeAsIs == 0) {
        _KelGemrixKeepAdapterWordsInImage(Handle, Image, WordCount);
    }
    const uint32_t count = WordCount < size ? WordCount : size;
    bool sizeWordApart = false;
    KEL_STATUS sizeWord = KEL_SUCCESS;
    const bool protectedFlash = _KelGemrixIsCavrelFlash(Handle);
    if (protectedFlash) {
        _KelGemrixMapAndIdFlash(Handle);
        PutProtectedFlashWords(Handle, Image, count);
    } else {
        _KelGemrixUpdateEepromSizeWordEx(Handle, Image, count, nullptr);
    }
    if (Code(Handle) == KEL_GEMRIX_MAC_DARVI || Code(Handle) == KEL_GEMRIX_MAC_DASOL) {
        if (Handle->EepromInfo.Type == KEL_GEMRIX_EEPROM_EMULATED) {
            KelWriteMacRegister32(Handle, REG_EECD, KelGetMacRegister32(Handle, REG_EECD) & ~EECD_FLASH_BIT20);
        }
    } else if (count > WORD_SIZE_12) {
        uint16_t device = 0;
        const bool read = KelReadEeprom16(Handle, WORD_SIZE_12, &device) == KEL_SUCCESS;
        if (read && device != Image[WORD_SIZE_12] && _KelGemrixIsEepromSizeWordLocked(Handle) && device != 0xFFFF &&
            Code(Handle) == KEL_GEMRIX_MAC_DAPRO) {
            // The other words are written all the same; a size word left as it was fails the write.
            sizeWord = _KelGemrixWriteSizeWordThroughFirmware(Handle, Image[WORD_SIZE_12], size);
            sizeWordApart = true;
        }
    }
    const KEL_STATUS status =
        WriteWords(Handle, Image, 0, count, Current, [&](uint32_t Word) { return sizeWordApart && Word == WORD_SIZE_12; });
    uint16_t first = 0;
    KelReadEeprom16(Handle, 0, &first);
    ReloadSpi(Handle);
    return sizeWord != KEL_SUCCESS ? sizeWord : status;
}

KEL_STATUS _KelKavroWriteEepromImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount, uint8_t TakeAsIs,
                                     uint16_t* Current)
{
    if (Image == nullptr) {
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    uint32_t size = 0;
    KelGetEepromSize(Handle, &size);
    uint32_t first = 0;
    if (TakeAsIs == 0) {
        _KelGemrixKeepAdapterWordsInImage(Handle, Image, WordCount);
        first = 3;
    }
    const uint32_t count = WordCount < size ? WordCount : size;
    _KelGemrixUpdateEepromSizeWordEx(Handle, Image, count, nullptr);
    const bool jesko = Code(Handle) == KEL_GEMRIX_MAC_JESKO;
    const KEL_STATUS status = WriteWords(Handle, Image, first, count, Current, [&](uint32_t Word) {
        return jesko && std::find(std::begin(JESKO_KEPT_WORDS), std::end(JESKO_KEPT_WORDS), Word) !=
                            std::end(JESKO_KEPT_WORDS);
    });
    ReloadSpi(Handle);
    return status;
}

KEL_STATUS _KelGemrixMergeProtectedBlocks(KEL_ADAPTER_HANDLE Handle, gemra_nvm_protected_block* Blocks,
                                          uint16_t* Count, uint16_t* NewImage, uint32_t WordCount)
{
    BLOCK_LIST fresh;
    const KEL_STATUS status = ReadBlockList(Hardware(Handle), ALL_KINDS, NewImage, WordCount, &fresh,
                                            "Error: Cannot read new EEPROM blocks!\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint16_t kept = 0;
    for (uint16_t i = 0; i < *Count; i++) {
        const gemra_nvm_protected_block* match = nullptr;
        for (uint16_t j = 0; j < fresh.Count && match == nullptr; j++) {
            if (fresh.Records[j].word_address == Blocks[i].word_address) {
                match = &fresh.Records[j];
            }
        }
        if (match != nullptr && match->block_size != Blocks[i].block_size) {
            KelDebugPrint(MASK_EEPROM, "Cannot merge config data with new EEPROM image!\n");
            return KEL_STATUS_EEPROM_MERGE_FAILED;
        }
        if (match != nullptr) {
            Blocks[kept++] = Blocks[i];
        }
    }
    *Count = kept;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixWriteEepromImageKeepConfig(KEL_ADAPTER_HANDLE Handle, uint16_t* NewImage, uint32_t WordCount,
                                                uint8_t Write, uint16_t* Current, uint32_t KindMask, void* Blocks,
                                                uint16_t BlockCount)
{
    KelDebugPrint(MASK_SDK, "Entering _KelGemrixWriteEepromImageKeepConfig\n");
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    gemra_hw& hw = Hardware(Handle);
    BLOCK_LIST list;
    if (Blocks != nullptr) {
        // A list the caller passes in is released here too; its content buffers are made anew.
        list.Records.reset(static_cast<gemra_nvm_protected_block*>(Blocks));
        list.Count = BlockCount;
        for (uint16_t i = 0; i < list.Count; i++) {
            list.Records[i].data = nullptr;
        }
    } else {
        KEL_STATUS status =
            ReadBlockList(hw, KindMask, Current, WordCount, &list, "Error: Cannot read current EEPROM blocks!\n");
        if (status != KEL_SUCCESS) {
            return status;
        }
        status = _KelGemrixMergeProtectedBlocks(Handle, list.Records.get(), &list.Count, NewImage, WordCount);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "Cannot merge config data with new EEPROM image!\n");
            return status;
        }
    }
    for (uint16_t i = 0; i < list.Count; i++) {
        list.Records[i].data = AllocateArray<uint16_t>(list.Records[i].block_size).release();
        if (list.Records[i].data == nullptr) {
            return KEL_STATUS_NOT_ENOUGH_SPACE;
        }
    }
    if (gemra_read_protected_blocks(&hw, list.Records.get(), list.Count, Current, WordCount) != GEMRA_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Cannot read current EEPROM blocks content!\n");
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    if (gemra_write_protected_blocks(&hw, list.Records.get(), list.Count, NewImage, WordCount) != GEMRA_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Cannot write current EEPROM blocks content!\n");
        return KEL_STATUS_EEPROM_WRITE_FAILURE;
    }
    return Write != 0 ? KelWriteEepromImage(Handle, NewImage, WordCount, 1, Current) : KEL_SUCCESS;
}

KEL_STATUS _KelKavroWriteEepromImageToBuffer(KEL_ADAPTER_HANDLE Handle, uint16_t* Source, uint32_t SourceCount,
                                             bool KeepAddress, uint16_t* Destination, uint32_t DestinationCount)
{
    if (Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Source == nullptr || Destination == nullptr) {
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    uint32_t first = 0;
    if (!KeepAddress) {
        _KelGemrixKeepAdapterWordsInImage(Handle, Source, SourceCount);
        first = 3;
    }
    const uint32_t count = DestinationCount < SourceCount ? DestinationCount : SourceCount;
    KelUpdateEepromSizeWord(Handle, Source, count);
    for (uint32_t word = first; word < count; word++) {
        const bool portAddress = Code(Handle) > KEL_GEMRIX_MAC_FESPO_VF && !KeepAddress &&
                                 std::any_of(std::begin(PORT_ADDRESS_WORDS) + 1, std::end(PORT_ADDRESS_WORDS),
                                             [&](uint16_t Start) { return word >= Start && word < Start + 3u; });
        if (!portAddress) {
            Destination[word] = Source[word];
        }
    }
    return KEL_SUCCESS;
}
