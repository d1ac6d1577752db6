// The chipset-LAN parts' flash slots: each checks its handle (1 when it is not valid),
// reaches the chipset's flash through the hardware layer's controller cycles and answers
// 0xC86A2052 for a failed read and 0xC86A2051 for a failed write. The slots take byte
// offsets: words and dwords are read and written at those bytes (the hardware layer's word
// functions count in words). The erase slots identify the flash first and erase both NVM
// banks, failing with 0xC86A2051 when a bank cannot be erased.
#include "adapters/module0/gemrix_chipset_flash.h"

#include "adapters/module0/gemra_veldalan.h"
#include "adapters/module0/gemrix_flash.h"
#include "adapters/module0/gemrix_i.h"

namespace {

constexpr KEL_STATUS BAD_ARGUMENT = 1;
constexpr uint32_t BLOCK = 4096;

// The slot's hardware record, null for a handle that is not valid.
gemra_hw* Hardware(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context != nullptr ? &context->Hardware : nullptr;
}

KEL_STATUS ReadResult(int32_t Status) { return Status == GEMRA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_FLASH_READ_FAILED; }
KEL_STATUS WriteResult(int32_t Status) { return Status == GEMRA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_FLASH_WRITE_FAILED; }

// Bank 0, then bank 1; a bank the flash does not erase fails the erase, and the bank
// after it is left as it is.
KEL_STATUS EraseBothBanks(gemra_hw* hw)
{
    for (uint32_t bank = 0; bank < 2; bank++) {
        if (gemra_erase_flash_bank_veldalan(hw, bank) != GEMRA_SUCCESS) {
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelVeldaReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    gemra_hw* hw = Hardware(Handle);
    if (hw == nullptr || Value == nullptr) {
        return BAD_ARGUMENT;
    }
    return ReadResult(gemra_read_flash_byte_veldalan(hw, Offset, Value));
}

KEL_STATUS _KelVeldaReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    gemra_hw* hw = Hardware(Handle);
    if (hw == nullptr) {
        return BAD_ARGUMENT;
    }
    return Value != nullptr ? ReadResult(gemra_read_flash_data_veldalan(hw, Offset, 2, Value)) : BAD_ARGUMENT;
}

KEL_STATUS _KelVeldaReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    gemra_hw* hw = Hardware(Handle);
    if (hw == nullptr || Value == nullptr) {
        return BAD_ARGUMENT;
    }
    uint16_t low = 0;
    uint16_t high = 0;
    gemra_read_flash_data_veldalan(hw, Offset, 2, &low);
    const int32_t status = gemra_read_flash_data_veldalan(hw, Offset + 2, 2, &high);
    *Value = low | uint32_t{high} << 16;
    return ReadResult(status);
}

KEL_STATUS _KelVeldaWriteFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    gemra_hw* hw = Hardware(Handle);
    return hw != nullptr ? WriteResult(gemra_write_flash_byte_veldalan(hw, Offset, Value)) : BAD_ARGUMENT;
}

KEL_STATUS _KelVeldaWriteFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    gemra_hw* hw = Hardware(Handle);
    return hw != nullptr ? WriteResult(gemra_write_flash_data_veldalan(hw, Offset, 2, Value)) : BAD_ARGUMENT;
}

KEL_STATUS _KelVeldaWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    gemra_hw* hw = Hardware(Handle);
    if (hw == nullptr) {
        return BAD_ARGUMENT;
    }
    gemra_write_flash_data_veldalan(hw, Offset, 2, static_cast<uint16_t>(Value));
    return WriteResult(gemra_write_flash_data_veldalan(hw, Offset + 2, 2, static_cast<uint16_t>(Value >> 16)));
}

KEL_STATUS _KelVeldaEraseFlashImage(KEL_ADAPTER_HANDLE Handle)
{
    gemra_hw* hw = Hardware(Handle);
    if (hw == nullptr) {
        return BAD_ARGUMENT;
    }
    _KelGemrixMapAndIdFlash(Handle);
    return EraseBothBanks(hw);
}

KEL_STATUS _KelVeldaEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length)
{
    gemra_hw* hw = Hardware(Handle);
    if (hw == nullptr) {
        return BAD_ARGUMENT;
    }
    _KelGemrixMapAndIdFlash(Handle);
    const uint64_t end = uint64_t{Offset / BLOCK * BLOCK} + (uint64_t{Length} + BLOCK - 1) / BLOCK * BLOCK;
    if (Handle->FlashInfo.FlashSize < end) {
        return BAD_ARGUMENT;
    }
    return EraseBothBanks(hw);
}
