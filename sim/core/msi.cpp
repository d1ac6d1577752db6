// Message-signalled interrupts over a function's configuration space and the plain
// register file of the BAR its MSI-X capability names. The MSI capability is the 64-bit
// layout with per-vector masking when its message control says so (the 32-bit one
// otherwise); a message is the data dword written to the address, and only memory of the
// host's pool takes it.
#include "sim/core/msi.h"

#include <array>
#include <map>
#include <vector>

#include "sim/sim_jx.h"
#include "sim/sim_pcie.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr uint8_t MsiCapabilityId = 0x05;
constexpr uint8_t MsixCapabilityId = 0x11;
constexpr size_t ControlAt = 2;  // message control, the high half of the first dword
constexpr uint16_t MsiEnable = 1u << 0;
constexpr uint16_t Msi64Bit = 1u << 7;
constexpr uint16_t MsiPerVectorMask = 1u << 8;
constexpr uint16_t MsixEnable = 1u << 15;
constexpr uint16_t MsixFunctionMask = 1u << 14;
// The field holds the table size minus one: 0 stands for one vector and 0x7FF for 2048.
constexpr uint16_t MsixTableSizeMask = 0x7FF;
constexpr size_t MsixTableAt = 4;  // BIR in bits 0-2, the offset in the rest
constexpr size_t MsixPbaAt = 8;
constexpr uint32_t MsixBirMask = 0x7;
// An entry is four dwords: message address low, address high, data, then vector control.
constexpr uint32_t EntryBytes = 16;
constexpr uint32_t VectorControlDword = 3;
constexpr uint32_t VectorMasked = 1u << 0;
constexpr uint16_t CommandInterruptDisable = 1u << 10;
constexpr size_t CommandAt = 0x04;

constexpr std::string_view MsiSentCounter = "msi.messages";
constexpr std::string_view MsiHeldCounter = "msi.held";
constexpr std::string_view MsixSentCounter = "msix.messages";
constexpr std::string_view MsixHeldCounter = "msix.held";
// Counted in Send, so it covers undeliverable MSI and MSI-X messages alike.
constexpr std::string_view LostCounter = "msi.lost";
constexpr std::string_view NoVectorCounter = "msix.no_such_vector";
constexpr std::string_view PbaWriteCounter = "msix.pba_writes_ignored";
constexpr std::string_view LineCounter = "interrupts.line";
constexpr std::string_view LineHeldCounter = "interrupts.line_disabled";

std::vector<SimMsiFamily>& Families()
{
    // A static inside the function is built on first use, so a family may join from another source
    // file's static initialiser, whatever order those run in.
    static std::vector<SimMsiFamily> families;
    return families;
}

using Space = std::array<uint8_t, PciConfigSize>;

// Configuration space is bytes in little-endian order. At needs no alignment, but At + 1 must
// still lie inside the space.
uint16_t Get16(const Space& S, size_t At) { return static_cast<uint16_t>(S[At] | S[At + 1] << 8); }
uint32_t Get32(const Space& S, size_t At) { return Get16(S, At) | static_cast<uint32_t>(Get16(S, At + 2)) << 16; }
void Put32(Space& S, size_t At, uint32_t Value)
{
    for (size_t i = 0; i < 4; i++) {
        S[At + i] = static_cast<uint8_t>(Value >> (8 * i));
    }
}

// The MSI capability's fields, where the capability's layout puts them.
struct Msi {
    size_t At = 0;  // 0: no capability
    uint16_t Control = 0;
    // The 64-bit layout has an upper address dword at +0x08, which moves the data, mask and
    // pending fields four bytes further on. The mask and pending offsets mean something only when
    // Masking() holds.
    size_t DataAt() const { return At + ((Control & Msi64Bit) != 0 ? 0x0C : 0x08); }
    size_t MaskAt() const { return At + ((Control & Msi64Bit) != 0 ? 0x10 : 0x0C); }
    size_t PendingAt() const { return MaskAt() + 4; }
    bool Masking() const { return (Control & MsiPerVectorMask) != 0; }
};

