// The PTP clock hardware of the `uvo` layer: PHY registers of ports and quads reached over
// the sideband queue, register pairs, timestamps, the semaphore; the timer commands that
// change the source timer and the port timers at one trigger; port timer start, stop and
// the vernier calibration of the transmit and receive offsets.
#include "adapters/module7/uvo_ptp.h"

#include <cstdlib>
#include <initializer_list>

#include "adapters/module7/uvo_fw_services.h"

namespace {


// The value goes unchanged as the flags argument of each sideband access that SendPhyMessage
// makes, for reads and writes alike.
constexpr uint16_t SIDEBAND_FLAGS = 0x0400;
constexpr uint8_t SB_OPCODE_READ = 0;
constexpr uint8_t SB_OPCODE_WRITE = 1;
constexpr uint8_t PHY_DESTINATION = 2;

// PHY model 1 registers (sideband, timer t).
constexpr uint32_t SARVEL_TMR_CMD = 0x03000344;
constexpr uint32_t SARVEL_TMR_ENABLE = 0x03000348;
// The shadow time and shadow adjust registers repeat every 0x20 bytes per timer, so the users add
// 0x20 * t, while the enable register above steps by 4 * t. With timer 1, SARVEL_SHTIME_0 is
// reached at 0x03000388.
constexpr uint32_t SARVEL_SHTIME_0 = 0x03000368;
constexpr uint32_t SARVEL_SHTIME_L = 0x0300036C;
constexpr uint32_t SARVEL_SHADJ_L = 0x03000378;
constexpr uint32_t SARVEL_SHADJ_H = 0x0300037C;
// The timestamp slots are 8 bytes apart within a block and the blocks 0x1000 apart. Block 2, index
// 3 has its low word at 0x03090000 + 0x2000 + 0x18 = 0x03092018 and its high word 4 bytes later.
constexpr uint32_t SARVEL_TS_LOW = 0x03090000;
constexpr uint32_t SARVEL_TS_HIGH = 0x03090004;
// Low-latency timestamp read of model 1.
constexpr uint32_t LL_READ_CONTROL = 0x22FC00;
constexpr uint32_t LL_READ_LOW = 0x22FC80;
constexpr uint32_t LL_READ_REQUEST = 1u << 31;
// 1000 polls with a 10 microsecond delay after each give the device about 10 ms before
// LowLatencyTimestamp gives up.
constexpr uint32_t LL_READ_POLLS = 1000;
constexpr uint32_t LL_READ_POLL_US = 10;
// Model 3 timestamp and ready registers.
constexpr uint32_t SARTOK_TS_LOW = 0x3CA00;
constexpr uint32_t SARTOK_TS_HIGH = 0x3CB00;
// Two 32-bit halves of one 64-bit ready mask, read directly over the register space and not
// through the sideband queue.
constexpr uint32_t SARTOK_READY_LOW = 0x1E2000;
constexpr uint32_t SARTOK_READY_HIGH = 0x1E2020;
constexpr uint32_t PLATFORM_DREVANI = 2;

// The delay is skipped before the first try, so 15 tries hold at most 14 waits of 5 ms, about 70
// ms in total.
constexpr uint32_t SEMAPHORE_TRIES = 15;
constexpr uint32_t SEMAPHORE_WAIT_MS = 5;
constexpr uint32_t TRIGGER = 3;
// Bits 7 and 8 are added to the command written to a port's receive command register; the transmit
// register gets the bare command code.
constexpr uint32_t RX_COMMAND_BITS = 0x180;

// The register pairs of model 2 (port offsets).
constexpr uint16_t PAIRS_64[] = {0x440, 0x44C, 0x460, 0x46C, 0x480, 0x488, 0x4B4, 0x4C4, 0x4CC, 0x4D8, 0x4E8, 0x4F0};
// Low offsets of the pairs that hold 40-bit values. The two lists share no offset, so a register
// can be accessed in one width only and the 64-bit and 40-bit accessors reject each other's
// registers.
constexpr uint16_t PAIRS_40[] = {0x410, 0x420, 0x428, 0x430, 0x438, 0x490, 0x498, 0x4A0, 0x4A8};

// Checks that an offset is the low half of a known pair before the pair accessors touch offset and
// offset + 4. Without the check, an arbitrary offset would make them read or overwrite an
// unrelated neighbour. N is deduced, so adding an entry to a list needs no other change.
template <size_t N>
bool Listed(const uint16_t (&Pairs)[N], uint16_t Offset)
{
    for (uint16_t pair : Pairs) {
        if (pair == Offset) {
            return true;
        }
    }
    return false;
}

// Source and port codes of the timer commands.
struct TimerCommand {
    // Source is the code for the source timer's command register, and also for the PHY command
    // register on the models other than the quad one. Port is the code for the quad model's
    // per-port command registers.
    uint32_t Source;
    uint32_t Port;
};
// The command number is the index into this table, so the row order must match the UVO_PTP_*
// command values. Both lookup functions refuse numbers above UVO_PTP_NOP before they index, so a
// new command needs its row here and a matching bound there.
constexpr TimerCommand TIMER_COMMANDS[] = {{0x01, 1}, {0x02, 2}, {0x04, 3}, {0x0C, 5}, {0x80, 7}, {0x80, 0}};

// Returns 0 or 1. The callers multiply the result by the register stride of the timer, or shift it
// into the timer-select bit of a command, so a wrong index would silently program the other timer.
uint32_t OwnedTimer(const uvo_hw* hw) { return (hw->func_caps.ts_flags & UVO_TS_FUNC_TMR_INDEX_OWNED) != 0 ? 1 : 0; }
bool LowLatencyRead(const uvo_hw* hw) { return (hw->dev_caps.ts_flags & UVO_TS_DEV_LL_READ) != 0; }
// The shift binds tighter than the mask, so this tests bit Port of the enabled-port bitmap. With a
// bitmap of 0x5, ports 0 and 2 are enabled and port 1 is skipped by the loops that use this.
bool PortEnabled(const uvo_hw* hw, uint8_t Port) { return (hw->dev_caps.ena_lports >> Port & 1) != 0; }

// The one path by which PHY registers are accessed over the sideband queue in this code. Value is
// an input for a write and an output for a read; a failed read leaves it untouched, so callers
// that preset it keep their preset. Lock is handed on to the queue access.
int SendPhyMessage(uvo_hw* hw, uint8_t Destination, uint32_t Address, bool Write, uint32_t* Value, bool Lock)
{
    uvo_sbq_msg_input message{};
    message.dest_dev = Destination;
    message.opcode = Write ? SB_OPCODE_WRITE : SB_OPCODE_READ;
    // The 32-bit address travels as two halves: 0x03000344 is sent as low 0x0344 and high 0x0300.
    message.msg_addr_low = static_cast<uint16_t>(Address);
    message.msg_addr_high = Address >> 16;
    message.data = Write ? *Value : 0;
    const int status = uvo_sbq_access_reg_ex(hw, &message, SIDEBAND_FLAGS, Lock);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to send message to PHY, err %d\n", status);
        return status;
    }
    if (!Write) {
        *Value = message.data;
    }
    return UVO_SUCCESS;
}

// Destination and address of a port register of model 2; false for a port beyond the count.
bool PortAddress(const uvo_hw* hw, uint8_t Port, uint16_t Offset, uint8_t* Destination, uint32_t* Address)
{
    // The callers turn false into UVO_ERR_PARAM. The limit comes from port_count, so
    // uvo_ptp_init_phy_model must have run first; with a count of zero, each port would be
    // refused.
    if (Port >= hw->ptp.port_count) {
        return false;
    }
    *Destination = Port < 8 ? 2 : Port < 16 ? 3 : 4;
    // Eight ports share one destination. The first four have register windows rising from 0x80000
    // and the last four have windows falling from 0x106000, each 0x2000 apart. Port 5 gives
    // destination 2 and base 0x106000 - 0x2000 = 0x104000; port 9 gives destination 3 and base
    // 0x82000.
    const uint32_t q = Port % 8;
    *Address = q < 4 ? 0x80000 + Offset + 0x2000 * q : 0x106000 + Offset - 0x2000 * (q - 4);
    return true;
}

bool QuadAddress(const uvo_hw* hw, uint8_t Quad, uint16_t Offset, uint8_t* Destination, uint32_t* Address)
{
    if (Quad >= UVO_PTP_QUADS) {
        return false;
    }
    *Destination = PHY_DESTINATION;
    // In switch mode without qvlo mode, quads 2 and 3 move to destination 3 and quad 4 to
    // destination 4. Otherwise each quad stays at the first destination. The base address depends
    // only on whether the quad number is even or odd, so quad 3 in that mode is destination 3 with
    // base 0x114000.
    if (hw->switch_mode != 0 && hw->qvlo_mode == 0 && Quad >= 2) {
        *Destination = Quad == 4 ? 4 : 3;
    }
    *Address = (Quad % 2 == 0 ? 0x94000u : 0x114000u) + Offset;
    return true;
}

