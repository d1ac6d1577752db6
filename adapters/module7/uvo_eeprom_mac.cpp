// Module 7's MAC addresses in the Shadow RAM's preserved fields: where each kind and index
// lies, reads and writes of them, their preservation into a new Shadow RAM image and the
// image write itself, and the port's address through the firmware's MAC commands.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "adapters/module7/uvo_eeprom.h"
#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_i_device.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_nvm.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_EEPROM = KEL_DEBUG_FLASH_ACCESS;
constexpr KEL_STATUS STATUS_NO_OWNERSHIP = 0xC86A2014;
constexpr KEL_STATUS STATUS_HARDWARE_FAILURE = 0xC86A2019;
constexpr KEL_STATUS STATUS_NOT_SUPPORTED = 0xC86A2026;
constexpr KEL_STATUS STATUS_FLASH_WRITE_FAILED = 0xC86A2051;
constexpr KEL_STATUS STATUS_FLASH_READ_FAILED = 0xC86A2052;

constexpr uint32_t MAC_WORDS = 3;
constexpr uint32_t MAC_BYTES = 6;
constexpr uint32_t TYPE_ALT_RAM = 6;
constexpr uint32_t TYPE_SERIAL = 5;
constexpr uint32_t IMAGE_BLOCK_WORDS = 2048;

// Where the addresses of one kind live: the PFA submodule, words per entry, the highest
// index, and whether only old firmware has them.
struct MAC_KIND {
    uint16_t Submodule;
    uint32_t EntryWords;
    uint32_t LastIndex;
    bool OldFirmwareOnly;
};

constexpr std::array<MAC_KIND, 10> MAC_KINDS = {{
    {0x10F, 4, 20, false},  // 0: LAN
    {0x28, 3, 7, true},     // 1
    {0x110, 3, 31, false},  // 2
    {0x10F, 4, 20, false},  // 3
    {0x10F, 4, 20, false},  // 4: port, PF, LAN
    {0x133, 4, 0, false},   // 5: PCIe serial, bytes reversed
    {0, 0, 0, false},       // 6: the AltRAM copy, not in the PFA
    {0x110, 3, 31, false},  // 7: management
    {0x39, 3, 7, true},     // 8
    {0x11E, 3, 59, false},  // 9
}};

bool IsPointerUnset(uint16_t Pointer) { return Pointer == 0 || (Pointer & 0x7FFF) == 0x7FFF; }

// The six bytes of an address as the Shadow RAM holds them: low byte first, reversed for
// the PCIe serial address.
void ToWords(uint32_t Type, const uint8_t* Mac, std::array<uint16_t, MAC_WORDS>* Words)
{
    std::array<uint8_t, MAC_BYTES> bytes{};
    std::memcpy(bytes.data(), Mac, MAC_BYTES);
    if (Type == TYPE_SERIAL) {
        std::reverse(bytes.begin(), bytes.end());
    }
    for (uint32_t i = 0; i < MAC_WORDS; i++) {
        (*Words)[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
}

// The index an address of the adapter's own port uses for Type.
uint32_t OwnIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, bool Write)
{
    const uvo_hw& hw = _KelUvoGetContext(Handle)->hw;
    if (Type == 0 || Type == 1 || (Type == 4 && !Write)) {
        return hw.pf_id;
    }
    if (Type == 3 && hw.port_info != nullptr) {
        return hw.port_info->lport;
    }
    return 0;
}

// The checks and the NVM frame a MAC read or write opens: its status, and the frame held.
KEL_STATUS OpenMacAccess(KEL_ADAPTER_HANDLE Handle, const uint8_t* MacAddress, bool Write, UvoNvmFrame& Frame)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return MacAddress == nullptr ? KEL_INVALID_PARAMETER : Frame.Open(Write);
}

}  // namespace

