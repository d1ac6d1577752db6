// Module 7's PFA slots for library callers: a submodule looked up in a caller's copy of the
// PFA, the PFA of an image or of the device read out, and the list of its TLV types.
#include <algorithm>
#include <span>
#include <vector>

#include "adapters/module7/uvo_eeprom.h"
#include "adapters/module7/uvo_flash.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t MASK_EEPROM = KEL_DEBUG_FLASH_ACCESS;
constexpr uint32_t TYPE_INVALID = 0xFFFF;

// The PFA of the image or the device, the device's read under one read ownership.
KEL_STATUS ReadPfa(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords, std::vector<uint16_t>* Pfa)
{
    UvoNvmFrame frame(Handle);
    if (Image == nullptr) {
        const KEL_STATUS status = frame.Open(false);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    uint16_t pointer = 0;
    return _KelUvoReadPfaWords(Handle, Image, ImageWords, &pointer, Pfa);
}

}  // namespace

KEL_STATUS _KelUvoFindPfaSubmoduleOffsetInBuffer(KEL_ADAPTER_HANDLE, uint32_t Type, uint16_t* Pfa, uint32_t PfaWords,
                                                 uint16_t* Position)
{
    KelDebugPrint(MASK_EEPROM, "Entering %s SubmoduleId %X.\n", __func__, Type);
    if (Pfa == nullptr || PfaWords == 0 || Position == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t position = 0;
    // Positions are 16-bit words of the PFA: a longer buffer is searched no further.
    const std::span<const uint16_t> pfa(Pfa, std::min<uint32_t>(PfaWords, 0x10000));
    const KEL_STATUS status = _KelUvoFindPfaEntry(pfa, static_cast<uint16_t>(Type), &position);
    if (status == KEL_SUCCESS) {
        *Position = static_cast<uint16_t>(position);
    }
    return status;
}

KEL_STATUS _KelUvoFindPfaSubmoduleInBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint16_t* Pfa, uint32_t PfaWords,
                                           uint16_t** Data, uint16_t* Length)
{
    if (Type == TYPE_INVALID) {
        KelDebugPrint(MASK_EEPROM, "Invalid argument\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Pfa == nullptr || PfaWords == 0 || Length == nullptr) {
        KelDebugPrint(MASK_EEPROM, "PFA buffer not provided\n");
        return KEL_INVALID_PARAMETER;
    }
    uint16_t position = 0;
    const KEL_STATUS status = _KelUvoFindPfaSubmoduleOffsetInBuffer(Handle, Type, Pfa, PfaWords, &position);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Data != nullptr) {
        *Data = Pfa + position;
    }
    *Length = Pfa[position - 1];
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoReadPfa(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, uint16_t* Length,
                          uint16_t* Pfa)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (_KelUvoGetContext(Handle) == nullptr) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid adapter structure\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::vector<uint16_t> pfa;
    const KEL_STATUS status = ReadPfa(Handle, Image, ImageWords, &pfa);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Can't read PFA offset\n");
        return status;
    }
    // With a buffer, *Length says how many words it holds: a PFA that does not fit is not copied.
    const uint16_t room = *Length;
    *Length = static_cast<uint16_t>(pfa.size());
    if (Pfa != nullptr) {
        if (room < pfa.size()) {
            return KEL_STATUS_NOT_ENOUGH_SPACE;
        }
        std::copy(pfa.begin(), pfa.end(), Pfa);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoListPfaTlvs(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, uint32_t* Count,
                              uint32_t* Types)
{
    if (_KelUvoGetContext(Handle) == nullptr || Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::vector<uint16_t> pfa;
    const KEL_STATUS status = ReadPfa(Handle, Image, ImageWords, &pfa);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // Every entry whose type and length words lie inside the PFA, as the lookups walk it.
    std::vector<uint32_t> types;
    for (size_t at = 1; at + 1 < pfa.size(); at += 2 + size_t{pfa[at + 1]}) {
        types.push_back(pfa[at]);
    }
    const uint32_t room = *Count;
    *Count = static_cast<uint32_t>(types.size());
    if (Types != nullptr) {
        if (room < types.size()) {
            return KEL_STATUS_NOT_ENOUGH_SPACE;
        }
        std::copy(types.begin(), types.end(), Types);
    }
    return KEL_SUCCESS;
}
