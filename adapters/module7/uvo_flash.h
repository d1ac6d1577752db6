// Module 7's flash services: flash ownership (the firmware's NVM resource), the NVM mode,
// the geometry of the updatable flash modules on the device and in an image, flash reads,
// the firmware's completion events, the pending-update test, rollback and the EMP reset;
// and the frame every NVM operation of the module runs in.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_slots.h"

// ---- statuses ----
constexpr KEL_STATUS KEL_STATUS_UVO_NVM_REFUSED = 0xC86A0009;
constexpr KEL_STATUS KEL_STATUS_UVO_FLASH_IMAGE_BAD = 0xC86A2010;
constexpr KEL_STATUS KEL_STATUS_UVO_EMPR_NOT_AVAILABLE = 0x886A205E;
constexpr KEL_STATUS KEL_STATUS_UVO_EMPR_IN_RECOVERY = 0x886A2061;
constexpr KEL_STATUS KEL_STATUS_UVO_ERASE_FAILED = 0xC86A2025;

// ---- library flash module numbers ----
constexpr uint32_t UVO_LIB_MODULE_SHADOW_RAM = 0;
constexpr uint32_t UVO_LIB_MODULE_OROM = 7;
constexpr uint32_t UVO_LIB_MODULE_NETLIST = 13;
constexpr uint32_t UVO_LIB_MODULE_NVM = 14;

// Pending-update bits of `_KelUvoIsPendingUpdate`.
constexpr uint32_t UVO_PENDING_OROM = 0x80000;
constexpr uint32_t UVO_PENDING_NETLIST = 0x100000;
constexpr uint32_t UVO_PENDING_NVM = 0x200000;

constexpr uint32_t UVO_SR_BANK_BYTES = 0x10000;  // one Shadow RAM bank in the flash

// The frame of one NVM operation: the Tools queue, then flash ownership unless the module
// already holds it. Whatever Open took is given back in reverse order when the frame ends,
// on every path; ownership held on entry stays held.
class UvoNvmFrame {
public:
    explicit UvoNvmFrame(KEL_ADAPTER_HANDLE Handle) : Handle_(Handle) {}
    ~UvoNvmFrame() { Close(); }
    UvoNvmFrame(const UvoNvmFrame&) = delete;
    UvoNvmFrame& operator=(const UvoNvmFrame&) = delete;

    // The Tools queue only.
    KEL_STATUS TakeToolsQueue();
    // Flash ownership for reading or writing, unless held; the Tools queue must be taken.
    KEL_STATUS TakeOwnership(bool Write);
    // Both, with the messages of a failed ownership.
    KEL_STATUS Open(bool Write);
    // Gives back the ownership taken here (if any), keeping the Tools queue.
    void ReleaseOwnership();
    void Close();
    // Ownership that a reset already dropped: nothing is given back for it.
    void ForgetOwnership() { OwnershipTaken_ = false; }
    bool OwnershipTaken() const { return OwnershipTaken_; }

private:
    KEL_ADAPTER_HANDLE Handle_;
    bool ToolsQueueTaken_ = false;
    bool OwnershipTaken_ = false;
};

// The dword-by-dword twin of the page reader behind KelReadFlashImage (installed in no slot).
KEL_STATUS _KelUvoReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                 KEL_PROGRESS_CALLBACK Progress);

// ---- internal ----
// Whether the netlist (of the image, its last 660 bytes, or of the device) is signed for
// this device; read failures only change the status.
KEL_STATUS _KelUvoCheckNetlistCss(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageSize, uint8_t* Signed);
// The minimum-revision record of a module (0x146 for the netlist, else 0x130): its length
// in *Size without Data, else its words.
KEL_STATUS _KelUvoGetTlvMinSecRev(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint16_t* Size, uint16_t* Data);
// The TLV of the factory-settings copy (its type word's Shadow RAM word offset), and the
// netlist minimum it holds.
KEL_STATUS _KelUvoGetFactorySettingsTlvOffset(KEL_ADAPTER_HANDLE Handle, uint16_t Type, uint32_t* WordOffset);
KEL_STATUS _KelUvoGetFactoryNetlistMinSecRev(KEL_ADAPTER_HANDLE Handle, uint32_t* Revision);
// The device's MAC address blocks (0x10F, 0x28, 0x39) copied over those of the Shadow
// RAM inside an NVM module about to be written (early firmware loses them otherwise).
KEL_STATUS _KelUvoApplyUpdateWorkaround(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t ImageSize);
// The image's revision of a module against the one the device accepts (netlist: by its
// signature and opt-in).
KEL_STATUS _KelUvoCheckSecurityRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data,
                                        uint32_t Size);
// The valid bank's offset by the two banks' first words (exactly one must be marked valid).
KEL_STATUS _KelUvoPickShadowRamBank(uint16_t First, uint16_t Second, uint32_t* Offset);

// Register-level flash access: pages of at most 64 bytes inside one 64-byte page, 4 KB
// sectors, the valid bank and the Shadow RAM checksum in the flash, an image's PFA checksum.
KEL_STATUS _KelUvoSpiWriteFlashDwords(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const uint32_t* Buffer,
                                      uint32_t Count);
// One dword at an offset that is a multiple of 4 (1 otherwise).
KEL_STATUS _KelUvoSpiWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const uint32_t* Value);
KEL_STATUS _KelUvoSpiEraseFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector);
KEL_STATUS _KelUvoSpiReadFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, uint8_t* Buffer, uint32_t* Length);
KEL_STATUS _KelUvoSpiWriteFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, const uint8_t* Buffer,
                                      uint32_t Length);
KEL_STATUS _KelUvoSpiGetShadowRamValidBankOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset);
KEL_STATUS _KelUvoSpiCalculateChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum);
KEL_STATUS _KelUvoUpdateChecksumInBuffer(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size);
// The external PHY's interface for the firmware's side (command 24, 16, 8 or 0 to give it back).
KEL_STATUS _KelUvoSetExternalPhyAccess(KEL_ADAPTER_HANDLE Handle, bool Acquire, bool Full);
// The PHY's mode codes 33 (first), 34 (second) or 32; nothing in the library calls it.
KEL_STATUS _KelUvoSetExternalPhyMode(KEL_ADAPTER_HANDLE Handle, bool First, bool Second);
// The firmware erases the inactive bank of a module (none for the Shadow RAM).
KEL_STATUS _KelUvoEraseFlashModuleFpa(KEL_ADAPTER_HANDLE Handle, uint32_t Module);
KEL_STATUS _KelUvoGetShadowRamValidBankOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset);
KEL_STATUS _KelUvoGetShadowRamValidBankOffsetFromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image,
                                                       uint32_t ImageSize, uint32_t* Offset);
KEL_STATUS _KelUvoGetFlashModuleOffsetFromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageSize,
                                                uint32_t Module, uint32_t* Offset);
KEL_STATUS _KelUvoWaitForEventCompletion(KEL_ADAPTER_HANDLE Handle, uint16_t Opcode);
KEL_STATUS _KelUvoCheckAndPerformRollback(KEL_ADAPTER_HANDLE Handle, uint32_t Flags);
KEL_STATUS _KelUvoWaitForResetCompletion(KEL_ADAPTER_HANDLE Handle);
