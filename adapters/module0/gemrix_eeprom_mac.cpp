// Module 0's MAC addresses in the EEPROM (the port's own, a second one, the alternate
// area's entry), which port of the device an adapter is, and the NVM version text and
// E-track ID the EEPROM carries.
#include <cstdio>

#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t REG_STATUS = 0x08;
constexpr uint32_t REG_JARKO_NVM_SELECT = 0x12010;
constexpr uint32_t JARKO_ADDRESS_IN_EEPROM = 1u << 6;
constexpr uint16_t WORD_COMPATIBILITY = 0x03;
constexpr uint16_t WORD_IMAGE_VERSION = 0x05;
constexpr uint16_t WORD_PBA_0 = 0x08;
constexpr uint16_t WORD_PBA_1 = 0x09;
constexpr uint16_t WORD_PORT_SWAP = 0x21;
constexpr uint16_t PORT_SWAP_BIT = 1u << 12;
constexpr uint16_t WORD_ALT_MAC_POINTER = 0x37;
constexpr uint16_t WORD_ETRACK_LOW = 0x42;
constexpr uint16_t WORD_ETRACK_HIGH = 0x43;
constexpr uint32_t TYPE_OWN = 0;
constexpr uint32_t TYPE_SECOND = 2;
constexpr uint32_t TYPE_ALTERNATE = 6;
constexpr uint32_t VERSION_TEXT = 64;

uint64_t Code(const KEL_ADAPTER_STRUCTURE* Adapter) { return Adapter->MacType; }

KEL_STATUS ReadAddress(KEL_ADAPTER_HANDLE Handle, uint32_t First, uint8_t* Mac)
{
    for (uint32_t i = 0; i < 3; i++) {
        uint16_t word = 0;
        const KEL_STATUS status = KelReadEeprom16(Handle, First + i, &word);
        if (status != KEL_SUCCESS) {
            return status;
        }
        Mac[2 * i] = static_cast<uint8_t>(word);
        Mac[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    return KEL_SUCCESS;
}

// The three words in order; the last write's status.
KEL_STATUS WriteAddress(KEL_ADAPTER_HANDLE Handle, uint32_t First, const uint8_t* Mac)
{
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t i = 0; i < 3; i++) {
        status = KelWriteEeprom16(Handle, First + i, static_cast<uint16_t>(Mac[2 * i] | Mac[2 * i + 1] << 8));
    }
    return status;
}

// Where the second address starts on MAC codes 1-64; false for a code without one.
bool SecondAddressWord(KEL_ADAPTER_HANDLE Handle, uint32_t* First)
{
    const uint64_t code = Code(Handle);
    const bool port1 = _KelGemrixGetPortNumber(Handle) == 1;
    if (code == KEL_GEMRIX_MAC_BOFEL) {
        *First = 0x9B;
    } else if (code == KEL_GEMRIX_MAC_DAPRO || code == KEL_GEMRIX_MAC_HEMDOZESMER) {
        *First = port1 ? 0x52 : 0x42;
    } else if (code == KEL_GEMRIX_MAC_DARVI) {
        *First = 0x80;
    } else if (code == KEL_GEMRIX_MAC_FESPO) {
        uint16_t base = 0;
        if (KelReadEeprom16(Handle, port1 ? 0x59 : 0x56, &base) != KEL_SUCCESS) {
            return false;
        }
        *First = base + 9u;
    } else {
        return false;
    }
    return true;
}

// The kavro generation's own address: word 0 for port 0, 64 x (port + 1) for the others.
uint32_t KavroPortWord(uint32_t Port) { return Port == 0 ? 0 : 64 * (Port + 1); }

}  // namespace

