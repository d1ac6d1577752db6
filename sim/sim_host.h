// The simulated ESXi host: its description (host.json), the host files made from it,
// its counters, and the atomic writes that keep a host directory whole.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "sim/core/cable_descriptor.h"
#include "sim/phy/phy_external.h"
#include "sim/sim_pcie.h"

namespace sim {

constexpr const char* HostFileName = "host.json";
constexpr const char* CountersFileName = "counters.json";
constexpr const char* DefaultSystemName = "VMkernel";
constexpr const char* JxModuleName = "ojxesxin64e";
constexpr const char* JxModulePath = "/var/log/vmware/ojxesxin64e.ko";
constexpr uint32_t SimSerialLinkSnrMax = 600;  // tenths of a dB, the highest the module-3 sampler shows
constexpr const char* VibDirectory = "/var/db/esximg/vibs";
constexpr const char* EsxConfPath = "/etc/vmware/esx.conf";
constexpr const char* ProcBusPci = "/proc/bus/pci";
constexpr size_t PciBarCount = 6;
constexpr size_t PciConfigSize = 4096;
constexpr size_t DriverVersionMaxLength = 400;
constexpr size_t FunctionMax = 4096;             // functions a description may hold
constexpr uint64_t VirtualClockMax = 1ull << 62;  // leaves room for any wait to be added without wrapping

// Files of a host directory are read whole up to these sizes; a longer one is refused.
constexpr size_t HostFileMax = 16u << 20;      // host.json
constexpr size_t CountersFileMax = 4u << 20;   // counters.json
constexpr size_t HostReadFileMax = VORN_HOST_FILE_READ_MAX;  // a host file the OS layer reads

// Each function's NVM: a flat image in the host directory, erased (0xFF) but for the
// Shadow RAM area at its start (0x00).
constexpr const char* NvmDirectory = "nvm";
constexpr uint32_t DefaultNvmSize = 2u << 20;
constexpr uint32_t DefaultShadowRamSize = 0x8000;
constexpr uint32_t NvmSizeMin = 0x10000;
constexpr uint32_t NvmSizeMax = 64u << 20;
constexpr uint32_t NvmSizeUnit = 4096;

// The drivers a host may have: the six native ones (management interfaces) and the four
// legacy ones (character devices). Names as the OS layer's driver table spells them.
struct DriverKind {
    const char* Name;
    const char* SignatureName;  // null for legacy drivers
};
constexpr std::array<DriverKind, 10> DriverKinds = {{
    {"qorvn", "qorvn_DrvMgmtToKernel"},
    {"paskn", "paskn_DrvMgmtToKernel"},
    {"tolvan", "tolvan_DrvMgmtToKernel"},
    {"uvon", "uvon_DrvMgmtToKernel"},
    {"tolvan_ens", "tolvan-ens_DrvMgmtToKernel"},
    {"qorvn_ens", "qorvn-ens_DrvMgmtToKernel"},
    {"net-pask", nullptr},
    {"net-tolva", nullptr},
    {"net-qorv", nullptr},
    {"net-uvo", nullptr},
}};
constexpr size_t NativeDriverCount = 6;

const DriverKind* FindDriverKind(std::string_view Name);
bool IsNativeDriver(std::string_view Name);
// The driver's name in esxcli's driver column: legacy drivers are listed without "net-".
std::string EsxcliDriverName(std::string_view Name);

struct SimDriver {
    std::string Version;
    bool Installed = true;        // its VIB and module are on the host
    bool Present = true;          // its module is loaded: it lists its devices, its interface opens
    bool VersionOverlong = false; // the driver-information answer fills its field without a terminator
};

enum class BarType { Memory32, Memory64, Io };

struct SimBar {
    uint64_t Address = 0;
    uint64_t Size = 0;
    BarType Type = BarType::Memory32;
    bool Prefetchable = false;
};

// A module-7 function's board and firmware as the simulated firmware builds them: the
// flash image is made from this once; the fault knobs and the firmware answers are read
// live. Lane codes are the firmware's speed codes per logical port (15: no port there).
constexpr uint32_t UvoFlashSizeMin = 1u << 20;
constexpr uint32_t UvoFlashSizeMax = 16u << 20;
constexpr uint32_t UvoShadowRamSizeMin = 0x2000;
constexpr uint32_t UvoShadowRamSizeMax = 0x10000;
constexpr size_t UvoLaneCount = 8;
constexpr size_t UvoCageCount = 8;
constexpr size_t UvoMaxPortOptions = 16;
constexpr uint8_t UvoLaneAbsent = 15;
constexpr uint32_t UvoFirmwareReplyMicrosecondsMax = 1000000;  // a second: every host poll still waits for it
struct SimUvoPortOption {
    std::array<uint8_t, UvoLaneCount> Lanes{};
    bool Invalid = false;
};
struct SimUvoCage {
    bool Present = true;
    uint8_t PartNumber = 17;   // 17/18: 1 W minimum parts, 19/20: 1.5 W
    uint8_t MaxPower = 0;      // half-watts written at creation, 0: no override
};
// The external PHY on the board, beside the device (part number 0: none). Only the
// chosen part's configuration is kept in host.json. The flash of part 0x32 holds 2^capacity
// bytes (the JEDEC capacity code); the EEPROM of part 0x31 is of one size.
constexpr uint8_t UvoPhyFlashCapacityMin = 0x10;  // 64 KB
constexpr uint8_t UvoPhyFlashCapacityMax = 0x18;  // 16 MB
constexpr uint32_t UvoPhyEepromSize = 128u << 10;
struct SimUvoExternalPhy {
    uint8_t PartNumber = 0;  // 0, SimPhyPartSbus or SimPhyPartNvr
    SimNvrPhyConfig Nvr;
    SimSbusPhyConfig Sbus;
};
// Answers of the module-7 firmware that break the wire rules, for the hardware layer's defences.
// The media of a module-7 adapter's ports, as vornsim set uvo.ADDR.media names them.
enum class SimUvoMedia : uint8_t { DirectAttach, Fiber, Copper, Backplane };
const char* SimUvoMediaName(SimUvoMedia Media);
bool SimUvoParseMedia(std::string_view Name, SimUvoMedia* Media);

enum class SimUvoHostile : uint8_t {
    None,
    SwitchElementsOverflow,  // 0x0200 reports more elements than its buffer holds
    ServicePort25,           // 0x0200 lists a service port numbered 25
    ServicePortNoSwitch,     // 0x0200 lists a service port on a device without switch mode
    Layers0,                 // 0x0412 reports 0 layers
    Layers10,                // 0x0412 reports 10 layers
    Branch10,                // 0x0400: branch 0 claims 10 elements
    Branches9,               // 0x0400 reports 9 branches
    PackageList8,            // 0x0C43 counts 8 packages in its four-entry record
};
const char* SimUvoHostileName(SimUvoHostile Kind);
// A package version as "A.B.C.D", and back; false for any other text.
std::string SimUvoPackageVersionText(const std::array<uint8_t, 4>& Version);
bool SimUvoParsePackageVersion(std::string_view Text, std::array<uint8_t, 4>* Version);
bool SimUvoParseHostile(std::string_view Name, SimUvoHostile* Kind);

// A module-7 adapter's fault knobs of the firmware's commands (any opcode) and of its
// pipeline. A refusal answers Retval to the next Count commands of Opcode without running
// them; a short "done" answers success, with one item fewer done than asked for the
// commands that count items, without running them either.
constexpr uint16_t UvoRefuseRetvalDefault = 14;  // the firmware's "invalid" return code
struct SimUvoPipelineKnobs {
    uint16_t RefuseOpcode = 0;
    uint32_t RefuseCount = 0;
    uint16_t RefuseRetval = UvoRefuseRetvalDefault;
    uint16_t ShortDoneOpcode = 0;
    uint32_t ShortDoneCount = 0;
    SimUvoHostile Hostile = SimUvoHostile::None;
    uint8_t SchedLayers = 9;  // 9 or 5
    bool Cee = false;         // the DCBX agent runs in CEE mode rather than IEEE
    std::array<uint8_t, 4> NvmPackage{1, 3, 0, 0};  // the default package kept in NVM
    bool Dvm = true;          // the firmware runs double VLAN mode when a package allows it
    bool operator==(const SimUvoPipelineKnobs&) const = default;
};

// A module-7 adapter's NVM-side knobs: its flash mode (normal, blank, globally blank), the
// flash window, the faults of its flash controller, firmware NVM services, firmware log and
// debug dump, and the capability flags its firmware reports for updates.
enum class SimUvoFlashMode : uint8_t { Normal, Blank, GlobalBlank };
struct SimUvoNvmKnobs {
    SimUvoFlashMode Flash = SimUvoFlashMode::Normal;
    bool FlashWindow = false;       // 0x9DE74 bit 3: the flash is exposed through BAR 0
    // The flash controller (0xB7020-0xB7300).
    uint32_t SpiErrors = 0;         // the next N operations end with status bit 31 (SPI error)
    uint32_t SpiSizeMismatch = 0;   // the next N operations end with status bit 30 (data size mismatch)
    bool SpiStuck = false;          // the controller stays busy
    uint32_t RdaErrors = 0;         // the next N RDA transactions (0xB6820) end with an error code
    // Firmware NVM services.
    uint32_t NvmBusy = 0;           // the next N module erases and updates answer busy (retval 12)
    uint32_t NvmUpdateBusy = 0;     // the next N writes (0x0703) alone answer busy
    uint32_t UpdateResetLevel = 2;  // a module update's answer: 0 POR, 1 PERST, 2 EMPR, 3 invalid
    uint32_t EmprBusyPolls = 3;     // reads of 0xB8188 that show the EMP reset running
    bool ActivationEmpr = true;     // 0x0707 answers that an EMP reset may follow
    // Capabilities reported for updates.
    bool SecurityCheckDisabled = false;  // 128 bit 0
    bool UnifiedUpdate = false;          // 128 bit 3
    bool NetlistAuth = false;            // 128 bit 5
    bool PcieResetAvoidance = false;     // 118
    bool ResetRestriction = false;       // 119
    bool OromInRecovery = false;         // 144
    bool FullDump = false;               // 150: full debug dumps, tables ending at 0xFFFF
    // Firmware log and debug dump.
    bool FwLogReport40 = false;     // 0xFF32 reports 40 module entries
    uint32_t FwLogBusy = 0;         // the next N registrations answer retval 21
    bool DumpStuck = false;         // 0xFF08 answers the same table and index again
    // External PHY.
    uint32_t PhyUnreachable = 0;    // reads of the PHY's NVM that fail after it was programmed
    bool operator==(const SimUvoNvmKnobs&) const = default;
};

struct SimUvoDescription {
    bool Present = false;  // the function has module-7 firmware behind its registers
    std::array<uint8_t, 3> FirmwareVersion{1, 3, 2};  // major, minor, patch
    uint32_t FirmwareBuild = 0x1A2B3C;
    std::array<uint8_t, 3> ApiVersion{1, 7, 9};  // below 1.7.7 port options go in 6-byte records
    uint16_t NvmVersion = 0x4020;                // Shadow RAM word 0x18: major in bits 12-15, minor in 0-7
    uint32_t Etrack = 0x80012345;
    std::string PartNumber = "K91258-000";
    std::vector<SimUvoPortOption> PortOptions;
    uint8_t ActiveOption = 0;
    bool ActiveForced = false;
    std::vector<SimUvoCage> Cages;  // up to eight, in cage order
    uint8_t BoardPowerLimit = 40;   // half-watts
    bool TxBalancingCapable = true; // capability 133
    bool TxBalancing = false;       // value the image starts with
    uint16_t Siov = 2;              // feature items 21 and 25 at creation: 1 enabled, 2 disabled
    SimUvoExternalPhy ExternalPhy;
    // Fault knobs.
    bool UpdatePendingNvm = false;
    bool UpdatePendingOrom = false;
    bool UpdatePendingNetlist = false;
    bool RecoveryMode = false;
    SimUvoMedia Media = SimUvoMedia::DirectAttach;  // what the cages hold: decides the PHY types reported
    bool StrictModules = false;  // the PHY abilities enforce qualified modules (byte 35 bit 0): strict mode
    bool InconsistentOptions = false;  // one port reports another PMD count for option 0
    bool InvalidActiveOption = false;  // the active option is reported invalid
    uint32_t NvmWriteFailures = 0;     // the next N NVM writes fail (retval 5)
    bool PowerLossArmed = false;       // power is lost before flash write number PowerLossAfter + 1
    uint32_t PowerLossAfter = 0;
    uint32_t FirmwareReplyMicroseconds = 0;  // the firmware answers this long after the doorbell (host clock)
    // The LAN engine's knobs.
    bool RxNeverEnables = false;    // receive queues never show an enable request as done
    bool VlanTagsAlwaysTaken = false;  // VSIs take tagged frames even once VLAN filtering is switched off
    bool CountersNearWrap = false;  // the port counters power up 16 below their 40-bit wrap
    uint8_t CompletionType = 1;     // what the completion queue reports for a transmitted frame (0-7)
    bool GnssShortRf = false;       // the GNSS receiver's RF information claims a block more than it carries
    bool DpllUnlocked = false;      // the clock unit's DPLLs report themselves not locked
    bool SdpPinsUnset = false;      // the image's pin-configuration pointer reads 0xFFFF (made at creation)
    uint16_t SdpPinCount = 3;       // the entry count the image's pin-configuration block claims
    uint32_t WrongRegister = 0;     // this register reads with every bit inverted (0: none)
    uint8_t ModuleIdentifier = 0x0D;  // byte 0 of the cages' module EEPROM
    bool NoModule = false;          // this port's cage is empty: its link reports no media and stays down
    uint32_t CauseBitsLost = 0;     // bits the software interrupt trigger never latches in the cause register
    bool CauseHeld = false;         // a read leaves the cause register as it was
    SimUvoPipelineKnobs Pipeline;
    SimUvoNvmKnobs Nvm;
};

// A consistent board for a module-7 device ID (port options by connector and generation,
// cages); the S-IOV feature items exist on one generation only.
SimUvoDescription UvoDefaultDescription(uint16_t DeviceId);
bool UvoCarriesSiov(uint16_t DeviceId);

// A module-5 adapter's board, NVM and firmware as the simulated device builds them: the
// flash image is made from this once; the knobs are read live.
constexpr uint32_t QorvFlashSizes[] = {2u << 20, 4u << 20, 8u << 20};
constexpr uint32_t QorvShadowRamWordsMin = 512;
constexpr uint32_t QorvShadowRamWordsMax = 0x8000;  // the Shadow RAM is the flash's first 64 KB at most
constexpr uint8_t QorvPortsMax = 4;
constexpr size_t QorvReadOnlyWordsMax = 16;
constexpr uint32_t QorvReservedCapabilitiesMax = 100;  // a list of 4096 bytes holds them and the rest
constexpr uint32_t QorvNvmHolderMsMax = 3600000;
// A QSFP+ link mode the NVM's metadata lists: its ID, its name and the PFs it runs.
struct SimQorvLinkMode {
    uint16_t Id = 0;
    std::string Name;
    uint8_t Pfs = 1;
    bool operator==(const SimQorvLinkMode&) const = default;
};
// The modes a board lists until its description says otherwise (kept as plain data: a
// table made at start-up would allocate before anything runs).
struct SimQorvLinkModeSeed {
    uint16_t Id;
    const char* Name;
    uint8_t Pfs;
};
inline constexpr SimQorvLinkModeSeed QorvDefaultLinkModes[] = {
    {0x0103, "1x40G (QSFP+)", 1},
    {0x0204, "2x40G (QSFP+)", 2},
    {0x0501, "4x10G (QSFP+)", 4},
};
std::vector<SimQorvLinkMode> QorvDefaultLinkModeList();
constexpr uint16_t QorvDefaultLinkMode = 0x0204;
constexpr uint16_t QorvDefaultStructureVersion = 0x3001;
constexpr size_t QorvLinkModesMax = 16;
constexpr size_t QorvLinkModeNameMax = 64;
constexpr const char* QorvHostileMetadataNames[] = {"none", "option_count", "name_length", "control_bytes"};
// The part number module-5 board descriptions give the EEPROM-mailbox PHY (qorv/qorv_mailbox_phy).
constexpr uint8_t SimPhyPartMailbox = 0x33;
// And the PHY whose firmware is loaded into its processor's memory (qorv/qorv_procmem_phy).
constexpr uint8_t SimPhyPartProcessorMemory = 0x34;
// A module-5 port's link as its firmware reports it (qorv/qorv_link_fw), and its knobs.
struct SimQorvLinkBoard {
    uint8_t PhyType = 25;          // the link information's PHY type
    uint32_t PhyTypes = 0x02000000;  // the abilities' PHY types (bits 0-31 of the PHY type set)
    uint8_t PhyTypesExt = 0;       // bits 32-39
    uint8_t Speeds = 0x0C;         // the abilities' link-speed bits (10 and 40 Gb/s)
    uint8_t Abilities = 0x13;      // pause both ways, auto-negotiation
    uint8_t Fec = 0;               // the abilities' FEC byte
    bool Down = false;             // no link
    bool NoMedia = false;          // no module plugged: no media, no link
    bool MdioStuck = false;        // the MDIO controller's busy bit never clears
    uint8_t ModuleIdentifier = 0x0D;  // byte 0 of the plugged module's EEPROM (I2C 0xA0)
    uint8_t PhyIdNvmPort = 0;      // the I2C port with a PHY ID NVM at 0xA8 (0: none)
    bool I2cError = false;         // the I2C command register reports an error (bit 31) on every command
    bool I2cStuck = false;         // the I2C command register never shows ready (bit 29)
    // The external PHY behind the MDIO controller and the firmware's PHY commands (qorv/qorv_phy):
    // its part (0: a plain register store) on each PHY port, the flash or EEPROM on the ports of the mask.
    uint8_t ExternalPhy = 0;       // 0, SimPhyPartNvr, SimPhyPartSbus or SimPhyPartMailbox (qorv/qorv_mailbox_phy)
    uint8_t PhyPorts = 0x1;
    bool PhyStuck = false;         // the PHY's commands never finish (NVR busy, SBus receivers busy)
    uint16_t PhyFirmwareVersion = 0;  // MMD 30 register 0x0020 (0: the part's own)
    bool SidebandError = false;    // the sideband engine reports an error (bit 18) on every command
    bool I2cRefused = false;       // the EEPROM-mailbox PHY refuses every combined read (0xBADA, 0xBD)
    bool I2cRejected = false;      // and rejects every combined write (verdict 0xFE)
    bool PhyChecksumBad = false;   // the processor-memory PHY reports a bad firmware checksum (30.400D = 0x8000), the part-0x31 PHY bad microcode CRCs
    bool PhyAlarmBroken = false;   // the part-0x31 PHY's temperature alarm (31.0xF705 bit 6) never sets
    bool PhyDebugRefused = false;  // the firmware refuses the PHY-debug command (the PHY interface cannot be taken)
    bool operator==(const SimQorvLinkBoard&) const = default;
};
// The protocol engine of a module-5 board (qorv/qorv_engine): the PE doorbell field of
// register 0xBE484 (bits 5:4) on a PE board, limits in place of its MAC type's, how
// long its control QP takes to complete a WQE, and whether it is enabled (0xB81A0 bit 0).
struct SimQorvPeBoard {
    std::optional<uint8_t> Doorbell;  // unset: the bits read as written
    bool Disabled = false;
    std::optional<uint32_t> SdMax;
    std::optional<uint32_t> QpMax;
    uint32_t LatencyUs = 0;
    bool Unmappable = false;  // the diagnostic driver maps no more of BAR 0 than its registers
    bool operator==(const SimQorvPeBoard&) const = default;
};
constexpr uint8_t QorvPeDoorbellMax = 3;
constexpr uint32_t QorvPeSdMaxLimit = 0x3FFF;   // the query buffer's 14-bit field
constexpr uint32_t QorvPeQpMaxLimit = 0x7FFFF;  // its 19-bit field
constexpr uint32_t QorvPeLatencyMaxUs = 10000000;

struct SimQorvDescription {
    bool Present = false;  // the description was given (else the defaults below stand)
    std::array<uint16_t, 2> FirmwareVersion{8, 5};  // major, minor
    uint32_t FirmwareBuild = 0x2B1C4;
    std::array<uint16_t, 2> ApiVersion{1, 12};
    uint32_t FlashSize = 8u << 20;
    uint32_t ShadowRamWords = 0x8000;
    uint16_t NvmVersion = 0x8010;  // Shadow RAM word 0x18
    uint32_t Etrack = 0x8000C4E1;
    uint32_t OemVersion = 0x01020304;
    std::string PartNumber = "K90412-002";  // the PBA text
    uint8_t Ports = 2;
    bool Ari = false;
    uint32_t ReservedCapabilities = 0;  // padding elements of both capability lists
    bool FlashExposed = false;          // the flash decoded in BAR 0 (register 0xBE484 bit 3)
    uint8_t MdioMode = 0;               // the MDIO capability's port mode (2: I2C)
    bool Npar = false;                  // the capability lists report the port partitioned (NPAR enable 1)
    bool Flex10 = false;                // and Flex10 mode (enabled and capable)
    bool Flex10DeviceOnly = false;      // the device's list reports Flex10 mode, the functions' not
    // What the image's metadata and feature list are built from. The current mode is the
    // feature list's link-mode element; a reboot takes the one the NVM holds.
    std::vector<SimQorvLinkMode> LinkModes = QorvDefaultLinkModeList();
    uint16_t LinkMode = QorvDefaultLinkMode;
    uint16_t StructureVersion = QorvDefaultStructureVersion;  // Shadow RAM word 0x2B
    bool FlatNvm = false;  // word 0 bit 12, with the NVM bank module at word 0x42 (MAC code 0x50003)
    bool PreservationRules = false;  // the Preservation Rules module at word 0x70, its partition at 0x71 (size 0x72)
    std::vector<uint16_t> ReadOnlyWords;  // Shadow RAM words the firmware and the driver refuse to write
    std::optional<uint16_t> FeaturePointer;  // word 0x49 in place of the list's own place
    bool NoLinkModeElement = false;          // the feature list lacks the link-mode element
    bool NoLinkModeSuperFeature = false;     // the metadata lacks the link-mode super feature
    // Metadata no firmware writes, as a broken or crafted NVM holds it: the link-mode super
    // feature claims 65535 options, the first name claims 41 words, or it carries control
    // bytes (ESC, BEL, 0xFF) amid its text.
    std::string HostileMetadata = "none";  // none, option_count, name_length, control_bytes
    // Knobs.
    bool BlankNvm = false;
    bool DebugFirmware = false;
    bool TransitionFirmware = false;  // the firmware that carries an NVM from flat to structured runs
    bool RearrangeStuck = false;      // an NVM rearrangement never finishes
    bool PowerLossArmed = false;      // power is lost before flash write number PowerLossAfter + 1
    uint32_t PowerLossAfter = 0;
    uint32_t NvmWriteFailures = 0;    // the next N NVM updates of a module (not the Shadow RAM) fail (retval 5)
    bool SecurityCheckDisabled = false;  // the firmware skips the modules' security-revision check
    uint8_t RecoveryState = 0;  // the firmware state byte
    uint32_t NvmHolderMs = 0;   // another agent takes the NVM for this long at the next command
    bool TimerFrozen = false;   // the device timer stands still
    bool NoBackpressure = false;  // a burst that fills the transmit FIFO raises no back-pressure signal
    bool BackpressureStuck = false;  // the back-pressure status (0x8817C) keeps the signal a burst raised
    uint16_t MsixVectors = 64;       // the MSI-X capability's table size (1 to 2048)
    // Each commit moves the Shadow RAM to the other bank, and NVM reads of word 0 show the first
    // bank's own flag, so that it alternates; off: every commit ends in the first bank again.
    bool ShadowRamBankFlip = false;
    uint32_t AutoLoadMismatches = 0;  // the first N registers an auto-load module loads at a reset take another value
    bool AqEchoSilent = false;        // the firmware answers the echo command (0x0803) with no event
    // The LAN engine's knobs.
    uint8_t Loopback = 0;                    // the port's frames: 0 out, 1 MAC, 2 PHY, 3 switch loopback
    std::optional<uint32_t> QueueNeverUp;    // a queue (absolute index) whose enable status never comes up
    std::optional<uint32_t> QueueNeverDown;  // a queue whose enable status stays on once up
    uint32_t RssTableSize = 512;             // the RSS lookup table's entries the capabilities report
    std::optional<uint32_t> BitLostRegister; // a register whose writes lose bit 31 (the self test's broken bit)
    bool EmptySwitch = false;                // the switch configuration lists no element
    bool CoreResetStuck = false;             // a core reset through the firmware never shows done
    bool DumpStuck = false;                  // a debug-dump step names its own start as the next one
    SimQorvLinkBoard Link;
    SimQorvPeBoard Pe;
};
constexpr uint8_t QorvLoopbackMax = 3;

// The serial EEPROM a module-0 board carries (gemra/gemra_eeprom_lines).
enum class SimEepromKind : uint8_t { Spi16, Spi8, Microwire6, Microwire8, None };
// "spi16", "spi8", "microwire6", "microwire8", "none".
bool SimParseEepromKind(std::string_view Text, SimEepromKind* Kind);
const char* SimEepromKindName(SimEepromKind Kind);

// How a module-0 fespo's PF agent answers a VF's reset message: with ACK and the address,
// with NACK, not at all (left for the PF's driver), or never: the PF's reset stays in
// progress on the VF's mailbox.
enum class SimVfResetReply : uint8_t { Ack, Nack, Silent, ResetStuck };
// "ack", "nack", "none", "stuck".
bool SimParseVfResetReply(std::string_view Text, SimVfResetReply* Reply);
const char* SimVfResetReplyName(SimVfResetReply Reply);

// The newest module-3 model's firmware and flash state (tolva/tolva_pesvo_device), read
// from the adapter's lead function.
struct SimPesvoKnobs {
    bool RecoveryMode = false;      // the firmware runs in recovery mode
    bool BlankFlash = false;        // the flash holds no firmware (flash access bit 6 clear)
    bool GlobalBlankFlash = false;  // nor can its controller read it
    bool FlashNotExposed = false;   // BAR 0 decodes no flash window
    uint8_t ApiMajor = 1;           // the ACI API version the firmware reports
    uint8_t ApiMinor = 5;
    bool PhyOvertemp = false;       // the PHY reports its temperature alarm and the thermal cause
    uint8_t FwLogModules = 32;      // the log modules the firmware reports
    uint8_t SecurityFuse = 0;       // the flash-security fuse byte (fuse type 0x1001) the firmware reads back
    bool DumpStuck = false;         // the debug dump answers the position it was asked for
    // The NVM: writes that fail, power lost before flash operation PowerLossAfter + 1,
    // and the reset level (0 POR, 1 PERST, 2 EMPR) a written NVM module needs.
    uint32_t NvmWriteFailures = 0;
    bool PowerLossArmed = false;
    uint32_t PowerLossAfter = 0;
    uint8_t ResetLevel = 1;
    bool UpdatePending = false;  // the capability lists report an NVM update pending
    bool CguAbsent = false;      // the board carries no clock generation unit
    bool GnssAbsent = false;     // nor a GNSS receiver
    bool GnssShortRf = false;    // its RF information claims a block more than it carries
    // The signature checks: the firmware reports the security-revision check disabled, or
    // netlist authentication; the board is made with an unsigned netlist.
    bool SecurityCheckDisabled = false;
    bool NetlistAuth = false;
    bool UnsignedNetlist = false;
    bool EomDone = false;        // a new flash image says manufacturing has ended
    bool FlashModeBit = false;   // bit 1 of the flash-mode register is set (the stored NVM mode 1)
    bool GnssShortVersion = false;  // the GNSS receiver's version answer carries 28 payload bytes, not 40
    bool operator==(const SimPesvoKnobs&) const = default;
};

// A simulated station standing at the far end of a port's cable instead of another port
// (sim/core/stations): what it is, the speeds it advertises, and what each kind is told.
// A loopback plug is one too: it turns every frame round at the port's own speed.
enum class SimStationKind : uint8_t { None, Echo, Sender, NetworkSender, NetworkReceiver, PtpPrimary, PtpSecondary, Plug };
struct SimStationKnobs {
    SimStationKind Kind = SimStationKind::None;
    uint32_t Speeds = 0;       // the speeds it advertises, a bit each (core/link_partner); 0: every speed
    bool SmartEcho = true;     // echo: each frame goes back to its sender, from the station's address
    uint32_t Frames = 0;       // sender: test frames it sends; network receiver: frames it asks for
    uint32_t FrameSize = 0;    // sender and network sender: bytes of each test frame (0: 1008)
    std::vector<uint32_t> Commands{};  // sender: the command frames it sends after its test frames
    int64_t OffsetNs = 0;      // PTP: its clock ahead of the host's by this much (behind when negative)
    int64_t DriftPpb = 0;      // PTP: its clock gains this many ns a second on the host's
    uint64_t DelayNs = 0;      // PTP: the time a frame takes between it and the port, each way
    uint32_t SyncIntervalMs = 0;  // PTP primary: time between two Sync messages (0: 1000)
    uint64_t Epoch = 0;        // the host clock when the station was chosen, where its drift starts
    bool operator==(const SimStationKnobs&) const = default;
};

// A module-0 or module-3 function's fault knobs (gemra/gemra_device, tolva/tolva_device);
// the board itself is fixed but for module 0's EEPROM part.
// A port's end of the simulated wire (sim/core/wire), of any family: its cable, whether it
// is plugged, and the faults of the frames it sends. Frame numbers count the frames the
// port sends from when the knob was set (1: the next one); each such knob acts once.
struct SimWireKnobs {
    std::string Cable{};     // the function ("SSSS:BB:DD.F") whose port a cable from this one reaches; empty: none
    bool Unplugged = false;  // the cable is out of this port's cage: no link, nothing crosses
    uint32_t DropFrame = 0;            // that frame is lost on the wire (0: none)
    uint32_t CorruptFrame = 0;         // that frame arrives with byte CorruptByte inverted, its CRC good (0: none)
    uint32_t CorruptByte = 0;
    bool Duplicate = false;            // every frame arrives twice
    uint32_t InjectForeignAfter = 0;   // after that frame, a frame for another station arrives (0: none)
    uint32_t InjectBroadcastAfter = 0; // after that frame, a broadcast from another station arrives
    uint32_t InjectManagementAfter = 0;  // after that frame, a management controller's ARP broadcast arrives
    // The port's link (core/link_partner): up that many ms after each restart of it, at that
    // speed in Mb/s whatever both ends advertise (0: the fastest both do), and dropping for a
    // moment that many more times, each a second after it came up.
    uint32_t LinkUpDelayMs = 0;
    uint32_t LinkSpeed = 0;
    uint32_t LinkDrops = 0;
    SimStationKnobs Station{};  // a simulated station at the far end of the port's cable (core/stations)
    bool operator==(const SimWireKnobs&) const = default;
};

struct SimNicFaults {
    bool Present = false;           // the description was given
    bool RegistersAllOnes = false;  // every register reads 0xFFFFFFFF, as a device fallen off the bus
    bool BarUnmappable = false;     // the diagnostic driver refuses to map BAR 0
    bool ChecksumBroken = false;    // the EEPROM's checksum word reads wrong
    bool PhyAbsent = false;         // no PHY answers on the management interface (module 0)
    bool FirmwareSemaphoreStuck = false;  // module 0: the firmware never gives its semaphore (FWSM bit 0; jarko, jesko: SW_FW_SYNC bit 16) back
    SimEepromKind Eeprom = SimEepromKind::Spi16;  // the board's EEPROM (its first function's; module 3: spi16 or spi8)
    bool HostInterfaceStuck = false;  // the firmware never takes a host-interface command (modules 0 and 3)
    bool SelfTestSilent = false;      // module 0: the firmware's self test never posts its result
    bool EepromWriteProtected = false;  // the EEPROM takes no write (module 3, the adapter's lead function)
    std::string Phy{};           // module 3: the PHY kind on the management interface ("" the model's own, "none")
    uint8_t PhyAddress = 0;      // module 3: its management-interface address
    std::string Module{};        // module 3: the module in the port's cage ("" the model's own, "absent")
    uint32_t LinkSpeed = 0;      // module 3: Mb/s the link comes up at (0: the fastest its link mode offers)
    bool FlashWriteProtected = false;  // module 0: the flash part's block protection is on and its window takes no write
    bool FlashEraseStuck = false;      // module 0: a whole-flash erase (FLA bit 31) never ends
    bool FlswEraseRefused = false;     // module 0, jarko and jesko: FLSW refuses the whole-part erase (not accepted, nothing erased)
    bool Flashless = false;            // module 0, jarko and jesko: no flash behind the Shadow RAM (the OTP NVM answers)
    bool ShadowRamWriteStuck = false;  // module 0, jarko and jesko: a Shadow RAM word write (SRWR) never ends
    bool OtpFull = false;              // module 0, jarko and jesko: every OTP word is programmed
    bool OtpLocked = false;            // module 0, jarko and jesko: every OTP lock bit is set and protection is on
    uint8_t ManageabilityMode = 0;     // module 0: the manageability firmware's FWSM mode (0: no firmware)
    uint8_t ThermalSensors = 0;        // module 0, kavro: sensors its NVM's sensor table lists (0: no table)
    bool ThermalChipAbsent = false;    // module 0, kavro: no sensor chip answers on the I2C bus
    uint16_t MacTemperature = 0;       // module 0, kavro and kavsi: the die temperature, bit 8 the sign (0: 45 degrees)
    uint8_t QavStalledQueues = 0;      // module 0, jarko and jesko: bit q set, QAV queue q never launches a frame
    uint8_t GemraDspNoise = 0;         // module 0, the DSP PHY: each captured sample off by up to that many steps
    // Module 0's client chipset: the LPC bridge's root complex base (configuration dword 0x3C,
    // bit 0 the enable; 0 none) and the VSCC value its BIOS programmed there (0: none).
    uint32_t GemraLpcBase = 0;
    uint32_t GemraVscc = 0;
    bool GemraLoopbackLost = false;  // module 0: the frames the port sends in MAC or PHY loopback never come back
    SimPesvoKnobs Pesvo{};              // module 3's newest model
    bool EecMisreports = false;  // module 3: EEC shows no EEPROM and the other address width
    bool FlashBusyStuck = false;  // module 3: FLA's busy bit never clears
    bool ShadowBankOne = false;   // module 3: EEC marks the flash's second Shadow RAM bank valid
    bool OverTemperature = false;  // module 3: the port's PHY reads a temperature above its limits
    uint32_t StuckRegister = 0;    // modules 0 and 3: the register at this offset keeps its value whatever is written,
                                   // module 0 also over a device reset (0 none)
    bool FanFailed = false;        // module 3, device 0x10C8: the onboard fan's alarm (register 0x20 bit 1) is on
    bool ShadowBankStuck = false;  // module 3, Pemra: a Shadow RAM commit rewrites the valid bank and leaves EEC bit 25 as it was
    bool SidebandBusyStuck = false;  // module 3, embedded Penko boards: the side-band fabric stays busy
    bool PmdControlStuck = false;    // module 3, embedded Penko boards: the transceiver's PHY control keeps its busy bit
    bool DescriptorCacheStuck = false;  // module 3: a descriptor-cache line register never finishes loading its line
    uint8_t SidebandErrorCode = 0;   // module 3, embedded Penko boards: every side-band access fails with this code
    bool PhyNvrStuck = false;        // module 3, external 10GBASE-T PHY: its NVR commands never finish
    bool PhyFlashBusyStuck = false;  // module 3, external 10GBASE-T PHY: its flash's status shows it at work for ever
    bool RetimerEepromUnloaded = false;  // module 3, SFP retimer: out of reset its EEPROM load failed
    bool RetimerResetStuck = false;      // module 3, SFP retimer: its reset never completes
    uint32_t SerialLinkSnr = 0;  // module 3: the serial link's SNR its sampler shows, tenths of a dB (0: none)
    uint16_t PhyFaultMessage = 0;  // module 3: the external 10GBASE-T PHY's global fault message (0 no fault)
    bool PartnerWithout1G = false;  // module 3: the copper port's link partner does not offer 1000BASE-T
    bool FlashIdHidden = false;    // module 3, Penko: the firmware's flash-identity answer names no part
    bool UpdateAnyRevision = false;  // module 3, Penko: the firmware's update behaviour takes any security revision
    bool OptIn = false;  // module 3, Penko: the firmware enforces security revisions (opt-in) and raises the minimums
    bool BankSignatureBroken = false;  // module 0 chipset LAN: bank 0's signature (word 0x13) reads invalidated
    bool FwUpdateUnfinished = false;   // module 0, jarko and jesko: the update register says the last update never ended
    bool NvmDumpUnfinished = false;    // module 0, jarko and jesko: EECD says the last NVM dump never ended
    bool FlashByLines = false;         // module 0, jarko and jesko: FLA bit 6 clear, the flash left to the SPI lines at 0x1201C
    bool FwAuthStuck = false;          // module 0, jarko and jesko: the firmware never ends an authentication
    bool FwAuthRejects = false;        // module 0, jarko and jesko: the firmware refuses every module it authenticates
    // Module 0's copper link: no partner at the cable's end, the partner's best speed (Mb/s,
    // 0 for 1000), no cable in the port, a PHY that never leaves reset.
    bool PartnerAbsent = false;
    uint32_t PartnerSpeed = 0;
    bool CableUnplugged = false;
    bool PhyStuckInReset = false;
    // Module 0's other media: the module in the port's SFP cage ("" the board's own, sx, lx,
    // sff, fx, t, unknown, gbic, absent), and the media-swap PHY's fibre side having link.
    std::string SfpModule{};
    bool FiberLink = false;
    bool PhyPageStuck = false;  // module 0: the PHY's page-select register keeps page 0 whatever is written
    uint32_t PhyId = 0;         // module 0: the copper PHY's identifier (0: the board's own)
    bool IpSecBusyStuck = false;       // module 0, fespo: the IPsec receive table's busy bit (0xB408 bit 31) never clears
    SimVfResetReply VfResetReply = SimVfResetReply::Ack;  // module 0, fespo: the PF agent's answer to a VF's reset
    // Module 0's fibre and SerDes ports: the partner sends no /C/ ordered sets (it does not
    // autonegotiate); the receiver sees invalid symbols.
    bool SerdesPartnerForced = false;
    bool SerdesInvalidSymbols = false;
    // Module 0 chipset LAN: the PHY stays in SMBus mode (deaf on MDIO) until a LANPHYPC
    // toggle; the LAN-init-done status bit never comes after a reset.
    bool PhyInSmbus = false;
    bool LanInitStuck = false;
    // Module 0, oldest chipset LAN: the interconnect loses its lock, regained after that
    // many PHY resets made once the PHY showed the loss (255: never).
    uint8_t LockLosses = 0;
    bool PowerLossArmed = false;       // module 0 chipset LAN, jarko and jesko: power is lost before flash write PowerLossAfter + 1
    uint32_t PowerLossAfter = 0;
    // Module 0, darvi and dasol's protected flash: the part answers none of its
    // identification commands; it is shared (EECD bit 25 clear); the hardware found no valid
    // NVM in it (EECD bit 8 clear); its command set is sim/flash's profile FlashProfile (1-26,
    // 0 the board's own), whose opcodes the NVM loads into FLOP.
    bool FlashSilent = false;
    bool FlashShared = false;
    bool FlashNvmInvalid = false;
    uint8_t FlashProfile = 0;
    bool PhyHung = false;  // module 0: the PHY's receive-error counter (21) reads 0xFFFF and register 10's low byte 0xFF
    // Module 0's manageability: the chipset LAN or femar part has no circuit breaker; its
    // circuit breaker keeps its filters but takes no frame; the firmware restarts once a
    // second (FWSM's reset counter moves); its clock counter (0x8F14) stands still; from
    // when the knob is set it takes that many host-interface commands and then none (0: no
    // limit).
    bool GemraNoCircuitBreaker = false;
    bool GemraCircuitBreakerDeaf = false;
    bool GemraFirmwareResetLoop = false;
    bool GemraFirmwareClockStopped = false;
    uint32_t GemraHostInterfaceHangsAfter = 0;
};

// One PCI function. Native-driver functions are listed by their driver; the others are
// found in /proc/bus/pci (ListedInProc forces either way for a fixture).
struct SimFunction {
    uint16_t Segment = 0;
    uint8_t Bus = 0;
    uint8_t Device = 0;
    uint8_t Function = 0;
    uint16_t VendorId = 0;
    uint16_t DeviceId = 0;
    uint16_t SubsystemVendorId = 0;
    uint16_t SubsystemId = 0;
    uint8_t Revision = 0;
    uint32_t ClassCode = 0x020000;  // base class, subclass, programming interface
    uint8_t InterruptLine = 0;
    std::array<std::optional<SimBar>, PciBarCount> Bars{};  // a 64-bit BAR takes its slot and the next
    // Capability IDs in list order; an ID of 0 leaves four bytes out, so that a device's
    // capabilities can sit where its drivers read them directly.
    std::vector<uint8_t> Capabilities;                      // standard capabilities
    std::vector<uint16_t> ExtendedCapabilities;             // extended ones (0 not first)
    std::string Driver;                                     // owning driver, empty for none
    std::string Vmnic;                                      // interface name, empty for none
    std::string Mac;
    std::string Description;
    bool AdminUp = true;
    bool LinkUp = true;
    std::optional<bool> ListedInProc;
    uint32_t NvmSize = DefaultNvmSize;              // bytes of the flat NVM image
    uint32_t ShadowRamSize = DefaultShadowRamSize;  // bytes at its start that hold the Shadow RAM
    SimUvoDescription Uvo;                          // module-7 board and firmware, when Present
    SimQorvDescription Qorv;                        // module-5 board and firmware
    SimNicFaults Tolva;                             // module-3 fault knobs
    SimNicFaults Gemra;                             // module-0 fault knobs
    SimWireKnobs Wire;                              // its port's end of the simulated wire
    SimCableDescriptor Cable;                       // the cable in its port, as a TDR sees it

