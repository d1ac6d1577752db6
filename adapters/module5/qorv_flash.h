// Module 5's NVM services below its slots: the flash description that initialisation
// fills (address, part, size, window, bit-bang lines), the firmware's NVM-update
// completion event, the Shadow RAM readers of the map and version words, the flash module
// map, and the native driver's module paths and Shadow RAM checksum commit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_slots.h"

// ---- library flash module numbers ----
constexpr uint32_t QORV_MODULE_SHADOW_RAM = 0;
constexpr uint32_t QORV_MODULE_CONFIG_METADATA = 12;
constexpr uint32_t QORV_MODULE_EMP_FLAT = 7;
constexpr uint32_t QORV_MODULE_NVM_BANK = 14;
constexpr uint32_t QORV_MODULE_PRESERVATION_RULES = 20;
constexpr uint32_t QORV_MODULE_EMP_IMAGE = 21;
constexpr uint32_t QORV_MODULE_RO_UPDATE = 39;

constexpr uint32_t QORV_SHADOW_RAM_BANK_BYTES = 0x10000;
constexpr uint32_t QORV_FLASH_PAGE = 4096;
constexpr uint16_t QORV_NVM_BANK_HALF_BIT = 0x0020;  // Shadow RAM word 0: the NVM bank's second half

// A Shadow RAM bank is valid when bits 7:6 of its first byte are 01.
constexpr bool _KelQorvIsBankControlValid(uint8_t Control) { return (Control & 0xC0) == 0x40; }
// A pointer word's byte offset: bit 15 set counts 4 KB units, clear counts words.
constexpr uint32_t _KelQorvPointerToBytes(uint16_t Pointer)
{
    return (Pointer & 0x8000) != 0 ? uint32_t{Pointer & 0x7FFFu} << 12 : 2u * Pointer;
}
// The little-endian word at a byte offset of an image.
inline uint16_t _KelQorvImageWord(const uint8_t* Image, uint32_t At)
{
    return static_cast<uint16_t>(Image[At] | Image[At + 1] << 8);
}
inline uint32_t _KelQorvImageDword(const uint8_t* Image, uint32_t At)
{
    return _KelQorvImageWord(Image, At) | uint32_t{_KelQorvImageWord(Image, At + 2)} << 16;
}

// Flash ownership through the library's dispatcher for one scope: given back when the
// scope ends, on every path, once it was taken here. A caller's hold that serves (write
// ownership serves reads too) is used as it is and left to the caller.
class QorvFlashOwnershipHold {
public:
    explicit QorvFlashOwnershipHold(KEL_ADAPTER_HANDLE Handle) : Handle_(Handle) {}
    ~QorvFlashOwnershipHold() { Release(); }
    QorvFlashOwnershipHold(const QorvFlashOwnershipHold&) = delete;
    QorvFlashOwnershipHold& operator=(const QorvFlashOwnershipHold&) = delete;
    KEL_STATUS Take(bool Write)
    {
        const KEL_FLASH_INFO& info = Handle_->FlashInfo;
        if (info.WriteOwnership != 0 || (!Write && info.ReadOwnership != 0)) {
            return KEL_SUCCESS;
        }
        const KEL_STATUS status = KelAcquireFlashOwnership(Handle_, Write);
        Taken_ = status == KEL_SUCCESS;
        return status;
    }
    KEL_STATUS Release()
    {
        if (!Taken_) {
            return KEL_SUCCESS;
        }
        Taken_ = false;
        return KelReleaseFlashOwnership(Handle_);
    }

private:
    KEL_ADAPTER_HANDLE Handle_;
    bool Taken_ = false;
};

