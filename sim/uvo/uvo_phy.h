// The external PHY of a simulated module-7 adapter: its node in the netlist, the MDIO
// commands that reach its registers, and its flash or EEPROM kept in a file of the
// adapter's directory (shared by all the adapter's functions, as its NVM is).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "sim/phy/phy_external.h"
#include "sim/sim_host.h"

namespace sim {

// The node handle the netlist gives the PHY (bit 9 clear: no ID EEPROM to search for).
constexpr uint16_t UvoPhyNodeHandle = 0x0025;
// Where each part keeps its storage in the adapter directory: switching a board between
// the parts leaves the other part's contents alone.
constexpr const char* UvoPhyFlashFile = "phy-flash.bin";
constexpr const char* UvoPhyEepromFile = "phy-eeprom.bin";

// Bytes of the PHY's flash or EEPROM, and the file that holds them (0 and null: no PHY).
uint32_t UvoPhyStorageSize(const SimUvoExternalPhy& Phy);
const char* UvoPhyStorageFile(const SimUvoExternalPhy& Phy);

// Storage in a file: each access reads or writes only the byte it touches, so contents
// survive runs and a write costs one small system call.
class SimFilePhyStorage final : public SimPhyStorage {
public:
    // Opens Path, making it when missing; a file shorter than Size is filled up with
    // erased bytes (0xFF) once, here.
    static std::unique_ptr<SimFilePhyStorage> Open(const std::filesystem::path& Path, uint32_t Size,
                                                   std::string* Error);
    ~SimFilePhyStorage() override;
    SimFilePhyStorage(const SimFilePhyStorage&) = delete;
    SimFilePhyStorage& operator=(const SimFilePhyStorage&) = delete;

    uint32_t Size() const override { return Size_; }
    // A byte the file cannot give (cut short behind our back, or an I/O error) reads erased.
    uint8_t Read(uint32_t Address) override;
    void Write(uint32_t Address, uint8_t Value) override;
    // Whether Path still names the file this one has open (not removed or replaced).
    bool IsFileAt(const std::filesystem::path& Path) const;

private:
    SimFilePhyStorage(int Descriptor, uint32_t Size) : Descriptor_(Descriptor), Size_(Size) {}
    int Descriptor_;
    uint32_t Size_;
};

// The netlist lookup for node type 0, context 2: the board's PHY answers at scan index 0.
bool UvoPhyTopologyNode(const SimUvoDescription& Uvo, uint8_t ScanIndex, uint16_t* Handle, uint8_t* PartNumber);

// An MDIO command (0x06E4 read, 0x06E5 write) in its 32-byte descriptor, run on the PHY of
// the adapter in AdapterDirectory; answers the firmware retval, a read's value goes to
// bytes 26-27. The PHY's registers live in this process and stay the same between
// commands (one flash or EEPROM operation takes several), whatever the caller keeps.
uint16_t UvoPhyMdio(const std::filesystem::path& AdapterDirectory, const SimUvoDescription& Uvo,
                    std::span<uint8_t, 32> Descriptor, bool Write);

// A reset or power cycle of the adapter: its PHY's registers start over at the next
// command (its storage stays).
void UvoForgetPhy(const std::filesystem::path& AdapterDirectory);

// What the PHYs are made with: the models of phy/phy_external by default; a test may put its
// own (null puts the default back). Either way the PHYs made so far are dropped.
using SimUvoPhyFactory = std::unique_ptr<SimExternalPhy> (*)(SimPhyStorage& Storage, const SimUvoExternalPhy& Config);
void SetUvoPhyFactoryForTesting(SimUvoPhyFactory Factory);

}  // namespace sim