KEL_STATUS _KelUvoGetMacAddressOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Index, uint32_t* Offset,
                                      const uint16_t* Image, uint32_t ImageWords)
{
    KelDebugPrint(MASK_EEPROM, "Entering %s Type %X Index %X.\n", "_KelUvoGetMacAddressOffset", Type, Index);
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Offset == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t eepromWords = 0;
    KEL_STATUS status = KelGetEepromSize(Handle, &eepromWords);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Could not get EEPROM size\n");
        return status;
    }
    if (Type >= MAC_KINDS.size() || Type == TYPE_ALT_RAM) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid MAC address type\n");
        return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
    }
    const MAC_KIND& kind = MAC_KINDS[Type];
    const bool oldFirmware = context->module.old_fw_i2c != 0;
    if (kind.OldFirmwareOnly && !oldFirmware) {
        return STATUS_NOT_SUPPORTED;
    }
    if (Index > kind.LastIndex) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid MAC address index\n");
        return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
    }
    const uint32_t limit = Image != nullptr ? std::min(eepromWords, ImageWords) : eepromWords;
    if (Type == TYPE_SERIAL && oldFirmware) {
        // Old firmware: word 7 points to a block whose words 5 and 6 add up to the address's word.
        uint16_t pointer = 0;
        std::array<uint16_t, 2> parts{};
        status = _KelUvoReadWordFromBufferOrDevice(Handle, UVO_SR_PCIE_SN_MAC_PTR, &pointer, Image, ImageWords);
        if (status == KEL_SUCCESS && IsPointerUnset(pointer)) {
            KelDebugPrint(MASK_EEPROM, "ERROR: PCI serial MAC address pointer is not set\n");
            return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
        }
        for (uint32_t i = 0; i < parts.size() && status == KEL_SUCCESS; i++) {
            status = _KelUvoReadWordFromBufferOrDevice(Handle, pointer + 5 + i, &parts[i], Image, ImageWords);
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
        const uint32_t offset = static_cast<uint16_t>(parts[0] + parts[1]);
        if (offset > limit) {
            return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
        }
        *Offset = offset;
        return KEL_SUCCESS;
    }
    UvoNvmFrame frame(Handle);
    if (Image == nullptr) {
        status = frame.Open(false);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    uint16_t pointer = 0;
    std::vector<uint16_t> pfa;
    status = _KelUvoReadPfaWords(Handle, Image, ImageWords, &pointer, &pfa);
    if (status == KEL_STATUS_UVO_EEPROM_READ_FAILED) {
        status = STATUS_FLASH_READ_FAILED;
    }
    uint32_t position = 0;
    if (status == KEL_SUCCESS) {
        status = _KelUvoFindPfaEntry(pfa, kind.Submodule, &position);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "PFA has no submodule 0x%X.\n", kind.Submodule);
        }
    }
    if (status == KEL_SUCCESS && pfa[position - 1] < (Index + 1) * kind.EntryWords) {
        KelDebugPrint(MASK_EEPROM, "%s Offset not inside submodule.\n", "_KelUvoGetMacAddressOffset");
        status = KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
    }
    if (status == KEL_SUCCESS) {
        *Offset = pointer + position + Index * kind.EntryWords;
    }
    return status;
}

KEL_STATUS _KelUvoReadMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* MacAddress, uint32_t Index)
{
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = OpenMacAccess(Handle, MacAddress, false, frame);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Type == TYPE_ALT_RAM) {
        return _KelUvoReadAltRamMacAddress(Handle, MacAddress);
    }
    uint32_t offset = 0;
    status = _KelUvoGetMacAddressOffset(Handle, Type, Index, &offset, nullptr, 0);
    std::array<uint8_t, MAC_BYTES> bytes{};
    for (uint32_t i = 0; i < MAC_WORDS && status == KEL_SUCCESS; i++) {
        uint16_t word = 0;
        status = _KelUvoReadWordFromBufferOrDevice(Handle, offset + i, &word, nullptr, 0);
        bytes[2 * i] = static_cast<uint8_t>(word);
        bytes[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Failed to read Shadow RAM\n");
        return status;
    }
    if (Type == TYPE_SERIAL) {
        std::reverse(bytes.begin(), bytes.end());
    }
    std::memcpy(MacAddress, bytes.data(), MAC_BYTES);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoReadMacAddressFromEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* MacAddress)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return KelReadMacAddressByIndex(Handle, Type, MacAddress, OwnIndex(Handle, Type, false));
}

