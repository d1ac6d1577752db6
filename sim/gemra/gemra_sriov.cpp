// SR-IOV of the simulated fespo. The capability keeps what the driver writes (control,
// NumVFs, the VF BARs) beside the fields the device fixes. While the VFs and their memory
// are enabled, VF n's register window sits at VF BAR 0 + n x the VF stride and its second
// window at VF BAR 3 + 2n x the stride; both reach a block of the parent's register file,
// under the parent's lock. Each side's mailbox control keeps its own ownership bit and the
// events the other side raised for it; a side gets the buffer only while the other does
// not hold it. The PF's agent acknowledges a VF's message at once and answers the VF
// message set itself, as the PF's driver does on its mailbox interrupt; any other message
// is left for the PF's driver, flagged in its cause register. A VF's rings are the data
// path's, on its blocks in the parent's file.
#include "sim/gemra/gemra_sriov.h"

#include <algorithm>

#include "sim/core/device_store.h"
#include "sim/core/le_fields.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware.h"
#include "sim/gemra/gemra_hardware_lan.h"
#include "sim/gemra/gemra_hardware_offload.h"
#include "sim/gemra/gemra_hardware_sriov.h"
#include "sim/gemra/gemra_lan.h"
#include "sim/sim_host.h"
#include "sim/sim_jx.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr std::string_view VfMessagesCounter = "gemra.mailbox.vf_messages";
constexpr std::string_view PfMessagesCounter = "gemra.mailbox.pf_messages";
constexpr std::string_view AnsweredCounter = "gemra.mailbox.answered";
constexpr std::string_view VfResetsCounter = "gemra.vf.resets";
constexpr std::string_view VfCounterWritesCounter = "gemra.vf.counter_writes";
constexpr std::string_view VfTxDisabledCounter = "gemra.vf.tx_disabled";

uint16_t Get16(const std::array<uint8_t, 4096>& Space, uint32_t Offset)
{
    return static_cast<uint16_t>(Space[Offset] | Space[Offset + 1] << 8);
}
uint32_t Get32(const std::array<uint8_t, 4096>& Space, uint32_t Offset)
{
    return Get16(Space, Offset) | uint32_t{Get16(Space, Offset + 2)} << 16;
}
void Put16(std::array<uint8_t, 4096>& Space, uint32_t Offset, uint16_t Value)
{
    Space[Offset] = static_cast<uint8_t>(Value);
    Space[Offset + 1] = static_cast<uint8_t>(Value >> 8);
}
void Put32(std::array<uint8_t, 4096>& Space, uint32_t Offset, uint32_t Value)
{
    Put16(Space, Offset, static_cast<uint16_t>(Value));
    Put16(Space, Offset + 2, static_cast<uint16_t>(Value >> 16));
}

bool IsFespo(const SimFunction& Function)
{
    const GemraDeviceRow* row = IsGemraFunction(Function) ? GemraDeviceOf(Function.DeviceId) : nullptr;
    return row != nullptr && row->Model == GemraModel::Fespo;
}

bool HasCapability(const std::array<uint8_t, 4096>& Space)
{
    return Get16(Space, GEMRA_SRIOV_CAPABILITY) == GEMRA_SRIOV_ID;
}

// VF n's registers in the parent's file; its second window after them.
uint32_t VfFile(uint32_t Vf, uint32_t Bar, uint32_t Offset)
{
    return GEMRA_VF_FILE_BASE + Vf * GEMRA_VF_FILE_STRIDE + (Bar == 0 ? 0 : GEMRA_VF_FILE_BAR3) + Offset;
}
uint32_t VfMailbox(uint32_t Vf) { return VfFile(Vf, 0, GEMRA_VF_MAILBOX); }
uint32_t PfMailbox(uint32_t Vf) { return GEMRA_PF_MAILBOX + 4 * Vf; }
uint32_t PfMemory(uint32_t Vf, uint32_t Word) { return GEMRA_PF_MAILBOX_MEMORY + GEMRA_MAILBOX_BYTES * Vf + 4 * Word; }

