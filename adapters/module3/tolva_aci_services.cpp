// The newest module-3 model's small firmware services: the alternate-RAM, fuse and SPDM
// commands of the hardware layer, and the module-layer slots built on them (the SPDM URL
// and certificate slots, the per-function alternate MAC address and dword access to the
// alternate RAM, and the lockdown queries, which the capability parse never sets).
#include "adapters/module3/tolva_aci_services.h"

#include <algorithm>
#include <cstring>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_caps.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_SVC = 0x40000;
constexpr uint32_t MASK_SVC_ERROR = 0x840000;
constexpr uint32_t MASK_SIZE = 0x1;
constexpr uint32_t MASK_FW = 0x80000;
constexpr uint32_t MASK_FW_ERROR = 0x800000;

// Logs the Tools-ACI release after the hold's scope gives the interface back.
struct RELEASE_NOTE {
    ~RELEASE_NOTE() { KelDebugPrint(MASK_FW, "Releasing Tools ACI\n"); }
};

// The handle's context: checks the handle first (0xC86A2001), then the parameters (1),
// then that a module context exists (1).
KEL_STATUS CheckCall(KEL_ADAPTER_HANDLE Handle, bool ParametersValid, KEL_TOLVA_INTERFACE** Context)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FW, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!ParametersValid) {
        KelDebugPrint(MASK_FW, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    *Context = _KelTolvaGetInterface(Handle);
    if (*Context == nullptr) {
        KelDebugPrint(MASK_FW, "ERROR: Invalid hardware pointer\n");
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

// The AltRAM word address of the function's first word, or a failure status after
// logging it under the caller's name.
KEL_STATUS FunctionWords(KEL_ADAPTER_HANDLE Handle, const char* Name, KEL_STATUS Failure, uint32_t* Address)
{
    uint32_t size = 0;
    if (KelGetAltRamSize(Handle, &size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_SVC, "Failed to get AltRam size\n");
        return Failure;
    }
    *Address = static_cast<uint32_t>(_KelTolvaGetInterface(Handle)->Hardware.bus.lan_id) * TOLVA_ALTRAM_WORDS_PER_FUNCTION;
    if (*Address >= size) {
        KelDebugPrint(MASK_SVC, "%s: address: %x is beyond AltRAM size\n", Name, *Address);
        return Failure;
    }
    return KEL_SUCCESS;
}

// A dword address of the 32-bit slots below the AltRAM size, or the slot's failure.
KEL_STATUS CheckDword(KEL_ADAPTER_HANDLE Handle, const char* Name, KEL_STATUS Failure, uint32_t Address)
{
    uint32_t size = 0;
    if (KelGetAltRamSize(Handle, &size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_SIZE, "Failed to get AltRam size\n");
        return Failure;
    }
    if (Address >= size) {
        KelDebugPrint(MASK_SIZE, "%s: address: %x is beyond AltRAM size\n", Name, Address);
        return Failure;
    }
    return KEL_SUCCESS;
}

KEL_STATUS GetLockdownFlag(KEL_ADAPTER_HANDLE Handle, bool* Flag, const char* Name, const char* RecoveryText,
                           uint8_t tolva_hw_dev_caps::*Field)
{
    if (Flag == nullptr) {
        KelDebugPrint(MASK_FW, "%s: Returning early, parameter invalid\n", Name);
        return KEL_INVALID_PARAMETER;
    }
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FW, "%s: Returning early, handle invalid\n", Name);
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (_KelPesvoIsRecoveryMode(Handle)) {
        KelDebugPrint(MASK_FW, "%s%s", Name, RecoveryText);
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = _KelPesvoDiscoverCapabilities(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Flag = _KelTolvaGetInterface(Handle)->Hardware.aci.dev_caps.*Field != 0;
    return KEL_SUCCESS;
}

}  // namespace

// ======================================================================== commands

int32_t tolva_aci_alternate_write(tolva_hw* hw, uint32_t Address0, uint32_t Value0, uint32_t Address1, uint32_t Value1)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_ALTERNATE_WRITE);
    tolva_aci_put32(desc, 16, Address0);
    tolva_aci_put32(desc, 20, Value0);
    tolva_aci_put32(desc, 24, Address1);
    tolva_aci_put32(desc, 28, Value1);
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_alternate_read(tolva_hw* hw, uint32_t Address0, uint32_t* Value0, uint32_t Address1,
                                 uint32_t* Value1)
{
    if (Value0 == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_ALTERNATE_READ);
    tolva_aci_put32(desc, 16, Address0);
    tolva_aci_put32(desc, 24, Address1);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    *Value0 = tolva_aci_get32(desc, 20);
    if (Value1 != nullptr) {
        *Value1 = tolva_aci_get32(desc, 28);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_aci_alternate_write_done(tolva_hw* hw, uint8_t Value, bool* Flag)
{
    if (Flag == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_ALTERNATE_WRITE_DONE);
    tolva_aci_byte(desc, 16) = Value;
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status == TOLVA_SUCCESS) {
        *Flag = (tolva_aci_byte(desc, 16) & 0x2) != 0;
    }
    return status;
}

int32_t tolva_aci_alternate_clear(tolva_hw* hw)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_ALTERNATE_CLEAR);
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_program_fuse_bits(tolva_hw* hw, uint32_t Address, uint32_t BitCount, bool EndOfManufacturing,
                                    const uint8_t* Data, uint16_t Length)
{
    if (Data == nullptr || Length == 0 || Length < (static_cast<uint64_t>(BitCount) + 7) / 8) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_PROGRAM_FUSE_BITS);
    desc.flags |= TOLVA_ACI_FLAG_RD;
    tolva_aci_put32(desc, 16, Address);
    tolva_aci_put32(desc, 20, BitCount);
    tolva_aci_byte(desc, 24) = EndOfManufacturing ? 1 : 0;
    return tolva_aci_send_cmd(hw, &desc, const_cast<uint8_t*>(Data), Length);
}

int32_t tolva_aci_read_fuse_bits(tolva_hw* hw, uint32_t Address, uint32_t* Count, bool* Flag, uint8_t* Data,
                                 uint16_t Length)
{
    if (Data == nullptr || Flag == nullptr || Length == 0) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_READ_FUSE_BITS);
    tolva_aci_put32(desc, 16, Address);
    tolva_aci_byte(desc, 24) = *Flag ? 1 : 0;
    const int32_t status = tolva_aci_send_cmd(hw, &desc, Data, Length);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (Count != nullptr) {
        *Count = tolva_aci_get32(desc, 20);
    }
    *Flag = (tolva_aci_byte(desc, 24) & 0x1) != 0;
    return TOLVA_SUCCESS;
}

