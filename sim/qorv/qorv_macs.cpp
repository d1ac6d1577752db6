// The simulated module-5 Shadow RAM's MAC address records and the pointer words that lead
// to them.
#include "sim/qorv/qorv_macs.h"

#include <algorithm>

#include "sim/qorv/qorv_hardware.h"
#include "sim/qorv/qorv_hardware_modules.h"

namespace sim {

namespace {

// Marks a PF without a port; it then fills both words of the PF's table entry.
constexpr uint16_t NoPort = 0xFFFF;
constexpr uint32_t Pfs = 16;
// Records are written for four ports however many the board has; Board.Ports matters only to the
// PF-to-port table.
constexpr uint32_t PortsMax = 4;

// Takes three separate word indexes because a port's third word lies apart from its first two. The
// lower byte of each word comes first in the address, so A0 36 is stored as 0x36A0. The indexes
// must lie inside Words.
void PutAddress(std::vector<uint16_t>& Words, std::array<uint32_t, 3> At, const std::array<uint8_t, 6>& Address)
{
    for (uint32_t word = 0; word < 3; word++) {
        Words[At[word]] = static_cast<uint16_t>(Address[2 * word] | Address[2 * word + 1] << 8);
    }
}

// A table of 16 entries after its length word.
void PutTable(std::vector<uint16_t>& Words, uint16_t First, uint8_t Kind, uint32_t EntryWords)
{
    // The length counts the entries' words without itself: 16 * 4 = 64 for the LAN table, 48 for a
    // table of three-word entries.
    Words[First - 1u] = static_cast<uint16_t>(QorvMacTableEntries * EntryWords);
    for (uint8_t index = 0; index < QorvMacTableEntries; index++) {
        const uint32_t at = First + index * EntryWords;
        PutAddress(Words, {at, at + 1, at + 2}, SimQorvNvmMacAddress(Kind, index));
        if (EntryWords > 3) {
            Words[at + 3] = 0;
        }
    }
}

}  // namespace

// Kind and index fill the last two bytes, which keeps the addresses distinct. Port 2 is
// A0:36:9F:50:03:02, stored as the words 0x36A0, 0x509F and 0x0203.
std::array<uint8_t, 6> SimQorvNvmMacAddress(uint8_t Kind, uint8_t Index) { return {0xA0, 0x36, 0x9F, 0x50, Kind, Index}; }

bool SimQorvHasMacRecords(const SimQorvDescription& Board)
{
    return Board.ShadowRamWords > QorvSrSections + 0x10u * QorvSections;
}

// Words must already hold the PF-allocation pointer, since the LAN and BMC offsets are worked out
// from it. The size check looks at the board's description, so Words must be as long as the
// description says.
void SimQorvPutMacRecords(const SimQorvDescription& Board, std::vector<uint16_t>& Words)
{
    if (!SimQorvHasMacRecords(Board)) {
        return;
    }
    Words[QorvSrDeviceConfigPointer] = QorvSrDeviceConfig;
    const std::pair<uint16_t, uint16_t> pointers[] = {
        {7, QorvSrSerialMac}, {11, QorvSrPortMacFirst}, {13, QorvSrPortMacThird}, {21, QorvSrPfPortTable}};
    // A pointer takes two words, the second 0 here: the serial number's are 0x0807 and 0x0808.
    for (const auto& [at, value] : pointers) {
        Words[QorvSrDeviceConfig + at] = value;
        Words[QorvSrDeviceConfig + at + 1] = 0;
    }
    PutAddress(Words, {QorvSrSerialMac, QorvSrSerialMac + 1u, QorvSrSerialMac + 2u}, SimQorvNvmMacAddress(5, 0));
    for (uint8_t port = 0; port < PortsMax; port++) {
        // Port 2, for example, has its first two words at 0x0894 and 0x0895 and its third at
        // 0x08A4.
        PutAddress(Words,
                   {QorvSrPortMacFirst + 2u * port, QorvSrPortMacFirst + 2u * port + 1, QorvSrPortMacThird + 2u * port},
                   SimQorvNvmMacAddress(3, port));
    }
    // The PFs of the adapter's functions take the ports in turn.
    for (uint32_t pf = 0; pf < Pfs; pf++) {
        // With two ports, PFs 0 to 7 get 0, 1, 0, 1 and so on, and PFs 8 to 15 get none. The test
        // for zero ports comes first to keep the remainder from dividing by zero.
        const uint16_t port = pf < 8 && Board.Ports != 0 ? static_cast<uint16_t>(pf % Board.Ports) : NoPort;
        Words[QorvSrPfPortTable + 2 * pf] = port;
        Words[QorvSrPfPortTable + 2 * pf + 1] = port == NoPort ? NoPort : 0;
    }
    // The 40 Gb sections hang from the same block, which word 0x3B names as well.
    Words[QorvSrSectionBlockPointer] = QorvSrDeviceConfig;
    for (uint16_t section = 0; section < QorvSections; section++) {
        // Section 2 starts at 0x0B21, has its header at 0x0B20 and its pointer at 0x0833.
        const uint16_t start = static_cast<uint16_t>(QorvSrSections + 0x10 * section);
        Words[QorvSrDeviceConfig + QorvSectionPointerFirst + 2 * section] = start;
        Words[QorvSrDeviceConfig + QorvSectionPointerFirst + 2 * section + 1] = 0;
        // Two entries shifted into bits 5 and up give 0x40, which stands for the four words
        // written below.
        Words[start - 1u] = QorvSectionEntries << QorvSectionCountShift;
        for (uint16_t word = 0; word < 2 * QorvSectionEntries; word++) {
            Words[start + word] = SimQorvSectionWord(section, word);
        }
    }
    // The immediate-field module, in words inside the Shadow RAM.
    Words[QorvSrImmediatePointer] = QorvSrImmediateModule;
    Words[QorvSrImmediateModule] = QorvImmediateModuleWords;
    uint32_t pair = QorvSrImmediateModule + 1u;
    constexpr std::pair<uint16_t, uint8_t> immediate[] = {{QorvPortMacIdBase, 3}, {QorvSerialMacIdBase, 5}};
    for (const auto& [base, kind] : immediate) {
        const std::array<uint8_t, 6> address = SimQorvNvmMacAddress(kind, 0);
        // The position runs on across both addresses, so their pairs lie one after another without
        // a gap.
        const auto put = [&](uint32_t Id, uint32_t Word) {
            Words[pair++] = static_cast<uint16_t>(Id);
            Words[pair++] = static_cast<uint16_t>(address[2 * Word] | address[2 * Word + 1] << 8);
        };
        for (uint32_t word = 0; word < 3; word++) {
            put(base + 16 * word, word);
        }
        // Word 0 has the same ID in both numberings, so only words 1 and 2 are repeated. Base 60
        // gives the IDs 60, 76, 92, 61 and 62; five pairs for each of two addresses make up the
        // module's length of 21.
        put(base + 1, 1);
        put(base + 2, 2);
    }
    // The pointer names the length word at 0x0900; the entries begin one word later.
    Words[QorvSrSanPointer] = QorvSrSanTable - 1;
    PutTable(Words, QorvSrSanTable, 1, 3);
    // The LAN and BMC tables hang from the PF-allocation area by relative offsets.
    const uint16_t area = Words[QorvSrPfAllocPointer];
    // The offset counts from the word that holds it and leads to the table's length word. With the
    // area at 0x0100 that word is 0x0118, the offset 0x08E8, and their sum 0x0A00, just before the
    // first LAN entry.
    Words[area + QorvPfAreaLanOffset] = static_cast<uint16_t>(QorvSrLanTable - (area + QorvPfAreaLanOffset) - 1);
    Words[area + QorvPfAreaBmcOffset] = static_cast<uint16_t>(QorvSrBmcTable - (area + QorvPfAreaBmcOffset) - 1);
    PutTable(Words, QorvSrLanTable, 4, 4);
    PutTable(Words, QorvSrBmcTable, 2, 3);
    if (Board.FlatNvm) {
        const std::vector<uint16_t> pfa = SimQorvBuildPfa(Board);
        // A PFA that would run past the end of Words is left out whole, as Words is not resized
        // here.
        if (QorvSrPfa + pfa.size() <= Words.size()) {
            std::copy(pfa.begin(), pfa.end(), Words.begin() + QorvSrPfa);
        }
    }
}

std::vector<uint16_t> SimQorvBuildPfa(const SimQorvDescription& Board)
{
    // The first word is held free for the total length, known only once the records are in.
    std::vector<uint16_t> pfa{0};
    // A record's length counts its body alone, without the type and length words.
    const auto record = [&](uint16_t Type, const std::vector<uint16_t>& Body) {
        pfa.push_back(Type);
        pfa.push_back(static_cast<uint16_t>(Body.size()));
        pfa.insert(pfa.end(), Body.begin(), Body.end());
    };
    record(QorvPfaTlvFeatures, {0x0001, 0, QorvLinkModeFeature, Board.LinkMode, 0, 0, 0, 0});
    std::vector<uint16_t> immediate{0};
    const auto field = [&](uint16_t Id, uint16_t Value) { immediate.insert(immediate.end(), {Id, Value}); };
    const auto addressFields = [&](uint16_t Base, uint8_t Kind, uint8_t Index) {
        const std::array<uint8_t, 6> address = SimQorvNvmMacAddress(Kind, Index);
        for (uint32_t word = 0; word < 3; word++) {
            // The index moves the ID's high byte by 10 and the word number counts it down: port 1
            // has 0x0C3C, 0x0B3C and 0x0A3C for words 0 to 2.
            field(QorvMacFieldId(Base, Index, word),
                  static_cast<uint16_t>(address[2 * word] | address[2 * word + 1] << 8));
        }
    };
    for (uint8_t port = 0; port < PortsMax; port++) {
        addressFields(QorvPortMacIdBase, 3, port);
    }
    addressFields(QorvSerialMacIdBase, 5, 0);
    field(QorvPfaIdPxeVersion, 0x0102);
    field(QorvPfaIdDmwCapabilities, 0x0304);
    field(QorvPfaIdMfpConfig, 0);
    // The list length counts itself and 18 pairs (12 for the ports, 3 for the serial number, 3
    // single fields), which gives 37.
    immediate[0] = static_cast<uint16_t>(immediate.size());
    record(QorvPfaTlvImmediate, immediate);
    // Unlike the tables placed by pointer, these have no length word of their own; the record's
    // length serves. A fourth entry word is 0.
    const auto table = [&](uint16_t Type, uint8_t Kind, uint32_t EntryWords) {
        std::vector<uint16_t> body;
        for (uint8_t index = 0; index < QorvMacTableEntries; index++) {
            const std::array<uint8_t, 6> address = SimQorvNvmMacAddress(Kind, index);
            for (uint32_t word = 0; word < EntryWords; word++) {
                body.push_back(word < 3 ? static_cast<uint16_t>(address[2 * word] | address[2 * word + 1] << 8) : 0);
            }
        }
        record(Type, body);
    };
    table(QorvPfaTlvLanMacs, 4, 4);
    table(QorvPfaTlvBmcMacs, 2, 3);
    table(QorvPfaTlvSanMacs, 1, 3);
    pfa.push_back(QorvPfaTlvEnd);
    // The total takes in this word and the end type: 1 + 10 + 39 + 66 + 50 + 50 + 1 = 217 words.
    pfa[0] = static_cast<uint16_t>(pfa.size());
    return pfa;
}

}  // namespace sim
