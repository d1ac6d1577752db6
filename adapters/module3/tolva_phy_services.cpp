// Module 3's PHY-level services over the `tolva` layer: the PHY's address, identifier and
// registers (MMD 1 unless a device is given), its reset with the over-temperature guard
// lifted, the PHY interface taken under the port's PHY semaphore, the cage module's I2C
// bytes, the identification LED and the interrupt mask.
#include "adapters/module3/tolva_phy_services.h"

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_phy.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr KEL_STATUS STATUS_HARDWARE_FAILED = 0xC86A2019;
constexpr KEL_STATUS STATUS_PHY_RESET_FAILED = 0xC86A2005;
constexpr KEL_STATUS STATUS_NOT_IMPLEMENTED = 0xC86A0003;
constexpr KEL_STATUS STATUS_TIMEOUT = 0xC86A0004;
constexpr KEL_STATUS STATUS_FEATURE_NOT_ENABLED = 0xC86A0005;
constexpr uint32_t MASK_PHY = 0x800;
constexpr uint32_t MASK_ERRORS = 0x180;
constexpr uint32_t PHY_INTERFACE_SEMAPHORE = 0x40000000;
constexpr uint32_t MAX_PHY_ADDRESS = 31;
constexpr uint32_t REG_EIMS = 0x00880;
constexpr uint32_t REG_EIMC = 0x00888;
constexpr uint32_t REG_EICR = 0x00800;
constexpr uint32_t REG_EIAM = 0x00810;
constexpr uint32_t REG_EIMC_EX = 0x11068;
constexpr uint32_t PENKOEM_EXT_T_ID = 0x01540240;

tolva_hw* HwOf(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? &context->Hardware : nullptr;
}

KEL_STATUS Hardware(int32_t Status) { return Status == TOLVA_SUCCESS ? KEL_SUCCESS : STATUS_HARDWARE_FAILED; }

// The identification LED of the model: 2, but 0 on PenkoEM_x and on PenkoEM_a beside
// other PHYs than its external 10GBASE-T ones.
uint32_t IdentificationLed(KEL_ADAPTER_HANDLE Handle, tolva_hw* hw)
{
    if (Handle->MacType == KEL_TOLVA_MAC_PENKOEM_X) {
        return 0;
    }
    if (Handle->MacType == KEL_TOLVA_MAC_PENKOEM_A) {
        return hw->phy.id - PENKOEM_EXT_T_ID < 3 ? 2 : 0;
    }
    return 2;
}

}  // namespace

uint32_t _KelTolvaGetPhyAddress(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    return hw != nullptr ? hw->phy.addr : 0xFFFFFFFF;
}

KEL_STATUS _KelTolvaSetPhyAddress(KEL_ADAPTER_HANDLE Handle, uint32_t PhyAddress)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr || PhyAddress > MAX_PHY_ADDRESS) {
        return 1;
    }
    hw->phy.addr = PhyAddress;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaGetPhyId(KEL_ADAPTER_HANDLE Handle, uint32_t* PhyId)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr || PhyId == nullptr) {
        return 1;
    }
    if (hw->phy.id == 0) {
        tolva_identify_phy(hw);
    }
    *PhyId = hw->phy.id;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaReadPhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Offset, uint16_t* Value)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        return 1;
    }
    return Hardware(tolva_read_phy_reg(hw, Offset, Device, Value));
}

KEL_STATUS _KelTolvaReadPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return _KelTolvaReadPhyRegister16Ex(Handle, TOLVA_MDIO_MMD_PMA_PMD, Offset, Value);
}

KEL_STATUS _KelTolvaWritePhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Offset, uint16_t Value)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return Hardware(tolva_write_phy_reg(hw, Offset, Device, Value));
}

KEL_STATUS _KelTolvaWritePhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return _KelTolvaWritePhyRegister16Ex(Handle, TOLVA_MDIO_MMD_PMA_PMD, Offset, Value);
}

KEL_STATUS _KelTolvaResetPhy(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KelDebugPrint(MASK_PHY, "Calling into shared code to reset the PHY\n");
    // A PHY trace asked for shows the layer's messages of the reset too.
    const bool traced = (KelGetDebugMask() & MASK_PHY) != 0;
    if (traced) {
        _KelPushDebugMask(KelGetDebugMask() | KEL_DEBUG_SHARED_CODE);
    }
    hw->phy.reset_if_overtemp = 1;
    const int32_t status = tolva_reset_phy(hw);
    hw->phy.reset_if_overtemp = 0;
    if (traced) {
        _KelPopDebugMask();
    }
    return status == TOLVA_SUCCESS ? KEL_SUCCESS
           : status == TOLVA_NOT_IMPLEMENTED ? STATUS_NOT_IMPLEMENTED
                                             : STATUS_PHY_RESET_FAILED;
}