void RaiseOnVf(SimDeviceVisit& V, uint32_t Vf, uint32_t Event) { V.Set(VfMailbox(Vf), V.Get(VfMailbox(Vf)) | Event); }
void RaiseOnPf(SimDeviceVisit& V, uint32_t Register, uint32_t Bit) { V.Set(Register, V.Get(Register) | Bit); }

bool IsCounter(uint32_t Offset)
{
    return std::find(std::begin(GEMRA_VF_COUNTERS), std::end(GEMRA_VF_COUNTERS), Offset) != std::end(GEMRA_VF_COUNTERS);
}

// The agent takes a message of the VF set: the reset is answered with ACK and the VF's
// address (its receive-address entry), without CTS, or as the board's knob says (NACK and
// no address, or no answer); every other message with ACK and CTS.
bool Answer(SimDeviceVisit& V, uint32_t Vf)
{
    const uint32_t type = V.Get(PfMemory(Vf, 0)) & GEMRA_VF_MSG_TYPE_MASK;
    const SimVfResetReply reply = V.Function.Gemra.VfResetReply;
    const bool unanswered = type == GEMRA_VF_MSG_RESET && reply == SimVfResetReply::Silent;
    if (type == 0 || type > GEMRA_VF_MSG_LAST_ANSWERED || unanswered) {
        return false;
    }
    V.Session.Count(AnsweredCounter);
    for (uint32_t word = 0; word < GEMRA_MAILBOX_WORDS; word++) {
        V.Set(PfMemory(Vf, word), 0);
    }
    if (type == GEMRA_VF_MSG_RESET && reply == SimVfResetReply::Nack) {
        V.Set(PfMemory(Vf, 0), GEMRA_VF_MSG_NACK | GEMRA_VF_MSG_RESET);
    } else if (type == GEMRA_VF_MSG_RESET) {
        V.Set(PfMemory(Vf, 0), GEMRA_VF_MSG_ACK | GEMRA_VF_MSG_RESET);
        V.Set(PfMemory(Vf, 1), V.Get(GEMRA_RAL(Vf)));
        V.Set(PfMemory(Vf, 2), V.Get(GEMRA_RAL(Vf) + 4) & 0xFFFF);
    } else {
        V.Set(PfMemory(Vf, 0), GEMRA_VF_MSG_ACK | GEMRA_VF_MSG_CTS | type);
    }
    RaiseOnVf(V, Vf, GEMRA_VF_PFSTS);
    return true;
}

void WriteVfMailbox(SimDeviceVisit& V, uint32_t Vf, uint32_t Value)
{
    const uint32_t stored = V.Get(VfMailbox(Vf));
    const bool pfHolds = (V.Get(PfMailbox(Vf)) & GEMRA_PF_PFU) != 0;
    V.Set(VfMailbox(Vf), (Value & GEMRA_VF_VFU) != 0 && !pfHolds ? stored | GEMRA_VF_VFU : stored & ~GEMRA_VF_VFU);
    if ((Value & GEMRA_VF_REQ) != 0) {
        V.Session.Count(VfMessagesCounter);
        for (uint32_t word = 0; word < GEMRA_MAILBOX_WORDS; word++) {
            V.Set(VfFile(Vf, 0, GEMRA_VF_FILE_LAST_REQUEST + 4 * word), V.Get(PfMemory(Vf, word)));
        }
        RaiseOnVf(V, Vf, GEMRA_VF_PFACK);
        if (!Answer(V, Vf)) {
            RaiseOnPf(V, GEMRA_MBVFICR, 1u << Vf);
        }
    }
    if ((Value & GEMRA_VF_ACK) != 0) {
        RaiseOnPf(V, GEMRA_MBVFICR, 1u << (GEMRA_MBVFICR_ACK_SHIFT + Vf));
    }
}

