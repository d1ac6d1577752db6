// The simulated module-5 device: every register access of a module-5 function lands here,
// under the device's lock, on a register file that lives in the host directory (the
// device store of sim/core). Reads of the registers that tell the board (Shadow RAM size,
// flash, ports, PF numbers, the timer) are computed from its description; writes to a few
// registers act (the admin queues' tails, the Shadow RAM control, the resets). The native
// driver's admin pass-through carries commands to the same firmware (qorv_firmware).
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_autoload.h"
#include "sim/qorv/qorv_interrupts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "sim/core/device_store.h"
#include "sim/core/counter_name.h"
#include "sim/core/le_fields.h"
#include "sim/core/wire.h"
#include "sim/qorv/qorv_engine.h"
#include "sim/qorv/qorv_firmware.h"
#include "sim/qorv/qorv_modules.h"
#include "sim/qorv/qorv_nvm_bank.h"
#include "sim/qorv/qorv_flash_regs.h"
#include "sim/qorv/qorv_hardware_flash.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/qorv/qorv_altram.h"
#include "sim/qorv/qorv_cable.h"
#include "sim/qorv/qorv_bit_bang.h"
#include "sim/qorv/qorv_lan.h"
#include "sim/qorv/qorv_vf_fw.h"
#include "sim/qorv/qorv_timesync.h"
#include "sim/qorv/qorv_hardware_link.h"
#include "sim/qorv/qorv_hardware_switch.h"
#include "sim/qorv/qorv_link.h"
#include "sim/qorv/qorv_nvm.h"
#include "sim/qorv/qorv_read_only.h"
#include "sim/qorv/qorv_serial_test.h"
#include "sim/qorv/qorv_switch.h"
#include "sim/sim_drivers.h"

