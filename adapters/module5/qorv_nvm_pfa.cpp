// Module 5's PFA and the fields kept across a change of NVM layout: the device's MAC
// addresses, MAC tables, feature configuration, PXE version and Dmw capabilities carried
// into a flat image's PFA, that PFA written into the device, and the MAC addresses carried
// into a structured image. Every PFA word these functions touch lies inside the PFA.
#include "adapters/module5/qorv_nvm_pfa.h"

#include <algorithm>
#include <new>
#include <vector>

#include "adapters/module5/qorv_flash.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_EEPROM = KEL_DEBUG_EEPROM_ACCESS;
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MASK_MFP = 0x80000;

constexpr uint32_t WORD_PXE_VERSION = 0x32;
constexpr uint32_t WORD_DMW_CAPABILITIES = 0x33;
constexpr uint32_t WORD_PFA = 0x40;
constexpr uint32_t WORD_PF_AREA = 0x48;
constexpr uint32_t PF_AREA_MFP = 4;
constexpr uint32_t DEVICE_PFA_WORD = 0x6800;

constexpr uint16_t ID_PXE_VERSION = 0x4846;
constexpr uint16_t ID_DMW_CAPABILITIES = 0x5246;
constexpr uint16_t ID_MFP_CONFIG = 0x2C00;
constexpr uint16_t ID_LIST_END = 0xFFFF;

constexpr uint32_t KIND_SAN = 1;
constexpr uint32_t KIND_BMC = 2;
constexpr uint32_t KIND_PORT = 3;
constexpr uint32_t KIND_LAN = 4;
constexpr uint32_t KIND_SERIAL = 5;
constexpr uint32_t PORTS = 4;
constexpr uint32_t FEATURE_ITEM_BYTES = 4;

// Where each MAC kind lives in the PFA and how many words one entry takes.
struct PFA_PLACE {
    uint16_t Tlv;
    uint32_t EntryWords;
};
bool PlaceOf(uint32_t Kind, PFA_PLACE* Place)
{
    static constexpr PFA_PLACE PLACES[] = {{QORV_PFA_TLV_SAN_MACS, 3},
                                           {QORV_PFA_TLV_BMC_MACS, 3},
                                           {QORV_PFA_TLV_IMMEDIATE, 3},
                                           {QORV_PFA_TLV_LAN_MACS, 4},
                                           {QORV_PFA_TLV_IMMEDIATE, 3}};
    if (Kind < KIND_SAN || Kind > KIND_SERIAL) {
        KelDebugPrint(MASK_EEPROM, "There is no place in PFA for selected MAC address.\n");
        return false;
    }
    *Place = PLACES[Kind - KIND_SAN];
    return true;
}

// The record a MAC kind lives in, with its place.
KEL_STATUS KindRecord(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint16_t* Pfa, uint32_t PfaWords, PFA_PLACE* Place,
                      uint16_t** Body, uint32_t* BodyWords)
{
    if (!PlaceOf(Kind, Place)) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = _KelQorvFindPfaTlv(Handle, Place->Tlv, Pfa, PfaWords, Body, BodyWords);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "There is no such section in PFA.\n");
    }
    return status;
}

uint16_t AddressWord(const uint8_t* Address, uint32_t Word)
{
    return static_cast<uint16_t>(Address[2 * Word] | Address[2 * Word + 1] << 8);
}

// The (ID, value) pair of Id in an immediate-field body: body word 0 counts the list's
// words (itself included), an ID 0xFFFF ends what is filled. Null when it is missing.
uint16_t* ImmediatePair(uint16_t* Body, uint32_t BodyWords, uint16_t Id)
{
    const uint32_t listWords = BodyWords == 0 ? 0 : std::min<uint32_t>(Body[0], BodyWords);
    for (uint32_t at = 1; at + 1 < listWords; at += 2) {
        if (Body[at] == Id) {
            return Body + at;
        }
        if (Body[at] == ID_LIST_END) {
            KelDebugPrint(MASK_EEPROM, "Immediate field area is not fully filled.\n");
            break;
        }
    }
    KelDebugPrint(MASK_EEPROM, "Can't find apropriate Immediate Field for MAC address.\n");
    return nullptr;
}

