// Initialisation and release of a module-0 physical function: the module context, the
// register windows, the choice of the register-access method, the hardware layer's set-up,
// the flash address, the default link settings and the queue records; start, stop and the
// hardware initialisation that the first start runs.
#include "adapters/module0/gemrix_i.h"

#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_i2c.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"
#include "adapters/module0/gemra_shadow_ram.h"
#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_flash.h"
#include "adapters/module0/gemrix_flash_modules.h"
#include "adapters/module0/gemrix_offload.h"
#include "adapters/module0/gemrix_phy.h"
#include "adapters/module0/gemrix_phy_services.h"
#include "adapters/module0/gemrix_txrx.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelotp.h"
#include "kel/src/kelwindows.h"
#include "kel/src/pci_i.h"

namespace {

constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t MASK_INIT_ENTRY = 0x10200;
constexpr uint32_t MASK_RELEASE = 0x400;
constexpr uint32_t MASK_HARDWARE = 0x800;
constexpr uint32_t MASK_HARDWARE_ENTRY = 0x10800;
constexpr uint32_t MASK_FLASH = 0x80200;

constexpr uint32_t BAR_MEMORY = KEL_BAR_TYPE_MEMORY;
constexpr uint32_t MAX_PACKET_SIZE = 16384;
constexpr uint32_t PM_CONTROL_DWORD = 0x33;
constexpr uint32_t PM_CONTROL_DWORD_JESKO = 0x11;
constexpr uint32_t PM_STATE_MASK = 0x3;
constexpr uint32_t REG_FLASH_DECODE_FETRU = 0x5BBC;
constexpr uint32_t REG_FLASH_DECODE_LATER = 0x5BFC;
constexpr uint32_t FLASH_DECODE_BITS = 0x2700;
constexpr uint32_t REG_FLASH_ID_JARKO = 0x12068;
constexpr uint32_t REG_CTRL_EXT = 0x18;
constexpr uint32_t CTRL_EXT_I2C_ENABLED = 0x02000000;
constexpr uint32_t PHY_ID_POWER_UP = 0x01410DC0;
constexpr uint32_t MEDIA_SWAP_PHY_ID = 0x01410C90;
constexpr uint32_t EMULATION_M88_PHY_ID = 0x01410CD0;
constexpr uint32_t PHY_CONTROL = 0;
constexpr uint32_t TWO_QUEUE_PAGE = 0x308;
constexpr uint32_t TWO_QUEUE_REGISTER = 0x13;
constexpr uint16_t PHY_CONTROL_POWER_DOWN = 1u << 11;
constexpr uint32_t PHY_TYPE_WOSK_3 = gemra_phy_wosk_3;
constexpr uint64_t MEDIA_FIBER = 1;

// The PHY writes of MAC code 40 with a wosk_3 PHY.
struct PHY_WRITE {
    uint32_t Register;
    uint16_t Value;
};
constexpr PHY_WRITE HEMDOZESMER_PHY_SCRIPT[] = {
    {0x0000, 0x8000}, {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0}, {0x2010, 0x10B0},
    {0x2011, 0x0000}, {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE}, {0x2F70, 0x29E4}, {0x001F, 0x0000},
    {0x0000, 0x0140}, {0x1F30, 0x1606}, {0x1F31, 0xB814}, {0x1F35, 0x012A}, {0x1F3E, 0x0067}, {0x1F54, 0x0065},
    {0x1F55, 0x002A}, {0x1F56, 0x002A}, {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210},
    {0x1895, 0x0003}, {0x1796, 0x0008}, {0x1F98, 0xD008}, {0x187A, 0x0800}, {0x001F, 0x0000}, {0x0000, 0x1340},
};

bool CodeIn(uint64_t Code, uint64_t First, uint64_t Last) { return Code >= First && Code <= Last; }
bool IsChipsetLan(uint64_t Code) { return CodeIn(Code, KEL_GEMRIX_MAC_VELDA, KEL_GEMRIX_MAC_TRUB_G9); }
bool HasTxRx(uint32_t Flags) { return (Flags & GEMRIX_INIT_TX_RX) != 0; }
bool NativeDriverAsked(const KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Flags)
{
    return (Flags & GEMRIX_INIT_BASE_DRIVER) != 0 ||
           ((Flags & GEMRIX_INIT_BASE_DRIVER_IF_NATIVE) != 0 && Adapter->ExclusiveResources != 0);
}

// The windows initialisation mapped: registers, the second window and the flash window.
void UnmapWindows(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KelUnmapAdapterWindow(&Adapter->RegisterWindow, &Adapter->RegisterWindowPhysical, GEMRIX_REGISTER_WINDOW_SIZE);
    Adapter->RegisterWindowSize = 0;
    KelUnmapAdapterWindow(&Adapter->SecondWindow, &Adapter->SecondWindowPhysical, GEMRIX_AUX_WINDOW_SIZE);
    _KelGemrixUnmapFlashWindow(Adapter);
}

// Frees what initialisation made: the queue records, the windows, the configuration-window
// lock and the context, whose field in the adapter is cleared.
void FreeInterface(KEL_ADAPTER_STRUCTURE* Adapter)
{
    auto* context = static_cast<KEL_GEMRIX_INTERFACE*>(Adapter->ModuleContext);
    if (context != nullptr) {
        KEL_FREE(context->TxQueues);
        KEL_FREE(context->RxQueues);
        KEL_FREE(context);
    }
    Adapter->ModuleContext = nullptr;
    UnmapWindows(Adapter);
    KelReleasePciIoWindow(Adapter);
}

// Step 6: MAC codes 55, 57-62 and 72 must be in D0.
KEL_STATUS CheckPowerState(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint64_t code = Adapter->MacType;
    if (code == KEL_GEMRIX_MAC_TRUB_SKEL) {
        uint32_t control = 0;
        KelReadPciConfig32(Adapter->Location, PM_CONTROL_DWORD, &control);
        if ((control & PM_STATE_MASK) != 0) {
            KelDebugPrint(MASK_INIT, "Resources not available - D3 state\n");
            return KEL_STATUS_GEMRIX_RESOURCE_UNAVAILABLE;
        }
        return KEL_SUCCESS;
    }
    if (!CodeIn(code, KEL_GEMRIX_MAC_TRUB_DREL, KEL_GEMRIX_MAC_TRUB_G9) && code != KEL_GEMRIX_MAC_JESKO) {
        return KEL_SUCCESS;
    }
    const uint32_t dword = code == KEL_GEMRIX_MAC_JESKO ? PM_CONTROL_DWORD_JESKO : PM_CONTROL_DWORD;
    uint32_t control = 0;
    KelReadPciConfig32(Adapter->Location, dword, &control);
    if ((control & PM_STATE_MASK) == 0) {
        return KEL_SUCCESS;
    }
    KelWritePciConfig32(Adapter->Location, dword, control & ~PM_STATE_MASK);
    KelDelayMilliseconds(1);
    KelReadPciConfig32(Adapter->Location, dword, &control);
    if ((control & PM_STATE_MASK) != 0) {
        KelDebugPrint(MASK_INIT, "Couldn't move the device to D0, resource is unavailable\n");
        return KEL_STATUS_GEMRIX_RESOURCE_UNAVAILABLE;
    }
    return KEL_SUCCESS;
}

// Step 9: the configuration-space window when the window is absent or another method was
// asked, then the I/O ports; KEL_SUCCESS with the flags the adapter keeps.
KEL_STATUS ChooseAccessMethod(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t* Flags)
{
    const uint32_t method = *Flags & GEMRIX_INIT_ACCESS_METHOD_MASK;
    if ((Adapter->RegisterWindow != nullptr && method == 0) || NativeDriverAsked(Adapter, *Flags)) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_INIT, "Device could not get mapped memory address or access CSR via PCI I/O or Port I/O was "
                             "forced\n");
    uint32_t flags = (*Flags & ~GEMRIX_INIT_ACCESS_PORTS) | GEMRIX_INIT_ACCESS_CSR;
    _KelGemrixFillAdapterOperations(Adapter, flags);
    if (!KelCheckPciConfigCsrAccess(Adapter)) {
        flags = (*Flags & ~GEMRIX_INIT_ACCESS_CSR) | GEMRIX_INIT_ACCESS_PORTS;
        _KelGemrixFillAdapterOperations(Adapter, flags);
        if (KelIsPortIoSupported() == 0 || Adapter->IoPortBase == 0 || KelRequestPortIoRange() != KEL_SUCCESS ||
            _KelGemrixTestRegisterPortIoAccess(Adapter) != KEL_SUCCESS) {
            return KEL_STATUS_GEMRIX_INIT_FAILED;
        }
    }
    *Flags = flags;
    Adapter->InitFlags = flags;
    return KEL_SUCCESS;
}