// A function-level reset of the VF: its buffer is free again, it sees the reset done, and
// the PF sees the VF's reset.
void WriteVfControl(SimDeviceVisit& V, uint32_t Vf, uint32_t Value)
{
    V.Set(VfFile(Vf, 0, GEMRA_VF_CTRL), Value & ~GEMRA_VF_CTRL_RESET);
    if ((Value & GEMRA_VF_CTRL_RESET) != 0) {
        V.Session.Count(VfResetsCounter);
        V.Set(VfMailbox(Vf), (V.Get(VfMailbox(Vf)) & ~GEMRA_VF_VFU) | GEMRA_VF_RSTD);
        RaiseOnPf(V, GEMRA_VFLRE, 1u << Vf);
    }
}

void WritePfMailbox(SimDeviceVisit& V, uint32_t Vf, uint32_t Value)
{
    const bool vfHolds = (V.Get(VfMailbox(Vf)) & GEMRA_VF_VFU) != 0;
    V.Set(PfMailbox(Vf), (Value & GEMRA_PF_PFU) != 0 && !vfHolds ? GEMRA_PF_PFU : 0);
    if ((Value & GEMRA_PF_STS) != 0) {
        V.Session.Count(PfMessagesCounter);
        RaiseOnVf(V, Vf, GEMRA_VF_PFSTS);
    }
    if ((Value & GEMRA_PF_ACK) != 0) {
        RaiseOnVf(V, Vf, GEMRA_VF_PFACK);
    }
}

// The VF's transmit queue whose tail Offset is, or none.
std::optional<uint32_t> VfTransmitTail(uint32_t Offset)
{
    for (uint32_t queue = 0; queue < GEMRA_VF_QUEUES; queue++) {
        if (Offset == GemraTxBlock(queue) + GEMRA_Q_TAIL) {
            return queue;
        }
    }
    return std::nullopt;
}

bool VfsEnabled(const SimDeviceVisit& V)
{
    if (!IsFespo(V.Function)) {
        return false;
    }
    const std::array<uint8_t, 4096>& space = ConfigSpaceOf(V.Session, V.Function);
    return HasCapability(space) && (Get16(space, GEMRA_SRIOV_CONTROL) & GEMRA_SRIOV_VF_ENABLE) != 0;
}

bool VfQueueOn(SimDeviceVisit& V, uint32_t Vf, uint32_t Block)
{
    return (V.Get(VfFile(Vf, 0, Block + GEMRA_VF_QUEUE_CONTROL)) & GEMRA_VF_QUEUE_ENABLE) != 0;
}

bool InPfMailboxBlock(uint32_t Offset, uint32_t* Vf)
{
    if (Offset < GEMRA_PF_MAILBOX || Offset >= GEMRA_PF_MAILBOX + 4 * GEMRA_SRIOV_VFS || Offset % 4 != 0) {
        return false;
    }
    *Vf = (Offset - GEMRA_PF_MAILBOX) / 4;
    return true;
}

}  // namespace

void GemraApplySriovToConfigSpace(const SimFunction& Function, std::array<uint8_t, 4096>& Space)
{
    if (!IsFespo(Function) || !HasCapability(Space)) {
        return;
    }
    Put16(Space, GEMRA_SRIOV_INITIAL_VFS, GEMRA_SRIOV_VFS);
    Put16(Space, GEMRA_SRIOV_TOTAL_VFS, GEMRA_SRIOV_VFS);
    Put16(Space, GEMRA_SRIOV_FIRST_OFFSET, GEMRA_SRIOV_OFFSET);
    Put16(Space, GEMRA_SRIOV_STRIDE, GEMRA_SRIOV_STRIDE_VALUE);
    Put16(Space, GEMRA_SRIOV_VF_DEVICE, GEMRA_SRIOV_VF_DEVICE_ID);
    Put32(Space, GEMRA_SRIOV_PAGE_SIZES, GEMRA_SRIOV_SUPPORTED_PAGES);
    Put32(Space, GEMRA_SRIOV_PAGE_SIZE, 1);
    const uint64_t bar1 = Function.Bars[1] ? Function.Bars[1]->Address : 0;
    Put32(Space, GEMRA_SRIOV_VF_BAR0, static_cast<uint32_t>(bar1));
    Put32(Space, GEMRA_SRIOV_VF_BAR3, static_cast<uint32_t>(bar1 + GEMRA_SRIOV_VFS * GEMRA_VF_WINDOW));
}