int32_t tolva_get_distribution_point_url_Pesvo(tolva_hw* hw, uint8_t* Buffer, uint16_t Size, uint16_t* Length)
{
    if (Length == nullptr || Size == 0 || Buffer == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_GET_DISTRIBUTION_POINT_URL);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, Buffer, Size);
    if (status == TOLVA_SUCCESS) {
        *Length = desc.datalen;
    }
    return status;
}

int32_t tolva_program_spdm_cert_slot_Pesvo(tolva_hw* hw, uint8_t Slot, const uint8_t* Certificate, uint16_t Length)
{
    if (Slot > TOLVA_SPDM_MAX_SLOT || Length == 0 || Certificate == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_PROGRAM_SPDM_CERT);
    desc.flags |= TOLVA_ACI_FLAG_RD;
    tolva_aci_byte(desc, 16) = Slot;
    tolva_aci_byte(desc, 17) = 0;
    return tolva_aci_send_cmd(hw, &desc, const_cast<uint8_t*>(Certificate), Length);
}

// ======================================================================== module layer

KEL_STATUS _KelPesvoGetSpdmUrl(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint16_t* Size)
{
    KEL_TOLVA_INTERFACE* context = nullptr;
    KEL_STATUS status = CheckCall(Handle, Buffer != nullptr && Size != nullptr && *Size != 0, &context);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_FW, "ERROR: Could not acquire Tools ACI\n");
        return tools.Status();
    }
    const RELEASE_NOTE note;
    uint16_t length = 0;
    if (tolva_get_distribution_point_url_Pesvo(&context->Hardware, Buffer, *Size, &length) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_FW_ERROR, "ERROR: Could not get distribution point URL.\n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    *Size = length;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoProgramSpdmCert(KEL_ADAPTER_HANDLE Handle, uint8_t* Certificate, uint32_t Length, uint32_t Slot)
{
    KEL_TOLVA_INTERFACE* context = nullptr;
    KEL_STATUS status = CheckCall(Handle, Slot <= TOLVA_SPDM_MAX_SLOT && Length != 0 && Certificate != nullptr, &context);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Length > TOLVA_SPDM_MAX_CERT) {
        KelDebugPrint(MASK_FW, "ERROR: Cert file is to big.\n");
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_FW, "ERROR: Could not acquire Tools ACI\n");
        return tools.Status();
    }
    const RELEASE_NOTE note;
    if (KelAcquireFlashOwnership(Handle, true) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FW, "ERROR: Failed to acquire flash ownership\n");
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    status = KEL_SUCCESS;
    if (tolva_program_spdm_cert_slot_Pesvo(&context->Hardware, static_cast<uint8_t>(Slot), Certificate,
                                           static_cast<uint16_t>(Length)) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_FW_ERROR, "ERROR: Could not program SPDM cert.\n");
        status = KEL_STATUS_TOLVA_ACI_FAILED;
    }
    KelDebugPrint(MASK_FW, "Releasing FLASH ownership\n");
    KelReleaseFlashOwnership(Handle);
    return status;
}

