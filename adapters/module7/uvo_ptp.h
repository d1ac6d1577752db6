// The PTP clock hardware of the `uvo` layer: the PHY model, sideband access to port and
// quad PHY registers, timestamps and the PTP semaphore; the timer commands that change the
// source timer and the port timers together; port timer start, stop and vernier
// calibration; and the SMA pin controller, the clock unit's part, DPLL states, pin names
// and the NVM pin configuration.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"

// ---- PHY model and register access ----

constexpr uint32_t UVO_PHY_MODEL_SARVEL = 1;
constexpr uint32_t UVO_PHY_MODEL_QUAD = 2;  // port timers reached over sideband, per-quad timestamp memory
constexpr uint32_t UVO_PHY_MODEL_SARTOK = 3;
constexpr uint8_t UVO_PTP_PORTS = 20;
constexpr uint8_t UVO_PTP_QUADS = 5;

// Port registers of PHY model 2.
constexpr uint16_t UVO_PTP_PORT_STATE = 0x408;
constexpr uint16_t UVO_PTP_VERNIER_WINDOW = 0x40C;
constexpr uint16_t UVO_PTP_INCVAL = 0x410;
constexpr uint16_t UVO_PTP_RX_PAR_UNITS = 0x420;
constexpr uint16_t UVO_PTP_TX_PAR_UNITS = 0x428;
constexpr uint16_t UVO_PTP_RX_PCS_UNITS = 0x430;
constexpr uint16_t UVO_PTP_TX_PCS_UNITS = 0x438;
constexpr uint16_t UVO_PTP_TOTAL_TX_OFFSET = 0x440;
constexpr uint16_t UVO_PTP_TX_TMR_CMD = 0x448;
constexpr uint16_t UVO_PTP_TX_TIME_INCREMENT = 0x44C;
constexpr uint16_t UVO_PTP_TX_TARGET_LOW = 0x454;
constexpr uint16_t UVO_PTP_TX_TARGET_HIGH = 0x458;
constexpr uint16_t UVO_PTP_TX_OFFSET_READY = 0x45C;
constexpr uint16_t UVO_PTP_TOTAL_RX_OFFSET = 0x460;
constexpr uint16_t UVO_PTP_RX_TMR_CMD = 0x468;
constexpr uint16_t UVO_PTP_RX_TIME_INCREMENT = 0x46C;
constexpr uint16_t UVO_PTP_RX_TARGET_LOW = 0x474;
constexpr uint16_t UVO_PTP_RX_TARGET_HIGH = 0x478;
constexpr uint16_t UVO_PTP_RX_OFFSET_READY = 0x47C;
constexpr uint16_t UVO_PTP_UIX66_10G_40G = 0x480;
constexpr uint16_t UVO_PTP_UIX66_25G_100G = 0x488;
constexpr uint16_t UVO_PTP_RX_DESKEW_PAR = 0x490;
constexpr uint16_t UVO_PTP_TX_DESKEW_PAR = 0x498;
constexpr uint16_t UVO_PTP_RX_DESKEW_PCS = 0x4A0;
constexpr uint16_t UVO_PTP_TX_DESKEW_PCS = 0x4A8;
constexpr uint16_t UVO_PTP_TX_CAPTURE = 0x4B4;
constexpr uint16_t UVO_PTP_TX_VERNIER_A = 0x4C4;
constexpr uint16_t UVO_PTP_TX_VERNIER_B = 0x4CC;
constexpr uint16_t UVO_PTP_TX_OV_STATUS = 0x4D4;
constexpr uint16_t UVO_PTP_RX_CAPTURE = 0x4D8;
constexpr uint16_t UVO_PTP_RX_VERNIER_A = 0x4E8;
constexpr uint16_t UVO_PTP_RX_VERNIER_B = 0x4F0;
constexpr uint16_t UVO_PTP_RX_OV_STATUS = 0x4F8;
constexpr uint16_t UVO_PTP_SERDES = 0x4FC;
constexpr uint16_t UVO_PTP_PMD_ALIGNMENT = 0x0FC;
constexpr uint16_t UVO_PTP_25G_RS_CYCLES = 0x8FC;
constexpr uint16_t UVO_PTP_50G_RS_CYCLES = 0x6FC;
// Quad registers of PHY model 2.
constexpr uint16_t UVO_PTP_QUAD_TS_CONTROL = 0x618;
constexpr uint16_t UVO_PTP_QUAD_TS_LOW = 0xA00;
constexpr uint16_t UVO_PTP_QUAD_TS_HIGH = 0xA04;
constexpr uint16_t UVO_PTP_QUAD_MEMORY_GLOBAL = 0xC08;
constexpr uint16_t UVO_PTP_QUAD_READY_LOW = 0xCF0;
constexpr uint16_t UVO_PTP_QUAD_READY_HIGH = 0xCF4;