int LowLatencyTimestamp(uvo_hw* hw, uint8_t Index, uint64_t* Tstamp)
{
    // Writing the request bit starts the read, with the slot number in bits 24-29. The index is
    // cut to six bits, so 64 would select slot 0.
    uvo_wr32(hw, LL_READ_CONTROL, LL_READ_REQUEST | uint32_t{Index & 0x3Fu} << 24);
    for (uint32_t poll = 0; poll < LL_READ_POLLS; poll++) {
        const uint32_t control = uvo_rd32(hw, LL_READ_CONTROL);
        // The device clears the request bit when the result is there. Bits 16-23 of this same
        // control value are the top 8 bits of the 40-bit timestamp, so the value that passed the
        // test must be used and the register not read again.
        if ((control & LL_READ_REQUEST) == 0) {
            const uint32_t low = uvo_rd32(hw, LL_READ_LOW);
            *Tstamp = uint64_t{(control >> 16) & 0xFF} << 32 | low | 1;
            return UVO_SUCCESS;
        }
        uvo_usec_delay(LL_READ_POLL_US);
    }
    // After a timeout the output is left unwritten, so the caller must look at the status and not
    // at the timestamp.
    return UVO_ERR_NOT_READY;
}

// The shadow time spans three words per timer: a fraction word, set to zero here, then the low and
// the high half of Time in nanoseconds. The words of the two timers interleave, which is why the
// words are 8 bytes apart and the timers 4. Nothing takes effect until a timer command is
// triggered.
void WriteShadowTime(uvo_hw* hw, uint64_t Time)
{
    const uint32_t t = OwnedTimer(hw);
    uvo_wr32(hw, UVO_PTP_SHADOW_TIME + 4 * t, 0);
    uvo_wr32(hw, UVO_PTP_SHADOW_TIME + 8 + 4 * t, static_cast<uint32_t>(Time));
    uvo_wr32(hw, UVO_PTP_SHADOW_TIME + 16 + 4 * t, static_cast<uint32_t>(Time >> 32));
}

// The two words mean different things to different commands. uvo_ptp_write_incval puts the
// increment's low and high halves here, while the clock adjustments put 0 in the low word and
// signed nanoseconds in the high one. Write them right before the command that uses them, since
// the next caller overwrites them.
void WriteShadowAdjust(uvo_hw* hw, uint32_t Low, uint32_t High)
{
    const uint32_t t = OwnedTimer(hw);
    uvo_wr32(hw, UVO_PTP_SHADOW_ADJUST_LOW + 4 * t, Low);
    uvo_wr32(hw, UVO_PTP_SHADOW_ADJUST_HIGH + 4 * t, High);
}

// Both time increment pairs of every enabled port, with one message on failure.
int WritePortIncrements(uvo_hw* hw, uint64_t Value, const char* Failure)
{
    // Value is a 64-bit quantity with nanoseconds in the upper half and a fraction in the lower.
    // The loop stops at the first failure, so ports before the failing one already hold the new
    // value; as the callers then skip the trigger, those values are not applied by that call.
    for (uint8_t port = 0; port < hw->ptp.lport_count; port++) {
        if (!PortEnabled(hw, port)) {
            continue;
        }
        int status = uvo_write_64b_port_reg(hw, port, UVO_PTP_TX_TIME_INCREMENT, Value);
        if (status == UVO_SUCCESS) {
            status = uvo_write_64b_port_reg(hw, port, UVO_PTP_RX_TIME_INCREMENT, Value);
        }
        // Failure is used as the format string and must take exactly a port and a status, in that
        // order.
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, Failure, port, status);
            return status;
        }
    }
    return UVO_SUCCESS;
}

int SarvelWrite(uvo_hw* hw, uint32_t Address, uint32_t Value, const char* Failure)
{
    // Goes through the queue with its lock requested. Unlike in WritePortIncrements, the format
    // string here takes the status alone.
    const int status = uvo_write_sarvel_phy_reg(hw, Address, Value, true);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, Failure, status);
    }
    return status;
}

// ---- the time reference and per-speed tables of the port timers ----

struct TimeReference {
    // The frequency is in hertz and the increment is the length of one clock period in units of
    // 2^-32 ns. For the first row, 0x136E44FAB / 2^32 is about 1.2144 ns, which is the period of
    // 823.4375 MHz. The product of the two is therefore close to 10^9 * 2^32 in each row.
    uint64_t PllFrequency;
    uint64_t NominalIncrement;
    uint32_t PpsDelay;
};
constexpr TimeReference TIME_REFERENCES[] = {
    {823437500, 0x136E44FAB, 11}, {783360000, 0x146CC2177, 12}, {796875000, 0x141414141, 12},
    {816000000, 0x139B9B9BA, 12}, {830078125, 0x134679ACE, 11}, {783360000, 0x146CC2177, 12},
};

struct SpeedRow {
    // The first eight fields are clock rates in hertz. uvo_start_phy_timer turns each one into the
    // length of its period, and a rate of 0 gives a register value of 0.
    uint64_t TxPar, RxPar, TxPcs, RxPcs;
    uint64_t TxDeskewPar, RxDeskewPar, TxDeskewPcs, RxDeskewPcs;
    // The fixed delays are in hundredths of a nanosecond, so 6938 is 69.38 ns. The calibration
    // functions scale them with the running clock.
    uint64_t TxFixedDelay;
    // One 125th of the line rate. Dividing t / 125 by it gives the duration of one bit on the
    // line: 82500000 * 125 is 10.3125 Gb/s, so a bit takes about 0.097 ns.
    uint64_t PmdDivisor;
    uint64_t RxFixedDelay;
};
// The row number is the index that uvo_get_phy_link_speed returns, 0 to 7. Rows 3, 6 and 7 are
// reached only when the port reports RS FEC, the others only when it does not. Reordering rows
// would break that lookup and the speed comparisons in the lane and offset functions.
constexpr SpeedRow SPEEDS[] = {
    {31250000, 31250000, 125000000, 125000000, 0, 0, 0, 0, 25140, 10000000, 17372},
    {257812500, 257812500, 156250000, 156250000, 0, 0, 0, 0, 6938, 82500000, 6212},
    {644531250, 644531250, 390625000, 390625000, 0, 0, 0, 0, 2778, 206250000, 2491},
    {0, 0, 0, 0, 161132812, 161132812, 97656250, 97656250, 3928, 206250000, 29535},
    {257812500, 257812500, 156250000, 156250000, 0, 156250000, 0, 156250000, 5666, 82500000, 4244},
    {644531250, 644531250, 390625000, 390625000, 0, 195312500, 0, 195312500, 2778, 206250000, 2868},
    {0, 644531250, 0, 644531250, 322265625, 322265625, 644531250, 644531250, 2095, 206250000, 14524},
    {0, 644531250, 0, 644531250, 644531250, 644531250, 644531250, 644531250, 1620, 206250000, 7775},
};
constexpr uint32_t SPEED_COUNT = sizeof(SPEEDS) / sizeof(SPEEDS[0]);
constexpr uint32_t FEC_RS = 2;

// Timer units per second: clock ticks per second times the increment per tick. At nominal values
// this is about 4.29 * 10^18, which leaves a factor of only about 4 before 64 bits overflow. The
// callers therefore divide before they multiply by anything larger.
uint64_t PhcTicks(uvo_hw* hw) { return uvo_ptp_pll_frequency(hw->func_caps.clk_freq) * uvo_ptp_read_src_incval(hw); }

// The length of one period of Clock in units of 2^-32 ns. With a nominal T, 257812500 Hz gives
// about 3.879 ns * 2^32. The zero test covers the speeds whose row leaves a clock out and prevents
// a division by zero.
uint64_t Units(uint64_t T, uint64_t Clock) { return Clock == 0 ? 0 : T / Clock; }

int ReadPortState(uvo_hw* hw, uint8_t Port, uint32_t* State)
{
    return uvo_read_port_phy_reg(hw, Port, UVO_PTP_PORT_STATE, State);
}

int WritePortState(uvo_hw* hw, uint8_t Port, uint32_t State)
{
    return uvo_write_port_phy_reg(hw, Port, UVO_PTP_PORT_STATE, State, true);
}

}  // namespace

// ---- PHY model and register access ----

void uvo_ptp_init_phy_model(uvo_hw* hw)
{
    // Must run before the other functions here: they branch on phy_model, and the port loops and
    // address checks depend on the two counts. A MAC type that is neither of the two named ones is
    // treated as the quad model.
    hw->ptp.phy_model = hw->mac_type == UVO_MAC_SARVEL   ? UVO_PHY_MODEL_SARVEL
                        : hw->mac_type == UVO_MAC_SARTOK ? UVO_PHY_MODEL_SARTOK
                                                         : UVO_PHY_MODEL_QUAD;
    hw->ptp.port_count = UVO_PTP_PORTS;
    hw->ptp.lport_count = UVO_PTP_PORTS;
}

int uvo_write_port_phy_reg(uvo_hw* hw, uint8_t port, uint16_t offset, uint32_t value, bool lock)
{
    // Sideband values are 32 bits wide and the port is checked before anything is sent, so a bad
    // port costs no message. With lock false, the queue access is told not to take its lock; the
    // timer command functions pass their own lock argument through to here.
    uint8_t destination = 0;
    uint32_t address = 0;
    if (!PortAddress(hw, port, offset, &destination, &address)) {
        return UVO_ERR_PARAM;
    }
    return SendPhyMessage(hw, destination, address, true, &value, lock);
}

int uvo_read_port_phy_reg(uvo_hw* hw, uint8_t port, uint16_t offset, uint32_t* value)
{
    uint8_t destination = 0;
    uint32_t address = 0;
    if (value == nullptr || !PortAddress(hw, port, offset, &destination, &address)) {
        return UVO_ERR_PARAM;
    }
    return SendPhyMessage(hw, destination, address, false, value, true);
}