namespace sim {

namespace {

using le::Get16;
using le::Put16;

// The reset machine is kept in registers above every BAR, so that the journal carries it too.
constexpr uint32_t MachineRegisters = 0xFFFFFF00;
constexpr uint32_t MachineResetUntil = 0;  // two words: host clock when the reset is over
constexpr uint32_t MachineResetKind = 8;   // the reset status bits while it runs
constexpr uint32_t MachineFlashBarSet = 12;  // 1: the flash BAR's size bits were written since the reset
constexpr uint64_t CommitSettleNanoseconds = 20ull * 1000000;  // the driver reports writing this long after a commit
constexpr uint64_t ResetNanoseconds = 300ull * 1000000;
constexpr uint32_t FrozenTimer = 0x10000000;
constexpr uint32_t ResetDelayAtPowerUp = 1;  // 100 ms units
constexpr uint8_t PortNumberRegisters = 16;
constexpr uint8_t PortEnableRegisters = 4;
// The flash part: a JEDEC ID of type 0x40 and the capacity code of its size.
constexpr uint32_t FlashManufacturer = 0xEF;
constexpr uint8_t FlashType = 0x40;

constexpr std::string_view RegisterReadCounter = "qorv.registers.read";
constexpr std::string_view RegisterWriteCounter = "qorv.registers.write";
constexpr std::string_view RefusedCounter = "qorv.registers.refused";
constexpr std::string_view ReadOnlyCounter = "qorv.registers.read_only";
constexpr std::string_view FirmwareBusyCounter = "faults.qorv_fw_busy";
constexpr std::string_view DriverBusyCounter = "faults.qorv_driver_busy";
constexpr std::string_view CriticalCounter = "faults.qorv_critical";
constexpr std::string_view WritebackTimeoutCounter = "faults.qorv_writeback_timeout";
constexpr std::string_view ChannelRefusedCounter = "qorv.channel.refused";
constexpr std::string_view DriverErrorCounter = "faults.qorv_driver_error";
constexpr std::string_view DriverErrorAtCounter = "faults.qorv_driver_error_at";
constexpr std::string_view CommitFailureCounter = "faults.qorv_commit_failures";
constexpr std::string_view BadChecksumCounter = "faults.qorv_bad_checksum";

// "qorv.aq.0x%04X" for an opcode and "qorv.channel.0x%03X" for a transaction, written into
// one buffer per thread: no string is made per command.
const std::string& OpcodeCounter(uint16_t Opcode)
{
    thread_local std::string name = "qorv.aq.0x0000";
    return SimHexCounterName(name, Opcode, 4);
}
const std::string& ChannelCounter(uint32_t Transaction)
{
    thread_local std::string name = "qorv.channel.0x000";
    return SimHexCounterName(name, Transaction, 3);
}

struct QueueSet {
    SimQorvTransport Transport;
    QorvQueueSet Registers;
};
constexpr QueueSet QueueSets[] = {
    {SimQorvTransport::AdminQueue, QORV_QUEUE_PF},
    {SimQorvTransport::ToolsQueue, QORV_QUEUE_TOOLS},
};

constexpr SimRingRules RingRules = {QORV_QUEUE_LENGTH_ENABLE, QORV_QUEUE_LENGTH_MASK, QORV_FLAG_BUF, QORV_FLAG_READ,
                                    QORV_FLAG_LARGE,          0,                      QORV_FLAG_ERR, QORV_BUFFER_MAX};
const SimRingCounters RingCounters(QorvDirectoryName);

}  // namespace

// What this process keeps of a module-5 function beside its registers: the native
// driver's side of the admin pass-through (a submission coming in pieces, and the
// write-backs it hands out), as a driver keeps them in its own memory.
struct SimQorvDeviceState final : SimFunctionStore {
    std::vector<uint8_t> Submission;
    uint32_t SubmissionBase = 0;
    std::vector<uint8_t> WriteBack;                     // the last command's
    std::map<uint16_t, std::vector<uint8_t>> Results;  // NVM-write commands', by opcode
    uint64_t CommitSettlesAt = 0;                      // host clock: the last checksum commit's write is done
    SimQorvBitBangState BitBang;                       // the serial part on the flash access register's lines
    std::shared_ptr<SimQorvEngine> Engine;             // the PF's protocol engine, once it was reached
};

namespace {

uint64_t Get64(const SimDeviceVisit& V, uint32_t At)
{
    return V.Get(MachineRegisters + At) | uint64_t{V.Get(MachineRegisters + At + 4)} << 32;
}
void Set64(SimDeviceVisit& V, uint32_t At, uint64_t Value)
{
    V.Set(MachineRegisters + At, static_cast<uint32_t>(Value));
    V.Set(MachineRegisters + At + 4, static_cast<uint32_t>(Value >> 32));
}

uint64_t TimerMicroseconds(const SimDeviceVisit& V)
{
    return QorvBoard(V.Session.Host, V.Function).TimerFrozen ? FrozenTimer : HostClockNanoseconds(V.Session) / 1000;
}

// Whether a reset started by a trigger still runs. A clock that went back past the
// trigger (a host made again) finds it over.
bool ResetRunning(const SimDeviceVisit& V)
{
    const uint64_t until = Get64(V, MachineResetUntil);
    const uint64_t now = HostClockNanoseconds(V.Session);
    return now < until && until - now <= ResetNanoseconds;
}

uint8_t PfId(const SimDeviceVisit& V)
{
    const SimFunction& function = V.Function;
    return QorvBoard(V.Session.Host, function).Ari ? static_cast<uint8_t>(function.Device << 3 | function.Function)
                                                   : function.Function;
}

SimQorvEngineSite EngineSite(SimDeviceVisit& V)
{
    return {V, PfId(V), static_cast<SimQorvDeviceState&>(V.State).Engine};
}

uint32_t Log2(uint32_t Value)
{
    uint32_t bits = 0;
    while (Value > 1) {
        Value >>= 1;
        bits++;
    }
    return bits;
}

// The part's JEDEC ID bytes in their order from byte 0: manufacturer, type, capacity code
// (2^code bytes); a driver swaps the low two to read the ID manufacturer first.
uint32_t FlashIdRegister(uint32_t FlashSize)
{
    const uint32_t capacity = Log2(FlashSize);
    return capacity << 16 | uint32_t{FlashType} << 8 | FlashManufacturer;
}

// The flash BAR control: exposure is the board's; the window's size bits fit the flash
// until they are written.
uint32_t FlashBarRegister(const SimDeviceVisit& V, const SimQorvDescription& Board)
{
    uint32_t value = V.Get(QORV_REG_FLASH_BAR);
    if (V.Get(MachineRegisters + MachineFlashBarSet) == 0) {
        const uint32_t bits = Log2(Board.FlashSize / QORV_FLASH_WINDOW_UNIT);
        value = (value & ~QORV_FLASH_BAR_SIZE_MASK) | bits << QORV_FLASH_BAR_SIZE_SHIFT;
    }
    return SimQorvPeDoorbellBits(Board,
                                 (value & ~QORV_FLASH_BAR_EXPOSED) | (Board.FlashExposed ? QORV_FLASH_BAR_EXPOSED : 0));
}

// A register as the device answers it; reading has no effect.
uint32_t Answer(const SimDeviceVisit& V, uint32_t Offset)
{
    const SimQorvDescription& board = QorvBoard(V.Session.Host, V.Function);
    const uint32_t stored = V.Get(Offset);
    auto with = [&](uint32_t Mask, uint32_t Bits) { return (stored & ~Mask) | (Bits & Mask); };
    if (Offset >= QORV_REG_PORT_NUMBER && Offset < QORV_REG_PORT_NUMBER + 4u * PortNumberRegisters && Offset % 4 == 0) {
        const uint32_t pf = Offset == QORV_REG_PORT_NUMBER ? PfId(V) : (Offset - QORV_REG_PORT_NUMBER) / 4;
        return with(0x3, pf % board.Ports);
    }
    if (Offset >= QORV_REG_PORT_ENABLE && Offset < QORV_REG_PORT_ENABLE + 4u * PortEnableRegisters && Offset % 4 == 0) {
        return with(0x1, (Offset - QORV_REG_PORT_ENABLE) / 4 < board.Ports ? 0 : 1);
    }
    if (uint32_t link = 0; SimQorvLinkRegisterRead(V.State.Registers, board, Offset, &link)) {
        return link;
    }
    // The MAC keeps a link-state register per port; the first also answers for the
    // function's own port, as the read without a port index expects.
    if (Offset != QORV_REG_LINK_STATE && Offset == QORV_REG_LINK_STATE + 4 * (PfId(V) % board.Ports)) {
        Offset = QORV_REG_LINK_STATE;
    }
    switch (Offset) {
    case QORV_REG_TIMER:
        return static_cast<uint32_t>(TimerMicroseconds(V));
    case QORV_REG_RESET_STATUS:
        return with(0x3, ResetRunning(V) ? V.Get(MachineRegisters + MachineResetKind) : 0);
    case QORV_REG_CORE_DONE:
        return with(QORV_CORE_DONE_READY,
                    ResetRunning(V) || V.Get(QORV_PRIVATE_CORE_RESET_STUCK) != 0 ? 0 : QORV_CORE_DONE_READY);
    case QORV_REG_NVM_STATUS:
        return with(0x7u << QORV_NVM_STATUS_SR_SHIFT, Log2(board.ShadowRamWords / 512) << QORV_NVM_STATUS_SR_SHIFT);
    case QORV_REG_FLASH_ID:
        return FlashIdRegister(board.FlashSize);
    case QORV_REG_FLASH_STATUS:
        return with(QORV_FLASH_STATUS_NORMAL, board.BlankNvm ? 0 : QORV_FLASH_STATUS_NORMAL);
    case QORV_REG_DEBUG_FIRMWARE:
        return with(0x1, board.DebugFirmware ? 1 : 0);
    case QORV_REG_FIRMWARE_STATE:
        return with(0xFFu << QORV_FIRMWARE_STATE_SHIFT, uint32_t{board.RecoveryState} << QORV_FIRMWARE_STATE_SHIFT);
    case QORV_REG_REQUESTER_ID:
        return uint32_t{V.Function.Bus} << 8 | uint32_t{V.Function.Device} << 3 | V.Function.Function;
    case QORV_REG_ARI:
        return with(QORV_ARI_ENABLED, board.Ari ? QORV_ARI_ENABLED : 0);
    case QORV_REG_FLASH_BAR:
        return FlashBarRegister(V, board);
    case QORV_REG_LINK_STATE:
        return SimQorvLinkStateRegister(
            V.State.Registers, board,
            SimQorvLinkInsidePhyLoop(V.State.Registers, board.Link, SimQorvCabledLink(V.Session, V.Function, board.Link)));
    default:
        return stored;
    }
}

// The device as the firmware sees it during this visit.
SimQorvDevice DeviceOf(SimDeviceVisit& V)
{
    SimAdapterStore& adapter = *V.State.Adapter;
    SimQorvDevice device{V.Session, V.Function, adapter.Directory, V.Registers(), TimerMicroseconds(V)};
    device.Epoch = adapter.Epoch;
    device.FirmwareMemory = &adapter.FirmwareMemory;
    device.ReadRegister = [&V](uint32_t Offset) { return Answer(V, Offset); };
    return device;
}

// Runs the firmware part of a command, reset or Shadow RAM access with the adapter's NVM
// and firmware to itself; false when the adapter's lock could not be had.
template <typename Work>
bool WithFirmware(SimDeviceVisit& V, SimQorvDevice& Device, Work&& Do)
{
    return WithAdapterLocked(V, [&] {
        Device.Epoch = V.State.Adapter->Epoch;
        Do();
    });
}

SimRegisterValues QorvResetRegisters(const SimFunction&)
{
    return {{QORV_REG_SRCTL, QORV_SRCTL_DONE},
            {QORV_REG_RESET_CONTROL, ResetDelayAtPowerUp},
            {QORV_REG_MAX_FRAME, QORV_MAX_FRAME_AT_RESET},
            {QORV_REG_FLASH_COMMAND, QORV_FLASH_COMMAND_DONE}};
}

bool CreateQorvDevice(SimDeviceVisit& V, std::string* Error)
{
    SimQorvDevice device = DeviceOf(V);
    return SimQorvFirmwareCreate(device, Error);
}

const SimDeviceFamily QorvFamily = {QorvDirectoryName, QorvResetRegisters, CreateQorvDevice,
                                    nullptr,           nullptr,            SimDeviceCounters(QorvDirectoryName)};

template <typename Work>
bool Locked(SimSession& Session, const SimFunction& Function, std::string* Error, Work&& Do)
{
    SimQorvDeviceState* state = AttachDevice(Session.Kernel.QorvDevices, QorvFamily, Session, Function, Error);
    return state != nullptr && VisitDevice(*state, Session, Function, Error, Do);
}

// ---- commands ---------------------------------------------------------------------

SimQorvCommandTap& CommandTap()
{
    static SimQorvCommandTap tap;
    return tap;
}

// A command as it reaches the device, before any fault or the firmware sees it.
void Tap(const SimFunction& Function, SimQorvTransport Transport, const SimDescriptor& Request,
         const std::vector<uint8_t>& Data)
{
    if (CommandTap()) {
        CommandTap()(Function, Transport, Request, Data);
    }
}

// One admin command from any transport: the busy fault or the firmware, then the rules
// every reply keeps: the opcode echoed, the flags as sent with the error mark, data only
// with success and never above the request's datalen, and on a reply too long for the
// buffer the size it needs in datalen.
void Execute(SimDeviceVisit& V, SimQorvTransport Transport, SimDescriptor& Command, std::vector<uint8_t>& Buffer,
             std::vector<SimQorvEvent>& Events)
{
    const SimDescriptor request = Command;
    const uint16_t opcode = Get16(request, SimDescOpcode);
    const uint16_t flags = Get16(request, SimDescFlags);
    const uint16_t offered = Get16(request, SimDescDatalen);
    const size_t capacity = (flags & QORV_FLAG_BUF) != 0 ? std::min<size_t>(offered, QORV_BUFFER_MAX) : 0;
    V.Session.Count(OpcodeCounter(opcode));
    SimQorvDevice device = DeviceOf(V);
    device.Transport = Transport;
    if (V.Session.TakeFault(V.Session.Host.Faults.QorvFirmwareBusy, FirmwareBusyCounter) ||
        !WithFirmware(V, device, [&] { SimQorvRunAdminCommand(device, Command, Buffer); })) {
        Put16(Command, SimDescRetval, QorvRcBusy);  // not run: busy, or the shared firmware did not come free
    }
    const uint16_t retval = Get16(Command, SimDescRetval);
    uint16_t datalen = Get16(Command, SimDescDatalen);
    if (retval != QorvRcOk) {
        Buffer.clear();
        datalen = datalen > capacity ? datalen : 0;  // only the size a short buffer needs
    } else {
        if (Buffer.size() > capacity) {
            V.Session.Count("qorv.aq.reply_truncated");
            Buffer.resize(capacity);
        }
        datalen = (flags & QORV_FLAG_BUF) != 0 ? static_cast<uint16_t>(Buffer.size()) : std::min(datalen, offered);
    }
    Put16(Command, SimDescFlags, static_cast<uint16_t>(retval != QorvRcOk ? flags | QORV_FLAG_ERR : flags));
    Put16(Command, SimDescOpcode, opcode);
    Put16(Command, SimDescDatalen, datalen);
    Events = std::move(device.Events);
}

// ---- the admin queues --------------------------------------------------------------

// A tail write: descriptors from head to tail, each written back in place, the head
// following; a write-back time-out leaves the head on its descriptor (answered with a
// later doorbell), a critical error marks the send length instead.
void Doorbell(SimDeviceVisit& V, const QueueSet& Queue)
{
    SimRunSendRing(V, Queue.Registers.Send, RingRules, RingCounters,
                   [&](SimDescriptor& Reply, std::vector<uint8_t>& Buffer) {
                       Tap(V.Function, Queue.Transport, Reply, Buffer);
                       SimFaults& faults = V.Session.Host.Faults;
                       if (V.Session.TakeFault(faults.QorvWritebackTimeout, WritebackTimeoutCounter)) {
                           return SimRingOutcome::Stalled;
                       }
                       if (V.Session.TakeFault(faults.QorvCritical, CriticalCounter)) {
                           const uint32_t length = Queue.Registers.Send.Length;
                           V.Set(length, V.Get(length) | QORV_QUEUE_LENGTH_CRITICAL);
                           return SimRingOutcome::Stalled;
                       }
                       std::vector<SimQorvEvent> events;
                       Execute(V, Queue.Transport, Reply, Buffer, events);
                       for (const SimQorvEvent& event : events) {
                           SimPostEvent(V, event.Vf ? QorvVfRing(QorvVfReceiveRing, *event.Vf) : Queue.Registers.Receive,
                                        RingRules, RingCounters, event.Descriptor, event.Data);
                       }
                       return SimRingOutcome::Completed;
                   });
}

// ---- resets and the Shadow RAM control ---------------------------------------------

void ResetFirmware(SimDeviceVisit& V)
{
    SimQorvDevice device = DeviceOf(V);
    WithFirmware(V, device, [&] { SimQorvFirmwareReset(device); });
    V.Dirty = true;
}

// A core, global or EMP reset returns the register file to its reset values and runs for
// a while: the reset status shows it and the firmware is not done loading until it is over.
void WriteResetTrigger(SimDeviceVisit& V, uint32_t Value)
{
    struct Level {
        uint32_t Bit;
        uint32_t Status;
        const char* Counter;
    };
    static constexpr Level Levels[] = {
        {QORV_RESET_TRIGGER_EMP, 2, "qorv.resets.emp"},
        {QORV_RESET_TRIGGER_GLOBAL, 2, "qorv.resets.global"},
        {QORV_RESET_TRIGGER_CORE, 1, "qorv.resets.core"},
    };
    for (const Level& level : Levels) {
        if ((Value & level.Bit) != 0) {
            V.Session.Count(level.Counter);
            for (auto& [address, store] : V.Session.Kernel.QorvDevices) {
                if (store != nullptr && store->SameAdapter(V.Function)) {
                    SimQorvEngineDrop(store->Engine);  // the protocol engines of every port
                }
            }
            V.Registers().Replace(QorvResetRegisters(V.Function));
            Set64(V, MachineResetUntil, HostClockNanoseconds(V.Session) + ResetNanoseconds);
            V.Set(MachineRegisters + MachineResetKind, level.Status);
            ResetFirmware(V);
            if (const uint16_t pointer = SimQorvAutoLoadPointerOf(level.Bit); pointer != 0) {
                SimQorvDevice device = DeviceOf(V);
                WithFirmware(V, device, [&] {
                    SimQorvWithNvm(device, [&](SimQorvNvm& Nvm) {
                        SimQorvRunAutoLoad(V.Session, V.Registers(), Nvm, pointer, QorvBoard(V.Session.Host, V.Function));
                        return true;
                    });
                });
            }
            if (level.Bit == QORV_RESET_TRIGGER_EMP) {
                SimQorvDevice device = DeviceOf(V);
                WithFirmware(V, device, [&] {
                    SimQorvWithNvm(device, [&](SimQorvNvm& Nvm) {
                        SimQorvRunStoredEmpImage(V.Session, V.Function, Nvm);
                        return true;
                    });
                });
            }
            return;
        }
    }
    V.Set(QORV_REG_RESET_TRIGGER, Value);
}

// A PF reset takes down the function's admin queues and gives its main VSI the firmware's
// receive filters again; the bit clears when it is done, at once.
void WritePfReset(SimDeviceVisit& V, uint32_t Value)
{
    if ((Value & 1) == 0) {
        V.Set(QORV_REG_PF_RESET, Value);
        return;
    }
    V.Session.Count("qorv.resets.pf");
    SimQorvEngineDrop(static_cast<SimQorvDeviceState&>(V.State).Engine);
    SimQorvVsiResetFilters(V.Registers(), V.Function.Function & 7);
    for (const QueueSet& queue : QueueSets) {
        SimClearRing(V, queue.Registers.Send);
        SimClearRing(V, queue.Registers.Receive);
    }
    V.Set(QORV_REG_TOOLS_PF, 0);
    V.Set(QORV_REG_PF_RESET, Value & ~1u);
}

// A start bit reads or writes one Shadow RAM word at once; the done bit stands whenever
// nothing runs. A word beyond the Shadow RAM reads 0 and takes nothing.
void WriteShadowRamControl(SimDeviceVisit& V, uint32_t Value)
{
    if ((Value & QORV_SRCTL_START) != 0) {
        const uint32_t word = (Value & QORV_SRCTL_ADDRESS_MASK) >> QORV_SRCTL_ADDRESS_SHIFT;
        const bool write = (Value & QORV_SRCTL_WRITE) != 0;
        uint16_t data = 0;
        bool done = false;
        if (word < QorvBoard(V.Session.Host, V.Function).ShadowRamWords) {
            SimQorvDevice device = DeviceOf(V);
            WithFirmware(V, device, [&] {
                if (!SimQorvHoldsNvm(device)) {
                    V.Session.Count("qorv.srctl.unowned");  // no harm to the device; a driver's lapse
                }
                done = write ? SimQorvWriteShadowRamWord(device, word, static_cast<uint16_t>(V.Get(QORV_REG_SRDATA)))
                             : SimQorvReadShadowRamWord(device, word, &data);
            });
        }
        V.Session.Count(done ? (write ? "qorv.srctl.writes" : "qorv.srctl.reads") : "qorv.srctl.refused");
        if (!write) {
            V.Set(QORV_REG_SRDATA, (V.Get(QORV_REG_SRDATA) & 0xFFFF) | uint32_t{data} << 16);
        }
    }
    V.Set(QORV_REG_SRCTL, (Value & ~QORV_SRCTL_START) | QORV_SRCTL_DONE);
}

void IgnoreWrite(SimDeviceVisit& V, uint32_t) { V.Session.Count(ReadOnlyCounter); }

void WriteFlashBar(SimDeviceVisit& V, uint32_t Value)
{
    V.Set(QORV_REG_FLASH_BAR, Value);
    V.Set(MachineRegisters + MachineFlashBarSet, 1);
}

// Where the flash is decoded in BAR 0 when the board exposes it.
struct FlashWindow {
    uint32_t Base;
    uint32_t Size;
};
std::optional<FlashWindow> FlashWindowOf(const SimDeviceVisit& V)
{
    const uint32_t value = FlashBarRegister(V, QorvBoard(V.Session.Host, V.Function));
    if ((value & QORV_FLASH_BAR_EXPOSED) == 0) {
        return std::nullopt;
    }
    const uint32_t bits = (value & QORV_FLASH_BAR_SIZE_MASK) >> QORV_FLASH_BAR_SIZE_SHIFT;
    const bool high = (value & QORV_FLASH_BAR_SIZE_MASK) == QORV_FLASH_BAR_SIZE_MASK ||
                      (value & QORV_FLASH_BAR_HIGH_MASK) == QORV_FLASH_BAR_HIGH;
    return FlashWindow{high ? QORV_FLASH_WINDOW_HIGH : QORV_FLASH_WINDOW_LOW, QORV_FLASH_WINDOW_UNIT << bits};
}

// The adapter's NVM for a register-level flash step, or null while production firmware
// owns the flash (the step is then refused).
template <typename Work>
void WithRegisterFlash(SimDeviceVisit& V, Work&& Do)
{
    if (!QorvRegisterFlashOpen(QorvBoard(V.Session.Host, V.Function))) {
        Do(nullptr);
        return;
    }
    SimQorvDevice device = DeviceOf(V);
    bool opened = false;
    WithFirmware(V, device, [&] {
        opened = SimQorvWithNvm(device, [&](SimQorvNvm& Nvm) {
            Do(&Nvm);
            return true;
        });
    });
    if (!opened) {
        Do(nullptr);
    }
}

void WriteFlashCommand(SimDeviceVisit& V, uint32_t Value)
{
    const auto data = static_cast<uint8_t>(V.Get(QORV_REG_FLASH_DATA));
    uint32_t answer = Value & ~QORV_FLASH_COMMAND_DONE;
    WithRegisterFlash(V, [&](SimQorvNvm* Nvm) { answer = QorvFlashCommand(V.Session, Nvm, Value, data); });
    V.Set(QORV_REG_FLASH_COMMAND, answer);
}

// The bit-bang lines and requests are kept; an erase bit runs the erase (done at once) and
// reads back clear.
void WriteFlashAccess(SimDeviceVisit& V, uint32_t Value)
{
    constexpr uint32_t erases = QORV_FLA_DEVICE_ERASE | QORV_FLA_SECTOR_ERASE;
    if ((Value & erases) != 0) {
        WithRegisterFlash(V, [&](SimQorvNvm* Nvm) { QorvFlashErase(V.Session, Nvm, Value); });
        V.Set(QORV_REG_FLASH_STATUS, Value & ~erases);
        return;
    }
    uint32_t lines = Value;
    WithRegisterFlash(V, [&](SimQorvNvm* Nvm) {
        lines = SimQorvBitBangWrite(static_cast<SimQorvDeviceState&>(V.State).BitBang, V.Session, Nvm, Value);
    });
    V.Set(QORV_REG_FLASH_STATUS, lines);
}

void WriteSpiControl(SimDeviceVisit& V, uint32_t Value)
{
    if ((Value & QORV_SPI_START) == 0) {
        QorvSpiControl(V, nullptr, Value);
        return;
    }
    WithRegisterFlash(V, [&](SimQorvNvm* Nvm) { QorvSpiControl(V, Nvm, Value); });
}

struct ActingRegister {
    uint32_t Offset;
    void (*Write)(SimDeviceVisit&, uint32_t);
};
constexpr ActingRegister ActingRegisters[] = {
    {QORV_REG_SRCTL, WriteShadowRamControl},    {QORV_REG_RESET_TRIGGER, WriteResetTrigger},
    {QORV_REG_PF_RESET, WritePfReset},          {QORV_REG_TIMER, IgnoreWrite},
    {QORV_REG_RESET_STATUS, IgnoreWrite},       {QORV_REG_NVM_STATUS, IgnoreWrite},
    {QORV_REG_FLASH_ID, IgnoreWrite},           {QORV_REG_REQUESTER_ID, IgnoreWrite},
    {QORV_REG_FLASH_BAR, WriteFlashBar},        {QORV_REG_FLASH_COMMAND, WriteFlashCommand},
    {QORV_REG_FLASH_STATUS, WriteFlashAccess},  {QORV_REG_SPI_CONTROL, WriteSpiControl},
    {QORV_REG_SPI_PROGRAM_DATA, QorvSpiProgramData},
};

uint32_t ReadRegister(SimDeviceVisit& V, uint32_t Offset)
{
    V.Session.Count(RegisterReadCounter);
    if (SimDescriptor event; Offset == QORV_QUEUE_PF.Receive.Head &&
                             SimQorvLinkEventDue(V, QorvBoard(V.Session.Host, V.Function), event)) {
        SimPostEvent(V, QORV_QUEUE_PF.Receive, RingRules, RingCounters, event, {});  // a link change, first
    }
    if (SimQorvIsEngineRegister(Offset)) {
        return SimQorvEngineRead(EngineSite(V), Offset);
    }
    if (SimQorvIsLanRegister(Offset)) {
        if (const std::optional<uint32_t> value = SimQorvLanRead(V, Offset)) {
            return *value;
        }
    }
    if (SimQorvIsInterruptRegister(Offset)) {
        if (const std::optional<uint32_t> value = SimQorvInterruptRead(V, Offset)) {
            return *value;
        }
    }
    if (Offset == QORV_REG_SPI_READ_DATA) {
        return QorvSpiReadData(V);  // a read that moves the controller's data on
    }
    if (const std::optional<uint32_t> value = SimQorvSerialWindowRead(V, Offset)) {
        return *value;
    }
    if (SimQorvIsTimesyncRegister(Offset)) {
        if (const std::optional<uint32_t> value = SimQorvTimesyncRead(V, Offset)) {
            return *value;
        }
    }
    return Answer(V, Offset);
}

void WriteRegister(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    V.Session.Count(RegisterWriteCounter);
    const SimQorvDescription& board = QorvBoard(V.Session.Host, V.Function);
    if (board.BitLostRegister == Offset) {
        Value &= ~QORV_LOST_BIT;
    }
    if (SimQorvIsEngineRegister(Offset)) {
        SimQorvEngineWrite(EngineSite(V), Offset, Value);
        return;
    }
    if (SimQorvIsLanRegister(Offset) && SimQorvLanWrite(V, Offset, Value)) {
        return;
    }
    if (SimQorvIsTimesyncRegister(Offset) && SimQorvTimesyncWrite(V, Offset, Value)) {
        return;
    }
    if (SimQorvSerialWindowWrite(V, Offset, Value)) {
        return;
    }
    if (SimQorvIsInterruptRegister(Offset) && SimQorvInterruptWrite(V, Offset, Value)) {
        return;
    }
    if (SimQorvLinkRegisterWrite(V.Registers(), board, V.State.Adapter->Directory, Offset, Value)) {
        return;
    }
    for (const ActingRegister& acting : ActingRegisters) {
        if (acting.Offset == Offset) {
            acting.Write(V, Value);
            return;
        }
    }
    V.Set(Offset, Value);
    for (const QueueSet& queue : QueueSets) {
        if (queue.Registers.Send.Tail == Offset) {
            Doorbell(V, queue);
        }
    }
    if (SimQorvIsVfSendTail(Offset)) {
        SimQorvVfDoorbell(V, Offset);
    }
}

// ---- the native driver's admin pass-through ----------------------------------------

bool IsNvmWriteOpcode(uint32_t Opcode) { return Opcode == QorvOpNvmErase || Opcode == QorvOpNvmUpdate; }

int32_t Refuse(SimSession& Session)
{
    Session.Count(ChannelRefusedCounter);
    return DRIVER_STATUS_INVALID;
}

// Length bytes at Offset of a write-back that a read at Base hands out.
int32_t CopyOut(SimSession& Session, const std::vector<uint8_t>& From, uint32_t Base, uint32_t Offset, uint32_t Length,
                uint8_t* Data)
{
    if (From.empty() || Offset < Base || uint64_t{Offset - Base} + Length > From.size()) {
        return Refuse(Session);
    }
    std::memcpy(Data, From.data() + (Offset - Base), Length);
    return DRIVER_STATUS_OK;
}

// A whole submission: the command runs as the driver's own admin queue would carry it,
// and its write-back (descriptor and data) waits to be read.
int32_t RunSubmission(SimSession& Session, const SimFunction& Function, SimQorvDeviceState& State)
{
    std::vector<uint8_t> submission = std::move(State.Submission);
    const uint32_t base = State.SubmissionBase;
    State.Submission.clear();
    SimDescriptor descriptor;
    std::memcpy(descriptor.data(), submission.data(), descriptor.size());
    const uint16_t opcode = Get16(descriptor, SimDescOpcode);
    if (base != 0 && base != opcode) {
        return Refuse(Session);  // an NVM-write transaction names its command's opcode
    }
    std::vector<uint8_t> buffer;
    if ((Get16(descriptor, SimDescFlags) & QORV_FLAG_READ) != 0) {
        buffer.assign(submission.begin() + SimRingEntrySize, submission.end());
    }
    Tap(Function, SimQorvTransport::Driver, descriptor, buffer);
    SimFaults& faults = Session.Host.Faults;
    if (Session.TakeFault(faults.QorvWritebackTimeout, WritebackTimeoutCounter)) {
        return -110;  // ETIMEDOUT: the driver's own queue never answered
    }
    if (Session.TakeFault(faults.QorvCritical, CriticalCounter)) {
        return DRIVER_STATUS_IO;
    }
    std::vector<SimQorvEvent> events;
    const bool done = Locked(Session, Function, nullptr, [&](SimDeviceVisit& V) {
        Execute(V, SimQorvTransport::Driver, descriptor, buffer, events);
    });
    if (!done) {
        return DRIVER_STATUS_IO;
    }
    Session.Count("qorv.events.driver", events.size());  // the driver takes its completions itself
    std::vector<uint8_t> writeBack(descriptor.begin(), descriptor.end());
    writeBack.insert(writeBack.end(), buffer.begin(), buffer.end());
    if (base != 0) {
        State.Results[opcode] = writeBack;
    }
    State.WriteBack = std::move(writeBack);
    return DRIVER_STATUS_OK;
}

// A piece of a submission: one at offset 0 (an NVM-write command's at its opcode) starts
// one, the next pieces follow on directly; the command runs once its descriptor and
// datalen bytes are in.
int32_t Submit(SimSession& Session, const SimFunction& Function, SimQorvDeviceState& State, uint32_t Offset,
               uint32_t Length, const uint8_t* Data)
{
    const bool continues = !State.Submission.empty() && Offset == State.SubmissionBase + State.Submission.size();
    if (!continues) {
        if (Offset != 0 && !IsNvmWriteOpcode(Offset)) {
            State.Submission.clear();
            return Refuse(Session);
        }
        State.Submission.clear();
        State.SubmissionBase = Offset;
    }
    State.Submission.insert(State.Submission.end(), Data, Data + Length);
    if (State.Submission.size() < SimRingEntrySize) {
        return DRIVER_STATUS_OK;
    }
    const size_t datalen = Get16(State.Submission, SimDescDatalen);
    const size_t whole = SimRingEntrySize + datalen;
    if (datalen > QORV_BUFFER_MAX || State.Submission.size() > whole) {
        State.Submission.clear();
        return Refuse(Session);
    }
    return State.Submission.size() == whole ? RunSubmission(Session, Function, State) : DRIVER_STATUS_OK;
}

// Writing while a write transaction on the flash is open and for a moment after a commit.
bool DriverWriting(SimSession& Session, const SimFunction& Function, const SimQorvDeviceState& State)
{
    const auto open = Session.Kernel.NvmWrites.find(Function.Address());
    return (open != Session.Kernel.NvmWrites.end() && open->second.Open) ||
           HostClockNanoseconds(Session) < State.CommitSettlesAt;
}

int32_t DriverStatus(SimSession& Session, const SimFunction& Function, const SimQorvDeviceState& State,
                     uint32_t Length, uint8_t* Data)
{
    std::memset(Data, 0, Length);
    SimFaults& faults = Session.Host.Faults;
    Session.Count("qorv.driver.status_reads");
    // The knob of the Nth read counts every read down; only the read that ends it fails.
    const bool errorAt = faults.QorvDriverErrorAt > 1 ? (faults.QorvDriverErrorAt--, Session.HostChanged = true, false)
                                                      : Session.TakeFault(faults.QorvDriverErrorAt, DriverErrorAtCounter);
    Data[0] = errorAt || Session.TakeFault(faults.QorvDriverError, DriverErrorCounter) ? QorvDriverError
              : Session.TakeFault(faults.QorvDriverBusy, DriverBusyCounter) ? QorvDriverBusy
              : DriverWriting(Session, Function, State)                    ? QorvDriverWriting
                                                                            : QorvDriverIdle;
    return DRIVER_STATUS_OK;
}

int32_t DriverFeatures(SimSession& Session, uint32_t Length, uint8_t* Data)
{
    if (Length < sizeof(QorvDriverFeaturesRecord)) {
        return Refuse(Session);
    }
    QorvDriverFeaturesRecord features{};
    features.Major = QORV_DRIVER_FEATURES_MAJOR;
    features.Minor = QORV_DRIVER_FEATURES_MINOR;
    features.Size = sizeof(features);
    features.Features = QORV_DRIVER_FEATURE_ADMIN | QORV_DRIVER_FEATURE_STATUS;
    std::memset(Data, 0, Length);
    std::memcpy(Data, &features, sizeof(features));
    return DRIVER_STATUS_OK;
}

}  // namespace

void SetQorvCommandTap(SimQorvCommandTap Tap) { CommandTap() = std::move(Tap); }

bool IsQorvFunction(const SimFunction& Function)
{
    return (Function.Driver == "qorvn" || Function.Driver == "net-qorv") && Function.VendorId == QORV_VENDOR &&
           QorvMacType(Function.DeviceId) != 0;
}

uint8_t QorvMacType(uint16_t DeviceId)
{
    for (const QorvDeviceRange& row : QorvDeviceRanges) {
        if (DeviceId >= row.First && DeviceId <= row.Last) {
            return row.MacType;
        }
    }
    return 0;
}

std::filesystem::path QorvDeviceDirectory(const std::filesystem::path& HostDirectory, const SimFunction& Function)
{
    return DeviceFunctionDirectory(HostDirectory, QorvDirectoryName, Function);
}

std::filesystem::path QorvAdapterDirectory(const std::filesystem::path& HostDirectory, const SimFunction& Function)
{
    return DeviceAdapterDirectory(HostDirectory, QorvDirectoryName, Function);
}

const SimFunction& QorvAdapterLead(const SimHost& Host, const SimFunction& Function)
{
    return AdapterLead(Host, Function, IsQorvFunction);
}

const SimQorvDescription& QorvBoard(const SimHost& Host, const SimFunction& Function)
{
    static const SimQorvDescription defaults;
    const SimFunction& lead = QorvAdapterLead(Host, Function);
    return lead.Qorv.Present ? lead.Qorv : defaults;
}

bool QorvInRegisterWindow(uint64_t Offset, uint64_t Length)
{
    return Offset < QORV_REGISTER_WINDOW && Length <= QORV_REGISTER_WINDOW - Offset;
}

bool QorvAccessRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                        uint32_t* Value, std::string* Error)
{
    if (!QorvInRegisterWindow(Offset, 4) || Offset % 4 != 0) {
        Session.Count(RefusedCounter);
        if (!Write) {
            *Value = 0xFFFFFFFF;
        }
        return false;
    }
    const bool done = Locked(Session, Function, Error, [&](SimDeviceVisit& V) {
        if (Write) {
            WriteRegister(V, Offset, *Value);
        } else {
            *Value = ReadRegister(V, Offset);
        }
    });
    if (Write) {
        SimWireDeliverPending(Session);  // frames the write sent down a cable, each in its peer's visit
    }
    if (!done) {
        Session.Count(QorvFamily.Counters.Failures);
        if (!Write) {
            *Value = 0xFFFFFFFF;  // what a read of a dead device gives
        }
    }
    return done;
}