uint32_t _KelGemrixGetManageabilityCrcType(KEL_ADAPTER_HANDLE Handle)
{
    struct Row {
        uint8_t Code;
        uint32_t Type;
    };
    static constexpr Row rows[] = {
        {KEL_GEMRIX_MAC_BODRA, 1}, {KEL_GEMRIX_MAC_BOKEM, 1},       {KEL_GEMRIX_MAC_DARVI, 1},
        {KEL_GEMRIX_MAC_DASOL, 1}, {KEL_GEMRIX_MAC_BOFEL, 2},       {KEL_GEMRIX_MAC_BOMOV, 2},
        {KEL_GEMRIX_MAC_DAPRO, 2}, {KEL_GEMRIX_MAC_HEMDOZESMER, 2}, {KEL_GEMRIX_MAC_FEMAR, 2},
        {KEL_GEMRIX_MAC_FESPO, 2},
    };
    const uint64_t code = Code(Handle);
    for (const Row& row : rows) {
        if (row.Code == code) {
            return row.Type;
        }
    }
    return 0;
}

uint32_t _KelGemrixGetPortNumber(KEL_ADAPTER_HANDLE Handle)
{
    const uint64_t code = Code(Handle);
    if (code > KEL_GEMRIX_MAC_FESPO_VF) {
        return (KelGetMacRegister32(Handle, REG_STATUS) >> 2) & 0x3;
    }
    if (code >= KEL_GEMRIX_MAC_TRUB && code <= KEL_GEMRIX_MAC_TRUB_G9) {
        return 0;
    }
    uint32_t port = KelLocationFunction(Handle->Location);
    if (code == KEL_GEMRIX_MAC_DAPRO || (code >= KEL_GEMRIX_MAC_FEMAR && code <= KEL_GEMRIX_MAC_FESPO_VF)) {
        uint16_t word = 0;
        if (KelReadEeprom16(Handle, WORD_PORT_SWAP, &word) == KEL_SUCCESS && (word & PORT_SWAP_BIT) != 0) {
            port = port == 0 ? 1 : 0;
        }
    }
    return port;
}

KEL_STATUS _KelGemrixReadMacAddressFromEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Mac)
{
    uint32_t first = 0;
    if (Type == TYPE_OWN) {
        first = 0;
    } else if (Type == TYPE_SECOND) {
        if (!SecondAddressWord(Handle, &first)) {
            return KEL_INVALID_PARAMETER;
        }
    } else if (Type == TYPE_ALTERNATE) {
        uint16_t pointer = 0;
        const KEL_STATUS status = KelReadEeprom16(Handle, WORD_ALT_MAC_POINTER, &pointer);
        if (status != KEL_SUCCESS) {
            return status;
        }
        first = pointer;
    } else {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = ReadAddress(Handle, first, Mac);
    if (status == KEL_SUCCESS && Type != TYPE_SECOND && _KelGemrixGetPortNumber(Handle) == 1) {
        Mac[5] ^= 0x01;  // the second port's address differs from the stored one in its last bit
    }
    return status;
}

KEL_STATUS _KelGemrixWriteMacAddressToEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Mac)
{
    uint32_t first = 0;
    uint8_t address[6] = {Mac[0], Mac[1], Mac[2], Mac[3], Mac[4], Mac[5]};
    if (Type == TYPE_OWN) {
        if (_KelGemrixGetPortNumber(Handle) == 1) {
            address[5] ^= 0x01;
        }
    } else if (Type != TYPE_SECOND || !SecondAddressWord(Handle, &first)) {
        return KEL_STATUS_FEATURE_NOT_SUPPORTED;
    }
    return WriteAddress(Handle, first, address);
}

KEL_STATUS _KelKavroReadMacAddressFromEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Mac)
{
    const uint32_t port = _KelGemrixGetPortNumber(Handle);
    if (Type == TYPE_OWN) {
        return ReadAddress(Handle, KavroPortWord(port), Mac);
    }
    if (Type != TYPE_ALTERNATE) {
        return KEL_STATUS_FEATURE_NOT_SUPPORTED;
    }
    uint16_t pointer = 0;
    const KEL_STATUS status = KelReadEeprom16(Handle, WORD_ALT_MAC_POINTER, &pointer);
    return status != KEL_SUCCESS ? status : ReadAddress(Handle, pointer + 3 * port, Mac);
}

