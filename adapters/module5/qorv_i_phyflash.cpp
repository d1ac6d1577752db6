// Module 5's slots for boards whose external PHY has its own flash: every flash operation
// runs at the MDIO address where the flash answered, detection searches the other PHY
// ports when the current one has none, the PHY reset walks the PHY ports, and the PHY's
// link LED blinks for the adapter LED.
#include "adapters/module5/qorv_i_extphy.h"

#include <functional>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_phy.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelphyflash.h"

namespace {

constexpr uint32_t MASK_PHY_FLASH = 0x180;
constexpr uint32_t MASK_UPDATE = 0x80000;
constexpr uint32_t RESET_SETTLE_MS = 500;
constexpr uint32_t PHY_PORTS = 4;
constexpr KEL_STATUS KEL_STATUS_QORV_LED_FAILED = 0xC86A0004;

qorv_module_context* Context(KEL_ADAPTER_HANDLE Handle) { return _KelQorvGetContext(Handle); }

// Selects Address for the run of Work and the address that was current again afterwards,
// whatever Work answered.
KEL_STATUS AtAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const std::function<KEL_STATUS()>& Work)
{
    const uint32_t current = KelGetPhyAddress(Handle);
    KelSetPhyAddress(Handle, Address);
    const KEL_STATUS status = Work();
    KelSetPhyAddress(Handle, current);
    return status;
}

// A flash operation at the address where the flash answered.
KEL_STATUS AtPhyFlash(KEL_ADAPTER_HANDLE Handle, const std::function<KEL_STATUS()>& Work)
{
    qorv_module_context* c = Context(Handle);
    if (c == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = AtAddress(Handle, c->module.link.phy_flash_address, Work);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_FLASH, "Can't write PHY flash image.\n");
    }
    return status;
}

// The MDIO addresses of the PHY ports (filled on first use).
uint32_t PortAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Port)
{
    KelGetPhyAddress(Handle);
    return Context(Handle)->module.link.phy_addresses[Port & 3];
}

}  // namespace

KEL_STATUS _KelQorvWritePhyFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    return AtPhyFlash(Handle, [&] { return _KelAquantiaWritePhyFlash8(Handle, Offset, Value); });
}

KEL_STATUS _KelQorvReadPhyFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    return AtPhyFlash(Handle, [&] { return _KelAquantiaReadPhyFlash8(Handle, Offset, Value); });
}

KEL_STATUS _KelQorvReadPhyFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t BufferSize,
                                     KEL_PROGRESS_CALLBACK Progress)
{
    return AtPhyFlash(Handle, [&] { return _KelAquantiaReadPhyFlashImage(Handle, Buffer, BufferSize, Progress); });
}

KEL_STATUS _KelQorvErasePhyFlash(KEL_ADAPTER_HANDLE Handle)
{
    return AtPhyFlash(Handle, [&] { return _KelAquantiaErasePhyFlash(Handle); });
}

KEL_STATUS _KelQorvWritePhyFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint8_t Flag,
                                      KEL_PROGRESS_CALLBACK Progress)
{
    KEL_STATUS status = _KelQorvStartUpdateFlow(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = AtPhyFlash(Handle, [&] { return _KelAquantiaWritePhyFlashImage(Handle, Image, Size, Flag, Progress); });
    const KEL_STATUS ended = _KelQorvCompleteUpdate(Handle);
    if (ended != KEL_SUCCESS) {
        KelDebugPrint(MASK_UPDATE, "Failed to end update step.\n");
    }
    return status != KEL_SUCCESS ? status : ended;
}

KEL_STATUS _KelQorvDetectPhyFlash(KEL_ADAPTER_HANDLE Handle, KEL_PHY_FLASH_INFO*)
{
    qorv_module_context* c = Context(Handle);
    if (c == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_link_state& link = c->module.link;
    const uint32_t current = KelGetPhyAddress(Handle);
    KEL_STATUS status = _KelAquantiaDetectPhyFlash(Handle);
    if (status == KEL_STATUS_PHY_FLASH_NOT_PRESENT) {
        KelDebugPrint(MASK_PHY_FLASH, "Can't detect PHY flash on current PHY port.\n");
    } else if (status != KEL_SUCCESS) {
        return status;
    } else {
        link.phy_flash_address = current;
    }
    if (Handle->ExternalPhy.FlashDetected != 0) {
        return status;
    }
    KelDebugPrint(MASK_PHY_FLASH, "Searching for flash on other PHY port.\n");
    const bool upward = c->hw.port < 2;
    for (uint32_t step = 0; step < PHY_PORTS; step++) {
        const uint32_t port = upward ? step : PHY_PORTS - 1 - step;
        const uint32_t address = PortAddress(Handle, port);
        KelSetPhyAddress(Handle, address);
        status = _KelAquantiaDetectPhyFlash(Handle);
        if (status == KEL_STATUS_PHY_FLASH_NOT_PRESENT) {
            KelDebugPrint(MASK_PHY_FLASH, "Can't detect PHY flash on PHY port %d.\n", port);
            continue;
        }
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_PHY_FLASH, "Error occurs during searching for PHY flash on port %d.\n", port);
            break;
        }
        if (Handle->ExternalPhy.FlashDetected != 0) {
            KelDebugPrint(MASK_PHY_FLASH, "PHY flash found on port %d.\n", port);
            link.phy_flash_address = address;
            break;
        }
    }
    KelSetPhyAddress(Handle, current);
    return status;
}

KEL_STATUS _KelQorvAqantiaResetPhy(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* c = Context(Handle);
    if (c == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t current = KelGetPhyAddress(Handle);
    KEL_STATUS status = KelAcquirePhyInterface(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t select = 0;
    const uint32_t offset = QORV_MDIO_ADDRESSES + 4u * (c->hw.function_caps.mdio_port_num & 3);
    status = _KelQorvAreRegistersAccessible(Handle) ? KelReadMacRegister32(Handle, offset, &select)
                                                    : _KelQorvReadRegisterViaAq(Handle, offset, &select);
    const uint32_t ports = status == KEL_SUCCESS ? (select >> 1) & 0xF : 0;
    // A pass over the PHY ports of the mask; the first failure is its answer.
    auto pass = [&] {
        KEL_STATUS first = KEL_SUCCESS;
        for (uint32_t port = 0; port < PHY_PORTS; port++) {
            if ((ports & (1u << port)) == 0) {
                continue;
            }
            KelSetPhyAddress(Handle, PortAddress(Handle, port));
            const KEL_STATUS result = _KelResetExternalPhy(Handle);
            if (first == KEL_SUCCESS) {
                first = result;
            }
        }
        return first;
    };
    if (status == KEL_SUCCESS && pass() != KEL_SUCCESS) {
        status = pass();
    }
    KelSetPhyAddress(Handle, current);
    KelReleasePhyInterface(Handle);
    KelDelayMilliseconds(RESET_SETTLE_MS);
    return status;
}

KEL_STATUS _KelQorvBlinkPhyLed(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t IntervalMilliseconds)
{
    qorv_module_context* c = Context(Handle);
    if (c == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return qorv_blink_phy_link_led(&c->hw, Seconds, IntervalMilliseconds) == QORV_STATUS_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_QORV_LED_FAILED;
}