void PrepareHardware(KEL_ADAPTER_STRUCTURE* Adapter, KEL_GEMRIX_INTERFACE& Context)
{
    std::memset(Context.Statistics, 0, sizeof(Context.Statistics));
    gemra_hw& hw = Context.Hardware;
    hw.back = Adapter;
    hw.hw_addr = static_cast<uint8_t*>(Adapter->RegisterWindow);
    hw.io_base = Adapter->IoPortBase;
    std::memset(hw.mac.addr, 0, sizeof(hw.mac.addr));
    Adapter->Stopped = 1;
}

}  // namespace

// The settings into the shared code: advertised 0x42F and 0x40F take their short forms.
void _KelGemrixApplyLinkSettings(const KEL_LINK_SETTINGS& Settings, gemra_hw& Hw)
{
    Hw.mac.autoneg = Settings.AutoNegEnabled != 0;
    Hw.fc.requested_mode = Settings.AutoNegAdvertisedFlowControl;
    uint32_t advertised = Settings.AutoNegAdvertisedSpeedDuplex;
    if (advertised == 0x42F) {
        advertised = 0xAF;
    } else if (advertised == 0x40F) {
        advertised = 0x8F;
    }
    Hw.phy.autoneg_advertised = static_cast<uint16_t>(advertised);
    _KelGemrixSetForcedSpeedDuplex(Settings, Hw);
    Hw.phy.mdix = Settings.LinkOption;
}

void _KelGemrixReadLinkSettings(const gemra_hw& Hw, KEL_LINK_SETTINGS* Settings)
{
    if (Settings == nullptr) {
        return;
    }
    Settings->AutoNegEnabled = Hw.mac.autoneg ? 1 : 0;
    Settings->AutoNegAdvertisedFlowControl = Hw.fc.requested_mode;
    const uint32_t advertised = Hw.phy.autoneg_advertised;
    Settings->AutoNegAdvertisedSpeedDuplex = advertised == 0xAF ? 0x42F : advertised == 0x8F ? 0x40F : advertised;
    _KelGemrixGetForcedSpeedDuplex(Hw, Settings);
    Settings->LinkOption = Hw.phy.mdix;
}

