// The simulated module-5 NVM's flash modules: the EMP image, the main firmware module and
// small modules, the signed ones with their header (size, security revision, LAD ID, key
// field, device ID), their partitions, and the minimal security revisions in the Shadow RAM.
#include "sim/qorv/qorv_modules.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_firmware.h"
#include "sim/qorv/qorv_nvm.h"
#include "sim/qorv/qorv_nvm_bank.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/qorv/qorv_hardware_modules.h"

namespace sim {

namespace {

constexpr uint16_t Sectors(uint32_t Bytes) { return static_cast<uint16_t>(Bytes / 4096); }
constexpr uint16_t SectorPointer(uint32_t Bytes) { return static_cast<uint16_t>(QorvPointerSectors | Sectors(Bytes)); }
constexpr uint16_t HeaderDeviceId = 0x1583;

// Which boards carry a module, and the size it takes.
enum class Carrier : uint8_t { All, MacType3, Module9, SwitchModule9, Rules };
enum class Sizing : uint8_t { Small, Main, Big, Module9, SwitchModule9, Rules };

// The main module takes its MAC type's main size on a structured NVM; a flat NVM's (word 0x45)
// keeps the smaller one.
constexpr uint32_t MainModuleSize(uint8_t MacType, bool Flat) { return Flat ? QorvMainModuleSize : QorvBigModuleSize(MacType); }

// The switch devices carry a larger module 9 with a partition of its own (FPA 34).
bool IsSwitchDevice(uint16_t DeviceId) { return DeviceId == 0x15FF || DeviceId == 0x101F || DeviceId == 0x0DD2; }
bool IsModule9Device(uint16_t DeviceId) { return DeviceId == 0x158A || DeviceId == 0x158B; }

// The modules the image holds: pointer word, where the layout puts them (the index-th small
// module of an area), size, whether signed (a header), and the boards that carry them.
struct ModuleRow {
    uint16_t Word;
    uint32_t SimQorvFlashMap::*Area;
    uint32_t Index;
    Sizing Size;
    bool Signed;
    Carrier Where;
    uint32_t Offset(const SimQorvFlashMap& Map) const { return Map.*Area + Index * QorvSmallModuleSize; }
};
constexpr ModuleRow Modules[] = {
    {QorvSrModule1Pointer, &SimQorvFlashMap::SmallModules, 0, Sizing::Small, true, Carrier::All},
    {QorvSrModule2Pointer, &SimQorvFlashMap::SmallModules, 1, Sizing::Small, true, Carrier::All},
    {QorvSrModule3Pointer, &SimQorvFlashMap::SmallModules, 2, Sizing::Small, false, Carrier::All},
    {QorvSrModule5Pointer, &SimQorvFlashMap::SmallModules, 3, Sizing::Small, false, Carrier::All},
    {QorvSrModule6Pointer, &SimQorvFlashMap::SmallModules, 4, Sizing::Small, false, Carrier::All},
    {QorvSrModule11Pointer, &SimQorvFlashMap::SmallModules, 5, Sizing::Small, false, Carrier::All},
    {QorvSrModule10Pointer, &SimQorvFlashMap::SmallModules, 6, Sizing::Small, false, Carrier::MacType3},
    {QorvSrModule17Pointer, &SimQorvFlashMap::SmallModules, 7, Sizing::Small, true, Carrier::MacType3},
    {QorvSrModule18Pointer, &SimQorvFlashMap::SmallModules, 8, Sizing::Small, true, Carrier::MacType3},
    {QorvSrModule19Pointer, &SimQorvFlashMap::SmallModules, 9, Sizing::Small, true, Carrier::MacType3},
    {QorvSrEmpFlatPointer, &SimQorvFlashMap::MainModule, 0, Sizing::Main, true, Carrier::All},
    {QorvSrEmpPointer, &SimQorvFlashMap::Emp, 0, Sizing::Big, true, Carrier::All},
    {QorvSrModule8Pointer, &SimQorvFlashMap::Module8, 0, Sizing::Big, true, Carrier::MacType3},
    {QorvSrModule9Pointer, &SimQorvFlashMap::Module9, 0, Sizing::Module9, false, Carrier::Module9},
    {QorvSrSwitchModule9Pointer, &SimQorvFlashMap::Module9, 0, Sizing::SwitchModule9, false, Carrier::SwitchModule9},
    {QorvSrRulesPointer, &SimQorvFlashMap::Rules, 0, Sizing::Rules, false, Carrier::Rules},
};
static_assert(std::size(Modules) == QorvSmallModules + 6);

// A board as the module table sees it: its layout, MAC type and device.
struct ModuleBoard {
    const SimQorvDescription& Board;
    const SimQorvFlashMap& Map;
    uint8_t MacType;
    uint16_t DeviceId;