// Port state bits.
constexpr uint32_t UVO_PTP_PS_START = 1u << 0;
constexpr uint32_t UVO_PTP_PS_CLOCK_ENABLE = 1u << 2;
constexpr uint32_t UVO_PTP_PS_LOAD_OFFSET = 1u << 3;
constexpr uint32_t UVO_PTP_PS_SOFT_RESET = 1u << 11;

void uvo_ptp_init_phy_model(uvo_hw* hw);
int uvo_write_port_phy_reg(uvo_hw* hw, uint8_t port, uint16_t offset, uint32_t value, bool lock);
int uvo_read_port_phy_reg(uvo_hw* hw, uint8_t port, uint16_t offset, uint32_t* value);
int uvo_read_quad_phy_reg(uvo_hw* hw, uint8_t quad, uint16_t offset, uint32_t* value);
int uvo_write_quad_phy_reg(uvo_hw* hw, uint8_t quad, uint16_t offset, uint32_t value);
int uvo_write_sarvel_phy_reg(uvo_hw* hw, uint32_t address, uint32_t value, bool lock);
int uvo_read_sarvel_phy_reg(uvo_hw* hw, uint32_t address, uint32_t* value);
int uvo_read_64b_port_reg(uvo_hw* hw, uint8_t port, uint16_t low_offset, uint64_t* value);
int uvo_write_64b_port_reg(uvo_hw* hw, uint8_t port, uint16_t low_offset, uint64_t value);
int uvo_read_40b_port_reg(uvo_hw* hw, uint8_t port, uint16_t low_offset, uint64_t* value);
int uvo_write_40b_port_reg(uvo_hw* hw, uint8_t port, uint16_t low_offset, uint64_t value);
int uvo_read_phy_tstamp(uvo_hw* hw, uint8_t block, uint8_t index, uint64_t* tstamp);
int uvo_clear_phy_tstamp(uvo_hw* hw, uint8_t block, uint8_t index);
int uvo_get_phy_tx_tstamp_ready(uvo_hw* hw, uint8_t quad, uint64_t* ready);
bool uvo_ptp_lock(uvo_hw* hw);
void uvo_ptp_unlock(uvo_hw* hw);
int uvo_read_phy_tx_rx_capture(uvo_hw* hw, uint8_t port, uint64_t* tx, uint64_t* rx);
int uvo_read_port_incval(uvo_hw* hw, uint8_t port, uint64_t* incval);
// Speed indexes: 0 1G, 1 10G, 2 25G, 3 25G-RS, 4 40G, 5 50G, 6 50G-RS, 7 100G-RS.
int uvo_get_phy_link_speed(uvo_hw* hw, uint8_t port, uint32_t* speed, uint32_t* fec);

// ---- timer commands and clock operations ----

enum uvo_ptp_tmr_cmd : uint32_t {
    UVO_PTP_INIT_TIME = 0,
    UVO_PTP_INIT_INCVAL = 1,
    UVO_PTP_ADJ_TIME = 2,
    UVO_PTP_ADJ_TIME_AT_TIME = 3,
    UVO_PTP_READ_TIME = 4,
    UVO_PTP_NOP = 5,
};

// MAC registers of the source timer t (4-byte stride).
constexpr uint32_t UVO_PTP_TMR_ENABLE = 0x88808;
constexpr uint32_t UVO_PTP_TMR_COMMAND = 0x88810;
constexpr uint32_t UVO_PTP_TMR_TRIGGER = 0x88814;
constexpr uint32_t UVO_PTP_SYNC_DELAY = 0x88818;
constexpr uint32_t UVO_PTP_TMR_STATUS = 0x888C0;
constexpr uint32_t UVO_PTP_TIME_DIRECT = 0x888C8;  // model 3: 0x888C8, 0x888D0, 0x888D8
constexpr uint32_t UVO_PTP_SHADOW_TIME = 0x888E0;  // sub-ns 0x888E0, ns low 0x888E8, high 0x888F0
constexpr uint32_t UVO_PTP_SHADOW_ADJUST_LOW = 0x88908;
constexpr uint32_t UVO_PTP_SHADOW_ADJUST_HIGH = 0x88910;
constexpr uint32_t UVO_PTP_INCVAL_LOW = 0x88918;
constexpr uint32_t UVO_PTP_INCVAL_HIGH = 0x88920;
constexpr uint32_t UVO_PTP_SEMAPHORE = 0x88880;  // + 4 x PF
constexpr uint32_t UVO_PTP_FLUSH = 0xB612C;
constexpr uint32_t UVO_PTP_SIDEBAND_GATE = 0x2300F0;
constexpr uint32_t UVO_PTP_VERNIER_WINDOW_LENGTH = 0x111ED;