void _KelGemrixSetForcedSpeedDuplex(const KEL_LINK_SETTINGS& Settings, gemra_hw& Hw)
{
    Hw.mac.forced_speed_duplex = static_cast<uint8_t>(Settings.ForcedSpeedDuplex);
}

void _KelGemrixGetForcedSpeedDuplex(const gemra_hw& Hw, KEL_LINK_SETTINGS* Settings)
{
    if (Settings != nullptr) {
        Settings->ForcedSpeedDuplex = Hw.mac.forced_speed_duplex;
    }
}

namespace {

void SetDefaultLinkSettings(KEL_ADAPTER_STRUCTURE* Adapter, KEL_GEMRIX_INTERFACE& Context)
{
    _KelGemrixGetDefaultLinkSettings(Adapter, &Adapter->LinkSettings);
    _KelGemrixApplyLinkSettings(Adapter->LinkSettings, Context.Hardware);
}

// The register sets first (the identification drives them), then the identification
// through the size query; the slots are filled again for the window it mapped.
void IdentifyFlash(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Flags)
{
    KelDebugPrint(MASK_INIT, "FLASH init specified. Detecting FLASH registers\n");
    _KelGemrixSetupFlashRegisterSet(Adapter);
    _KelGemrixSetFlswRegisters(Adapter);
    uint32_t size = 0;
    KelGetFlashSize(Adapter, &size);
    _KelGemrixFillAdapterOperations(Adapter, Flags);
    _KelGemrixOverrideFlashOperations(Adapter);
}

void ClearFlashDescription(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    KelDebugPrint(MASK_INIT, "Skipping flash identification. FLASH BAR = 0x%08X'%08X.\n",
                  static_cast<uint32_t>(flash.PhysicalAddress >> 32), static_cast<uint32_t>(flash.PhysicalAddress));
    const uint64_t physical = flash.PhysicalAddress;
    flash = KEL_FLASH_INFO{};
    flash.PhysicalAddress = physical;
}

KEL_STATUS AllocateQueueRecords(KEL_GEMRIX_INTERFACE& Context)
{
    Context.TxQueues = static_cast<KEL_GEMRIX_QUEUE*>(KEL_ALLOCATE(Context.TxQueueCount * sizeof(KEL_GEMRIX_QUEUE)));
    Context.RxQueues = static_cast<KEL_GEMRIX_QUEUE*>(KEL_ALLOCATE(Context.RxQueueCount * sizeof(KEL_GEMRIX_QUEUE)));
    // The engines index the records by the counts: a count without its records is refused.
    if ((Context.TxQueueCount != 0 && Context.TxQueues == nullptr) ||
        (Context.RxQueueCount != 0 && Context.RxQueues == nullptr)) {
        KelDebugPrint(KEL_DEBUG_MEMORY, "Queue records allocation failed\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(Context.TxQueues, 0, Context.TxQueueCount * sizeof(KEL_GEMRIX_QUEUE));
    std::memset(Context.RxQueues, 0, Context.RxQueueCount * sizeof(KEL_GEMRIX_QUEUE));
    return KEL_SUCCESS;
}

// The PHY operations the module chooses itself when the family's PHY parameters do not
// run: the bit-banged I2C bytes, the base PHY lock, the generic software reset, and the
// hardware reset and register access by the SGMII state and the hardware MAC type. The
// identifier read first finds no PHY register access yet; the PHY slots identify the PHY
// on first use.
void _KelGemrixSetupPhyOperations(gemra_hw& hw)
{
    gemra_get_phy_id(&hw);
    hw.phy.ops.read_i2c_byte = gemra_read_i2c_byte_generic;
    hw.phy.ops.write_i2c_byte = gemra_write_i2c_byte_generic;
    hw.phy.ops.acquire = gemra_acquire_phy_base;
    hw.phy.ops.release = gemra_release_phy_base;
    hw.phy.ops.commit = gemra_phy_sw_reset_generic;
    const bool sgmii = gemra_sgmii_active_femar(&hw);
    hw.phy.ops.reset = sgmii ? gemra_phy_hw_reset_sgmii_femar : gemra_phy_hw_reset_generic;
    const uint32_t ctrlExt = GEMRA_READ_REG(&hw, REG_CTRL_EXT);
    GEMRA_WRITE_REG(&hw, REG_CTRL_EXT, sgmii ? ctrlExt | CTRL_EXT_I2C_ENABLED : ctrlExt & ~CTRL_EXT_I2C_ENABLED);
    if (sgmii && !gemra_sgmii_uses_mdio_femar(&hw)) {
        hw.phy.ops.read_reg = gemra_read_phy_reg_sgmii_femar;
        hw.phy.ops.write_reg = gemra_write_phy_reg_sgmii_femar;
    } else if (hw.mac.type >= gemra_mac_fetru && hw.mac.type <= gemra_mac_kavsi) {
        hw.phy.ops.read_reg = gemra_read_phy_reg_fetru;
        hw.phy.ops.write_reg = gemra_write_phy_reg_fetru;
    } else if (hw.mac.type == gemra_mac_jarko || hw.mac.type == gemra_mac_jarli) {
        hw.phy.ops.read_reg = gemra_read_phy_reg_lummet;
        hw.phy.ops.write_reg = gemra_write_phy_reg_lummet;
    } else {
        hw.phy.ops.read_reg = gemra_read_phy_reg_wosk;
        hw.phy.ops.write_reg = gemra_write_phy_reg_wosk;
    }
}

// Kavsi's media-swap PHY keeps the media it is strapped for in page 2 register 16 bits
// 7-9: modes 2 and 3 tell the media, mode 1 is one this module cannot drive.
KEL_STATUS SetMediaSwapPhyMode(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter->MacType != KEL_GEMRIX_MAC_KAVSI || _KelGemrixGetInterface(Adapter)->Hardware.phy.id != MEDIA_SWAP_PHY_ID) {
        return KEL_SUCCESS;
    }
    uint16_t value = 0;
    _KelGemrixReadPagedPhyRegister(Adapter, 2, 16, &value);
    const uint32_t mode = (value >> 7) & 0x7;
    if (mode == 2 || mode == 3) {
        return _KelGemrixSetPhyMode(Adapter, mode);
    }
    return mode == 1 ? KEL_STATUS_GEMRIX_PHY_MODE : KEL_SUCCESS;
}

// Kavsi's mPHY takes the settings its NVM keeps, then its PHY leaves power-down.
void PowerUpKavsiPhy(KEL_ADAPTER_STRUCTURE* Adapter)
{
    _KelGemrixApplyMphyNvmSettings(Adapter);
    uint16_t control = 0;
    if (_KelGemrixReadPagedPhyRegister(Adapter, 0, PHY_CONTROL, &control) == KEL_SUCCESS) {
        const auto poweredUp = static_cast<uint16_t>(control & ~PHY_CONTROL_POWER_DOWN);
        _KelGemrixWritePagedPhyRegister(Adapter, 0, PHY_CONTROL, poweredUp);
    }
}

KEL_STATUS InitializeSteps(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device, uint32_t Flags)
{
    auto* context = static_cast<KEL_GEMRIX_INTERFACE*>(Adapter->ModuleContext);
    if (!_KelGemrixIdentifyMacType(Adapter)) {
        KelDebugPrint(MASK_INIT, "Device appears to not be a supported 1gb device\n");
        return KEL_STATUS_GEMRIX_INIT_FAILED;
    }
    KEL_STATUS status = CheckPowerState(Adapter);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint64_t code = Adapter->MacType;
    if ((Flags & GEMRIX_INIT_PCI_COMMAND) != 0) {
        KelDebugPrint(MASK_INIT, "Setting up command register through PCI\n");
        KelEnablePciCommandRegister(&Adapter->Location, KelIsPortIoSupported() != 0 && code >= KEL_GEMRIX_MAC_BOJIL);
    }
    void* window = nullptr;
    uint64_t physical = 0;
    _KelGemrixMapRegisterWindow(Adapter, Device, &window, &physical);
    Adapter->RegisterWindow = window;
    Adapter->RegisterWindowPhysical = physical;
    Adapter->RegisterWindowSize = window != nullptr ? GEMRIX_REGISTER_WINDOW_SIZE : 0;
    Adapter->IoPortBase = KelGetDevicePortIoAddress(Device);
    _KelGemrixMapAuxRegisterWindow(Adapter, Device);

    status = ChooseAccessMethod(Adapter, &Flags);
    if (status != KEL_SUCCESS) {
        return status;
    }
    Adapter->InitFlags = Flags;
    KelDebugPrint(MASK_INIT, "Setting up default function mappings ...\n");
    _KelGemrixFillAdapterOperations(Adapter, Flags);
    _KelGemrixGetFlashAddress(Adapter, Device);
    KelDetectOtp(Adapter);
    PrepareHardware(Adapter, *context);

    if (!HasTxRx(Flags)) {
        if (IsChipsetLan(code) && (Flags & GEMRIX_INIT_NVM) != 0) {
            status = _KelGemrixMapAndIdFlash(Adapter);
            if (status != KEL_SUCCESS) {
                return status;
            }
        }
        _KelGemrixSetupSharedCode(Adapter, Flags);
        _KelGemrixGetBusInfo(Adapter);
        SetDefaultLinkSettings(Adapter, *context);
        if ((Flags & GEMRIX_INIT_FLASH) != 0) {
            IdentifyFlash(Adapter, Flags);
        } else {
            ClearFlashDescription(Adapter);
        }
    } else {
        Flags |= GEMRIX_INIT_FLASH;
        Adapter->InitFlags = Flags;
        if (IsChipsetLan(code)) {
            status = _KelGemrixMapAndIdFlash(Adapter);
            if (status != KEL_SUCCESS) {
                return status;
            }
        }
        _KelGemrixSetupSharedCode(Adapter, Flags);
        _KelGemrixGetBusInfo(Adapter);
        if ((status = SetMediaSwapPhyMode(Adapter)) != KEL_SUCCESS) {
            return status;
        }
        SetDefaultLinkSettings(Adapter, *context);
        if (IsChipsetLan(code)) {
            uint32_t size = 0;
            KelGetEepromSize(Adapter, &size);
        }
        IdentifyFlash(Adapter, Flags);
    }

    _KelGemrixSetQueueCounts(Adapter);
    status = AllocateQueueRecords(*context);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KelDebugPrint(MASK_INIT, "  PCI-X mode = %s\n", _KelGemrixIsPciXMode(Adapter) ? "TRUE" : "FALSE");
    KelDebugPrint(MASK_INIT, "  Memory BAR = 0x%08X'%08X\n", static_cast<uint32_t>(Adapter->RegisterWindowPhysical >> 32),
                  static_cast<uint32_t>(Adapter->RegisterWindowPhysical));
    KelDebugPrint(MASK_INIT, "  IO BAR     = 0x%04X\n", Adapter->IoPortBase);
    KelDebugPrint(MASK_INIT, "  Flash BAR  = 0x%08X'%08X\n",
                  static_cast<uint32_t>(Adapter->FlashInfo.PhysicalAddress >> 32),
                  static_cast<uint32_t>(Adapter->FlashInfo.PhysicalAddress));
    const uint32_t dma = KelGetMaxDmaAllocationSize();
    Adapter->MaxPacketSize = dma < MAX_PACKET_SIZE ? dma : MAX_PACKET_SIZE;

    if (HasTxRx(Flags)) {
        _KelGemrixSetDriverLoadBit(Adapter, true);
        KelDebugPrint(MASK_INIT, "TXRX init flag specified. Repartitioning FIFO\n");
        _KelGemrixSetPacketBufferAllocation(Adapter, 0);
        if (code == KEL_GEMRIX_MAC_HEMDOZESMER) {
            // Loopback on this part rewrites the link-mode bits; leaving it restores them.
            KelDebugPrint(MASK_INIT, "Storing EXT Status register for Tarvosk loopback restoration\n");
            context->SavedExtendedControl = GEMRA_READ_REG(&context->Hardware, REG_CTRL_EXT);
            context->ExtendedControlSaved = true;
        }
        // The oldest parts offer no offload capabilities (0xC86A0003): that ends nothing.
        KelInitOffloadCapabilities(Adapter);
        _KelGemrixSetDefaultFeatureSettings(Adapter);
        if (code == KEL_GEMRIX_MAC_KAVSI) {
            PowerUpKavsiPhy(Adapter);
        }
    }
    if (code == KEL_GEMRIX_MAC_KAVSI) {
        Adapter->HardwareInitialized = 1;
    }
    return KEL_SUCCESS;
}

}  // namespace

void _KelGemrixUnmapFlashWindow(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    if (flash.MappedAddress == nullptr) {
        return;
    }
    const uint32_t size = IsChipsetLan(Adapter->MacType) ? GEMRIX_CHIPSET_FLASH_WINDOW_SIZE : flash.FlashSize;
    KelUnmapAddress(flash.MappedAddress, flash.PhysicalAddress, size);
    flash.MappedAddress = nullptr;
    // The chipset controller's registers were that window.
    if (KEL_GEMRIX_INTERFACE* context = static_cast<KEL_GEMRIX_INTERFACE*>(Adapter->ModuleContext)) {
        context->Hardware.flash_address = nullptr;
    }
}

KEL_GEMRIX_INTERFACE* _KelGemrixGetInterface(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return nullptr;
    }
    return static_cast<KEL_GEMRIX_INTERFACE*>(Handle->ModuleContext);
}

