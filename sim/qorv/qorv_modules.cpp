// The simulated module-5 NVM's flash modules: the EMP image, the main firmware module and
// small modules, the signed ones with their header (size, security revision, LAD ID, key
// field, device ID), their partitions, and the minimal security revisions in the Shadow RAM.
#include "sim/qorv/qorv_modules.h"

#include <algorithm>
#include <array>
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

// The modules the image holds: pointer word, flash offset, size, whether signed (a header).
struct ModuleRow {
    uint16_t Word;
    uint32_t Offset;
    uint32_t Size;
    bool Signed;
};
constexpr uint32_t Small(uint32_t Index) { return QorvSmallModuleOffset + Index * QorvSmallModuleSize; }
constexpr ModuleRow Modules[] = {
    {QorvSrModule1Pointer, Small(0), QorvSmallModuleSize, true},
    {QorvSrModule2Pointer, Small(1), QorvSmallModuleSize, true},
    {QorvSrModule3Pointer, Small(2), QorvSmallModuleSize, false},
    {QorvSrModule5Pointer, Small(3), QorvSmallModuleSize, false},
    {QorvSrModule6Pointer, Small(4), QorvSmallModuleSize, false},
    {QorvSrModule11Pointer, Small(5), QorvSmallModuleSize, false},
    {QorvSrEmpFlatPointer, QorvMainModuleOffset, QorvMainModuleSize, true},
    {QorvSrEmpPointer, QorvEmpOffset, QorvEmpSize, true},
};
static_assert(Small(6) <= QorvFpaSmallOffset);
static_assert(QorvMainModuleOffset + QorvMainModuleSize <= QorvFpaMetadataOffset);
static_assert(QorvNvmBankOffset + 2 * QorvNvmBankSize <= QorvEmpOffset);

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
    return Board.FlashSize >= QorvFpaSmallOffset + QorvFpaSmallSize &&
           Board.ShadowRamWords > QorvSrMinSecurityRevision + 8;
}

void SimQorvPutModulePointers(const SimQorvDescription& Board, std::vector<uint16_t>& Words)
{
    if (!SimQorvHasModules(Board)) {
        return;
    }
    for (const ModuleRow& module : Modules) {
        Words[module.Word] = SectorPointer(module.Offset);
    }
    if (Board.FlatNvm) {
        // A flat NVM: the PFA where the partition of the EMP image was, the NVM bank, and the
        // main firmware module where the metadata's partition was.
        Words[QorvSrFpaEmpPointer] = QorvSrPfa;
        Words[QorvSrFpaEmpPointer + 1] = 0;
        Words[QorvSrNvmBankPointer] = SectorPointer(QorvNvmBankOffset);
        Words[QorvSrNvmBankPointer + 1] = Sectors(QorvNvmBankSize);
        Words[QorvSrFpaMetadataPointer] = SectorPointer(QorvMainModuleOffset);
        Words[QorvSrFpaMetadataPointer + 1] = Sectors(QorvMainModuleSize);
    } else {
        Words[QorvSrFpaEmpPointer] = SectorPointer(QorvFpaEmpOffset);
        Words[QorvSrFpaEmpPointer + 1] = Sectors(QorvEmpSize);
        Words[QorvSrNvmBankPointer] = 0;
        Words[QorvSrNvmBankPointer + 1] = 0;
        Words[QorvSrFpaMetadataPointer] = SectorPointer(QorvFpaMetadataOffset);
        Words[QorvSrFpaMetadataPointer + 1] = Sectors(QorvFpaMetadataSize);
    }
    // No Preservation Rules module.
    Words[QorvSrRulesPointer] = QorvPointerUnset;
    Words[QorvSrRulesPointer + 1] = QorvPointerUnset;
    Words[QorvSrFpaSmallPointer] = SectorPointer(QorvFpaSmallOffset);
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
    for (const ModuleRow& module : Modules) {
        PutBody(Flash, module.Offset, module.Size, static_cast<uint8_t>(module.Word));
        const uint32_t header = module.Word == QorvSrEmpPointer ? 0 : module.Size - QorvModuleHeaderBytes;
        if (module.Signed) {
            PutHeader(Flash, module.Offset + header, module.Size, 0x100u * module.Word);
        }
    }
    if (Board.FlatNvm) {
        // The NVM bank (signed) in both halves: the second is the first's copy until an update.
        PutBody(Flash, QorvNvmBankOffset, QorvNvmBankSize, static_cast<uint8_t>(QorvSrNvmBankPointer));
        PutHeader(Flash, QorvNvmBankOffset + QorvNvmBankSize - QorvModuleHeaderBytes, QorvNvmBankSize,
                  0x100u * QorvSrNvmBankPointer);
        std::copy_n(Flash.begin() + QorvNvmBankOffset, QorvNvmBankSize,
                    Flash.begin() + QorvNvmBankOffset + QorvNvmBankSize);
    }
    le::Put32(Flash, QorvEmpOffset + QorvEmpFirmwareVersion,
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

}  // namespace sim