int uvo_read_quad_phy_reg(uvo_hw* hw, uint8_t quad, uint16_t offset, uint32_t* value)
{
    uint8_t destination = 0;
    uint32_t address = 0;
    if (value == nullptr || !QuadAddress(hw, quad, offset, &destination, &address)) {
        return UVO_ERR_PARAM;
    }
    return SendPhyMessage(hw, destination, address, false, value, true);
}

int uvo_write_quad_phy_reg(uvo_hw* hw, uint8_t quad, uint16_t offset, uint32_t value)
{
    uint8_t destination = 0;
    uint32_t address = 0;
    if (!QuadAddress(hw, quad, offset, &destination, &address)) {
        return UVO_ERR_PARAM;
    }
    return SendPhyMessage(hw, destination, address, true, &value, true);
}

// This model takes the full register address from the caller and uses one fixed destination, so
// there is no port or quad to validate.
int uvo_write_sarvel_phy_reg(uvo_hw* hw, uint32_t address, uint32_t value, bool lock)
{
    return SendPhyMessage(hw, PHY_DESTINATION, address, true, &value, lock);
}

int uvo_read_sarvel_phy_reg(uvo_hw* hw, uint32_t address, uint32_t* value)
{
    return value == nullptr ? UVO_ERR_PARAM : SendPhyMessage(hw, PHY_DESTINATION, address, false, value, true);
}

namespace {

// The low and high registers of a wide port register, each read or written in turn; the
// first failure is logged and returned.
int ReadPortPair(uvo_hw* hw, uint8_t port, uint16_t low_offset, uint32_t* low, uint32_t* high)
{
    // The pair is read in two separate messages, low first, so the halves are not taken at one
    // instant. The callers here use it for registers that hold a latched or configured value.
    int status = uvo_read_port_phy_reg(hw, port, low_offset, low);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to read from low register 0x%08x\n, err %d", low_offset, status);
        return status;
    }
    status = uvo_read_port_phy_reg(hw, port, static_cast<uint16_t>(low_offset + 4), high);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to read from high register 0x%08x\n, err %d", low_offset + 4, status);
    }
    return status;
}

int WritePortPair(uvo_hw* hw, uint8_t port, uint16_t low_offset, uint32_t low, uint32_t high)
{
    // If the second write fails, the low half already has its new value and the register is left
    // mixed. The status must therefore stop the caller from triggering a command that uses it.
    int status = uvo_write_port_phy_reg(hw, port, low_offset, low, true);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to write to low register 0x%08x\n, err %d", low_offset, status);
        return status;
    }
    status = uvo_write_port_phy_reg(hw, port, static_cast<uint16_t>(low_offset + 4), high, true);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to write to high register 0x%08x\n, err %d", low_offset + 4, status);
    }
    return status;
}

}  // namespace

int uvo_read_64b_port_reg(uvo_hw* hw, uint8_t port, uint16_t low_offset, uint64_t* value)
{
    if (!Listed(PAIRS_64, low_offset) || value == nullptr) {
        uvo_debug(hw, UVO_DBG_PTP, "Invalid 64b register addr 0x%08x\n", low_offset);
        return UVO_ERR_PARAM;
    }
    uint32_t low = 0;
    uint32_t high = 0;
    const int status = ReadPortPair(hw, port, low_offset, &low, &high);
    // The output is assigned only after both halves arrived, so a failed read never returns half a
    // value.
    if (status == UVO_SUCCESS) {
        *value = uint64_t{high} << 32 | low;
    }
    return status;
}

int uvo_write_64b_port_reg(uvo_hw* hw, uint8_t port, uint16_t low_offset, uint64_t value)
{
    if (!Listed(PAIRS_64, low_offset)) {
        uvo_debug(hw, UVO_DBG_PTP, "Invalid 64b register addr 0x%08x\n", low_offset);
        return UVO_ERR_PARAM;
    }
    return WritePortPair(hw, port, low_offset, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
}

// 40-bit registers keep bits 0-7 in the low register and bits 8-39 in the high one.
int uvo_read_40b_port_reg(uvo_hw* hw, uint8_t port, uint16_t low_offset, uint64_t* value)
{
    if (!Listed(PAIRS_40, low_offset) || value == nullptr) {
        uvo_debug(hw, UVO_DBG_PTP, "Invalid 40b register addr 0x%08x\n", low_offset);
        return UVO_ERR_PARAM;
    }
    // The split differs from the 64-bit pairs. Low 0xAB and high 0x0136E44F combine to
    // 0x136E44FAB, because the high register is shifted by 8 and not by 32.
    uint32_t low = 0;
    uint32_t high = 0;
    const int status = ReadPortPair(hw, port, low_offset, &low, &high);
    if (status == UVO_SUCCESS) {
        *value = uint64_t{high} << 8 | (low & 0xFF);
    }
    return status;
}

int uvo_write_40b_port_reg(uvo_hw* hw, uint8_t port, uint16_t low_offset, uint64_t value)
{
    if (!Listed(PAIRS_40, low_offset)) {
        uvo_debug(hw, UVO_DBG_PTP, "Invalid 40b register addr 0x%08x\n", low_offset);
        return UVO_ERR_PARAM;
    }
    // The inverse split: 0x136E44FAB is written as low 0xAB and high 0x0136E44F. Bits 40 and above
    // are dropped by the cast, without an error.
    return WritePortPair(hw, port, low_offset, static_cast<uint32_t>(value & 0xFF), static_cast<uint32_t>(value >> 8));
}

int uvo_read_phy_tstamp(uvo_hw* hw, uint8_t block, uint8_t index, uint64_t* tstamp)
{
    if (tstamp == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint32_t low = 0;
    uint32_t high = 0;
    int status = UVO_SUCCESS;
    // Each branch yields a 40-bit value, but the split differs. The Sarvel and Sartok branches
    // have 32 bits in the low register and 8 in the high one, while the quad branch has 8 in the
    // low register and 32 in the high one. Using one model's formula for another would scramble
    // the time.
    switch (hw->ptp.phy_model) {
    case UVO_PHY_MODEL_SARVEL:
        // When the device offers the low-latency read, it replaces both sideband reads; a failure
        // there is returned and does not fall back to the sideband path.
        if (LowLatencyRead(hw)) {
            status = LowLatencyTimestamp(hw, index, tstamp);
            if (status != UVO_SUCCESS) {
                uvo_debug(hw, UVO_DBG_PTP, "Failed to read PTP timestamp using low latency read\n");
            }
            return status;
        }
        status = uvo_read_sarvel_phy_reg(hw, SARVEL_TS_LOW + 0x1000u * block + 8u * index, &low);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, "Failed to read low PTP timestamp register, err %d\n", status);
            return status;
        }
        status = uvo_read_sarvel_phy_reg(hw, SARVEL_TS_HIGH + 0x1000u * block + 8u * index, &high);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, "Failed to read high PTP timestamp register, err %d\n", status);
            return status;
        }
        *tstamp = uint64_t{high & 0xFF} << 32 | low;
        return UVO_SUCCESS;
    case UVO_PHY_MODEL_QUAD:
        status = uvo_read_quad_phy_reg(hw, block, static_cast<uint16_t>(UVO_PTP_QUAD_TS_LOW + 8 * index), &low);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, "Failed to read low PTP timestamp register, err %d\n", status);
            return status;
        }
        status = uvo_read_quad_phy_reg(hw, block, static_cast<uint16_t>(UVO_PTP_QUAD_TS_HIGH + 8 * index), &high);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, "Failed to read high PTP timestamp register, err %d\n", status);
            return status;
        }
        *tstamp = uint64_t{high} << 8 | (low & 0xFF);
        return UVO_SUCCESS;
    case UVO_PHY_MODEL_SARTOK:
        // These registers are read directly. Four blocks are interleaved per index and each entry
        // is 8 bytes, so block 1, index 2 has its low word at (0x3CA00 + 1 + 8) * 8.
        low = uvo_rd32(hw, (SARTOK_TS_LOW + block + 4u * index) * 8);
        high = uvo_rd32(hw, (SARTOK_TS_HIGH + block + 4u * index) * 8);
        *tstamp = uint64_t{high & 0xFF} << 32 | low;
        return UVO_SUCCESS;
    default:
        return UVO_ERR_NOT_SUPPORTED;
    }
}

int uvo_clear_phy_tstamp(uvo_hw* hw, uint8_t block, uint8_t index)
{
    uint64_t tstamp = 0;
    int status = UVO_SUCCESS;
    switch (hw->ptp.phy_model) {
    case UVO_PHY_MODEL_SARVEL:
        // The slot is read first and the value discarded; the zeros are written only if that read
        // worked. Both halves are then cleared, low before high, and a failure between them leaves
        // the high half in place.
        status = uvo_read_phy_tstamp(hw, block, index, &tstamp);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, "Failed to read the timestamp register for lport %u, idx %u, err %d\n", block,
                      index, status);
            return status;
        }
        status = uvo_write_sarvel_phy_reg(hw, SARVEL_TS_LOW + 0x1000u * block + 8u * index, 0, true);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, "Failed to clear low PTP timestamp register for lport %u, idx %u, err %d\n",
                      block, index, status);
            return status;
        }
        status = uvo_write_sarvel_phy_reg(hw, SARVEL_TS_HIGH + 0x1000u * block + 8u * index, 0, true);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, "Failed to clear high PTP timestamp register for lport %u, idx %u, err %d\n",
                      block, index, status);
        }
        return status;
    case UVO_PHY_MODEL_QUAD:
        // Reading a quad's timestamp clears it.
        status = uvo_read_phy_tstamp(hw, block, index, &tstamp);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, "Failed to read the timestamp register for quad %u, idx %u, err %d\n", block,
                      index, status);
        }
        return status;
    // The Sartok model also ends here, although uvo_read_phy_tstamp supports it, so a caller that
    // clears slots must be prepared for UVO_ERR_NOT_SUPPORTED.
    default:
        return UVO_ERR_NOT_SUPPORTED;
    }
}