KEL_STATUS _KelKavroWriteMacAddressToEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Mac)
{
    if (Type != TYPE_OWN) {
        return KEL_STATUS_FEATURE_NOT_SUPPORTED;
    }
    const uint64_t code = Code(Handle);
    KEL_STATUS status = KEL_SUCCESS;
    if (code == KEL_GEMRIX_MAC_JARKO && (KelGetMacRegister32(Handle, REG_JARKO_NVM_SELECT) & JARKO_ADDRESS_IN_EEPROM) == 0) {
        for (uint32_t i = 0; i < 6; i++) {
            status = KelWriteFlash8(Handle, i, Mac[i]);
        }
    } else {
        status = WriteAddress(Handle, KavroPortWord(_KelGemrixGetPortNumber(Handle)), Mac);
    }
    if (code == KEL_GEMRIX_MAC_FETRU) {
        return status;
    }
    uint16_t pointer = 0;
    if (KelReadEeprom16(Handle, WORD_ALT_MAC_POINTER, &pointer) == KEL_SUCCESS && pointer != 0x0000 &&
        pointer != 0xFFFF) {
        const uint32_t function = KelLocationFunction(Handle->Location);
        WriteAddress(Handle, pointer + 3 * (function >= 1 && function <= 3 ? function : 0), Mac);
    }
    return status;
}

KEL_STATUS _KelGemrixGetNvmVersionString(KEL_ADAPTER_HANDLE Handle, char* Text)
{
    if (Handle == nullptr || Text == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t words[4] = {};
    const uint16_t at[4] = {WORD_COMPATIBILITY, WORD_PBA_0, WORD_PBA_1, WORD_IMAGE_VERSION};
    for (uint32_t i = 0; i < 4; i++) {
        const KEL_STATUS status = KelReadEeprom16(Handle, at[i], &words[i]);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    const uint16_t compat = words[0];
    const uint16_t pba0 = words[1];
    const uint16_t pba1 = words[2];
    const uint16_t version = words[3];
    const uint64_t code = Code(Handle);
    if (code < KEL_GEMRIX_MAC_BOFEL) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if (code >= KEL_GEMRIX_MAC_BOFEL && code <= 49) {
        if ((compat & 0x0800) == 0) {
            std::snprintf(Text, VERSION_TEXT, "%04X%04X", pba0, pba1);
            return KEL_SUCCESS;
        }
        if (pba0 != 0xFFFF || pba1 != 0xFFFF) {
            std::snprintf(Text, VERSION_TEXT, "%d.%d.%d", pba0 >> 12, (pba0 >> 4) & 0xFF, pba0 & 0xF);
            return KEL_SUCCESS;
        }
    }
    if (version == 0xFFFF) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if (code == KEL_GEMRIX_MAC_JESKO) {
        std::snprintf(Text, VERSION_TEXT, "%X.%X", version >> 12, version & 0xFFF);
    } else if (code >= KEL_GEMRIX_MAC_KAVRO) {
        std::snprintf(Text, VERSION_TEXT, "%X.%X", version >> 12, version & 0xFF);
    } else {
        std::snprintf(Text, VERSION_TEXT, "%d.%d", (version >> 12) & 0x7, (version >> 4) & 0xFF);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReadETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t* ETrackId)
{
    gemra_fw_version version{};
    gemra_get_fw_version(&_KelGemrixGetInterface(Handle)->Hardware, &version);
    *ETrackId = version.etrack_id;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixWriteETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t ETrackId)
{
    if (KelWriteEeprom16(Handle, WORD_ETRACK_LOW, static_cast<uint16_t>(ETrackId)) == KEL_SUCCESS) {
        KelWriteEeprom16(Handle, WORD_ETRACK_HIGH, static_cast<uint16_t>(ETrackId >> 16));
    }
    return KEL_SUCCESS;
}
