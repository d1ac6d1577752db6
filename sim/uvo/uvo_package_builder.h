// Packet-pipeline packages for tests: a consistent package made from a description (main
// segment with its device and NVM tables, buffers of metadata, block tables, switch field
// vectors, boost TCAM and labels, a run-time segment with a 5-layer topology, a signing
// segment over the configuration buffers), and damaged variants of one. The digest and
// signature the simulated firmware checks a signed download with are made here too.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct SimZpkSection {
    uint32_t Type = 0;
    std::vector<uint8_t> Data;
};

// What one of the five classification blocks' sections hold.
struct SimZpkBlock {
    uint16_t Ptypes = 1024;   // packet-type map entries (packet type p in group p % 64 below 256)
    uint16_t Vsis = 768;      // VSI map entries (VSIs 1-3 in group 1)
    uint16_t Tcam = 16;       // profile TCAM entries
    uint16_t Redirection = 32;
    uint16_t Vectors = 16;    // field vectors
};

struct SimZpkDescription {
    std::array<uint8_t, 4> Version{1, 3, 16, 0};
    std::string Name = "Vornsim OS Package";
    uint32_t TrackId = 0xC0000001;
    uint32_t SegmentType = 0x10;  // 0x17 on MAC type 3
    std::array<uint8_t, 4> SegmentFormat{1, 3, 0, 0};
    std::string SegmentId = "UVO Main Segment";
    uint32_t DeviceEntries = 2;
    uint32_t NvmEntries = 1;
    bool Dvm = true;  // bit 183 of the metadata map
    std::array<SimZpkBlock, 5> Blocks{{{1024, 768, 16, 32, 80}, {}, {}, {}, {}}};
    // Tunnel labels (section 0x80000018) and the boost TCAM entries they point at.
    std::vector<std::pair<std::string, uint16_t>> TunnelLabels{
        {"TNL_VXLAN_PF0", 0x10}, {"TNL_GENEVE_PF0", 0x11}, {"TNL_VXLAN_PF1", 0x12}, {"TNL_GENEVE_PF1", 0x13}};
    std::vector<uint16_t> BoostAddresses{0x10, 0x11, 0x12, 0x13, 0x14};
    std::vector<SimZpkSection> Extra;  // more configuration sections, after the tables
    bool LeadingLabels = false;        // the label buffers come first, so nothing is downloaded
    bool RunTime = true;               // a run-time segment with a topology of TopologySize bytes
    uint16_t TopologySize = 512;
    bool Signed = false;               // a signing segment over the configuration buffers
    uint32_t SignatureType = 1;
    bool BadSignature = false;
    bool BadDigest = false;
    bool NoManifest = false;  // the signing buffer carries no manifest section
};

// A consistent package from the description.
std::vector<uint8_t> SimBuildZpk(const SimZpkDescription& Description);

// Damage done to a built package, each of one kind.
enum class SimZpkDamage {
    Truncated,             // cut in the middle of its main segment
    Format1001,            // format version 1.0.0.1
    SegmentPastEnd,        // the main segment's size runs past the package
    OffsetTablePastEnd,    // a segment count whose offset table does not fit
    DeviceCountPastSegment,
    NvmCountPastSegment,
    BufferCountPastSegment,
    SigningCountPastSegment,
    SectionCount0,
    SectionCount512,
    DataEnd11,
    SectionOffset4096,
    SectionSize4085,
    SectionsPastBuffer,    // a section that starts inside the buffer and ends past it
    LabelsPastSection,     // a label count of 62 in a section that holds one
    VectorsPastSection,    // a field-vector count past its section
    BoostPastSection,      // a boost TCAM count past its section
    UnterminatedNames,     // the segment ID, metadata name and a label name fill their fields
    FirstBufferMetadata,   // the first configuration buffer starts with a bit-31 section
};
inline constexpr SimZpkDamage SimZpkDamages[] = {
    SimZpkDamage::Truncated,           SimZpkDamage::Format1001,          SimZpkDamage::SegmentPastEnd,
    SimZpkDamage::OffsetTablePastEnd,  SimZpkDamage::DeviceCountPastSegment, SimZpkDamage::NvmCountPastSegment,
    SimZpkDamage::BufferCountPastSegment, SimZpkDamage::SigningCountPastSegment, SimZpkDamage::SectionCount0,
    SimZpkDamage::SectionCount512,     SimZpkDamage::DataEnd11,           SimZpkDamage::SectionOffset4096,
    SimZpkDamage::SectionSize4085,     SimZpkDamage::SectionsPastBuffer,  SimZpkDamage::LabelsPastSection,
    SimZpkDamage::VectorsPastSection,  SimZpkDamage::BoostPastSection,    SimZpkDamage::UnterminatedNames,
    SimZpkDamage::FirstBufferMetadata,
};
const char* SimZpkDamageName(SimZpkDamage Damage);

// A package built from Description (signed, so that the signing segment exists) with the
// damage done.
std::vector<uint8_t> SimDamagedZpk(SimZpkDescription Description, SimZpkDamage Damage);

// Where the main segment and its buffers lie in a built package.
size_t SimZpkMainSegment(std::span<const uint8_t> Package);
size_t SimZpkFirstBuffer(std::span<const uint8_t> Package);
uint32_t SimZpkBufferCount(std::span<const uint8_t> Package);  // as its table says

// The firmware's digest of a run of buffers and the signature of a digest.
uint64_t SimZpkDigest(std::span<const uint8_t> Bytes, uint64_t Seed = 0xcbf29ce484222325ull);
uint32_t SimZpkSignature(uint64_t Digest);

}  // namespace sim
