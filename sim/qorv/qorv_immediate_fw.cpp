// The simulated module-5 firmware's immediate fields: found in a flat NVM's PFA (word 0x40,
// the record of type 1) or in the immediate-field module of word 0x4E, each list a length
// word counting itself and its (ID, value) pairs.
#include "sim/qorv/qorv_immediate.h"

#include <cstdint>

#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/qorv/qorv_hardware_modules.h"
#include "sim/qorv/qorv_macs.h"
#include "sim/qorv/qorv_nvm.h"

namespace sim {

namespace {

// A word of the NVM as the firmware presents it (the Shadow RAM's working copy first).
std::optional<uint16_t> FlashWord(SimQorvNvm& Nvm, uint64_t Word)
{
    uint16_t value = 0;
    if (Word > UINT32_MAX / 2 || !Nvm.ReadNvmWord(static_cast<uint32_t>(Word), &value)) {
        return std::nullopt;
    }
    return value;
}

// The list whose length word is at Start, inside End (a word offset past its container).
std::optional<SimQorvPairList> ListAt(SimQorvNvm& Nvm, uint64_t Start, uint64_t End)
{
    const std::optional<uint16_t> length = FlashWord(Nvm, Start);
    if (!length || *length == 0 || Start + *length > End || (Start + *length) * 2 > Nvm.FlashSize()) {
        return std::nullopt;
    }
    return SimQorvPairList{static_cast<uint32_t>(Start + 1), static_cast<uint16_t>((*length - 1) / 2)};
}

std::optional<SimQorvPairList> PfaList(SimQorvNvm& Nvm)
{
    uint16_t pointer = 0;
    const std::optional<uint32_t> bytes =
        Nvm.ReadShadowRamWord(QorvSrFpaEmpPointer, &pointer) ? QorvPointerBytes(pointer) : std::nullopt;
    const std::optional<uint16_t> length = bytes ? FlashWord(Nvm, *bytes / 2) : std::nullopt;
    if (!length) {
        return std::nullopt;
    }
    const uint64_t end = uint64_t{*bytes / 2} + *length;
    for (uint64_t record = *bytes / 2 + 1; record + 2 <= end;) {
        const std::optional<uint16_t> type = FlashWord(Nvm, record);
        const std::optional<uint16_t> body = FlashWord(Nvm, record + 1);
        if (!type || !body || *type == QorvPfaTlvEnd || record + 2 + *body > end) {
            return std::nullopt;
        }
        if (*type == QorvPfaTlvImmediate) {
            return ListAt(Nvm, record + 2, record + 2 + *body);
        }
        record += 2u + *body;
    }
    return std::nullopt;
}

}  // namespace

std::optional<SimQorvPairList> SimQorvFindImmediateFields(SimQorvNvm& Nvm)
{
    uint16_t control = 0;
    if (!Nvm.ReadShadowRamWord(QorvSrControl, &control)) {
        return std::nullopt;
    }
    if ((control & QorvSrControlFlat) != 0) {
        return PfaList(Nvm);
    }
    uint16_t pointer = 0;
    const std::optional<uint32_t> bytes =
        Nvm.ReadShadowRamWord(QorvSrImmediatePointer, &pointer) ? QorvPointerBytes(pointer) : std::nullopt;
    if (!bytes) {
        return std::nullopt;
    }
    return ListAt(Nvm, *bytes / 2, Nvm.FlashSize() / 2);
}

}  // namespace sim