bool _KelGemrixIdentifyMacType(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_PCI_DEVICE header{};
    header.VendorID = Adapter->VendorID;
    header.DeviceID = Adapter->DeviceID;
    header.SubsystemVendorID = Adapter->SubsystemVendorID;
    header.SubsystemID = Adapter->SubsystemID;
    header.RevisionID = Adapter->RevisionID;
    auto* context = static_cast<KEL_GEMRIX_INTERFACE*>(Adapter->ModuleContext);
    Adapter->MacType = _KelGemrixGetMacIdFromPci(&header, &context->Hardware);
    return Adapter->MacType != 0;
}

KEL_STATUS _KelGemrixInitializeAdapter(KEL_DEVICE_LOCATION, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                       uint32_t InitFlags)
{
    KelDebugPrint(MASK_INIT_ENTRY, "Entering _KelGemrixInitializeAdapter\n");
    if (Device == nullptr || Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MASK_INIT, "  DeviceInfo      = 0x%p\n", static_cast<void*>(Device));
    KelDebugPrint(MASK_INIT, "  Handle          = 0x%p\n", static_cast<void*>(Handle));
    KelDebugPrint(MASK_INIT, "  InitFlags       = 0x%08X\n", InitFlags);
    if (_KelGemrixIsVirtualFunctionDeviceId(Device->DeviceID)) {
        InitFlags &= GEMRIX_INIT_VF_KEPT_FLAGS;
    }
    KEL_ADAPTER_STRUCTURE* adapter = *Handle;
    if (!KelIsAdapterHandleValid(adapter)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if ((InitFlags & GEMRIX_INIT_ACCESS_METHOD_MASK) == GEMRIX_INIT_ACCESS_METHOD_MASK) {
        return KEL_INVALID_PARAMETER;
    }
    adapter->InitFlags = InitFlags;
    auto* context = static_cast<KEL_GEMRIX_INTERFACE*>(KEL_ALLOCATE(sizeof(KEL_GEMRIX_INTERFACE)));
    if (context == nullptr) {
        KelDebugPrint(MASK_INIT, "Failed to allocate memory for adapter interface\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(context, 0, sizeof(*context));
    adapter->ModuleContext = context;
    const KEL_STATUS status = InitializeSteps(adapter, Device, InitFlags);
    if (status != KEL_SUCCESS) {
        // What initialisation made goes with it, as release would free it.
        FreeInterface(adapter);
    }
    return status;
}

KEL_STATUS _KelGemrixReleaseAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_RELEASE, "_KelGemrixReleaseAdapter: Begin ");
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_RELEASE, "Handle is not valid.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_RELEASE, "Interface is NULL.\n");
        return KEL_INVALID_PARAMETER;
    }
    KelUnmapAdapterWindow(&Handle->SecondWindow, &Handle->SecondWindowPhysical, GEMRIX_AUX_WINDOW_SIZE);
    if (HasTxRx(Handle->InitFlags)) {
        KelDebugPrint(MASK_RELEASE, "Stopping the adapter\n");
        _KelGemrixStopAdapter(Handle);
        KelDelayMilliseconds(10);
        gemra_hw& hw = context->Hardware;
        if (hw.phy.id != 0) {
            KelDebugPrint(MASK_RELEASE, "Resetting the PHY\n");
            gemra_phy_hw_reset(&hw);
        }
        KelDebugPrint(MASK_RELEASE, "Resetting the hardware\n");
        _KelGemrixPerformHardwareReset(Handle, true);
        Handle->SkipEepromReload = 0;
        _KelGemrixSetDriverLoadBit(Handle, false);
        if (Handle->MacType == KEL_GEMRIX_MAC_FESPO) {
            gemra_shutdown_serdes_link(&hw);
        }
    }
    KelDebugPrint(MASK_RELEASE, "Freeing tx/rx resources\n");
    KelFreeTransmitResources(Handle);
    KelFreeReceiveResources(Handle);
    KelDebugPrint(MASK_RELEASE, "Unmapping registerset and flash\n");
    FreeInterface(Handle);
    return KEL_SUCCESS;
}