    std::string Address() const;  // "0000:3b:00.0"
    bool InProcBusPci() const;
    // The first BAR that decodes memory (BAR 0 on every network function).
    const std::optional<SimBar>& Bar0() const { return Bars[0]; }
};

struct SimJx {
    bool Installed = true;  // the module file is on the host
    bool Loaded = false;
    std::string Version = "1.0.2.1";
    int32_t ReferenceCounter = 0;  // other users of the module
    uint32_t ModuleUid = 0;        // owner the module file shows
    uint32_t ModuleMode = 0644;
};

// The firmware tables the host leaves in low physical memory (built from this at load).
constexpr uint64_t DefaultMcfgBase = 0xE0000000;
constexpr const char* ChecksumTables[] = {"none", "rsdp", "xsdt", "rsdt", "mcfg", "asf", "smbios", "pir", "ibft"};
struct SimFirmware {
    uint8_t RsdpRevision = 2;  // 0: ACPI 1.0, RSDT only; 2: RSDT and XSDT
    bool Mcfg = true;
    uint64_t McfgBase = DefaultMcfgBase;
    uint16_t McfgSegment = 0;
    uint8_t McfgStartBus = 0;
    uint8_t McfgEndBus = 255;
    bool Smbios = true;
    bool Asf = false;
    bool Pir = false;              // an IRQ routing table with one slot per adapter
    std::string IbftNic0;          // location of the iSCSI boot NIC; empty: no iBFT
    std::string IbftNic1;          // the second NIC, empty for none
    std::string BrokenChecksum = "none";  // one of ChecksumTables: that table's checksum is spoiled
};
bool IsChecksumTableName(std::string_view Name);

// Fault knobs: each counts the answers it still has to spoil.
struct SimFaults {
    uint32_t Busy = 0;            // NVM callback answers -16
    uint32_t BusyAgain = 0;       // NVM callback answers -11
    uint32_t Reconfiguring = 0;   // NVM callback answers 4096
    uint32_t InvokeFailures = 0;  // management invokes fail in the library
    // Module-7 devices (uvo/uvo_device): admin commands, mailbox commands and device openings.
    uint32_t UvoBusy = 0;        // admin commands answer retval 12 (firmware busy) without running
    uint32_t UvoTwoPhase = 0;    // mailbox commands reply in two phases (HICR bits 1 and 2, then bit 3)
    uint32_t UvoTimeout = 0;     // mailbox commands never complete: HICR bit 1 stays set
    uint32_t UvoOwnerFresh = 0;  // device openings find a foreign mailbox owner with a fresh stamp
    uint32_t UvoOwnerStale = 0;  // device openings find a foreign mailbox owner with a stale stamp
    // Module-3 devices of the newest model (tolva/tolva_pesvo_device): admin commands, openings.
    uint32_t PesvoBusy = 0;            // admin commands answer retval 12 without running
    uint32_t PesvoNvmReadBusy = 0;     // NVM reads (0x0701) alone answer retval 12 without running
    uint32_t PesvoDeferred = 0;        // admin commands are answered in two phases (HICR bits 1 and 2, then 3)
    uint32_t PesvoOwnerFresh = 0;      // device openings find a foreign Tools owner with a fresh stamp
    uint32_t PesvoOwnerStale = 0;      // device openings find a foreign Tools owner with a stale stamp
    uint32_t PesvoEvents = 0;          // link-status events the firmware holds for the get-event command
    uint32_t PesvoCapsOvercount = 0;   // capability lists name far more records than the buffer holds
    uint32_t PesvoNvmHeld = 0;         // NVM resource requests are refused: another owner has 20 ms left
    uint32_t PenkoEmTokenBusy = 0;     // PenkoEM_a PHY-token requests answer busy: another owner holds the token
    // Module-3 devices of the older generations (tolva/tolva_eewr_stall).
    uint32_t TolvaEewrStalls = 0;  // EEWR writes run 750 ms, past the driver's wait for them
    // Frames on the simulated wire (sim/core/wire), whichever port sends them.
    uint32_t WireDropFrames = 0;    // frames are lost on the wire
    uint32_t WireBadCrcFrames = 0;  // frames arrive with a bad CRC
    // Module-5 devices (qorv/qorv_device): admin commands on either transport, driver status reads.
    uint32_t QorvFirmwareBusy = 0;          // admin commands answer retval 12 without running
    uint32_t QorvDriverBusy = 0;            // the native driver's status reads answer busy (3)
    uint32_t QorvCritical = 0;              // admin commands end in the critical error (send length bit 30)
    uint32_t QorvWritebackTimeout = 0;      // admin commands are not written back until the next doorbell
    uint32_t QorvCapabilityOvercount = 0;   // capability lists count one more element than the buffer holds
    uint32_t QorvCommitFailures = 0;        // the native driver's checksum commits answer -5, word 0x3F untouched
    uint32_t QorvBadChecksum = 0;           // the native driver's checksum commits write a wrong sum
    uint32_t QorvDriverError = 0;           // the native driver's status reads answer its error (5)
    uint32_t QorvDriverErrorAt = 0;         // the Nth status read from now answers the error (5)
    uint32_t QorvResetAfterFeatureWrite = 0;  // feature writes are followed by a reset: the working copy reloaded
    uint32_t QorvFeatureWriteFailures = 0;  // feature-configuration writes (0x0705) answer retval 5
    uint32_t QorvEventMismatch = 0;         // NVM-update completion events name an offset two bytes further
    uint32_t QorvLinkBusy = 0;              // link-status requests (0x0607) answer retval 8 (the PHY is busy)
    uint32_t QorvPhyAbilitiesBusy = 0;      // PHY-abilities requests (0x0600) answer retval 8
    uint32_t QorvPhyAbilitiesMissing = 0;   // PHY-abilities requests (0x0600) answer retval 5 (no PHY)
    uint32_t QorvInjectLldp = 0;            // LLDP frames arrive ahead of the next looped frames
    uint32_t QorvPeError = 0;               // protocol-engine WQEs fail (error completion)
    uint32_t QorvPeStuck = 0;               // protocol-engine control-QP creations never come up
    uint32_t QorvPeErrorAt = 0;             // the N-th protocol-engine control-QP WQE from now fails
    uint32_t QorvPeSendError = 0;           // protocol-engine sends, RDMA writes and reads fail (error CQE)
    uint32_t QorvVfMessagePad = 0;          // VF-to-PF messages reach the PF one zero byte longer
    // The Nth module-5 or module-7 admin command from now raises the signal in the process
    // that sent it.
    uint32_t SigintAtAdmin = 0;
    uint32_t SigtermAtAdmin = 0;
    uint32_t SighupAtAdmin = 0;
    // The tool is killed (SIGKILL, the host's state saved first, as a kill leaves the
    // hardware) right after the next module-5 or module-7 admin command of this opcode; 0: off.
    uint32_t KillAfterOpcode = 0;
    // "SIGINT:50": the signal arrives once the tool has waited that many milliseconds in a
    // row (busy waits and sleeps) without a driver call between them; empty: off.
    std::string SignalInWait;
    // Device DMA allocations the Jx driver still grants before it refuses all; none: no limit.
    std::optional<uint32_t> JxDmaRefuseAfter;
};

struct SimHost {
    std::string OsName = DefaultSystemName;
    uint32_t Uid = 0;
    std::string Shell = "sh";  // what "echo $0" prints: "sh" or "-tcsh"
    bool VirtualClock = false;
    bool LockstepClock = false;       // the virtual clock is shared by the host's processes (core/lockstep_clock)
    uint64_t VirtualNanoseconds = 0;  // the virtual monotonic clock, kept between runs
    bool EsxcliPresent = true;
    SimJx Jx;
    std::map<std::string, SimDriver, std::less<>> Drivers;  // by driver name; looked up by view
    std::vector<SimFunction> Functions;
    SimFirmware Firmware;
    SimFaults Faults;
    SimPcieTopology Pcie;  // ports, slots, payload sizes and serial numbers
    std::string WireCapture;  // the file the simulated wire writes each frame to (sim/core/wire); empty: none

