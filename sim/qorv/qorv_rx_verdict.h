// What the module-5 receive side finds in a frame for its write-back and its hash: the
// frame's packet class (the packet type it reports, the hash-enable bit that hashes it) and
// the checksums it carries wrong, a tunnel's inner ones beside its outer IPv4 header's.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

struct SimQorvFrameClass {
    uint32_t Ptype = 0;
    bool Hashable = false;  // an IPv4 or IPv6 frame, hashed while HashBit is enabled
    uint32_t HashBit = 0;
    bool Tcp = false;       // hashed with its ports
};
// The class of a frame behind at most one VLAN tag.
SimQorvFrameClass SimQorvClassify(std::span<const uint8_t> Frame);

// The write-back's checksum error bits: those of the IPv4 header and of its TCP, UDP or
// SCTP payload; for a tunnel the port knows (NVGRE, or VXLAN to VxlanPort, 0 for none),
// those of the inner frame and the outer IPv4 header's.
uint64_t SimQorvChecksumErrors(std::span<const uint8_t> Frame, uint16_t VxlanPort);

}  // namespace sim
