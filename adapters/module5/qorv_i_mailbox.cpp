// Module 5's slots for the EEPROM-mailbox PHY of device 0x37D3: finding it behind one of
// the I2C ports (the one whose MDIO/I2C select register shows bit 0), and its reset, which
// makes it load its EEPROM again.
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_extphy.h"
#include "adapters/module5/qorv_phy.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmailboxphy.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_DETECT = 0x200;
constexpr uint32_t MASK_TRACE = 0x10000;
constexpr uint32_t MASK_RESET = 0x180;
constexpr uint32_t I2C_SELECT = 1u << 0;
constexpr uint32_t I2C_PORTS = 4;
constexpr uint32_t SETTLE_MS = 100;

}  // namespace

KEL_STATUS _KelQorvCortinaDetectI2CPhyEeprom(KEL_ADAPTER_HANDLE Handle, KEL_PHY_EEPROM_INFO*)
{
    qorv_module_context* c = _KelQorvGetContext(Handle);
    if (c == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->ExternalPhy.EepromDetected != 0) {
        KelDebugPrint(MASK_DETECT,
                      "Cortina PHY already detected at port 0x%X. Skipping detection - using previous values.\n",
                      c->module.link.i2c_bit_bang_port);
        return KEL_SUCCESS;
    }
    KEL_STATUS status = KelAcquirePhyInterface(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_DETECT, "Can't acquire PHY interface during Cortina PHY discovery\n");
        return status;
    }
    KelDelayMilliseconds(SETTLE_MS);
    // No port with its I2C select bit is no PHY found, as the detection itself says.
    status = KEL_STATUS_MAILBOX_NOT_FOUND;
    const bool upward = c->hw.port < 2;
    uint32_t port = 0;
    for (uint32_t step = 0; step < I2C_PORTS; step++) {
        port = upward ? step : I2C_PORTS - 1 - step;
        uint32_t select = 0;
        if (KelReadMacRegister32(Handle, QORV_MDIO_ADDRESSES + 4 * port, &select) != KEL_SUCCESS ||
            (select & I2C_SELECT) == 0) {
            continue;
        }
        c->module.link.i2c_bit_bang_port = static_cast<uint8_t>(port);
        status = _KelCortinaDetectI2CPhyEeprom(Handle);
        if (status == KEL_SUCCESS) {
            KelDebugPrint(MASK_DETECT, "Detected Cortina PHY at port 0x%X\n", port);
            break;
        }
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_DETECT, "Can't detected Cortina PHY at port 0x%X\n", port);
    }
    KelReleasePhyInterface(Handle);
    KelDebugPrint(MASK_TRACE, "Leaving: %s with status 0x%X\n", __func__, status);
    return status;
}

KEL_STATUS _KelQorvCortinaResetPhy(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS status = KelAcquirePhyInterface(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESET, "Can't disable link management.\n");
        return status;
    }
    status = _KelCortinaReloadPhyEeprom(Handle);
    KelReleasePhyInterface(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESET, "Can't Reset PHY.\n");
    }
    return status;
}
