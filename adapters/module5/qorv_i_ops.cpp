// The operations-table filler of module 5, as data: seventeen groups of rows in the order
// they are applied, each under its condition, the conditions' inputs (stored init flags,
// driver mode, device, MAC code, NVM mode, flash window) read again before each group; a
// later row replaces an earlier one, and a run only writes slots. Each row is checked at
// build time against its slot's type. Also the fixed-answer implementations the table names.
#include <cstddef>
#include <initializer_list>
#include <span>
#include <type_traits>

#include "adapters/module5/module5.h"
#include "adapters/module5/qorv_filters.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_extphy.h"
#include "adapters/module5/qorv_offload.h"
#include "adapters/module5/qorv_slots.h"
#include "adapters/module5/qorv_txrx.h"
#include "adapters/module5/qorv_vf.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelmailboxphy.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphyflash.h"
#include "kel/src/kelqlen.h"
#include "kel/src/kelregisters.h"
#include "kel/src/keltxpool.h"

namespace {

// Builds the adapter's operations table by walking GROUPS: each entry pairs a condition on
// FILL_INPUTS with an array of rows, and each row's Put stores one or more function pointers. The
// rows come from the PutSlot and PutPrivate templates through the QORV_ROW and QORV_PRIVATE
// macros, so choosing a function is a matter of data and the loop in _KelQorvFillAdapterOperations
// stays generic. General groups have to stand before the device- or mode-specific ones that refine
// them, since the position in GROUPS decides which function remains. Apart from slots, a run can
// record the external PHY kind in the module context. The short functions at the end are constant
// or near-constant answers for slots that need no hardware work.
constexpr uint32_t MODULE_ID = 5;
constexpr uint32_t FILTER_COUNT = 0;
// These values end up in external_phy_kind. Zero means "no mark" in SLOT_GROUP, so a new kind
// needs a non-zero value.
constexpr uint8_t PHY_KIND_CORTINA = 1;
constexpr uint8_t PHY_KIND_OWN_FLASH = 2;
// The offload source has its own constant of this name and value, private to that file. There it
// selects the RSS path and here the sideband and flash rows, so a change to one needs the other
// checked.
constexpr uint64_t MAC_RUPSI = 0x50003;

// Writes Function into Slot. A slot whose signature is still open (a generic pointer)
// holds the function as such; any other mismatch is a build error.
template <typename Slot, typename Function>
void Install(Slot& Target, Function* Implementation)
{
    // An exact type match is stored as it is. Otherwise the slot has to be the generic void (*)()
    // type, and the cast drops the signature, so whoever calls through such a slot must cast back
    // to the function's real type first. The static_assert sits in the discarded branch of a
    // matching pair and therefore fires only for a real mismatch.
    if constexpr (std::is_same_v<Slot, Function*>) {
        Target = Implementation;
    } else {
        static_assert(std::is_same_v<Slot, void (*)()>, "the implementation does not match the slot's signature");
        Target = reinterpret_cast<void (*)()>(Implementation);
    }
}

// Slot and function are both template arguments, so every pair becomes its own plain function with
// the one signature that SLOT_ROW::Put holds. That lets rows for slots of different types share an
// array without any run-time data besides the pointer.
template <auto Slot, auto Function>
void PutSlot(KEL_ADAPTER_STRUCTURE& Adapter)
{
    Install(Adapter.Operations.*Slot, Function);
}

// An index beyond the table is a build error, but the function's signature is not checked: the
// cast accepts any function pointer, unlike PutSlot. The caller of a private slot must therefore
// know the exact type behind each index. Without a private table the row does nothing.
template <uint32_t Index, auto Function>
void PutPrivate(KEL_ADAPTER_STRUCTURE& Adapter)
{
    static_assert(Index < KEL_PRIVATE_OPERATION_COUNT);
    if (Adapter.PrivateOperations != nullptr) {
        Adapter.PrivateOperations->Slots[Index] = reinterpret_cast<KEL_GENERIC_OPERATION>(Function);
    }
}

// The register slots of the mapped BAR 0.
void PutBarRegisters(KEL_ADAPTER_STRUCTURE& Adapter)
{
    // One row of ALWAYS calls this and fills both slots, which is why its label lists two names.
    // They are the starting values that CONFIG_SPACE_WINDOW and NO_REGISTERS may replace later in
    // the same run.
    Install(Adapter.Operations.KelReadMacRegister32, &_KelQorvReadMacRegister32);
    Install(Adapter.Operations.KelWriteMacRegister32, &_KelQorvWriteMacRegister32);
}

// Put does the work. Slot is a readable label that the fill loop does not look at, so changing it
// has no effect on the table.
struct SLOT_ROW {
    void (*Put)(KEL_ADAPTER_STRUCTURE& Adapter);
    const char* Slot;
};

// The first argument must be a bare member name, because it is used both as a member pointer and
// as text. QORV_ROW(KelResetPhy, _KelQorvBcmResetPhy) yields
// PutSlot<&KEL_ADAPTER_OPERATIONS::KelResetPhy, &_KelQorvBcmResetPhy> with the label
// "KelResetPhy".
#define QORV_ROW(Slot, Function) SLOT_ROW{&PutSlot<&KEL_ADAPTER_OPERATIONS::Slot, &Function>, #Slot}
// Index has to be a constant expression, as it becomes a template argument. Adjacent string
// literals join, so index 8 is labelled "private 8".
#define QORV_PRIVATE(Index, Function) SLOT_ROW{&PutPrivate<Index, &Function>, "private " #Index}

// What the groups' conditions read, taken afresh before each group.
struct FILL_INPUTS {
    uint32_t FillerFlags;  // the filler's own argument
    uint32_t Stored;       // the adapter's init flags
    // Comes straight from KelIsDriverlessMode. When true it keeps OWN_QUEUES out, and
    // FIRMWARE_MEMORY then applies only if Connected is set.
    bool Native;
    bool Connected;  // native-driver mode with a base-driver connection
    bool Secure;
    uint16_t DeviceId;
    uint64_t MacCode;
    uint32_t NvmMode;
    // True when the flash has a mapped address. It decides between window access and the other
    // flash read paths, and in blank NVM mode also the write path.
    bool Mapped;
};

// Runs once for every entry of GROUPS, including entries that then do not apply. Whatever is added
// here is therefore repeated many times in one fill and should be cheap and free of side effects.
FILL_INPUTS ReadInputs(KEL_ADAPTER_STRUCTURE& Adapter, uint32_t FillerFlags)
{
    FILL_INPUTS in{};
    // Kept apart from Stored because the two can differ: only the CONFIG_SPACE_WINDOW condition
    // tests the argument, while the other flag conditions test the adapter's stored flags.
    in.FillerFlags = FillerFlags;
    in.Stored = Adapter.InitFlags;
    in.Native = KelIsDriverlessMode();
    in.Connected = _KelQorvIsNativeConnected(&Adapter);
    in.Secure = _KelQorvIsSecureDevice(&Adapter);
    in.DeviceId = Adapter.DeviceID;
    in.MacCode = Adapter.MacType;
    in.NvmMode = _KelQorvGetNvmMode(&Adapter);
    in.Mapped = Adapter.FlashInfo.MappedAddress != nullptr;
    return in;
}

bool Shadow(const FILL_INPUTS& in) { return (in.Stored & QORV_INIT_EEPROM) != 0; }
bool Flash(const FILL_INPUTS& in) { return (in.Stored & QORV_INIT_FLASH) != 0; }
// Gate for the image, region and write rows of MACs other than 0x50003, which has its own image
// rows under the same NvmMode != 0 test. With NvmMode 0 neither side applies, so
// KelEraseFlashImage and the 8-, 16- and 32-bit flash write slots keep whatever they held before
// the run.
bool FlashNonZeroOther(const FILL_INPUTS& in) { return Flash(in) && in.NvmMode != 0 && in.MacCode != MAC_RUPSI; }

// ---- the rows, group by group ----

constexpr SLOT_ROW ALWAYS[] = {
    QORV_ROW(KelFillAdapterOperations, _KelQorvFillAdapterOperations),
    QORV_ROW(KelInitializeAdapter, _KelQorvInitializeAdapter),
    QORV_ROW(KelReleaseAdapter, _KelQorvReleaseAdapter),
    QORV_ROW(KelStartAdapter, _KelQorvStartAdapter),
    QORV_ROW(KelStopAdapter, _KelQorvStopAdapter),
    QORV_ROW(KelResetAdapter, _KelQorvResetAdapter),
    QORV_ROW(KelResetAdapterEx, _KelQorvResetAdapterEx),
    QORV_ROW(KelSetAdapterLed, _KelQorvSetAdapterLed),
    QORV_ROW(KelBlinkAdapterLedEx, _KelQorvBlinkAdapterLed),
    QORV_ROW(KelBlinkAdapterLed, _KelQorvBlinkAdapterLed),
    QORV_ROW(KelGetModuleId, _KelQorvGetModuleId),
    QORV_ROW(KelGetMacRegisterBase, _KelQorvGetMacRegisterBase),
    SLOT_ROW{&PutBarRegisters, "KelReadMacRegister32, KelWriteMacRegister32"},
    QORV_ROW(KelGetFirmwareStatus, _KelQorvGetFirmwareStatus),
    QORV_ROW(KelGetFirmwareVersion, _KelQorvGetFirmwareVersionString),
    QORV_ROW(KelGetFirmwareRecoveryMode, _KelQorvGetFirmwareRecoveryMode),
    QORV_ROW(KelGetAuxRegisterWindowSize, _KelQorvGetAuxRegisterWindowSize),
    QORV_ROW(KelReadAuxRegister32, _KelGenericReadAuxRegister32),
    QORV_ROW(KelWriteAuxRegister32, _KelGenericWriteAuxRegister32),
    QORV_ROW(KelGetRssRedirectionEntry, _KelQorvGetRssRedirectionEntry),
    QORV_ROW(KelGetPortNumber, _KelQorvGetPortNumber),
    QORV_ROW(KelValidateImageForUpdate, _KelQorvValidateImageForUpdate),
    QORV_ROW(KelValidateModuleForUpdate, _KelQorvValidateModuleForUpdate),
    QORV_ROW(KelUnprotectSerialFlash, _KelSerialFlashWriteStatusRegister),
    QORV_ROW(KelIsFpgaPlatform, _KelQorvIsFpgaDevice),
    QORV_ROW(KelReadDeviceSerialNumber, _KelGenericGetPcieSerialNumber),
    QORV_ROW(KelIsFwDebugDumpClusterAvailable, _KelQorvIsFwDebugDumpClusterAvailable),
    QORV_ROW(KelInitializeFwDebugDump, _KelQorvInitializeFwDebugDump),
    QORV_ROW(KelAcquireFwDebugDump, _KelQorvAcquireFwDebugDump),
};

// Replaces the two register slots that PutBarRegisters has just filled and adds the access check
// that goes with this road. It has to stay behind ALWAYS in GROUPS, or the BAR functions would
// win.
constexpr SLOT_ROW CONFIG_SPACE_WINDOW[] = {
    QORV_ROW(KelReadMacRegister32, _KelCsrReadViaPciIo),
    QORV_ROW(KelWriteMacRegister32, _KelCsrWriteViaPciIo),
    QORV_ROW(KelCheckPciConfigCsrAccess, _KelQorvCheckPciConfigCsrAccess),
};

// Listed twice in GROUPS. The early entry follows CONFIG_SPACE_WINDOW and so wins over it when
// both apply. The later entry, behind SHADOW_RAM_NATIVE, covers secure devices with a base-driver
// connection and the EEPROM flag, whichever base-driver flags are stored.
constexpr SLOT_ROW NO_REGISTERS[] = {
    QORV_ROW(KelReadMacRegister32, _KelQorvNoRegisterRead32),
    QORV_ROW(KelWriteMacRegister32, _KelQorvNoRegisterWrite32),
};

// Applies when init flags are stored and Native is false. The UDP tunnel slots and the
// control-queue slots are filled by this group alone, so a run in which it does not apply leaves
// them as they were.
constexpr SLOT_ROW OWN_QUEUES[] = {
    QORV_ROW(KelInitializeAdminQ, _KelQorvInitializeAdminQ),
    QORV_ROW(KelShutdownAdminQ, _KelQorvShutdownAdminQ),
    QORV_ROW(KelSendAdminQCmd, _KelQorvSendAdminQCmd),
    QORV_ROW(KelResetAdminQ, _KelQorvResetAdminQ),
    QORV_ROW(KelReceiveAdminQEvent, _KelQorvReceiveAdminQEvent),
    QORV_ROW(KelAddUdpTunnel, _KelQorvAddUdpTunnel),
    QORV_ROW(KelDelUdpTunnel, _KelQorvDelUdpTunnel),
    QORV_ROW(KelEndNvmUpdateStep, _KelQorvEndNvmUpdateStep),
    QORV_ROW(KelWriteNvmFeatureConfig, _KelQorvWriteNvmFeatureConfig),
    QORV_ROW(KelReadNvmFeatureConfig, _KelQorvReadNvmFeatureConfig),
    QORV_ROW(KelWriteNvmFeatureConfigEx, _KelQorvWriteNvmImmediateConfig),
    QORV_ROW(KelReadNvmFeatureConfigEx, _KelQorvReadNvmImmediateConfig),
    QORV_ROW(KelSendControlQCmd, _KelQorvSendControlQCmd),
    QORV_ROW(KelInitializeControlQ, _KelQorvInitializeControlQ),
    QORV_ROW(KelShutdownControlQ, _KelQorvShutdownControlQ),
    QORV_ROW(KelResetControlQ, _KelQorvResetControlQ),
    QORV_ROW(KelReceiveControlQEvent, _KelQorvReceiveControlQEvent),
    QORV_ROW(KelIsControlQSupported, _KelQorvIsControlQSupported),
    QORV_ROW(KelCheckFwApiSupport, _KelQorvCheckFwApiSupport),
};

// The four feature-config slots go to base-driver versions. KelEndNvmUpdateStep and
// KelSendAdminQCmd name the same functions as OWN_QUEUES; they are repeated because that group is
// skipped while Native is true.
constexpr SLOT_ROW NATIVE_QUEUE[] = {
    QORV_ROW(KelWriteNvmFeatureConfig, _KelQorvBaseDriverWriteNvmFeatureConfig),
    QORV_ROW(KelReadNvmFeatureConfig, _KelQorvBaseDriverReadNvmFeatureConfig),
    QORV_ROW(KelWriteNvmFeatureConfigEx, _KelQorvBaseDriverWriteNvmImmediateConfig),
    QORV_ROW(KelReadNvmFeatureConfigEx, _KelQorvBaseDriverReadNvmImmediateConfig),
    QORV_ROW(KelEndNvmUpdateStep, _KelQorvEndNvmUpdateStep),
    QORV_ROW(KelSendAdminQCmd, _KelQorvSendAdminQCmd),
};

// These rows need some way to reach the firmware, so the condition accepts either the adapter's
// own queues or a base-driver connection. It is the union of the conditions of OWN_QUEUES and
// NATIVE_QUEUE.
constexpr SLOT_ROW FIRMWARE_MEMORY[] = {
    QORV_ROW(KelReadAltRam32, _KelQorvReadAltRam32),
    QORV_ROW(KelReadAltRam, _KelQorvReadAltRam),
    QORV_ROW(KelWriteAltRam32, _KelQorvWriteAltRam32),
    QORV_ROW(KelWriteAltRam, _KelQorvWriteAltRam),
    QORV_ROW(KelGetAltRamSize, _KelQorvGetAltRamSize),
    QORV_ROW(KelPrepareUpdate, _KelQorvPrepareUpdate),
    QORV_ROW(KelCompleteUpdate, _KelQorvCompleteUpdate),
    QORV_ROW(KelGetFwLockdownSupport, _KelQorvGetFwLockdownSupport),
    QORV_ROW(KelGetFwLockdownStatus, _KelQorvGetFwLockdownStatus),
};

// The baseline for every device, which the board groups behind it refine. For device 0x1586,
// KelAcquirePhyFlashOwnership starts as the default that merely reports success and is then
// replaced by the version in PHY_OWN_FLASH. Moving this group further down would undo such
// replacements.
constexpr SLOT_ROW PHY_DEFAULTS[] = {
    QORV_ROW(KelReadPhyRegister, _KelQorvReadPhyRegister),
    QORV_ROW(KelWritePhyRegister, _KelQorvWritePhyRegister),
    QORV_ROW(KelReadPhyRegister16Ex, _KelQorvReadPhyRegister16Ex),
    QORV_ROW(KelWritePhyRegister16Ex, _KelQorvWritePhyRegister16Ex),
    QORV_ROW(KelGetPhyId, _KelQorvGetPhyId),
    QORV_ROW(KelGetPhyAddress, _KelQorvGetPhyAddress),
    QORV_ROW(KelSetPhyAddress, _KelQorvSetPhyAddress),
    QORV_ROW(KelGetExternalPhyFirmwareVersion, _KelAquantiaGetExternalPhyFirmwareVersion),
    QORV_ROW(KelReadI2CByte, _KelQorvReadI2CByte),
    QORV_ROW(KelReadI2CEeprom8, _KelQorvReadI2CEeprom8),
    QORV_ROW(KelWriteI2CByte, _KelQorvWriteI2CByte),
    QORV_ROW(KelWriteI2CEeprom8, _KelQorvWriteI2CEeprom8),
    QORV_ROW(KelReadI2CByteByMdioPort, _KelQorvReadI2CByteByMdioPort),
    QORV_ROW(KelReadI2CCombined, _KelQorvReadI2CCombined),
    QORV_ROW(KelWriteI2CCombined, _KelQorvWriteI2CCombined),
    QORV_ROW(KelGetSfpType, _KelQorvGetSfpType),
    QORV_ROW(KelAcquirePhyFlashOwnership, _KelQorvDefaultAcquirePhyFlashOwnership),
    QORV_ROW(KelReleasePhyFlashOwnership, _KelQorvDefaultReleasePhyFlashOwnership),
    QORV_ROW(KelAcquirePhyInterface, _KelQorvAcquirePhyInterface),
    QORV_ROW(KelReleasePhyInterface, _KelQorvReleasePhyInterface),
};

// Applies to devices 0x37D1 and 0x37D3 with stored init flags. 0x37D3 receives the same two
// functions again from PHY_CORTINA whatever its flags, so the flag test makes a difference only
// for 0x37D1.
constexpr SLOT_ROW PHY_FLASH_OWNERSHIP[] = {
    QORV_ROW(KelAcquirePhyFlashOwnership, _KelQorvAcquirePhyFlashOwnership),
    QORV_ROW(KelReleasePhyFlashOwnership, _KelQorvReleasePhyFlashOwnership),
};

// The PHY-flash slots of boards whose external PHY has its own flash.
constexpr SLOT_ROW PHY_OWN_FLASH[] = {
    QORV_ROW(KelWritePhyFlash8, _KelQorvWritePhyFlash8),
    QORV_ROW(KelWritePhyFlash16, _KelWritePhyFlash16),
    QORV_ROW(KelWritePhyFlash32, _KelWritePhyFlash32),
    QORV_ROW(KelWritePhyFlashImage, _KelQorvWritePhyFlashImage),
    QORV_ROW(KelReadPhyFlash8, _KelQorvReadPhyFlash8),
    QORV_ROW(KelReadPhyFlash16, _KelReadPhyFlash16),
    QORV_ROW(KelReadPhyFlash32, _KelReadPhyFlash32),
    QORV_ROW(KelReadPhyFlashImage, _KelQorvReadPhyFlashImage),
    QORV_ROW(KelErasePhyFlash, _KelQorvErasePhyFlash),
    QORV_ROW(KelDetectPhyFlash, _KelQorvDetectPhyFlash),
    QORV_ROW(KelAcquirePhyFlashOwnership, _KelQorvAqantiaAcquirePhyFlashOwnership),
    QORV_ROW(KelReleasePhyFlashOwnership, _KelQorvAqantiaReleasePhyFlashOwnership),
    QORV_ROW(KelResetPhy, _KelQorvAqantiaResetPhy),
};

// Takes over both blink slots from ALWAYS for devices 0x1586 and 0x1589, while KelSetAdapterLed
// stays with the general function. Device 0x37D2 also gets PHY_OWN_FLASH but is not in this
// condition, so it keeps _KelQorvBlinkAdapterLed.
constexpr SLOT_ROW PHY_LED[] = {
    QORV_ROW(KelBlinkAdapterLedEx, _KelQorvBlinkPhyLed),
    QORV_ROW(KelBlinkAdapterLed, _KelQorvBlinkPhyLed),
};

// Covers 0x1589 and 0x37D2 but not 0x1586, although all three share PHY_OWN_FLASH. For 0x1586 no
// row of this table fills the two version slots.
constexpr SLOT_ROW PHY_FIRMWARE_VERSION[] = {
    QORV_ROW(KelGetPhyFirmwareVersionEx, _KelQorvUmroselGetPhyFirmwareVersionEx),
    QORV_ROW(KelGetPhyFirmwareVersionExString, _KelQorvUmroselGetPhyFirmwareVersionExString),
};

// For device 0x37D3. It fills the PHY EEPROM slots, where PHY_OWN_FLASH fills the PHY flash slots,
// and it replaces the register access, address and external version rows of PHY_DEFAULTS. Each
// register read has its write partner here; replacing only one of a pair would send reads and
// writes down different paths.
constexpr SLOT_ROW PHY_CORTINA[] = {
    QORV_ROW(KelWritePhyEeprom8, _KelCortinaWritePhyEeprom8),
    QORV_ROW(KelWritePhyEepromImage, _KelQorvCortinaWritePhyEepromImage),
    QORV_ROW(KelReadPhyEeprom8, _KelCortinaReadPhyEeprom8),
    QORV_ROW(KelReadPhyEepromImage, _KelQorvCortinaReadPhyEepromImage),
    QORV_ROW(KelErasePhyEeprom, _KelCortinaErasePhyEeprom),
    QORV_ROW(KelDetectPhyEeprom, _KelQorvCortinaDetectI2CPhyEeprom),
    QORV_ROW(KelGetPhyAddress, _KelGetExternalPhyAddress),
    QORV_ROW(KelGetExternalPhyFirmwareVersion, _KelCortinaGetPhyFirmwareVersion),
    QORV_ROW(KelGetPhyFirmwareVersionEx, _KelCortinaGetPhyFirmwareVersionEx),
    QORV_ROW(KelGetPhyFirmwareVersionExString, _KelCortinaGetPhyFirmwareVersionExString),
    QORV_ROW(KelReadPhyRegister, _KelQorvCortinaReadPhyRegister),       QORV_ROW(KelWritePhyRegister, _KelQorvCortinaWritePhyRegister),
    QORV_ROW(KelReadPhyRegister16Ex, _KelQorvCortinaReadPhyRegister16Ex),   QORV_ROW(KelWritePhyRegister16Ex, _KelQorvCortinaWritePhyRegister16Ex),
    QORV_ROW(KelAcquirePhyFlashOwnership, _KelQorvAcquirePhyFlashOwnership), QORV_ROW(KelReleasePhyFlashOwnership, _KelQorvReleasePhyFlashOwnership),
    QORV_ROW(KelResetPhy, _KelQorvCortinaResetPhy),
};

// Applies only to MAC code 0x50003. On other MACs no row writes these two slots, so they keep
// their earlier content.
constexpr SLOT_ROW SIDEBAND[] = {
    QORV_ROW(KelReadSbCyvraRegister, _KelQorvReadSbCyvraRegister),
    QORV_ROW(KelWriteSbCyvraRegister, _KelQorvWriteSbCyvraRegister),
};

// Installed for every device, so a filled slot says nothing about support. KelIsPhyIdNvmSupported
// is the slot that answers that question.
constexpr SLOT_ROW PHY_ID_NVM[] = {
    QORV_ROW(KelIsPhyIdNvmSupported, _KelQorvIsPhyIdNvmSupported),
    QORV_ROW(KelWritePhyIdNvmByte, _KelQorvWritePhyIdNvmByte),
    QORV_ROW(KelReadPhyIdNvmByte, _KelQorvReadPhyIdNvmByte),
    QORV_ROW(KelWritePhyIdNvmImage, _KelQorvWritePhyIdNvmImage),
    QORV_ROW(KelReadPhyIdNvmImage, _KelQorvReadPhyIdNvmImage),
};

// The first of three layers for the same slots, followed by SHADOW_RAM_BLANK and
// SHADOW_RAM_NATIVE. KelUpdateEepromChecksum starts here as _KelQorvUpdateShadowRamSwChecksum,
// becomes the blank-flash version on blank NVM, and ends as the base-driver version when
// connected. If both later layers apply, KelWriteMacAddressByIndex still keeps its blank-flash
// version, because SHADOW_RAM_NATIVE has no row for it.
constexpr SLOT_ROW SHADOW_RAM[] = {
    QORV_ROW(KelGetEepromSize, _KelQorvGetShadowRamSize),
    QORV_ROW(KelGetNvmVersionString, _KelQorvGetNvmVersionString),
    QORV_ROW(KelFormatNvmVersion, _KelQorvGetNvmVersionStringFromImage),
    QORV_ROW(KelIsListedShadowRamWord, _KelQorvIsShadowRamPointerWord),
    QORV_ROW(KelReadMacAddressFromEeprom, _KelQorvReadMacAddressFromEeprom),
    QORV_ROW(KelWriteMacAddressToEeprom, _KelQorvWriteMacAddressToEeprom),
    QORV_ROW(KelWriteEepromImage, _KelQorvWriteShadowRamImage),
    QORV_ROW(KelWriteEepromImageToBuffer, _KelQorvWriteShadowRamImageToBuffer),
    QORV_ROW(KelWriteEepromImageKeepConfig, _KelQorvWriteShadowRamImageKeepConfig),
    QORV_ROW(KelWriteSharedEepromImage, _KelQorvWriteSharedShadowRamImage),
    QORV_ROW(KelReadETrackId, _KelQorvReadETrackId),
    QORV_ROW(KelWriteETrackId, _KelQorvWriteETrackId),
    QORV_ROW(KelReadPartNumberString, _KelQorvReadPartNumberString),
    QORV_ROW(KelWriteEeprom16, _KelQorvWriteShadowRam16),
    QORV_ROW(KelGetPortIndex, _KelQorvGetPortIndex),
    QORV_ROW(KelWriteEepromBuffer16, _KelQorvWriteShadowRamBuffer16),
    QORV_ROW(KelReadEeprom16, _KelQorvReadShadowRam16),
    QORV_ROW(KelCalculateEepromChecksum, _KelQorvCalculateShadowRamSwChecksum),
    QORV_ROW(KelReadEepromBuffer16, _KelQorvReadShadowRamBuffer16),
    QORV_ROW(KelReadMacAddressByIndex, _KelQorvReadMacAddressByIndex),
    QORV_ROW(KelVerifyEepromChecksum, _KelQorvVerifyShadowRamSwChecksum),
    QORV_ROW(KelWriteMacAddressByIndex, _KelQorvWriteMacAddressByIndex),
    QORV_ROW(KelUpdateEepromChecksum, _KelQorvUpdateShadowRamSwChecksum),
};

// Blank NVM: the register-level buffer write, and the blank-flash MAC address and checksum.
constexpr SLOT_ROW SHADOW_RAM_BLANK[] = {
    QORV_ROW(KelWriteEepromBuffer16, _KelQorvSrRegWriteShadowRamBuffer16),
    QORV_ROW(KelWriteMacAddressByIndex, _KelQorvBlankFlashWriteMacAddressByIndex),
    QORV_ROW(KelUpdateEepromChecksum, _KelQorvBlankFlashUpdateChecksum),
};

// Moves word, buffer and checksum access to the base driver. The first two rows restate what
// SHADOW_RAM installed. KelVerifyNvm and KelVerifyNvmModule also occur in the flash groups; having
// them here fills them for a connected adapter that was initialised with the EEPROM flag but not
// the flash flag.
constexpr SLOT_ROW SHADOW_RAM_NATIVE[] = {
    QORV_ROW(KelReadMacAddressByIndex, _KelQorvReadMacAddressByIndex),
    QORV_ROW(KelCalculateEepromChecksum, _KelQorvCalculateShadowRamSwChecksum),
    QORV_ROW(KelWriteEeprom16, _KelQorvBaseDriverWriteEeprom16),
    QORV_ROW(KelReadEeprom16, _KelQorvBaseDriverReadEeprom16),
    QORV_ROW(KelReadEepromBuffer16, _KelQorvBaseDriverReadEepromBuffer16),
    QORV_ROW(KelUpdateEepromChecksum, _KelQorvBaseDriverUpdateEepromChecksum),
    QORV_ROW(KelWriteSharedEepromImage, _KelQorvBaseDriverWriteSharedEepromImage),
    QORV_ROW(KelVerifyNvm, _KelQorvVerifyNvm),
    QORV_ROW(KelVerifyNvmModule, _KelGenericVerifyNvmModule),
    QORV_ROW(KelVerifyEepromChecksum, _KelQorvBaseDriverVerifyShadowRamSwChecksum),
    QORV_ROW(KelWriteEepromBuffer16, _KelQorvBaseDriverWriteShadowRamBuffer16),
};

// Filled whatever the init flags are. ReadInputs calls _KelQorvGetNvmMode directly and not through
// this slot, so the conditions do not depend on this row having run.
constexpr SLOT_ROW NVM_MODE[] = {
    QORV_ROW(KelGetNvmMode, _KelQorvGetNvmMode),
};

// With the flash flag set, exactly one of the three read groups applies. A mapped window wins
// whatever the NVM mode; without one, blank NVM selects FLASH_BIT_BANG_READS and any other mode
// FLASH_FIRMWARE_READS. A new read path has to keep the three conditions exclusive, or the
// position in GROUPS would decide.
constexpr SLOT_ROW FLASH_WINDOW_READS[] = {
    QORV_ROW(KelReadFlash32, _KelQorvMemReadFlash32),
    QORV_ROW(KelReadFlash16, _KelQorvMemReadFlash16),
    QORV_ROW(KelReadFlash8, _KelQorvMemReadFlash8),
};

// Used when MappedAddress is null and the NVM is not blank. A base-driver connection replaces all
// three rows again through FLASH_NATIVE.
constexpr SLOT_ROW FLASH_FIRMWARE_READS[] = {
    QORV_ROW(KelReadFlash32, _KelQorvAqReadFlash32),
    QORV_ROW(KelReadFlash16, _KelQorvAqReadFlash16),
    QORV_ROW(KelReadFlash8, _KelQorvAqReadFlash8),
};

// The remaining case: no mapped window and blank NVM. As in the other two read groups, all three
// widths change together, so a caller can mix 8-, 16- and 32-bit reads and stay on one path.
constexpr SLOT_ROW FLASH_BIT_BANG_READS[] = {
    QORV_ROW(KelReadFlash32, _KelQorvBitBangReadFlash32),
    QORV_ROW(KelReadFlash16, _KelQorvBitBangReadFlash16),
    QORV_ROW(KelReadFlash8, _KelQorvBitBangReadFlash8),
};

// Common to all adapters with the flash flag, in any NVM mode. Several rows are only starting
// values: KelGetFlashSize can be replaced by three later groups, and the flash image read and the
// two ownership slots by FLASH_NATIVE.
constexpr SLOT_ROW FLASH_ALWAYS[] = {
    QORV_ROW(KelReadFlashImage, _KelQorvReadFlashImage),
    QORV_ROW(KelGetFlashSize, _KelQorvGetFlashSize),
    QORV_ROW(KelGetFlashId, _KelQorvGetFlashId),
    QORV_ROW(KelGetFlashInfoStructure, _KelQorvGetFlashInfoStructure),
    QORV_ROW(KelEnableFlashWrites, _KelGenericEnableFlashWrites),
    QORV_ROW(KelDisableFlashWrites, _KelGenericDisableFlashWrites),
    QORV_ROW(KelAcquireFlashOwnership, _KelQorvAcquireFlashOwnership),
    QORV_ROW(KelReleaseFlashOwnership, _KelQorvReleaseFlashOwnership),
    QORV_ROW(KelVerifyFlash, _KelGenericVerifyFlash),
    QORV_ROW(KelIsNvmFeatureConfigSupported, _KelQorvIsNvmFeatureConfigSupported),
    QORV_ROW(KelIsOptInSupported, _KelQorvIsOptInSupported),
    QORV_ROW(KelUpdateMinimalSecurityRevision, _KelQorvUpdateMinimalSecurityRevision),
    QORV_ROW(KelGetRequiredResetLevel, _KelQorvGetRequiredResetLevel),
    QORV_ROW(KelIsFlashSecurityCheckDisabled, _KelQorvIsSecurityCheckDisabled),
};

// The SPI controller's flash road of MAC code 0x50003.
constexpr SLOT_ROW FLASH_SPI_CONTROLLER[] = {
    QORV_ROW(KelGetFlashSize, _KelQnwGetFlashSize),
    QORV_ROW(KelEraseFlashImage, _KelQnwEraseFlashImage),
    QORV_ROW(KelWriteFlashImage, _KelQnwWriteFlashImage),
    QORV_ROW(KelWriteFlashImageEx, _KelQnwWriteFlashImageEx),
    QORV_ROW(KelWriteSharedFlashImageEx, _KelQnwWriteFlashImageEx),
};

// The counterpart of FLASH_SPI_CONTROLLER for the other MACs. Both Ex slots point to the same
// function at this stage; FLASH_MODULES later gives KelWriteSharedFlashImageEx its own function
// unless the NVM is blank, so without a base-driver connection the last row survives only in blank
// mode.
constexpr SLOT_ROW FLASH_REGISTER_IMAGES[] = {
    QORV_ROW(KelEraseFlashImage, _KelQorvEraseFlashImage),
    QORV_ROW(KelWriteFlashImage, _KelQorvWriteFlashImage),
    QORV_ROW(KelWriteFlashImageEx, _KelQorvWriteFlashImageEx),
    QORV_ROW(KelWriteSharedFlashImageEx, _KelQorvWriteFlashImageEx),
};

// Needs both a mapped window and blank NVM. A mapped window alone is enough for reads but not for
// writes.
constexpr SLOT_ROW FLASH_WINDOW_WRITES[] = {
    QORV_ROW(KelWriteFlash32, _KelQorvMemWriteFlash32),
    QORV_ROW(KelWriteFlash16, _KelQorvMemWriteFlash16),
    QORV_ROW(KelWriteFlash8, _KelQorvMemWriteFlash8),
};

// Its condition is the exact complement of FLASH_WINDOW_WRITES inside FlashNonZeroOther, so one of
// the two always applies there. With a mapped window and NVM that is not blank, reads go through
// the window while writes use these functions.
constexpr SLOT_ROW FLASH_FIRMWARE_WRITES[] = {
    QORV_ROW(KelWriteFlash32, _KelQorvEmpWriteFlash32),
    QORV_ROW(KelWriteFlash16, _KelQorvEmpWriteFlash16),
    QORV_ROW(KelWriteFlash8, _KelQorvEmpWriteFlash8),
};

// The only rows for these three slots. On MAC code 0x50003, or with NvmMode 0, the group is
// skipped and the slots keep their earlier content.
constexpr SLOT_ROW FLASH_REGIONS[] = {
    QORV_ROW(KelEraseFlashRegion, _KelQorvEraseFlashRegion),
    QORV_ROW(KelWriteFlashRegion, _KelQorvWriteFlashRegion),
    QORV_ROW(KelWriteSharedFlashImage, _KelQorvWriteSharedFlashImage),
};

// Skipped on blank NVM. The module slots then stay unfilled by this run, except those that
// FLASH_NATIVE supplies for a connected adapter, such as KelReadFlashModule and
// KelUpdateFlashModule.
constexpr SLOT_ROW FLASH_MODULES[] = {
    QORV_ROW(KelIsFlashModuleSupported, _KelQorvIsFlashModuleSupported),
    QORV_ROW(KelIsFlashModuleSigned, _KelQorvIsFlashModuleSigned),
    QORV_ROW(KelGetFlashModuleSize, _KelQorvGetFlashModuleSize),
    QORV_ROW(KelGetFlashModuleSizeFromBuffer, _KelQorvGetFlashModuleSizeFromBuffer),
    QORV_ROW(KelGetModuleFromComboImage, _KelQorvGetModuleFromComboImage),
    QORV_ROW(KelGetFlashModulePointerOffset, _KelQorvGetFlashModulePointerOffset),
    QORV_ROW(KelGetFlashModuleOffset, _KelQorvGetFlashModuleOffset),
    QORV_ROW(KelReadFlashModule, _KelQorvReadFlashModule),
    QORV_ROW(KelUpdateFlashModule, _KelQorvUpdateFlashModule),
    QORV_ROW(KelWriteSharedFlashImageEx, _KelQorvWriteSharedFlashImageEx),
    QORV_ROW(KelVerifyNvm, _KelQorvVerifyNvm),
    QORV_ROW(KelVerifyNvmModule, _KelGenericVerifyNvmModule),
};

// Stands behind the other flash groups so that a connected adapter ends with base-driver reads,
// size, module access and ownership. Acquire and release are replaced as a pair; a mix of the two
// kinds would release something other than what was acquired. The verify rows and
// KelWriteSharedFlashImageEx repeat FLASH_MODULES because that group is skipped on blank NVM.
// There are no rows for the 8-, 16- and 32-bit writes, which keep the functions chosen earlier.
constexpr SLOT_ROW FLASH_NATIVE[] = {
    QORV_ROW(KelReadFlash32, _KelQorvBaseDriverReadFlash32),
    QORV_ROW(KelReadFlash16, _KelQorvBaseDriverReadFlash16),
    QORV_ROW(KelReadFlash8, _KelQorvBaseDriverReadFlash8),
    QORV_ROW(KelReadFlashImage, _KelQorvBaseDriverReadFlashImage),
    QORV_ROW(KelGetFlashSize, _KelQorvBaseDriverGetFlashSize),
    QORV_ROW(KelReadFlashModule, _KelQorvBaseDriverReadFlashModule),
    QORV_ROW(KelUpdateFlashModule, _KelQorvBaseDriverUpdateFlashModule),
    QORV_ROW(KelVerifyNvm, _KelQorvVerifyNvm),
    QORV_ROW(KelVerifyNvmModule, _KelGenericVerifyNvmModule),
    QORV_ROW(KelWriteSharedFlashImageEx, _KelQorvWriteSharedFlashImageEx),
    QORV_ROW(KelAcquireFlashOwnership, _KelQorvBaseDriverAcquireFlashOwnership),
    QORV_ROW(KelReleaseFlashOwnership, _KelQorvBaseDriverReleaseFlashOwnership),
    QORV_ROW(KelGetDriverFeatures, _KelQorvBaseDriverGetDriverFeatures),
};

// Must follow FLASH_NATIVE. On a connected adapter with MAC code 0x50003 and a non-zero NvmMode,
// KelGetFlashSize passes through _KelQorvGetFlashSize, _KelQnwGetFlashSize and
// _KelQorvBaseDriverGetFlashSize before this row settles it.
constexpr SLOT_ROW FLASH_NATIVE_SPI_CONTROLLER[] = {
    QORV_ROW(KelGetFlashSize, _KelQnwBaseDriverGetFlashSize),
};

// Link, transmit/receive, offloads, time synchronisation and wake-up.
constexpr SLOT_ROW DATA_PATH[] = {
    QORV_ROW(KelGetLinkState, _KelQorvGetLinkState),
    QORV_ROW(KelGetMediaType, _KelQorvGetMediaType),
    QORV_ROW(KelGetConnectionType, _KelQorvGetConnectionType),
    QORV_ROW(KelGetLinkCapabilities, _KelQorvGetLinkCapabilities),
    QORV_ROW(KelResetLink, _KelQorvResetLink),
    QORV_ROW(KelSetConnectionType, _KelQorvSetConnectionType),
    QORV_ROW(KelGetSupportedConnectionTypes, _KelQorvGetSupportedConnectionTypes),
    QORV_ROW(KelGetLinkSettings, _KelQorvGetLinkSettings),
    QORV_ROW(KelHasLinkChanged, _KelQorvHasLinkChanged),
    QORV_ROW(KelSetPromiscuousMode, _KelQorvSetPromiscueousMode),
    QORV_ROW(KelGetSupportedPhyTypes, _KelQorvGetSupportedPhyTypes),
    QORV_ROW(KelSetLineLoopback, _KelQorvSetLineLoopback),
    QORV_ROW(KelReadAdapterMacAddress, _KelQorvReadAdapterMacAddress),
    QORV_ROW(KelSetMacAddress, _KelQorvSetMacAddress),
    QORV_ROW(KelSetStoreBadPackets, _KelQorvSetStoreBadPackets),
    QORV_ROW(KelAllocateTransmitResources, _KelQorvAllocateTransmitResources),
    QORV_ROW(KelAllocateReceiveResources, _KelQorvAllocateReceiveResources),
    QORV_ROW(KelFreeTransmitResources, _KelQorvFreeTransmitResources),
    QORV_ROW(KelFreeReceiveResources, _KelQorvFreeReceiveResources),
    QORV_ROW(KelFreeReceiveResourcesPerQueue, _KelQorvFreeReceiveResourcesPerQueue),
    QORV_ROW(KelAllocateReceiveResourcesPerQueue, _KelQorvMoveReceiveResources),
    QORV_ROW(KelGetTxResourceAllocationAmount, _KelQorvGetTxResourceAllocationAmount),
    QORV_ROW(KelGetRxResourceAllocationAmount, _KelQorvGetRxResourceAllocationAmount),
    QORV_ROW(KelGetTransmitResourceCountOnQueue, _KelGenericGetTransmitResourceCountOnQueue),
    QORV_ROW(KelGetReceiveResourceCount, _KelQorvGetReceiveResourceCountOnQueue),
    QORV_ROW(KelGetTransmitDescriptorCountOnQueue, _KelQorvGetTxResourceCount),
    QORV_ROW(KelGetTxQueueCount, _KelQorvGetTxQueueCount),
    QORV_ROW(KelGetRxQueueCount, _KelQorvGetRxQueueCount),
    QORV_ROW(KelGetCurrentTxQueue, _KelQorvGetCurrentTxQueue),
    QORV_ROW(KelGetCurrentRxQueue, _KelQorvGetCurrentRxQueue),
    QORV_ROW(KelSetCurrentTxQueue, _KelQorvSetCurrentTxQueue),
    QORV_ROW(KelSetCurrentRxQueue, _KelQorvSetCurrentRxQueue),
    QORV_ROW(KelDisableRxQueue, _KelQorvDisableRxQueue),
    QORV_ROW(KelIsQueueEnabled, _KelQorvIsQueueEnabled),
    QORV_ROW(KelGetTxQueueConfig, _KelQorvGetTxQueueConfig),
    QORV_ROW(KelGetRxQueueConfig, _KelQorvGetRxQueueConfig),
    QORV_ROW(KelGetTxQueueConfigOnQueue, _KelQorvGetTxQueueConfigOnQueue),
    QORV_ROW(KelGetRxQueueConfigOnQueue, _KelQorvGetRxQueueConfigOnQueue),
    QORV_ROW(KelSetTransmitUnit, _KelQorvSetTransmitUnit),
    QORV_ROW(KelSetReceiveUnit, _KelQorvSetReceiveUnit),
    QORV_ROW(KelGetStatistics, _KelQorvGetStatistics),
    QORV_ROW(KelUpdatePacketCounters, _KelQorvUpdatePacketCounters),
    QORV_ROW(KelClearStatistics, _KelQorvClearStatistics),
    QORV_ROW(KelUpdateStatistics, _KelQorvUpdateStatistics),
    QORV_ROW(KelUpdatePacketContextInfo, _KelQorvUpdatePacketContextInfo),
    QORV_ROW(KelLoadPackets, _KelQorvLoadPackets),
    QORV_ROW(KelTransmitPackets, _KelQorvTransmitPacketsOnQueue),
    QORV_ROW(KelTransmitDataOnQueue, _KelQorvTransmitDataOnQueue),
    QORV_ROW(KelTransmitDescriptorOnQueue, _KelQorvTransmitDescriptorOnQueue),
    QORV_ROW(KelTransmitDataAndConfirmOnQueue, _KelQorvTransmitDataAndConfirmOnQueue),
    QORV_ROW(KelTransmitDataAndDescriptorOnQueue, _KelQorvTransmitDataAndDescriptorOnQueue),
    QORV_ROW(KelTransmitDataAndDescriptorAndConfirmOnQueue, _KelQorvTransmitDataAndDescriptorAndConfirmOnQueue),
    QORV_ROW(KelReceiveData, _KelQorvReceiveDataOnQueue),
    QORV_ROW(KelReceiveDataAndDescriptor, _KelQorvReceiveDataAndDescriptorOnQueue),
    QORV_ROW(KelGetMaxPacketSize, _KelQorvGetMaxPacketSize),
    QORV_ROW(KelSetRxDescriptorType, _KelQorvSetRxDescriptorType),
    QORV_ROW(KelGetRxDescriptorType, _KelQorvGetRxDescriptorType),
    QORV_ROW(KelGetSupportedResourceCalculationMethods, _KelQorvGetSupportedResourceCalculationMethods),
    QORV_ROW(KelSetResourceCalculationMethod, _KelQorvSetResourceCalculationMethod),
    QORV_ROW(KelSetOffloadMode, _KelQorvSetOffloadMode),
    QORV_ROW(KelInitOffloadCapabilities, _KelQorvInitOffloadCapabilities),
    QORV_ROW(KelIsVlanFilterEnabled, _KelQorvIsVlanFilterEnabled),
    QORV_ROW(KelSetupVlanFiltering, _KelQorvSetupVlanFiltering),
    QORV_ROW(KelGetOffloadModeBit, _KelQorvReturnSuccess),
    QORV_ROW(KelGetFilterCount, _KelQorvGetFilterCount),
    QORV_ROW(KelSetupBcnFilter, _KelQorvSetupBcnFilter),
    QORV_ROW(KelGetRssHwSpecs, _KelQorvGetRssHwSpecs),
    QORV_ROW(KelSetupRss, _KelQorvSetupRssSlot),
    QORV_ROW(KelGetSystemTime, _KelQorvGetSystemTime),
    QORV_ROW(KelGetTxTimestamp, _KelQorvGetTxTimestamp),
    QORV_ROW(KelGetRxTimestamp, _KelQorvGetRxTimestamp),
    QORV_ROW(KelClearTxTimestamp, _KelQorvClearTxTimestamp),
    QORV_ROW(KelClearRxTimestamp, _KelQorvClearRxTimestamp),
    QORV_ROW(KelAdjustTimeIncrement, _KelQorvAdjustTimeIncrement),
    QORV_ROW(KelAdjustSdpPeriod, _KelQorvSetTimeIncrementFromFrequency),
    QORV_ROW(KelAdjustSystemTime, _KelQorvAdjustSystemTime),
    QORV_ROW(KelGetMsiCapability, _KelGenericGetMsiCapability),
    QORV_ROW(KelGetMsixCapability, _KelGenericGetMsixCapability),
    QORV_ROW(KelGetInterruptCauseMask, _KelQorvReturnAllOnes),
    QORV_ROW(KelEnableRxFcoeFiltering, _KelQorvEnableRxFcoeFiltering),
    QORV_ROW(KelSetWakeUpFilterControl, _KelQorvSetWakeUpFilterControl),
    QORV_ROW(KelClearWakeUpStatus, _KelQorvClearWakeUpStatus),
    QORV_ROW(KelGetWakeUpStatus, _KelQorvGetWakeUpStatus),
    QORV_ROW(KelSetDcbMode, _KelQorvSetDcbMode),
    QORV_ROW(KelCheckOverheating, _KelQorvCheckOverheating),
};

// Each row names its index, so the order of rows does not matter and 13 can stand before 12.
// Indexes 6 and 14 have no row and keep what the private table already holds. Callers address
// these functions by number, so renumbering a row changes what they reach.
constexpr SLOT_ROW PRIVATE_TABLE[] = {
    QORV_PRIVATE(0, _KelQorvEnableQueue),
    QORV_PRIVATE(1, _KelQorvDisableQueue),
    QORV_PRIVATE(2, _KelQorvVfInitializeAdapter),
    QORV_PRIVATE(3, _KelQorvVfReleaseAdapter),
    QORV_PRIVATE(4, _KelQorvVfInitializeAdminQ),
    QORV_PRIVATE(5, _KelQorvVfShutdownAdminQ),
    QORV_PRIVATE(8, _KelQorvSendMessageFromVfToPf),
    QORV_PRIVATE(9, _KelQorvReceiveMessageOnPfFromVf),
    QORV_PRIVATE(10, _KelQorvSendMessageFromPfToVf),
    QORV_PRIVATE(11, _KelQorvReceiveMessageOnVfFromPf),
    QORV_PRIVATE(13, _KelQorvVfGetCurrentRxQueue),
    QORV_PRIVATE(12, _KelQorvVfGetCurrentTxQueue),
    QORV_PRIVATE(7, _KelQorvVfResetAdminQ),
    QORV_PRIVATE(15, _KelQorvVfGetAdminQStatus),
    QORV_PRIVATE(16, _KelQorvVfEnableQueue),
    QORV_PRIVATE(17, _KelQorvVfDisableQueue),
    QORV_PRIVATE(18, _KelQorvVfAllocateTransmitResources),
    QORV_PRIVATE(19, _KelQorvVfAllocateTransmitResourcesPerQueue),
    QORV_PRIVATE(20, _KelQorvVfAllocateReceiveResources),
    QORV_PRIVATE(21, _KelQorvVfAllocateReceiveResourcesPerQueue),
    QORV_PRIVATE(22, _KelQorvVfFreeTransmitResources),
    QORV_PRIVATE(23, _KelQorvVfFreeTransmitResourcesPerQueue),
    QORV_PRIVATE(24, _KelQorvVfFreeReceiveResources),
    QORV_PRIVATE(25, _KelQorvVfFreeReceiveResourcesPerQueue),
    QORV_PRIVATE(26, _KelQorvGetFixedValue),
    QORV_PRIVATE(27, _KelQorvPreserveFeatureConfig),
};

// The external PHY of devices 0x158A and 0x158B.
constexpr SLOT_ROW PHY_QLEN[] = {
    QORV_ROW(KelResetPhy, _KelQorvQlenResetPhy),
    QORV_ROW(KelUploadFirmwareModule, _KelQorvQlenUploadFirmwareModule),
    QORV_ROW(KelReadThermalData, _KelQorvQlenReadThermalData),
    QORV_ROW(KelSetLineLoopback, _KelQorvQlenSetLineLoopback),
    QORV_ROW(KelGetPhyFecMode, _KelQorvQlenGetFecMode),
    QORV_ROW(KelSetPhyFecMode, _KelQorvQlenSetFecMode),
    QORV_ROW(KelDetectPhyEeprom, _KelQlenDetectPhyEeprom),
    QORV_ROW(KelReadPhyEeprom8, _KelQlenReadPhyEeprom8),
    QORV_ROW(KelWritePhyEeprom8, _KelQlenWritePhyEeprom8),
    QORV_ROW(KelReadPhyEepromImage, _KelQlenReadPhyEepromImage),
    QORV_ROW(KelWritePhyEepromImage, _KelQlenWritePhyEepromImage),
    QORV_ROW(KelAcquirePhyFlashOwnership, _KelQorvQlenPrepareEepromAccess),
    QORV_ROW(KelReleasePhyFlashOwnership, _KelQorvQlenReleaseEepromAccess),
    QORV_ROW(KelErasePhyEeprom, _KelQlenErasePhyEeprom),
    QORV_ROW(KelGetPhyFirmwareVersionEx, _KelQorvQlenGetFirmwareVersionEx),
    QORV_ROW(KelGetPhyFirmwareVersionExString, _KelQorvQlenGetFirmwareVersionExString),
    QORV_ROW(KelGetFecMode, _KelQorvGetFecMode),
    QORV_ROW(KelGetFecCapabilities, _KelQorvGetFecCapabilities),
    QORV_ROW(KelSetFecMode, _KelQorvSetFecMode),
};

// For devices 0x15FF, 0x101F and 0x0DD2. Only reset and firmware upload are specific to this PHY;
// the remaining PHY slots stay as PHY_DEFAULTS left them.
constexpr SLOT_ROW PHY_BROADCOM[] = {
    QORV_ROW(KelResetPhy, _KelQorvBcmResetPhy),
    QORV_ROW(KelUploadFirmwareModule, _KelQorvBcmUploadFirmwareModule),
};

// A plain linear search, which suits the few IDs in each condition. An empty list matches nothing.
bool IsAny(uint16_t DeviceId, std::initializer_list<uint16_t> Ids)
{
    for (uint16_t id : Ids) {
        if (id == DeviceId) {
            return true;
        }
    }
    return false;
}

// Applies is a plain function pointer, so a condition's lambda cannot capture anything and sees
// only FILL_INPUTS; a condition on something new needs a field there and a line in ReadInputs.
// Rows is a view and does not own its data, which works because the row arrays have static storage
// duration.
struct SLOT_GROUP {
    bool (*Applies)(const FILL_INPUTS& In);
    std::span<const SLOT_ROW> Rows;
    uint8_t PhyKind;  // the external-PHY kind the group marks, 0 for none
};

// In the order they are applied.
const SLOT_GROUP GROUPS[] = {
    {[](const FILL_INPUTS&) { return true; }, ALWAYS, 0},
    {[](const FILL_INPUTS& in) { return (in.FillerFlags & QORV_INIT_CSR_VIA_PCI) != 0; }, CONFIG_SPACE_WINDOW, 0},
    {[](const FILL_INPUTS& in) {
         // The plain base-driver flag removes register access by itself. The secure flag counts
         // only on a secure device, so with that flag alone on another device the register
         // functions installed earlier stay.
         return (in.Stored & QORV_INIT_BASE_DRIVER) != 0 || ((in.Stored & QORV_INIT_SECURE_BASE_DRIVER) != 0 && in.Secure);
     },
     NO_REGISTERS, 0},
    {[](const FILL_INPUTS& in) { return in.Stored != 0 && !in.Native; }, OWN_QUEUES, 0},
    {[](const FILL_INPUTS& in) { return in.Connected; }, NATIVE_QUEUE, 0},
    {[](const FILL_INPUTS& in) { return (in.Stored != 0 && !in.Native) || in.Connected; }, FIRMWARE_MEMORY, 0},
    {[](const FILL_INPUTS&) { return true; }, PHY_DEFAULTS, 0},
    {[](const FILL_INPUTS& in) { return IsAny(in.DeviceId, {0x37D1, 0x37D3}) && in.Stored != 0; }, PHY_FLASH_OWNERSHIP,
     0},
    {[](const FILL_INPUTS& in) { return IsAny(in.DeviceId, {0x1586, 0x1589}); }, PHY_LED, PHY_KIND_OWN_FLASH},
    {[](const FILL_INPUTS& in) { return IsAny(in.DeviceId, {0x1586, 0x1589, 0x37D2}); }, PHY_OWN_FLASH,
     PHY_KIND_OWN_FLASH},
    {[](const FILL_INPUTS& in) { return IsAny(in.DeviceId, {0x1589, 0x37D2}); }, PHY_FIRMWARE_VERSION, 0},
    {[](const FILL_INPUTS& in) { return in.DeviceId == 0x37D3; }, PHY_CORTINA, PHY_KIND_CORTINA},
    {[](const FILL_INPUTS& in) { return in.MacCode == MAC_RUPSI; }, SIDEBAND, 0},
    {[](const FILL_INPUTS&) { return true; }, PHY_ID_NVM, 0},
    {[](const FILL_INPUTS& in) { return Shadow(in); }, SHADOW_RAM, 0},
    {[](const FILL_INPUTS& in) { return Shadow(in) && in.NvmMode == QORV_NVM_MODE_BLANK; }, SHADOW_RAM_BLANK, 0},
    {[](const FILL_INPUTS& in) { return Shadow(in) && in.Connected; }, SHADOW_RAM_NATIVE, 0},
    {[](const FILL_INPUTS& in) { return Shadow(in) && in.Connected && in.Secure; }, NO_REGISTERS, 0},
    {[](const FILL_INPUTS&) { return true; }, NVM_MODE, 0},
    {[](const FILL_INPUTS& in) { return Flash(in) && in.Mapped; }, FLASH_WINDOW_READS, 0},
    {[](const FILL_INPUTS& in) { return Flash(in) && !in.Mapped && in.NvmMode != QORV_NVM_MODE_BLANK; },
     FLASH_FIRMWARE_READS, 0},
    {[](const FILL_INPUTS& in) { return Flash(in) && !in.Mapped && in.NvmMode == QORV_NVM_MODE_BLANK; },
     FLASH_BIT_BANG_READS, 0},
    {[](const FILL_INPUTS& in) { return Flash(in); }, FLASH_ALWAYS, 0},
    {[](const FILL_INPUTS& in) { return Flash(in) && in.NvmMode != 0 && in.MacCode == MAC_RUPSI; },
     FLASH_SPI_CONTROLLER, 0},
    {[](const FILL_INPUTS& in) { return FlashNonZeroOther(in); }, FLASH_REGISTER_IMAGES, 0},
    {[](const FILL_INPUTS& in) { return FlashNonZeroOther(in) && in.Mapped && in.NvmMode == QORV_NVM_MODE_BLANK; },
     FLASH_WINDOW_WRITES, 0},
    {[](const FILL_INPUTS& in) { return FlashNonZeroOther(in) && !(in.Mapped && in.NvmMode == QORV_NVM_MODE_BLANK); },
     FLASH_FIRMWARE_WRITES, 0},
    {[](const FILL_INPUTS& in) { return FlashNonZeroOther(in); }, FLASH_REGIONS, 0},
    {[](const FILL_INPUTS& in) { return Flash(in) && in.NvmMode != QORV_NVM_MODE_BLANK; }, FLASH_MODULES, 0},
    {[](const FILL_INPUTS& in) { return Flash(in) && in.Connected; }, FLASH_NATIVE, 0},
    {[](const FILL_INPUTS& in) { return Flash(in) && in.Connected && in.MacCode == MAC_RUPSI; },
     FLASH_NATIVE_SPI_CONTROLLER, 0},
    {[](const FILL_INPUTS&) { return true; }, DATA_PATH, 0},
    {[](const FILL_INPUTS&) { return true; }, PRIVATE_TABLE, 0},
    {[](const FILL_INPUTS& in) { return IsAny(in.DeviceId, {0x158A, 0x158B}); }, PHY_QLEN, 0},
    {[](const FILL_INPUTS& in) {
         // The two ID lists do not overlap at present. The first test makes sure that PHY_QLEN's
         // rows would stay in place if an ID were ever added to both.
         return !IsAny(in.DeviceId, {0x158A, 0x158B}) && IsAny(in.DeviceId, {0x15FF, 0x101F, 0x0DD2});
     },
     PHY_BROADCOM, 0},
};

}  // namespace

