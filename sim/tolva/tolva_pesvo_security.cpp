// The newest module-3 model's signed modules on the simulated board: each bank of the NVM,
// option-ROM and netlist modules carries a signature header with its size, security
// revision, module ID, the board's signing key, a hash and the device ID; the factory
// settings hold the netlist minimum; the firmware reports whether the checks are disabled
// and whether it authenticates the netlist.
#include "sim/tolva/tolva_pesvo_security.h"

#include "sim/core/le_fields.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_pesvo_css.h"
#include "sim/tolva/tolva_hardware_pesvo_nvm.h"
#include "sim/tolva/tolva_pesvo_nvm.h"

namespace sim {

namespace {

struct Signature {
    uint16_t Pointer;
    uint32_t ModuleId;
    uint32_t Revision;
};

// Key and hash bytes: the board's one signing key, a hash of its own per module.
uint8_t KeyByte(uint32_t At) { return static_cast<uint8_t>(At * 31 + 0x5B); }
uint8_t HashByte(uint32_t At, uint16_t Pointer) { return static_cast<uint8_t>((At * 13 + Pointer) | 1); }

void PutHeader(std::vector<uint8_t>& Flash, uint32_t At, uint32_t ModuleBytes, const Signature& Sig, uint16_t DeviceId)
{
    le::Put32(Flash, At + PESVO_CSS_LENGTH_AT, PESVO_CSS_BYTES / 4);
    le::Put32(Flash, At + PESVO_CSS_SIZE_AT, ModuleBytes);
    le::Put32(Flash, At + PESVO_CSS_SREV_AT, Sig.Revision);
    le::Put32(Flash, At + PESVO_CSS_MODULE_ID_AT, Sig.ModuleId);
    for (uint32_t index = 0; index < PESVO_CSS_KEY_BYTES; index++) {
        Flash[At + PESVO_CSS_KEY_AT + index] = KeyByte(index);
    }
    for (uint32_t index = 0; index < PESVO_CSS_HASH_BYTES; index++) {
        Flash[At + PESVO_CSS_HASH_AT + index] = HashByte(index, Sig.Pointer);
    }
    le::Put16(Flash, At + PESVO_CSS_DEVICE_ID_AT, DeviceId);
}

// The factory settings' record list: its length word at area word 16.
void PutFactoryNetlistMinimum(std::vector<uint8_t>& Flash)
{
    const uint32_t list = PESVO_FACTORY_OFFSET + 16 * 2;
    const uint32_t end = 16 + le::Get16(Flash, list);
    for (uint32_t word = 17; word + 1 < end;) {
        const uint16_t type = le::Get16(Flash, PESVO_FACTORY_OFFSET + word * 2);
        const uint16_t length = le::Get16(Flash, PESVO_FACTORY_OFFSET + word * 2 + 2);
        if (type == PESVO_TLV_NETLIST_MIN_SREV && length == 3) {
            const uint32_t value = PESVO_FACTORY_OFFSET + (word + 2) * 2;
            le::Put16(Flash, value, 1);
            le::Put32(Flash, value + 2, PESVO_FACTORY_NETLIST_MIN_SREV);
            return;
        }
        word += length + 2u;
    }
}

const SimPesvoKnobs& KnobsOf(const SimDeviceVisit& V)
{
    return AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.Pesvo;
}

}  // namespace

void SimPesvoPutSignatures(std::vector<uint8_t>& Flash, const SimFunction& Lead)
{
    const Signature signatures[] = {
        {PESVO_SR_NVM_POINTER, PESVO_CSS_ID_NVM, PESVO_NVM_SREV},
        {PESVO_SR_OROM_POINTER, PESVO_CSS_ID_OROM, PESVO_OROM_SREV},
        {PESVO_SR_NETLIST_POINTER,
         Lead.Tolva.Pesvo.UnsignedNetlist ? PESVO_CSS_ID_NETLIST_UNSIGNED : PESVO_CSS_ID_NETLIST, PESVO_NETLIST_SREV},
    };
    for (const Signature& sig : signatures) {
        const SimPesvoModule* module = SimPesvoFindModule(sig.Pointer);
        // The NVM module starts with its header; the others end with it.
        const uint32_t within = sig.Pointer == PESVO_SR_NVM_POINTER ? 0 : module->Size - PESVO_CSS_BYTES;
        for (uint32_t bank : {module->Offset, module->Offset + module->Size}) {
            PutHeader(Flash, bank + within, module->Size, sig, Lead.DeviceId);
        }
    }
    PutFactoryNetlistMinimum(Flash);
}

uint32_t PesvoCapabilityNumber(const SimDeviceVisit& V, uint16_t Id, uint32_t Number)
{
    if (Id != PESVO_CAP_NVM_SECURITY) {
        return Number;
    }
    const SimPesvoKnobs& knobs = KnobsOf(V);
    return Number | (knobs.SecurityCheckDisabled ? PESVO_SECURITY_CHECK_DISABLED : 0) |
           (knobs.NetlistAuth ? PESVO_NETLIST_AUTH : 0);
}

bool PesvoSecurityReadRegister(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (Offset != PESVO_ASSIGNED_DEVICE_ID) {
        return false;
    }
    *Value = V.Function.DeviceId;
    return true;
}

bool ApplyPesvoSecurityKnob(SimPesvoKnobs& Knobs, const std::string& Field, const std::string& Value, bool* Handled,
                            std::string* Expected)
{
    bool* flag = Field == "security_check_disabled" ? &Knobs.SecurityCheckDisabled
                 : Field == "netlist_auth"          ? &Knobs.NetlistAuth
                 : Field == "unsigned_netlist"      ? &Knobs.UnsignedNetlist
                                                    : nullptr;
    *Handled = flag != nullptr;
    if (flag == nullptr) {
        return false;
    }
    if (Value != "0" && Value != "1") {
        *Expected = "0 or 1";
        return false;
    }
    *flag = Value == "1";
    return true;
}

std::string PesvoSecurityKnobsText(const SimPesvoKnobs& Knobs)
{
    std::string text;
    text += Knobs.SecurityCheckDisabled ? " security_check_disabled" : "";
    text += Knobs.NetlistAuth ? " netlist_auth" : "";
    text += Knobs.UnsignedNetlist ? " unsigned_netlist" : "";
    return text;
}

}  // namespace sim