int32_t QorvDriverRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                           uint32_t* Value)
{
    return QorvAccessRegister(Session, Function, Write, Offset, Value) ? DRIVER_STATUS_OK : DRIVER_STATUS_IO;
}

bool QorvAccessBar0(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                    uint64_t Length, bool Write)
{
    if (!QorvInRegisterWindow(Offset, Length)) {
        Session.Count(RefusedCounter);
        if (!Write) {
            std::memset(Bytes, 0xFF, Length);
        }
        return false;
    }
    const bool done = Locked(Session, Function, nullptr, [&](SimDeviceVisit& V) {
        SimAccessByteRange(
            Offset, Bytes, Length, Write, [&](uint32_t Dword) { return ReadRegister(V, Dword); },
            [&](uint32_t Dword, uint32_t Value) { WriteRegister(V, Dword, Value); });
    });
    if (Write) {
        SimWireDeliverPending(Session);
    }
    if (!done) {
        Session.Count(QorvFamily.Counters.Failures);
        if (!Write) {
            std::memset(Bytes, 0xFF, Length);
        }
    }
    return done;
}

int32_t QorvPassThrough(SimSession& Session, const SimFunction& Function, uint32_t Command, uint32_t Config,
                        uint32_t Offset, uint32_t Length, uint8_t* Data)
{
    const uint32_t transaction = Config & QORV_CHANNEL_TRANSACTION_MASK;
    const uint32_t module = Config & QORV_CHANNEL_MODULE_MASK;
    const bool write = Command == KEL_NVM_COMMAND_WRITE;
    Session.Count(ChannelCounter(transaction));
    SimQorvDeviceState* state = AttachDevice(Session.Kernel.QorvDevices, QorvFamily, Session, Function, nullptr);
    if (state == nullptr) {
        return DRIVER_STATUS_IO;
    }
    if (transaction == QORV_CHANNEL_AQ_RESULT) {
        if (write || module != QORV_CHANNEL_MODULE_ADMIN) {
            return Refuse(Session);
        }
        // The write-back of the NVM-write command whose opcode the offset names, or a later
        // piece of it: pieces start a whole chunk apart, so that the opcodes next to each
        // other (erase and update) never read into each other's write-back.
        for (const auto& [opcode, result] : state->Results) {
            const uint32_t into = Offset - opcode;
            if (Offset >= opcode && into < result.size() && into % QORV_CHANNEL_CHUNK == 0) {
                return CopyOut(Session, result, opcode, Offset, Length, Data);
            }
        }
        return Refuse(Session);
    }
    if (write) {
        return module == QORV_CHANNEL_MODULE_ADMIN ? Submit(Session, Function, *state, Offset, Length, Data)
                                                   : Refuse(Session);
    }
    switch (module) {
    case QORV_CHANNEL_MODULE_STATUS:
        return DriverStatus(Session, Function, *state, Length, Data);
    case QORV_CHANNEL_MODULE_FEATURES:
        return DriverFeatures(Session, Length, Data);
    case QORV_CHANNEL_MODULE_ADMIN:
        return CopyOut(Session, state->WriteBack, 0, Offset, Length, Data);
    default:
        return Refuse(Session);
    }
}

