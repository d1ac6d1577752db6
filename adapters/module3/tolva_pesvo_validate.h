// The newest module-3 model's checks before an update: signed modules and their headers,
// security revisions against the PFA's minimums, the netlist's signing, an image's type,
// the netlist version, the raise of the minimum revisions and the comparison of an image
// with the flash.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"
#include "kel/src/kelops.h"

constexpr KEL_STATUS KEL_STATUS_TOLVA_NETLIST_SIGN_UNKNOWN = 0x886A2060;

// Validation flags of a module or an image.
constexpr uint32_t PESVO_VALIDATE_SREV = 0x01;
constexpr uint32_t PESVO_VALIDATE_LAD_ID = 0x04;
constexpr uint32_t PESVO_VALIDATE_SIZE = 0x08;
constexpr uint32_t PESVO_VALIDATE_DEVICE_ID = 0x10;
constexpr uint32_t PESVO_VALIDATE_KEY = 0x20;
constexpr uint32_t PESVO_VALIDATE_OROM = 0x40;
constexpr uint32_t PESVO_VALIDATE_ALL = 0x7D;

KEL_STATUS _KelPesvoGetFlashImageType(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageSize,
                                      uint32_t* Type);
KEL_STATUS _KelPesvoIsNetlistSigned(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length, bool* Signed);
bool _KelPesvoIsFlashModuleSigned(KEL_ADAPTER_HANDLE Handle, uint32_t Module);
bool _KelPesvoIsOptInSupported(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoGetTlvMinSecRev(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint16_t* Count, uint16_t* Words);
KEL_STATUS _KelPesvoGetFactoryNetlistMinSrev(KEL_ADAPTER_HANDLE Handle, uint32_t* Revision);
KEL_STATUS _KelPesvoIsSecurityCheckDisabled(KEL_ADAPTER_HANDLE Handle, bool* Disabled);
KEL_STATUS _KelPesvoCheckSecurityRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data,
                                          uint32_t Length);
KEL_STATUS _KelPesvoValidateModuleForUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Flags,
                                            const uint8_t* Data, uint32_t Length);
KEL_STATUS _KelPesvoValidateImageForUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t Flags, const uint8_t* Image,
                                           uint32_t Size);
KEL_STATUS _KelPesvoVerifyNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t* FailedModule,
                              uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelPesvoUpdateMinimalSecurityRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Modules);
KEL_STATUS _KelPesvoGetNetlistVersion(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageSize, char* Text);
KEL_STATUS _KelPesvoPrepareUpdate(KEL_ADAPTER_HANDLE Handle, KEL_UPDATE_PACKAGE* Package, uint32_t PackageSize,
                                  const uint8_t* Image, uint32_t ImageSize, bool CheckImage, uint32_t Flags);
