// The external PHY of a simulated module-5 board: one model per adapter directory in this
// process, made from the board's description over a storage file, and the same part
// without storage on the PHY ports the storage is not attached to.
#include "sim/qorv/qorv_phy.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sim/qorv/qorv_mailbox_phy.h"
#include "sim/qorv/qorv_procmem_phy.h"
#include "sim/sim_host.h"
#include "sim/uvo/uvo_phy.h"

namespace sim {

namespace {

// The identifier the module-5 boards' part-0x31 PHY answers at MMD 1 registers 2 and 3.
constexpr uint32_t QorvSbusPhyId = 0x002BF1A0;

constexpr uint32_t SbusEepromSize = 128u << 10;

// The knobs a model is made from; a change makes a new one.
struct PhyShape {
    uint8_t Part = 0;
    bool Stuck = false;
    uint16_t FirmwareVersion = 0;
    bool Refused = false;
    bool Rejected = false;
    bool ChecksumBad = false;
    bool AlarmBroken = false;
    bool operator==(const PhyShape&) const = default;
};

PhyShape ShapeOf(const SimQorvLinkBoard& Link)
{
    return {Link.ExternalPhy, Link.PhyStuck,     Link.PhyFirmwareVersion, Link.I2cRefused,
            Link.I2cRejected, Link.PhyChecksumBad, Link.PhyAlarmBroken};
}

// The PHYs of one board: the one with the flash or EEPROM on the ports of the board's
// mask, and on the other ports the same part without it (its flash answers no JEDEC ID).
struct BoardPhy {
    std::filesystem::path File;
    PhyShape Shape;
    std::unique_ptr<SimFilePhyStorage> Storage;  // the models refer to these: declared first, die last
    SimMemoryPhyStorage BareStorage{1};
    std::unique_ptr<SimExternalPhy> Model;
    std::unique_ptr<SimExternalPhy> Bare;
    SimI2cLineDevice* Lines = nullptr;  // the model's face on the I2C lines, when it has one
};

struct PhyTable {
    std::mutex Lock;
    std::map<std::string, std::unique_ptr<BoardPhy>, std::less<>> Phys;
};

PhyTable& Table()
{
    static PhyTable table;
    return table;
}

uint32_t StorageSize(const PhyShape& Shape)
{
    switch (Shape.Part) {
    case SimPhyPartNvr: return 1u << SimNvrPhyConfig{}.Capacity;
    case SimPhyPartSbus: return SbusEepromSize;
    case SimPhyPartMailbox: return QorvMailboxEepromSize;
    case SimPhyPartProcessorMemory: return 1;  // no storage: the firmware is loaded at every upload
    default: return 0;
    }
}

std::unique_ptr<SimExternalPhy> MakeModel(SimPhyStorage& Storage, const PhyShape& Shape, bool WithStorage)
{
    if (Shape.Part == SimPhyPartNvr) {
        SimNvrPhyConfig config;
        if (!WithStorage) {
            config.Manufacturer = 0;
            config.MemoryType = 0;
            config.Capacity = 0;
        }
        config.CommandsStuck = Shape.Stuck;
        if (Shape.FirmwareVersion != 0) {
            config.FirmwareVersion = Shape.FirmwareVersion;
        }
        return MakeSimNvrPhy(Storage, config);
    }
    if (Shape.Part == SimPhyPartSbus) {
        SimSbusPhyConfig config;
        config.PhyId = QorvSbusPhyId;
        config.SbusStuck = Shape.Stuck;
        config.UploadCrcBad = Shape.ChecksumBad;
        config.AlarmBroken = Shape.AlarmBroken;
        config.EepromMissing = !WithStorage;
        return MakeSimSbusPhy(Storage, config);
    }
    if (Shape.Part == SimPhyPartProcessorMemory) {
        SimProcessorMemoryPhyConfig config;
        config.NeverRuns = Shape.Stuck;
        config.Checksum = Shape.ChecksumBad ? 0x8000 : config.Checksum;
        return MakeSimProcessorMemoryPhy(config);
    }
    if (Shape.Part == SimPhyPartMailbox && WithStorage) {
        SimMailboxPhyConfig config;
        config.ReadsRefused = Shape.Refused;
        config.WritesRejected = Shape.Rejected;
        if (Shape.FirmwareVersion != 0) {
            config.FirmwareVersion = Shape.FirmwareVersion;
        }
        return MakeSimMailboxPhy(Storage, config);
    }
    return nullptr;
}

// The board's PHYs, made on first use; null when the storage cannot be had.
BoardPhy* PhysOf(PhyTable& Table, const std::filesystem::path& AdapterDirectory, const PhyShape& Shape)
{
    const std::string& key = AdapterDirectory.native();
    if (auto found = Table.Phys.find(key); found != Table.Phys.end()) {
        BoardPhy& kept = *found->second;
        if (kept.Shape == Shape && kept.Storage->IsFileAt(kept.File)) {
            return &kept;
        }
        Table.Phys.erase(found);
    }
    auto phy = std::make_unique<BoardPhy>();
    phy->File = AdapterDirectory / QorvPhyStorageFile;
    phy->Shape = Shape;
    phy->Storage = SimFilePhyStorage::Open(phy->File, StorageSize(Shape), nullptr);
    if (phy->Storage == nullptr) {
        return nullptr;
    }
    phy->Model = MakeModel(*phy->Storage, Shape, true);
    phy->Bare = MakeModel(phy->BareStorage, Shape, false);
    if (Shape.Part == SimPhyPartMailbox) {
        phy->Lines = static_cast<SimMailboxPhy*>(phy->Model.get());
    }
    BoardPhy* made = phy.get();
    Table.Phys[key] = std::move(phy);
    return made;
}

}  // namespace

SimExternalPhy* SimQorvBoardPhy(const std::filesystem::path& AdapterDirectory, const SimQorvLinkBoard& Link,
                                uint32_t Port)
{
    const PhyShape shape = ShapeOf(Link);
    if (StorageSize(shape) == 0 || Port >= 4) {
        return nullptr;
    }
    PhyTable& table = Table();
    const std::lock_guard<std::mutex> guard(table.Lock);
    BoardPhy* phys = PhysOf(table, AdapterDirectory, shape);
    if (phys == nullptr) {
        return nullptr;
    }
    return (Link.PhyPorts & (1u << Port)) != 0 ? phys->Model.get() : phys->Bare.get();
}

SimI2cLineDevice* SimQorvBoardI2cDevice(const std::filesystem::path& AdapterDirectory, const SimQorvLinkBoard& Link,
                                        uint32_t Port)
{
    const PhyShape shape = ShapeOf(Link);
    if (shape.Part != SimPhyPartMailbox || Port >= 4 || (Link.PhyPorts & (1u << Port)) == 0) {
        return nullptr;
    }
    PhyTable& table = Table();
    const std::lock_guard<std::mutex> guard(table.Lock);
    BoardPhy* phys = PhysOf(table, AdapterDirectory, shape);
    return phys == nullptr ? nullptr : phys->Lines;
}

}  // namespace sim