KEL_STATUS _KelPesvoReadAltRamMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* Address)
{
    static constexpr const char* Name = "_KelPesvoReadAltRamMacAddress";
    if (Address == nullptr || !KelIsAdapterHandleValid(Handle) || _KelTolvaGetInterface(Handle) == nullptr) {
        KelDebugPrint(MASK_SVC, "%s: Invalid parameter\n", Name);
        return KEL_INVALID_PARAMETER;
    }
    uint32_t word = 0;
    const KEL_STATUS status = FunctionWords(Handle, Name, KEL_STATUS_TOLVA_ALT_RAM_READ, &word);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t high = 0;
    uint32_t low = 0;
    if (tolva_aci_alternate_read(&_KelTolvaGetInterface(Handle)->Hardware, word, &high, word + 1, &low) !=
        TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SVC_ERROR, "%s: Failed to read alternate MAC address at address: %x\n", Name, word);
        return KEL_STATUS_TOLVA_ALT_RAM_READ;
    }
    Address[0] = static_cast<uint8_t>(low >> 8);
    Address[1] = static_cast<uint8_t>(low);
    for (uint32_t i = 0; i < 4; i++) {
        Address[2 + i] = static_cast<uint8_t>(high >> (24 - 8 * i));
    }
    return (low & TOLVA_ALTRAM_MAC_VALID) != 0 ? KEL_SUCCESS : KEL_STATUS_TOLVA_ALT_MAC_INVALID;
}

