// PFA records of the Shadow RAM: each is a type word, a body length word and the body.
// The walk stays inside the PFA as its length word gives it.
#include "vorn/vorn_pfa.h"

#include "kel/src/kelapi.h"
#include "vorn/vorn_hw_i.h"
#include "vorn/vorn_log.h"

namespace {

// The record and the last word of the PFA it lies in.
struct VORN_TLV_PLACE {
    uint32_t Offset;
    uint32_t End;
};

VORN_STATUS _VornFindTlv(VORN_DEVICE* Device, uint32_t Pfa, uint16_t Type, VORN_TLV_PLACE* Place)
{
    uint16_t length = 0;
    VORN_STATUS status = _VornReadShadowram16(Device, Pfa, &length);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornReadShadowram16 status", status);
        return status;
    }
    // A PFA of fewer than three words has no room for a record (and one of length 0
    // must not make its end wrap around).
    if (length < 3) {
        return VORN_STATUS_TLV_NOT_FOUND;
    }
    const uint32_t end = Pfa + length - 1;
    for (uint32_t offset = Pfa + 1; offset < end;) {
        uint16_t type = 0;
        status = _VornReadShadowram16(Device, offset, &type);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("_VornReadShadowram16 status", status);
            return status;
        }
        if (type == Type) {
            *Place = {offset, end};
            return VORN_SUCCESS;
        }
        uint16_t bodyLength = 0;
        status = _VornReadShadowram16(Device, offset + 1, &bodyLength);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("_VornReadShadowram16 status", status);
            return status;
        }
        offset += uint32_t{bodyLength} + 2;
    }
    return VORN_STATUS_TLV_NOT_FOUND;
}

// The record of the type and its body length word.
VORN_STATUS _VornFindTlvWithLength(VORN_DEVICE* Device, uint32_t Pfa, uint16_t Type, VORN_TLV_PLACE* Place,
                                   uint16_t* Length)
{
    VORN_STATUS status = _VornFindTlv(Device, Pfa, Type, Place);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornGetTlvOffset status", status);
        return status;
    }
    status = _VornReadShadowram16(Device, Place->Offset + 1, Length);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornReadShadowram16 status", status);
    }
    return status;
}

// True when Count body words of the record stay inside the PFA.
bool _VornFitsInPfa(const VORN_TLV_PLACE& Place, uint32_t Count)
{
    return Count == 0 || Place.Offset + 1 + Count <= Place.End;
}

}  // namespace

VORN_STATUS _VornGetPfaOffset(VORN_DEVICE* Device, uint32_t* Pfa)
{
    if (Pfa == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    uint16_t pointer = 0;
    VORN_STATUS status = _VornReadShadowram16(Device, VORN_SR_PFA_POINTER_WORD, &pointer);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornReadShadowram16 status", status);
        return status;
    }
    // An unset pointer (0, or all of its 15 pointer bits set) names no PFA: walking from
    // it would read records out of whatever lies there.
    if (pointer == 0 || (pointer & VORN_NVM_POINTER_MASK) == VORN_NVM_POINTER_MASK) {
        VORN_TRACE_STATUS("PFA pointer is not set", VORN_STATUS_NVM_INCONSISTENT);
        return VORN_STATUS_NVM_INCONSISTENT;
    }
    // The PFA lies behind the Shadow RAM's pointer words and inside the Shadow RAM: a record
    // found in the words before it would let a change of the record rewrite a pointer.
    if (pointer < VORN_SR_POINTER_WORDS_END) {
        VORN_TRACE_STATUS("PFA pointer points into the pointer words", VORN_STATUS_NVM_INCONSISTENT);
        return VORN_STATUS_NVM_INCONSISTENT;
    }
    // The bound first: a pointer past the Shadow RAM is data that disagrees, not a length
    // word the adapter fails to read.
    uint32_t shadowRamWords = 0;
    if (KelGetEepromSize(_VornGetAdapterHandle(Device), &shadowRamWords) != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelGetEepromSize status", VORN_STATUS_ADAPTER_ACCESS);
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    if (pointer >= shadowRamWords) {
        VORN_TRACE_STATUS("PFA pointer points past the Shadow RAM", VORN_STATUS_NVM_INCONSISTENT);
        return VORN_STATUS_NVM_INCONSISTENT;
    }
    uint16_t length = 0;
    status = _VornReadShadowram16(Device, pointer, &length);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("PFA length read status", status);
        return status;
    }
    if (uint32_t{pointer} + length > shadowRamWords) {
        VORN_TRACE_STATUS("PFA runs past the end of the Shadow RAM", VORN_STATUS_NVM_INCONSISTENT);
        return VORN_STATUS_NVM_INCONSISTENT;
    }
    *Pfa = pointer;
    return VORN_SUCCESS;
}

VORN_STATUS _VornGetTlvOffset(VORN_DEVICE* Device, uint32_t Pfa, uint16_t Type, uint32_t* Offset)
{
    if (Offset == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    VORN_TLV_PLACE place{};
    const VORN_STATUS status = _VornFindTlv(Device, Pfa, Type, &place);
    if (status == VORN_SUCCESS) {
        *Offset = place.Offset;
    }
    return status;
}

VORN_STATUS _VornReadTlv(VORN_DEVICE* Device, uint32_t Pfa, uint16_t Type, std::span<uint16_t> Body,
                         uint16_t* Length)
{
    if (Length == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    VORN_TLV_PLACE place{};
    uint16_t length = 0;
    VORN_STATUS status = _VornFindTlvWithLength(Device, Pfa, Type, &place, &length);
    if (status != VORN_SUCCESS) {
        return status;
    }
    if (!_VornFitsInPfa(place, length) || !_VornFitsInPfa(place, static_cast<uint32_t>(Body.size()))) {
        VORN_TRACE_STATUS("TLV runs past the end of the PFA", VORN_STATUS_NVM_INCONSISTENT);
        return VORN_STATUS_NVM_INCONSISTENT;
    }
    if (!Body.empty()) {
        status = _VornReadShadowramBuffer16(Device, place.Offset + 2, Body);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("_VornReadShadowramBuffer16 status", status);
            return status;
        }
    }
    *Length = length;
    return VORN_SUCCESS;
}

VORN_STATUS _VornModifyTlv(VORN_DEVICE* Device, uint32_t Pfa, uint16_t Type, std::span<const uint16_t> Body)
{
    VORN_TLV_PLACE place{};
    uint16_t length = 0;
    VORN_STATUS status = _VornFindTlvWithLength(Device, Pfa, Type, &place, &length);
    if (status != VORN_SUCCESS) {
        return status;
    }
    if (length < Body.size()) {
        VORN_TRACE_STATUS("TLV is shorter than the data", VORN_STATUS_TLV_TOO_SHORT);
        return VORN_STATUS_TLV_TOO_SHORT;
    }
    if (!_VornFitsInPfa(place, length)) {
        VORN_TRACE_STATUS("TLV runs past the end of the PFA", VORN_STATUS_NVM_INCONSISTENT);
        return VORN_STATUS_NVM_INCONSISTENT;
    }
    // Only the body words given change: the length word stays, so a shorter body never
    // shrinks the record and cuts off the words behind it.
    // A write the NVM refuses is a failed change, not a missing feature or a lost adapter.
    status = _VornWriteShadowramBuffer16(Device, place.Offset + 2, Body);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornWriteShadowramBuffer16 status", status);
        return VORN_STATUS_SET_PORT_CONFIG_FAILED;
    }
    return VORN_SUCCESS;
}