int uvo_get_phy_tx_tstamp_ready(uvo_hw* hw, uint8_t quad, uint64_t* ready)
{
    if (ready == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint32_t high = 0;
    uint32_t low = 0;
    // The result is a 64-bit mask. The models and the platform without a status register to
    // consult report all ones, so a caller sees each slot as ready and has to judge the timestamp
    // itself.
    switch (hw->ptp.phy_model) {
    case UVO_PHY_MODEL_QUAD: {
        int status = uvo_read_quad_phy_reg(hw, quad, UVO_PTP_QUAD_READY_HIGH, &high);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, "Failed to read TX_MEMORY_STATUS_U for quad %u, err %d\n", quad, status);
            return status;
        }
        status = uvo_read_quad_phy_reg(hw, quad, UVO_PTP_QUAD_READY_LOW, &low);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, "Failed to read TX_MEMORY_STATUS_L for quad %u, err %d\n", quad, status);
            return status;
        }
        *ready = uint64_t{high} << 32 | low;
        return UVO_SUCCESS;
    }
    case UVO_PHY_MODEL_SARTOK:
        if (hw->platform_type == PLATFORM_DREVANI) {
            *ready = ~uint64_t{0};
            return UVO_SUCCESS;
        }
        high = uvo_rd32(hw, SARTOK_READY_HIGH);
        low = uvo_rd32(hw, SARTOK_READY_LOW);
        *ready = uint64_t{high} << 32 | low;
        return UVO_SUCCESS;
    case UVO_PHY_MODEL_SARVEL:
        *ready = ~uint64_t{0};
        return UVO_SUCCESS;
    default:
        return UVO_ERR_NOT_SUPPORTED;
    }
}

bool uvo_ptp_lock(uvo_hw* hw)
{
    // The semaphore is one register per PF. A true result obliges the caller to call
    // uvo_ptp_unlock on each path out; a false result means it was not taken and must not be
    // released.
    for (uint32_t attempt = 0; attempt < SEMAPHORE_TRIES; attempt++) {
        if (attempt != 0) {
            uvo_msec_delay(SEMAPHORE_WAIT_MS);
        }
        // Reading the semaphore takes it when it was free.
        if ((uvo_rd32(hw, UVO_PTP_SEMAPHORE + 4u * hw->pf_id) & 1) == 0) {
            return true;
        }
    }
    return false;
}

// Releases by writing zero without checking who holds the semaphore, so it belongs only after a
// successful uvo_ptp_lock.
void uvo_ptp_unlock(uvo_hw* hw) { uvo_wr32(hw, UVO_PTP_SEMAPHORE + 4u * hw->pf_id, 0); }

int uvo_read_phy_tx_rx_capture(uvo_hw* hw, uint8_t port, uint64_t* tx, uint64_t* rx)
{
    if (hw->ptp.phy_model != UVO_PHY_MODEL_QUAD) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    // Returns what the last triggered read command latched in the port, not the running time.
    // uvo_sync_phy_timer_read prepares and triggers that command first. A null output is refused
    // by the 64-bit accessor, so the dereferences in the log lines below are reached only with
    // valid pointers.
    int status = uvo_read_64b_port_reg(hw, port, UVO_PTP_TX_CAPTURE, tx);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to read REG_TX_CAPTURE, err %d\n", status);
        return status;
    }
    status = uvo_read_64b_port_reg(hw, port, UVO_PTP_RX_CAPTURE, rx);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to read RX_CAPTURE, err %d\n", status);
        return status;
    }
    uvo_debug(hw, UVO_DBG_PTP, "tx_init = 0x%016llx\n", static_cast<unsigned long long>(*tx));
    uvo_debug(hw, UVO_DBG_PTP, "rx_init = 0x%016llx\n", static_cast<unsigned long long>(*rx));
    return UVO_SUCCESS;
}

int uvo_read_port_incval(uvo_hw* hw, uint8_t port, uint64_t* incval)
{
    if (hw->ptp.phy_model != UVO_PHY_MODEL_QUAD) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    const int status = uvo_read_40b_port_reg(hw, port, UVO_PTP_INCVAL, incval);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to read TIMETUS_L, err %d\n", status);
        return status;
    }
    uvo_debug(hw, UVO_DBG_PTP, "read INCVAL = 0x%016llx\n", static_cast<unsigned long long>(*incval));
    return UVO_SUCCESS;
}

int uvo_get_phy_link_speed(uvo_hw* hw, uint8_t port, uint32_t* speed, uint32_t* fec)
{
    uint32_t serdes = 0;
    const int status = uvo_read_port_phy_reg(hw, port, UVO_PTP_SERDES, &serdes);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to read serdes info\n");
        return status;
    }
    // Bits 0-2 hold the speed code and bits 3-4 the FEC mode. The same code maps to different rows
    // depending on the mode: code 2 gives row 2 in general, but row 3 with RS FEC.
    const uint32_t code = serdes & 0x7;
    const uint32_t mode = (serdes >> 3) & 0x3;
    static constexpr int32_t plain[8] = {0, 1, 2, 4, 5, -1, -1, -1};
    static constexpr int32_t rs[8] = {-1, -1, 3, -1, 6, 7, -1, -1};
    const int32_t index = mode == FEC_RS ? rs[code] : plain[code];
    // A -1 marks a pairing of code and FEC mode that has no row in SPEEDS, for example code 0 with
    // RS. Refusing it here keeps the index within 0-7, and the offset functions rely on that when
    // they index the table.
    if (index < 0) {
        return UVO_ERR_OUT_OF_RANGE;
    }
    // Either output may be null when the caller does not need it; both are written only after the
    // pairing was accepted.
    if (speed != nullptr) {
        *speed = static_cast<uint32_t>(index);
    }
    if (fec != nullptr) {
        *fec = mode;
    }
    return UVO_SUCCESS;
}

// ---- timer commands ----

uint32_t uvo_ptp_src_cmd(uvo_hw* hw, uint32_t command)
{
    if (command > UVO_PTP_NOP) {
        uvo_debug(hw, UVO_DBG_PTP, "Ignoring unrecognized timer command %u\n", command);
        return 0;
    }
    // Bit 8 selects the timer. Source code 0x04 on timer 1 becomes 0x104.
    return TIMER_COMMANDS[command].Source | OwnedTimer(hw) << 8;
}

uint32_t uvo_ptp_port_cmd_code(uvo_hw* hw, uint32_t command)
{
    if (command > UVO_PTP_NOP) {
        uvo_debug(hw, UVO_DBG_PTP, "Ignoring unrecognized timer command %u\n", command);
        return 0;
    }
    // The quad model has its own short codes with the timer in bit 3, so port code 7 on timer 1
    // becomes 0xF. The other models take the source code as it is, without a timer bit.
    if (hw->ptp.phy_model == UVO_PHY_MODEL_QUAD) {
        return TIMER_COMMANDS[command].Port | OwnedTimer(hw) << 3;
    }
    return TIMER_COMMANDS[command].Source;
}

void uvo_ptp_write_src_cmd(uvo_hw* hw, uint32_t command) { uvo_wr32(hw, UVO_PTP_TMR_COMMAND, uvo_ptp_src_cmd(hw, command)); }

void uvo_ptp_exec_tmr_cmd(uvo_hw* hw)
{
    // This trigger is what makes prepared commands run, in the source timer and the port timers
    // together, so each of them must hold the intended command beforehand. The read afterwards
    // pushes the posted write out to the device before the caller goes on.
    uvo_wr32(hw, UVO_PTP_TMR_TRIGGER, TRIGGER);
    uvo_rd32(hw, UVO_PTP_FLUSH);
}

void uvo_ptp_zero_sync_delay(uvo_hw* hw)
{
    uvo_wr32(hw, UVO_PTP_SYNC_DELAY, 0);
    uvo_rd32(hw, UVO_PTP_FLUSH);
}

int uvo_ptp_prep_port_cmd(uvo_hw* hw, uint8_t port, uint32_t command, bool lock)
{
    // Only loads the command into the port's transmit and receive registers; uvo_ptp_exec_tmr_cmd
    // starts it. If the second write fails, the two directions hold different commands, so the
    // caller must not trigger.
    const uint32_t value = uvo_ptp_port_cmd_code(hw, command);
    int status = uvo_write_port_phy_reg(hw, port, UVO_PTP_TX_TMR_CMD, value, lock);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to write back TX_TMR_CMD, err %d\n", status);
        return status;
    }
    status = uvo_write_port_phy_reg(hw, port, UVO_PTP_RX_TMR_CMD, value | RX_COMMAND_BITS, lock);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to write back RX_TMR_CMD, err %d\n", status);
    }
    return status;
}