// Control is a copy taken now, so fetch the capability again after configuration space changes.
// Without the capability Control stays 0, and callers must test At before they use an offset.
Msi MsiOf(const Space& S)
{
    Msi msi;
    msi.At = SimFindCapability(S, MsiCapabilityId);
    if (msi.At != 0) {
        msi.Control = Get16(S, msi.At + ControlAt);
    }
    return msi;
}

// The MSI-X capability's table and pending-bit array: the BAR and offset of each.
struct Msix {
    size_t At = 0;  // 0: no capability
    uint16_t Control = 0;
    uint32_t TableBar = 0;
    uint32_t TableOffset = 0;
    uint32_t PbaBar = 0;
    uint32_t PbaOffset = 0;
    // Gives 1 even when there is no capability, so At has to be checked separately.
    uint32_t Vectors() const { return (Control & MsixTableSizeMask) + 1u; }
    // The pending bits come in whole 64-bit words: 64 vectors take 127 / 64 * 8 = 8 bytes, 65 take
    // 128 / 64 * 8 = 16.
    uint32_t PbaBytes() const { return (Vectors() + 63) / 64 * 8; }
    bool Enabled() const { return At != 0 && (Control & MsixEnable) != 0; }
    bool FunctionMasked() const { return (Control & MsixFunctionMask) != 0; }
};

Msix MsixOf(const Space& S)
{
    Msix msix;
    msix.At = SimFindCapability(S, MsixCapabilityId);
    if (msix.At == 0) {
        return msix;
    }
    msix.Control = Get16(S, msix.At + ControlAt);
    const uint32_t table = Get32(S, msix.At + MsixTableAt);
    const uint32_t pba = Get32(S, msix.At + MsixPbaAt);
    // One dword carries both parts: 0x2003 is BAR 3 at offset 0x2000. Offsets are therefore
    // multiples of 8, which keeps every entry and pending dword aligned to the register file's
    // dword keys.
    msix.TableBar = table & MsixBirMask;
    msix.TableOffset = table & ~MsixBirMask;
    msix.PbaBar = pba & MsixBirMask;
    msix.PbaOffset = pba & ~MsixBirMask;
    return msix;
}

// The message goes into the host's memory, and the host hears of it.
SimInterruptOutcome Send(SimSession& Session, const SimFunction& Function, uint64_t Address, uint32_t Data,
                         std::string_view Counter)
{
    const std::span<uint8_t> word = Session.Kernel.Pool.AtPhysical(Address, 4);
    // Without exactly four bytes of pool memory behind the address, nothing is written and the
    // host is not interrupted.
    if (word.size() != 4) {
        Session.Count(LostCounter);
        return SimInterruptOutcome::Lost;
    }
    // The data is stored low byte first, and before the interrupt is raised, so a host that reacts
    // to the interrupt finds the message already there.
    for (size_t i = 0; i < 4; i++) {
        word[i] = static_cast<uint8_t>(Data >> (8 * i));
    }
    Session.Count(Counter);
    RaiseJxInterrupt(Session, Function);
    return SimInterruptOutcome::Delivered;
}

// ---- MSI ----

SimInterruptOutcome SendMsi(SimSession& Session, const SimFunction& Function, const Space& S, const Msi& M)
{
    // In the 32-bit layout the dword at +8 holds the data, so it must not be read as the upper
    // address half.
    const uint64_t high = (M.Control & Msi64Bit) != 0 ? Get32(S, M.At + 8) : 0;
    // The two low address bits are dropped: low 0x1003 with high 0x2 gives 0x200001000.
    const uint64_t address = high << 32 | (Get32(S, M.At + 4) & ~3u);
    // MSI data is 16 bits wide; the upper two bytes of the dword written to memory are zero.
    return Send(Session, Function, address, Get16(S, M.DataAt()), MsiSentCounter);
}