bool _KelGemrixInitHardware(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KelDebugPrint(MASK_HARDWARE_ENTRY, "Entering _KelGemrixInitHardware\n");
    if (Adapter->SkipEepromReload != 0) {
        KelDebugPrint(MASK_HARDWARE, "Initialization skipped because NIC is already initialized.\n");
        return true;
    }
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Adapter);
    gemra_hw& hw = context->Hardware;
    KelDebugPrint(MASK_HARDWARE, "Reading MAC Address from shared code\n");
    gemra_read_mac_addr(&hw);
    if ((Adapter->InitFlags & GEMRIX_INIT_PCI_COMMAND) != 0) {
        KelDebugPrint(MASK_HARDWARE, "Enabling PCI command register (PCI writes)\n");
        KelEnablePciCommandRegister(&Adapter->Location, Adapter->MacType >= KEL_GEMRIX_MAC_BOJIL);
    }
    _KelGemrixGetBusInfo(Adapter);
    _KelGemrixPerformHardwareReset(Adapter, false);
    KelDelayMilliseconds(5);
    uint32_t level = 0;
    KelPushDebugMaskIfEnabled(MASK_HARDWARE, KEL_DEBUG_SHARED_CODE, &level, 1);
    gemra_init_hw(&hw);
    KelPopDebugMaskIfEnabled(MASK_HARDWARE, level);
    if (hw.phy.id == PHY_ID_POWER_UP) {
        gemra_power_up_phy(&hw);
    }
    KelSetReceiveUnit(Adapter, false);
    _KelGemrixApplyPhyInitScript(Adapter);
    if (_KelGemrixGetMediaType(Adapter) == MEDIA_FIBER && Adapter->MacType > KEL_GEMRIX_MAC_BODRA) {
        _KelGemrixEnsurePhyInitialized(Adapter);
    }
    Adapter->SkipEepromReload = 1;
    return true;
}

