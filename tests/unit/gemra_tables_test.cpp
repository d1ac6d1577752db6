// The `gemra` layer's tables without a device: the set-up of the four operation tables
// with its failure paths, the parameter steps, the API layer's answers for empty slots and
// the oldest MAC's register layout; and module 0's filler rows by MAC code, flags and
// device ID.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_families.h"
#include "adapters/module0/gemra_mbx.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemrix_chipset_flash.h"
#include "adapters/module0/gemrix_eee.h"
#include "adapters/module0/gemrix_fifo.h"
#include "adapters/module0/gemrix_flash.h"
#include "adapters/module0/gemrix_i.h"
#include "adapters/module0/gemrix_link.h"
#include "adapters/module0/gemrix_packet_buffer.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelregisters.h"

namespace gemra_tables_test {
namespace {

// Stands in for mapped registers where only a non-null address matters; EmptySlotAnswers also
// passes it to gemra_rar_set as the address argument. It is 16 bytes long, so a test that makes a
// step really access a register, say GEMRA_STATUS's neighbours at higher offsets, needs a larger
// buffer.
uint8_t FakeWindow[16];

// Builds a record as it stands before set-up: everything zeroed, so each function slot starts
// null, with just the device ID and the register address filled in. Passing false for Mapped
// leaves hw_addr null, which is the failure path of an unmapped device.
gemra_hw Record(uint16_t DeviceId, bool Mapped = true)
{
    gemra_hw hw{};
    hw.device_id = DeviceId;
    hw.hw_addr = Mapped ? FakeWindow : nullptr;
    return hw;
}

// The two failures stop the set-up at different depths, and the fields left behind show where. An
// unlisted ID ends it before a MAC type is chosen; a missing register address ends it after the
// type is stored but before a function slot is filled.
TEST(GemraTables, SetupFailsForUnlistedIdsAndUnmappedRegisters)
{
    gemra_hw unlisted = Record(0x1F42);
    EXPECT_EQ(gemra_setup_init_funcs(&unlisted, false), GEMRA_ERR_MAC_INIT);
    EXPECT_EQ(unlisted.mac.type, 0u);
    EXPECT_EQ(unlisted.mac.ops.init_params, nullptr);

    gemra_hw unmapped = Record(0x10C9, false);
    EXPECT_EQ(gemra_setup_init_funcs(&unmapped, false), GEMRA_ERR_CONFIG);
    EXPECT_EQ(unmapped.mac.type, uint32_t{gemra_mac_fespo});  // the type is set before the check
    // A successful set-up puts gemra_null_ops_generic here even without the parameter step, so a
    // null slot shows that the generic contents were not installed either.
    EXPECT_EQ(unmapped.mac.ops.reset_hw, nullptr);
}

// Without the parameter step only slot 0 of the tables the family supports changes from
// the generic contents.
TEST(GemraTables, SetupWithoutParametersInstallsTheFamilyStepsOnly)
{
    gemra_hw hw = Record(0x10C9);
    // The second argument, false, leaves the parameter steps installed but not run. That is why
    // reset_hw and the NVM read below still hold the generic placeholders instead of functions
    // that reach the hardware.
    ASSERT_EQ(gemra_setup_init_funcs(&hw, false), GEMRA_SUCCESS);
    EXPECT_EQ(hw.mac.ops.init_params, &gemra_init_mac_params_femar);
    EXPECT_EQ(hw.phy.ops.init_params, &gemra_init_phy_params_femar);
    EXPECT_EQ(hw.nvm.ops.init_params, &gemra_init_nvm_params_femar);
    EXPECT_EQ(hw.mbx.ops.init_params, &gemra_init_mbx_params_pf);
    EXPECT_EQ(hw.mac.ops.reset_hw, &gemra_null_ops_generic);
    EXPECT_EQ(hw.mac.ops.set_lan_id, &gemra_set_lan_id_multi_port_pcie);
    EXPECT_EQ(hw.mac.ops.rar_set, &gemra_rar_set_generic);
    // The generic contents leave these two slots null, so until a parameter step fills them the
    // API layer's answer for an empty slot applies: success for id_led_init, GEMRA_ERR_CONFIG for
    // set_eee.
    EXPECT_EQ(hw.mac.ops.id_led_init, nullptr);
    EXPECT_EQ(hw.mac.ops.set_eee, nullptr);
    EXPECT_EQ(hw.nvm.ops.read, &gemra_null_read_nvm);
    EXPECT_EQ(hw.nvm.ops.reload, &gemra_reload_nvm_generic);
    EXPECT_EQ(hw.mbx.ops.check_for_rst, &gemra_null_mbx_check_for_flag);
    EXPECT_EQ(hw.phy.ops.read_reg, &gemra_null_read_reg);
    EXPECT_EQ(hw.phy.ops.write_i2c_byte, &gemra_write_i2c_byte_null);

    // Each of the dapro family's five types installs the family's steps.
    for (const uint16_t id : {0x105E, 0x107D, 0x108B, 0x10D3, 0x150C}) {
        // A fresh record for each ID keeps pointers installed for the previous ID from satisfying
        // the checks of the next one.
        gemra_hw dapro = Record(id);
        EXPECT_EQ(gemra_setup_init_funcs(&dapro, false), GEMRA_SUCCESS);
        EXPECT_EQ(dapro.mac.ops.init_params, &gemra_init_mac_params_dapro);
        EXPECT_EQ(dapro.nvm.ops.init_params, &gemra_init_nvm_params_dapro);
        EXPECT_EQ(dapro.phy.ops.init_params, &gemra_init_phy_params_dapro);
    }
}

// The record is not set up first, so all four init_params slots are null and each API entry has to
// refuse. Filling the NVM table alone is then enough for the NVM step to succeed, since it does
// not depend on the other three tables.
TEST(GemraTables, ParameterStepsOfEmptySlots)
{
    gemra_hw hw = Record(0x10C9);
    // 7 differs both from the zero of a fresh record and from the 10 that a successful step
    // stores, so the checks can tell "left alone" from "written": 7 stays 7 after the refusal and
    // becomes 10 after the success.
    hw.nvm.spi_write_delay_ms = 7;
    EXPECT_EQ(gemra_init_nvm_params(&hw), GEMRA_ERR_CONFIG);
    EXPECT_EQ(hw.nvm.spi_write_delay_ms, 7u);  // untouched while the slot is empty
    EXPECT_EQ(gemra_init_mac_params(&hw), GEMRA_ERR_CONFIG);
    EXPECT_EQ(gemra_init_phy_params(&hw), GEMRA_ERR_CONFIG);
    EXPECT_EQ(gemra_init_mbx_params(&hw), GEMRA_ERR_CONFIG);
    gemra_init_nvm_ops_generic(&hw);
    EXPECT_EQ(gemra_init_nvm_params(&hw), GEMRA_SUCCESS);
    EXPECT_EQ(hw.nvm.spi_write_delay_ms, 10u);
}

// What each API entry answers when its slot is empty: the failures (-3) and the successes
// callers rely on.
TEST(GemraTables, EmptySlotAnswers)
{
    // No device ID, no register address and no set-up: each answer below has to come from the API
    // layer's own handling of a null slot.
    gemra_hw hw{};
    uint16_t word = 0;
    uint16_t speed = 0;
    gemra_nvm_protected_block block{};
    // The call is kept as a function object so that entries with different parameters fit one
    // table; Name is printed when an answer differs.
    struct Case {
        const char* Name;
        std::function<int32_t()> Call;
        int32_t Answer;
    };
    // The lambdas capture by reference and all work on the one hw above, which has to outlive the
    // table and keep its slots empty. The answers are not uniform: read_nvm fails while write_nvm
    // reports success, so success from an entry does not show that its slot was filled.
    // power_up_phy passes over its own empty slot and returns what setup_link answers, hence the
    // failure. check_mng_mode gives a truth value, mapped to 0 or 1 to fit the answer type.
    const Case cases[] = {
        {"read_nvm", [&] { return gemra_read_nvm(&hw, 0, 1, &word); }, GEMRA_ERR_CONFIG},
        {"write_nvm", [&] { return gemra_write_nvm(&hw, 0, 1, &word); }, GEMRA_SUCCESS},
        {"validate_nvm_checksum", [&] { return gemra_validate_nvm_checksum(&hw); }, GEMRA_ERR_CONFIG},
        {"update_nvm_checksum", [&] { return gemra_update_nvm_checksum(&hw); }, GEMRA_ERR_CONFIG},
        {"check_for_link", [&] { return gemra_check_for_link(&hw); }, GEMRA_ERR_CONFIG},
        {"reset_hw", [&] { return gemra_reset_hw(&hw); }, GEMRA_ERR_CONFIG},
        {"init_hw", [&] { return gemra_init_hw(&hw); }, GEMRA_ERR_CONFIG},
        {"setup_link", [&] { return gemra_setup_link(&hw); }, GEMRA_ERR_CONFIG},
        {"get_speed_and_duplex", [&] { return gemra_get_speed_and_duplex(&hw, &speed, &speed); }, GEMRA_ERR_CONFIG},
        {"set_eee", [&] { return gemra_set_eee(&hw, true, true, true); }, GEMRA_ERR_CONFIG},
        {"get_protected_block_size", [&] { return gemra_get_protected_block_size(&hw, &block, nullptr, 0); },
         GEMRA_ERR_CONFIG},
        {"read_protected_blocks", [&] { return gemra_read_protected_blocks(&hw, &block, 1, nullptr, 0); },
         GEMRA_ERR_CONFIG},
        {"power_up_phy (then setup_link)", [&] { return gemra_power_up_phy(&hw); }, GEMRA_ERR_CONFIG},
        {"get_bus_info", [&] { return gemra_get_bus_info(&hw); }, GEMRA_SUCCESS},
        {"led_on", [&] { return gemra_led_on(&hw); }, GEMRA_SUCCESS},
        {"id_led_init", [&] { return gemra_id_led_init(&hw); }, GEMRA_SUCCESS},
        {"rar_set", [&] { return gemra_rar_set(&hw, FakeWindow, 0); }, GEMRA_SUCCESS},
        {"read_phy_reg", [&] { return gemra_read_phy_reg(&hw, 2, &word); }, GEMRA_SUCCESS},
        {"acquire_phy", [&] { return gemra_acquire_phy(&hw); }, GEMRA_SUCCESS},
        {"phy_hw_reset", [&] { return gemra_phy_hw_reset(&hw); }, GEMRA_SUCCESS},
        {"get_thermal_sensor_data", [&] { return gemra_get_thermal_sensor_data(&hw); }, GEMRA_SUCCESS},
        {"check_mng_mode", [&] { return gemra_check_mng_mode(&hw) ? 1 : 0; }, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Call(), c.Answer) << c.Name;
    }
    gemra_clear_vfta(&hw);  // nothing happens for the empty slots without a result
    gemra_release_phy(&hw);
    gemra_reload_nvm(&hw);
}

// The oldest layout (MAC types 0 and 1): the listed offsets move, arrays keep their stride.
TEST(GemraTables, OldestLayoutTranslation)
{
    gemra_hw hw{};
    for (const uint32_t type : {uint32_t{gemra_mac_undefined}, uint32_t{gemra_mac_bogun}}) {
        hw.mac.type = type;
        // The base is translated first and the entry's offset added afterwards. Entry 3 of the
        // receive addresses lies 8 * 3 = 24 bytes into the array, so it ends up at 0x0040 + 24 =
        // 0x0058. Translating the sum instead would look up an offset other than the base that
        // this check covers.
        EXPECT_EQ(gemra_register_offset(&hw, GEMRA_RA) + 8 * 3, 0x0040u + 24);
        // An offset the old layout does not move comes back unchanged, so callers can pass any
        // register through the translation without sorting them first.
        EXPECT_EQ(gemra_register_offset(&hw, GEMRA_STATUS), GEMRA_STATUS);
        EXPECT_EQ(gemra_register_offset(&hw, 0x3418), 0x8018u);
    }
    hw.mac.type = gemra_mac_bohak;
    // For a type outside the old layout even an offset that moved above is returned as it is; the
    // type in the record alone switches the translation on.
    EXPECT_EQ(gemra_register_offset(&hw, GEMRA_RA), GEMRA_RA);
}

// The first two identifiers share everything above the low byte (0x01410C) and differ in bits 7:4,
// 0xD against 0x0, so a lookup that masked those bits away could not tell m88 from lummet. An
// identifier that matches nothing yields the undefined type, not an error code.
TEST(GemraTables, PhyTypeFromIdentifier)
{
    EXPECT_EQ(gemra_get_phy_type_from_id(0x01410CD0), uint32_t{gemra_phy_m88});
    EXPECT_EQ(gemra_get_phy_type_from_id(0x01410C00), uint32_t{gemra_phy_lummet});
    EXPECT_EQ(gemra_get_phy_type_from_id(0x015403A0), uint32_t{gemra_phy_fetru});
    EXPECT_EQ(gemra_get_phy_type_from_id(0x12345670), uint32_t{gemra_phy_undefined});
}

// The filler by MAC code, access method, flash road, native-driver flag and device ID.
TEST(GemrixFillerTest, RowsFollowTheirConditions)
{
    // The roads a row can expect. The loop below works out the actual road by comparing the
    // installed function pointers, without calling them.
    enum class Registers { Window, Csr, Ports, Driver };
    enum class Flash { None, BitBang, Window, Driver, Chipset, IoWindow };
    struct Case {
        const char* Name;
        uint64_t MacCode;
        uint16_t DeviceId;
        uint32_t Flags;
        bool FlashMapped;
        Registers Reads;
        Flash FlashReads;
        bool CsrCheck, NoOpReset, Msix;
        bool Driverless = false;  // the OS layer in native-driver mode
    };
    // Rows for the same part differ in one input at a time, so they read as a comparison. For code
    // 64 with a mapped flash window, no flag gives window reads, 0x2 gives bit-banging, 0x200 the
    // I/O window, and no flag in driverless mode bit-banging again. Flag 0x2 selects the CSR
    // window for codes 54 and 66 but not for 53 and 64.
    const Case cases[] = {
        {"fespo, mapped window, no flash window", 64, 0x10C9, 0, false, Registers::Window, Flash::BitBang, false, false, true},
        {"fespo, flash window", 64, 0x10C9, 0, true, Registers::Window, Flash::Window, false, false, true},
        {"fespo, 0x2: the window stays", 64, 0x10C9, 0x2, true, Registers::Window, Flash::BitBang, false, false, true},
        {"fetru, 0x2: the CSR window", 66, 0x1516, 0x2, false, Registers::Csr, Flash::BitBang, true, false, true},
        {"trubo, 0x2: the CSR window", 54, 0x1502, 0x2, false, Registers::Csr, Flash::Chipset, true, false, false},
        {"trub, 0x2: no CSR window", 53, 0x10EA, 0x2, false, Registers::Window, Flash::Chipset, false, false, false},
        {"fespo, 0x4: the ports", 64, 0x10C9, 0x4, false, Registers::Ports, Flash::BitBang, false, false, true},
        {"fetru, native driver", 66, 0x1516, 0x2000, true, Registers::Driver, Flash::Driver, false, false, true},
        {"fespo, 0x200: flash through the I/O window", 64, 0x10C9, 0x200, true, Registers::Window, Flash::IoWindow,
         false, false, true},
        {"hemdozesmer, 0x200: I/O-window reads", 40, 0x1096, 0x200, true, Registers::Window, Flash::IoWindow, false,
         false, false},
        {"jarko without a flash window", 70, 0x1533, 0, false, Registers::Window, Flash::None, false, false, true},
        {"bogun", 1, 0x1000, 0, true, Registers::Window, Flash::Window, false, false, false},
        {"fespo VF id", 65, 0x10CA, 0, false, Registers::Window, Flash::BitBang, false, true, true},
        {"kavro VF id", 68, 0x1520, 0, false, Registers::Window, Flash::BitBang, false, true, true},
        {"fespo without the diagnostic driver", 64, 0x10C9, 0, true, Registers::Window, Flash::BitBang, false, false,
         true, true},
    };
    // The driver mode is shared by the whole process and the loop changes it for each row, so the
    // value found here is kept to be put back at the end.
    const bool driverless = KelIsDriverlessMode();
    uint8_t flashWindow[4] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The filler keeps slots it does not decide, so reusing one adapter would let an earlier
        // row's functions show up in a later one.
        KEL_ADAPTER_STRUCTURE adapter{};
        adapter.MacType = c.MacCode;
        adapter.DeviceID = c.DeviceId;
        adapter.VendorID = 0x8086;
        adapter.BaseDriverDescriptor = -1;
        adapter.FlashInfo.MappedAddress = c.FlashMapped ? flashWindow : nullptr;
        // The mode has to be set before the filler runs, because the filler chooses by it: the
        // second and the last row differ in nothing else, and their flash reads go from the window
        // to bit-banging.
        KelSetJxDriverMode(!c.Driverless);
        _KelGemrixFillAdapterOperations(&adapter, c.Flags);
        const KEL_ADAPTER_OPERATIONS& ops = adapter.Operations;
        EXPECT_NE(ops.KelInitializeAdapter, nullptr);
        EXPECT_EQ(ops.KelStartAdapter, &_KelGemrixStartAdapter);
        EXPECT_EQ(ops.KelGetModuleId, &_KelGemrixGetModuleId);
        // Window is what remains when none of the three named functions matches, so a different
        // function or a null slot is also reported as Window.
        const Registers reads = ops.KelReadMacRegister32 == &_KelCsrReadViaPciIo          ? Registers::Csr
                                : ops.KelReadMacRegister32 == &_KelGemrixReadRegisterIo     ? Registers::Ports
                                : ops.KelReadMacRegister32 == &_KelBaseDriverReadRegister32 ? Registers::Driver
                                                                                            : Registers::Window;
        EXPECT_EQ(reads, c.Reads);
        // Null is tested first to keep None apart; after that, a function not named here counts as
        // Window.
        const Flash flash = ops.KelReadFlash8 == nullptr                     ? Flash::None
                            : ops.KelReadFlash8 == &_KelBitBangReadFlash8    ? Flash::BitBang
                            : ops.KelReadFlash8 == &_KelBaseDriverReadFlash8 ? Flash::Driver
                            : ops.KelReadFlash8 == &_KelVeldaReadFlash8      ? Flash::Chipset
                            : ops.KelReadFlash8 == &_KelGemrixReadFlash8Io   ? Flash::IoWindow
                                                                             : Flash::Window;
        EXPECT_EQ(flash, c.FlashReads);
        if (c.FlashReads == Flash::IoWindow) {
            // Hemdozesmer keeps its bit-banged writes on every road.
            EXPECT_EQ(ops.KelWriteFlash8, c.MacCode == 40 ? &_KelBitBangWriteFlash8 : &_KelGemrixWriteFlash8Io);
        }
        // These comparisons work in both directions: a false in the row demands that the slot be
        // empty, or that the reset be something other than the no-op.
        EXPECT_EQ(ops.KelCheckPciConfigCsrAccess != nullptr, c.CsrCheck);
        EXPECT_EQ(ops.KelResetAdapter == &_KelGemrixResetAdapterNoOp, c.NoOpReset);
        EXPECT_EQ(ops.KelGetMsixCapability != nullptr, c.Msix);
        // The packet-buffer size by generation, the EEE defaults kavro's and the FLSW parts';
        // elsewhere the rows stay empty (the dispatchers answer 0xC86A0003).
        const auto fifoSize = c.MacCode >= 70   ? &_KelGemrixGetFifoSize
                              : c.MacCode >= 66 ? &_KelGemrixGetFifoSizeFetru
                              : c.MacCode == 65 ? nullptr
                              : c.MacCode == 64 ? &_KelGemrixGetFifoSizeFespo
                                                : &_KelGemrixGetFifoSizeEarly;
        // The thresholds above are tested from the highest down. Code 68 fails 70 and meets 66, so
        // it expects the fetru getter; 65 expects an empty slot although 64 and 66 on either side
        // have one; 54, 53, 40 and 1 fall through to the early getter.
        EXPECT_EQ(ops.KelGetFifoSize, fifoSize);
        EXPECT_EQ(ops.KelGetLinkState, &_KelGemrixGetLinkState);
        // Among the rows above only jarko's code 70 meets this. Code 68, right after kavro's 67,
        // expects an empty slot.
        const bool eee = c.MacCode == 67 || (c.MacCode >= 70 && c.MacCode <= 72);
        EXPECT_EQ(ops.KelSetEeeDefaults, eee ? &_KelGemrixSetEeeDefaults : nullptr);
    }
    // The loop uses EXPECT, not ASSERT, so a failing row does not return before this line. The
    // next test sets no mode of its own and would otherwise run in the last row's driverless mode.
    KelSetJxDriverMode(!driverless);
}

// A later call rewrites what it decides and keeps the rest: selecting the ports after the
// native driver replaces the driver's register operations.
TEST(GemrixFillerTest, SelectingTheMethodRefillsTheRegisterSlots)
{
    // One adapter goes through both calls on purpose, since the subject is what the second call
    // does to slots the first one filled.
    KEL_ADAPTER_STRUCTURE adapter{};
    adapter.MacType = 64;
    adapter.DeviceID = 0x10C9;
    _KelGemrixFillAdapterOperations(&adapter, 0x2000);
    // Proves that the driver's function was really in the slot; without it, the check after the
    // second call could pass with nothing having been replaced.
    ASSERT_EQ(adapter.Operations.KelReadMacRegister32, &_KelBaseDriverReadRegister32);
    _KelGemrixFillAdapterOperations(&adapter, 0x4);
    EXPECT_EQ(adapter.Operations.KelReadMacRegister32, &_KelGemrixReadRegisterIo);
    EXPECT_EQ(adapter.Operations.KelGetBaseDriverFlashOffset, &_KelGemrixGetBaseDriverFlashOffset);
}

}  // namespace
}  // namespace gemra_tables_test
