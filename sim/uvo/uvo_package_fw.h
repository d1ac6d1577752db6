// The simulated module-7 firmware's packet-pipeline package: one active package per
// adapter (the default one kept in NVM until a download replaces it), the download of its
// buffers with the structure check and the signed-run digest, section uploads and updates,
// the package list, the VLAN mode, and the Tx topology change that a core reset applies.
//
// The state lives in the adapter's directory: package.json (what the firmware knows of the
// active package and the download under way), package-active.bin (the active package's
// buffers) and package-download.bin (the buffers received so far); only the package's own
// commands and the global-lock request read them. A core, global or EMP reset drops them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sim/sim_host.h"

namespace sim {

struct SimUvoDevice;

struct SimUvoPackageState {
    bool Downloaded = false;  // the active package came from a download, not from NVM
    std::array<uint8_t, 4> Version{};
    std::string Name;
    uint32_t TrackId = 0;
    bool Modified = false;    // updates changed it
    bool Done = false;        // the global lock answers "no work" to every other PF
    uint8_t LoaderPf = 0;
    bool DoubleVlan = false;  // the device runs double VLAN mode
    uint8_t TopologyIssued = 0;  // 5 or 9: the layers a set asked for, applied by a core reset
    uint32_t Received = 0;    // buffers of the download under way
    bool Manifest = false;    // it carried a manifest
    bool Unsigned = false;    // it carried a signing buffer without one
    uint32_t ManifestSignature = 0;
    uint64_t ManifestDigest = 0;
    uint64_t Digest = 0;      // of the buffers received after the manifest
    std::map<uint32_t, uint32_t> Updates;  // sections an update applied, by type
    std::map<std::string, std::vector<uint8_t>> Applied;  // "type/first entry": the last bytes applied
    // The open tunnels: boost TCAM entries an update gave a UDP port, by address, with the
    // PF that opened each and its port.
    std::map<uint16_t, std::pair<uint8_t, uint16_t>> Tunnels;
    bool operator==(const SimUvoPackageState&) const = default;
};

// The state as the adapter's files hold it; the NVM's default package when there is none.
SimUvoPackageState SimUvoLoadPackage(const std::filesystem::path& AdapterDirectory, const SimUvoPipelineKnobs& Knobs);
bool SimUvoSavePackage(const std::filesystem::path& AdapterDirectory, const SimUvoPackageState& State);

// One package command as its handler sees it.
struct SimUvoPackageCall {
    SimUvoDevice& Device;
    std::array<uint8_t, 32>& D;
    std::vector<uint8_t>& Buffer;
    size_t Capacity;
    uint8_t Pf;
    SimUvoPipelineKnobs& Knobs;
    bool HoldsGlobalLock;  // the sending PF holds resource 4
    uint16_t Retval = 0;
};
// Runs a package opcode; false when the opcode is not one of them.
bool SimUvoRunPackageCommand(SimUvoPackageCall& Call);
bool SimUvoIsPackageOpcode(uint16_t Opcode);

// Whether a global-lock request of Pf is answered "no work": another PF downloaded.
bool SimUvoPackageNoWork(const std::filesystem::path& AdapterDirectory, uint8_t Pf);

// How many tunnels the PF's updates left open.
size_t SimUvoOpenTunnels(const std::filesystem::path& AdapterDirectory, const SimUvoPipelineKnobs& Knobs, uint8_t Pf);

// A device reset: the Tx topology a set asked for becomes the scheduler's, and the package
// goes back to the one in NVM. True when Knobs changed.
bool SimUvoPackageReset(const std::filesystem::path& AdapterDirectory, SimUvoPipelineKnobs& Knobs);

// What vornsim show prints of the adapter's package: the active one, the VLAN mode, the
// scheduler layers and who holds the global lock (LockHolder, 0xFF for none); nothing
// when no package command ran since the last reset.
std::string SimUvoPackageText(const std::filesystem::path& AdapterDirectory, const SimUvoPipelineKnobs& Knobs,
                              uint8_t LockHolder);

}  // namespace sim