KEL_STATUS _KelGemrixStartAdapter(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->Stopped == 0) {
        KelDebugPrint(MASK_HARDWARE, "Adapter is already started, exiting _KelGemrixStartAdapter\n");
        return KEL_SUCCESS;
    }
    _KelGemrixStopAdapter(Handle);
    const uint32_t flags = Handle->InitFlags;
    const bool initHardware = (flags >> 24) != 0xD0 && (flags & 0x7F000000) != 0;
    if (initHardware) {
        _KelGemrixInitHardware(Handle);
    }
    if (HasTxRx(flags)) {
        KEL_STATUS status = KelAllocateTransmitResources(Handle, 0, 0);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_HARDWARE, "_KelGemrixStartAdapter failed to allocate TX resources\n");
            return status;
        }
        status = KelAllocateReceiveResources(Handle, 0, 0);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_HARDWARE, "_KelGemrixStartAdapter failed to allocate RX resources\n");
            return status;
        }
        if (Handle->MacType == KEL_GEMRIX_MAC_TRUB_DREL || Handle->MacType == KEL_GEMRIX_MAC_TRUB_G5) {
            _KelGemrixSetBits(Handle, 0x5BBC, 1u << 13);
            _KelGemrixWrite(Handle, 0x3840, (_KelGemrixRead(Handle, 0x3840) | 1u << 29) & ~(1u << 28));
        }
        status = _KelGemrixSetupTransmitAndReceiveStructures(Handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_HARDWARE, "_KelGemrixStartAdapter setup TX and RX resources\n");
            return status;
        }
        if (initHardware) {
            KelDebugPrint(MASK_HARDWARE, "Setting up tx/rx defaults by writing to several tx and rx registers\n");
            _KelGemrixSetTransmitDefaults(Handle);
            _KelGemrixSetReceiveDefaults(Handle);
        }
    }
    Handle->Stopped = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixStopAdapter(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KelDebugPrint(MASK_HARDWARE, "Stopping the transmit unit, receive unit, and masking off interrupts\n");
    KelSetTransmitUnit(Handle, false);
    KelSetReceiveUnit(Handle, false);
    KelEnableInterrupts(Handle, false);
    Handle->Stopped = 1;
    KelDelayMilliseconds(500);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetupSharedCode(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Adapter);
    gemra_hw& hw = context->Hardware;
    const uint64_t code = Adapter->MacType;
    const bool txrx = HasTxRx(InitFlags);
    if (hw.device_id == 0xF0F3) {
        gemra_setup_init_funcs(&hw, false);
        gemra_init_mac_params(&hw);
        if ((InitFlags & GEMRIX_INIT_NVM) != 0) {
            _KelGemrixInitializeNvmParameters(Adapter);
        }
        if (txrx) {
            gemra_init_phy_params(&hw);
        }
        hw.phy.ops.acquire = nullptr;
        hw.phy.ops.release = nullptr;
        gemra_get_phy_id(&hw);
        if (hw.phy.id == EMULATION_M88_PHY_ID) {
            hw.phy.ops.check_polarity = gemra_check_polarity_m88;
        }
    } else {
        if ((InitFlags & GEMRIX_INIT_PHY_RESET_ALLOWED) == 0) {
            KelDebugPrint(MASK_INIT, "Disabling phy reset due to no unload driver init flag\n");
            hw.phy.reset_disable = true;
        }
        const bool refill = code == KEL_GEMRIX_MAC_FESPO || code > KEL_GEMRIX_MAC_FESPO_VF;
        const auto familyPointers = [&] {
            gemra_init_mac_ops_generic(&hw);
            gemra_init_phy_ops_generic(&hw);
            gemra_init_nvm_ops_generic(&hw);
            if (code == KEL_GEMRIX_MAC_JESKO) {
                gemra_init_function_pointers_jesko(&hw);
            } else if (code == KEL_GEMRIX_MAC_JARKO || code == KEL_GEMRIX_MAC_JARLI) {
                gemra_init_function_pointers_jarko(&hw);
            } else {
                gemra_init_function_pointers_femar(&hw);
            }
        };
        if (txrx) {
            gemra_setup_init_funcs(&hw, true);
            if ((InitFlags & GEMRIX_INIT_ACCESS_CSR) != 0 && code > KEL_GEMRIX_MAC_FESPO_VF) {
                gemra_init_mbx_ops_generic(&hw);
                familyPointers();
                gemra_init_mac_params(&hw);
                gemra_init_nvm_params(&hw);
                gemra_init_phy_params(&hw);
                gemra_init_mbx_params(&hw);
            }
        } else {
            gemra_setup_init_funcs(&hw, false);
            const bool otherMethod = (InitFlags & GEMRIX_INIT_ACCESS_CSR) != 0 || NativeDriverAsked(Adapter, InitFlags);
            if (otherMethod && refill) {
                familyPointers();
            }
            gemra_init_mac_params(&hw);
            if ((InitFlags & GEMRIX_INIT_NVM) != 0) {
                _KelGemrixInitializeNvmParameters(Adapter);
            }
        }
        if (!IsChipsetLan(code) && !txrx) {
            _KelGemrixSetupPhyOperations(hw);
        }
    }
    if (IsChipsetLan(code)) {
        hw.phy.ops.acquire = gemra_acquire_swflag_veldalan_jx;
        hw.phy.ops.release = gemra_release_swflag_veldalan_jx;
    }
    return KEL_SUCCESS;
}