KEL_STATUS _KelUvoWriteMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* MacAddress,
                                         uint32_t Index)
{
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = OpenMacAccess(Handle, MacAddress, true, frame);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    uint32_t offset = 0;
    status = _KelUvoGetMacAddressOffset(Handle, Type, Index, &offset, nullptr, 0);
    if (status != KEL_SUCCESS) {
        return status;
    }
    std::array<uint16_t, MAC_WORDS> words{};
    ToWords(Type, MacAddress, &words);
    if (uvo_aq_update_nvm(&context->hw, UVO_AQC_NVM_START_POINT, offset * 2, MAC_BYTES, words.data(), false, 0,
                          nullptr) != UVO_SUCCESS) {
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return _KelUvoWaitForNvmUpdateCompletion(Handle, UVO_AQC_NVM_START_POINT, offset * 2, MAC_BYTES, true);
}

KEL_STATUS _KelUvoWriteMacAddressToEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* MacAddress)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return KelWriteMacAddressByIndex(Handle, Type, MacAddress, OwnIndex(Handle, Type, true));
}

// ============================================================================ Shadow RAM images

namespace {

// The device's address of Type and Index into the image, where the image has a place for it.
KEL_STATUS _KelUvoWriteMacAddressToImageByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Index,
                                                uint16_t* Image, uint32_t Words)
{
    uint32_t offset = 0;
    KEL_STATUS status = _KelUvoGetMacAddressOffset(Handle, Type, Index, &offset, Image, Words);
    if (status != KEL_SUCCESS || offset == 0 || (offset & 0x7FFF) == 0x7FFF) {
        return status;
    }
    if (offset + MAC_WORDS > Words) {
        return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
    }
    std::array<uint8_t, MAC_BYTES> mac{};
    status = KelReadMacAddressByIndex(Handle, Type, mac.data(), Index);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // Stored the way the device stores this kind, so it reads back as it was.
    std::array<uint16_t, MAC_WORDS> words{};
    ToWords(Type, mac.data(), &words);
    std::copy(words.begin(), words.end(), Image + offset);
    return KEL_SUCCESS;
}

// Each kind the image write keeps, the indices it runs through, the message of a failure
// and whether a failure ends the preservation.
struct PRESERVED_KIND {
    uint32_t Type;
    uint32_t Count;
    const char* Failure;
    bool Fatal;
};
constexpr std::array<PRESERVED_KIND, 4> PRESERVED = {{
    {TYPE_SERIAL, 1, "Error: Failed to preserve PCIe Serial MAC Address.\n", true},
    {4, 8, "Error: Failed to preserve Port/PF/LAN MAC Address.\n", false},
    {7, 32, "Error: Failed to preserve MNG MAC Address.\n", false},
    {9, 20, "Error: Failed to preserve Qsk MAC Address.\n", true},
}};

}  // namespace

KEL_STATUS _KelUvoWriteMacAddressToImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Words)
{
    for (const PRESERVED_KIND& kind : PRESERVED) {
        for (uint32_t index = 0; index < kind.Count; index++) {
            const KEL_STATUS status = _KelUvoWriteMacAddressToImageByIndex(Handle, kind.Type, index, Image, Words);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_EEPROM, "%s", kind.Failure);
                if (kind.Fatal) {
                    return status;
                }
                break;
            }
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoWriteSharedShadowRamImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount,
                                            uint8_t Keep, uint8_t, uint16_t* Reference)
{
    KelDebugPrint(MASK_EEPROM, "Entering %s.\n", "_KelUvoWriteSharedShadowRamImage");
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::vector<uint16_t> block(IMAGE_BLOCK_WORDS);
    if ((Handle->InitFlags & UVO_INIT_EEPROM) == 0) {
        KelDebugPrint(MASK_EEPROM,
                      "ERROR: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the proper init level.\n");
        return STATUS_NO_OWNERSHIP;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (Keep == 0) {
        status = _KelUvoWriteMacAddressToImage(Handle, Image, WordCount);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "ERROR: Can not update image to write");
            return status;
        }
    }
    uint32_t size = 0;
    status = KelGetEepromSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t total = std::min(size, WordCount);
    UvoNvmFrame frame(Handle);
    status = frame.TakeToolsQueue();
    for (uint32_t start = 0; start < total && status == KEL_SUCCESS; start += IMAGE_BLOCK_WORDS) {
        const uint32_t words = std::min(IMAGE_BLOCK_WORDS, total - start);
        std::copy(Image + start, Image + start + words, block.begin());
        if (frame.TakeOwnership(true) != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "ERROR: Failed to acquire flash ownership\n");
            status = STATUS_FLASH_WRITE_FAILED;
            break;
        }
        const uint16_t bytes = static_cast<uint16_t>(words * 2);
        if (uvo_aq_update_nvm(&context->hw, UVO_AQC_NVM_START_POINT, start * 2, bytes, block.data(), false, 0,
                              nullptr) == UVO_SUCCESS) {
            // The completion carries the block's own length, the last block's shorter one too.
            status = _KelUvoWaitForNvmUpdateCompletion(Handle, UVO_AQC_NVM_START_POINT, start * 2, bytes, true);
            continue;
        }
        // The block was refused: word by word, where the image differs from the reference.
        frame.ReleaseOwnership();
        for (uint32_t i = 0; i < words && status == KEL_SUCCESS; i++) {
            if (Reference != nullptr && Reference[start + i] == Image[start + i]) {
                continue;
            }
            status = _KelUvoWriteShadowRam16(Handle, start + i, Image[start + i]);
            if (status == KEL_STATUS_UVO_RO_WORD) {
                status = KEL_SUCCESS;
            }
        }
    }
    if (status == KEL_SUCCESS) {
        status = KelUpdateEepromChecksum(Handle);
    }
    return status;
}