uint32_t QorvModuleSize(const SimHost& Host, const SimFunction& Function, uint32_t Module)
{
    // A module named by its pointer word lies somewhere in the flash: the request is checked
    // against the flash once the pointer is read.
    return Module <= UINT8_MAX ? QorvBoard(Host, Function).FlashSize : 0;
}

int32_t QorvFlashRequest(SimSession& Session, const SimFunction& Function, SimQorvFlashRequest Request,
                         uint32_t Offset, uint32_t Length, uint8_t* Data, uint32_t Module, bool Last, bool Single)
{
    SimQorvDeviceState* state = AttachDevice(Session.Kernel.QorvDevices, QorvFamily, Session, Function, nullptr);
    if (state == nullptr) {
        return DRIVER_STATUS_IO;
    }
    static constexpr std::array<std::string_view, 4> RequestCounters = {"qorv.flash.read", "qorv.flash.write",
                                                                        "qorv.flash.erase", "qorv.flash.commit"};
    Session.Count(RequestCounters[static_cast<size_t>(Request)]);
    SimFaults& faults = Session.Host.Faults;
    // A failing commit never computes the checksum, but the firmware has written the Shadow RAM
    // it holds to the flash by then: word 0x3F goes as it stands.
    const bool commitFails =
        Request == SimQorvFlashRequest::Commit && Session.TakeFault(faults.QorvCommitFailures, CommitFailureCounter);
    const bool wrongSum =
        Request == SimQorvFlashRequest::Commit && Session.TakeFault(faults.QorvBadChecksum, BadChecksumCounter);
    bool done = false;
    bool found = true;
    bool readOnly = false;
    const bool visited = Locked(Session, Function, nullptr, [&](SimDeviceVisit& V) {
        SimQorvDevice device = DeviceOf(V);
        WithFirmware(V, device, [&] {
            const std::span<uint8_t> bytes(Data, Length);
            const uint32_t moduleOffset = Offset;
            found = Module == QORV_CHANNEL_MODULE_FLASH ||
                    SimQorvModuleBase(device, Module, &Offset, Request != SimQorvFlashRequest::Read);
            if (!found) {
                return;
            }
            switch (Request) {
            // The flash from its start is the NVM as the firmware presents it: the Shadow RAM's
            // working copy first, which the commit request writes to the flash.
            case SimQorvFlashRequest::Read:
                done = SimQorvWithNvm(device, [&](SimQorvNvm& Nvm) {
                    return Module == QORV_CHANNEL_MODULE_FLASH ? Nvm.ReadNvm(Offset, bytes) : Nvm.ReadFlash(Offset, bytes);
                });
                break;
            case SimQorvFlashRequest::Write:
                done = SimQorvWithNvm(device, [&](SimQorvNvm& Nvm) {
                    if (Module == QORV_CHANNEL_MODULE_FLASH) {
                        readOnly = SimQorvTouchesReadOnlyWord(QorvBoard(V.Session.Host, V.Function), Offset, Length);
                        // A single transaction is a whole transfer, committed like any other.
                        const bool update = Single && Offset < Nvm.ShadowRamBytes();
                        return !readOnly && Nvm.WriteNvm(Offset, bytes) && (!update || Nvm.Commit());
                    }
                    return !Nvm.TakeWriteFailure() && Nvm.WriteFlash(Offset, bytes) == SimFlashWrite::Done &&
                           (!Last || SimQorvCompleteDriverBankWrite(Nvm, Module, moduleOffset, Length));
                });
                break;
            case SimQorvFlashRequest::Erase:
                done = SimQorvWithNvm(device, [&](SimQorvNvm& Nvm) {
                    const std::vector<uint8_t> erased(Length, 0xFF);
                    return Module == QORV_CHANNEL_MODULE_FLASH ? Nvm.WriteNvm(Offset, erased)
                                                               : Nvm.WriteFlash(Offset, erased) == SimFlashWrite::Done;
                });
                break;
            case SimQorvFlashRequest::Commit:
                if (commitFails) {
                    SimQorvWithNvm(device, [](SimQorvNvm& Nvm) { return Nvm.Commit(); });
                } else {
                    done = SimQorvCommitChecksum(device, wrongSum);
                }
                break;
            }
        });
    });
    if (Request == SimQorvFlashRequest::Commit && done) {
        state->CommitSettlesAt = HostClockNanoseconds(Session) + CommitSettleNanoseconds;
    }
    if (!found) {
        Session.Count("nvm.not_implemented");
        return DRIVER_STATUS_NOT_IMPLEMENTED;
    }
    if (readOnly) {
        return DRIVER_STATUS_ACCESS;  // a read-only Shadow RAM word
    }
    return visited && done ? DRIVER_STATUS_OK : DRIVER_STATUS_IO;
}