void _KelGemrixSetQueueCounts(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Adapter);
    const uint64_t code = Adapter->MacType;
    const uint16_t id = Adapter->DeviceID;
    uint32_t tx = 1;
    uint32_t rx = 1;
    if (code == KEL_GEMRIX_MAC_VELDA || code == KEL_GEMRIX_MAC_VELDA_B) {
        // Two queues where the PHY's page 0x308 register 0x13 shows one of the two
        // settings that allow them (never with the 10/100 yalt PHY).
        uint16_t setting = 0;
        if (HasTxRx(Adapter->InitFlags) && context->Hardware.phy.type != gemra_phy_yalt &&
            _KelGemrixReadPagedPhyRegister(Adapter, TWO_QUEUE_PAGE, TWO_QUEUE_REGISTER, &setting) == KEL_SUCCESS &&
            (setting == 0x03C7 || setting == 0x01FF)) {
            tx = rx = 2;
        }
    } else if (CodeIn(code, KEL_GEMRIX_MAC_DAPRO, KEL_GEMRIX_MAC_TRUB_G9)) {
        const bool single = id == 0x10DF || id == 0x1525 || id == 0x10EA || id == 0x10EB;
        tx = single ? 1 : 2;
        const bool twoRx = code == KEL_GEMRIX_MAC_DASOL || CodeIn(code, KEL_GEMRIX_MAC_VELDA_C, KEL_GEMRIX_MAC_TRUB_SKEL) ||
                           CodeIn(code, KEL_GEMRIX_MAC_TRUB_DREL, KEL_GEMRIX_MAC_TRUB_G9);
        rx = twoRx && !single ? 2 : 1;
    } else if (code == KEL_GEMRIX_MAC_FEMAR || code == KEL_GEMRIX_MAC_JARKO || code == KEL_GEMRIX_MAC_JESKO) {
        tx = rx = 4;
    } else if (code == KEL_GEMRIX_MAC_FESPO) {
        tx = rx = 16;
    } else if (code == KEL_GEMRIX_MAC_FETRU || code == KEL_GEMRIX_MAC_KAVRO || code == KEL_GEMRIX_MAC_KAVSI) {
        tx = rx = 8;
    } else if (code == KEL_GEMRIX_MAC_JARLI) {
        tx = rx = 2;
    }
    context->TxQueueCount = tx;
    context->RxQueueCount = rx;
}

