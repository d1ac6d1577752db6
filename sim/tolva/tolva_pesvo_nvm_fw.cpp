// The newest module-3 firmware's NVM side: the NVM resource (one owner at a time, busy
// with the time it has left), NVM reads of the Shadow RAM view, the raw flash, a module's
// active bank or a preserved-field record, module erases and updates of the inactive
// banks with the reset level the NVM module needs, the checksum, write activation that
// dumps the working copy or switches banks, the EMP reset, factory settings, the feature
// configuration, the unified-update hand-over and sanitize. NVM writes need the NVM.
#include "sim/tolva/tolva_pesvo_nvm_fw.h"

#include <algorithm>
#include <string>

#include "sim/core/le_fields.h"
#include "sim/tolva/tolva_hardware_pesvo.h"
#include "sim/tolva/tolva_hardware_pesvo_nvm.h"
#include "sim/tolva/tolva_pesvo_nvm.h"
#include "sim/tolva/tolva_device.h"

namespace sim {

namespace {

using le::Get16;
using le::Put16;
using le::Put32;

constexpr uint32_t HeldElsewhereMs = 20;
constexpr std::string_view HeldFaultCounter = "tolva.pesvo.faults.nvm_held";
constexpr std::string_view OwnerTakenCounter = "tolva.pesvo.nvm.owner_taken";
constexpr std::string_view OwnerFreedCounter = "tolva.pesvo.nvm.owner_freed";
constexpr std::string_view UnownedCounter = "tolva.pesvo.nvm.unowned_writes";
constexpr std::string_view DumpCounter = "tolva.pesvo.nvm.dumps";
// Feature-table commands sent in their extended form (command flag bit 1).
constexpr std::string_view FeaturesExtendedCounter = "tolva.pesvo.nvm.features_extended";
constexpr std::string_view EmprCounter = "tolva.pesvo.nvm.empr";

struct Call {
    SimDeviceVisit& V;
    SimPesvoNvm& Nvm;
    SimDescriptor& D;
    std::vector<uint8_t>& Buffer;
    uint32_t Capacity;
    uint16_t Retval = PESVO_RC_OK;