// ============================================================================ the port's address

// The port's address as the Shadow RAM holds it (LAN kind, the port's own entry): what a
// blank flash offers in place of the firmware's MAC commands.
KEL_STATUS _KelUvoSetAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint32_t, uint8_t* MacAddress)
{
    KelDebugPrint(MASK_EEPROM, "Entering %s\n", __func__);
    return KelWriteMacAddressToEeprom(Handle, 0, MacAddress);
}

KEL_STATUS _KelUvoReadAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* MacAddress)
{
    KelDebugPrint(MASK_EEPROM, "Entering %s\n", __func__);
    return KelReadMacAddressFromEeprom(Handle, 0, MacAddress);
}

KEL_STATUS _KelUvoSetAdapterMacAddressAq(KEL_ADAPTER_HANDLE Handle, uint32_t, uint8_t* MacAddress)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (MacAddress == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The command takes the bytes as b1 b0 b5 b4 b3 b2; the caller's buffer is rearranged in place.
    const std::array<uint8_t, MAC_BYTES> given = {MacAddress[0], MacAddress[1], MacAddress[2],
                                                  MacAddress[3], MacAddress[4], MacAddress[5]};
    constexpr std::array<uint8_t, MAC_BYTES> ORDER = {1, 0, 5, 4, 3, 2};
    for (uint32_t i = 0; i < MAC_BYTES; i++) {
        MacAddress[i] = given[ORDER[i]];
    }
    const uint8_t lport = context->hw.port_info != nullptr ? context->hw.port_info->lport : 0;
    return uvo_aq_manage_mac_write(&context->hw, MacAddress, lport, 0, nullptr) == UVO_SUCCESS
               ? KEL_SUCCESS
               : STATUS_HARDWARE_FAILURE;
}

KEL_STATUS _KelUvoReadAdapterMacAddressAq(KEL_ADAPTER_HANDLE Handle, uint8_t* MacAddress)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (context == nullptr) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid hardware pointer\n");
        return KEL_INVALID_PARAMETER;
    }
    if (MacAddress == nullptr) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Failed to acquire Tools AQ\n");
        return status;
    }
    if (_KelUvoIsInRecoveryMode(Handle)) {
        status = _KelUvoReadAdapterMacAddress(Handle, MacAddress);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "ERROR: Failed to read MAC address from EEPROM\n");
        }
        return status;
    }
    std::array<uint8_t, 16> buffer{};
    if (uvo_aq_manage_mac_read(&context->hw, buffer.data(), static_cast<uint16_t>(buffer.size()), nullptr) !=
            UVO_SUCCESS ||
        context->hw.port_info == nullptr) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Failed to read MAC address via AQ\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    std::memcpy(MacAddress, context->hw.port_info->mac_addr, MAC_BYTES);
    return KEL_SUCCESS;
}