KEL_STATUS _KelTolvaAcquirePhyInterfaceOwnership(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering: %s\n", __func__);
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (tolva_read_reg(hw, tolva_mval(hw, TOLVA_MVAL_SWFW_SYNC)) != 0) {
        return KEL_SUCCESS;
    }
    for (int attempt = 0; attempt < 10; attempt++) {
        if (tolva_acquire_swfw_semaphore(hw, hw->phy.phy_semaphore_mask | PHY_INTERFACE_SEMAPHORE) == TOLVA_SUCCESS) {
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(10);
    }
    KelDebugPrint(MASK_ERRORS, "Error: Unable to acquire SW semaphore\n");
    return STATUS_TIMEOUT;
}

KEL_STATUS _KelTolvaReleasePhyInterfaceOwnership(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering: %s\n", __func__);
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (tolva_read_reg(hw, tolva_mval(hw, TOLVA_MVAL_SWFW_SYNC)) != 0) {
        tolva_release_swfw_semaphore(hw, hw->phy.phy_semaphore_mask | PHY_INTERFACE_SEMAPHORE);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaGetExternalPhyFirmwareVersion(KEL_ADAPTER_HANDLE Handle, uint16_t* Version)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Version == nullptr) {
        return 1;
    }
    if (hw->phy.type != tolva_phy_tn && hw->phy.type != tolva_phy_copper_t) {
        return STATUS_FEATURE_NOT_ENABLED;
    }
    return Hardware(tolva_get_phy_firmware_version(hw, Version));
}

KEL_STATUS _KelTolvaReadI2CByte(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t DeviceAddress, uint8_t* Value)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr || Value == nullptr) {
        return 1;
    }
    return Hardware(tolva_read_i2c_byte(hw, Offset, DeviceAddress, Value));
}

KEL_STATUS _KelTolvaWriteI2CByte(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t DeviceAddress, uint8_t Value)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return 1;
    }
    return Hardware(tolva_write_i2c_byte(hw, Offset, DeviceAddress, Value));
}

KEL_STATUS _KelTolvaReadI2CEeprom8(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Value)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr || Value == nullptr) {
        return 1;
    }
    return Hardware(tolva_read_i2c_eeprom(hw, Offset, Value));
}

KEL_STATUS _KelTolvaWriteI2CEeprom8(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Value)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return 1;
    }
    return Hardware(tolva_write_i2c_eeprom(hw, Offset, Value));
}

KEL_STATUS _KelTolvaSetAdapterLed(KEL_ADAPTER_HANDLE Handle, uint8_t On)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t led = IdentificationLed(Handle, hw);
    if (On != 0) {
        tolva_led_on(hw, led);
    } else {
        tolva_led_off(hw, led);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaEnableInterrupts(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Enable) {
        tolva_write_reg(hw, REG_EIMS, 0xFFFFFFFF);
        return KEL_SUCCESS;
    }
    tolva_write_reg(hw, REG_EIAM, 0);
    KelDelayMicroseconds(1);
    tolva_write_reg(hw, REG_EIMC, 0xFFFFFFFF);
    KelDelayMicroseconds(1);
    tolva_read_reg(hw, REG_EICR);
    KelDelayMicroseconds(1);
    tolva_write_reg(hw, REG_EIMC_EX, 0xFFFFF);
    KelDelayMicroseconds(1);
    return KEL_SUCCESS;
}

// ---- combined I2C, paged registers, PHY reset veto, blinking, throttling, MAC address ----

namespace {

constexpr uint32_t INIT_PHY_RESET_VETO = 0x10;
constexpr uint32_t REG_MMNGC = 0x042D0;
constexpr uint32_t MMNGC_VETO = 0x1;
constexpr uint32_t LAST_PAGE = 14;
constexpr uint32_t PAGE_SELECT_REGISTER = 1;
constexpr uint32_t PAGE_SEMAPHORE = 0x8;  // the MAC registers' resource
constexpr uint32_t REG_LEDCTL = 0x00200;
constexpr uint32_t LED_BLINK_LINK_UP = 0x4E;
constexpr uint16_t BLINK_LED_PAVIL_DEVICE = 0x154A;
constexpr uint32_t PHY_LED_REGISTER = 0xC430;
constexpr uint32_t PHY_VENDOR_DEVICE = 30;
constexpr uint32_t EITR_LOW = 0x00820;
constexpr uint32_t EITR_HIGH = 0x12300;
constexpr uint32_t EITR_LOW_VECTORS = 24;
constexpr uint32_t EITR_CLEARED = 0xF007;
constexpr uint32_t FPGA_THROTTLE_LIMIT = 511;

bool ExternalPhyLeds(uint16_t DeviceId) { return DeviceId == 0x15AD || DeviceId == 0x15C8; }

}  // namespace

KEL_STATUS _KelTolvaReadI2CCombined(KEL_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t* Value,
                                    uint8_t DeviceAddress)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr || Value == nullptr) {
        return 1;
    }
    return Hardware(tolva_read_link(hw, DeviceAddress, Register, Value));
}

KEL_STATUS _KelTolvaWriteI2CCombined(KEL_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t Value,
                                     uint8_t DeviceAddress)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return 1;
    }
    return Hardware(tolva_write_link(hw, DeviceAddress, Register, Value));
}