    uint8_t Byte(size_t At) const { return D[At]; }
    uint8_t Pf() const { return V.Function.Function; }
    uint64_t Now() const { return HostClockNanoseconds(V.Session); }
    uint32_t Offset24() const { return Get16(D, 16) | uint32_t{D[18]} << 16; }
    uint16_t Control()
    {
        uint16_t word = 0;
        Nvm.ReadShadowRamWord(PESVO_SR_CONTROL, &word);
        return word;
    }
    const SimPesvoKnobs& Knobs() const { return AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.Pesvo; }
    std::span<uint8_t> Reply(size_t Length)
    {
        Buffer.assign(std::min<size_t>(Length, Capacity), 0);
        return Buffer;
    }
};

bool HeldBy(const SimPesvoNvmState& State, uint8_t Pf, uint64_t Now)
{
    return State.OwnerPf == Pf + 1u && State.OwnerExpiresNs > Now;
}
bool HeldByOther(const SimPesvoNvmState& State, uint8_t Pf, uint64_t Now)
{
    return State.OwnerPf != 0 && State.OwnerPf != Pf + 1u && State.OwnerExpiresNs > Now;
}

// An NVM write of a function that does not hold the NVM is refused.
bool Unowned(Call& C)
{
    if (HeldBy(C.Nvm.State(), C.Pf(), C.Now())) {
        return false;
    }
    C.V.Session.Count(UnownedCounter);
    C.Retval = PESVO_RC_ACCESS;
    return true;
}

// The outcome of a flash step as the command answers it.
uint16_t WriteRetval(SimFlashWrite Written) { return Written == SimFlashWrite::Done ? PESVO_RC_OK : PESVO_RC_IO; }

void RequestResource(Call& C)
{
    SimPesvoNvmState& state = C.Nvm.State();
    const uint16_t resource = Get16(C.D, 16);
    const uint32_t timeout = le::Get32(C.D, 20);
    const uint64_t now = C.Now();
    if (resource != PESVO_RESOURCE_NVM) {
        C.Retval = PESVO_RC_INVALID;
        return;
    }
    // Another owner's NVM is refused as not permitted, with the time it may still hold it.
    if (C.V.Session.TakeFault(C.V.Session.Host.Faults.PesvoNvmHeld, HeldFaultCounter)) {
        C.Retval = PESVO_RC_NOT_PERMITTED;
        Put32(C.D, 20, HeldElsewhereMs);
        return;
    }
    if (HeldByOther(state, C.Pf(), now)) {
        C.Retval = PESVO_RC_NOT_PERMITTED;
        Put32(C.D, 20, static_cast<uint32_t>((state.OwnerExpiresNs - now + 999999) / 1000000));
        return;
    }
    if (!HeldBy(state, C.Pf(), now)) {
        C.V.Session.Count(OwnerTakenCounter);
    }
    state.OwnerPf = static_cast<uint8_t>(C.Pf() + 1);
    state.OwnerExpiresNs = now + uint64_t{timeout} * 1000000;
    Put32(C.D, 20, timeout);
}

void ReleaseResource(Call& C)
{
    SimPesvoNvmState& state = C.Nvm.State();
    if (Get16(C.D, 16) != PESVO_RESOURCE_NVM || state.OwnerPf != C.Pf() + 1u) {
        C.Retval = PESVO_RC_NOT_PERMITTED;
        return;
    }
    if (state.OwnerExpiresNs > C.Now()) {
        C.V.Session.Count(OwnerFreedCounter);
    }
    state.OwnerPf = 0;
    state.OwnerExpiresNs = 0;
}

// A PFA record of the working copy as a module: its length word first.
bool RecordRange(Call& C, uint16_t Type, uint32_t Offset, uint32_t Length, uint32_t* ByteAt)
{
    uint32_t at = 0;
    uint16_t length = 0;
    if (!SimPesvoFindTlv(C.Nvm.ShadowRamWords(), Type, &at, &length)) {
        C.Retval = PESVO_RC_NO_ENTRY;
        return false;
    }
    if (uint64_t{Offset} + Length > (uint64_t{length} + 1) * 2) {
        C.Retval = PESVO_RC_INVALID;
        return false;
    }
    *ByteAt = (at + 1) * 2 + Offset;
    return true;
}

void ReadNvm(Call& C)
{
    const uint32_t offset = C.Offset24();
    const uint16_t module = Get16(C.D, 20);
    const uint16_t length = Get16(C.D, 22);
    if (length == 0 || length > C.Capacity) {
        C.Retval = PESVO_RC_INVALID;
        return;
    }
    std::vector<uint8_t> data(length, 0);
    const uint64_t end = uint64_t{offset} + length;
    bool read = false;
    if (module == 0) {
        if (end > C.Nvm.FlashSize()) {
            C.Retval = PESVO_RC_INVALID;  // beyond the part: how the host finds its size
            return;
        }
        const uint32_t shadow = (C.Byte(19) & PESVO_NVM_FLASH_ONLY) != 0 ? 0 : C.Nvm.ShadowRamBytes();
        const uint32_t fromCopy = offset < shadow ? static_cast<uint32_t>(std::min<uint64_t>(end, shadow) - offset) : 0;
        read = (fromCopy == 0 || C.Nvm.ReadShadowRam(offset, std::span<uint8_t>(data).first(fromCopy))) &&
               (fromCopy == length || C.Nvm.ReadFlash(offset + fromCopy, std::span<uint8_t>(data).subspan(fromCopy)));
    } else if (const SimPesvoModule* bank = SimPesvoFindModule(module)) {
        if (end > bank->Size) {
            C.Retval = PESVO_RC_INVALID;
            return;
        }
        read = C.Nvm.ReadFlash(SimPesvoBankStart(*bank, C.Control(), false) + offset, data);
    } else {
        uint32_t at = 0;
        if (!RecordRange(C, module, offset, length, &at)) {
            return;
        }
        read = C.Nvm.ReadShadowRam(at, data);
    }
    if (!read) {
        C.Retval = PESVO_RC_IO;
        return;
    }
    std::span<uint8_t> out = C.Reply(length);
    std::copy_n(data.begin(), out.size(), out.begin());
}

// 0x0702: the inactive bank of a module, its length in 4 KiB units as the Shadow RAM names it.
void EraseNvm(Call& C)
{
    const SimPesvoModule* bank = SimPesvoFindModule(Get16(C.D, 20));
    if (Unowned(C)) {
        return;
    }
    uint16_t size = 0;
    if (bank == nullptr || !C.Nvm.ReadShadowRamWord(bank->Pointer + 1U, &size) || Get16(C.D, 22) != size) {
        C.Retval = PESVO_RC_INVALID;
    } else if (C.Nvm.TakeWriteFailure()) {
        C.Retval = PESVO_RC_IO;
    } else {
        C.Retval = WriteRetval(C.Nvm.EraseFlash(SimPesvoBankStart(*bank, C.Control(), true), bank->Size));
    }
}

uint16_t Dump(Call& C)
{
    C.V.Session.Count(DumpCounter);
    return WriteRetval(C.Nvm.Dump());
}

bool TouchesReadOnly(uint32_t Offset, uint32_t Length)
{
    for (uint16_t word : PesvoReadOnlyWords) {
        if (uint64_t{word} * 2 + 2 > Offset && uint64_t{word} * 2 < uint64_t{Offset} + Length) {
            return true;
        }
    }
    return false;
}

// 0x0703: the Shadow RAM working copy (module 0), a module's inactive bank, or a PFA record.
void UpdateNvm(Call& C)
{
    uint32_t offset = C.Offset24();
    const uint16_t module = Get16(C.D, 20);
    const uint16_t length = Get16(C.D, 22);
    if (Unowned(C)) {
        return;
    }
    if (length == 0 || length > C.Buffer.size()) {
        C.Retval = PESVO_RC_INVALID;
        return;
    }
    std::span<const uint8_t> data = std::span<const uint8_t>(C.Buffer).first(length);
    const uint64_t end = uint64_t{offset} + length;
    const bool last = (C.Byte(19) & PESVO_NVM_LAST_COMMAND) != 0;
    C.D[19] = 0;
    if (C.Nvm.TakeWriteFailure()) {
        C.Retval = PESVO_RC_IO;
    } else if (module == 0) {
        if (end > C.Nvm.ShadowRamBytes()) {
            C.Retval = PESVO_RC_INVALID;
        } else if (TouchesReadOnly(offset, length)) {
            C.Retval = PESVO_RC_NOT_PERMITTED;
        } else if (!C.Nvm.WriteShadowRam(offset, data)) {
            C.Retval = PESVO_RC_IO;
        } else if (last) {
            C.Retval = Dump(C);  // the last write of a sequence commits the working copy
        }
    } else if (const SimPesvoModule* bank = SimPesvoFindModule(module)) {
        if (end > bank->Size) {
            C.Retval = PESVO_RC_INVALID;
        } else {
            C.Retval = WriteRetval(C.Nvm.WriteFlash(SimPesvoBankStart(*bank, C.Control(), true) + offset, data));
            if (C.Retval == PESVO_RC_OK && last && module == PESVO_SR_NVM_POINTER) {
                C.D[19] = static_cast<uint8_t>(C.Knobs().ResetLevel & PESVO_NVM_RESET_LEVEL_MASK);
            }
        }
    } else {
        uint32_t at = 0;
        if (!RecordRange(C, module, offset, length, &at)) {
            return;
        }
        // The record's length word stays the firmware's.
        const uint32_t skip = offset < 2 ? std::min<uint32_t>(2 - offset, length) : 0;
        if (!C.Nvm.WriteShadowRam(at + skip, data.subspan(skip))) {
            C.Retval = PESVO_RC_IO;
        }
    }
    C.Buffer.clear();
}

// 0x0704 and 0x0705: the feature table's elements, an ID and a value each.
void CountExtended(Call& C)
{
    if ((C.Byte(16) & PESVO_FEATURES_EXTENDED) != 0) {
        C.V.Session.Count(FeaturesExtendedCounter);
    }
}

void ReadFeatures(Call& C)
{
    CountExtended(C);
    const uint16_t field = Get16(C.D, 20);
    std::vector<uint8_t> out;
    for (uint16_t slot = 0; slot < PESVO_FEATURE_SLOTS; slot++) {
        uint16_t id = 0;
        uint16_t value = 0;
        C.Nvm.ReadShadowRamWord(PESVO_SR_FEATURE_TABLE + 2u * slot, &id);
        C.Nvm.ReadShadowRamWord(PESVO_SR_FEATURE_TABLE + 2u * slot + 1, &value);
        if (id == 0) {
            break;
        }
        if ((C.Byte(16) & 1) != 0 || id == field) {
            out.insert(out.end(), {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(value),
                                   static_cast<uint8_t>(value >> 8)});
        }
    }
    if (out.empty()) {
        C.Retval = PESVO_RC_NO_ENTRY;
        return;
    }
    if (out.size() > C.Capacity) {
        C.Retval = PESVO_RC_RANGE;
        return;
    }
    C.Buffer = out;
    Put16(C.D, 18, static_cast<uint16_t>(out.size() / 4));
}

void WriteFeatures(Call& C)
{
    if (Unowned(C)) {
        return;
    }
    CountExtended(C);
    const uint16_t count = Get16(C.D, 18);
    if (count == 0 || size_t{count} * 4 > C.Buffer.size()) {
        C.Retval = PESVO_RC_INVALID;
        return;
    }
    for (uint16_t element = 0; element < count; element++) {
        const uint16_t id = Get16(C.Buffer, element * 4u);
        const uint16_t value = Get16(C.Buffer, element * 4u + 2);
        uint16_t slot = 0;
        for (; slot < PESVO_FEATURE_SLOTS; slot++) {
            uint16_t held = 0;
            C.Nvm.ReadShadowRamWord(PESVO_SR_FEATURE_TABLE + 2u * slot, &held);
            if (held == id || held == 0) {
                break;
            }
        }
        if (id == 0 || slot == PESVO_FEATURE_SLOTS) {
            C.Retval = PESVO_RC_NO_SPACE;
            return;
        }
        C.Nvm.WriteShadowRamWord(PESVO_SR_FEATURE_TABLE + 2u * slot, id);
        C.Nvm.WriteShadowRamWord(PESVO_SR_FEATURE_TABLE + 2u * slot + 1, value);
    }
    C.Buffer.clear();
}

// 0x0706: the verification answers the sum of the checksummed words and the checksum
// (0xBABA when they agree); the recalculation writes the checksum word.
void Checksum(Call& C)
{
    const std::vector<uint16_t> words = C.Nvm.ShadowRamWords();
    const uint16_t computed = SimPesvoShadowRamChecksum(words);
    if (C.Byte(16) == PESVO_CHECKSUM_VERIFY) {
        Put16(C.D, 18, static_cast<uint16_t>(PESVO_CHECKSUM_BASE - computed + words[PESVO_SR_CHECKSUM]));
    } else if (C.Byte(16) == PESVO_CHECKSUM_RECALCULATE) {
        if (!Unowned(C) && !C.Nvm.WriteShadowRamWord(PESVO_SR_CHECKSUM, computed)) {
            C.Retval = PESVO_RC_IO;
        }
    } else {
        C.Retval = PESVO_RC_INVALID;
    }
}

// Switches the control word's bank bits of Bits in the working copy, checksums and dumps it.
uint16_t SwitchBanks(Call& C, uint8_t Bits)
{
    uint16_t control = C.Control();
    for (const SimPesvoModule& module : SimPesvoModules()) {
        if ((Bits & module.PendingBit) != 0) {
            control ^= module.SecondBankBit;
        }
    }
    if (!C.Nvm.WriteShadowRamWord(PESVO_SR_CONTROL, control) ||
        !C.Nvm.WriteShadowRamWord(PESVO_SR_CHECKSUM, SimPesvoShadowRamChecksum(C.Nvm.ShadowRamWords()))) {
        return PESVO_RC_IO;
    }
    return Dump(C);
}

// 0x0707: without module bits the working copy goes to flash; with them their banks
// switch (pending until the firmware comes up again); the revert bit undoes the switch.
void WriteActivate(Call& C)
{
    const uint16_t word = static_cast<uint16_t>(C.Byte(18) << 8 | C.Byte(19));
    if (Unowned(C)) {
        return;
    }
    SimPesvoNvmState& state = C.Nvm.State();
    uint8_t bits = 0;
    for (const SimPesvoModule& module : SimPesvoModules()) {
        bits |= (word & module.ActivateBit) != 0 ? module.PendingBit : 0;
    }
    if (C.Nvm.TakeWriteFailure()) {
        C.Retval = PESVO_RC_IO;
    } else if ((word & PESVO_ACTIVATE_REVERT) != 0) {
        if (state.PendingActivation != 0) {
            C.Retval = SwitchBanks(C, state.PendingActivation);
            state.PendingActivation = C.Retval == PESVO_RC_OK ? 0 : state.PendingActivation;
        }
    } else if (bits != 0) {
        C.Retval = SwitchBanks(C, bits);
        state.PendingActivation ^= C.Retval == PESVO_RC_OK ? bits : 0;
    } else {
        C.Retval = Dump(C);
    }
    C.D[18] = 0;
    C.D[19] = C.Retval == PESVO_RC_OK && bits != 0 ? PESVO_ACTIVATE_EMPR_AVAILABLE : 0;
}

// 0x0709: the firmware comes up again on the switched banks; the reset count shows it.
void UpdateByEmpReset(Call& C)
{
    if (Unowned(C)) {
        return;
    }
    C.V.Session.Count(EmprCounter);
    C.Nvm.State().PendingActivation = 0;
    C.V.Set(PESVO_RESET_COUNT, C.V.Get(PESVO_RESET_COUNT) + 1);
}

void SaveFactorySettings(Call& C) { Unowned(C); }

void PackageData(Call& C)
{
    if ((C.Byte(19) & 1) == 0 && C.Buffer.empty()) {
        C.Retval = PESVO_RC_INVALID;
    }
    C.Buffer.clear();
}

void PassComponentTable(Call& C)
{
    const uint8_t flag = C.Byte(19);
    if (C.Buffer.empty() || (flag != 1 && flag != 2 && flag != 4 && flag != 5)) {
        C.Retval = PESVO_RC_INVALID;
        return;
    }
    C.D[16] = 0;  // accepted
    C.D[17] = 0;
    C.V.Session.Count("tolva.pesvo.nvm.component_transfer." + std::to_string(flag));
    C.Buffer.clear();
}

void Sanitize(Call& C) { C.D[17] = (C.Byte(16) & 1) != 0 ? PESVO_SANITIZE_DONE : 0; }

struct Entry {
    uint16_t Opcode;
    void (*Run)(Call&);
};
constexpr Entry Handlers[] = {
    {PESVO_OPC_REQUEST_RESOURCE, RequestResource},
    {PESVO_OPC_RELEASE_RESOURCE, ReleaseResource},
    {PESVO_OPC_NVM_READ, ReadNvm},
    {PESVO_OPC_NVM_ERASE, EraseNvm},
    {PESVO_OPC_NVM_UPDATE, UpdateNvm},
    {PESVO_OPC_NVM_CFG_READ, ReadFeatures},
    {PESVO_OPC_NVM_CFG_WRITE, WriteFeatures},
    {PESVO_OPC_NVM_CHECKSUM, Checksum},
    {PESVO_OPC_NVM_WRITE_ACTIVATE, WriteActivate},
    {PESVO_OPC_NVM_SAVE_FACTORY, SaveFactorySettings},
    {PESVO_OPC_NVM_UPDATE_EMPR, UpdateByEmpReset},
    {PESVO_OPC_NVM_PACKAGE_DATA, PackageData},
    {PESVO_OPC_NVM_COMPONENT_TABLE, PassComponentTable},
    {PESVO_OPC_NVM_SANITIZE, Sanitize},
};

}  // namespace

void PesvoUpdateCapabilities(SimDeviceVisit& V, std::vector<uint16_t>& Ids)
{
    uint8_t pending = 0;
    SimPesvoWithNvm(V, [&](SimPesvoNvm& Nvm) { pending = Nvm.State().PendingActivation; });
    if (AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.Pesvo.UpdatePending) {
        pending |= 0x1;
    }
    const uint16_t records[] = {PESVO_CAP_NVM_PENDING, PESVO_CAP_OROM_PENDING, PESVO_CAP_NETLIST_PENDING};
    for (size_t bit = 0; bit < 3; bit++) {
        if ((pending & (1u << bit)) != 0) {
            Ids.push_back(records[bit]);
        }
    }
}

bool PesvoRunNvmCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer, uint32_t Capacity,
                        uint16_t* Retval)
{
    const uint16_t opcode = Get16(Descriptor, SimDescOpcode);
    const Entry* entry = std::find_if(std::begin(Handlers), std::end(Handlers),
                                      [&](const Entry& Candidate) { return Candidate.Opcode == opcode; });
    if (entry == std::end(Handlers)) {
        return false;
    }
    *Retval = PESVO_RC_IO;  // no NVM service without the NVM's files or power
    SimPesvoWithNvm(V, [&](SimPesvoNvm& Nvm) {
        if (!Nvm.State().Powered) {
            return;
        }
        Call call{V, Nvm, Descriptor, Buffer, Capacity};
        entry->Run(call);
        *Retval = call.Retval;
    });
    if (*Retval != PESVO_RC_OK) {
        Buffer.clear();
    }
    return true;
}

}  // namespace sim