SimInterruptOutcome RaiseMsi(SimSession& Session, const SimFunction& Function, Space& S, const Msi& M)
{
    // Only bit 0 of the mask and pending dwords is used, as the function has a single MSI message
    // here. Raising it again while masked sets the same bit, so several raises go out as one
    // message.
    if (M.Masking() && (Get32(S, M.MaskAt()) & 1u) != 0) {
        Put32(S, M.PendingAt(), Get32(S, M.PendingAt()) | 1u);
        Session.Count(MsiHeldCounter);
        return SimInterruptOutcome::Pending;
    }
    return SendMsi(Session, Function, S, M);
}

// ---- MSI-X ----

// The table's dword of an entry; an entry never written is masked with a zero message.
uint32_t EntryDword(const std::map<uint32_t, uint32_t>& File, const Msix& X, uint32_t Vector, uint32_t Dword)
{
    // The register file is keyed by byte offset within the BAR. With the table at 0x2000, dword 3
    // of vector 2 is at 0x2000 + 32 + 12 = 0x202C.
    const auto found = File.find(X.TableOffset + EntryBytes * Vector + 4 * Dword);
    if (found != File.end()) {
        return found->second;
    }
    return Dword == VectorControlDword ? VectorMasked : 0;
}

// Creates the dword as zero when it is absent, so use it for changing bits and Held for looking.
// Vector 37 is bit 5 of the dword at PbaOffset + 4.
uint32_t& PbaDword(std::map<uint32_t, uint32_t>& File, const Msix& X, uint32_t Vector)
{
    return File[X.PbaOffset + 4 * (Vector / 32)];
}

bool Held(std::map<uint32_t, uint32_t>& Pba, const Msix& X, uint32_t Vector)
{
    const auto found = Pba.find(X.PbaOffset + 4 * (Vector / 32));
    return found != Pba.end() && (found->second >> (Vector % 32) & 1u) != 0;
}

SimInterruptOutcome SendMsix(SimSession& Session, const SimFunction& Function, const Msix& X, uint32_t Vector)
{
    // Address and data are read at the moment of sending, so a message that was held goes out with
    // what the entry contains at the unmask, not at the raise.
    const std::map<uint32_t, uint32_t>& table = BarRegistersOf(Session, Function, X.TableBar);
    const uint64_t address = uint64_t{EntryDword(table, X, Vector, 1)} << 32 | EntryDword(table, X, Vector, 0);
    return Send(Session, Function, address, EntryDword(table, X, Vector, 2), MsixSentCounter);
}

bool VectorMaskedNow(SimSession& Session, const SimFunction& Function, const Msix& X, uint32_t Vector)
{
    // The function mask overrides the entries: while it is set, each vector counts as masked
    // whatever its own vector control says.
    return X.FunctionMasked() ||
           (EntryDword(BarRegistersOf(Session, Function, X.TableBar), X, Vector, VectorControlDword) & VectorMasked) != 0;
}

SimInterruptOutcome RaiseMsix(SimSession& Session, const SimFunction& Function, const Msix& X, uint32_t Vector)
{
    // Checked before the table or pending bits are touched, since an index past the end would
    // reach registers that belong to something else in the BAR.
    if (Vector >= X.Vectors()) {
        Session.Count(NoVectorCounter);
        return SimInterruptOutcome::Lost;
    }
    if (VectorMaskedNow(Session, Function, X, Vector)) {
        // The pending bits may live in another BAR than the table, so their register file is
        // looked up on its own.
        PbaDword(BarRegistersOf(Session, Function, X.PbaBar), X, Vector) |= 1u << (Vector % 32);
        Session.Count(MsixHeldCounter);
        return SimInterruptOutcome::Pending;
    }
    return SendMsix(Session, Function, X, Vector);
}

