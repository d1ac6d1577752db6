// Module 5's Shadow RAM image write that keeps the device's configuration: the protected
// blocks of the current image merged into the new one, the PXE and Dmw fields kept on the
// way to a flat NVM, and the merged image written on a structured NVM.
#include <algorithm>
#include <new>
#include <vector>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_nvm_pfa.h"
#include "adapters/module5/qorv_nvm_protected.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_EEPROM = KEL_DEBUG_EEPROM_ACCESS;
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr KEL_STATUS KEL_STATUS_BLOCKS_MISMATCH = 0xC86A2037;
constexpr uint32_t TYPE_FLAT_ON_FLAT = 1;
constexpr uint32_t TYPE_STRUCTURED = 2;
constexpr uint32_t TYPE_TO_FLAT = 3;

// A block list with the saved copies its records point at, both freed once with the list.
struct BLOCK_LIST {
    std::vector<qorv_protected_block> Blocks;
    std::vector<std::vector<uint16_t>> Data;
};

// The list of the image: a copy of the caller's records, or the built-in list's blocks that
// the device holds; each block's size as the image gives it.
KEL_STATUS ListBlocks(qorv_hw* hw, const qorv_protected_block* Given, uint16_t GivenCount, uint32_t Mask,
                      const uint16_t* Image, uint32_t ImageWords, BLOCK_LIST* List, const char* FillError)
{
    try {
        if (Given != nullptr) {
            List->Blocks.assign(Given, Given + GivenCount);
        } else {
            uint16_t count = 0;
            if (qorv_get_protected_blocks(hw, nullptr, &count, Mask, Image, ImageWords) != QORV_STATUS_SUCCESS ||
                count == 0) {
                return KEL_STATUS_NOT_IMPLEMENTED;
            }
            List->Blocks.resize(count);
            if (qorv_get_protected_blocks(hw, List->Blocks.data(), &count, Mask, Image, ImageWords) !=
                QORV_STATUS_SUCCESS) {
                KelDebugPrint(MASK_EEPROM, "%s", FillError);
                return KEL_STATUS_QORV_SR_READ_FAILED;
            }
        }
    } catch (const std::bad_alloc&) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    for (qorv_protected_block& block : List->Blocks) {
        block.data = nullptr;
        if (Given != nullptr && qorv_get_protected_block_size(hw, &block, Image, ImageWords) != QORV_STATUS_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "%s", FillError);
            return KEL_STATUS_QORV_SR_READ_FAILED;
        }
    }
    return KEL_SUCCESS;
}

// The current image's blocks (the device's without one) merged into the new image; both
// lists must match block by block.
KEL_STATUS MergeBlocks(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, uint16_t* CurrentImage,
                       uint32_t Mask, const qorv_protected_block* Given, uint16_t GivenCount)
{
    qorv_hw* hw = &_KelQorvGetContext(Handle)->hw;
    BLOCK_LIST next;
    BLOCK_LIST current;
    KEL_STATUS status = ListBlocks(hw, Given, GivenCount, Mask, Image, ImageWords, &next,
                                   "Error: Cannot read new EEPROM blocks!\n");
    if (status == KEL_SUCCESS) {
        status = ListBlocks(hw, Given, GivenCount, Mask, CurrentImage, ImageWords, &current,
                            "Error: Cannot read current EEPROM blocks!\n");
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (next.Blocks.size() != current.Blocks.size()) {
        KelDebugPrint(MASK_EEPROM, "Cannot merge config data with new EEPROM image!\n");
        return KEL_STATUS_BLOCKS_MISMATCH;
    }
    for (size_t index = 0; index < next.Blocks.size(); index++) {
        if (next.Blocks[index].size != current.Blocks[index].size) {
            KelDebugPrint(MASK_EEPROM, "Block size mismatch at block %d!\n", static_cast<int>(index));
            return KEL_STATUS_BLOCKS_MISMATCH;
        }
    }
    try {
        current.Data.resize(current.Blocks.size());
        for (size_t index = 0; index < current.Blocks.size(); index++) {
            // An empty block still gets a copy to point at.
            current.Data[index].resize(std::max<uint32_t>(current.Blocks[index].size, 1));
            current.Blocks[index].data = current.Data[index].data();
        }
    } catch (const std::bad_alloc&) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    const auto count = static_cast<uint16_t>(current.Blocks.size());
    if (qorv_read_protected_blocks(hw, current.Blocks.data(), count, CurrentImage, ImageWords) !=
        QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Cannot read current EEPROM blocks content!\n");
        return KEL_STATUS_QORV_SR_READ_FAILED;
    }
    // The new list borrows the current list's copies; only the current list owns them.
    for (size_t index = 0; index < next.Blocks.size(); index++) {
        next.Blocks[index].data = current.Blocks[index].data;
    }
    if (qorv_write_protected_blocks(hw, next.Blocks.data(), count, Image, ImageWords) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Cannot write current EEPROM blocks content!\n");
        return KEL_STATUS_QORV_SR_WRITE_FAILED;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelQorvWriteShadowRamImageKeepConfig(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                                 uint8_t Write, uint16_t* CurrentImage, uint32_t BlockFlags,
                                                 void* Blocks, uint16_t BlockCount)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s.\n", __func__);
    if (Image == nullptr || ImageWords == 0) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t type = 0;
    KEL_STATUS status =
        _KelQorvGetRequiredUpdateType(Handle, &type, reinterpret_cast<const uint8_t*>(Image), ImageWords * 2);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Can't retrieve required update type.\n");
        return status;
    }
    if (type == TYPE_FLAT_ON_FLAT) {
        return KEL_SUCCESS;
    }
    {
        // Only the ownership taken here is given back, once.
        QorvFlashOwnershipHold ownership(Handle);
        status = ownership.Take(true);
        if (status != KEL_SUCCESS) {
            return status;
        }
        status = MergeBlocks(Handle, Image, ImageWords, CurrentImage, BlockFlags,
                             static_cast<const qorv_protected_block*>(Blocks), BlockCount);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if (type == TYPE_TO_FLAT) {
        return _KelQorvKeepConfigInTransitionToFlat(Handle, Image, ImageWords, CurrentImage, BlockFlags);
    }
    if (type == TYPE_STRUCTURED && Write != 0) {
        return KelWriteSharedEepromImage(Handle, Image, ImageWords, 0, 1, CurrentImage);
    }
    return KEL_SUCCESS;
}