bool QorvAccessDoorbellPage(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                            uint64_t Length, bool Write)
{
    if (!SimQorvIsDoorbellPage(Offset, Length)) {
        return false;
    }
    if (!Write) {
        std::memset(Bytes, 0, Length);
        return true;
    }
    Locked(Session, Function, nullptr, [&](SimDeviceVisit& V) {
        for (uint64_t at = 0; at + 4 <= Length; at += 4) {
            uint32_t value = 0;
            std::memcpy(&value, Bytes + at, sizeof(value));
            SimQorvEngineDoorbell(EngineSite(V), Offset + at, value);
        }
    });
    return true;
}

bool QorvAccessFlashWindow(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                           uint64_t Length, bool Write)
{
    bool decoded = false;
    Locked(Session, Function, nullptr, [&](SimDeviceVisit& V) {
        const std::optional<FlashWindow> window = FlashWindowOf(V);
        if (!window || Offset < window->Base || Offset - window->Base > window->Size ||
            Length > window->Size - (Offset - window->Base)) {
            return;
        }
        decoded = true;
        const uint32_t start = static_cast<uint32_t>(Offset - window->Base);
        if (Write) {
            // Production firmware programs the flash itself; otherwise a window write programs it.
            bool programmed = false;
            WithRegisterFlash(V, [&](SimQorvNvm* Nvm) {
                programmed = Nvm != nullptr && QorvProgramFlash(*Nvm, start, {Bytes, Length});
            });
            V.Session.Count(programmed ? "qorv.flash_window.writes" : "qorv.flash_window.writes_ignored");
            return;
        }
        V.Session.Count("qorv.flash_window.reads");
        SimQorvDevice device = DeviceOf(V);
        bool read = false;
        WithFirmware(V, device, [&] {
            read = SimQorvWithNvm(device, [&](SimQorvNvm& Nvm) {
                return uint64_t{start} + Length <= Nvm.FlashSize() && Nvm.ReadFlash(start, {Bytes, Length});
            });
        });
        if (!read) {
            std::memset(Bytes, 0xFF, Length);  // beyond the part: nothing drives the bus
        }
    });
    return decoded;
}