uint32_t uvo_ptp_src_cmd(uvo_hw* hw, uint32_t command);
uint32_t uvo_ptp_port_cmd_code(uvo_hw* hw, uint32_t command);
void uvo_ptp_write_src_cmd(uvo_hw* hw, uint32_t command);
void uvo_ptp_exec_tmr_cmd(uvo_hw* hw);
void uvo_ptp_zero_sync_delay(uvo_hw* hw);
int uvo_ptp_prep_port_cmd(uvo_hw* hw, uint8_t port, uint32_t command, bool lock);
int uvo_ptp_one_port_cmd(uvo_hw* hw, uint8_t port, uint32_t command, bool lock);
int uvo_ptp_tmr_cmd(uvo_hw* hw, uint32_t command, bool lock);
uint64_t uvo_ptp_read_src_incval(uvo_hw* hw);
int uvo_ptp_init_phc(uvo_hw* hw);
int uvo_ptp_init_time(uvo_hw* hw, uint64_t time, bool also_source);
int uvo_ptp_write_incval(uvo_hw* hw, uint64_t incval, bool also_source);
int uvo_ptp_write_incval_locked(uvo_hw* hw, uint64_t incval, bool also_source);
int uvo_ptp_adj_clock(uvo_hw* hw, int32_t adjust, bool lock);
int uvo_ptp_adj_clock_at_time(uvo_hw* hw, uint64_t target, int32_t adjust);
int uvo_ptp_reset_ts_memory(uvo_hw* hw);
int uvo_phy_cfg_intr(uvo_hw* hw, uint8_t quad, bool enable, uint8_t threshold);
int uvo_ptp_clear_offset_ready(uvo_hw* hw);
int uvo_ptp_set_vernier_wl(uvo_hw* hw);

// ---- port timers and vernier calibration ----

// The PLL frequency of time reference index 0-5 (clk_freq).
uint64_t uvo_ptp_pll_frequency(uint32_t clk_freq);
int uvo_stop_phy_timer(uvo_hw* hw, uint8_t port, bool soft_reset);
void uvo_phy_cfg_lane(uvo_hw* hw, uint8_t port);
int uvo_start_phy_timer(uvo_hw* hw, uint8_t port);
int uvo_sync_phy_timer_read(uvo_hw* hw, uint8_t port, uint64_t* phy_time, uint64_t* phc_time);
int uvo_phy_cfg_tx_offset(uvo_hw* hw, uint8_t port);
int uvo_phy_cfg_rx_offset(uvo_hw* hw, uint8_t port);

constexpr uint64_t UVO_DBG_PTP = 0x80000;

// ---- SMA pin controller, clock unit and pin names ----

constexpr uint8_t UVO_PIN_CTRL_NODE_TYPE = 10;
constexpr uint8_t UVO_PIN_CTRL_PART = 0x47;
constexpr uint8_t UVO_PIN_CTRL_CHECK_PART = 0x21;
constexpr uint8_t UVO_CGU_NODE_TYPE = 9;
constexpr uint8_t UVO_CGU_PART_A = 0x24;
constexpr uint8_t UVO_CGU_PART_B = 0x25;
constexpr uint8_t UVO_PIN_CTRL_REG_STATE = 0;  // bit 4 clear: the GNSS receiver is present
constexpr uint8_t UVO_PIN_CTRL_REG_IO_MAP = 9;

enum uvo_cgu_state : uint32_t {
    UVO_CGU_STATE_INVALID = 0,
    UVO_CGU_STATE_FREERUN = 1,
    UVO_CGU_STATE_LOCKED = 2,
    UVO_CGU_STATE_LOCKED_HO_ACQ = 3,
    UVO_CGU_STATE_HOLDOVER = 4,
};

int uvo_get_pin_ctrl_handle(uvo_hw* hw, uint16_t* handle);
int uvo_read_sma_ctrl(uvo_hw* hw, uint8_t* data);
int uvo_write_sma_ctrl(uvo_hw* hw, uint8_t data);
int uvo_read_pin_ctrl_reg(uvo_hw* hw, uint8_t reg, uint8_t* data);
int uvo_write_pin_ctrl_reg(uvo_hw* hw, uint8_t reg, uint8_t data);
bool uvo_pin_ctrl_present(uvo_hw* hw);
bool uvo_cgu_detect_part(uvo_hw* hw);
const char* uvo_cgu_get_output_pin_name(uvo_hw* hw, uint8_t index);
const char* uvo_cgu_get_input_pin_name(uint8_t index);
const char* uvo_cgu_state_name(uint32_t state);
uint32_t uvo_get_cgu_state(uvo_hw* hw, uint8_t dpll, uint8_t* ref_pin, int64_t* phase_offset, uint32_t previous);
void uvo_cgu_event(uvo_hw* hw, uint32_t flags);
int uvo_read_sdp_pin_cfg(uvo_hw* hw, uint8_t* valid, uint8_t* count_a, uint8_t* count_b, uint16_t* entries,
                         uint8_t* entry_count);
bool uvo_ptp_pin_allowed(uvo_hw* hw, uint32_t value);