    const SimDriver* FindDriver(std::string_view Name) const;
    SimDriver* FindDriver(std::string_view Name);
    // Installed and loaded.
    bool DriverRunning(std::string_view Name) const;
    const SimFunction* FindFunction(uint16_t Segment, uint8_t Bus, uint8_t Device, uint8_t Function) const;
    SimFunction* FindFunctionByVmnic(std::string_view Vmnic);
};

// The clock's mode as host.json and vornsim name it: "real", "virtual" or "lockstep" (the
// virtual clock shared by the host's processes); false for another name.
const char* ClockModeName(const SimHost& Host);
bool SetClockMode(std::string_view Mode, SimHost* Host);

// host.json text and back. Parsing fails with a one-line reason that names the field
// ("functions[1].bars[0].index is missing"); every field's type and range is checked.
std::string HostToJson(const SimHost& Host);
bool HostFromJson(std::string_view Text, SimHost* Host, std::string* Error);
// Checks a description as a whole (unique locations and vmnic names, known drivers,
// versions that can be written into a file); Error tells the first fault.
bool ValidateHost(const SimHost& Host, std::string* Error);

// Reading and writing a host directory.
bool LoadHost(const std::filesystem::path& Directory, SimHost* Host, std::string* Error);
// Writes the description and every host file made from it; files are replaced whole.
bool SaveHost(const std::filesystem::path& Directory, const SimHost& Host, std::string* Error);
// The host's lock (host.lock beside host.json), held while host.json is read, changed
// and written back, so that a run's state and a vornsim command never write over each
// other. Taken once per process: a holder that takes it again just goes on.
class SimHostLock {
public:
    explicit SimHostLock(const std::filesystem::path& Directory);
    ~SimHostLock();
    SimHostLock(const SimHostLock&) = delete;
    SimHostLock& operator=(const SimHostLock&) = delete;

private:
    int Descriptor = -1;
};
// The signal-in-wait knob's text ("SIGINT:50"): the signal and the milliseconds; false
// when it is not such a text (either output may be null).
bool ParseSignalInWait(std::string_view Text, int* Signal, uint64_t* Milliseconds);
// Writes back what a session changed since it read the description (Base, the text
// HostToJson gave then) into host.json as it is now, under the host lock: what others
// wrote meanwhile stays unless this session changed the same field.
bool SaveHostChanges(const std::filesystem::path& Directory, std::string_view Base, const SimHost& Host,
                     std::string* Error);
// Writes all of Text to a descriptor; false when a write fails.
bool WriteAll(int Descriptor, std::string_view Text);
// Writes Text to Path through a new file and a rename.
bool WriteFileAtomically(const std::filesystem::path& Path, std::string_view Text, std::string* Error);

// A function's NVM image file (its path inside the host directory, and the whole path), and
// the image its description starts it with.
std::string NvmImageName(const SimFunction& Function);
std::filesystem::path NvmImagePath(const std::filesystem::path& Directory, const SimFunction& Function);
std::vector<uint8_t> BuildNvmImage(const SimFunction& Function);

// The 4096-byte configuration space of a function, built from its description.
std::array<uint8_t, PciConfigSize> BuildConfigSpace(const SimHost& Host, const SimFunction& Function);

// Counters of what the tool sent, by name ("mgmt.uvon.cb17", "registers.read", ...);
// found by a name's view, so that counting an existing name allocates nothing.
using SimCounters = std::map<std::string, uint64_t, std::less<>>;
bool LoadCounters(const std::filesystem::path& Directory, SimCounters* Counters, std::string* Error);
bool SaveCounters(const std::filesystem::path& Directory, const SimCounters& Counters, std::string* Error);

// The path inside a host directory that an ESXi path names ("proc/bus/pci/3b/00.0"), or
// nothing for a path outside the simulated tree or with "." or ".." components.
std::optional<std::string> HostRelativePath(std::string_view EsxiPath);

// Files of a host directory by their path inside it. No link is followed on the way, so
// a link planted in the directory cannot lead out of it, and only regular files and
// directories are opened (a FIFO or device node there would hang or feed the reader).
// Each answers a descriptor or 0, or a negative errno value.
int OpenInHostDirectory(const std::filesystem::path& Directory, std::string_view Relative, int Flags,
                        unsigned Mode = 0644);
int StatInHostDirectory(const std::filesystem::path& Directory, std::string_view Relative, struct stat* Status);
// The names of a folder's entries, "." and ".." among them.
int ListInHostDirectory(const std::filesystem::path& Directory, std::string_view Relative,
                        std::vector<std::string>* Names);
// A regular file read whole; one longer than Max bytes is refused with -EFBIG.
int ReadInHostDirectory(const std::filesystem::path& Directory, std::string_view Relative, size_t Max,
                        std::string* Text);

// Parses "0000:3b:00.0" (segment optional).
bool ParsePciAddress(std::string_view Text, uint16_t* Segment, uint8_t* Bus, uint8_t* Device, uint8_t* Function);
bool IsValidVmnicName(std::string_view Name);
bool IsValidVersionText(std::string_view Version);
// Numbers as the description and vornsim take them: decimal digits, or "0x" and up to
// sixteen hex digits when AllowHex; no sign, no blanks, at most Max.
bool ParseUnsigned(std::string_view Text, uint64_t Max, bool AllowHex, uint64_t* Number);
// "MAJOR.MINOR.PATCH", each part 0 to 255.
bool ParseVersion(std::string_view Text, std::array<uint8_t, 3>* Version);
// An octal file mode up to 07777.
bool ParseFileMode(std::string_view Text, uint32_t* Mode);
// A reason made safe to print as one line: control characters become '?'.
std::string OneLine(std::string_view Text);

}  // namespace sim