bool QorvReboot(SimSession& Session, const SimFunction& Function, std::string* Error)
{
    bool up = true;
    const bool visited = Locked(Session, Function, Error, [&](SimDeviceVisit& V) {
        V.Registers().Replace(QorvResetRegisters(Function));
        SimQorvEngineDrop(static_cast<SimQorvDeviceState&>(V.State).Engine);
        if (&QorvAdapterLead(Session.Host, Function) == &Function) {
            SimQorvDevice device = DeviceOf(V);
            WithFirmware(V, device, [&] { up = SimQorvFirmwarePowerUp(device, Error); });
        }
        V.Dirty = true;
    });
    return visited && up;
}

namespace {

// The adapter's functions, first to last, and the BAR layout they share: BAR 0 windows one
// after the other from function 0's, then the MSI-X windows (BAR 3) one after the other.
void LayOutAdapter(std::vector<SimFunction>& Functions, size_t First, size_t Count)
{
    const SimFunction& lead = Functions[First];
    if (!lead.Bars[0]) {
        return;
    }
    const SimBar bar0 = *lead.Bars[0];
    const std::optional<SimBar> bar3 = lead.Bars[3];
    for (size_t index = 0; index < Count; index++) {
        SimFunction& function = Functions[First + index];
        function.Bars[0]->Address = bar0.Address + index * bar0.Size;
        if (bar3) {
            function.Bars[3] = *bar3;
            function.Bars[3]->Address = bar0.Address + Count * bar0.Size + index * bar3->Size;
        }
    }
}

unsigned NextVmnic(const std::vector<SimFunction>& Functions)
{
    unsigned next = 0;
    for (const SimFunction& function : Functions) {
        unsigned number = 0;
        if (std::sscanf(function.Vmnic.c_str(), "vmnic%u", &number) == 1) {
            next = std::max(next, number + 1);
        }
    }
    return next;
}

}  // namespace