    uint32_t SizeOf(const ModuleRow& Row) const
    {
        switch (Row.Size) {
        case Sizing::Small:
            return QorvSmallModuleSize;
        case Sizing::Main:
            return MainModuleSize(MacType, Board.FlatNvm);
        case Sizing::Big:
            return QorvBigModuleSize(MacType);
        case Sizing::Module9:
            return QorvModule9Size;
        case Sizing::SwitchModule9:
            return QorvSwitchModule9Size;
        case Sizing::Rules:
            return QorvRulesSize;
        }
        return 0;
    }
    // Whether the board carries the module and its layout has room for it.
    bool Carries(const ModuleRow& Row) const
    {
        if (Map.*Row.Area == 0) {
            return false;
        }
        switch (Row.Where) {
        case Carrier::All:
            return true;
        case Carrier::MacType3:
            return MacType == QORV_MAC_RUPSI;
        case Carrier::Module9:
            return IsModule9Device(DeviceId);
        case Carrier::SwitchModule9:
            return IsSwitchDevice(DeviceId) && Map.Fpa34 != 0;
        case Carrier::Rules:
            return Board.PreservationRules;
        }
        return false;
    }
};

// The board's modules, or nothing for a board without them (a small test board, or a
// layout without room for its MAC type's structured modules).
std::optional<ModuleBoard> ModulesOf(const SimQorvDescription& Board, uint16_t DeviceId)
{
    const SimQorvFlashMap* map = SimQorvFlashMapOf(Board.FlashSize);
    const uint8_t macType = QorvMacType(DeviceId);
    if (map == nullptr || Board.ShadowRamWords <= QorvSrFpaRulesPointer + 1 ||
        (!Board.FlatNvm && QorvBigModuleSize(macType) > map->BigModules)) {
        return std::nullopt;
    }
    return ModuleBoard{Board, *map, macType, DeviceId};
}

// Every area of a map inside its flash and clear of the others.
constexpr bool Fits(const SimQorvFlashMap& Map, uint32_t FlashBytes)
{
    struct Area {
        uint32_t Offset;
        uint32_t Size;
    };
    const Area structured[] = {{0, QorvMetadataOffset + QorvMetadataSize},
                               {Map.MainModule, Map.BigModules},
                               {Map.SmallModules, QorvSmallModules * QorvSmallModuleSize},
                               {Map.FpaSmall, QorvFpaSmallSize},
                               {Map.FpaMetadata, QorvFpaMetadataSize},
                               {Map.Emp, Map.BigModules},
                               {Map.FpaEmp, Map.BigModules},
                               {Map.Module8, Map.Module8 != 0 ? Map.BigModules : 0},
                               {Map.Module9, Map.Fpa34 != 0 ? QorvSwitchModule9Size : QorvModule9Size},
                               {Map.Fpa34, Map.Fpa34 != 0 ? QorvSwitchModule9Size : 0},
                               {Map.Rules, QorvRulesSize},
                               {Map.FpaRules, QorvRulesSize}};
    for (const Area& a : structured) {
        if (uint64_t{a.Offset} + a.Size > FlashBytes) {
            return false;
        }
        for (const Area& b : structured) {
            if (&a != &b && a.Offset < b.Offset + b.Size && b.Offset < a.Offset + a.Size) {
                return false;
            }
        }
    }
    // The flat NVM's bank in the EMP partition's place, or clear of everything but it (the
    // flat NVM of MAC type 3 keeps its larger EMP image beside it).
    const uint64_t bankEnd = uint64_t{Map.NvmBank} + 2 * QorvNvmBankSize;
    if (Map.NvmBank < Map.Emp + QorvBigModuleSizeType3 && Map.Emp < bankEnd) {
        return false;
    }
    for (const Area& a : structured) {
        if (a.Offset != Map.FpaEmp && Map.NvmBank < a.Offset + a.Size && a.Offset < bankEnd) {
            return false;
        }
    }
    return bankEnd <= FlashBytes;
}
static_assert(Fits(QorvFlashMap8Mb, 8u << 20));
static_assert(Fits(QorvFlashMap4Mb, 4u << 20));

// A signed module's header: its size, security revision, LAD ID, a key field drawn from the
// LAD ID, and the device ID.
void PutHeader(std::vector<uint8_t>& Flash, uint32_t At, uint32_t Size, uint32_t LadId)
{
    le::Put32(Flash, At + QorvHeaderSize, Size);
    le::Put32(Flash, At + QorvHeaderSecurityRevision, QorvModuleSecurityRevision);
    le::Put32(Flash, At + QorvHeaderLadId, LadId);
    for (uint32_t byte = 0; byte < QorvHeaderKeyBytes; byte++) {
        Flash[At + QorvHeaderKey + byte] = static_cast<uint8_t>(LadId + byte);
    }
    le::Put16(Flash, At + QorvHeaderDeviceId, HeaderDeviceId);
}

// A module's body: bytes that tell their offset, outside the header.
void PutBody(std::vector<uint8_t>& Flash, uint32_t At, uint32_t Size, uint8_t Seed)
{
    for (uint32_t byte = 0; byte < Size; byte++) {
        Flash[At + byte] = static_cast<uint8_t>(Seed + byte / 256 + byte);
    }
}

}  // namespace

bool SimQorvHasModules(const SimQorvDescription& Board, uint16_t DeviceId)
{
    return ModulesOf(Board, DeviceId).has_value();
}

void SimQorvPutModulePointers(const SimQorvDescription& Board, uint16_t DeviceId, std::vector<uint16_t>& Words)
{
    const std::optional<ModuleBoard> modules = ModulesOf(Board, DeviceId);
    if (!modules) {
        return;
    }
    const SimQorvFlashMap& map = modules->Map;
    for (const ModuleRow& module : Modules) {
        Words[module.Word] = modules->Carries(module) ? SectorPointer(module.Offset(map)) : QorvPointerUnset;
    }
    if (Board.FlatNvm) {
        // A flat NVM: the PFA where the partition of the EMP image was, the NVM bank, and the
        // main firmware module where the metadata's partition was.
        Words[QorvSrFpaEmpPointer] = QorvSrPfa;
        Words[QorvSrFpaEmpPointer + 1] = 0;
        Words[QorvSrNvmBankPointer] = SectorPointer(map.NvmBank);
        Words[QorvSrNvmBankPointer + 1] = Sectors(QorvNvmBankSize);
        Words[QorvSrFpaMetadataPointer] = SectorPointer(map.MainModule);
        Words[QorvSrFpaMetadataPointer + 1] = Sectors(QorvMainModuleSize);
    } else {
        Words[QorvSrFpaEmpPointer] = SectorPointer(map.FpaEmp);
        Words[QorvSrFpaEmpPointer + 1] = Sectors(QorvBigModuleSize(modules->MacType));
        Words[QorvSrNvmBankPointer] = 0;
        Words[QorvSrNvmBankPointer + 1] = 0;
        Words[QorvSrFpaMetadataPointer] = SectorPointer(map.FpaMetadata);
        Words[QorvSrFpaMetadataPointer + 1] = Sectors(QorvFpaMetadataSize);
    }
    // The partitions of module 9 on the switch devices and of the Preservation Rules module.
    const bool switch9 = IsSwitchDevice(DeviceId) && map.Fpa34 != 0;
    Words[QorvSrFpa34Pointer] = switch9 ? SectorPointer(map.Fpa34) : QorvPointerUnset;
    Words[QorvSrFpa34Pointer + 1] = switch9 ? Sectors(QorvSwitchModule9Size) : 0;
    Words[QorvSrFpaRulesPointer] = Board.PreservationRules ? SectorPointer(map.FpaRules) : QorvPointerUnset;
    Words[QorvSrFpaRulesPointer + 1] = Board.PreservationRules ? Sectors(QorvRulesSize) : 0;
    Words[QorvSrFpaSmallPointer] = SectorPointer(map.FpaSmall);
    Words[QorvSrFpaSmallPointer + 1] = Sectors(QorvFpaSmallSize);
    for (uint16_t module = 0; module < QorvMinRevisionPairs; module++) {
        Words[QorvSrMinSecurityRevision + 2 * module] = QorvModuleSecurityRevision;
        Words[QorvSrMinSecurityRevision + 2 * module + 1] = 0;
    }
}

void SimQorvPutModules(const SimQorvDescription& Board, uint16_t DeviceId, std::vector<uint8_t>& Flash)
{
    const std::optional<ModuleBoard> modules = ModulesOf(Board, DeviceId);
    if (!modules) {
        return;
    }
    const SimQorvFlashMap& map = modules->Map;
    for (const ModuleRow& module : Modules) {
        if (!modules->Carries(module)) {
            continue;
        }
        const uint32_t at = module.Offset(map);
        const uint32_t size = modules->SizeOf(module);
        PutBody(Flash, at, size, static_cast<uint8_t>(module.Word));
        const uint32_t header = module.Word == QorvSrEmpPointer ? 0 : size - QorvModuleHeaderBytes;
        if (module.Signed) {
            PutHeader(Flash, at + header, size, 0x100u * module.Word);
        }
    }
    if (Board.FlatNvm) {
        // The NVM bank (signed) in both halves: the second is the first's copy until an update.
        PutBody(Flash, map.NvmBank, QorvNvmBankSize, static_cast<uint8_t>(QorvSrNvmBankPointer));
        PutHeader(Flash, map.NvmBank + QorvNvmBankSize - QorvModuleHeaderBytes, QorvNvmBankSize,
                  0x100u * QorvSrNvmBankPointer);
        std::copy_n(Flash.begin() + map.NvmBank, QorvNvmBankSize, Flash.begin() + map.NvmBank + QorvNvmBankSize);
    }
    le::Put32(Flash, map.Emp + QorvEmpFirmwareVersion,
              uint32_t{Board.FirmwareVersion[1]} << 16 | Board.FirmwareVersion[0]);
}

bool SimQorvModuleBase(SimQorvDevice& Device, uint32_t PointerWord, uint32_t* Offset, bool Write)
{
    uint16_t pointer = 0;
    const std::optional<uint32_t> base =
        SimQorvReadShadowRamWord(Device, PointerWord, &pointer) ? QorvPointerBytes(pointer) : std::nullopt;
    if (!base || *base == 0) {
        return false;
    }
    // The driver reads the NVM bank's active half and writes the other.
    uint32_t half = *base;
    SimQorvWithNvm(Device, [&](SimQorvNvm& Nvm) {
        half = SimQorvNvmBankBase(Nvm, PointerWord, *base, Write);
        return true;
    });
    if (uint64_t{half} + *Offset > UINT32_MAX) {
        return false;
    }
    *Offset += half;
    return true;
}

void SimQorvRunStoredEmpImage(SimSession& Session, const SimFunction& Function, SimQorvNvm& Nvm)
{
    uint16_t pointer = 0;
    const std::optional<uint32_t> emp =
        Nvm.ReadShadowRamWord(QorvSrEmpPointer, &pointer) ? QorvPointerBytes(pointer) : std::nullopt;
    std::array<uint8_t, 4> version{};
    if (!emp || *emp == 0 || !Nvm.ReadFlash(*emp + QorvEmpFirmwareVersion, version) ||
        le::Get32(version, 0) == UINT32_MAX) {
        return;
    }
    const SimFunction& lead = QorvAdapterLead(Session.Host, Function);
    for (SimFunction& function : Session.Host.Functions) {
        if (&function == &lead) {
            const std::array<uint16_t, 2> running{le::Get16(version, 0), le::Get16(version, 2)};
            if (function.Qorv.FirmwareVersion != running) {
                function.Qorv.Present = true;
                function.Qorv.FirmwareVersion = running;
                Session.HostChanged = true;
            }
        }
    }
}

namespace {

// The modules with a minimal security revision: their type, pointer word and two-word pair
// from word 0x60.
struct RevisionRow {
    uint8_t Type;
    uint16_t Word;
    uint32_t Pair;
    bool MacType3;  // the row of MAC type 3's module set, else of the others'
};
constexpr RevisionRow Revisions[] = {
    {1, QorvSrModule1Pointer, 0, false},   {2, QorvSrModule2Pointer, 1, false},  {7, QorvSrEmpFlatPointer, 2, false},
    {21, QorvSrEmpPointer, 3, false},      {7, QorvSrEmpFlatPointer, 2, true},   {8, QorvSrModule8Pointer, 1, true},
    {16, QorvSrModule2Pointer, 4, true},   {17, QorvSrModule17Pointer, 5, true}, {18, QorvSrModule18Pointer, 6, true},
    {19, QorvSrModule19Pointer, 7, true},  {21, QorvSrEmpPointer, 3, true},
};

bool PutMinRevision(SimQorvNvm& Nvm, uint32_t Pair, uint32_t Value)
{
    const uint32_t word = QorvSrMinSecurityRevision + 2 * Pair;
    return Nvm.WriteShadowRamWord(word, static_cast<uint16_t>(Value)) &&
           Nvm.WriteShadowRamWord(word + 1, static_cast<uint16_t>(Value >> 16));
}

// The revision the header of the module that Word names carries in the flash.
std::optional<uint32_t> RunningRevision(SimQorvNvm& Nvm, uint8_t MacType, uint16_t Word)
{
    const ModuleRow* row =
        std::find_if(std::begin(Modules), std::end(Modules), [&](const ModuleRow& Row) { return Row.Word == Word; });
    uint16_t pointer = 0;
    const std::optional<uint32_t> base = Nvm.ReadShadowRamWord(Word, &pointer) ? QorvPointerBytes(pointer) : std::nullopt;
    uint16_t control = 0;
    std::array<uint8_t, 4> revision{};
    const bool flat = Nvm.ReadShadowRamWord(QorvSrControl, &control) && (control & QorvSrControlFlat) != 0;
    const uint32_t size = row->Size == Sizing::Main  ? MainModuleSize(MacType, flat)
                          : row->Size == Sizing::Big ? QorvBigModuleSize(MacType)
                                                     : QorvSmallModuleSize;
    const uint32_t header = Word == QorvSrEmpPointer ? 0 : size - QorvModuleHeaderBytes;
    if (!base || !Nvm.ReadFlash(*base + header + QorvHeaderSecurityRevision, revision)) {
        return std::nullopt;
    }
    return le::Get32(revision, 0);
}

}  // namespace

std::optional<bool> SimQorvUpdateMinSecurityRevision(SimQorvNvm& Nvm, uint16_t DeviceId, uint8_t Module,
                                                     uint32_t Value)
{
    const uint8_t macType = QorvMacType(DeviceId);
    bool known = false;
    for (const RevisionRow& row : Revisions) {
        if (row.MacType3 != (macType == QORV_MAC_RUPSI) || (Module != 0 && Module != row.Type)) {
            continue;
        }
        known = true;
        const std::optional<uint32_t> value = Module != 0 ? Value : RunningRevision(Nvm, macType, row.Word);
        if (value && !PutMinRevision(Nvm, row.Pair, *value)) {
            return false;  // a module this NVM does not hold keeps its words
        }
    }
    return known ? std::optional<bool>(true) : std::nullopt;
}

}  // namespace sim