KEL_STATUS _KelPesvoWriteAltRamMacAddress(KEL_ADAPTER_HANDLE Handle, const uint8_t* Address)
{
    static constexpr const char* Name = "_KelPesvoWriteAltRamMacAddress";
    if (Address == nullptr || !KelIsAdapterHandleValid(Handle) || _KelTolvaGetInterface(Handle) == nullptr) {
        KelDebugPrint(MASK_SVC, "%s: Invalid parameter\n", Name);
        return KEL_INVALID_PARAMETER;
    }
    uint32_t word = 0;
    const KEL_STATUS status = FunctionWords(Handle, Name, KEL_STATUS_TOLVA_ALT_RAM_WRITE, &word);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t high = 0;
    for (uint32_t i = 0; i < 4; i++) {
        high = high << 8 | Address[2 + i];
    }
    const uint32_t low = TOLVA_ALTRAM_MAC_VALID | static_cast<uint32_t>(Address[0]) << 8 | Address[1];
    if (tolva_aci_alternate_write(&_KelTolvaGetInterface(Handle)->Hardware, word, high, word + 1, low) !=
        TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SVC_ERROR, "%s: Failed to write alternate MAC address at address: %x\n", Name, word);
        return KEL_STATUS_TOLVA_ALT_RAM_WRITE;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoGetFwLockdownSupport(KEL_ADAPTER_HANDLE Handle, bool* Supported)
{
    return GetLockdownFlag(Handle, Supported, "_KelPesvoGetFwLockdownSupport",
                           ": Recovery mode detected - skipping check for lockdown support.\n",
                           &tolva_hw_dev_caps::fw_lockdown_support);
}

KEL_STATUS _KelPesvoGetFwLockdownStatus(KEL_ADAPTER_HANDLE Handle, bool* Locked)
{
    return GetLockdownFlag(Handle, Locked, "_KelPesvoGetFwLockdownStatus",
                           ":Recovery mode detected - can not read the lockdown status.\n",
                           &tolva_hw_dev_caps::fw_lockdown_status);
}

KEL_STATUS _KelPesvoGetAltRamSize(KEL_ADAPTER_HANDLE, uint32_t* Size)
{
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Size = TOLVA_ALTRAM_WORDS;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoReadAltRam32(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t* Value)
{
    static constexpr const char* Name = "_KelPesvoReadAltRam32";
    const KEL_STATUS status = CheckDword(Handle, Name, KEL_STATUS_TOLVA_ALT_RAM_READ, Address);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr || Value == nullptr ||
        tolva_aci_alternate_read(&context->Hardware, Address, Value, Address, nullptr) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_FW_ERROR, "%s: read failed at address: %x\n", Name, Address);
        return KEL_STATUS_TOLVA_ALT_RAM_READ;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoWriteAltRam32(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Value)
{
    static constexpr const char* Name = "_KelPesvoWriteAltRam32";
    const KEL_STATUS status = CheckDword(Handle, Name, KEL_STATUS_TOLVA_ALT_RAM_WRITE, Address);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    // Both halves of the command name the one dword, so no other word is touched.
    if (context == nullptr ||
        tolva_aci_alternate_write(&context->Hardware, Address, Value, Address, Value) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_FW_ERROR, "%s: write failed at address: %x\n", Name, Address);
        return KEL_STATUS_TOLVA_ALT_RAM_WRITE;
    }
    return KEL_SUCCESS;
}

namespace {

// The fuse slots' common frame: the handle (0xC86A2001), the caller's parameters (1) and
// the Tools ACI held around Command, whose failure is logged with Failure and 0xC86A0A02.
template <typename COMMAND>
KEL_STATUS RunFuseCommand(KEL_ADAPTER_HANDLE Handle, bool ParametersValid, const char* Failure, COMMAND Command)
{
    if (!KelIsAdapterHandleValid(Handle) || _KelTolvaGetInterface(Handle) == nullptr) {
        KelDebugPrint(MASK_FW, "ERROR: Invalid adapter handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!ParametersValid) {
        KelDebugPrint(MASK_FW, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_FW, "ERROR: Failed to acquire Tools ACI\n");
        return tools.Status();
    }
    if (Command(&_KelTolvaGetInterface(Handle)->Hardware) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_FW_ERROR, "%s", Failure);
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    return KEL_SUCCESS;
}

// The firmware takes at most one admin buffer of fuse bytes at a time.
uint16_t FuseLength(uint32_t Size)
{
    return static_cast<uint16_t>(std::min<uint32_t>(Size, TOLVA_ACI_MAX_BUFFER));
}

}  // namespace

KEL_STATUS _KelPesvoReadFuseBits(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* BitCount, uint8_t* Buffer,
                                 uint32_t Size)
{
    return RunFuseCommand(Handle, Buffer != nullptr && Size != 0 && BitCount != nullptr,
                          "ERROR: Failed to read fuse bits\n", [&](tolva_hw* hw) {
                              bool endOfManufacturing = false;
                              return tolva_aci_read_fuse_bits(hw, Index, BitCount, &endOfManufacturing, Buffer,
                                                              FuseLength(Size));
                          });
}

KEL_STATUS _KelPesvoProgramFuseBits(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t BitCount,
                                    const uint8_t* Buffer, uint32_t Size)
{
    const bool valid = Buffer != nullptr && BitCount != 0 && Size >= (static_cast<uint64_t>(BitCount) + 7) / 8;
    return RunFuseCommand(Handle, valid, "ERROR: Failed to program fuse bits\n", [&](tolva_hw* hw) {
        return tolva_aci_program_fuse_bits(hw, Index, BitCount, false, Buffer, FuseLength(Size));
    });
}

KEL_STATUS _KelPesvoGetFuseEomStatus(KEL_ADAPTER_HANDLE Handle, bool* Done)
{
    return RunFuseCommand(Handle, Done != nullptr, "ERROR: Failed to read fuse EOM status\n", [&](tolva_hw* hw) {
        uint8_t byte = 0;
        uint32_t bits = 0;
        *Done = true;  // asks for the end-of-manufacturing flag; the answer replaces it
        return tolva_aci_read_fuse_bits(hw, 0, &bits, Done, &byte, 1);
    });
}

KEL_STATUS _KelPesvoPerformFuseEom(KEL_ADAPTER_HANDLE Handle)
{
    return RunFuseCommand(Handle, true, "ERROR: Failed to perform fuse EOM\n", [](tolva_hw* hw) {
        const uint8_t zero = 0;
        return tolva_aci_program_fuse_bits(hw, 0, 8, true, &zero, 1);
    });
}