void _KelGemrixGetBusInfo(KEL_ADAPTER_STRUCTURE* Adapter)
{
    gemra_hw& hw = _KelGemrixGetInterface(Adapter)->Hardware;
    gemra_get_bus_info(&hw);
    if (Adapter->MacType <= KEL_GEMRIX_MAC_TRUB_G9) {
        hw.bus.func = Adapter->Location.DeviceFunction & 0x7;
    }
}

void _KelGemrixApplyPhyInitScript(KEL_ADAPTER_STRUCTURE* Adapter)
{
    gemra_hw& hw = _KelGemrixGetInterface(Adapter)->Hardware;
    if (Adapter->MacType != KEL_GEMRIX_MAC_HEMDOZESMER || hw.phy.type != PHY_TYPE_WOSK_3) {
        return;
    }
    for (const PHY_WRITE& write : HEMDOZESMER_PHY_SCRIPT) {
        gemra_write_phy_reg(&hw, write.Register, write.Value);
    }
}

void _KelGemrixGetDefaultLinkSettings(KEL_ADAPTER_STRUCTURE* Adapter, KEL_LINK_SETTINGS* Settings)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Adapter);
    if (context == nullptr || Settings == nullptr) {
        return;
    }
    *Settings = KEL_LINK_SETTINGS{};
    Settings->Size = sizeof(KEL_LINK_SETTINGS);
    Settings->AutoNegEnabled = 1;
    Settings->AutoNegAdvertisedFlowControl = 0;
    Settings->LoopbackMode = 0xFFFF;
    Settings->LinkOption = 0;
    if (context->Hardware.phy.media_type != gemra_media_type_copper) {
        uint32_t capabilities = 0;
        KelGetLinkCapabilities(Adapter, &capabilities);
        const uint32_t speed = (capabilities & 0x20) != 0 ? 0x20 : 0x8;
        Settings->AutoNegAdvertisedSpeedDuplex = speed;
        Settings->ForcedSpeedDuplex = speed;
    } else {
        Settings->AutoNegAdvertisedSpeedDuplex = Adapter->MacType == KEL_GEMRIX_MAC_JESKO ? 0x42F : 0x2F;
        Settings->ForcedSpeedDuplex = 0xFFFFFFFF;
    }
}

KEL_STATUS _KelGemrixGetFlashAddress(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device)
{
    const uint64_t code = Adapter->MacType;
    const uint64_t bar0 = KelGetDeviceBarAddress(Device, 0, BAR_MEMORY);
    const uint64_t bar1 = KelGetDeviceBarAddress(Device, 1, BAR_MEMORY);
    uint64_t address = 0;
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    if (code >= KEL_GEMRIX_MAC_JARKO) {
        const uint32_t value = KelGetMacRegister32(Adapter, REG_FLASH_ID_JARKO);
        if ((value & 0xFF) == 0xFF || (value >> 8) == 0xFFFFFF) {
            flash.FlashId = 0xFFFF;
            flash.PhysicalAddress = 0;
            return KEL_STATUS_GEMRIX_NO_FLASH;
        }
        const uint32_t maker = (value >> 8) & 0xFF;
        flash.FlashId = static_cast<uint16_t>(maker == 0xBF ? 0xBF00 | (value >> 24) : maker << 8 | ((value >> 16) & 0xFF));
    }
    if (code == KEL_GEMRIX_MAC_DASOL || CodeIn(code, KEL_GEMRIX_MAC_FEMAR, KEL_GEMRIX_MAC_FESPO_VF)) {
        address = KelGetDeviceBarAddress(Device, 2, BAR_MEMORY) != 0 ? bar1 : 0;
    } else if (CodeIn(code, KEL_GEMRIX_MAC_TRUB_DREL, KEL_GEMRIX_MAC_TRUB_G9)) {
        address = bar0;
    } else if (code <= KEL_GEMRIX_MAC_FESPO_VF) {
        address = bar1;
    } else {
        const uint32_t reg = code == KEL_GEMRIX_MAC_FETRU ? REG_FLASH_DECODE_FETRU : REG_FLASH_DECODE_LATER;
        if ((KelGetMacRegister32(Adapter, reg) & FLASH_DECODE_BITS) != 0) {
            address = bar0 + GEMRIX_REGISTER_WINDOW_SIZE;
        }
    }
    flash.PhysicalAddress = address;
    KelDebugPrint(MASK_FLASH, "Flash Physical Address: %08X'%08X\n", static_cast<uint32_t>(address >> 32),
                  static_cast<uint32_t>(address));
    return address != 0 ? KEL_SUCCESS : KEL_STATUS_GEMRIX_NO_FLASH;
}

uint32_t _KelGemrixGetTxQueueCount(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context != nullptr ? context->TxQueueCount : 0;
}

uint32_t _KelGemrixGetRxQueueCount(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context != nullptr ? context->RxQueueCount : 0;
}

bool _KelGemrixIsPciXMode(const KEL_ADAPTER_STRUCTURE* Adapter) { return KelIsPciXDevice(Adapter->Location); }

uint32_t _KelGemrixGetMediaType(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return 0xFFFF;
    }
    switch (context->Hardware.phy.media_type) {
    case gemra_media_type_copper:
        return 0;
    case gemra_media_type_fiber:
        return static_cast<uint32_t>(MEDIA_FIBER);
    case gemra_media_type_internal_serdes:
        return 3;
    default:
        return 0xFFFF;
    }
}