// ---- flash set-up and access (qorv_flash) ----
KEL_STATUS _KelQorvGetFlashAddress(KEL_ADAPTER_HANDLE Handle, void** Window, uint64_t* Physical);
void _KelQorvStoreFlashAddress(KEL_ADAPTER_HANDLE Handle);
void _KelQorvSetupFlashBitBang(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvMapAndIdFlash(KEL_ADAPTER_HANDLE Handle);
// 0 when the flash interface is idle; 1 when still busy after the limit (0: 500 ms) in
// steps (0: 10 ms).
uint32_t _KelQorvWaitForFlashIdle(KEL_ADAPTER_HANDLE Handle, uint32_t LimitMs, uint32_t StepMs);
KEL_STATUS _KelQorvRequestFlashBitBangAccess(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvReleaseFlashBitBangAccess(KEL_ADAPTER_HANDLE Handle);
void _KelQorvEnterFlashBitBang(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelQorvLeaveFlashBitBang(KEL_ADAPTER_STRUCTURE* Adapter);
// The size by one-byte probes through the firmware; the status of the last probe.
KEL_STATUS _KelQorvAqDiscoverFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
KEL_STATUS _KelQorvWaitForNvmUpdateCompletion(KEL_ADAPTER_HANDLE Handle, uint32_t ModuleType, uint8_t ModulePointer,
                                              uint32_t Offset, uint16_t Length);
KEL_STATUS _KelQorvSwitchNvmBank(KEL_ADAPTER_HANDLE Handle);

// ---- Shadow RAM readers (qorv_eeprom) ----
// Map version (major in bits 20-27, minor in bits 0-15) and structure version (word 0x2B,
// 0xFFFF read as 0) of the device or of an image; either output may be null, not both.
KEL_STATUS _KelQorvGetNvmMapVersion(KEL_ADAPTER_HANDLE Handle, uint32_t* MapVersion, uint16_t* StructureVersion,
                                    const uint16_t* Image, uint32_t ImageWords);
KEL_STATUS _KelQorvReadImageOrShadowRamWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value,
                                            const uint16_t* Image, uint32_t ImageWords);
KEL_STATUS _KelQorvMapPfToPort(KEL_ADAPTER_HANDLE Handle, uint32_t PfIndex, uint32_t* Port, const uint16_t* Image,
                               uint32_t ImageWords);
// The checksum request through the native driver: 0xBABA to word 0x3F, then the commit.
KEL_STATUS _KelQorvBaseDriverUpdateSRChecksum(KEL_ADAPTER_HANDLE Handle);

// ---- the flash module map (qorv_flash_map) ----
KEL_STATUS _KelQorvIsFlatNvm(KEL_ADAPTER_HANDLE Handle, uint8_t* Flat, const uint8_t* Image, uint32_t ImageSize);
KEL_STATUS _KelQorvGetFlashModuleFpa(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Fpa);
// The Shadow RAM word of a blank-flash section (0 to 36); 1 for other sections.
KEL_STATUS _KelQorvGetBlankFlashModulePointerWord(KEL_ADAPTER_HANDLE Handle, uint32_t Section, uint8_t* Word);

// ---- register-level flash and blank-flash fields (qorv_flash_regs) ----
// A flash whose first 10 bytes read 0xFF.
bool _KelQorvFlashIsBlank(KEL_ADAPTER_HANDLE Handle);
// Over a programmed flash, unless the flags leave the addresses out, Image is turned into a
// copy (in Kept) that carries the device's MAC addresses; Keep tells whether it was.
KEL_STATUS _KelQorvKeepDeviceMacAddresses(KEL_ADAPTER_HANDLE Handle, const uint8_t** Image, uint32_t Size,
                                          uint32_t Flags, std::vector<uint8_t>& Kept, bool* Keep,
                                          const char* ModuleError);
// Clears the serial flash's write protection when it is set (MAC code 0x50001).
KEL_STATUS _KelQorvUnprotectFlashBeforeWrite(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvEraseFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector);
// Size: the buffer's size in, 4096 out.
KEL_STATUS _KelQorvReadFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, uint8_t* Buffer, uint32_t* Size);
KEL_STATUS _KelQorvWriteFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, const uint8_t* Data, uint32_t Length);
// The valid one of the two Shadow RAM banks (0 or 0x10000); both or neither: 0xC86A200F.
KEL_STATUS _KelQorvBlankFlashGetShadowRamPointer(KEL_ADAPTER_HANDLE Handle, uint32_t* Bank);
KEL_STATUS _KelQorvBlankFlashIsSectionInShadowRam(KEL_ADAPTER_HANDLE Handle, uint16_t Pointer, uint32_t* Sectors);
KEL_STATUS _KelQorvBlankFlashGetSectionPointer(KEL_ADAPTER_HANDLE Handle, uint32_t Section, uint32_t* Offset);
KEL_STATUS _KelQorvBlankFlashCalculateChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum);
// An immediate field of a blank MAC code 0x50003 device, in flash; 0xC86A0007 when the
// device has none.
KEL_STATUS _KelQorvBlankFlashWriteImmediateField(KEL_ADAPTER_HANDLE Handle, uint16_t Id, uint16_t Value);
// Bytes put into the flash sector by sector (each read, changed, erased and written back);
// the messages name the failed step.
KEL_STATUS _KelQorvBlankFlashPatchFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, std::span<const uint8_t> Bytes,
                                        const char* ReadError, const char* WriteError);