// The analog registers of a page: pavek has one page; the later models select the page
// in analog register 1 under the MAC registers' semaphore.
template <typename Access>
KEL_STATUS PagedAccess(KEL_ADAPTER_HANDLE Handle, uint32_t Page, Access&& Run)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return 1;
    }
    if (Handle->MacType == KEL_TOLVA_MAC_PAVEK) {
        return Hardware(Run(hw));
    }
    if (Page > LAST_PAGE) {
        return 1;
    }
    const int32_t taken = tolva_acquire_swfw_semaphore(hw, PAGE_SEMAPHORE);
    if (taken != TOLVA_SUCCESS) {
        return Hardware(taken);
    }
    int32_t status = tolva_write_analog_reg8(hw, PAGE_SELECT_REGISTER, static_cast<uint8_t>(Page));
    if (status == TOLVA_SUCCESS) {
        status = Run(hw);
    }
    tolva_release_swfw_semaphore(hw, PAGE_SEMAPHORE);
    return Hardware(status);
}

KEL_STATUS _KelTolvaReadAnalogRegister8(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint8_t* Value)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr || Value == nullptr) {
        return 1;
    }
    return Hardware(tolva_read_analog_reg8(hw, Register & 0xFF, Value));
}

KEL_STATUS _KelTolvaWriteAnalogRegister8(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint8_t Value)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return 1;
    }
    return Hardware(tolva_write_analog_reg8(hw, Register & 0xFF, Value));
}

KEL_STATUS _KelTolvaReadPagedRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register, uint8_t* Value)
{
    if (Value == nullptr) {
        return 1;
    }
    return PagedAccess(Handle, Page, [&](tolva_hw* hw) { return tolva_read_analog_reg8(hw, Register & 0xFF, Value); });
}

KEL_STATUS _KelTolvaWritePagedRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register, uint8_t Value)
{
    return PagedAccess(Handle, Page, [&](tolva_hw* hw) { return tolva_write_analog_reg8(hw, Register & 0xFF, Value); });
}

bool _KelTolvaIsPhyResetBlocked(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr || (Handle->InitFlags & INIT_PHY_RESET_VETO) == 0) {
        return false;
    }
    return (tolva_read_reg(hw, REG_MMNGC) & MMNGC_VETO) != 0;
}

KEL_STATUS _KelTolvaBlinkAdapterLed(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t IntervalMilliseconds)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t saved = tolva_read_reg(hw, REG_LEDCTL);
    if (hw->phy.id == 0) {
        tolva_identify_phy(hw);
    }
    // The LED the identification blinks is taken from link-up duty first.
    if (Handle->MacType == KEL_TOLVA_MAC_PEMRA) {
        tolva_write_reg(hw, REG_LEDCTL, (saved & ~0xFFu) | LED_BLINK_LINK_UP);
    } else if (Handle->MacType == KEL_TOLVA_MAC_PAVIL && hw->device_id == BLINK_LED_PAVIL_DEVICE) {
        tolva_write_reg(hw, REG_LEDCTL, (saved & ~0xFF00u) | LED_BLINK_LINK_UP << 8);
    }
    const uint32_t phyLed = PHY_LED_REGISTER + IdentificationLed(Handle, hw);
    uint16_t phySaved = 0;
    if (ExternalPhyLeds(hw->device_id)) {
        tolva_read_phy_reg(hw, phyLed, PHY_VENDOR_DEVICE, &phySaved);
        tolva_write_phy_reg(hw, phyLed, PHY_VENDOR_DEVICE, 0);
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (Seconds != 0 && IntervalMilliseconds != 0) {
        bool on = true;
        for (uint64_t elapsed = 0; elapsed < uint64_t{Seconds} * 1000; elapsed += IntervalMilliseconds) {
            status = _KelTolvaSetAdapterLed(Handle, on ? 1 : 0);
            on = !on;
            KelDelayMilliseconds(IntervalMilliseconds);
        }
    }
    status = _KelTolvaSetAdapterLed(Handle, 0);
    tolva_write_reg(hw, REG_LEDCTL, saved);
    if (ExternalPhyLeds(hw->device_id)) {
        tolva_write_phy_reg(hw, phyLed, PHY_VENDOR_DEVICE, phySaved);
    }
    return status;
}

KEL_STATUS _KelTolvaSetInterruptThrottleRate(KEL_ADAPTER_HANDLE Handle, uint32_t Vector, uint32_t Interval)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->MacType == KEL_TOLVA_MAC_PEMRA && KelIsFpgaDevice(Handle)) {
        Interval = Interval * 3 > FPGA_THROTTLE_LIMIT ? FPGA_THROTTLE_LIMIT : Interval * 3;
    }
    const uint32_t reg = Vector < EITR_LOW_VECTORS ? EITR_LOW + 4 * Vector : EITR_HIGH + 4 * (Vector - EITR_LOW_VECTORS);
    return KelWriteMacRegister32(Handle, reg, (Interval << 3) & ~EITR_CLEARED);
}

KEL_STATUS _KelTolvaReadAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* Address)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr || Address == nullptr) {
        return 1;
    }
    return static_cast<KEL_STATUS>(tolva_get_mac_addr(hw, Address));
}
