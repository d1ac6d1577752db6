// The simulated module-7 firmware's package: the download, upload, update and list
// commands, the VLAN mode and the Tx topology, with their state in the adapter's files.
#include "sim/uvo/uvo_package_fw.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "sim/core/le_fields.h"
#include "sim/core/state_file.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_hardware.h"
#include "sim/uvo/uvo_package_builder.h"

namespace sim {

namespace {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;
using nlohmann::json;

// The command state is kept between calls in three files of the adapter's directory: the JSON
// fields, the package in force, and the buffers of a download still in progress. FinishDownload
// renames the download file over the active one, so a refused download leaves the active package
// as it was.
constexpr const char* StateFile = "package.json";
constexpr const char* ActiveFile = "package-active.bin";
constexpr const char* DownloadFile = "package-download.bin";
constexpr uint64_t MaxStateFile = 1u << 20;
constexpr uint64_t MaxPackageBytes = 64u << 20;
// 164 is the 4-byte count plus four entries of 40 bytes; List fills one or two of them.
constexpr size_t ListSize = 164;
constexpr size_t ListEntry = 40;
constexpr size_t VlanRecord = 100;
constexpr size_t MaxTopology = 4084;
constexpr uint8_t LastBuffer = 0x01;
constexpr uint8_t TopologyWithBuffer = 0x32;
constexpr uint8_t TopologyDefault = 0x20;
constexpr uint32_t SigningFirst = 0x2000;  // section types of signing buffers
constexpr uint32_t SigningLast = 0x2FFF;
constexpr uint16_t ManifestSize = 16;
constexpr uint32_t DefaultTrackId = 0xC0000000;
constexpr const char* DefaultName = "UVO OS Default Package";
constexpr uint64_t DigestSeed = 0xcbf29ce484222325ull;
constexpr size_t BoostEntry = 88;    // address, reserved, the 40-byte key, the rest
constexpr size_t BoostKeyAt = 4;
constexpr size_t BoostKeySize = 40;  // two halves of 20 bytes
// The port takes bytes 15 and 16 of each half, so bytes 19-20 and 39-40 of the whole entry.
constexpr size_t BoostPortAt = 15;   // the tunnel's UDP port in each half

// Error information of a refused buffer.
enum : uint32_t {
    // Numbering starts at 1 because CheckBuffer returns 0 for a buffer it accepts.
    ErrLength = 1,
    ErrSectionCount = 2,
    ErrDataEnd = 3,
    ErrSection = 4,
};

std::filesystem::path At(const std::filesystem::path& Directory, const char* Name) { return Directory / Name; }

// The read's result is dropped, so callers cannot tell a missing file from an empty one.
// FindStored copes with both, as it finds nothing in an empty span.
std::vector<uint8_t> ReadAll(const std::filesystem::path& Path)
{
    std::vector<uint8_t> bytes;
    bool missing = false;
    SimReadStateFile(Path, MaxPackageBytes, &bytes, &missing, nullptr);
    return bytes;
}

// The structure check of a buffer of Length bytes: 0, or the error information with
// the offset of the faulty field.
uint32_t CheckBuffer(std::span<const uint8_t> Buf, size_t Length, uint32_t* Offset)
{
    *Offset = 0;
    if (Buf.size() < UVO_PKG_BUF && Buf.size() < Length) {
        return ErrLength;
    }
    // 12 bytes are the smallest buffer that makes sense: the 4-byte header and one 8-byte section
    // entry.
    if (Length < 12 || Length > UVO_PKG_BUF || Buf.size() < Length) {
        return ErrLength;
    }
    const uint16_t count = Get16(Buf, 0);
    if (count < 1 || count > UVO_PKG_MAX_SECTIONS) {
        return ErrSectionCount;
    }
    // The data end counts from the start of the buffer, header included, so it may equal Length
    // but not pass it.
    const uint16_t end = Get16(Buf, 2);
    if (end < 12 || end > Length) {
        *Offset = 2;
        return ErrDataEnd;
    }
    // Section data may not overlap the section table. With two sections the table ends at 20, so
    // an offset of 16 is refused.
    const size_t table = 4 + 8 * size_t{count};
    for (size_t i = 0; i < count; i++) {
        const size_t entry = 4 + 8 * i;
        const uint16_t offset = Get16(Buf, entry + 4);
        const uint16_t size = Get16(Buf, entry + 6);
        // The entry itself must lie before the data end, and the section's end is summed as size_t
        // so that two 16-bit values cannot wrap. With a data end of 100, a section at 96 of size 4
        // passes and one of size 8 is refused. Later code relies on this check when it takes
        // subspans without testing them again.
        if (entry + 8 > end || offset < table || offset % 4 != 0 || size == 0 || size_t{offset} + size > end) {
            *Offset = static_cast<uint32_t>(entry);
            return ErrSection;
        }
    }
    return 0;
}

// Overwrites the first 8 bytes of the request with the faulty field's offset and the error
// information. A shorter buffer gets the return code alone.
void Refuse(SimUvoPackageCall& C, uint32_t Offset, uint32_t Info)
{
    C.Retval = UvoRcInvalid;
    if (C.Buffer.size() >= 8) {
        Put32(C.Buffer, 0, Offset);
        Put32(C.Buffer, 4, Info);
    }
}

// The stored section of Type a request names: a table's part is named by the entry
// offset in bytes 2-3 of its data, as a request carries it (Named); else the first one.
std::span<const uint8_t> FindStored(std::span<const uint8_t> Bufs, uint32_t Type,
                                    std::span<const uint8_t> Named = {})
{
    // The fallback when no part matches Named. The returned span points into Bufs, so the caller
    // has to keep those bytes alive while using it.
    std::span<const uint8_t> first;
    // Stored buffers lie back to back at a fixed stride of UVO_PKG_BUF; a shorter tail is ignored.
    for (size_t b = 0; b + UVO_PKG_BUF <= Bufs.size(); b += UVO_PKG_BUF) {
        const std::span<const uint8_t> buf = Bufs.subspan(b, UVO_PKG_BUF);
        // The count is clamped and each section's end tested here because the bytes come from a
        // file and do not pass through CheckBuffer again.
        const uint16_t count = std::min<uint16_t>(Get16(buf, 0), UVO_PKG_MAX_SECTIONS);
        for (size_t i = 0; i < count; i++) {
            const uint16_t offset = Get16(buf, 8 + 8 * i);
            const uint16_t size = Get16(buf, 10 + 8 * i);
            if (Get32(buf, 4 + 8 * i) != Type || size_t{offset} + size > UVO_PKG_BUF) {
                continue;
            }
            const std::span<const uint8_t> data = buf.subspan(offset, size);
            // A matching entry offset wins at once, even over an earlier section of the same type.
            // If two parts start at entries 0 and 64, a request naming 64 gets the second, and one
            // naming 32 falls back to the first.
            if (Named.size() >= 4 && data.size() >= 4 && Get16(data, 2) == Get16(Named, 2)) {
                return data;
            }
            if (first.empty()) {
                first = data;
            }
        }
    }
    return first;
}

void TakeMetadata(SimUvoPackageState& S, std::span<const uint8_t> Bufs, const SimUvoPipelineKnobs& Knobs)
{
    const std::span<const uint8_t> meta = FindStored(Bufs, UVO_SECT_METADATA);
    // 32 bytes cover the 4-byte version and the 28-byte name. The track ID needs 4 more, and a
    // section without them gives 0.
    if (meta.size() >= 32) {
        std::copy(meta.begin(), meta.begin() + 4, S.Version.begin());
        const auto* name = reinterpret_cast<const char*>(meta.data() + 4);
        // The name may fill its field with no terminator, so the length is bounded at 28.
        S.Name.assign(name, strnlen(name, 28));
        S.TrackId = meta.size() >= 36 ? Get32(meta, 32) : 0;
    }
    const std::span<const uint8_t> init = FindStored(Bufs, UVO_SECT_META_INIT);
    // The bit map follows a 4-byte header. For bit 183 this gives byte 4 + 22 = 26, and the shift
    // below picks bit 7 of it.
    const size_t byte = 4 + UVO_META_INIT_DVM_BIT / 8;
    // Double VLAN mode needs both the knob and the package's bit; a missing or short section means
    // single VLAN mode.
    S.DoubleVlan = Knobs.Dvm && init.size() > byte && (init[byte] >> (UVO_META_INIT_DVM_BIT % 8) & 1) != 0;
}

// Ends a download: the signed run checked, the buffers made the active package.
void FinishDownload(SimUvoPackageCall& C, SimUvoPackageState& S, const std::filesystem::path& Dir)
{
    uint16_t refusal = UvoRcOk;
    // The order of the tests decides which code is reported. With neither flag set no signing
    // buffer came, and the package is taken as an unsigned one. The signature is tested before the
    // digests are compared, so a buffer-hash refusal means the manifest itself matched its
    // signature.
    if (S.Unsigned && !S.Manifest) {
        refusal = UvoRcMissingManifest;
    } else if (S.Manifest && SimZpkSignature(S.ManifestDigest) != S.ManifestSignature) {
        refusal = UvoRcBadSignature;
    } else if (S.Manifest && S.Digest != S.ManifestDigest) {
        refusal = UvoRcBufferHash;
    }
    std::error_code code;
    if (refusal != UvoRcOk) {
        std::filesystem::remove(At(Dir, DownloadFile), code);
        C.Retval = refusal;
    } else {
        std::filesystem::rename(At(Dir, DownloadFile), At(Dir, ActiveFile), code);
        S.Downloaded = true;
        S.Modified = false;
        S.Done = true;
        S.LoaderPf = C.Pf;
        // The recorded updates belong to the package just replaced.
        S.Updates.clear();
        S.Applied.clear();
        // Has to follow the rename, since it reads the metadata back from the active file.
        TakeMetadata(S, ReadAll(At(Dir, ActiveFile)), C.Knobs);
    }
    // Cleared after success and refusal alike, so that the next buffer starts a new download. The
    // digest needs no reset here because Download seeds it again while Received is 0.
    S.Received = 0;
    S.Manifest = false;
    S.Unsigned = false;
}

// Takes one buffer per call. Signing buffers only set the manifest fields, configuration buffers
// are stored and hashed, and the buffer flagged as last hands over to FinishDownload.
void Download(SimUvoPackageCall& C, SimUvoPackageState& S, const std::filesystem::path& Dir)
{
    if (!C.HoldsGlobalLock) {
        C.Retval = UvoRcPermission;
        return;
    }
    uint32_t offset = 0;
    const uint32_t info = CheckBuffer(C.Buffer, Get16(C.D, 4), &offset);
    if (info != 0) {
        Refuse(C, offset, info);
        return;
    }
    const std::span<const uint8_t> buf(C.Buffer.data(), UVO_PKG_BUF);
    // Signing buffers do not raise Received, so this also runs for the first configuration buffer
    // after them. That does no harm: nothing is stored yet, and the digest is still at its seed.
    // The manifest fields must not be cleared here, or that buffer would lose them.
    if (S.Received == 0) {
        S.Digest = DigestSeed;
        std::error_code code;
        std::filesystem::remove(At(Dir, DownloadFile), code);
    }
    // The type of the first section alone decides whether the whole buffer is a signing buffer.
    const uint32_t first = Get32(buf, 4);
    if (first >= SigningFirst && first <= SigningLast) {
        const uint16_t at = Get16(buf, 8);
        // CheckBuffer has already placed the section inside the buffer, so a size of at least 16
        // covers the signature at 0 and the two digest halves at 8 and 12.
        if (first == UVO_SECT_MANIFEST && Get16(buf, 10) >= ManifestSize) {
            S.Manifest = true;
            S.ManifestSignature = Get32(buf, at);
            S.ManifestDigest = Get32(buf, at + 8) | uint64_t{Get32(buf, at + 12)} << 32;
            S.Digest = DigestSeed;  // the signed run starts after its manifest
        } else {
            // Matters only if no usable manifest arrives before the download ends.
            S.Unsigned = true;
        }
    } else {
        // A full UVO_PKG_BUF is appended whatever length the command gave, which keeps the stride
        // FindStored walks by. The stream closes at the end of this block, before FinishDownload
        // renames the file.
        std::ofstream out(At(Dir, DownloadFile), std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(buf.data()), UVO_PKG_BUF);
        // Each buffer continues from the previous digest, so the order of the buffers counts as
        // well as their content.
        S.Digest = SimZpkDigest(buf, S.Digest);
        S.Received++;
    }
    if ((C.D[16] & LastBuffer) != 0) {
        FinishDownload(C, S, Dir);
    }
}

// The request and the answer share one buffer: its section table says what is wanted, and each
// section's data is filled in place.
void Upload(SimUvoPackageCall& C, const SimUvoPackageState& S, const std::filesystem::path& Dir)
{
    // Without a downloaded package nothing is found, and the requested sections come back as
    // zeros.
    const std::vector<uint8_t> stored = S.Downloaded ? ReadAll(At(Dir, ActiveFile)) : std::vector<uint8_t>{};
    std::vector<uint8_t>& buf = C.Buffer;
    buf.resize(std::min(C.Capacity, UVO_PKG_BUF), 0);
    if (buf.size() < 12) {
        C.Retval = UvoRcInvalid;
        return;
    }
    // The count comes from the request, so it is limited to the table entries that fit: 12 in a
    // buffer of 100 bytes.
    const size_t count = std::min<size_t>(Get16(buf, 0), (buf.size() - 4) / 8);
    for (size_t i = 0; i < count && i < UVO_PKG_MAX_SECTIONS; i++) {
        const uint32_t type = Get32(buf, 4 + 8 * i);
        const uint16_t offset = Get16(buf, 8 + 8 * i);
        const uint16_t size = Get16(buf, 10 + 8 * i);
        // Sections earlier in the table have already been filled when a later one is refused.
        if (size_t{offset} + size > buf.size()) {
            C.Retval = UvoRcInvalid;
            return;
        }
        // The lookup must come before the fill, because the request's own data names the wanted
        // table part.
        const std::span<const uint8_t> found =
            FindStored(stored, type, std::span<const uint8_t>(buf).subspan(offset, size));
        std::fill(buf.begin() + offset, buf.begin() + offset + size, 0);
        // A longer stored section is cut to the requested size; a shorter one leaves zeros behind
        // it.
        std::copy_n(found.begin(), std::min<size_t>(found.size(), size), buf.begin() + offset);
    }
}

// A boost TCAM entry whose tunnel-port key bytes hold a value in every bit (the second
// half the complement of the first) matches that UDP port: the tunnel is open. The
// package's own entry leaves them undefined.
void NoteTunnels(SimUvoPackageState& S, std::span<const uint8_t> Section, uint8_t Pf)
{
    const size_t count = Get16(Section, 0);
    // Only entries that lie wholly inside the section are read, whatever the count says. A section
    // of 180 bytes holds two: 4 + 2 * 88.
    for (size_t i = 0; i < count && 4 + (i + 1) * BoostEntry <= Section.size(); i++) {
        const std::span<const uint8_t> entry = Section.subspan(4 + i * BoostEntry, BoostEntry);
        const std::span<const uint8_t> key = entry.subspan(BoostKeyAt, BoostKeySize);
        bool open = true;
        for (size_t b = 0; b < 2; b++) {
            // For port 4789 (0x12B5) the second half holds B5 12 and the first half 4A ED. Two
            // zero bytes are not complements of each other, so a zeroed key does not open a
            // tunnel.
            open = open && key[BoostPortAt + b] == static_cast<uint8_t>(~key[BoostKeySize / 2 + BoostPortAt + b]);
        }
        const uint16_t address = Get16(entry, 0);
        if (open) {
            const size_t value = BoostKeySize / 2 + BoostPortAt;
            // The port is read low byte first from the second half. Tunnels are keyed by TCAM
            // address, so writing an address again replaces its port and its owning function.
            S.Tunnels[address] = {Pf, static_cast<uint16_t>(key[value] | key[value + 1] << 8)};
        } else {
            // Undefined key bytes close the tunnel at this address, whichever function opened it.
            S.Tunnels.erase(address);
        }
    }
}

// Records what was written without changing the stored package, so Upload keeps answering from the
// downloaded buffers.
void Update(SimUvoPackageCall& C, SimUvoPackageState& S)
{
    uint32_t offset = 0;
    const uint32_t info = CheckBuffer(C.Buffer, Get16(C.D, 4), &offset);
    if (info != 0) {
        Refuse(C, offset, info);
        return;
    }
    const std::span<const uint8_t> buf(C.Buffer);
    for (size_t i = 0; i < Get16(buf, 0); i++) {
        const uint32_t type = Get32(buf, 4 + 8 * i);
        const std::span<const uint8_t> data = buf.subspan(Get16(buf, 8 + 8 * i), Get16(buf, 10 + 8 * i));
        // The count and the entry offset take 4 bytes; a shorter section is passed over without an
        // error.
        if (data.size() < 4) {
            continue;
        }
        // Boost TCAM sections name their first entry by its address; the others by offset.
        const bool boost = type == UVO_SECT_BOOST_TCAM || type == UVO_SECT_BOOST_TCAM_KEY;
        const uint16_t first = boost ? (data.size() >= 6 ? Get16(data, 4) : 0) : Get16(data, 2);
        if (type == UVO_SECT_BOOST_TCAM) {
            NoteTunnels(S, data, C.Pf);
        }
        // Entry counts add up over repeated updates of a type, while Applied keeps only the latest
        // data for each start. Type 24 starting at entry 16 is filed under "24/16".
        S.Updates[type] += Get16(data, 0);
        S.Applied[std::to_string(type) + "/" + std::to_string(first)] = std::vector<uint8_t>(data.begin(), data.end());
    }
    // Only a downloaded package can become modified; updates over the NVM package are still
    // recorded above.
    S.Modified = S.Modified || S.Downloaded;
}

void List(SimUvoPackageCall& C, const SimUvoPackageState& S)
{
    C.Buffer.assign(std::min(C.Capacity, ListSize), 0);
    if (C.Buffer.size() < ListSize) {
        C.Retval = UvoRcInvalid;
        return;
    }
    std::span<uint8_t> out(C.Buffer);
    auto entry = [&](size_t Index, const std::array<uint8_t, 4>& Version, const std::string& Name, uint32_t Track,
                     bool Nvm, bool Active, bool Boot, bool Modified) {
        const size_t at = 4 + ListEntry * Index;
        std::copy(Version.begin(), Version.end(), out.begin() + static_cast<ptrdiff_t>(at));
        // A name of 28 bytes or more fills the field and leaves no terminating zero.
        std::copy_n(Name.begin(), std::min<size_t>(Name.size(), 28), out.begin() + static_cast<ptrdiff_t>(at + 4));
        Put32(out, at + 32, Track);
        out[at + 36] = Nvm;
        out[at + 37] = Active;
        out[at + 38] = Boot;
        out[at + 39] = Modified;
    };
    // The NVM package is listed first in every case and is the active one until a download
    // succeeds.
    entry(0, C.Knobs.NvmPackage, DefaultName, DefaultTrackId, true, !S.Downloaded, true, false);
    uint32_t count = 1;
    if (S.Downloaded) {
        entry(1, S.Version, S.Name, S.TrackId, false, true, false, S.Modified);
        count = 2;
    }
    // The hostile count of 8 would need 324 bytes, more than the 164 of the reply, which tests
    // whether a reader bounds the count itself.
    Put32(out, 0, C.Knobs.Hostile == SimUvoHostile::PackageList8 ? 8 : count);
}

void GetTopology(SimUvoPackageCall& C, const SimUvoPackageState& S)
{
    C.Buffer.assign(std::min(C.Capacity, UVO_PKG_BUF), 0);
    // A downloaded package may carry a topology; one from NVM never does.
    C.D[16] = static_cast<uint8_t>((S.Downloaded ? UVO_TX_TOPO_PACKAGE_LOADED : 0) |
                                   (S.TopologyIssued != 0 ? UVO_TX_TOPO_CHANGE_ISSUED : 0));
}

void SetTopology(SimUvoPackageCall& C, SimUvoPackageState& S)
{
    if (!C.HoldsGlobalLock) {
        C.Retval = UvoRcPermission;
        return;
    }
    const uint16_t length = Get16(C.D, 4);
    // Only the length of the topology is judged; its bytes are not kept. The layer count noted
    // here, 5 or 9, reaches the knobs in SimUvoPackageReset, and 0 means that no change was
    // issued.
    if (C.D[16] == TopologyWithBuffer && length >= 1 && length <= MaxTopology && C.Buffer.size() >= length) {
        S.TopologyIssued = 5;
    } else if (C.D[16] == TopologyDefault && length == 0) {
        S.TopologyIssued = 9;
    } else {
        C.Retval = UvoRcInvalid;
    }
}

}  // namespace

SimUvoPackageState SimUvoLoadPackage(const std::filesystem::path& Dir, const SimUvoPipelineKnobs& Knobs)
{
    SimUvoPackageState s;
    s.Version = Knobs.NvmPackage;
    s.Name = DefaultName;
    s.TrackId = DefaultTrackId;
    // The fields below are assigned one by one, so an exception can leave s half filled. This copy
    // still holds the plain NVM state.
    const SimUvoPackageState fresh = s;
    std::vector<uint8_t> bytes;
    bool missing = false;
    if (!SimReadStateFile(At(Dir, StateFile), MaxStateFile, &bytes, &missing, nullptr)) {
        return s;
    }
    try {
        const json j = json::parse(bytes.begin(), bytes.end());
        s.Downloaded = j.at("downloaded");
        s.Version = j.at("version").get<std::array<uint8_t, 4>>();
        s.Name = j.at("name");
        s.TrackId = j.at("track_id");
        s.Modified = j.at("modified");
        s.Done = j.at("done");
        s.LoaderPf = j.at("loader_pf");
        s.DoubleVlan = j.at("double_vlan");
        s.TopologyIssued = j.at("topology_issued");
        s.Received = j.at("received");
        s.Manifest = j.at("manifest");
        s.Unsigned = j.at("unsigned");
        s.ManifestSignature = j.at("manifest_signature");
        s.ManifestDigest = j.at("manifest_digest");
        s.Digest = j.at("digest");
        s.Updates = j.at("updates").get<std::map<uint32_t, uint32_t>>();
        s.Applied = j.at("applied").get<std::map<std::string, std::vector<uint8_t>>>();
        // Unlike the other keys this one may be absent, and such a file still loads.
        if (j.contains("tunnels")) {
            s.Tunnels = j.at("tunnels").get<std::map<uint16_t, std::pair<uint8_t, uint16_t>>>();
        }
    } catch (const std::exception&) {
        return fresh;  // a damaged file counts as none
    }
    return s;
}

// Keys written here must match those SimUvoLoadPackage reads. A new key read with at() alone would
// make existing files count as damaged and drop their state.
bool SimUvoSavePackage(const std::filesystem::path& Dir, const SimUvoPackageState& S)
{
    const json j = {{"downloaded", S.Downloaded},
                    {"version", S.Version},
                    {"name", S.Name},
                    {"track_id", S.TrackId},
                    {"modified", S.Modified},
                    {"done", S.Done},
                    {"loader_pf", S.LoaderPf},
                    {"double_vlan", S.DoubleVlan},
                    {"topology_issued", S.TopologyIssued},
                    {"received", S.Received},
                    {"manifest", S.Manifest},
                    {"unsigned", S.Unsigned},
                    {"manifest_signature", S.ManifestSignature},
                    {"manifest_digest", S.ManifestDigest},
                    {"digest", S.Digest},
                    {"updates", S.Updates},
                    {"applied", S.Applied},
                    {"tunnels", S.Tunnels}};
    return WriteFileAtomically(At(Dir, StateFile), j.dump() + "\n", nullptr);
}

// Keep in step with the switch in SimUvoRunPackageCommand: an opcode listed only here would be
// reported as handled with nothing done.
bool SimUvoIsPackageOpcode(uint16_t Opcode)
{
    switch (Opcode) {
    case UvoOpSetVlanMode:
    case UvoOpGetVlanMode:
    case UvoOpSetTxTopology:
    case UvoOpGetTxTopology:
    case UvoOpDownloadPackage:
    case UvoOpUploadSection:
    case UvoOpUpdatePackage:
    case UvoOpPackageList:
        return true;
    default:
        return false;
    }
}

// Loads the state, runs one command on it and saves it again, so nothing is held in memory between
// commands. False means the opcode belongs to someone else and C is untouched.
bool SimUvoRunPackageCommand(SimUvoPackageCall& C)
{
    const uint16_t opcode = Get16(C.D, 2);
    if (!SimUvoIsPackageOpcode(opcode)) {
        return false;
    }
    const std::filesystem::path& dir = C.Device.Directory;
    SimUvoPackageState state = SimUvoLoadPackage(dir, C.Knobs);
    // Compared after the command so that the file is written only on a change. Commands that just
    // read therefore create no state file, whose existence other functions test.
    const SimUvoPackageState before = state;
    switch (opcode) {
    case UvoOpDownloadPackage:
        Download(C, state, dir);
        break;
    case UvoOpUploadSection:
        Upload(C, state, dir);
        break;
    case UvoOpUpdatePackage:
        Update(C, state);
        break;
    case UvoOpPackageList:
        List(C, state);
        break;
    case UvoOpGetVlanMode:
        C.Buffer.assign(std::min(C.Capacity, VlanRecord), 0);
        if (!C.Buffer.empty()) {
            C.Buffer[0] = state.DoubleVlan ? 1 : 0;
        }
        break;
    case UvoOpSetVlanMode:
        if (C.Buffer.size() < VlanRecord || C.Buffer[1] != 4 || C.Buffer[66] != 0x10 || C.Buffer[69] != 0x11) {
            C.Retval = UvoRcInvalid;
        } else {
            // Double VLAN mode comes back only with a download whose metadata allows it.
            state.DoubleVlan = false;  // the single-VLAN-mode settings
        }
        break;
    case UvoOpGetTxTopology:
        GetTopology(C, state);
        break;
    case UvoOpSetTxTopology:
        SetTopology(C, state);
        break;
    default:
        break;
    }
    if (!(state == before) && !SimUvoSavePackage(dir, state)) {
        // A failed save replaces whatever code the command itself had set.
        C.Retval = UvoRcIo;
    }
    return true;
}

// True when another function has already completed a download, false for the loader itself and
// when there is no state file.
bool SimUvoPackageNoWork(const std::filesystem::path& Dir, uint8_t Pf)
{
    std::error_code code;
    if (!std::filesystem::exists(At(Dir, StateFile), code)) {
        return false;
    }
    // Default knobs are enough, since Done and LoaderPf do not depend on them.
    const SimUvoPackageState state = SimUvoLoadPackage(Dir, SimUvoPipelineKnobs{});
    return state.Done && state.LoaderPf != Pf;
}

// Brings an issued topology into force and forgets the package. Returns whether Knobs changed;
// asking for the layer count already in use gives false.
bool SimUvoPackageReset(const std::filesystem::path& Dir, SimUvoPipelineKnobs& Knobs)
{
    std::error_code code;
    bool changed = false;
    if (std::filesystem::exists(At(Dir, StateFile), code)) {
        // The state has to be read before the loop below deletes its file.
        const SimUvoPackageState state = SimUvoLoadPackage(Dir, Knobs);
        if (state.TopologyIssued != 0 && Knobs.SchedLayers != state.TopologyIssued) {
            Knobs.SchedLayers = state.TopologyIssued;
            changed = true;
        }
    }
    // The partial download goes too, so a download cut off by the reset has to start again from
    // its first buffer.
    for (const char* name : {StateFile, ActiveFile, DownloadFile}) {
        std::filesystem::remove(At(Dir, name), code);
    }
    return changed;
}

// Counts the tunnels last written by this function; those of other functions are left out.
size_t SimUvoOpenTunnels(const std::filesystem::path& Dir, const SimUvoPipelineKnobs& Knobs, uint8_t Pf)
{
    const SimUvoPackageState s = SimUvoLoadPackage(Dir, Knobs);
    return static_cast<size_t>(std::count_if(s.Tunnels.begin(), s.Tunnels.end(),
                                             [&](const auto& tunnel) { return tunnel.second.first == Pf; }));
}

std::string SimUvoPackageText(const std::filesystem::path& Dir, const SimUvoPipelineKnobs& Knobs, uint8_t LockHolder)
{
    std::error_code code;
    if (!std::filesystem::exists(At(Dir, StateFile), code)) {
        return "";  // no package command ran since the last reset
    }
    const SimUvoPackageState s = SimUvoLoadPackage(Dir, Knobs);
    char line[256];
    // The layer count comes from the knobs, so a topology issued but not yet applied by a reset
    // does not show. Text beyond 255 characters is cut. The temporary strings live until the call
    // returns, which keeps their c_str() pointers valid.
    std::snprintf(line, sizeof(line), "      package: %s %s (%s%s), VLAN mode %s, Tx layers %u, global lock %s\n",
                  SimUvoPackageVersionText(s.Version).c_str(), s.Name.c_str(), s.Downloaded ? "downloaded" : "NVM",
                  s.Modified ? ", modified" : "", s.DoubleVlan ? "double" : "single", Knobs.SchedLayers,
                  LockHolder == 0xFF ? "free" : ("PF " + std::to_string(LockHolder)).c_str());
    return line;
}

}  // namespace sim