// The held messages of the vectors that may go out now, each followed by what the
// family's device does once it is sent.
void SendHeldMsix(SimSession& Session, const SimFunction& Function, const Msix& X, uint32_t First, uint32_t End)
{
    // While MSI-X is off the pending bits stay as they are; the configuration write that turns it
    // on comes back here for the whole table.
    if (!X.Enabled()) {
        return;
    }
    // End may lie past the table when it comes from a long write, hence the second bound. Lower
    // vectors go out first.
    for (uint32_t vector = First; vector < End && vector < X.Vectors(); vector++) {
        std::map<uint32_t, uint32_t>& pba = BarRegistersOf(Session, Function, X.PbaBar);
        if (!Held(pba, X, vector) || VectorMaskedNow(Session, Function, X, vector)) {
            continue;
        }
        // Cleared before the send, so a bit that MessageSent causes to be set again is not wiped.
        // A message that turns out lost is not put back, and the family does not hear of it.
        PbaDword(pba, X, vector) &= ~(1u << (vector % 32));
        if (SendMsix(Session, Function, X, vector) != SimInterruptOutcome::Delivered) {
            continue;
        }
        for (const SimMsiFamily& family : Families()) {
            if (family.Belongs(Function) && family.MessageSent != nullptr) {
                family.MessageSent(Session, Function, vector);
            }
        }
    }
}

bool Overlaps(uint64_t Offset, uint64_t Length, uint64_t Start, uint64_t Size)
{
    // Both ranges are half-open, so neighbours do not overlap: 4 bytes at 0x10 end at 0x14 and
    // miss a range that starts there.
    return Offset < Start + Size && Start < Offset + Length;
}

}  // namespace

bool SimMsiJoin(const SimMsiFamily& Family)
{
    Families().push_back(Family);
    return true;
}

SimInterruptMode SimInterruptModeOf(SimSession& Session, const SimFunction& Function)
{
    const Space& space = ConfigSpaceOf(Session, Function);
    // The order of these tests must match SimRaiseInterrupt, or the reported mode would differ
    // from the one a raise uses.
    if (MsixOf(space).Enabled()) {
        return SimInterruptMode::Msix;
    }
    const Msi msi = MsiOf(space);
    return msi.At != 0 && (msi.Control & MsiEnable) != 0 ? SimInterruptMode::Msi : SimInterruptMode::Line;
}

SimInterruptOutcome SimRaiseInterrupt(SimSession& Session, const SimFunction& Function, uint32_t Vector)
{
    Space& space = ConfigSpaceOf(Session, Function);
    // The mode is worked out afresh at each raise, so a driver's switch between modes takes effect
    // with the next interrupt.
    if (const Msix msix = MsixOf(space); msix.Enabled()) {
        return RaiseMsix(Session, Function, msix, Vector);
    }
    if (const Msi msi = MsiOf(space); msi.At != 0 && (msi.Control & MsiEnable) != 0) {
        return RaiseMsi(Session, Function, space, msi);
    }
    // Interrupt disable concerns the line alone; the MSI and MSI-X branches have returned before
    // it is read.
    if ((Get16(space, CommandAt) & CommandInterruptDisable) != 0) {
        Session.Count(LineHeldCounter);
        return SimInterruptOutcome::Pending;
    }
    Session.Count(LineCounter);
    RaiseJxInterrupt(Session, Function);
    return SimInterruptOutcome::Delivered;
}

uint32_t SimMsixPendingDword(SimSession& Session, const SimFunction& Function, uint32_t Index)
{
    const Msix msix = MsixOf(ConfigSpaceOf(Session, Function));
    // The limit follows the rounded array size: 65 vectors have 16 bytes, so Index 0 to 3 is
    // valid.
    if (msix.At == 0 || Index >= msix.PbaBytes() / 4) {
        return 0;
    }
    const std::map<uint32_t, uint32_t>& pba = BarRegistersOf(Session, Function, msix.PbaBar);
    // Looked up with find, so that reading the mirror adds no register to the file.
    const auto found = pba.find(msix.PbaOffset + 4 * Index);
    return found != pba.end() ? found->second : 0;
}

