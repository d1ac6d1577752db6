// The external PHY of a simulated module-7 adapter: netlist node, MDIO commands, the
// storage file, and this process's one model of each adapter's PHY.
#include "sim/uvo/uvo_phy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "sim/core/le_fields.h"
#include "sim/core/state_file.h"
#include "sim/uvo/uvo_firmware.h"

namespace sim {

namespace {

constexpr uint8_t Erased = 0xFF;
constexpr uint8_t MdioClause45 = 0x40;
constexpr uint8_t MdioAddressMask = 0x1F;
constexpr uint8_t PhyScanIndex = 0;
constexpr size_t FillChunk = 64u << 10;

using le::Get16;
using le::Put16;

bool Fail(std::string* Error, const std::string& Text)
{
    if (Error != nullptr) {
        *Error = Text;
    }
    return false;
}

// Erased bytes from the file's end up to Size, in chunks (only when the file is new or
// its part was given a larger flash).
bool FillErased(int Descriptor, uint32_t Size, std::string* Error)
{
    struct stat status {};
    if (::fstat(Descriptor, &status) != 0) {
        return Fail(Error, std::string("cannot inspect the PHY storage: ") + std::strerror(errno));
    }
    const std::vector<uint8_t> chunk(FillChunk, Erased);
    uint64_t at = static_cast<uint64_t>(std::max<off_t>(status.st_size, 0));
    while (at < Size) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(chunk.size(), Size - at));
        const ssize_t written = ::pwrite(Descriptor, chunk.data(), length, static_cast<off_t>(at));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return Fail(Error, std::string("cannot fill the PHY storage: ") + std::strerror(errno));
        }
        at += static_cast<uint64_t>(written);
    }
    return true;
}

// This process's model of one adapter's PHY, over its storage file, for the description
// it was made from. The model refers to the storage, so it is declared (and dies) after it.
struct AdapterPhy {
    std::filesystem::path File;
    SimUvoExternalPhy Config;
    std::unique_ptr<SimFilePhyStorage> Storage;
    std::unique_ptr<SimExternalPhy> Model;
};

// Over the knobs a board description carries (host.json, presets); the models' other
// tuning stays at its defaults in every description, so it never differs.
bool SameConfig(const SimUvoExternalPhy& A, const SimUvoExternalPhy& B)
{
    if (A.PartNumber != B.PartNumber) {
        return false;
    }
    if (A.PartNumber == SimPhyPartNvr) {
        const SimNvrPhyConfig& a = A.Nvr;
        const SimNvrPhyConfig& b = B.Nvr;
        return a.PhyId == b.PhyId && a.Manufacturer == b.Manufacturer && a.MemoryType == b.MemoryType &&
               a.Capacity == b.Capacity && a.FirmwareVersion == b.FirmwareVersion &&
               a.CommandsStuck == b.CommandsStuck;
    }
    const SimSbusPhyConfig& a = A.Sbus;
    const SimSbusPhyConfig& b = B.Sbus;
    return a.PhyId == b.PhyId && a.FirmwareRegister == b.FirmwareRegister && a.SerdesFirmware == b.SerdesFirmware &&
           a.SerdesBuild == b.SerdesBuild && a.SbusFirmware == b.SbusFirmware && a.SbusBuild == b.SbusBuild &&
           a.EepromMissing == b.EepromMissing && a.SbusStuck == b.SbusStuck;
}

// The models by adapter directory. Kept for the whole process, not per device epoch: the
// registers exist nowhere else, and the storage is read from its file on every access, so
// another process's visit leaves nothing stale here. Entries are shared so that one
// dropped while a command runs on it lives until that command ends.
struct PhyTable {
    std::mutex Lock;
    std::map<std::string, std::shared_ptr<AdapterPhy>> Phys;
    SimUvoPhyFactory Factory = nullptr;  // null: the models of phy/phy_external
};

std::unique_ptr<SimExternalPhy> MakeModel(SimPhyStorage& Storage, const SimUvoExternalPhy& Config)
{
    return Config.PartNumber == SimPhyPartNvr ? MakeSimNvrPhy(Storage, Config.Nvr) : MakeSimSbusPhy(Storage, Config.Sbus);
}
PhyTable& Table()
{
    static PhyTable table;
    return table;
}

std::string KeyOf(const std::filesystem::path& AdapterDirectory)
{
    return AdapterDirectory.lexically_normal().string();
}

// The adapter's model for Uvo's PHY: the one kept, unless the description changed or its
// file went away (a host made again in the same place); null when the storage cannot be had.
std::shared_ptr<AdapterPhy> PhyOf(const std::filesystem::path& AdapterDirectory, const SimUvoExternalPhy& Config)
{
    PhyTable& table = Table();
    const std::lock_guard<std::mutex> guard(table.Lock);
    const std::string key = KeyOf(AdapterDirectory);
    const std::filesystem::path file = AdapterDirectory / UvoPhyStorageFile(Config);
    if (auto found = table.Phys.find(key); found != table.Phys.end()) {
        const AdapterPhy& kept = *found->second;
        if (SameConfig(kept.Config, Config) && kept.File == file && kept.Storage->IsFileAt(file)) {
            return found->second;
        }
        table.Phys.erase(found);
    }
    // Hosts that were removed leave their entries behind: drop those now, not at every command.
    std::erase_if(table.Phys, [](const auto& Entry) { return !Entry.second->Storage->IsFileAt(Entry.second->File); });
    auto phy = std::make_shared<AdapterPhy>();
    phy->File = file;
    phy->Config = Config;
    phy->Storage = SimFilePhyStorage::Open(file, UvoPhyStorageSize(Config), nullptr);
    if (phy->Storage == nullptr) {
        return nullptr;
    }
    phy->Model = (table.Factory != nullptr ? table.Factory : MakeModel)(*phy->Storage, Config);
    if (phy->Model == nullptr) {
        return nullptr;
    }
    table.Phys[key] = phy;
    return phy;
}

}  // namespace

