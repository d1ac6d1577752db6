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

// The modules the image holds: pointer word, where the layout puts them (the index-th small
// module of an area), size, whether signed (a header).
struct ModuleRow {
    uint16_t Word;
    uint32_t SimQorvFlashMap::*Area;
    uint32_t Index;
    uint32_t Size;
    bool Signed;
    uint32_t Offset(const SimQorvFlashMap& Map) const { return Map.*Area + Index * QorvSmallModuleSize; }
};
constexpr ModuleRow Modules[] = {
    {QorvSrModule1Pointer, &SimQorvFlashMap::SmallModules, 0, QorvSmallModuleSize, true},
    {QorvSrModule2Pointer, &SimQorvFlashMap::SmallModules, 1, QorvSmallModuleSize, true},
    {QorvSrModule3Pointer, &SimQorvFlashMap::SmallModules, 2, QorvSmallModuleSize, false},
    {QorvSrModule5Pointer, &SimQorvFlashMap::SmallModules, 3, QorvSmallModuleSize, false},
    {QorvSrModule6Pointer, &SimQorvFlashMap::SmallModules, 4, QorvSmallModuleSize, false},
    {QorvSrModule11Pointer, &SimQorvFlashMap::SmallModules, 5, QorvSmallModuleSize, false},
    {QorvSrEmpFlatPointer, &SimQorvFlashMap::MainModule, 0, QorvMainModuleSize, true},
    {QorvSrEmpPointer, &SimQorvFlashMap::Emp, 0, QorvEmpSize, true},
};
static_assert(std::size(Modules) == QorvSmallModules + 2);

// Every area of a map inside its flash and clear of the others.
constexpr bool Fits(const SimQorvFlashMap& Map, uint32_t FlashBytes)
{
    struct Area {
        uint32_t Offset;
        uint32_t Size;
    };
    const Area structured[] = {{0, QorvMetadataOffset + QorvMetadataSize},
                               {Map.MainModule, QorvMainModuleSize},
                               {Map.SmallModules, QorvSmallModules * QorvSmallModuleSize},
                               {Map.FpaSmall, QorvFpaSmallSize},
                               {Map.FpaMetadata, QorvFpaMetadataSize},
                               {Map.Emp, QorvEmpSize},
                               {Map.FpaEmp, QorvEmpSize}};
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
    // The flat NVM's bank in the EMP partition's place, or clear of everything but it.
    const uint64_t bankEnd = uint64_t{Map.NvmBank} + 2 * QorvNvmBankSize;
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

bool SimQorvHasModules(const SimQorvDescription& Board)
{
    return SimQorvFlashMapOf(Board.FlashSize) != nullptr && Board.ShadowRamWords > QorvSrMinSecurityRevision + 8;
}

void SimQorvPutModulePointers(const SimQorvDescription& Board, std::vector<uint16_t>& Words)
{
    if (!SimQorvHasModules(Board)) {
        return;
    }
    const SimQorvFlashMap& map = *SimQorvFlashMapOf(Board.FlashSize);
    for (const ModuleRow& module : Modules) {
        Words[module.Word] = SectorPointer(module.Offset(map));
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
        Words[QorvSrFpaEmpPointer + 1] = Sectors(QorvEmpSize);
        Words[QorvSrNvmBankPointer] = 0;
        Words[QorvSrNvmBankPointer + 1] = 0;
        Words[QorvSrFpaMetadataPointer] = SectorPointer(map.FpaMetadata);
        Words[QorvSrFpaMetadataPointer + 1] = Sectors(QorvFpaMetadataSize);
    }
    // No Preservation Rules module.
    Words[QorvSrRulesPointer] = QorvPointerUnset;
    Words[QorvSrRulesPointer + 1] = QorvPointerUnset;
    Words[QorvSrFpaSmallPointer] = SectorPointer(map.FpaSmall);
    Words[QorvSrFpaSmallPointer + 1] = Sectors(QorvFpaSmallSize);
    for (uint16_t module = 0; module < 4; module++) {
        Words[QorvSrMinSecurityRevision + 2 * module] = QorvModuleSecurityRevision;
        Words[QorvSrMinSecurityRevision + 2 * module + 1] = 0;
    }
}

void SimQorvPutModules(const SimQorvDescription& Board, std::vector<uint8_t>& Flash)
{
    if (!SimQorvHasModules(Board)) {
        return;
    }
    const SimQorvFlashMap& map = *SimQorvFlashMapOf(Board.FlashSize);
    for (const ModuleRow& module : Modules) {
        const uint32_t at = module.Offset(map);
        PutBody(Flash, at, module.Size, static_cast<uint8_t>(module.Word));
        const uint32_t header = module.Word == QorvSrEmpPointer ? 0 : module.Size - QorvModuleHeaderBytes;
        if (module.Signed) {
            PutHeader(Flash, at + header, module.Size, 0x100u * module.Word);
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
};
constexpr RevisionRow Revisions[] = {
    {1, QorvSrModule1Pointer}, {2, QorvSrModule2Pointer}, {7, QorvSrEmpFlatPointer}, {21, QorvSrEmpPointer}};

bool PutMinRevision(SimQorvNvm& Nvm, size_t Pair, uint32_t Value)
{
    const uint32_t word = QorvSrMinSecurityRevision + 2 * static_cast<uint32_t>(Pair);
    return Nvm.WriteShadowRamWord(word, static_cast<uint16_t>(Value)) &&
           Nvm.WriteShadowRamWord(word + 1, static_cast<uint16_t>(Value >> 16));
}

// The revision the header of the module that Word names carries in the flash.
std::optional<uint32_t> RunningRevision(SimQorvNvm& Nvm, uint16_t Word)
{
    const ModuleRow* row =
        std::find_if(std::begin(Modules), std::end(Modules), [&](const ModuleRow& Row) { return Row.Word == Word; });
    uint16_t pointer = 0;
    const std::optional<uint32_t> base = Nvm.ReadShadowRamWord(Word, &pointer) ? QorvPointerBytes(pointer) : std::nullopt;
    std::array<uint8_t, 4> revision{};
    const uint32_t header = Word == QorvSrEmpPointer ? 0 : row->Size - QorvModuleHeaderBytes;
    if (!base || !Nvm.ReadFlash(*base + header + QorvHeaderSecurityRevision, revision)) {
        return std::nullopt;
    }
    return le::Get32(revision, 0);
}

}  // namespace

std::optional<bool> SimQorvUpdateMinSecurityRevision(SimQorvNvm& Nvm, uint8_t Module, uint32_t Value)
{
    bool known = false;
    for (size_t pair = 0; pair < std::size(Revisions); pair++) {
        if (Module != 0 && Module != Revisions[pair].Type) {
            continue;
        }
        known = true;
        const std::optional<uint32_t> value = Module != 0 ? Value : RunningRevision(Nvm, Revisions[pair].Word);
        if (value && !PutMinRevision(Nvm, pair, *value)) {
            return false;  // a module this NVM does not hold keeps its words
        }
    }
    return known ? std::optional<bool>(true) : std::nullopt;
}

}  // namespace sim