void QorvFitFunctionsToPorts(SimHost& Host)
{
    std::vector<SimFunction>& functions = Host.Functions;
    for (size_t first = 0; first < functions.size(); first++) {
        const SimFunction& lead = functions[first];
        if (!IsQorvFunction(lead) || &QorvAdapterLead(Host, lead) != &lead) {
            continue;
        }
        size_t count = 1;
        while (first + count < functions.size() && IsQorvFunction(functions[first + count]) &&
               &QorvAdapterLead(Host, functions[first + count]) == &functions[first]) {
            count++;
        }
        const size_t ports = QorvBoard(Host, functions[first]).Ports;
        if (ports == count) {
            continue;
        }
        if (ports < count) {
            functions.erase(functions.begin() + static_cast<std::ptrdiff_t>(first + ports),
                            functions.begin() + static_cast<std::ptrdiff_t>(first + count));
        } else {
            SimFunction added = functions[first + count - 1];
            added.Qorv = SimQorvDescription{};
            added.Wire = SimWireKnobs{};  // a new port comes unplugged
            for (size_t index = count; index < ports; index++) {
                added.Function = static_cast<uint8_t>(functions[first].Function + index);
                added.InterruptLine = static_cast<uint8_t>(functions[first].InterruptLine + index);
                added.Vmnic = "vmnic" + std::to_string(NextVmnic(functions));
                char mac[24];
                std::snprintf(mac, sizeof(mac), "02:4b:52:%02x:%02x:%02x", added.Bus, 0x10, added.Function);
                added.Mac = mac;
                functions.insert(functions.begin() + static_cast<std::ptrdiff_t>(first + index), added);
            }
        }
        LayOutAdapter(functions, first, ports);
        first += ports - 1;
    }
}