uint32_t UvoPhyStorageSize(const SimUvoExternalPhy& Phy)
{
    switch (Phy.PartNumber) {
    case SimPhyPartNvr:
        return Phy.Nvr.Capacity >= UvoPhyFlashCapacityMin && Phy.Nvr.Capacity <= UvoPhyFlashCapacityMax
                   ? 1u << Phy.Nvr.Capacity
                   : 0;
    case SimPhyPartSbus:
        return UvoPhyEepromSize;
    default:
        return 0;
    }
}

const char* UvoPhyStorageFile(const SimUvoExternalPhy& Phy)
{
    switch (Phy.PartNumber) {
    case SimPhyPartNvr:
        return UvoPhyFlashFile;
    case SimPhyPartSbus:
        return UvoPhyEepromFile;
    default:
        return nullptr;
    }
}

std::unique_ptr<SimFilePhyStorage> SimFilePhyStorage::Open(const std::filesystem::path& Path, uint32_t Size,
                                                           std::string* Error)
{
    if (Size == 0) {
        Fail(Error, "no PHY storage of that kind");
        return nullptr;
    }
    SimFileDescriptor file = SimOpenStateFile(Path, O_RDWR | O_CREAT, nullptr, Error);
    if (!file.IsOpen()) {
        return nullptr;
    }
    const int descriptor = file.Get();
    std::unique_ptr<SimFilePhyStorage> storage(new SimFilePhyStorage(file.Release(), Size));
    if (!FillErased(descriptor, Size, Error)) {
        return nullptr;
    }
    return storage;
}

SimFilePhyStorage::~SimFilePhyStorage() { ::close(Descriptor_); }

uint8_t SimFilePhyStorage::Read(uint32_t Address)
{
    uint8_t value = Erased;
    if (Address >= Size_) {
        return Erased;
    }
    ssize_t count = 0;
    do {
        count = ::pread(Descriptor_, &value, 1, static_cast<off_t>(Address));
    } while (count < 0 && errno == EINTR);
    return count == 1 ? value : Erased;
}

void SimFilePhyStorage::Write(uint32_t Address, uint8_t Value)
{
    if (Address >= Size_) {
        return;
    }
    ssize_t count = 0;
    do {
        count = ::pwrite(Descriptor_, &Value, 1, static_cast<off_t>(Address));
    } while (count < 0 && errno == EINTR);
}

bool SimFilePhyStorage::IsFileAt(const std::filesystem::path& Path) const
{
    struct stat open {};
    struct stat named {};
    return ::fstat(Descriptor_, &open) == 0 && ::lstat(Path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

bool UvoPhyTopologyNode(const SimUvoDescription& Uvo, uint8_t ScanIndex, uint16_t* Handle, uint8_t* PartNumber)
{
    if (Uvo.ExternalPhy.PartNumber == 0 || ScanIndex != PhyScanIndex) {
        return false;
    }
    *Handle = UvoPhyNodeHandle;
    *PartNumber = Uvo.ExternalPhy.PartNumber;
    return true;
}

uint16_t UvoPhyMdio(const std::filesystem::path& AdapterDirectory, const SimUvoDescription& Uvo,
                    std::span<uint8_t, 32> Descriptor, bool Write)
{
    // Node address in bytes 16-21: port, port valid, type/context, index, handle.
    const uint8_t index = Descriptor[19];
    const uint16_t handle = Get16(Descriptor, 20);
    const uint8_t address = Descriptor[22];
    if (Uvo.ExternalPhy.PartNumber == 0 || index != PhyScanIndex || handle != UvoPhyNodeHandle) {
        return UvoRcNoEntry;  // no such node on the board
    }
    if ((address & MdioClause45) == 0) {
        return UvoRcInvalid;  // both PHYs answer clause-45 frames only
    }
    const std::shared_ptr<AdapterPhy> phy = PhyOf(AdapterDirectory, Uvo.ExternalPhy);
    if (phy == nullptr) {
        return UvoRcIo;
    }
    const uint8_t mmd = address & MdioAddressMask;
    const uint16_t reg = Get16(Descriptor, 24);
    if (Write) {
        return phy->Model->Write(mmd, reg, Get16(Descriptor, 26)) ? UvoRcOk : UvoRcIo;
    }
    uint16_t value = 0;
    if (!phy->Model->Read(mmd, reg, value)) {
        return UvoRcIo;
    }
    Put16(Descriptor, 26, value);
    return UvoRcOk;
}

void UvoForgetPhy(const std::filesystem::path& AdapterDirectory)
{
    PhyTable& table = Table();
    const std::lock_guard<std::mutex> guard(table.Lock);
    table.Phys.erase(KeyOf(AdapterDirectory));
}

void SetUvoPhyFactoryForTesting(SimUvoPhyFactory Factory)
{
    PhyTable& table = Table();
    const std::lock_guard<std::mutex> guard(table.Lock);
    table.Factory = Factory;
    table.Phys.clear();
}

}  // namespace sim