// ---- the SPI flash controller (qorv_flash_spi) ----
// Sector erase (a sector at or past the flash size: 1), programs and reads of up to 64 bytes.
KEL_STATUS _KelQnwEraseFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector);
KEL_STATUS _KelQnwWriteFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const uint8_t* Data, uint32_t Length);
KEL_STATUS _KelQnwReadFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Dwords, uint32_t Length);
KEL_STATUS _KelQnwReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelQnwWriteFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, const uint8_t* Data, uint32_t Length);
// A binary search of 4-byte probes; always 0.
KEL_STATUS _KelQnwDiscoverFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
// The same search with one-byte reads through the native driver; the last probe's status.
KEL_STATUS _KelQnwBaseDriverDiscoverFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);

// ---- MAC address records and immediate fields (qorv_nvm_mac) ----
// Kinds: 0 LAN MAC of a PF, 1 SAN, 2 BMC, 3 Port MAC (index 0-3), 4 LAN, 5 PCIe serial
// (index 0); the others take 0-15. Offsets in words, from the image when one is given.
KEL_STATUS _KelQorvGetMacAddressOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint32_t Index, uint32_t* First,
                                       uint32_t* Second, const uint16_t* Image, uint32_t ImageWords);
// 60 for Port MAC addresses, 70 for the PCIe serial number; 1 for other kinds.
KEL_STATUS _KelQorvGetMacImmediateFieldBase(uint32_t Kind, uint16_t* Base);
// The feature-configuration (and PFA immediate-field) ID of word Word (0-2) of the address
// of kind 3 or 5 at Index.
KEL_STATUS _KelQorvGetMacFeatureId(uint32_t Kind, uint32_t Index, uint32_t Word, uint16_t* Id);
KEL_STATUS _KelQorvReadMacAddressFromFeatureConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Address,
                                                   uint32_t Index);
KEL_STATUS _KelQorvWriteMacAddressToFeatureConfig(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, const uint8_t* Address,
                                                  uint32_t Index);
// Into an image when one is given (an offset past it: 0xC86A2038), else the device.
KEL_STATUS _KelQorvWritePortMacAddress(KEL_ADAPTER_HANDLE Handle, const uint8_t* Address, uint32_t Port,
                                       uint16_t* Image, uint32_t ImageWords);
// 0 and nothing written below structure version 0x4000 or off MAC code 0x50003; 0xC86A0007
// when the NVM has no such field.
KEL_STATUS _KelQorvWriteImmediateField(KEL_ADAPTER_HANDLE Handle, uint16_t Id, uint16_t Value, uint16_t* Image,
                                       uint32_t ImageWords);
KEL_STATUS _KelQorvWriteMacAddressToImmediateField(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, const uint8_t* Address,
                                                   uint16_t* Image, uint32_t ImageWords);
// The device's MAC addresses into an image about to be written.
KEL_STATUS _KelQorvWriteMacAddressToImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords);
KEL_STATUS _KelQorvPreserve40GbMacAddresses(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords);
KEL_STATUS _KelQorvCopyNvmSectionToImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, uint32_t K,
                                         uint16_t* Destination, uint32_t DestinationWords);
