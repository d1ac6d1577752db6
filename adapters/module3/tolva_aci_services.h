// The newest module-3 model's small firmware services: fuse bits, the SPDM certificate
// services, the alternate RAM that keeps an alternate MAC address per function, and the
// firmware lockdown queries.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"

constexpr uint16_t TOLVA_ACI_OPC_ALTERNATE_WRITE = 0x0900;
constexpr uint16_t TOLVA_ACI_OPC_ALTERNATE_READ = 0x0902;
constexpr uint16_t TOLVA_ACI_OPC_ALTERNATE_WRITE_DONE = 0x0904;
constexpr uint16_t TOLVA_ACI_OPC_ALTERNATE_CLEAR = 0x0906;
constexpr uint16_t TOLVA_ACI_OPC_PROGRAM_FUSE_BITS = 0xDD00;
constexpr uint16_t TOLVA_ACI_OPC_READ_FUSE_BITS = 0xDD01;
constexpr uint16_t TOLVA_ACI_OPC_GET_DISTRIBUTION_POINT_URL = 0xDD02;
constexpr uint16_t TOLVA_ACI_OPC_PROGRAM_SPDM_CERT = 0xDD03;

constexpr uint32_t TOLVA_ALTRAM_WORDS = 2048;
constexpr uint32_t TOLVA_ALTRAM_WORDS_PER_FUNCTION = 64;
constexpr uint32_t TOLVA_ALTRAM_MAC_VALID = 0x80000000;
constexpr uint8_t TOLVA_SPDM_MAX_SLOT = 3;
constexpr uint32_t TOLVA_SPDM_MAX_CERT = 4096;

constexpr KEL_STATUS KEL_STATUS_TOLVA_ALT_RAM_READ = 0xC86A2040;
constexpr KEL_STATUS KEL_STATUS_TOLVA_ALT_RAM_WRITE = 0xC86A2041;
constexpr KEL_STATUS KEL_STATUS_TOLVA_ALT_MAC_INVALID = 0x886A205C;

int32_t tolva_aci_alternate_write(tolva_hw* hw, uint32_t Address0, uint32_t Value0, uint32_t Address1, uint32_t Value1);
int32_t tolva_aci_alternate_read(tolva_hw* hw, uint32_t Address0, uint32_t* Value0, uint32_t Address1,
                                 uint32_t* Value1);
int32_t tolva_aci_alternate_write_done(tolva_hw* hw, uint8_t Value, bool* Flag);
int32_t tolva_aci_alternate_clear(tolva_hw* hw);
int32_t tolva_aci_program_fuse_bits(tolva_hw* hw, uint32_t Address, uint32_t BitCount, bool EndOfManufacturing,
                                    const uint8_t* Data, uint16_t Length);
int32_t tolva_aci_read_fuse_bits(tolva_hw* hw, uint32_t Address, uint32_t* Count, bool* Flag, uint8_t* Data,
                                 uint16_t Length);
int32_t tolva_get_distribution_point_url_Pesvo(tolva_hw* hw, uint8_t* Buffer, uint16_t Size, uint16_t* Length);
int32_t tolva_program_spdm_cert_slot_Pesvo(tolva_hw* hw, uint8_t Slot, const uint8_t* Certificate, uint16_t Length);

KEL_STATUS _KelPesvoGetSpdmUrl(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint16_t* Size);
KEL_STATUS _KelPesvoProgramSpdmCert(KEL_ADAPTER_HANDLE Handle, uint8_t* Certificate, uint32_t Length, uint32_t Slot);
KEL_STATUS _KelPesvoReadAltRamMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* Address);
KEL_STATUS _KelPesvoWriteAltRamMacAddress(KEL_ADAPTER_HANDLE Handle, const uint8_t* Address);
KEL_STATUS _KelPesvoGetFwLockdownSupport(KEL_ADAPTER_HANDLE Handle, bool* Supported);
KEL_STATUS _KelPesvoGetFwLockdownStatus(KEL_ADAPTER_HANDLE Handle, bool* Locked);
KEL_STATUS _KelPesvoGetAltRamSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
KEL_STATUS _KelPesvoReadAltRam32(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t* Value);
KEL_STATUS _KelPesvoWriteAltRam32(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Value);
KEL_STATUS _KelPesvoReadFuseBits(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* BitCount, uint8_t* Buffer,
                                 uint32_t Size);
KEL_STATUS _KelPesvoProgramFuseBits(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t BitCount,
                                    const uint8_t* Buffer, uint32_t Size);
KEL_STATUS _KelPesvoGetFuseEomStatus(KEL_ADAPTER_HANDLE Handle, bool* Done);
KEL_STATUS _KelPesvoPerformFuseEom(KEL_ADAPTER_HANDLE Handle);
