// The `tolva` layer's tables: every wrapper's answer for an empty slot, the set-up that
// `tolva_init_shared_code` runs per MAC type with its failure paths, the device-ID table
// with the VF test derived from it, and the module's filler rows by MAC code, flags and
// device ID.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_fc.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_phy.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/kelregisters.h"

namespace tolva_tables_test {
namespace {

// The tests work on zero-initialised structures with no simulated device behind them, and judge
// returned values, slot pointers and parameters. The wrapper test drives a table of lambdas
// through one shared tolva_hw. The set-up tests write the IDs into a fresh tolva_hw, run
// tolva_init_shared_code and look at what it filled in. The VF test walks tolva_device_table
// against a list kept here by hand. The filler test puts a MAC code and IDs into an adapter, calls
// the filler with flags and compares slots without calling them.
struct WrapperCase {
    const char* Name;
    // A lambda without captures converts to this plain function pointer, which lets wrappers of
    // different signatures share one table. The int64_t result holds a negative status as well as
    // a full 32-bit unsigned value, so neither is changed before the comparison.
    int64_t (*Call)(tolva_hw* hw);
    // For a wrapper without a result the lambda itself returns the -1, so the comparison holds
    // whenever the call comes back. Such a row checks only that the wrapper returns with its slot
    // empty.
    int64_t Empty;  // -1: the wrapper has no result
};
// The arguments are zeros, nulls and false, since an empty slot leaves nobody to use them. Most
// rows expect TOLVA_NOT_IMPLEMENTED. The exceptions are the media type, physical layer, internal
// link and the three count wrappers with 0, tolva_bypass_valid_rd and tolva_get_fw_state_flag with
// 1, and tolva_reset_phy with TOLVA_ERR_PHY. Nothing finds wrappers by itself: a new one is
// covered once it has a row here.
const WrapperCase Wrappers[] = {
    {"tolva_init_hw", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_init_hw(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_reset_hw", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_reset_hw(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_start_hw", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_start_hw(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_enable_relaxed_ordering", [](tolva_hw* hw) { tolva_enable_relaxed_ordering(hw); return int64_t{-1}; }, -1},
    {"tolva_clear_hw_cntrs", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_clear_hw_cntrs(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_media_type", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_media_type(hw)); }, 0},
    {"tolva_get_supported_physical_layer", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_supported_physical_layer(hw)); }, 0},
    {"tolva_get_mac_addr", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_mac_addr(hw, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_san_mac_addr", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_san_mac_addr(hw, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_set_san_mac_addr", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_set_san_mac_addr(hw, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_device_caps", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_device_caps(hw, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_wwn_prefix", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_wwn_prefix(hw, nullptr, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_fcoe_boot_status", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_fcoe_boot_status(hw, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_bus_info", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_bus_info(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_stop_adapter", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_stop_adapter(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_read_analog_reg8", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_read_analog_reg8(hw, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_write_analog_reg8", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_write_analog_reg8(hw, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_enable_rx_dma", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_enable_rx_dma(hw, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_disable_sec_rx_path", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_disable_sec_rx_path(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_enable_sec_rx_path", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_enable_sec_rx_path(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_acquire_swfw_semaphore", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_acquire_swfw_semaphore(hw, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_release_swfw_semaphore", [](tolva_hw* hw) { tolva_release_swfw_semaphore(hw, 0); return int64_t{-1}; }, -1},
    {"tolva_init_swfw_sync", [](tolva_hw* hw) { tolva_init_swfw_sync(hw); return int64_t{-1}; }, -1},
    {"tolva_disable_tx_laser", [](tolva_hw* hw) { tolva_disable_tx_laser(hw); return int64_t{-1}; }, -1},
    {"tolva_enable_tx_laser", [](tolva_hw* hw) { tolva_enable_tx_laser(hw); return int64_t{-1}; }, -1},
    {"tolva_flap_tx_laser", [](tolva_hw* hw) { tolva_flap_tx_laser(hw); return int64_t{-1}; }, -1},
    {"tolva_setup_link", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_setup_link(hw, 0, false)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_setup_mac_link", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_setup_mac_link(hw, 0, false)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_check_link", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_check_link(hw, nullptr, nullptr, false)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_link_capabilities", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_link_capabilities(hw, nullptr, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_set_rate_select_speed", [](tolva_hw* hw) { tolva_set_rate_select_speed(hw, 0); return int64_t{-1}; }, -1},
    {"tolva_led_on", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_led_on(hw, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_led_off", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_led_off(hw, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_blink_led_start", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_blink_led_start(hw, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_blink_led_stop", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_blink_led_stop(hw, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_set_rar", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_set_rar(hw, 0, nullptr, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_clear_rar", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_clear_rar(hw, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_insert_mac_addr", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_insert_mac_addr(hw, nullptr, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_set_covlu", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_set_covlu(hw, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_set_covlu_san_mac", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_set_covlu_san_mac(hw, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_clear_covlu", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_clear_covlu(hw, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_init_rx_addrs", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_init_rx_addrs(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_update_uc_addr_list", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_update_uc_addr_list(hw, nullptr, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_update_mc_addr_list", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_update_mc_addr_list(hw, nullptr, 0, 0, false)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_enable_mc", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_enable_mc(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_disable_mc", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_disable_mc(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_clear_vfta", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_clear_vfta(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_set_vfta", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_set_vfta(hw, 0, 0, false, false)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_set_vlvf", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_set_vlvf(hw, 0, 0, false, nullptr, 0, false)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_init_uta_tables", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_init_uta_tables(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_toggle_pool_tx_queues", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_toggle_pool_tx_queues(hw, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_fc_enable", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_fc_enable(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_setup_fc", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_setup_fc(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_set_fw_drv_ver", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_set_fw_drv_ver(hw, 0, 0, 0, 0, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_thermal_sensor_data", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_thermal_sensor_data(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_init_thermal_sensor_thresh", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_init_thermal_sensor_thresh(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_bypass_rw", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_bypass_rw(hw, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_bypass_valid_rd", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_bypass_valid_rd(hw, 0, 0)); }, 1},
    {"tolva_bypass_set", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_bypass_set(hw, 0, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_bypass_rd_eep", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_bypass_rd_eep(hw, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_up_tc_map", [](tolva_hw* hw) { tolva_get_up_tc_map(hw, nullptr); return int64_t{-1}; }, -1},
    {"tolva_disable_rx", [](tolva_hw* hw) { tolva_disable_rx(hw); return int64_t{-1}; }, -1},
    {"tolva_enable_rx", [](tolva_hw* hw) { tolva_enable_rx(hw); return int64_t{-1}; }, -1},
    {"tolva_set_pool_pruning", [](tolva_hw* hw) { tolva_set_pool_pruning(hw, false, 0); return int64_t{-1}; }, -1},
    {"tolva_set_ethertype_anti_spoofing", [](tolva_hw* hw) { tolva_set_ethertype_anti_spoofing(hw, false, 0); return int64_t{-1}; }, -1},
    {"tolva_dmac_config", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_dmac_config(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_dmac_update_tcs", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_dmac_update_tcs(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_dmac_config_tcs", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_dmac_config_tcs(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_setup_eee", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_setup_eee(hw, false)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_read_cyvra_sb_reg", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_read_cyvra_sb_reg(hw, 0, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_write_cyvra_sb_reg", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_write_cyvra_sb_reg(hw, 0, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_disable_mdd", [](tolva_hw* hw) { tolva_disable_mdd(hw); return int64_t{-1}; }, -1},
    {"tolva_enable_mdd", [](tolva_hw* hw) { tolva_enable_mdd(hw); return int64_t{-1}; }, -1},
    {"tolva_mdd_event", [](tolva_hw* hw) { tolva_mdd_event(hw, nullptr); return int64_t{-1}; }, -1},
    {"tolva_restore_mdd_vf", [](tolva_hw* hw) { tolva_restore_mdd_vf(hw, 0); return int64_t{-1}; }, -1},
    {"tolva_get_fw_state_flag", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_fw_state_flag(hw)); }, 1},
    {"tolva_get_fw_ver", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_fw_ver(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_nvm_ver", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_nvm_ver(hw, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_phy_firmware_version", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_phy_firmware_version(hw, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_setup_phy_link", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_setup_phy_link(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_check_phy_link", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_check_phy_link(hw, nullptr, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_setup_phy_link_speed", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_setup_phy_link_speed(hw, 0, false)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_setup_internal_link", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_setup_internal_link(hw)); }, 0},
    {"tolva_set_phy_power", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_set_phy_power(hw, false)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_enter_low_power_link", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_enter_low_power_link(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_handle_link_alarm", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_handle_link_alarm(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_read_i2c_byte", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_read_i2c_byte(hw, 0, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_write_i2c_byte", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_write_i2c_byte(hw, 0, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_read_i2c_byte_unlocked", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_read_i2c_byte_unlocked(hw, 0, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_write_i2c_byte_unlocked", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_write_i2c_byte_unlocked(hw, 0, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_read_i2c_eeprom", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_read_i2c_eeprom(hw, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_write_i2c_eeprom", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_write_i2c_eeprom(hw, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_read_link", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_read_link(hw, 0, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_read_link_unlocked", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_read_link_unlocked(hw, 0, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_write_link", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_write_link(hw, 0, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_write_link_unlocked", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_write_link_unlocked(hw, 0, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_init_eeprom_params", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_init_eeprom_params(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_read_eeprom", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_read_eeprom(hw, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_read_eeprom_buffer", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_read_eeprom_buffer(hw, 0, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_write_eeprom", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_write_eeprom(hw, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_write_eeprom_buffer", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_write_eeprom_buffer(hw, 0, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_validate_eeprom_checksum", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_validate_eeprom_checksum(hw, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_update_eeprom_checksum", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_update_eeprom_checksum(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_protected_block_size", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_protected_block_size(hw, nullptr, nullptr, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_protected_blocks", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_protected_blocks(hw, nullptr, nullptr, 0, nullptr, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_read_protected_blocks", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_read_protected_blocks(hw, nullptr, 0, nullptr, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_write_protected_blocks", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_write_protected_blocks(hw, nullptr, 0, nullptr, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_read_pba_string", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_read_pba_string(hw, nullptr, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_identify_phy", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_identify_phy(hw)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_reset_phy", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_reset_phy(hw)); }, TOLVA_ERR_PHY},  // no PHY identified
    {"tolva_read_phy_reg", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_read_phy_reg(hw, 0, 0, nullptr)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_write_phy_reg", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_write_phy_reg(hw, 0, 0, 0)); }, TOLVA_NOT_IMPLEMENTED},
    {"tolva_get_num_of_tx_queues", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_num_of_tx_queues(hw)); }, 0},  // the MAC field
    {"tolva_get_num_of_rx_queues", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_num_of_rx_queues(hw)); }, 0},  // the MAC field
    {"tolva_get_num_rar_entries", [](tolva_hw* hw) { return static_cast<int64_t>(tolva_get_num_rar_entries(hw)); }, 0},  // the MAC field
};

// A wrapper that called through its slot without looking would jump to a null function pointer and
// end the test program, so a missing check shows up as a crash rather than as a failed
// expectation.
TEST(TolvaWrapperTest, EveryWrapperAnswersItsEmptySlot)
{
    // Value initialisation leaves the function slots null and the MAC fields zero, which is also
    // where the 0 of the three count wrappers comes from. The one structure serves each row in
    // turn, so anything a wrapper stored in it would be seen by the rows after it.
    tolva_hw hw{};
    for (const WrapperCase& wrapper : Wrappers) {
        // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each
        // wrapper that answers wrongly. The name is the only thing in the message that tells the
        // rows apart.
        EXPECT_EQ(wrapper.Call(&hw), wrapper.Empty) << wrapper.Name;
    }
}

// Success and refusal go through the same checks, so the test also pins what the call leaves in
// the structure when it refuses a device.
TEST(TolvaSetUpTest, SharedCodeRunsTheSetUpOfTheMacType)
{
    struct Case {
        uint16_t Vendor, DeviceId;
        int32_t Status;
        // The refused rows expect 0, the value the zeroed structure had before the call: a failed
        // set-up must not leave a MAC type behind.
        uint32_t MacType;
    };
    // The first three rows keep the vendor and change the device ID, one per MAC type. The last
    // row repeats 0x10FB, which the first row accepts, under another vendor, so its refusal can
    // only come from the vendor ID.
    const Case cases[] = {
        {0x8086, 0x10FB, TOLVA_SUCCESS, tolva_mac_pavil},
        {0x8086, 0x10B6, TOLVA_SUCCESS, tolva_mac_pavek},
        {0x8086, 0x1528, TOLVA_SUCCESS, tolva_mac_Pemra},
        {0x8086, 0x1234, TOLVA_ERR_DEVICE_NOT_SUPPORTED, 0},       // an unknown device ID
        {0x8087, 0x10FB, TOLVA_ERR_DEVICE_NOT_SUPPORTED, 0},       // another vendor
    };
    for (const Case& c : cases) {
        // The ID is printed in decimal, so 0x10FB appears as 4347. The first and last rows share
        // that ID; the expected status in the message tells them apart.
        SCOPED_TRACE(c.DeviceId);
        // A new structure for each row keeps a type or slot set by an earlier success from
        // standing in for the result of a later one.
        tolva_hw hw{};
        // Both IDs have to be in place before the call, because the MAC type is chosen from them.
        hw.vendor_id = c.Vendor;
        hw.device_id = c.DeviceId;
        EXPECT_EQ(tolva_init_shared_code(&hw), c.Status);
        EXPECT_EQ(hw.mac.type, c.MacType);
        // This is checked for the refused rows too. As the structure starts at zero, the 90 must
        // have been written by the call even when it returns TOLVA_ERR_DEVICE_NOT_SUPPORTED.
        EXPECT_EQ(hw.mac.max_link_up_time, 90u);
    }
}

// Function addresses are compared and none of the functions is called, so the test needs no
// registers. It fixes which slots belong to this generation and which keep the generic version.
TEST(TolvaSetUpTest, PavilSetUpFillsItsSlotsAndParameters)
{
    // The revision changes one expectation only, the start function. The other slots and the
    // parameters must come out the same for 0 and 1.
    for (const uint8_t revision : {0, 1}) {
        tolva_hw hw{};
        hw.vendor_id = 0x8086;
        hw.device_id = 0x10FB;
        hw.revision_id = revision;
        // ASSERT stops here on failure, since the slots of a structure that was not set up would
        // only add misleading mismatches.
        ASSERT_EQ(tolva_init_shared_code(&hw), TOLVA_SUCCESS);
        // Revision 0 must get tolva_start_hw_rev_0_pavil and revision 1 tolva_start_hw_pavil. The
        // revision ID therefore has to be stored before the set-up runs; left at zero, it would
        // select the first.
        EXPECT_EQ(hw.mac.ops.start_hw, revision == 0 ? &tolva_start_hw_rev_0_pavil : &tolva_start_hw_pavil);
        EXPECT_EQ(hw.mac.ops.get_media_type, &tolva_get_media_type_pavil);
        EXPECT_EQ(hw.eeprom.ops.read, &tolva_read_eeprom_pavil);
        EXPECT_EQ(hw.eeprom.ops.read_buffer, &tolva_read_eeprom_buffer_pavil);
        // Over the generic PHY table: the generation's PHY set-up, physical layer, reset and link.
        EXPECT_EQ(hw.phy.ops.identify, &tolva_identify_phy_pavil);
        EXPECT_EQ(hw.phy.ops.init, &tolva_init_phy_ops_pavil);
        // This slot keeps its generic function, which shows that the generation's set-up replaces
        // single entries of the PHY table and leaves the rest standing.
        EXPECT_EQ(hw.phy.ops.read_i2c_eeprom, &tolva_read_i2c_eeprom_generic);
        // The structure started at zero, so this value shows that the set-up writes the field
        // rather than leaving it alone.
        EXPECT_EQ(hw.phy.sfp_type, 0xFFFFu);
        EXPECT_EQ(hw.mac.ops.reset_hw, &tolva_reset_hw_pavil);
        EXPECT_EQ(hw.mac.ops.get_supported_physical_layer, &tolva_get_supported_physical_layer_pavil);
        // Link handling is mixed: the check is the generic one while the set-up below is the
        // generation's own. Flow control set-up is generic again.
        EXPECT_EQ(hw.mac.ops.check_link, &tolva_check_mac_link_generic);
        EXPECT_EQ(hw.mac.ops.setup_link, &tolva_setup_mac_link_pavil);
        EXPECT_EQ(hw.mac.ops.setup_fc, &tolva_setup_fc_generic);
        // The count wrappers answer from MAC fields, which is why they give 0 on the empty
        // structure of the wrapper test. Here the set-up has filled the fields in.
        EXPECT_EQ(hw.mac.num_rar_entries, 128u);
        EXPECT_EQ(hw.mac.max_tx_queues, 128u);
        EXPECT_EQ(hw.mac.max_rx_queues, 128u);
        EXPECT_EQ(hw.mac.rx_pb_size, 512u);
    }
}

// The VF device IDs are those the device table types as VFs: 0x15C5 and 0x57AD among them.
TEST(TolvaSetUpTest, VirtualFunctionIdsComeFromTheDeviceTable)
{
    // The list is written out by hand so that it does not depend on the table it checks. Each ID
    // may stand here once only, because the number of entries is compared with the number of
    // matching rows.
    const uint16_t virtualIds[] = {0x10ED, 0x152E, 0x1515, 0x1530, 0x1564, 0x1565, 0x15A8,
                                   0x15A9, 0x15B4, 0x15C5, 0x57AD};
    uint32_t counted = 0;
    // Each row is checked in both directions: a listed ID must be reported as a VF and an unlisted
    // one must not. A new VF row in the table therefore fails here until its ID joins the list.
    for (const tolva_device_row& row : tolva_device_table) {
        const bool listed = std::find(std::begin(virtualIds), std::end(virtualIds), row.device_id) != std::end(virtualIds);
        EXPECT_EQ(_KelTolvaIsVirtualFunctionDevice(row.device_id), listed) << std::hex << row.device_id;
        counted += listed ? 1 : 0;
    }
    // The loop sees only IDs that have a row, so a listed ID missing from the table would go
    // unnoticed without this count. With 11 IDs listed and no row for 0x57AD, counted would stop
    // at 10. A second row for a listed ID would raise it to 12.
    EXPECT_EQ(counted, std::size(virtualIds));
    // An ID without a row is not a VF. It is the same ID that the shared-code test expects to be
    // refused as unsupported.
    EXPECT_FALSE(_KelTolvaIsVirtualFunctionDevice(0x1234));
}

// The filler by MAC code, access method, native-driver flag and device ID.
TEST(TolvaFillerTest, RowsFollowTheirConditions)
{
    // MacCode, DeviceId and Flags are the filler's inputs; the booleans say which optional slots
    // they must produce.
    struct Case {
        const char* Name;
        uint64_t MacCode;
        uint16_t DeviceId;
        uint32_t Flags;
        // Each flag is compared for equality with the state of a slot, so false is a demand as
        // well: the slot must then be empty, or hold some other function.
        bool CsrWindow, NativeRegisters, VfReset, Bypass;
    };
    // Neighbouring rows differ in few inputs, so a failure points at one condition. Flag 0x2 gives
    // nothing with code 0x30002 but a CSR window with 0x30003, and 0x2000 in its place gives the
    // native register reader. The bypass rows differ from the plain ones by device ID, with flags
    // 0. Both VF rows share code 0x30064 under different device IDs.
    const Case cases[] = {
        {"pavil, mapped window", 0x30002, 0x10FB, 0, false, false, false, false},
        {"pavil, CSR asked: no window below Pemra", 0x30002, 0x10FB, 0x2, false, false, false, false},
        {"Pemra, CSR window", 0x30003, 0x1528, 0x2, true, false, false, false},
        {"Pemra, native driver", 0x30003, 0x1528, 0x2000, false, true, false, false},
        {"Pemra bypass device", 0x30003, 0x155C, 0, false, false, false, true},
        {"pavil bypass device", 0x30002, 0x155D, 0, false, false, false, true},
        {"pavil VF", 0x30064, 0x10ED, 0, false, false, true, false},
        {"Pesvo VF", 0x30064, 0x57AD, 0, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starting from an all-zero adapter means that a null slot after the call is one the
        // filler did not set, which the checks against nullptr depend on.
        KEL_ADAPTER_STRUCTURE adapter{};
        adapter.MacType = c.MacCode;
        adapter.DeviceID = c.DeviceId;
        adapter.VendorID = 0x8086;
        // The filler takes the MAC code and IDs from the adapter and the access flags as an
        // argument, so the fields above must be written first.
        _KelTolvaFillAdapterOperations(&adapter, c.Flags);
        const KEL_ADAPTER_OPERATIONS& ops = adapter.Operations;
        // These three slots are required in every row, the VF rows included, whatever the flags.
        EXPECT_NE(ops.KelInitializeAdapter, nullptr);
        EXPECT_NE(ops.KelReleaseAdapter, nullptr);
        EXPECT_NE(ops.KelGetFifoSize, nullptr);
        // CsrWindow governs two slots, this check function and the 32-bit register reader below.
        // They must appear together, and both must be absent when the flag is ignored, as in the
        // second row.
        EXPECT_EQ(ops.KelCheckPciConfigCsrAccess != nullptr, c.CsrWindow);
        EXPECT_EQ(ops.KelReadMacRegister32 == &_KelCsrReadViaPciIo, c.CsrWindow);
        // The reader slot holds one function, so this and the CSR reader exclude each other. Rows
        // with both flags false require only that it is neither of the two.
        EXPECT_EQ(ops.KelReadMacRegister32 == &_KelBaseDriverReadRegister32, c.NativeRegisters);
        // For the rows that are not VFs this asks only that the reset is a different function, not
        // which one it is.
        EXPECT_EQ(ops.KelResetAdapter == &_KelTolvaResetVfAdapter, c.VfReset);
        // One bypass slot is looked at here. It must be set for 0x155C and 0x155D and stay null
        // for the other device IDs in the table.
        EXPECT_EQ(ops.KelBypassOperation346 != nullptr, c.Bypass);
    }
}

}  // namespace
}  // namespace tolva_tables_test