std::optional<GemraVfWindow> GemraVfWindowAt(SimSession& Session, uint64_t Physical)
{
    SimKernelState& kernel = Session.Kernel;
    if (!kernel.VfParentsFound) {
        for (const SimFunction& function : Session.Host.Functions) {
            if (IsFespo(function)) {
                kernel.VfParents.emplace_back(&function, &ConfigSpaceOf(Session, function));
            }
        }
        kernel.VfParentsFound = true;
    }
    for (const auto& [parent, config] : kernel.VfParents) {
        const SimFunction& function = *parent;
        const std::array<uint8_t, 4096>& space = *config;
        const uint32_t enabled = GEMRA_SRIOV_VF_ENABLE | GEMRA_SRIOV_VF_MEMORY;
        if (!HasCapability(space) || (Get16(space, GEMRA_SRIOV_CONTROL) & enabled) != enabled) {
            continue;
        }
        const uint32_t vfs = std::min<uint32_t>(Get16(space, GEMRA_SRIOV_NUM_VFS), Get16(space, GEMRA_SRIOV_TOTAL_VFS));
        const uint64_t stride = std::max<uint64_t>(uint64_t{Get32(space, GEMRA_SRIOV_PAGE_SIZE)} * GEMRA_SRIOV_PAGE_UNIT,
                                                   GEMRA_VF_WINDOW);
        const uint64_t bases[] = {Get32(space, GEMRA_SRIOV_VF_BAR0) & GEMRA_SRIOV_BAR_MASK,
                                  Get32(space, GEMRA_SRIOV_VF_BAR3) & GEMRA_SRIOV_BAR_MASK};
        for (uint32_t which = 0; which < 2; which++) {
            const uint64_t spacing = which == 0 ? stride : GEMRA_VF_BAR3_STRIDES * stride;
            if (bases[which] == 0 || Physical < bases[which]) {
                continue;
            }
            const uint64_t vf = (Physical - bases[which]) / spacing;
            const uint64_t start = bases[which] + vf * spacing;
            if (vf < vfs && Physical - start < GEMRA_VF_WINDOW) {
                return GemraVfWindow{&function, static_cast<uint32_t>(vf), which == 0 ? 0u : 3u, start, GEMRA_VF_WINDOW};
            }
        }
    }
    return std::nullopt;
}

uint32_t GemraVfRead(SimDeviceVisit& V, uint32_t Vf, uint32_t Bar, uint32_t Offset, GemraParentRead Parent)
{
    if (Bar != 0) {
        return V.Get(VfFile(Vf, Bar, Offset));
    }
    if (Offset >= GEMRA_VF_MAILBOX_MEMORY && Offset < GEMRA_VF_MAILBOX_MEMORY + GEMRA_MAILBOX_BYTES) {
        return V.Get(PfMemory(Vf, 0) + Offset - GEMRA_VF_MAILBOX_MEMORY);
    }
    if (Offset == GEMRA_VF_STATUS) {
        return Parent(V, GEMRA_VF_STATUS);  // the port's link, as every VF of it sees it
    }
    const uint32_t stored = V.Get(VfFile(Vf, 0, Offset));
    if (Offset == GEMRA_VF_MAILBOX) {
        V.Set(VfMailbox(Vf), stored & ~GEMRA_VF_READ_TO_CLEAR);
        const bool resetStuck = V.Function.Gemra.VfResetReply == SimVfResetReply::ResetStuck;
        return (stored | (resetStuck ? GEMRA_VF_RSTI : 0)) & GEMRA_VF_VISIBLE;
    }
    return stored;
}

