// Builds packet-pipeline packages for tests from a description, and damages them: the
// sections are packed into 4096-byte buffers in order, configuration first, labels last.
#include "sim/uvo/uvo_package_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "sim/core/le_fields.h"
#include "sim/uvo/uvo_hardware.h"

namespace sim {

namespace {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

// Turns a description into the bytes of a package: sections are generated with predictable
// contents, packed into buffers, wrapped in segments and joined behind an offset table.
// SimBuildZpk runs these steps in that order, since a segment's header needs the number of buffers
// it will hold. The signing segment carries a digest of the configuration buffers and a signature
// made from it. SimDamagedZpk builds a package first and then overwrites chosen fields, finding
// them by walking the package's own tables.
constexpr uint32_t BlockBases[5] = {10, 20, 30, 40, 80};
// Field-vector width per block, in words of 4 bytes, indexed like BlockBases: block 0 has 48 * 4 =
// 192 bytes per vector. FillVector knows the switch block by the width 48, so another block of
// that width would get switch contents.
constexpr uint16_t BlockWords[5] = {48, 32, 24, 24, 24};
// What one section can hold when it is alone in a buffer: 4096 bytes less the 4-byte buffer header
// and one 8-byte section entry. Pack accepts exactly this size and throws for one byte more.
constexpr size_t MaxSectionData = 4084;
constexpr size_t TcamEntry = 13;
constexpr size_t BoostEntry = 88;
constexpr size_t LabelEntry = 66;
constexpr size_t MetadataSize = 36;  // version, 28-byte name, track ID

// Writes no terminator: callers pass a zeroed buffer and a Room one byte below the field's size,
// so even a cut name ends in a zero.
void PutText(std::vector<uint8_t>& Out, size_t At, const std::string& Text, size_t Room)
{
    std::memcpy(Out.data() + At, Text.data(), std::min(Text.size(), Room));
}

std::vector<uint8_t> Metadata(const SimZpkDescription& D)
{
    std::vector<uint8_t> data(MetadataSize, 0);
    std::copy(D.Version.begin(), D.Version.end(), data.begin());
    PutText(data, 4, D.Name, 27);
    Put32(data, 32, D.TrackId);
    return data;
}

std::vector<uint8_t> MetaInit(const SimZpkDescription& D)
{
    std::vector<uint8_t> data(28, 0);
    Put16(data, 0, 1);
    if (D.Dvm) {
        data[4 + UVO_META_INIT_DVM_BIT / 8] |= static_cast<uint8_t>(1u << (UVO_META_INIT_DVM_BIT % 8));
    }
    return data;
}

// Sections of Entries entries of Size bytes made by Fill, each at most MaxSectionData
// bytes with its header of HeaderSize bytes (the count first, the base index at 2 when
// the header has room for it).
template <typename F>
void AddSplit(std::vector<SimZpkSection>& Out, uint32_t Type, size_t Entries, size_t Size, size_t HeaderSize,
              bool BaseAt2, F Fill)
{
    // Whole entries per section, so no entry is split between two: boost entries take (4084 - 4) /
    // 88 = 46, and 100 of them become sections of 46, 46 and 8.
    const size_t per = (MaxSectionData - HeaderSize) / Size;
    // With no entries the body still runs once and emits a section with count 0, so the section
    // type is present in the package all the same.
    for (size_t first = 0; first < Entries || (Entries == 0 && first == 0); first += per) {
        const size_t n = std::min(per, Entries - first);
        SimZpkSection section{Type, std::vector<uint8_t>(HeaderSize + n * Size, 0)};
        Put16(section.Data, 0, static_cast<uint16_t>(n));
        if (BaseAt2) {
            Put16(section.Data, 2, static_cast<uint16_t>(first));
        }
        for (size_t i = 0; i < n; i++) {
            // Fill gets the index over all sections, not the one within this section, so contents
            // do not depend on where the split falls.
            Fill(std::span<uint8_t>(section.Data).subspan(HeaderSize + i * Size, Size), first + i);
        }
        Out.push_back(std::move(section));
        if (Entries == 0) {
            break;
        }
    }
}

// A field vector: protocol words in use at its start, the rest unused; vector 3 unused
// throughout, so that a package has a profile with nothing to extract.
void FillVector(std::span<uint8_t> Vector, size_t Index, uint16_t Words)
{
    if (Words == 48) {
        // A switch vector: the outer MAC's seven words, one word of protocol 0x40 (every
        // third vector) or 0x22, and the two metadata words that recipes compare; vector 5
        // adds the word of a UDP tunnel header, which makes it a tunnel profile.
        for (uint16_t w = 0; w < Words; w++) {
            // The two metadata words carry 0xFF as protocol, just like unused words; the offset
            // tells them apart, 40 and 42 against 0x1FF. Vector 0 therefore has words 0 to 6 at
            // protocol 1 with offsets 0 to 12, word 7 at 0x40, then the metadata words.
            const bool used = Index != 3 && (w < 10 || (w == 10 && Index == 5));
            const uint8_t prot = w < 7 ? 1 : w == 7 ? (Index % 3 == 0 ? 0x40 : 0x22) : w == 10 ? 0x34 : 0xFF;
            const uint16_t off = w < 7 ? static_cast<uint16_t>(w * 2) : w == 7 ? 0 : w == 8 ? 40 : w == 9 ? 42 : 12;
            Vector[w * 4] = used ? prot : 0xFF;
            Put16(Vector, w * 4 + 1, used ? off : 0x1FF);
        }
        return;
    }
    for (uint16_t w = 0; w < Words; w++) {
        // Other widths use four words at offsets 0, 2, 4 and 6 with protocols 1 to 4, except that
        // word 1 is 0x40 in every third vector.
        const bool used = Index != 3 && w < 4;
        Vector[w * 4] = used ? static_cast<uint8_t>(w == 1 && Index % 3 == 0 ? 0x40 : w + 1) : 0xFF;
        Put16(Vector, w * 4 + 1, used ? static_cast<uint16_t>(w * 2) : 0x1FF);
    }
}

// The order here is the order in the package, as Pack does not sort. D.Extra goes in last but
// still among the configuration, so the signing digest covers it.
std::vector<SimZpkSection> ConfigSections(const SimZpkDescription& D)
{
    std::vector<SimZpkSection> out;
    out.push_back({UVO_SECT_METADATA, Metadata(D)});
    out.push_back({UVO_SECT_META_INIT, MetaInit(D)});
    for (size_t b = 0; b < 5; b++) {
        const SimZpkBlock& block = D.Blocks[b];
        const uint32_t base = BlockBases[b];
        out.push_back({base + 0, std::vector<uint8_t>(8, static_cast<uint8_t>(b))});
        out.push_back({base + 1, std::vector<uint8_t>(8, static_cast<uint8_t>(b))});
        AddSplit(out, base + 2, block.Ptypes, 1, 4, true, [](std::span<uint8_t> E, size_t I) {
            E[0] = I < 256 ? static_cast<uint8_t>(I % 64) : 0;
        });
        AddSplit(out, base + 3, block.Vsis, 2, 4, true, [](std::span<uint8_t> E, size_t I) {
            Put16(E, 0, I >= 1 && I <= 3 ? 1 : 0);
        });
        AddSplit(out, base + 4, block.Tcam, TcamEntry, 2, false, [](std::span<uint8_t> E, size_t I) {
            Put16(E, 0, static_cast<uint16_t>(I));
            for (size_t k = 0; k < 10; k++) {
                E[2 + k] = static_cast<uint8_t>(I + k);
            }
            E[12] = static_cast<uint8_t>(I);
        });
        AddSplit(out, base + 5, block.Redirection, 1, 4, true,
                 [](std::span<uint8_t> E, size_t I) { E[0] = static_cast<uint8_t>(I); });
        const uint16_t words = BlockWords[b];
        AddSplit(out, base + 6, block.Vectors, words * 4u, 4, true,
                 [words](std::span<uint8_t> E, size_t I) { FillVector(E, I, words); });
    }
    AddSplit(out, UVO_SECT_BOOST_TCAM, D.BoostAddresses.size(), BoostEntry, 4, false,
             [&](std::span<uint8_t> E, size_t I) {
                 Put16(E, 0, D.BoostAddresses[I]);
                 for (size_t k = 4; k < BoostEntry; k++) {
                     E[k] = static_cast<uint8_t>(D.BoostAddresses[I] + k);
                 }
             });
    out.insert(out.end(), D.Extra.begin(), D.Extra.end());
    return out;
}

std::vector<SimZpkSection> LabelSections(const SimZpkDescription& D)
{
    std::vector<SimZpkSection> out;
    AddSplit(out, UVO_SECT_TUNNEL_LABELS, D.TunnelLabels.size(), LabelEntry, 2, false,
             [&](std::span<uint8_t> E, size_t I) {
                 Put16(E, 0, D.TunnelLabels[I].second);
                 const std::string& name = D.TunnelLabels[I].first;
                 std::memcpy(E.data() + 2, name.data(), std::min<size_t>(name.size(), 63));
             });
    return out;
}

// Packs sections into buffers in order; a section too large for a buffer of its own is
// a fault of the description.
std::vector<std::vector<uint8_t>> Pack(const std::vector<SimZpkSection>& Sections)
{
    std::vector<std::vector<uint8_t>> buffers;
    size_t next = 0;
    while (next < Sections.size()) {
        size_t count = 0;
        size_t end = 0;
        while (next + count < Sections.size() && count < UVO_PKG_MAX_SECTIONS) {
            // The layout is worked out anew for each section tried, since one more directory entry
            // moves all data by 8 bytes. With sections of 5 and 8 bytes the directory ends at 20,
            // the first section takes 20 to 24, the second is aligned to 28 and the data end is
            // 36.
            size_t at = 4 + 8 * (count + 1);
            for (size_t i = 0; i <= count; i++) {
                at = (at + 3) / 4 * 4 + Sections[next + i].Data.size();
            }
            if (at > UVO_PKG_BUF) {
                break;
            }
            end = at;
            count++;
        }
        // The next section does not fit even into an empty buffer; without the throw, next would
        // not advance and the loop would not end.
        if (count == 0) {
            throw std::invalid_argument("a package section does not fit in a buffer");
        }
        std::vector<uint8_t> buf(UVO_PKG_BUF, 0);
        Put16(buf, 0, static_cast<uint16_t>(count));
        Put16(buf, 2, static_cast<uint16_t>(end));
        size_t at = 4 + 8 * count;
        for (size_t i = 0; i < count; i++) {
            const SimZpkSection& section = Sections[next + i];
            // This rounding must match the one in the fitting loop above, or the data would not
            // end where the header says.
            at = (at + 3) / 4 * 4;
            Put32(buf, 4 + 8 * i, section.Type);
            Put16(buf, 8 + 8 * i, static_cast<uint16_t>(at));
            Put16(buf, 10 + 8 * i, static_cast<uint16_t>(section.Data.size()));
            std::copy(section.Data.begin(), section.Data.end(), buf.begin() + static_cast<ptrdiff_t>(at));
            at += section.Data.size();
        }
        buffers.push_back(std::move(buf));
        next += count;
    }
    return buffers;
}

// Size is the segment's final length, buffers included, because it is recorded in the header.
// SimBuildZpk then fills in the tables, cuts the vector back to where they end and appends the
// buffers.
std::vector<uint8_t> SegmentHeader(uint32_t Type, const std::array<uint8_t, 4>& Format, const std::string& Id,
                                   size_t Size)
{
    std::vector<uint8_t> seg(Size, 0);
    Put32(seg, 0, Type);
    std::copy(Format.begin(), Format.end(), seg.begin() + 4);
    Put32(seg, 8, static_cast<uint32_t>(Size));
    PutText(seg, 12, Id, 31);
    return seg;
}

void Append(std::vector<uint8_t>& Out, const std::vector<std::vector<uint8_t>>& Buffers)
{
    for (const std::vector<uint8_t>& buf : Buffers) {
        Out.insert(Out.end(), buf.begin(), buf.end());
    }
}

// The first section entry of a buffer at At whose type is Type, or npos.
size_t FindSectionEntry(std::span<const uint8_t> Package, size_t Buffer, uint32_t Type)
{
    const uint16_t count = Get16(Package, Buffer);
    for (size_t i = 0; i < count && i < UVO_PKG_MAX_SECTIONS; i++) {
        if (Get32(Package, Buffer + 4 + 8 * i) == Type) {
            return Buffer + 4 + 8 * i;
        }
    }
    return std::string::npos;
}

// The entry of the first section of Type in the main segment's buffers.
size_t FindSection(std::span<const uint8_t> Package, uint32_t Type)
{
    const size_t first = SimZpkFirstBuffer(Package);
    for (uint32_t b = 0; b < SimZpkBufferCount(Package); b++) {
        const size_t entry = FindSectionEntry(Package, first + b * UVO_PKG_BUF, Type);
        if (entry != std::string::npos) {
            return entry;
        }
    }
    throw std::invalid_argument("the package has no such section");
}

// Where the data of the first section of Type lies.
size_t SectionData(std::span<const uint8_t> Package, uint32_t Type)
{
    const size_t entry = FindSection(Package, Type);
    const size_t first = SimZpkFirstBuffer(Package);
    // A section offset counts from its buffer, so the entry is first rounded down to that buffer:
    // with the first buffer at 1000 and the entry at 5400, 4400 / 4096 gives buffer 1, which
    // starts at 5096.
    return first + (entry - first) / UVO_PKG_BUF * UVO_PKG_BUF + Get16(Package, entry + 4);
}

size_t SegmentOfType(std::span<const uint8_t> Package, uint32_t Type)
{
    for (uint32_t i = 0; i < Get32(Package, 4); i++) {
        const size_t at = Get32(Package, 8 + 4 * i);
        if (Get32(Package, at) == Type) {
            return at;
        }
    }
    throw std::invalid_argument("the package has no such segment");
}

}  // namespace

uint64_t SimZpkDigest(std::span<const uint8_t> Bytes, uint64_t Seed)
{
    uint64_t hash = Seed;
    for (uint8_t byte : Bytes) {
        // One FNV-1a step, wrapping at 64 bits. Passing an earlier result as Seed continues the
        // hash, which SimZpkSignature uses to mix its key in after the digest.
        hash = (hash ^ byte) * 0x100000001b3ull;
    }
    return hash;
}

uint32_t SimZpkSignature(uint64_t Digest)
{
    uint8_t bytes[8];
    for (size_t i = 0; i < 8; i++) {
        bytes[i] = static_cast<uint8_t>(Digest >> (8 * i));
    }
    static constexpr uint8_t key[] = {'v', 'o', 'r', 'n', 's', 'i', 'm'};
    return static_cast<uint32_t>(SimZpkDigest(key, SimZpkDigest(bytes)));
}

std::vector<uint8_t> SimBuildZpk(const SimZpkDescription& D)
{
    // Labels are packed apart from the configuration so that no buffer mixes the two; the digest
    // can then cover whole configuration buffers.
    const std::vector<std::vector<uint8_t>> config = Pack(ConfigSections(D));
    const std::vector<std::vector<uint8_t>> labels = Pack(LabelSections(D));

    // The main segment.
    const size_t tables = UVO_PKG_SEG_HEADER + 4 + 8 * D.DeviceEntries + 4 + 4 * D.NvmEntries + 4;
    std::vector<uint8_t> main =
        SegmentHeader(D.SegmentType, D.SegmentFormat, D.SegmentId, tables + UVO_PKG_BUF * (config.size() + labels.size()));
    size_t at = UVO_PKG_SEG_HEADER;
    Put32(main, at, D.DeviceEntries);
    at += 4 + 8 * D.DeviceEntries;
    Put32(main, at, D.NvmEntries);
    at += 4 + 4 * D.NvmEntries;
    Put32(main, at, static_cast<uint32_t>(config.size() + labels.size()));
    main.resize(tables);
    Append(main, D.LeadingLabels ? labels : config);
    Append(main, D.LeadingLabels ? config : labels);

    // The main segment has to come first: SimZpkMainSegment reads the first offset, and the
    // signing segment names it by index 0.
    std::vector<std::vector<uint8_t>> segments{main};
    if (D.RunTime) {
        std::vector<uint8_t> topology(D.TopologySize, 0x5A);
        std::vector<uint8_t> runtime =
            SegmentHeader(UVO_SEG_RUN_TIME, {1, 0, 0, 0}, "UVO Run-Time", UVO_RUN_TIME_BUF_COUNT_AT + 4 + UVO_PKG_BUF);
        Put32(runtime, UVO_RUN_TIME_BUF_COUNT_AT, 1);
        runtime.resize(UVO_RUN_TIME_BUF_COUNT_AT + 4);
        Append(runtime, Pack({{UVO_SECT_TX_TOPOLOGY, topology}}));
        segments.push_back(std::move(runtime));
    }
    if (D.Signed) {
        std::vector<uint8_t> run;
        Append(run, config);
        // BadDigest flips a bit before the signature is made, so the signature still fits the
        // stored digest and just the digest disagrees with the buffers. BadSignature leaves the
        // digest right and spoils the signature alone.
        const uint64_t digest = SimZpkDigest(run) ^ (D.BadDigest ? 1u : 0u);
        std::vector<uint8_t> manifest(16, 0);
        Put32(manifest, 0, SimZpkSignature(digest) ^ (D.BadSignature ? 1u : 0u));
        for (size_t i = 0; i < 8; i++) {
            manifest[8 + i] = static_cast<uint8_t>(digest >> (8 * i));
        }
        std::vector<uint8_t> signing =
            SegmentHeader(UVO_SEG_SIGNING, {1, 0, 0, 0}, "UVO Signing", UVO_SIGNING_BUFS_AT + UVO_PKG_BUF);
        Put32(signing, 44, D.SegmentType);
        Put32(signing, 48, D.SignatureType);
        Put32(signing, 52, 0);  // the main segment
        Put32(signing, 56, 0);
        Put32(signing, 60, static_cast<uint32_t>(config.size()));
        Put32(signing, UVO_SIGNING_BUF_COUNT_AT, 1);
        signing.resize(UVO_SIGNING_BUFS_AT);
        // NoManifest keeps the section and its data but files it under the next type number, so a
        // search by type misses it.
        Append(signing, Pack({{D.NoManifest ? UVO_SECT_MANIFEST + 1 : UVO_SECT_MANIFEST, manifest}}));
        segments.push_back(std::move(signing));
    }

    std::vector<uint8_t> package(8 + 4 * segments.size(), 0);
    package[0] = 1;
    Put32(package, 4, static_cast<uint32_t>(segments.size()));
    for (size_t i = 0; i < segments.size(); i++) {
        // The current length is where the segment will start, so it is recorded before the insert.
        // With two segments the first lies at 8 + 4 * 2 = 16.
        Put32(package, 8 + 4 * i, static_cast<uint32_t>(package.size()));
        package.insert(package.end(), segments[i].begin(), segments[i].end());
    }
    return package;
}

size_t SimZpkMainSegment(std::span<const uint8_t> Package) { return Get32(Package, 8); }

size_t SimZpkFirstBuffer(std::span<const uint8_t> Package)
{
    const size_t seg = SimZpkMainSegment(Package);
    size_t at = seg + UVO_PKG_SEG_HEADER;
    // Skips the device count with its 8-byte entries; the NVM count with its 4-byte entries
    // follows. Where size_t is wider than 32 bits, it keeps a large count from wrapping in the
    // product.
    at += 4 + 8 * size_t{Get32(Package, at)};
    at += 4 + 4 * size_t{Get32(Package, at)};
    return at + 4;
}

uint32_t SimZpkBufferCount(std::span<const uint8_t> Package) { return Get32(Package, SimZpkFirstBuffer(Package) - 4); }

// The enumerator's value is the index, so the names must stay in the order of SimZpkDamage and a
// new kind needs its name at the same place.
const char* SimZpkDamageName(SimZpkDamage Damage)
{
    static constexpr const char* names[] = {
        "truncated",         "format_1001",          "segment_past_end",       "offset_table_past_end",
        "device_count",      "nvm_count",            "buffer_count",           "signing_count",
        "section_count_0",   "section_count_512",    "data_end_11",            "section_offset_4096",
        "section_size_4085", "sections_past_buffer", "labels_past_section",    "vectors_past_section",
        "boost_past_section", "unterminated_names",  "first_buffer_metadata",
    };
    return names[static_cast<size_t>(Damage)];
}

std::vector<uint8_t> SimDamagedZpk(SimZpkDescription Description, SimZpkDamage Damage)
{
    // Signing is forced on so that the signing-count damage has a segment to change; the
    // description is a copy, so the caller's stays as it was.
    Description.Signed = true;
    if (Damage == SimZpkDamage::UnterminatedNames) {
        Description.SegmentId = std::string(40, 'S');
        Description.Name = std::string(40, 'N');
    }
    std::vector<uint8_t> p = SimBuildZpk(Description);
    const size_t seg = SimZpkMainSegment(p);
    // Both positions are taken while the package is intact: SimZpkFirstBuffer walks the very
    // counts that some cases overwrite.
    const size_t first = SimZpkFirstBuffer(p);
    switch (Damage) {
    case SimZpkDamage::Truncated:
        p.resize(first + UVO_PKG_BUF / 2);
        break;
    case SimZpkDamage::Format1001:
        p[3] = 1;
        break;
    case SimZpkDamage::SegmentPastEnd:
        // As the segment begins after the package header, a size equal to the whole package ends
        // past it.
        Put32(p, seg + 8, static_cast<uint32_t>(p.size()));
        break;
    case SimZpkDamage::OffsetTablePastEnd:
        Put32(p, 4, static_cast<uint32_t>(p.size()));
        break;
    case SimZpkDamage::DeviceCountPastSegment:
        // 0x20000000 entries of 8 bytes are 2^32 bytes, which is 0 in 32-bit arithmetic, so a size
        // check done at that width would not notice.
        Put32(p, seg + UVO_PKG_SEG_HEADER, 0x20000000);
        break;
    case SimZpkDamage::NvmCountPastSegment:
        // The same wrap with 4-byte entries: 0x40000000 * 4 is 2^32.
        Put32(p, seg + UVO_PKG_SEG_HEADER + 4 + 8 * Description.DeviceEntries, 0x40000000);
        break;
    case SimZpkDamage::BufferCountPastSegment:
        Put32(p, first - 4, SimZpkBufferCount(p) + 3);
        break;
    case SimZpkDamage::SigningCountPastSegment:
        Put32(p, SegmentOfType(p, UVO_SEG_SIGNING) + UVO_SIGNING_BUF_COUNT_AT, 9);
        break;
    case SimZpkDamage::SectionCount0:
        Put16(p, first, 0);
        break;
    case SimZpkDamage::SectionCount512:
        Put16(p, first, 512);
        break;
    case SimZpkDamage::DataEnd11:
        Put16(p, first, 1);
        // One byte less than the 12 that the buffer header and a single section entry take.
        Put16(p, first + 2, 11);
        break;
    case SimZpkDamage::SectionOffset4096:
        Put16(p, FindSection(p, UVO_SECT_SW_FV) + 4, 4096);
        break;
    case SimZpkDamage::SectionSize4085:
        Put16(p, FindSection(p, UVO_SECT_SW_FV) + 6, 4085);
        break;
    case SimZpkDamage::SectionsPastBuffer: {
        const size_t entry = FindSection(p, UVO_SECT_SW_FV);
        // Offset and size are each in range alone, but together they end at 4200, past the
        // 4096-byte buffer.
        Put16(p, entry + 4, 4000);
        Put16(p, entry + 6, 200);
        break;
    }
    case SimZpkDamage::LabelsPastSection:
        // Even a full section holds just (4084 - 2) / 66 = 61 labels; 62 would need 2 + 62 * 66 =
        // 4094 bytes.
        Put16(p, SectionData(p, UVO_SECT_TUNNEL_LABELS), 62);
        break;
    case SimZpkDamage::VectorsPastSection:
        Put16(p, SectionData(p, UVO_SECT_SW_FV), 0xFFFF);
        break;
    case SimZpkDamage::BoostPastSection:
        Put16(p, SectionData(p, UVO_SECT_BOOST_TCAM), 0xFFFF);
        break;
    case SimZpkDamage::UnterminatedNames: {
        std::memset(p.data() + seg + 12, 'S', 32);
        std::memset(p.data() + SectionData(p, UVO_SECT_METADATA) + 4, 'N', 28);
        const size_t labels = SectionData(p, UVO_SECT_TUNNEL_LABELS);
        // This is the last label of the first label section, so the description needs at least one
        // label. With its 64 name bytes filled, no zero inside the section ends the name.
        const size_t last = labels + 2 + LabelEntry * (Get16(p, labels) - 1u);
        std::memset(p.data() + last + 2, 'L', 64);
        break;
    }
    case SimZpkDamage::FirstBufferMetadata:
        Put32(p, first + 4, UVO_SECT_LABEL_BIT | UVO_SECT_METADATA);
        break;
    }
    return p;
}

}  // namespace sim