int uvo_ptp_one_port_cmd(uvo_hw* hw, uint8_t port, uint32_t command, bool lock)
{
    if (hw->ptp.phy_model != UVO_PHY_MODEL_QUAD) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    // The trigger reaches each port, so the other enabled ports are given the no-op. Otherwise a
    // command left from an earlier call would run on them again. If the requested port is not
    // enabled, no port receives the command. The caller sets the source command and triggers.
    for (uint8_t other = 0; other < hw->ptp.lport_count; other++) {
        if (!PortEnabled(hw, other)) {
            continue;
        }
        const int status = uvo_ptp_prep_port_cmd(hw, other, other == port ? command : UVO_PTP_NOP, lock);
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    return UVO_SUCCESS;
}

int uvo_ptp_tmr_cmd(uvo_hw* hw, uint32_t command, bool lock)
{
    // The order is source command, PHY commands, trigger. If a PHY write fails, the trigger is
    // skipped and nothing runs, but the source register and the ports already written keep the
    // command. Shadow and port values must be in place before this call.
    uvo_ptp_write_src_cmd(hw, command);
    int status = UVO_SUCCESS;
    switch (hw->ptp.phy_model) {
    case UVO_PHY_MODEL_SARVEL:
        status = uvo_write_sarvel_phy_reg(hw, SARVEL_TMR_CMD, uvo_ptp_port_cmd_code(hw, command), lock);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, "Failed to write back GLTSYN_CMD, err %d\n", status);
        }
        break;
    case UVO_PHY_MODEL_SARTOK:
        status = uvo_write_sarvel_phy_reg(hw, UVO_PTP_TMR_TRIGGER, uvo_ptp_port_cmd_code(hw, command), lock);
        break;
    case UVO_PHY_MODEL_QUAD:
        for (uint8_t port = 0; port < hw->ptp.lport_count && status == UVO_SUCCESS; port++) {
            if (PortEnabled(hw, port)) {
                status = uvo_ptp_prep_port_cmd(hw, port, command, lock);
            }
        }
        break;
    default:
        status = UVO_ERR_NOT_SUPPORTED;
        break;
    }
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to prepare PHY ports for timer command %u, err %d\n", command, status);
        return status;
    }
    uvo_ptp_exec_tmr_cmd(hw);
    return UVO_SUCCESS;
}

uint64_t uvo_ptp_read_src_incval(uvo_hw* hw)
{
    const uint32_t t = OwnedTimer(hw);
    const uint32_t low = uvo_rd32(hw, UVO_PTP_INCVAL_LOW + 4 * t);
    const uint32_t high = uvo_rd32(hw, UVO_PTP_INCVAL_HIGH + 4 * t);
    // The increment is 40 bits wide: the low register holds 32 bits and the low byte of the high
    // register the rest. Other bits of the high register are masked off so that they cannot
    // distort the products built from this value.
    return uint64_t{high & 0xFF} << 32 | low;
}

int uvo_ptp_set_vernier_wl(uvo_hw* hw)
{
    for (uint8_t port = 0; port < hw->ptp.port_count; port++) {
        if (!PortEnabled(hw, port)) {
            continue;
        }
        // Sets the measuring window that the vernier calibration uses; uvo_phy_cfg_tx_offset and
        // uvo_phy_cfg_rx_offset later wait for that measurement to finish. The first failing port
        // ends the loop, and later ports keep their old window.
        const int status = uvo_write_port_phy_reg(hw, port, UVO_PTP_VERNIER_WINDOW, UVO_PTP_VERNIER_WINDOW_LENGTH, true);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, "Failed to set vernier window length for port %u, err %d\n", port, status);
            return status;
        }
    }
    return UVO_SUCCESS;
}

int uvo_ptp_init_phc(uvo_hw* hw)
{
    const uint32_t t = OwnedTimer(hw);
    // The source timer is enabled first for each model, then the PHY side is prepared in the way
    // its model needs. The status read that follows discards its value and serves to complete the
    // write.
    uvo_wr32(hw, UVO_PTP_TMR_ENABLE + 4 * t, 1);
    uvo_rd32(hw, UVO_PTP_TMR_STATUS + 4 * t);
    switch (hw->ptp.phy_model) {
    case UVO_PHY_MODEL_SARVEL: {
        uvo_ptp_zero_sync_delay(hw);
        const int status = uvo_write_sarvel_phy_reg(hw, SARVEL_TMR_ENABLE + 4 * t, 1, true);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_PTP, "PTP failed in ena_phy_time_syn %d\n", status);
        }
        return status;
    }
    case UVO_PHY_MODEL_QUAD:
        // The read-modify-write sets bits 1 and 2 and keeps the rest. It comes before the vernier
        // windows because those are written through the sideband queue.
        uvo_wr32(hw, UVO_PTP_SIDEBAND_GATE, uvo_rd32(hw, UVO_PTP_SIDEBAND_GATE) | 0x6);
        return uvo_ptp_set_vernier_wl(hw);
    case UVO_PHY_MODEL_SARTOK:
        uvo_ptp_zero_sync_delay(hw);
        return UVO_SUCCESS;
    default:
        return UVO_ERR_NOT_SUPPORTED;
    }
}

int uvo_ptp_init_time(uvo_hw* hw, uint64_t time, bool also_source)
{
    const uint32_t model = hw->ptp.phy_model;
    // Here the time is written straight to the timer in three words, and neither shadow registers
    // nor a command are involved. This branch ignores also_source.
    if (model == UVO_PHY_MODEL_SARTOK && hw->platform_type != PLATFORM_DREVANI) {
        const uint32_t t = OwnedTimer(hw);
        uvo_wr32(hw, UVO_PTP_TIME_DIRECT + 4 * t, 0);
        uvo_wr32(hw, UVO_PTP_TIME_DIRECT + 8 + 4 * t, static_cast<uint32_t>(time));
        uvo_wr32(hw, UVO_PTP_TIME_DIRECT + 16 + 4 * t, static_cast<uint32_t>(time >> 32));
        return UVO_SUCCESS;
    }
    if (also_source) {
        WriteShadowTime(hw, time);
    }
    int status = UVO_SUCCESS;
    switch (model) {
    case UVO_PHY_MODEL_QUAD:
        // The port timers count nanoseconds in the upper 32 bits, so a time of 5 is written as
        // 0x500000000. The shift drops bits 32 and above of the time: the ports carry only its low
        // half, while the source timer gets all 64 bits.
        status = WritePortIncrements(hw, time << 32, "Failed to write init time for port %u, err %d\n");
        break;
    case UVO_PHY_MODEL_SARVEL: {
        const uint32_t t = OwnedTimer(hw);
        status = SarvelWrite(hw, SARVEL_SHTIME_0 + 0x20 * t, 0, "Failed to write SHTIME_0, err %d\n");
        if (status == UVO_SUCCESS) {
            status = SarvelWrite(hw, SARVEL_SHTIME_L + 0x20 * t, static_cast<uint32_t>(time),
                                 "Failed to write SHTIME_L, err %d\n");
        }
        break;
    }
    case UVO_PHY_MODEL_SARTOK:
        break;
    default:
        return UVO_ERR_NOT_SUPPORTED;
    }
    // The command is also issued to the source timer when also_source is false. The source shadow
    // registers then still hold what an earlier call left in them.
    return status != UVO_SUCCESS ? status : uvo_ptp_tmr_cmd(hw, UVO_PTP_INIT_TIME, true);
}

int uvo_ptp_write_incval(uvo_hw* hw, uint64_t incval, bool also_source)
{
    const uint32_t t = OwnedTimer(hw);
    const uint32_t model = hw->ptp.phy_model;
    // This model takes the increment directly from its registers and needs no shadow copy and no
    // trigger, so also_source has no effect.
    if (model == UVO_PHY_MODEL_SARTOK) {
        uvo_wr32(hw, UVO_PTP_INCVAL_LOW + 4 * t, static_cast<uint32_t>(incval));
        uvo_wr32(hw, UVO_PTP_INCVAL_HIGH + 4 * t, static_cast<uint32_t>(incval >> 32));
        return UVO_SUCCESS;
    }
    if (also_source) {
        WriteShadowAdjust(hw, static_cast<uint32_t>(incval), static_cast<uint32_t>(incval >> 32));
    }
    int status = UVO_SUCCESS;
    switch (model) {
    case UVO_PHY_MODEL_SARVEL:
        status = SarvelWrite(hw, SARVEL_SHADJ_L + 0x20 * t, static_cast<uint32_t>(incval),
                             "Failed to write incval to PHY SHADJ_L, err %d\n");
        if (status == UVO_SUCCESS) {
            status = SarvelWrite(hw, SARVEL_SHADJ_H + 0x20 * t, static_cast<uint32_t>(incval >> 32),
                                 "Failed to write incval PHY SHADJ_H, err %d\n");
        }
        break;
    case UVO_PHY_MODEL_QUAD:
        // The condition on status ends the loop at the first failure, and the trigger at the end
        // is then skipped. Ports already written hold the new increment but have not been told to
        // load it.
        for (uint8_t port = 0; port < hw->ptp.lport_count && status == UVO_SUCCESS; port++) {
            if (PortEnabled(hw, port)) {
                status = uvo_write_40b_port_reg(hw, port, UVO_PTP_INCVAL, incval);
                if (status != UVO_SUCCESS) {
                    uvo_debug(hw, UVO_DBG_PTP, "Failed to write incval for port %u, err %d\n", port, status);
                }
            }
        }
        break;
    default:
        return UVO_ERR_NOT_SUPPORTED;
    }
    return status != UVO_SUCCESS ? status : uvo_ptp_tmr_cmd(hw, UVO_PTP_INIT_INCVAL, true);
}

int uvo_ptp_write_incval_locked(uvo_hw* hw, uint64_t incval, bool also_source)
{
    // Wraps the whole update, trigger included, in the semaphore. uvo_ptp_write_incval does not
    // take it itself, so a caller that already holds it must use that function; a second attempt
    // here would time out with UVO_ERR_NOT_READY.
    if (!uvo_ptp_lock(hw)) {
        return UVO_ERR_NOT_READY;
    }
    const int status = uvo_ptp_write_incval(hw, incval, also_source);
    uvo_ptp_unlock(hw);
    return status;
}