void QorvRunDueEngines(SimSession& Session)
{
    const uint64_t now = HostClockNanoseconds(Session);
    std::vector<const SimFunction*> due;
    for (const auto& [address, store] : Session.Kernel.QorvDevices) {
        if (store != nullptr && SimQorvEngineDue(store->Engine, now)) {
            if (const SimFunction* function =
                    Session.Host.FindFunction(store->Segment, store->Bus, store->Device, store->Function)) {
                due.push_back(function);
            }
        }
    }
    for (const SimFunction* function : due) {
        Locked(Session, *function, nullptr, [&](SimDeviceVisit& V) { SimQorvEngineRunDue(EngineSite(V)); });
    }
}

bool WithQorvEngine(SimSession& Session, const SimFunction& Function,
                    const std::function<void(SimDeviceVisit&, std::shared_ptr<SimQorvEngine>&)>& Work)
{
    return Locked(Session, Function, nullptr, [&](SimDeviceVisit& V) {
        Work(V, static_cast<SimQorvDeviceState&>(V.State).Engine);
    });
}

const SimRingRules& QorvAdminRingRules() { return RingRules; }
const SimRingCounters& QorvAdminRingCounters() { return RingCounters; }

bool QorvVisit(SimSession& Session, const SimFunction& Function, const std::function<void(SimDeviceVisit&)>& Work)
{
    return Locked(Session, Function, nullptr, Work);
}

bool WithQorvDevice(SimSession& Session, const SimFunction& Function, const std::function<void(SimQorvDevice&)>& Work,
                    std::string* Error)
{
    bool locked = true;
    const bool done = Locked(Session, Function, Error, [&](SimDeviceVisit& V) {
        SimQorvDevice device = DeviceOf(V);
        locked = WithAdapterLocked(V, [&] {
            V.State.Adapter->NewEpoch();  // the work may go round the firmware to its files
            device.Epoch = V.State.Adapter->Epoch;
            Work(device);
            V.State.Adapter->NewEpoch();
        });
        V.Dirty = true;
    });
    if (done && !locked && Error != nullptr) {
        *Error = "cannot lock the adapter of " + Function.Address();
    }
    return done && locked;
}

}  // namespace sim