KEL_STATUS SetImmediate(uint16_t* Body, uint32_t BodyWords, uint16_t Id, uint16_t Value)
{
    uint16_t* pair = ImmediatePair(Body, BodyWords, Id);
    if (pair == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    pair[1] = Value;
    return KEL_SUCCESS;
}

// The PFA an image's word 0x40 names, checked to lie in the image with its whole length.
KEL_STATUS ImagePfa(uint16_t* Image, uint32_t ImageWords, uint16_t** Pfa, uint32_t* PfaWords)
{
    if (WORD_PFA >= ImageWords || Image[WORD_PFA] >= ImageWords ||
        uint32_t{Image[WORD_PFA]} + Image[Image[WORD_PFA]] > ImageWords) {
        KelDebugPrint(MASK_EEPROM, "Error: PFA lies outside the image.\n");
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    *Pfa = Image + Image[WORD_PFA];
    *PfaWords = **Pfa;
    return KEL_SUCCESS;
}

// The argument checks every buffer routine opens with: a live handle and a non-empty buffer.
KEL_STATUS CheckBufferArguments(KEL_ADAPTER_HANDLE Handle, const uint16_t* Buffer, uint32_t Words)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Words == 0) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelQorvFindPfaTlv(KEL_ADAPTER_HANDLE, uint16_t Type, uint16_t* Pfa, uint32_t PfaWords, uint16_t** Tlv,
                              uint32_t* TlvWords)
{
    if (Type == QORV_PFA_TLV_END || Pfa == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t at = 1; at + 1 < PfaWords;) {
        const uint16_t type = Pfa[at];
        const uint32_t length = Pfa[at + 1];
        if (type == QORV_PFA_TLV_END) {
            break;
        }
        // A record must hold a body and end inside the PFA.
        if (length == 0 || length >= PfaWords || at + 2 + length > PfaWords) {
            return KEL_STATUS_EEPROM_IMAGE_BAD;
        }
        if (type == Type) {
            *Tlv = Pfa + at + 2;
            *TlvWords = length;
            return KEL_SUCCESS;
        }
        at += 2 + length;
    }
    return KEL_INVALID_PARAMETER;
}

KEL_STATUS _KelQorvSetPfaImmediateField(KEL_ADAPTER_HANDLE Handle, uint16_t* Pfa, uint32_t PfaWords, uint16_t Id,
                                        uint16_t Value)
{
    uint16_t* body = nullptr;
    uint32_t bodyWords = 0;
    const KEL_STATUS status = _KelQorvFindPfaTlv(Handle, QORV_PFA_TLV_IMMEDIATE, Pfa, PfaWords, &body, &bodyWords);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Can't find Immediate field in specified PFA module.\n");
        return status;
    }
    return SetImmediate(body, bodyWords, Id, Value);
}

