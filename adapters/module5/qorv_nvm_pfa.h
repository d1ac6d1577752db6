// Module 5's PFA of a flat NVM image (type-length-value records behind image word 0x40) and
// the fields that travel with an adapter when its NVM changes layout.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_i.h"

constexpr uint16_t QORV_PFA_TLV_FEATURES = 0x00;
constexpr uint16_t QORV_PFA_TLV_IMMEDIATE = 0x01;
constexpr uint16_t QORV_PFA_TLV_LAN_MACS = 0x0F;
constexpr uint16_t QORV_PFA_TLV_BMC_MACS = 0x10;
constexpr uint16_t QORV_PFA_TLV_SAN_MACS = 0x11;
constexpr uint16_t QORV_PFA_TLV_END = 0xFFFF;

// Update flags that reach the preservation.
constexpr uint32_t QORV_KEEP_SKIP_MAC = 0x2;
constexpr uint32_t QORV_KEEP_SKIP_FEATURES = 0x8;
constexpr uint32_t QORV_KEEP_PXE_DMW = 0x40;

// The record of Type: its body and body length in words; 1 when there is none, 0xC86A200B
// when a record is malformed (empty, or running past the PFA).
KEL_STATUS _KelQorvFindPfaTlv(KEL_ADAPTER_HANDLE Handle, uint16_t Type, uint16_t* Pfa, uint32_t PfaWords,
                              uint16_t** Tlv, uint32_t* TlvWords);
KEL_STATUS _KelQorvWriteMacAddressToPfa(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint32_t Index, uint16_t* Pfa,
                                        uint32_t PfaWords);
KEL_STATUS _KelQorvCopyMacTableToPfa(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint16_t* Pfa, uint32_t PfaWords);
KEL_STATUS _KelQorvCopyFeatureConfigFromDeviceToPfaBuffer(KEL_ADAPTER_HANDLE Handle, uint16_t* Pfa,
                                                          uint32_t PfaWords);
KEL_STATUS _KelQorvSetPfaImmediateField(KEL_ADAPTER_HANDLE Handle, uint16_t* Pfa, uint32_t PfaWords, uint16_t Id,
                                        uint16_t Value);
KEL_STATUS _KelQorvCopyMfpConfigFromDeviceToPfaBuffer(KEL_ADAPTER_HANDLE Handle, uint16_t* Pfa, uint32_t PfaWords);
// Image: words from the start of a Shadow RAM image, its PFA among them.
KEL_STATUS _KelQorvPreserveFieldsInTransitionToFlat(KEL_ADAPTER_HANDLE Handle, uint32_t Flags, uint16_t* Image,
                                                    uint32_t ImageWords);
KEL_STATUS _KelQorvKeepConfigInTransitionToFlat(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                                const uint16_t* OldShadowRam, uint32_t Flags);
KEL_STATUS _KelQorvPreserveFieldsInTransitionToStructured(KEL_ADAPTER_HANDLE Handle, uint32_t Flags, uint16_t* Image,
                                                          uint32_t ImageWords);