// An invalid handle returns before any slot is touched. ALWAYS installs this function in the table
// itself, so the fill can be repeated through KelFillAdapterOperations, for example after the
// stored flags change. A repeat does not clear anything first: a slot from a group that no longer
// applies keeps its old function unless another row writes it.
void _KelQorvFillAdapterOperations(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Flags)
{
    if (!KelIsAdapterHandleValid(Adapter)) {
        return;
    }
    // The context may be null here. The slots are filled all the same, and only the PHY kind goes
    // unrecorded.
    qorv_module_context* context = _KelQorvGetContext(Adapter);
    for (const SLOT_GROUP& group : GROUPS) {
        // Inputs are gathered inside the loop and not once before it, so a condition sees the
        // adapter as the preceding groups have left it.
        if (!group.Applies(ReadInputs(*Adapter, Flags))) {
            continue;
        }
        // Rows run in array order, so if one group names a slot twice, the lower row stays.
        for (const SLOT_ROW& row : group.Rows) {
            row.Put(*Adapter);
        }
        // Zero leaves the stored kind alone and does not reset it. Device 0x1586 is marked twice
        // with the same value, by PHY_LED and PHY_OWN_FLASH, while 0x37D3 is marked by
        // PHY_CORTINA.
        if (group.PhyKind != 0 && context != nullptr) {
            context->module.external_phy_kind = group.PhyKind;
        }
    }
}