bool SimMsixAccess(SimSession& Session, const SimFunction& Function, size_t Bar, uint64_t Offset, uint8_t* Bytes,
                   uint64_t Length, bool Write)
{
    const Msix msix = MsixOf(ConfigSpaceOf(Session, Function));
    const uint64_t tableBytes = uint64_t{msix.Vectors()} * EntryBytes;
    // The At test is needed because a missing capability still yields one vector, BAR 0 and offset
    // 0, which would claim the start of BAR 0.
    const bool table = msix.At != 0 && msix.TableBar == Bar && Overlaps(Offset, Length, msix.TableOffset, tableBytes);
    const bool pba = msix.At != 0 && msix.PbaBar == Bar && Overlaps(Offset, Length, msix.PbaOffset, msix.PbaBytes());
    if (!table && !pba) {
        return false;
    }
    std::map<uint32_t, uint32_t>& file = BarRegistersOf(Session, Function, Bar);
    // Decided for each byte, since one access can run across the edge of the table or the pending
    // bits. Comparing before subtracting keeps the unsigned difference from wrapping.
    const auto inPba = [&](uint64_t At) {
        return msix.PbaBar == Bar && At >= msix.PbaOffset && At - msix.PbaOffset < msix.PbaBytes();
    };
    const auto inTable = [&](uint64_t At) {
        return msix.TableBar == Bar && At >= msix.TableOffset && At - msix.TableOffset < tableBytes;
    };
    for (uint64_t i = 0; i < Length; i++) {
        const uint64_t at = Offset + i;
        // Any alignment and length works byte by byte: offset 0x2006 is the dword at 0x2004 with a
        // shift of 16.
        const uint32_t dword = static_cast<uint32_t>(at & ~uint64_t{3});
        const uint32_t shift = 8 * static_cast<uint32_t>(at & 3);
        uint32_t value = 0;
        if (const auto found = file.find(dword); found != file.end()) {
            value = found->second;
        } else if (inTable(at) && (at - msix.TableOffset) % EntryBytes == 4 * VectorControlDword) {
            value = VectorMasked;  // an entry as a reset leaves it
        }
        if (!Write) {
            Bytes[i] = static_cast<uint8_t>(value >> shift);
        } else if (inPba(at)) {
            Session.Count(PbaWriteCounter);
        } else {
            // Replaces one byte and keeps the other three: writing 0xAA at shift 16 turns
            // 0x11223344 into 0x11AA3344.
            file[dword] = (value & ~(0xFFu << shift)) | uint32_t{Bytes[i]} << shift;
        }
    }
    // Runs only after all bytes are stored, so a write that changes the message and unmasks the
    // entry together sends the new message.
    if (Write && table) {
        const uint64_t first = Offset > msix.TableOffset ? (Offset - msix.TableOffset) / EntryBytes : 0;
        // Rounded up to take in a partly written entry. Four bytes at table offset 0x2C give first
        // = 44 / 16 = 2 and end = 63 / 16 = 3, so just vector 2. The overlap guarantees that the
        // write ends past TableOffset, so the subtraction cannot wrap.
        const uint64_t end = (Offset + Length - msix.TableOffset + EntryBytes - 1) / EntryBytes;
        SendHeldMsix(Session, Function, msix, static_cast<uint32_t>(first), static_cast<uint32_t>(end));
    }
    return true;
}

void SimMsiConfigWritten(SimSession& Session, const SimFunction& Function, uint32_t Dword)
{
    Space& space = ConfigSpaceOf(Session, Function);
    const Msi msi = MsiOf(space);
    // Dword is an index, not a byte offset. The range runs from message control to the mask, so
    // enabling MSI releases a held message as unmasking does: a 64-bit capability at 0x50 covers
    // dwords 0x14 to 0x18.
    if (msi.At != 0 && msi.Masking() && Dword >= msi.At / 4 && Dword <= msi.MaskAt() / 4 &&
        (msi.Control & MsiEnable) != 0 && (Get32(space, msi.MaskAt()) & 1u) == 0 &&
        (Get32(space, msi.PendingAt()) & 1u) != 0) {
        // The pending bit is taken down before the send, which makes the message go out once; a
        // lost one is not held again.
        Put32(space, msi.PendingAt(), Get32(space, msi.PendingAt()) & ~1u);
        SendMsi(Session, Function, space, msi);
    }
    // Message control shares the capability's first dword. Any write there may try the whole
    // table, because SendHeldMsix itself checks the enable bit and both masks.
    if (const Msix msix = MsixOf(space); msix.At != 0 && Dword == msix.At / 4) {
        SendHeldMsix(Session, Function, msix, 0, msix.Vectors());
    }
}

}  // namespace sim