int uvo_ptp_adj_clock(uvo_hw* hw, int32_t adjust, bool lock)
{
    // The adjustment is in whole nanoseconds, so the fraction word is 0 and the signed value goes
    // into the high word as its two's complement.
    WriteShadowAdjust(hw, 0, static_cast<uint32_t>(adjust));
    int status = UVO_SUCCESS;
    const uint32_t t = OwnedTimer(hw);
    switch (hw->ptp.phy_model) {
    case UVO_PHY_MODEL_QUAD:
        // Widening to 64 bits before the cast keeps the sign: -1 becomes 0xFFFFFFFF00000000, which
        // added to the port timer with wrap-around takes one nanosecond off.
        status = WritePortIncrements(hw, static_cast<uint64_t>(static_cast<int64_t>(adjust)) << 32,
                                     "Failed to write time adjust for port %u, err %d\n");
        break;
    case UVO_PHY_MODEL_SARVEL:
        status = SarvelWrite(hw, SARVEL_SHADJ_L + 0x20 * t, 0, "Failed to write adj to PHY SHADJ_L, err %d\n");
        if (status == UVO_SUCCESS) {
            status = SarvelWrite(hw, SARVEL_SHADJ_H + 0x20 * t, static_cast<uint32_t>(adjust),
                                 "Failed to write adj to PHY SHADJ_H, err %d\n");
        }
        break;
    case UVO_PHY_MODEL_SARTOK:
        // For this model the shadow adjust write above is the whole operation, and no timer
        // command follows.
        return UVO_SUCCESS;
    default:
        return UVO_ERR_NOT_SUPPORTED;
    }
    return status != UVO_SUCCESS ? status : uvo_ptp_tmr_cmd(hw, UVO_PTP_ADJ_TIME, lock);
}

int uvo_ptp_adj_clock_at_time(uvo_hw* hw, uint64_t target, int32_t adjust)
{
    // The adjustment and the target time must both be loaded before the command, which arms the
    // change for the moment the timers reach the target. The writes to the source come before the
    // model check, so an unsupported model returns an error with the shadow registers already
    // changed.
    WriteShadowAdjust(hw, 0, static_cast<uint32_t>(adjust));
    WriteShadowTime(hw, target);
    const uint32_t t = OwnedTimer(hw);
    int status = UVO_SUCCESS;
    switch (hw->ptp.phy_model) {
    case UVO_PHY_MODEL_SARVEL:
        status = SarvelWrite(hw, SARVEL_SHADJ_L + 0x20 * t, 0, "Failed to write adj to PHY SHADJ_L, err %d\n");
        if (status == UVO_SUCCESS) {
            status = SarvelWrite(hw, SARVEL_SHADJ_H + 0x20 * t, static_cast<uint32_t>(adjust),
                                 "Failed to write adj to PHY SHADJ_H, err %d\n");
        }
        if (status == UVO_SUCCESS) {
            status = SarvelWrite(hw, SARVEL_SHTIME_0 + 0x20 * t, 0, "Failed to write target time to SHTIME_0, err %d\n");
        }
        if (status == UVO_SUCCESS) {
            status = SarvelWrite(hw, SARVEL_SHTIME_L + 0x20 * t, static_cast<uint32_t>(target),
                                 "Failed to write target time to SHTIME_L, err %d\n");
        }
        break;
    case UVO_PHY_MODEL_QUAD:
        status = WritePortIncrements(hw, static_cast<uint64_t>(static_cast<int64_t>(adjust)) << 32,
                                     "Failed to write time adjust for port %u, err %d\n");
        for (uint8_t port = 0; port < hw->ptp.lport_count && status == UVO_SUCCESS; port++) {
            if (!PortEnabled(hw, port)) {
                continue;
            }
            // The low 32 bits of the target go into the HIGH registers and zero into the LOW ones,
            // because a port counts nanoseconds in its upper half. A target of 0x100000005 is thus
            // seen by the port as 5 ns.
            const uint32_t low = static_cast<uint32_t>(target);
            for (uint16_t reg : {UVO_PTP_TX_TARGET_LOW, UVO_PTP_TX_TARGET_HIGH, UVO_PTP_RX_TARGET_LOW,
                                 UVO_PTP_RX_TARGET_HIGH}) {
                const bool isLow = reg == UVO_PTP_TX_TARGET_LOW || reg == UVO_PTP_RX_TARGET_LOW;
                status = uvo_write_port_phy_reg(hw, port, reg, isLow ? 0 : low, true);
                if (status != UVO_SUCCESS) {
                    uvo_debug(hw, UVO_DBG_PTP, "Failed to write target time for port %u, err %d\n", port, status);
                    // Leaves only the register loop; the status test in the outer loop's condition
                    // then ends the port loop as well.
                    break;
                }
            }
        }
        break;
    default:
        return UVO_ERR_NOT_SUPPORTED;
    }
    return status != UVO_SUCCESS ? status : uvo_ptp_tmr_cmd(hw, UVO_PTP_ADJ_TIME_AT_TIME, true);
}

int uvo_ptp_reset_ts_memory(uvo_hw* hw)
{
    // Other models count as done, so callers need no model check.
    if (hw->ptp.phy_model != UVO_PHY_MODEL_QUAD) {
        return UVO_SUCCESS;
    }
    for (uint8_t quad = 0; quad < UVO_PTP_QUADS; quad++) {
        if ((hw->dev_caps.lport_quad_bitmap >> quad & 1) == 0) {
            continue;
        }
        // Bit 0 is written as 1 and then as 0 to pulse the reset. The second value is the
        // complement of the first, so bits 1-31 are written as ones. Quads missing from the bitmap
        // are skipped.
        int status = uvo_write_quad_phy_reg(hw, quad, UVO_PTP_QUAD_TS_CONTROL, 1);
        if (status == UVO_SUCCESS) {
            status = uvo_write_quad_phy_reg(hw, quad, UVO_PTP_QUAD_TS_CONTROL, 0xFFFFFFFE);
        }
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    return UVO_SUCCESS;
}

int uvo_phy_cfg_intr(uvo_hw* hw, uint8_t quad, bool enable, uint8_t threshold)
{
    uint32_t value = 0;
    int status = uvo_read_quad_phy_reg(hw, quad, UVO_PTP_QUAD_MEMORY_GLOBAL, &value);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // Enabling keeps bits 0-8, puts the threshold in bits 9-14 and sets bit 15. A threshold of 4
    // adds 0x800 | 0x8000 = 0x8800, and one of 64 is cut to 0. Disabling clears bit 15 alone. Bit
    // 0 must survive because uvo_phy_cfg_lane keeps the lane setting in this same register.
    value = enable ? (value & 0x1FF) | uint32_t{threshold & 0x3Fu} << 9 | 1u << 15 : value & ~(1u << 15);
    return uvo_write_quad_phy_reg(hw, quad, UVO_PTP_QUAD_MEMORY_GLOBAL, value);
}

int uvo_ptp_clear_offset_ready(uvo_hw* hw)
{
    switch (hw->ptp.phy_model) {
    case UVO_PHY_MODEL_SARVEL:
    case UVO_PHY_MODEL_SARTOK:
        return UVO_SUCCESS;
    case UVO_PHY_MODEL_QUAD:
        // Covers each port up to port_count, enabled or not. With the ready registers at zero, the
        // next uvo_phy_cfg_tx_offset and uvo_phy_cfg_rx_offset calls calibrate again and no longer
        // return early.
        for (uint8_t port = 0; port < hw->ptp.port_count; port++) {
            int status = uvo_write_port_phy_reg(hw, port, UVO_PTP_TX_OFFSET_READY, 0, true);
            if (status != UVO_SUCCESS) {
                uvo_debug(hw, UVO_DBG_PTP, "Failed to clear PHY TX_OFFSET_READY register\n");
                return status;
            }
            status = uvo_write_port_phy_reg(hw, port, UVO_PTP_RX_OFFSET_READY, 0, true);
            if (status != UVO_SUCCESS) {
                uvo_debug(hw, UVO_DBG_PTP, "Failed to clear PHY RX_OFFSET_READY register\n");
                return status;
            }
        }
        return UVO_SUCCESS;
    default:
        return UVO_ERR_NOT_SUPPORTED;
    }
}

// ---- port timers ----

uint64_t uvo_ptp_pll_frequency(uint32_t clk_freq)
{
    // An unknown clock selector falls back to the first row, so the result is never zero and a
    // product built from it stays meaningful.
    return clk_freq < sizeof(TIME_REFERENCES) / sizeof(TIME_REFERENCES[0]) ? TIME_REFERENCES[clk_freq].PllFrequency
                                                                           : TIME_REFERENCES[0].PllFrequency;
}

int uvo_stop_phy_timer(uvo_hw* hw, uint8_t port, bool soft_reset)
{
    // The offset-ready marks are withdrawn first, so that offsets from the previous run are not
    // taken as valid while the timer is stopped. Each later step runs only if the one before it
    // succeeded.
    int status = uvo_write_port_phy_reg(hw, port, UVO_PTP_TX_OFFSET_READY, 0, true);
    if (status == UVO_SUCCESS) {
        status = uvo_write_port_phy_reg(hw, port, UVO_PTP_RX_OFFSET_READY, 0, true);
    }
    uint32_t state = 0;
    if (status == UVO_SUCCESS) {
        status = ReadPortState(hw, port, &state);
    }
    if (status == UVO_SUCCESS) {
        // Start and clock enable are cleared in two separate writes, start first. The local copy
        // of the state carries each change into the next write.
        state &= ~UVO_PTP_PS_START;
        status = WritePortState(hw, port, state);
    }
    if (status == UVO_SUCCESS) {
        state &= ~UVO_PTP_PS_CLOCK_ENABLE;
        status = WritePortState(hw, port, state);
    }
    if (status == UVO_SUCCESS && soft_reset) {
        // The reset bit is set and left set; uvo_start_phy_timer clears it in its own reset
        // sequence, and itself calls this function without a reset.
        status = WritePortState(hw, port, state | UVO_PTP_PS_SOFT_RESET);
    }
    if (status == UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Disabled clock on PHY port %u\n", port);
    }
    return status;
}

void uvo_phy_cfg_lane(uvo_hw* hw, uint8_t port)
{
    uint32_t speed = 0;
    // Failures are logged and not returned, so uvo_start_phy_timer goes on after them and checks
    // the speed itself later.
    int status = uvo_get_phy_link_speed(hw, port, &speed, nullptr);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to get PHY link speed, err %d\n", status);
        return;
    }
    // Four ports share a quad, so port 6 changes quad 1. The lane bit applies to the whole quad,
    // and the last port configured decides it.
    const uint8_t quad = static_cast<uint8_t>(port / 4);
    uint32_t value = 0;
    status = uvo_read_quad_phy_reg(hw, quad, UVO_PTP_QUAD_MEMORY_GLOBAL, &value);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to read TX_MEM_GLB_CFG, err %d\n", status);
        return;
    }
    // Bit 0 is set for speed rows 0-3 and cleared for 4-7; the remaining bits, including the
    // interrupt settings of uvo_phy_cfg_intr, are kept.
    value = speed <= 3 ? value | 1 : value & ~1u;
    status = uvo_write_quad_phy_reg(hw, quad, UVO_PTP_QUAD_MEMORY_GLOBAL, value);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to write back TX_MEM_GBL_CFG, err %d\n", status);
    }
}