// ======================================================================== fixed answers

uint32_t _KelQorvGetModuleId(KEL_ADAPTER_HANDLE) { return MODULE_ID; }
uint32_t _KelQorvGetAuxRegisterWindowSize(KEL_ADAPTER_HANDLE) { return QORV_AUX_WINDOW_SIZE; }
uint32_t _KelQorvGetFilterCount(KEL_ADAPTER_HANDLE, uint32_t) { return FILTER_COUNT; }
// The slot is filled, so a caller gets a status it can handle and not an empty pointer; the
// arguments are ignored.
KEL_STATUS _KelQorvSetupBcnFilter(KEL_ADAPTER_HANDLE, uint32_t, uint32_t, uint32_t, uint8_t) { return KEL_STATUS_NOT_IMPLEMENTED; }
KEL_STATUS _KelQorvSetDcbMode(KEL_ADAPTER_HANDLE, bool, void*) { return KEL_STATUS_NOT_IMPLEMENTED; }
// Serves KelGetInterruptCauseMask: all 32 bits are set whatever the second argument is, so no
// cause is masked out of the answer.
uint32_t _KelQorvReturnAllOnes(KEL_ADAPTER_HANDLE, uint64_t) { return 0xFFFFFFFF; }
// Boards without a specific ownership scheme get this pair, so code that brackets PHY flash access
// with acquire and release works unchanged. Nothing is actually claimed, which means it gives no
// exclusion between callers.
KEL_STATUS _KelQorvDefaultAcquirePhyFlashOwnership(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }
KEL_STATUS _KelQorvDefaultReleasePhyFlashOwnership(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }

// A missing context reads as "not an FPGA", so the caller cannot tell that case from a real
// negative answer.
bool _KelQorvIsFpgaDevice(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    return context != nullptr && context->hw.is_fpga != 0;
}

// Installed as KelGetOffloadModeBit. The MAC type that is fetched is dropped and does not
// influence the result.
KEL_STATUS _KelQorvReturnSuccess(KEL_ADAPTER_HANDLE Handle)
{
    KelGetMacType(Handle);
    return KEL_SUCCESS;
}