KEL_STATUS _KelQorvWriteMacAddressToPfa(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint32_t Index, uint16_t* Pfa,
                                        uint32_t PfaWords)
{
    if (Handle == nullptr || Pfa == nullptr) {
        KelDebugPrint(MASK_EEPROM, "NULL pointer.\n");
        return KEL_INVALID_PARAMETER;
    }
    PFA_PLACE place{};
    uint16_t* body = nullptr;
    uint32_t bodyWords = 0;
    KEL_STATUS status = KindRecord(Handle, Kind, Pfa, PfaWords, &place, &body, &bodyWords);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint8_t address[6] = {};
    status = KelReadMacAddressByIndex(Handle, Kind, address, Index);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Can't read selected MAC address.\n");
        return status;
    }
    if (Kind != KIND_PORT && Kind != KIND_SERIAL) {
        const uint64_t first = uint64_t{Index} * place.EntryWords;
        if (first + place.EntryWords > bodyWords) {
            KelDebugPrint(MASK_EEPROM, "Pointed MAC address is out of TLV.\n");
            return KEL_INVALID_PARAMETER;
        }
        for (uint32_t word = 0; word < place.EntryWords; word++) {
            body[first + word] = word < 3 ? AddressWord(address, word) : 0;
        }
        return KEL_SUCCESS;
    }
    for (uint32_t word = 0; word < 3; word++) {
        uint16_t id = 0;
        status = _KelQorvGetMacFeatureId(Kind, Index, word, &id);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "Problem with getting of MacAddress Immediate FieldId - returned %08X.\n",
                          status);
            return status;
        }
        status = SetImmediate(body, bodyWords, id, AddressWord(address, word));
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvCopyMacTableToPfa(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint16_t* Pfa, uint32_t PfaWords)
{
    PFA_PLACE place{};
    uint16_t* body = nullptr;
    uint32_t bodyWords = 0;
    KEL_STATUS status = KindRecord(Handle, Kind, Pfa, PfaWords, &place, &body, &bodyWords);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t table = 0;
    status = _KelQorvGetMacAddressOffset(Handle, Kind, 0, &table, nullptr, nullptr, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Can't get MAC address table ofset from device.\n");
        return status;
    }
    uint16_t length = 0;
    status = table == 0 ? KEL_STATUS_EEPROM_IMAGE_BAD : KelReadEeprom16(Handle, table - 1, &length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (length != bodyWords) {
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    return KelReadEepromBuffer16(Handle, table, length, body);
}

KEL_STATUS _KelQorvCopyFeatureConfigFromDeviceToPfaBuffer(KEL_ADAPTER_HANDLE Handle, uint16_t* Pfa,
                                                          uint32_t PfaWords)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    uint16_t* body = nullptr;
    uint32_t bodyWords = 0;
    KEL_STATUS status = _KelQorvFindPfaTlv(Handle, QORV_PFA_TLV_FEATURES, Pfa, PfaWords, &body, &bodyWords);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Can't find Feature Config in PFA from image.\n");
        return status;
    }
    uint32_t count = 0;
    status = _KelQorvReadFeatureConfigFromShadowRam(Handle, nullptr, &count);
    if (status == KEL_STATUS_QORV_NOT_READY) {
        KelDebugPrint(MASK_EEPROM, "No features to preserve.\n");
        return KEL_SUCCESS;
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "No preservation of Feature Configuration on device.\n");
        return status;
    }
    if (count == 0) {
        return KEL_SUCCESS;
    }
    std::vector<uint8_t> device;
    try {
        device.resize(count * FEATURE_ITEM_BYTES);
    } catch (const std::bad_alloc&) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    status = _KelQorvReadFeatureConfigFromShadowRam(Handle, device.data(), &count);
    if (status == KEL_STATUS_QORV_NOT_READY) {
        KelDebugPrint(MASK_EEPROM, "No features to preserve.\n");
        return KEL_SUCCESS;
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Can' read feature configuration from device.\n");
        return status;
    }
    // Two-word elements from the body's start, (length / 2) - 2 of them: none below length 4.
    const uint32_t elements = bodyWords / 2 > 2 ? bodyWords / 2 - 2 : 0;
    for (uint32_t d = 0; d < count; d++) {
        const uint8_t* item = device.data() + d * FEATURE_ITEM_BYTES;  // both words high byte first
        const auto id = static_cast<uint16_t>(item[0] << 8 | item[1]);
        for (uint32_t e = 0; e < elements; e++) {
            if (body[2 * e] == id) {
                body[2 * e + 1] = static_cast<uint16_t>(item[2] << 8 | item[3]);
                break;
            }
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvCopyMfpConfigFromDeviceToPfaBuffer(KEL_ADAPTER_HANDLE Handle, uint16_t* Pfa, uint32_t PfaWords)
{
    if (const KEL_STATUS checked = CheckBufferArguments(Handle, Pfa, PfaWords); checked != KEL_SUCCESS) {
        return checked;
    }
    uint16_t* body = nullptr;
    uint32_t bodyWords = 0;
    const KEL_STATUS status = _KelQorvFindPfaTlv(Handle, QORV_PFA_TLV_IMMEDIATE, Pfa, PfaWords, &body, &bodyWords);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Can't find Feature Config in PFA from image.\n");
        return status;
    }
    if (body[0] <= 1) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid Immediate Field data.\n");
        return KEL_INVALID_PARAMETER;
    }
    uint16_t* pair = ImmediatePair(body, bodyWords, ID_MFP_CONFIG);
    if (pair == nullptr) {
        KelDebugPrint(MASK_MFP, "Can't find apropriate Immediate Field for MAC address.\n");
        return KEL_INVALID_PARAMETER;
    }
    uint16_t area = 0;
    uint16_t value = 0;
    if (KelReadEeprom16(Handle, WORD_PF_AREA, &area) == KEL_SUCCESS &&
        KelReadEeprom16(Handle, uint32_t{area} + PF_AREA_MFP, &value) == KEL_SUCCESS) {
        pair[1] = value;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvPreserveFieldsInTransitionToFlat(KEL_ADAPTER_HANDLE Handle, uint32_t Flags, uint16_t* Image,
                                                    uint32_t ImageWords)
{
    if (const KEL_STATUS checked = CheckBufferArguments(Handle, Image, ImageWords); checked != KEL_SUCCESS) {
        return checked;
    }
    uint16_t* pfa = nullptr;
    uint32_t pfaWords = 0;
    KEL_STATUS status = ImagePfa(Image, ImageWords, &pfa, &pfaWords);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const auto step = [](KEL_STATUS Status, const char* Failure) {
        if (Status != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "%s", Failure);
        }
        return Status;
    };
    if ((Flags & QORV_KEEP_SKIP_MAC) == 0) {
        status = step(_KelQorvWriteMacAddressToPfa(Handle, KIND_SERIAL, 0, pfa, pfaWords),
                      "Can't preserve Serial MAC address.\n");
        for (uint32_t port = 0; status == KEL_SUCCESS && port < PORTS; port++) {
            status = step(_KelQorvWriteMacAddressToPfa(Handle, KIND_PORT, port, pfa, pfaWords),
                          "Can't preserve Port MAC addresses.\n");
        }
        struct TABLE {
            uint32_t Kind;
            const char* Failure;
        };
        static constexpr TABLE TABLES[] = {{KIND_LAN, "Can't preserve PF MAC addresses.\n"},
                                           {KIND_BMC, "Can't preserve Manageability MAC addresses.\n"},
                                           {KIND_SAN, "Can't preserve SAN MAC addresses.\n"}};
        for (const TABLE& table : TABLES) {
            if (status == KEL_SUCCESS) {
                status = step(_KelQorvCopyMacTableToPfa(Handle, table.Kind, pfa, pfaWords), table.Failure);
            }
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if ((Flags & QORV_KEEP_SKIP_FEATURES) == 0) {
        status = step(_KelQorvCopyFeatureConfigFromDeviceToPfaBuffer(Handle, pfa, pfaWords),
                      "Can't preserve Feature Configuration.\n");
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    uint16_t devicePfa = 0;
    status = step(KelReadEeprom16(Handle, WORD_PFA, &devicePfa), "Can't read PFA offset from device.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The PFA goes to the device from word 0x6800: it must fit the Shadow RAM there.
    uint32_t deviceWords = 0;
    status = KelGetEepromSize(Handle, &deviceWords);
    if (status == KEL_SUCCESS && uint64_t{DEVICE_PFA_WORD} + pfaWords > deviceWords) {
        KelDebugPrint(MASK_EEPROM, "Error: PFA does not fit the Shadow RAM.\n");
        status = KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    if (status == KEL_SUCCESS) {
        status = step(KelWriteEepromBuffer16(Handle, DEVICE_PFA_WORD, pfaWords, pfa), "Can't write PFA to Shadow RAM.\n");
    }
    if (status == KEL_SUCCESS) {
        status = step(KelUpdateEepromChecksum(Handle), "Can't commit Shadowe RAM with PFA to flash.\n");
    }
    return status;
}

KEL_STATUS _KelQorvKeepConfigInTransitionToFlat(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                                const uint16_t* OldShadowRam, uint32_t Flags)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (const KEL_STATUS checked = CheckBufferArguments(Handle, Image, ImageWords); checked != KEL_SUCCESS) {
        return checked;
    }
    if ((Flags & QORV_KEEP_PXE_DMW) == 0) {
        KelDebugPrint(MASK_EEPROM, "Don't preserve PXE version and Dmw capabilities.\n");
        return KEL_SUCCESS;
    }
    uint16_t* pfa = nullptr;
    uint32_t pfaWords = 0;
    KEL_STATUS status = ImagePfa(Image, ImageWords, &pfa, &pfaWords);
    if (status != KEL_SUCCESS) {
        return status;
    }
    struct FIELD {
        uint32_t Word;
        uint16_t Id;
        const char* Failure;
    };
    static constexpr FIELD FIELDS[] = {{WORD_PXE_VERSION, ID_PXE_VERSION, "Can't read PXE version from device.\n"},
                                       {WORD_DMW_CAPABILITIES, ID_DMW_CAPABILITIES,
                                        "Can't read Dmw capabilities from device.\n"}};
    for (const FIELD& field : FIELDS) {
        uint16_t value = 0;
        if (OldShadowRam != nullptr) {
            value = OldShadowRam[field.Word];
        } else if ((status = KelReadEeprom16(Handle, field.Word, &value)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "%s", field.Failure);
            return status;
        }
        status = _KelQorvSetPfaImmediateField(Handle, pfa, pfaWords, field.Id, value);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvPreserveFieldsInTransitionToStructured(KEL_ADAPTER_HANDLE Handle, uint32_t Flags, uint16_t* Image,
                                                          uint32_t ImageWords)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if ((Flags & QORV_KEEP_SKIP_MAC) != 0) {
        return KEL_SUCCESS;
    }
    const KEL_STATUS status = _KelQorvWriteMacAddressToImage(Handle, Image, ImageWords);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "%s: Can not update image to write", __func__);
    }
    return status;
}