void GemraVfWrite(SimDeviceVisit& V, uint32_t Vf, uint32_t Bar, uint32_t Offset, uint32_t Value)
{
    if (Bar != 0) {
        V.Set(VfFile(Vf, Bar, Offset), Value);
        return;
    }
    if (Offset >= GEMRA_VF_MAILBOX_MEMORY && Offset < GEMRA_VF_MAILBOX_MEMORY + GEMRA_MAILBOX_BYTES) {
        V.Set(PfMemory(Vf, 0) + Offset - GEMRA_VF_MAILBOX_MEMORY, Value);
    } else if (Offset == GEMRA_VF_MAILBOX) {
        WriteVfMailbox(V, Vf, Value);
    } else if (Offset == GEMRA_VF_CTRL) {
        WriteVfControl(V, Vf, Value);
    } else if (Offset == GEMRA_VF_STATUS || IsCounter(Offset)) {
        V.Session.Count(VfCounterWritesCounter);  // read-only for the VF
    } else if (const std::optional<uint32_t> queue = VfTransmitTail(Offset)) {
        V.Set(VfFile(Vf, 0, Offset), Value);
        const uint32_t block = GemraTxBlock(*queue);
        if ((V.Get(GEMRA_VFTE) & 1u << Vf) == 0) {
            if (Value != V.Get(VfFile(Vf, 0, block + GEMRA_Q_HEAD))) {
                V.Session.Count(VfTxDisabledCounter);  // frames the PF does not let out
            }
            return;
        }
        GemraLanTransmitRing(V, VfFile(Vf, 0, block), Value, Vf);
    } else {
        V.Set(VfFile(Vf, 0, Offset), Value);
    }
}

bool GemraMailboxRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    uint32_t vf = 0;
    if (!IsFespo(V.Function) || !InPfMailboxBlock(Offset, &vf)) {
        return false;
    }
    *Value = V.Get(Offset) & GEMRA_PF_PFU;
    return true;
}

bool GemraMailboxWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (!IsFespo(V.Function)) {
        return false;
    }
    uint32_t vf = 0;
    if (InPfMailboxBlock(Offset, &vf)) {
        WritePfMailbox(V, vf, Value);
        return true;
    }
    if (Offset == GEMRA_MBVFICR || Offset == GEMRA_VFLRE) {
        V.Set(Offset, V.Get(Offset) & ~Value);
        return true;
    }
    return false;
}

void GemraCountVfTraffic(SimDeviceVisit& V, uint32_t Vf, uint32_t Counter, uint32_t Add)
{
    V.Set(VfFile(Vf, 0, Counter), V.Get(VfFile(Vf, 0, Counter)) + Add);
}

uint32_t GemraVfRegister(uint32_t Vf, uint32_t Offset) { return VfFile(Vf, 0, Offset); }

std::optional<uint32_t> GemraVfReceiverOf(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    if (Frame.size() < 6 || (Frame[0] & 1) != 0 || !VfsEnabled(V)) {
        return std::nullopt;
    }
    const std::array<uint8_t, 4096>& space = ConfigSpaceOf(V.Session, V.Function);
    const uint32_t vfs = std::min<uint32_t>(Get16(space, GEMRA_SRIOV_NUM_VFS), Get16(space, GEMRA_SRIOV_TOTAL_VFS));
    const uint32_t low = le::Get32(Frame, 0);
    const uint32_t high = le::Get16(Frame, 4);
    for (uint32_t entry = 0; entry < GEMRA_RECEIVE_ADDRESSES; entry++) {
        const uint32_t rah = V.Get(GEMRA_RAL(entry) + 4);
        if ((rah & GEMRA_RAH_VALID) == 0 || V.Get(GEMRA_RAL(entry)) != low || (rah & 0xFFFF) != high) {
            continue;
        }
        const uint32_t pools = rah >> GEMRA_RAH_POOL_SHIFT & GEMRA_RAH_POOL_MASK;
        for (uint32_t vf = 0; vf < vfs; vf++) {
            if ((pools & 1u << vf) != 0 && (V.Get(GEMRA_VFRE) & 1u << vf) != 0 &&
                VfQueueOn(V, vf, GemraRxBlock(0))) {
                return vf;
            }
        }
    }
    return std::nullopt;
}

bool GemraVfsEnabled(const SimDeviceVisit& V) { return VfsEnabled(V); }

uint32_t GemraVfLastRequestWord(SimDeviceVisit& V, uint32_t Vf, uint32_t Word)
{
    return V.Get(VfFile(Vf, 0, GEMRA_VF_FILE_LAST_REQUEST + 4 * Word));
}

}  // namespace sim
