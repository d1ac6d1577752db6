// Module 3's image write that keeps the adapter's configuration: the device's protected
// blocks (those the new image also has, at the same length) are read from the device or
// a given image and merged into the new image before it is written.
#include <cstring>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_eeprom.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t MASK_FUNCTION = 0x10000;
constexpr uint32_t MASK_EEPROM = 0x40000;
constexpr uint32_t ALL_BLOCKS = 0xFFFFFFFF;
constexpr KEL_STATUS KEL_STATUS_TOLVA_EEPROM_WRITE_FAILED = 0xC86A200C;
constexpr KEL_STATUS KEL_STATUS_TOLVA_BLOCKS_MISMATCH = 0xC86A2037;
static_assert(sizeof(tolva_protected_block) == 32);

// A block list and the word buffers of its records, released on every path.
class BlockList {
public:
    explicit BlockList(tolva_protected_block* Blocks = nullptr, uint16_t Count = 0) : Blocks_(Blocks), Count_(Count) {}
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    ~BlockList()
    {
        for (uint16_t i = 0; Blocks_ != nullptr && i < Allocated_; i++) {
            KEL_FREE(Blocks_[i].data);
        }
        KEL_FREE(Blocks_);
    }
    bool Allocate(uint16_t Count)
    {
        Blocks_ = static_cast<tolva_protected_block*>(KEL_ALLOCATE(uint32_t{Count} * sizeof(tolva_protected_block)));
        Count_ = Count;
        return Blocks_ != nullptr;
    }
    // Each record's word buffer (a block of unknown length gets one word).
    bool AllocateData()
    {
        for (Allocated_ = 0; Allocated_ < Count_; Allocated_++) {
            tolva_protected_block& block = Blocks_[Allocated_];
            block.data = static_cast<uint16_t*>(KEL_ALLOCATE((block.size != 0 ? block.size : 1) * sizeof(uint16_t)));
            if (block.data == nullptr) {
                return false;
            }
        }
        return true;
    }
    void Remove(uint16_t Index)
    {
        std::memmove(&Blocks_[Index], &Blocks_[Index + 1], (Count_ - Index - 1u) * sizeof(tolva_protected_block));
        Count_--;
    }
    tolva_protected_block* Blocks() { return Blocks_; }
    uint16_t& Count() { return Count_; }

private:
    tolva_protected_block* Blocks_;
    uint16_t Count_;
    uint16_t Allocated_ = 0;
};

bool SameBlock(const tolva_protected_block& A, const tolva_protected_block& B)
{
    return A.word_address == B.word_address && A.type == B.type && A.is_pointer == B.is_pointer &&
           A.pointer_offset == B.pointer_offset;
}

// Lists the protected blocks of Kinds in the image (or on the device) into List.
KEL_STATUS ListBlocks(tolva_hw* hw, BlockList& List, uint32_t Kinds, uint16_t* Image, uint32_t Count,
                      KEL_STATUS Counting)
{
    uint16_t found = 0;
    if (tolva_get_protected_blocks(hw, nullptr, &found, Kinds, Image, Count) != TOLVA_SUCCESS) {
        return Counting;
    }
    if (found == 0) {
        List.Count() = 0;
        return KEL_SUCCESS;
    }
    if (!List.Allocate(found)) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    return tolva_get_protected_blocks(hw, List.Blocks(), &List.Count(), Kinds, Image, Count) == TOLVA_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_TOLVA_EEPROM_READ_FAILED;
}

// Keeps the device's blocks that the new image has at the same length; drops those it
// lacks; refuses one whose length differs.
KEL_STATUS _KelTolvaMergeProtectedBlocks(tolva_hw* hw, BlockList& Current, uint16_t* Image, uint32_t Count)
{
    BlockList fresh;
    const KEL_STATUS status = ListBlocks(hw, fresh, ALL_BLOCKS, Image, Count, KEL_STATUS_TOLVA_EEPROM_READ_FAILED);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Cannot read new EEPROM blocks!\n");
        return status;
    }
    for (uint16_t i = 0; i < Current.Count();) {
        const tolva_protected_block* match = nullptr;
        for (uint16_t j = 0; j < fresh.Count() && match == nullptr; j++) {
            match = SameBlock(Current.Blocks()[i], fresh.Blocks()[j]) ? &fresh.Blocks()[j] : nullptr;
        }
        if (match == nullptr) {
            Current.Remove(i);
            continue;
        }
        if (match->size != Current.Blocks()[i].size) {
            KelDebugPrint(MASK_EEPROM, "Cannot merge config data with new EEPROM image!\n");
            return KEL_STATUS_TOLVA_BLOCKS_MISMATCH;
        }
        i++;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS KelTolvaWriteEepromImageKeepConfig(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount,
                                              uint8_t Write, uint16_t* CurrentImage, uint32_t KindMask, void* Blocks,
                                              uint16_t BlockCount)
{
    KelDebugPrint(MASK_FUNCTION, "Entering KelTolvaWriteEepromImageKeepConfig\n");
    BlockList list(static_cast<tolva_protected_block*>(Blocks), Blocks != nullptr ? BlockCount : 0);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    tolva_hw* hw = &context->Hardware;
    if (Blocks == nullptr) {
        KEL_STATUS status = ListBlocks(hw, list, KindMask, CurrentImage, WordCount, KEL_STATUS_NOT_IMPLEMENTED);
        if (status == KEL_STATUS_TOLVA_EEPROM_READ_FAILED) {
            KelDebugPrint(MASK_EEPROM, "Error: Cannot read current EEPROM blocks!\n");
        }
        if (status == KEL_SUCCESS) {
            status = _KelTolvaMergeProtectedBlocks(hw, list, Image, WordCount);
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if (list.Count() != 0) {
        if (!list.AllocateData()) {
            return KEL_STATUS_NOT_ENOUGH_SPACE;
        }
        if (tolva_read_protected_blocks(hw, list.Blocks(), list.Count(), CurrentImage, WordCount) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "Error: Cannot read current EEPROM blocks content!\n");
            return KEL_STATUS_TOLVA_EEPROM_READ_FAILED;
        }
        if (tolva_write_protected_blocks(hw, list.Blocks(), list.Count(), Image, WordCount) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "Error: Cannot write current EEPROM blocks content!\n");
            return KEL_STATUS_TOLVA_EEPROM_WRITE_FAILED;
        }
    }
    return Write != 0 ? KelWriteEepromImage(Handle, Image, WordCount, 1, CurrentImage) : KEL_SUCCESS;
}
