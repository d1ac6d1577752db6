// Diagnostic services of the part-0x31 external PHY of devices 0x158A and 0x158B: its
// traffic counters (reset, clear, gather), the fault-status bits, the PCS and PMA
// loopbacks the module's loopback modes use, the EEPROM access parameters of the Qzon
// program and the KR training logs of the SerDes lanes.
#include <span>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_extphy.h"
#include "adapters/module5/qorv_i_link.h"
#include "adapters/module5/qorv_i_phy.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqlen.h"

namespace {

constexpr uint32_t MASK_QLEN = 0x180;
constexpr uint32_t MASK_TRACE = 0x10000;
constexpr uint32_t MASK_LINK = 0x20;

constexpr uint32_t MMD_PMA = 1;
constexpr uint32_t MMD_PCS = 3;
constexpr uint32_t MMD_HOST = 4;
constexpr uint32_t MMD_AN = 7;
constexpr uint32_t MMD_VENDOR = 31;

// ---- counters ----
constexpr uint16_t BLOCK_RESET = 1u << 6;
constexpr uint16_t BLOCK_HOLD = 1u << 14;
constexpr uint32_t BLOCK_RESET_READS = 20;
constexpr uint16_t BLOCK_MODE_MASK = 0x3;
constexpr uint16_t BLOCK_MODE_COUNT = 0x1;
constexpr uint16_t COUNTER_FRAMES = 17;
constexpr uint16_t COUNTER_ERRORS = 20;
constexpr uint16_t COUNTER_OTHER = 23;
constexpr uint16_t LANE_BLOCKS[] = {0xA010, 0xA210, 0xA410, 0xA610};
constexpr uint16_t LANE_BLOCK_SECOND = 0x1000;
constexpr uint16_t VENDOR_COUNTERS_CLEARED[] = {0xF644, 0xF645, 0xF646, 0xF685, 0xF684};

// Counter-block bases by the link speed code of the link-state register.
struct CounterBases {
    uint32_t SpeedCode;
    uint16_t Host;
    uint16_t Line;
};
constexpr CounterBases BASES_BY_SPEED[] = {{0x80, 0xA010, 0xA010}, {0x4000, 0x8100, 0x8100}, {0x20, 0xB010, 0xB010}};
constexpr CounterBases BASES_OTHER = {0, 0x9010, 0xA010};

// ---- fault status: bit 10 and bit 11 of each, two mask bits per register ----
struct FaultRegister {
    uint32_t Mmd;
    uint16_t Register;
};
constexpr FaultRegister FAULT_REGISTERS[] = {
    {MMD_PMA, 0x0008}, {MMD_PCS, 0x8001}, {MMD_PCS, 0x8003}, {MMD_PCS, 0x8005}, {MMD_PCS, 0x9001},
    {MMD_PCS, 0x9002}, {MMD_PCS, 0x9003}, {MMD_PCS, 0xA000}, {MMD_PCS, 0xA001}, {MMD_PCS, 0xA002},
    {MMD_PCS, 0xA200}, {MMD_PCS, 0xA201}, {MMD_PCS, 0xA202}, {MMD_PCS, 0xA400}, {MMD_PCS, 0xA401},
    {MMD_PCS, 0xA402}, {MMD_PCS, 0xA600}, {MMD_PCS, 0xA601}, {MMD_PCS, 0xA602},
};
constexpr uint16_t FAULT_RECEIVE = 1u << 10;
constexpr uint16_t FAULT_TRANSMIT = 1u << 11;

// ---- loopbacks ----
constexpr uint16_t PCS_LOOPBACK_REGISTERS[] = {0x0000, 0x1000, 0x2000, 0x2200, 0x2400,
                                               0x2600, 0x3000, 0x3200, 0x3400, 0x3600};
constexpr uint16_t PCS_LOOPBACK_BIT = 1u << 14;
constexpr uint16_t PMA_LOOPBACK_REGISTERS[] = {0x0000, 0x2000, 0x4000, 0x6000};
constexpr uint16_t PMA_LOOPBACK_BIT = 1u << 0;
constexpr uint32_t PMA_LINK_READS = 200;
constexpr uint32_t PMA_LINK_WAIT_MS = 200;
constexpr uint32_t REG_MAC_CONTROL = 0x8C260;
constexpr uint32_t MAC_CONTROL_KEEP = 0xFF48FFFC;
constexpr uint32_t MAC_CONTROL_LOOPBACK = 0xA0080002;

// ---- EEPROM access parameters of the Qzon program ----
constexpr uint16_t REG_ACCESS_DEVICE_HIGH = 0xF860;
constexpr uint16_t REG_ACCESS_OFFSET_HIGH = 0xF862;
constexpr uint16_t REG_ACCESS_COUNT_HIGH = 0xF864;
constexpr uint16_t REG_ACCESS_WIDE_OFFSET = 0xF866;

// ---- KR training logs ----
constexpr uint32_t KR_LOG_READ = 0x003D0000;
constexpr uint32_t KR_LOG_CHECK = 0x003D00FF;
struct KrLogWord {
    uint16_t Code;
    uint8_t Index;
};
// Read for each of the three sets k (code + 0x100 k, index + k).
constexpr KrLogWord KR_LOG_PER_SET[] = {{0xD008, 27}, {0xD009, 30}, {0xD00C, 36}, {0xD00D, 33},
                                        {0xD00A, 13}, {0xD00B, 16}, {0xD00E, 22}, {0xD00F, 19}};
constexpr uint32_t KR_LOG_SETS = 3;
constexpr KrLogWord KR_LOG_ONCE[] = {{0xD300, 2}, {0xD301, 3}, {0xD302, 4}, {0xD303, 5}, {0xD304, 6}, {0xD305, 7},
                                     {0xD306, 8}, {0xD307, 9}, {0xD004, 26}, {0xD005, 25}, {0xD006, 11},
                                     {0xD003, 1}, {0xD002, 10}};

void Enter(const char* Function) { KelDebugPrint(MASK_TRACE, "Entering: %s\n", Function); }

KEL_STATUS Read(KEL_ADAPTER_HANDLE Handle, uint32_t Mmd, uint16_t Register, uint16_t* Value)
{
    return KelReadPhyRegister16Ex(Handle, Mmd, Register, Value);
}
KEL_STATUS Write(KEL_ADAPTER_HANDLE Handle, uint32_t Mmd, uint16_t Register, uint16_t Value)
{
    return KelWritePhyRegister16Ex(Handle, Mmd, Register, Value);
}

// Read, set or clear Bits, write; the first failure.
KEL_STATUS SetBits(KEL_ADAPTER_HANDLE Handle, uint32_t Mmd, uint16_t Register, uint16_t Bits, bool Set)
{
    uint16_t value = 0;
    const KEL_STATUS status = Read(Handle, Mmd, Register, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return Write(Handle, Mmd, Register, static_cast<uint16_t>(Set ? value | Bits : value & ~Bits));
}

// A 48-bit counter in three consecutive registers, low word first.
KEL_STATUS ReadCounter(KEL_ADAPTER_HANDLE Handle, uint32_t Mmd, uint16_t Register, uint64_t* Counter)
{
    uint64_t counter = 0;
    for (uint16_t word = 0; word < 3; word++) {
        uint16_t value = 0;
        const KEL_STATUS status = Read(Handle, Mmd, static_cast<uint16_t>(Register + word), &value);
        if (status != KEL_SUCCESS) {
            return status;
        }
        counter |= uint64_t{value} << (16 * word);
    }
    *Counter += counter;
    return KEL_SUCCESS;
}

// The sum of vendor registers, each scaled.
template <typename T>
KEL_STATUS ReadVendor(KEL_ADAPTER_HANDLE Handle, std::initializer_list<uint16_t> Registers, uint32_t Scale, T* Out)
{
    uint32_t sum = 0;
    for (uint16_t reg : Registers) {
        uint16_t value = 0;
        const KEL_STATUS status = Read(Handle, MMD_VENDOR, reg, &value);
        if (status != KEL_SUCCESS) {
            return status;
        }
        sum += uint32_t{value} * Scale;
    }
    *Out = static_cast<T>(sum);
    return KEL_SUCCESS;
}

// Puts the block at Base into counting mode (bits 0-1 = 01) unless it is there.
KEL_STATUS CountingMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mmd, uint16_t Base)
{
    uint16_t value = 0;
    const KEL_STATUS status = Read(Handle, Mmd, Base, &value);
    if (status != KEL_SUCCESS || (value & BLOCK_MODE_MASK) == BLOCK_MODE_COUNT) {
        return status;
    }
    return Write(Handle, Mmd, Base, static_cast<uint16_t>((value & ~BLOCK_MODE_MASK) | BLOCK_MODE_COUNT));
}

// The PHY's host and line sides made ready for a loopback inside it, and the MAC's port
// control set to match.
KEL_STATUS PrepareLoopback(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t index = _KelQorvRegisterIndex(Handle);
    // Only the writes of these read-modify-writes count.
    struct Clear {
        uint32_t Mmd;
        uint16_t Register;
        uint16_t Bits;
    };
    static constexpr Clear CLEARS[] = {{MMD_HOST, 0xF085, 0x8000}, {MMD_VENDOR, 0xF003, 0x4040},
                                       {MMD_PCS, 0x2000, 0x0800},  {MMD_HOST, 0x2000, 0x0800},
                                       {MMD_HOST, 0x2200, 0x0800}, {MMD_HOST, 0x2400, 0x0800},
                                       {MMD_HOST, 0x2600, 0x0800}};
    KEL_STATUS status = KEL_SUCCESS;
    for (const Clear& clear : CLEARS) {
        uint16_t value = 0;
        Read(Handle, clear.Mmd, clear.Register, &value);
        const KEL_STATUS written = Write(Handle, clear.Mmd, clear.Register, static_cast<uint16_t>(value & ~clear.Bits));
        status = status != KEL_SUCCESS ? status : written;
    }
    struct Set {
        uint32_t Mmd;
        uint16_t Register;
        uint16_t Value;
    };
    static constexpr Set SETS[] = {{MMD_AN, 0x0000, 0x0200}, {MMD_AN, 0x1011, 0x0100}, {MMD_AN, 0x0000, 0},
                                   {MMD_PCS, 0xF000, 0x8024}, {MMD_AN, 0x1000, 0x1200}};
    for (const Set& set : SETS) {
        const KEL_STATUS written = Write(Handle, set.Mmd, set.Register, set.Value);
        status = status != KEL_SUCCESS ? status : written;
    }
    uint32_t control = 0;
    if (_KelQorvReadRegisterViaAq(Handle, REG_MAC_CONTROL + index, &control) == KEL_SUCCESS) {
        _KelQorvWriteRegisterViaAq(Handle, REG_MAC_CONTROL + index, (control & MAC_CONTROL_KEEP) | MAC_CONTROL_LOOPBACK);
    }
    return status;
}

// Sets or clears Bit in every register of the list; false at the first failure.
bool LoopbackBits(KEL_ADAPTER_HANDLE Handle, uint32_t Mmd, std::span<const uint16_t> Registers, uint16_t Bit,
                  bool Enable)
{
    for (uint16_t reg : Registers) {
        if (SetBits(Handle, Mmd, reg, Bit, Enable) != KEL_SUCCESS) {
            return false;
        }
    }
    return true;
}

// The loopback of Mmd's registers on or off; off gives the link back to auto-negotiation.
bool SetLoopback(KEL_ADAPTER_HANDLE Handle, uint32_t Mmd, std::span<const uint16_t> Registers, uint16_t Bit,
                 bool Enable)
{
    if (Enable && (_KelQorvSetPhyDebugMode(Handle, true, false) != KEL_SUCCESS || PrepareLoopback(Handle) != KEL_SUCCESS)) {
        return false;
    }
    if (!LoopbackBits(Handle, Mmd, Registers, Bit, Enable)) {
        return false;
    }
    if (Enable) {
        return true;
    }
    if (_KelQorvSetPhyDebugMode(Handle, false, false) != KEL_SUCCESS) {
        return false;
    }
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    KelGetLinkSettings(Handle, &settings);
    settings.AutoNegEnabled = 1;
    settings.LoopbackMode = QORV_LOOPBACK_NONE;
    KelResetLink(Handle, &settings, nullptr);
    return true;
}

}  // namespace

