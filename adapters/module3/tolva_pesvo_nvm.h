// The newest module-3 model's Shadow RAM, PFA and MAC-address services of the adapter
// module, its flash ownership, and the flash reads over the admin command interface they
// rest on.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"

constexpr KEL_STATUS KEL_STATUS_TOLVA_RESOURCE_BUSY = 0xC86A0009;
constexpr KEL_STATUS KEL_STATUS_TOLVA_FLASH_ERASE_FAILED = 0xC86A2025;
constexpr KEL_STATUS KEL_STATUS_TOLVA_RO_WORD = 0xC86A203E;
constexpr KEL_STATUS KEL_STATUS_TOLVA_FW_CHECKSUM = 0xC86A2043;

// ---- flash ownership ----
KEL_STATUS _KelPesvoAcquireFlashOwnership(KEL_ADAPTER_HANDLE Handle, bool Write);
KEL_STATUS _KelPesvoReleaseFlashOwnership(KEL_ADAPTER_HANDLE Handle);

// Takes flash ownership for a scope when the module does not hold it already, and gives
// back only what it took.
class PESVO_FLASH_HOLD {
public:
    PESVO_FLASH_HOLD(KEL_ADAPTER_HANDLE Handle, bool Write, bool Quiet = false);
    ~PESVO_FLASH_HOLD();
    PESVO_FLASH_HOLD(const PESVO_FLASH_HOLD&) = delete;
    PESVO_FLASH_HOLD& operator=(const PESVO_FLASH_HOLD&) = delete;
    KEL_STATUS Status() const { return Status_; }
    // Gives back what was taken now (also done when the scope ends).
    void Release();
    // Takes it again after a release (the firmware had the NVM meanwhile).
    void Reacquire(bool Write);

private:
    KEL_ADAPTER_HANDLE Handle_;
    KEL_STATUS Status_ = KEL_SUCCESS;
    bool Took_ = false;
    bool Quiet_;
};

// ---- flash reads over the ACI ----
KEL_STATUS _KelPesvoReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelPesvoReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelPesvoReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelPesvoReadFlashBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Buffer, uint32_t Length);
KEL_STATUS _KelPesvoGetShadowRamValidBankOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset);

// ---- Shadow RAM, PFA and MAC addresses ----
KEL_STATUS _KelPesvoReadShadowRam16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value);
KEL_STATUS _KelPesvoReadShadowRamBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count, uint16_t* Buffer);
KEL_STATUS _KelPesvoWriteShadowRam16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value);
KEL_STATUS _KelPesvoUpdateShadowRamSwChecksum(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoVerifyShadowRamSwChecksum(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoCalculateShadowRamSwChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum);
KEL_STATUS _KelPesvoDumpShadowRam(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoReadPartNumberString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Size);
KEL_STATUS _KelPesvoReadETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t* ETrackId);
KEL_STATUS _KelPesvoGetNvmVersionString(KEL_ADAPTER_HANDLE Handle, char* Text);
KEL_STATUS _KelPesvoFindPfaSubmoduleOffsetInBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint16_t* Pfa,
                                                   uint32_t PfaWords, uint16_t* Position);
KEL_STATUS _KelPesvoFindPfaSubmoduleInBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint16_t* Pfa, uint32_t PfaWords,
                                             uint16_t** Data, uint16_t* Length);
KEL_STATUS _KelPesvoGetTlvOffsetInBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint16_t* Image, uint32_t ImageWords,
                                         uint32_t* WordOffset);
KEL_STATUS _KelPesvoGetTlvLengthInBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint16_t* Image, uint32_t ImageWords,
                                         uint16_t* Length);
KEL_STATUS _KelPesvoListPfaTlvTypes(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, uint32_t* Count,
                                    uint32_t* Types);
KEL_STATUS _KelPesvoReadPfa(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, uint16_t* Length,
                            uint16_t* Pfa);
KEL_STATUS _KelPesvoGetFactorySettingsTlvOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Word);
KEL_STATUS _KelPesvoUpdateChecksumInBuffer(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t ImageBytes);
KEL_STATUS _KelPesvoGetMacAddressOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Index, uint32_t* Word,
                                        const uint16_t* Image, uint32_t ImageWords);
KEL_STATUS _KelPesvoReadMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Mac, uint32_t Index);
KEL_STATUS _KelPesvoWriteMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Mac, uint32_t Index);
KEL_STATUS _KelPesvoReadMacAddressFromEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Mac);
KEL_STATUS _KelPesvoWriteMacAddressToEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Mac);
KEL_STATUS _KelPesvoWriteMacAddressToImageByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Index,
                                                  uint16_t* Image, uint32_t ImageWords);
KEL_STATUS _KelPesvoWriteMacAddressToImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords);
KEL_STATUS _KelPesvoEraseFlashModuleFpa(KEL_ADAPTER_HANDLE Handle, uint32_t Module);
KEL_STATUS _KelPesvoSaveFactorySettings(KEL_ADAPTER_HANDLE Handle);
