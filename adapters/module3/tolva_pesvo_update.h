// The newest module-3 model's NVM update side: module and image updates, their activation
// and the EMP reset that brings the new firmware up, the reset level the firmware asks
// for, the feature configuration and sanitization.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"
#include "kel/src/kelflash.h"

// Update flags this side reads.
constexpr uint32_t PESVO_UPDATE_EMPR_ALLOWED = 0x80;
constexpr uint32_t PESVO_UPDATE_PRESERVE_NONE = 0x200;
constexpr uint32_t PESVO_UPDATE_PRESERVE_SOME = 0x400;
constexpr uint32_t PESVO_UPDATE_ACTIVATE_NVM = 0x1000;
constexpr uint32_t PESVO_UPDATE_ACTIVATE_OROM = 0x2000;
constexpr uint32_t PESVO_UPDATE_ACTIVATE_NETLIST = 0x4000;
constexpr uint32_t PESVO_UPDATE_SKIP_ACTIVATION = 0x8000;
constexpr uint32_t PESVO_UPDATE_REVERT = 0x10000;

// The 0x0707 activation word the update flags ask for.
uint16_t _KelPesvoActivationWord(uint32_t UpdateFlags, bool* EmprAllowed);
KEL_STATUS _KelPesvoWriteActivate(KEL_ADAPTER_HANDLE Handle, uint32_t UpdateFlags);

constexpr uint32_t PESVO_UPDATE_NO_OROM = 0x4;
constexpr uint32_t PESVO_UPDATE_NO_NETLIST = 0x800;
constexpr uint32_t PESVO_UPDATE_NO_FW_ACTIVATION = 0x20000;
constexpr uint32_t PESVO_UPDATE_REVERT_FIRST = 0x40000;
constexpr uint32_t PESVO_RESET_EMPR_ACTIVATION = 9;
// Required reset levels.
constexpr uint32_t PESVO_RESET_LEVEL_POR = 1;
constexpr uint32_t PESVO_RESET_LEVEL_PERST = 2;
constexpr uint32_t PESVO_RESET_LEVEL_EMPR = 4;

struct tolva_hw;
struct tolva_aci_desc;
// Run by the ACI dispatcher after a successful last 0x0703 and an NVM-activating 0x0707.
int32_t _KelPesvoCheckResetLevel(tolva_hw* hw, const tolva_aci_desc* Desc);

KEL_STATUS _KelPesvoCheckAndPerformRollback(KEL_ADAPTER_HANDLE Handle, uint32_t UpdateFlags);
KEL_STATUS _KelPesvoIsPendingUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t* Flags);
KEL_STATUS _KelPesvoReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                                    uint32_t Length);
KEL_STATUS _KelPesvoWriteFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data, uint32_t Length,
                                     uint32_t UpdateFlags);
KEL_STATUS _KelPesvoUpdateFlashModuleEx(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, const uint8_t* Data,
                                        uint32_t Length, uint32_t UpdateFlags);
KEL_STATUS _KelPesvoWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                            uint32_t UpdateFlags, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelPesvoActivateNewFirmware(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoWaitForResetCompletion(KEL_ADAPTER_HANDLE Handle, uint32_t Previous);
KEL_STATUS _KelPesvoGetRequiredResetLevel(KEL_ADAPTER_HANDLE Handle, uint32_t* Level);
KEL_STATUS _KelPesvoIsResetRestrictionSupported(KEL_ADAPTER_HANDLE Handle, uint8_t* Supported);
KEL_STATUS _KelPesvoIsNvmUnifiedUpdateSupported(KEL_ADAPTER_HANDLE Handle, uint8_t* Supported);
KEL_STATUS _KelPesvoWriteNvmConfig(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t BufferSize, uint16_t Count);
KEL_STATUS _KelPesvoReadNvmConfig(KEL_ADAPTER_HANDLE Handle, uint32_t FieldId, void* Elements, uint16_t BufferSize,
                                  void* Count);
// The extended forms: the same commands with flag bit 1.
KEL_STATUS _KelPesvoWriteNvmConfigEx(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t BufferSize, uint16_t Count);
KEL_STATUS _KelPesvoReadNvmConfigEx(KEL_ADAPTER_HANDLE Handle, uint32_t FieldId, void* Elements, uint16_t BufferSize,
                                    void* Count);
KEL_STATUS _KelPesvoSanitizeOperate(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoResetAdapterEx(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