// ======================================================================== counters

KEL_STATUS _KelQorvQlenResetStatiscs(KEL_ADAPTER_HANDLE Handle, uint16_t Register)
{
    Enter(__func__);
    KEL_STATUS status = SetBits(Handle, MMD_PCS, Register, BLOCK_RESET | BLOCK_HOLD, true);
    for (uint32_t read = 0; read < BLOCK_RESET_READS && status == KEL_SUCCESS; read++) {
        uint16_t value = 0;
        status = Read(Handle, MMD_PCS, Register, &value);
        if (status == KEL_SUCCESS && (value & BLOCK_RESET) == 0) {
            return KEL_SUCCESS;
        }
    }
    return status != KEL_SUCCESS ? status : KEL_STATUS_QLEN_TIMEOUT;
}

KEL_STATUS _KelQorvQlenClearStatiscs(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    KEL_STATUS status = KEL_SUCCESS;
    for (uint16_t block : {uint16_t{0x8100}, uint16_t{0x9010}}) {
        if ((status = _KelQorvQlenResetStatiscs(Handle, block)) != KEL_SUCCESS) {
            return status;
        }
    }
    // A lane block that will not reset leaves the others as they are; the vendor counters
    // and the adapter's are still cleared.
    for (uint16_t block : LANE_BLOCKS) {
        if (_KelQorvQlenResetStatiscs(Handle, block) != KEL_SUCCESS ||
            _KelQorvQlenResetStatiscs(Handle, static_cast<uint16_t>(block + LANE_BLOCK_SECOND)) != KEL_SUCCESS) {
            break;
        }
    }
    for (uint16_t reg : VENDOR_COUNTERS_CLEARED) {
        if ((status = Write(Handle, MMD_VENDOR, reg, 0)) != KEL_SUCCESS) {
            return status;
        }
    }
    KEL_QLEN_STATISTICS& counters = Handle->QlenStatistics;
    counters.HostCounter20 = 0;
    counters.LineCounter20 = 0;
    counters.HostCounter17 = 0;
    counters.LineCounter17 = 0;
    counters.LineCounter23 = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvQlenGetTxRxStatistics(KEL_ADAPTER_HANDLE Handle, uint8_t HostBlock, uint8_t LineBlock)
{
    Enter(__func__);
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    KEL_STATUS status = _KelQorvGetLinkStateFromRegisters(Handle, &state);
    if (status != KEL_SUCCESS) {
        return status;
    }
    CounterBases bases = BASES_OTHER;
    for (const CounterBases& candidate : BASES_BY_SPEED) {
        if (candidate.SpeedCode == state.LinkSpeedDuplex) {
            bases = candidate;
        }
    }
    if ((status = CountingMode(Handle, MMD_PCS, bases.Line)) != KEL_SUCCESS ||
        (status = CountingMode(Handle, MMD_HOST, bases.Host)) != KEL_SUCCESS) {
        return status;
    }
    KEL_QLEN_STATISTICS& q = Handle->QlenStatistics;
    if (HostBlock != 0 &&
        ((status = ReadCounter(Handle, MMD_HOST, bases.Host + COUNTER_FRAMES, &q.HostCounter17)) != KEL_SUCCESS ||
         (status = ReadCounter(Handle, MMD_HOST, bases.Host + COUNTER_ERRORS, &q.HostCounter20)) != KEL_SUCCESS ||
         (status = ReadVendor(Handle, {0xF60A}, 16, &q.HostVendorF60A)) != KEL_SUCCESS ||
         (status = ReadVendor(Handle, {0xF603}, 16, &q.HostVendorF603)) != KEL_SUCCESS ||
         (status = ReadVendor(Handle, {0xF604}, 16, &q.HostVendorF604)) != KEL_SUCCESS ||
         (status = ReadVendor(Handle, {0xF607}, 16, &q.HostVendorF607)) != KEL_SUCCESS ||
         (status = ReadVendor(Handle, {0xF644, 0xF645}, 1, &q.HostVendorF644)) != KEL_SUCCESS ||
         (status = ReadVendor(Handle, {0xF646}, 1, &q.HostVendorF646)) != KEL_SUCCESS)) {
        return status;
    }
    if (LineBlock != 0 &&
        ((status = ReadCounter(Handle, MMD_PCS, bases.Line + COUNTER_FRAMES, &q.LineCounter17)) != KEL_SUCCESS ||
         (status = ReadCounter(Handle, MMD_PCS, bases.Line + COUNTER_ERRORS, &q.LineCounter20)) != KEL_SUCCESS ||
         (status = ReadCounter(Handle, MMD_PCS, bases.Line + COUNTER_OTHER, &q.LineCounter23)) != KEL_SUCCESS ||
         (status = ReadVendor(Handle, {0xF60B}, 16, &q.LineVendorF60B)) != KEL_SUCCESS ||
         (status = ReadVendor(Handle, {0xF605}, 16, &q.LineVendorF605)) != KEL_SUCCESS ||
         (status = ReadVendor(Handle, {0xF684, 0xF685}, 1, &q.LineVendorF684)) != KEL_SUCCESS)) {
        return status;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvQlenGetFaultStatus(KEL_ADAPTER_HANDLE Handle, uint64_t* Mask)
{
    Enter(__func__);
    if (Mask == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint64_t mask = 0;
    for (uint32_t index = 0; index < std::size(FAULT_REGISTERS); index++) {
        uint16_t value = 0;
        const KEL_STATUS status = Read(Handle, FAULT_REGISTERS[index].Mmd, FAULT_REGISTERS[index].Register, &value);
        if (status != KEL_SUCCESS) {
            *Mask = 0;
            return status;
        }
        mask |= uint64_t{(value & FAULT_RECEIVE) != 0} << (2 * index + 1);
        mask |= uint64_t{(value & FAULT_TRANSMIT) != 0} << (2 * index);
    }
    *Mask = mask;
    return KEL_SUCCESS;
}

// ======================================================================== loopbacks

bool _KelQorvQlenSetPcsLoopback(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    Enter(__func__);
    return SetLoopback(Handle, MMD_PCS, PCS_LOOPBACK_REGISTERS, PCS_LOOPBACK_BIT, Enable);
}

bool _KelQorvQlenSetPmaLoopback(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    Enter(__func__);
    if (!SetLoopback(Handle, MMD_PMA, PMA_LOOPBACK_REGISTERS, PMA_LOOPBACK_BIT, Enable)) {
        return false;
    }
    if (!Enable) {
        return true;
    }
    // The MAC must see the PHY's link before the loopback carries traffic.
    for (uint32_t read = 0; read < PMA_LINK_READS; read++) {
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        if (_KelQorvGetLinkStateFromRegisters(Handle, &state) == KEL_SUCCESS && state.LinkEstablished != 0) {
            return true;
        }
        KelDelayMilliseconds(PMA_LINK_WAIT_MS);
    }
    KelDebugPrint(MASK_LINK, "Link between MAC and PHY not estabilished.\n");
    return false;
}

// ======================================================================== Qzon EEPROM access, KR logs

KEL_STATUS _KelQorvQlenSetEepromAccessParameters(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t Offset,
                                                 uint32_t Device)
{
    Enter(__func__);
    // Each value goes out as its high byte, then its low byte, in consecutive registers.
    auto pair = [&](uint16_t High, uint32_t Value) {
        KEL_STATUS status = _KelQorvWritePhyRegister16Ex(Handle, MMD_VENDOR, High, (Value >> 8) & 0xFF);
        if (status == KEL_SUCCESS) {
            status = _KelQorvWritePhyRegister16Ex(Handle, MMD_VENDOR, static_cast<uint16_t>(High + 1), Value & 0xFF);
        }
        return status;
    };
    KEL_STATUS status = pair(REG_ACCESS_DEVICE_HIGH, Device);
    if (status == KEL_SUCCESS && Offset > 0xFFFF) {
        status = _KelQorvWritePhyRegister16Ex(Handle, MMD_VENDOR, REG_ACCESS_WIDE_OFFSET, 1);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_QLEN, "Can't write data to Qzon RAM.\n");
        }
    }
    if (status == KEL_SUCCESS) {
        status = pair(REG_ACCESS_OFFSET_HIGH, Offset);
    }
    if (status == KEL_SUCCESS) {
        status = pair(REG_ACCESS_COUNT_HIGH, Count);
    }
    return status;
}

KEL_STATUS _KelQorvQlenGetKrTrainingLogs(KEL_ADAPTER_HANDLE Handle, uint32_t Lane, uint16_t* Record)
{
    Enter(__func__);
    if (Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const auto receiver = static_cast<uint8_t>(Lane + 1);
    // The receivers' answers are taken as they come: a log word is not checked.
    auto read = [&](uint32_t Code, uint32_t Index) {
        _KelQlenSbusInterrupt(Handle, receiver, {KEL_SBUS_INTERRUPT_SERDES, KR_LOG_READ | Code}, KR_LOG_CHECK, 0,
                              &Record[Index]);
    };
    for (uint32_t set = 0; set < KR_LOG_SETS; set++) {
        for (const KrLogWord& word : KR_LOG_PER_SET) {
            read(word.Code + 0x100 * set, word.Index + set);
        }
    }
    for (const KrLogWord& word : KR_LOG_ONCE) {
        read(word.Code, word.Index);
    }
    return KEL_SUCCESS;
}