int uvo_sync_phy_timer_read(uvo_hw* hw, uint8_t port, uint64_t* phy_time, uint64_t* phc_time)
{
    // Source and port both get the read command before one trigger, so they latch their times at
    // the same event and the two results can be subtracted. The other enabled ports get the no-op.
    // uvo_start_phy_timer holds the semaphore around this, since the command and shadow registers
    // are shared.
    uvo_ptp_write_src_cmd(hw, UVO_PTP_READ_TIME);
    int status = uvo_ptp_one_port_cmd(hw, port, UVO_PTP_READ_TIME, true);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uvo_ptp_exec_tmr_cmd(hw);
    // The latched source time is built in the port's format: the low nanosecond word in the upper
    // half and the fraction word in the lower half.
    const uint32_t t = OwnedTimer(hw);
    *phc_time = uint64_t{uvo_rd32(hw, UVO_PTP_SHADOW_TIME + 8 + 4 * t)} << 32 | uvo_rd32(hw, UVO_PTP_SHADOW_TIME + 4 * t);
    uint64_t tx = 0;
    uint64_t rx = 0;
    status = uvo_read_phy_tx_rx_capture(hw, port, &tx, &rx);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // A difference between the directions is logged and does not fail the call; the transmit time
    // is the one reported.
    if (tx != rx) {
        uvo_debug(hw, UVO_DBG_PTP,
                  "PHY port %u Tx and Rx timers do not match, tx_time 0x%016llX, rx_time 0x%016llX\n", port,
                  static_cast<unsigned long long>(tx), static_cast<unsigned long long>(rx));
    }
    *phy_time = tx;
    return UVO_SUCCESS;
}

int uvo_start_phy_timer(uvo_hw* hw, uint8_t port)
{
    // Starts from a stopped timer with both offset-ready marks cleared. They stay cleared after
    // this function succeeds, so the transmit and receive offsets still have to be calibrated
    // afterwards.
    int status = uvo_stop_phy_timer(hw, port, false);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uvo_phy_cfg_lane(hw, port);
    const uint64_t incval = uvo_ptp_read_src_incval(hw);
    // Timer units per second, the same value as PhcTicks, built here from the increment that is
    // also written to the port below so that both agree.
    const uint64_t t = uvo_ptp_pll_frequency(hw->func_caps.clk_freq) * incval;
    // Gives t / 156250000, that is 6.4 ns or 66 bits at 10.3125 Gb/s. Multiplying t by 640
    // directly would overflow 64 bits, so 8 bits are shifted out first: 640 / 256 / 390625000
    // equals 1 / 156250000.
    status = uvo_write_64b_port_reg(hw, port, UVO_PTP_UIX66_10G_40G, ((t >> 8) * 640) / 390625000);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to write UIX66_10G_40G, err %d\n", status);
        return status;
    }
    // The matching value at 25.78125 Gb/s, 66 bits or 2.56 ns. Clearing the low 8 bits gives it
    // the same precision as the value above.
    status = uvo_write_64b_port_reg(hw, port, UVO_PTP_UIX66_25G_100G, (t & ~uint64_t{0xFF}) / 390625000);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to write UIX66_25G_100G, err %d\n", status);
        return status;
    }
    uint32_t speed = 0;
    status = uvo_get_phy_link_speed(hw, port, &speed, nullptr);
    if (status != UVO_SUCCESS) {
        return status;
    }
    const SpeedRow& row = SPEEDS[speed < SPEED_COUNT ? speed : 0];
    const struct {
        uint16_t Register;
        uint64_t Clock;
    } units[] = {
        {UVO_PTP_TX_PAR_UNITS, row.TxPar},         {UVO_PTP_RX_PAR_UNITS, row.RxPar},
        {UVO_PTP_TX_PCS_UNITS, row.TxPcs},         {UVO_PTP_RX_PCS_UNITS, row.RxPcs},
        {UVO_PTP_TX_DESKEW_PAR, row.TxDeskewPar},  {UVO_PTP_RX_DESKEW_PAR, row.RxDeskewPar},
        {UVO_PTP_TX_DESKEW_PCS, row.TxDeskewPcs},  {UVO_PTP_RX_DESKEW_PCS, row.RxDeskewPcs},
    };
    // Writes the period of each clock of this speed. Clocks the row leaves at 0 are still written,
    // as 0, which replaces a value left from an earlier speed.
    for (const auto& unit : units) {
        status = uvo_write_40b_port_reg(hw, port, unit.Register, Units(t, unit.Clock));
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    status = uvo_write_40b_port_reg(hw, port, UVO_PTP_INCVAL, incval);
    if (status != UVO_SUCCESS) {
        return status;
    }
    status = uvo_ptp_one_port_cmd(hw, port, UVO_PTP_INIT_INCVAL, true);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // The source gets the no-op code so that the trigger loads the increment into this port
    // without changing the source timer.
    uvo_ptp_write_src_cmd(hw, UVO_PTP_NOP);
    uvo_ptp_exec_tmr_cmd(hw);
    uint32_t state = 0;
    status = ReadPortState(hw, port, &state);
    // The three values are computed from the state as first read, before the loop starts: reset
    // on, reset with start, then start with reset off. They must be written in this order. If the
    // read failed, the status test skips the writes.
    for (uint32_t change : {state | UVO_PTP_PS_SOFT_RESET, state | UVO_PTP_PS_SOFT_RESET | UVO_PTP_PS_START,
                            (state | UVO_PTP_PS_START) & ~UVO_PTP_PS_SOFT_RESET}) {
        if (status == UVO_SUCCESS) {
            state = change;
            status = WritePortState(hw, port, state);
        }
    }
    if (status == UVO_SUCCESS) {
        // The increment command is prepared again after the soft reset, and the trigger below
        // loads it into the port. The source register still holds the no-op from above.
        status = uvo_ptp_one_port_cmd(hw, port, UVO_PTP_INIT_INCVAL, true);
    }
    if (status != UVO_SUCCESS) {
        return status;
    }
    uvo_ptp_exec_tmr_cmd(hw);
    // Clock enable and load offset are added one at a time to the running state, each in its own
    // write, and the trigger after them lets the port act on the result.
    state |= UVO_PTP_PS_CLOCK_ENABLE;
    status = WritePortState(hw, port, state);
    if (status == UVO_SUCCESS) {
        state |= UVO_PTP_PS_LOAD_OFFSET;
        status = WritePortState(hw, port, state);
    }
    if (status != UVO_SUCCESS) {
        return status;
    }
    uvo_ptp_exec_tmr_cmd(hw);
    // From here the shared command and shadow registers are used to compare and align two timers,
    // so another user must not trigger in between. Each path after this point reaches the unlock
    // below.
    if (!uvo_ptp_lock(hw)) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to acquire PTP semaphore\n");
        return UVO_ERR_NOT_READY;
    }
    uint64_t phy = 0;
    uint64_t phc = 0;
    status = uvo_sync_phy_timer_read(hw, port, &phy, &phc);
    if (status == UVO_SUCCESS) {
        // Unsigned subtraction also works when the port is ahead, as the wrapped result is a
        // negative step. With phc 0x500000000 and phy 0x300000000 the port is moved forward by
        // 0x200000000, or 2 ns.
        const uint64_t difference = phc - phy;
        status = uvo_write_64b_port_reg(hw, port, UVO_PTP_TX_TIME_INCREMENT, difference);
        if (status == UVO_SUCCESS) {
            status = uvo_write_64b_port_reg(hw, port, UVO_PTP_RX_TIME_INCREMENT, difference);
        }
    }
    if (status == UVO_SUCCESS) {
        status = uvo_ptp_one_port_cmd(hw, port, UVO_PTP_ADJ_TIME, true);
    }
    if (status == UVO_SUCCESS) {
        // The adjustment is meant for the port alone. The source command left by the read is
        // replaced so that the trigger moves the port to the source and not the source itself.
        uvo_ptp_write_src_cmd(hw, UVO_PTP_NOP);
        uvo_ptp_exec_tmr_cmd(hw);
        // Reads both times again after the adjustment for the log line. The two values are not
        // compared, but a failure of this read fails the whole start.
        status = uvo_sync_phy_timer_read(hw, port, &phy, &phc);
    }
    if (status == UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Port %u PHY time synced to PHC: 0x%016llX, 0x%016llX\n", port,
                  static_cast<unsigned long long>(phy), static_cast<unsigned long long>(phc));
    }
    uvo_ptp_unlock(hw);
    if (status == UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Enabled clock on PHY port %u\n", port);
    }
    return status;
}