// The same from a blank device's flash (the valid bank's word 0x3B names the sections).
KEL_STATUS _KelQorvBlankFlashCopyNvmSectionToImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                                   uint32_t K, uint16_t* Destination, uint32_t DestinationWords);
// The word before port 0's Port MAC record, shifted right by 5.
KEL_STATUS _KelQorvGetPortMacCount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count);

// ---- flash modules through the firmware (qorv_flash_module; the slots are in qorv_slots.h) ----
// Preservation: the firmware's selector of 0x0703 (2: all).
KEL_STATUS _KelQorvUpdateFlashModuleEx(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t Preservation, uint32_t Offset,
                                       const uint8_t* Data, uint32_t Length);
KEL_STATUS _KelQorvEraseFlashModuleFpa(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
KEL_STATUS _KelQorvWriteFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t Preservation, const uint8_t* Data,
                                    uint32_t* Length);
KEL_STATUS _KelQorvGetMinimalSecurityRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Revision);
// Whether the image and the device hold an adaptive NVM (configuration metadata).
KEL_STATUS _KelQorvIsAdaptiveNvmEnabled(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint8_t* InImage,
                                        uint8_t* InDevice);

// ---- Shadow RAM image writes (qorv_eeprom_image; the slots are in qorv_slots.h) ----
KEL_STATUS _KelQorvWritePointersToImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords);
// Whether a Shadow RAM word points at a flash module, given the firmware version in flash.
bool _KelQorvIsFlashModulePointer(KEL_ADAPTER_HANDLE Handle, uint32_t FwVersion, uint32_t Word);
// The device's OEM technology word and PF-allocation table into a Shadow RAM image.
KEL_STATUS _KelQorvPreserveMfpConfig(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                     const uint8_t* FullImage, uint32_t FullSize);

// ---- update flows (qorv_flash_flow) ----
// Whether transition firmware runs: it alone answers the NVM progress command.
bool _KelQorvIsTransitionFwAvailable(KEL_ADAPTER_HANDLE Handle);
// 1 flat image onto a flat NVM, 2 structured onto structured, 3 toward flat, 4 toward
// structured.
KEL_STATUS _KelQorvGetRequiredUpdateType(KEL_ADAPTER_HANDLE Handle, uint32_t* Type, const uint8_t* Image,
                                         uint32_t Size);
// The firmware's rearrangement toward flat (32) or structured (64): three attempts at most.
KEL_STATUS _KelQorvRearrangeNvm(KEL_ADAPTER_HANDLE Handle, uint8_t Mode);
// The transitions between the layouts; TransitionFw: whether transition firmware ran when the
// update began.
KEL_STATUS _KelQorvTransitionToFlatNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t Flags,
                                       KEL_PROGRESS_CALLBACK Callback, bool TransitionFw);
KEL_STATUS _KelQorvTransitionToStructuredNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                             uint32_t Flags, KEL_PROGRESS_CALLBACK Callback, bool TransitionFw);

// ---- feature configuration helpers (qorv_i_nvmcfg) ----
KEL_STATUS _KelQorvIsPreservationRulesModuleSupported(KEL_ADAPTER_HANDLE Handle, bool* Supported);
// Items of four bytes each (word high byte first); Items null asks only for the count.
KEL_STATUS _KelQorvReadFeatureConfigFromShadowRam(KEL_ADAPTER_HANDLE Handle, uint8_t* Items, uint32_t* Count);
KEL_STATUS _KelQorvReadFeatureConfigFromImage(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                                              uint8_t* Items, uint32_t* Count);
KEL_STATUS _KelQorvWriteFeatureConfigToImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                             const uint8_t* Items, uint32_t Count);

// ---- native-driver module paths (qorv_i_basedriver) ----
KEL_STATUS _KelQorvBaseDriverStopTransaction(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
KEL_STATUS _KelQorvBaseDriverWriteFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Preservation,
                                              uint32_t Offset, const uint8_t* Data, uint32_t Size);
KEL_STATUS _KelQorvBaseDriverEraseFlashModuleFpa(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
KEL_STATUS _KelQorvBaseDriverUpdateFlashModuleEx(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Preservation,
                                                 uint32_t Offset, const uint8_t* Data, uint32_t Size);