namespace {

// Whether a direction's offset calibration should run: not once its offset-ready register
// is set (Done), and not before its vernier measurement is done (UVO_ERR_NOT_READY).
int OffsetCalibrationDue(uvo_hw* hw, uint8_t port, uint16_t ReadyRegister, uint16_t StatusRegister,
                         const char* Direction, bool* Done)
{
    *Done = false;
    // A set ready register means the offset is already in place. It comes back as success with
    // Done set, so callers must test both results before they go on to write an offset.
    uint32_t ready = 0;
    int status = uvo_read_port_phy_reg(hw, port, ReadyRegister, &ready);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to read %s_OR for port %u, err %d\n", Direction, port, status);
        return status;
    }
    if (ready != 0) {
        *Done = true;
        return UVO_SUCCESS;
    }
    uint32_t vernier = 0;
    status = uvo_read_port_phy_reg(hw, port, StatusRegister, &vernier);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to read %s_OV_STATUS for port %u, err %d\n", Direction, port, status);
        return status;
    }
    return (vernier & 1) != 0 ? UVO_SUCCESS : UVO_ERR_NOT_READY;  // the vernier measurement is not done yet
}

}  // namespace

int uvo_phy_cfg_tx_offset(uvo_hw* hw, uint8_t port)
{
    bool done = false;
    int status = OffsetCalibrationDue(hw, port, UVO_PTP_TX_OFFSET_READY, UVO_PTP_TX_OV_STATUS, "TX", &done);
    if (status != UVO_SUCCESS || done) {
        return status;
    }
    uint32_t speed = 0;
    status = uvo_get_phy_link_speed(hw, port, &speed, nullptr);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // Uses the current increment, so an offset is computed for the clock rate at the time of
    // calibration.
    const uint64_t t = PhcTicks(hw);
    // Converts hundredths of a nanosecond to timer units: 6938 becomes about 69.38 * 2^32.
    // Dividing t by 10000 first keeps the product within 64 bits; the full t times the delay would
    // overflow.
    uint64_t offset = SPEEDS[speed].TxFixedDelay * (t / 10000) / 10000000;
    uint64_t part = 0;
    // Speed rows 0-5 take the measured part from one register pair and rows 6 and 7 from the
    // other. One pair is used per call, whereas the receive side may add two.
    status = uvo_read_64b_port_reg(hw, port, speed <= 5 ? UVO_PTP_TX_VERNIER_A : UVO_PTP_TX_VERNIER_B, &part);
    if (status != UVO_SUCCESS) {
        return status;
    }
    offset += part;
    status = uvo_write_64b_port_reg(hw, port, UVO_PTP_TOTAL_TX_OFFSET, offset);
    if (status == UVO_SUCCESS) {
        // Ready is set only after the total offset was written without error; the reverse order
        // would announce an offset that is not there yet. A failure before this leaves it at 0, so
        // the next call tries again.
        status = uvo_write_port_phy_reg(hw, port, UVO_PTP_TX_OFFSET_READY, 1, true);
    }
    if (status == UVO_SUCCESS) {
        uvo_info(hw, "Port=%d Tx vernier offset calibration complete\n", port);
    }
    return status;
}

int uvo_phy_cfg_rx_offset(uvo_hw* hw, uint8_t port)
{
    bool done = false;
    int status = OffsetCalibrationDue(hw, port, UVO_PTP_RX_OFFSET_READY, UVO_PTP_RX_OV_STATUS, "RX", &done);
    if (status != UVO_SUCCESS || done) {
        return status;
    }
    uint32_t speed = 0;
    uint32_t fec = 0;
    status = uvo_get_phy_link_speed(hw, port, &speed, &fec);
    if (status != UVO_SUCCESS) {
        return status;
    }
    const SpeedRow& row = SPEEDS[speed];
    const uint64_t t = PhcTicks(hw);
    // The same scaling as on the transmit side. With the largest delay in the table, 29535, the
    // product is about 1.27 * 10^19 and still fits in 64 bits.
    uint64_t offset = row.RxFixedDelay * (t / 10000) / 10000000;
    uint64_t part = 0;
    status = uvo_read_64b_port_reg(hw, port, UVO_PTP_RX_VERNIER_A, &part);
    if (status != UVO_SUCCESS) {
        return status;
    }
    offset += part;
    // Rows 4-7 have a second measured part on the receive side, and it is added to the first.
    if (speed >= 4) {
        status = uvo_read_64b_port_reg(hw, port, UVO_PTP_RX_VERNIER_B, &part);
        if (status != UVO_SUCCESS) {
            return status;
        }
        offset += part;
    }
    uint32_t alignment = 0;
    status = uvo_read_port_phy_reg(hw, port, UVO_PTP_PMD_ALIGNMENT, &alignment);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to read PMD alignment, err %d\n", status);
        return status;
    }
    const uint64_t p = alignment;
    // Dividing t by 125 here matches the divisors in the table, so v / PmdDivisor is the time of
    // one bit. It also leaves room to multiply by a bit count before dividing, which keeps the
    // precision.
    const uint64_t v = t / 125;
    uint64_t m = 0;
    switch (speed) {
    case 0: {
        // Turns the alignment into a count of 1 to 10 bits of 0.8 ns each. Alignment 5 gives 11 %
        // 10 = 1, alignment 0 gives 6, and alignment 4, for which the formula would give 0, counts
        // as 10.
        const uint64_t multiplier = p == 4 ? 10 : (p + 6) % 10;
        m = multiplier == 0 ? 0 : v * multiplier / 10000000;
        break;
    }
    case 1:
    case 2:
    case 4:
    case 5:
        // Alignment 0 needs no correction, nor does 65 unless the FEC mode is 1; m then stays 0.
        // Otherwise the correction is p bit times, so alignment 10 on row 1 is about 0.97 ns.
        if (!(p == 0 || (p == 65 && fec != 1))) {
            m = p * v / row.PmdDivisor;
        }
        break;
    case 3:
    case 6:
    case 7: {
        // These are the RS FEC rows. Alignments up to 16 are counted 40 bits further, so 10
        // becomes 50 bits while 17 stays 17.
        const uint64_t cycles = p <= 16 ? p + 40 : p;
        m = cycles * v / row.PmdDivisor;
        uint32_t count = 0;
        if (speed == 3) {
            status = uvo_read_port_phy_reg(hw, port, UVO_PTP_25G_RS_CYCLES, &count);
            if (status != UVO_SUCCESS) {
                uvo_debug(hw, UVO_DBG_PTP, "Failed to read 25G-RS Rx cycle count, err %d\n", status);
                return status;
            }
            // Row 3 adds a correction that shrinks as the two-bit cycle count grows: count 1 adds
            // 120 bits, 2 adds 80 and 3 adds 40. Count 0 adds nothing, which is why it is tested
            // separately; the formula would give 160.
            const uint64_t c = count & 0x3;
            if (c != 0) {
                m += (160 - 40 * c) * v / row.PmdDivisor;
            }
        } else if (speed == 6) {
            status = uvo_read_port_phy_reg(hw, port, UVO_PTP_50G_RS_CYCLES, &count);
            if (status != UVO_SUCCESS) {
                uvo_debug(hw, UVO_DBG_PTP, "Failed to read 50G-RS Rx cycle count, err %d\n", status);
                return status;
            }
            // Row 6 adds 40 bits when the lowest bit of its count is set. Row 7 has no cycle count
            // to read and keeps the alignment part alone.
            if ((count & 1) != 0) {
                m += 40 * v / row.PmdDivisor;
            }
        }
        break;
    }
    default:
        uvo_debug(hw, UVO_DBG_PTP, "Unknown link speed %d, skipping PMD adjustment\n", static_cast<int>(speed));
        break;
    }
    // The alignment correction lengthens the offset with RS FEC and shortens it in the other
    // modes.
    offset = fec == FEC_RS ? offset + m : offset - m;
    status = uvo_write_64b_port_reg(hw, port, UVO_PTP_TOTAL_RX_OFFSET, offset);
    if (status == UVO_SUCCESS) {
        // As on the transmit side, ready is the last register written, so a receive offset is
        // announced only once it is complete. The early returns above leave it at 0 and the
        // calibration can be repeated.
        status = uvo_write_port_phy_reg(hw, port, UVO_PTP_RX_OFFSET_READY, 1, true);
    }
    if (status == UVO_SUCCESS) {
        uvo_info(hw, "Port=%d Rx vernier offset calibration complete\n", port);
    }
    return status;
}
