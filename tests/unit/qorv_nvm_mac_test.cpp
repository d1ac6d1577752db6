// Module 5's MAC address records through the public dispatchers on the simulated module-5
// adapter: index checks before any NVM access, the Port MAC record's place by NVM map
// version, writes and reads by index, and the device's addresses carried into an image that
// the register-level image write puts into the flash (PCIe serial, LAN, BMC and SAN tables,
// Port MAC addresses moved to the ports the image gives the PFs).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "sim/qorv/qorv_hardware_modules.h"
#include "sim/qorv/qorv_macs.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_nvm_mac_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;
using Mac = std::array<uint8_t, 6>;

// A Shadow RAM bank (words) whose records hang where a test can find them: the pointer
// block at 0x1F00 (PCIe serial at 0x2000, Port MAC words at 0x2010 + 2i and 0x2020 + 2i,
// the PF-to-port table at 0x2300 + 2 pf), SAN at 0x2101 + 3i, LAN at 0x2229 + 4i, BMC at
// 0x2278 + 3i and the immediate fields at 0x2400 (IDs 70, 86, 102).
struct Layout {
    static constexpr uint16_t Pointers = 0x1F00;
    static constexpr uint16_t Serial = 0x2000;
    static constexpr uint16_t PortFirst = 0x2010;
    static constexpr uint16_t PortThird = 0x2020;
    static constexpr uint16_t PfPorts = 0x2300;
    static constexpr uint16_t San = 0x2101;
    static constexpr uint16_t Lan = 0x2229;
    static constexpr uint16_t Bmc = 0x2278;
    static constexpr uint16_t Immediate = 0x2400;
};

std::vector<uint16_t> Bank(uint16_t Structure, std::array<uint16_t, 16> PfPort)
{
    std::vector<uint16_t> words(0x8000, 0xFFFF);
    words[0] = 0x0040;
    words[0x07] = Layout::Pointers;
    words[0x28] = Layout::San - 1;
    words[0x29] = 0x2011;  // map version 0x200011
    words[0x2B] = Structure;
    words[0x48] = 0x2200;
    words[0x2218] = Layout::Lan - 0x2218 - 1;
    words[0x2217] = Layout::Bmc - 0x2217 - 1;
    words[0x4E] = Layout::Immediate;
    const std::pair<uint16_t, uint16_t> pointers[] = {{7, Layout::Serial}, {11, Layout::PortFirst},
                                                      {13, Layout::PortThird}, {21, Layout::PfPorts}};
    for (const auto& [at, value] : pointers) {
        words[Layout::Pointers + at] = value;
        words[Layout::Pointers + at + 1] = 0;
    }
    for (uint32_t pf = 0; pf < 16; pf++) {
        words[Layout::PfPorts + 2 * pf] = PfPort[pf];
        words[Layout::PfPorts + 2 * pf + 1] = PfPort[pf] == 0xFFFF ? 0xFFFF : 0;
    }
    words[Layout::Immediate] = 7;  // the length word and three pairs
    for (uint16_t pair = 0; pair < 3; pair++) {
        words[Layout::Immediate + 1 + 2 * pair] = static_cast<uint16_t>(70 + 16 * pair);
        words[Layout::Immediate + 2 + 2 * pair] = 0x0BAD;
    }
    return words;
}

void PutMac(std::vector<uint16_t>& Words, std::array<uint32_t, 3> At, const Mac& Address)
{
    for (uint32_t word = 0; word < 3; word++) {
        Words[At[word]] = static_cast<uint16_t>(Address[2 * word] | Address[2 * word + 1] << 8);
    }
}
std::array<uint32_t, 3> PortWords(uint32_t Port)
{
    return {Layout::PortFirst + 2 * Port, Layout::PortFirst + 2 * Port + 1, Layout::PortThird + 2 * Port};
}
Mac Address(uint8_t Kind, uint8_t Index) { return {0x02, 0x00, 0x5E, 0x10, Kind, Index}; }

std::array<uint16_t, 16> Ports(std::initializer_list<uint16_t> Leading)
{
    std::array<uint16_t, 16> ports;
    ports.fill(0xFFFF);
    std::copy(Leading.begin(), Leading.end(), ports.begin());
    return ports;
}

class QorvNvmMacTest : public qorvtest::QorvModuleTest {
protected:
    void Bring(bool Debug = false, uint16_t DeviceId = 0)
    {
        if (DeviceId != 0) {
            ShapeFunctions = [DeviceId](sim::SimFunction& Function) {
                Function.DeviceId = DeviceId;
                Function.Revision = 0;
            };
        }
        StartHost(DiagnosticOsFlags, [&](sim::SimQorvDescription& Board) {
            Board.DebugFirmware = Debug;
            Board.FlashExposed = Debug;
        });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    }
    void PutBank(const std::vector<uint16_t>& Words)
    {
        std::vector<uint8_t> bytes(Words.size() * 2);
        std::memcpy(bytes.data(), Words.data(), bytes.size());
        PutFlashBytes(0, bytes);
    }
    // The address in the Shadow RAM as the firmware holds it (written, not yet committed).
    Mac ReadFlashMac(std::array<uint32_t, 3> At)
    {
        const std::vector<uint16_t> words = ShadowRam();
        Mac address{};
        for (uint32_t word = 0; word < 3; word++) {
            address[2 * word] = static_cast<uint8_t>(words.at(At[word]));
            address[2 * word + 1] = static_cast<uint8_t>(words.at(At[word]) >> 8);
        }
        return address;
    }
};

TEST_F(QorvNvmMacTest, IndexesOutOfRangeAreRefusedBeforeAnyNvmAccess)
{
    Bring();
    qorvtest::CommandLog log;
    const uint64_t reads = Counter("qorv.srctl.reads");
    struct Case {
        uint32_t Kind;
        uint32_t Index;
        const char* Message;
    };
    const Case cases[] = {{3, 4, "ERROR: Invalid Port MAC address index\n"},
                          {5, 1, "ERROR: Invalid PCIe Serial address index\n"},
                          {1, 16, "ERROR: Invalid SAN MAC address index\n"},
                          {6, 0, "ERROR: Invalid mac address type\n"}};
    for (const Case& c : cases) {
        Mac address{};
        EXPECT_EQ(KelReadMacAddressByIndex(Handle, c.Kind, address.data(), c.Index), KEL_INVALID_PARAMETER) << c.Kind;
        EXPECT_EQ(KelWriteMacAddressByIndex(Handle, c.Kind, address.data(), c.Index), KEL_INVALID_PARAMETER) << c.Kind;
        EXPECT_TRUE(Logged(c.Message)) << c.Message;
    }
    EXPECT_TRUE(log.Commands.empty());
    EXPECT_EQ(Counter("qorv.srctl.reads"), reads);
}

TEST_F(QorvNvmMacTest, ThePortMacRecordMovesWithTheMapVersion)
{
    Bring();
    std::vector<uint16_t> words = ShadowRam();
    words[0x07] = Layout::Pointers;
    words[0x3B] = 0x3000;
    const std::pair<uint16_t, uint16_t> pointers[] = {{11, Layout::PortFirst}, {13, Layout::PortThird}};
    for (const auto& [at, value] : pointers) {
        words[Layout::Pointers + at] = value;
        words[Layout::Pointers + at + 1] = 0;
    }
    PutMac(words, {0x3000 + 2 + 67, 0x3000 + 2 + 68, 0x3000 + 2 + 78}, Address(3, 0x90));
    PutMac(words, {0x3000 + 2 + 88, 0x3000 + 2 + 89, 0x3000 + 2 + 99}, Address(3, 0x95));
    PutMac(words, PortWords(1), Address(3, 0x07));
    PutBank(words);
    struct Case {
        uint16_t MapWord;
        Mac Expected;
    };
    const Case cases[] = {{0x1090, Address(3, 0x90)},
                          {0x1091, Address(3, 0x07)},
                          {0x1095, Address(3, 0x95)},
                          {0x2003, Address(3, 0x95)}};
    for (const Case& c : cases) {
        PutFlashWord(0x29, c.MapWord);
        Mac address{};
        ASSERT_EQ(KelReadMacAddressByIndex(Handle, 3, address.data(), 1), KEL_SUCCESS) << std::hex << c.MapWord;
        EXPECT_EQ(address, c.Expected) << std::hex << c.MapWord;
    }
}

TEST_F(QorvNvmMacTest, AddressesWrittenByIndexAreReadBack)
{
    Bring();
    PutBank(Bank(0x4000, Ports({0, 1})));
    struct Case {
        uint32_t Kind;
        uint32_t Index;
        std::array<uint32_t, 3> Words;
    };
    const Case cases[] = {{1, 2, {Layout::San + 6, Layout::San + 7, Layout::San + 8}},
                          {4, 3, {Layout::Lan + 12, Layout::Lan + 13, Layout::Lan + 14}},
                          {2, 1, {Layout::Bmc + 3, Layout::Bmc + 4, Layout::Bmc + 5}},
                          {3, 2, PortWords(2)},
                          {5, 0, {Layout::Serial, Layout::Serial + 1, Layout::Serial + 2}}};
    for (const Case& c : cases) {
        const Mac written = Address(static_cast<uint8_t>(c.Kind), static_cast<uint8_t>(c.Index));
        ASSERT_EQ(KelWriteMacAddressByIndex(Handle, c.Kind, written.data(), c.Index), KEL_SUCCESS) << c.Kind;
        EXPECT_EQ(ReadFlashMac(c.Words), written) << c.Kind;
        Mac read{};
        ASSERT_EQ(KelReadMacAddressByIndex(Handle, c.Kind, read.data(), c.Index), KEL_SUCCESS) << c.Kind;
        EXPECT_EQ(read, written) << c.Kind;
    }
    EXPECT_FALSE(NvmHeld()) << "ownership given back";
}

// The device's addresses into an image written over the programmed flash: each device port's
// address goes to the image port of its first PF, the rest to the lowest free image ports.
TEST_F(QorvNvmMacTest, AnImageWriteKeepsTheDevicesAddressesOnTheImagesPorts)
{
    struct Case {
        const char* Name;
        std::array<uint16_t, 16> ImagePorts;
        std::array<uint32_t, 4> ImagePortOfDevicePort;
    };
    const Case cases[] = {
        {"PF 0 on image port 1", Ports({1, 0}), {1, 0, 2, 3}},
        {"both first PFs on image port 0", Ports({0, 0}), {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bring(true);
        std::vector<uint16_t> device = Bank(0x4000, Ports({0, 1}));
        for (uint8_t port = 0; port < 4; port++) {
            PutMac(device, PortWords(port), Address(3, port));
        }
        for (uint8_t index = 0; index < 16; index++) {
            PutMac(device, {Layout::San + 3u * index, Layout::San + 3u * index + 1, Layout::San + 3u * index + 2},
                   Address(1, index));
            PutMac(device, {Layout::Lan + 4u * index, Layout::Lan + 4u * index + 1, Layout::Lan + 4u * index + 2},
                   Address(4, index));
        }
        PutMac(device, {Layout::Serial, Layout::Serial + 1, Layout::Serial + 2}, Address(5, 0));
        PutBank(device);
        std::vector<uint16_t> image = Bank(0x4000, c.ImagePorts);
        std::vector<uint8_t> bytes(image.size() * 2);
        std::memcpy(bytes.data(), image.data(), bytes.size());
        // The register-level image write (the shared image slot runs the update flow).
        ASSERT_EQ(KelWriteFlashImageEx(Handle, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, nullptr),
                  KEL_SUCCESS);
        for (uint32_t port = 0; port < 4; port++) {
            EXPECT_EQ(ReadFlashMac(PortWords(c.ImagePortOfDevicePort[port])), Address(3, static_cast<uint8_t>(port)))
                << "device port " << port;
        }
        EXPECT_EQ(ReadFlashMac({Layout::San + 9, Layout::San + 10, Layout::San + 11}), Address(1, 3));
        EXPECT_EQ(ReadFlashMac({Layout::Lan + 60, Layout::Lan + 61, Layout::Lan + 62}), Address(4, 15));
        EXPECT_EQ(ReadFlashMac({Layout::Serial, Layout::Serial + 1, Layout::Serial + 2}), Address(5, 0));
        EXPECT_EQ(FlashWord(Layout::Immediate + 2), 0x0BAD) << "immediate fields belong to MAC code 0x50003";
        EXPECT_TRUE(SumHolds());
        StopOs();
        std::filesystem::remove_all(Directory / sim::QorvDirectoryName);
    }
}

// A flat NVM keeps the Port MAC addresses as feature-configuration elements, unless
// transition firmware runs (then the Shadow RAM record still holds them).
TEST_F(QorvNvmMacTest, AFlatNvmReadsPortAddressesFromItsFeatureConfigurationUnlessTransitionFirmwareRuns)
{
    Bring(false, 0x37D0);
    std::vector<uint16_t> device = Bank(0x4000, Ports({0, 1}));
    device[0] |= 0x1000;
    PutMac(device, PortWords(0), Address(3, 0));
    PutBank(device);
    struct Case {
        bool Transition;
        KEL_STATUS Status;
        const char* Line;
    };
    const Case cases[] = {{false, 0xC86A0A02, "Transition FW is not availavle.\n"},
                          {true, KEL_SUCCESS, "Transition FW is availavle.\n"}};
    for (const Case& c : cases) {
        Board().TransitionFirmware = c.Transition;
        qorvtest::CommandLog log;
        Mac address{};
        EXPECT_EQ(KelReadMacAddressByIndex(Handle, 3, address.data(), 0), c.Status) << c.Transition;
        EXPECT_TRUE(Logged(c.Line)) << c.Line;
        if (c.Transition) {
            EXPECT_EQ(address, Address(3, 0));
        } else {
            // The first word's element: ID (0 x 10 + 2) << 8 | 60, read as an immediate element.
            const std::vector<qorvtest::CommandLog::Command> reads = log.Sent(0x0704);
            ASSERT_EQ(reads.size(), 1u);
            EXPECT_EQ(reads[0].U16(20), 0x023C);
            EXPECT_EQ(reads[0].Descriptor[16], 2);
        }
    }
}

// On a flat NVM the Port MAC addresses and the PCIe serial number are immediate fields of
// its PFA, which the firmware reads and writes under command flag 0x2; the Shadow RAM's
// records stay as they were.
TEST_F(QorvNvmMacTest, AFlatNvmKeepsPortAndSerialAddressesAsImmediateFieldsOfItsPfa)
{
    ShapeFunctions = [](sim::SimFunction& Function) {
        Function.DeviceId = 0x37D0;
        Function.Revision = 0;
    };
    StartHost(DiagnosticOsFlags, [](sim::SimQorvDescription& Board) { Board.FlatNvm = true; });
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    // The value word after a field's ID in the PFA.
    const auto pfaField = [&](uint16_t Id) {
        const std::vector<uint16_t> words = ShadowRam();
        for (uint32_t at = sim::QorvSrPfa; at + 1 < words.size(); at++) {
            if (words[at] == Id) {
                return words[at + 1];
            }
        }
        ADD_FAILURE() << "no field " << std::hex << Id;
        return uint16_t{0};
    };
    struct Case {
        uint8_t Kind;
        uint8_t Index;
        uint16_t Base;
        uint16_t Record;  // the Shadow RAM record's first word
    };
    const Case cases[] = {{3, 1, sim::QorvPortMacIdBase, sim::QorvSrPortMacFirst + 2},
                          {3, 3, sim::QorvPortMacIdBase, sim::QorvSrPortMacFirst + 6},
                          {5, 0, sim::QorvSerialMacIdBase, sim::QorvSrSerialMac}};
    for (const Case& c : cases) {
        Mac read{};
        ASSERT_EQ(KelReadMacAddressByIndex(Handle, c.Kind, read.data(), c.Index), KEL_SUCCESS) << +c.Kind;
        EXPECT_EQ(read, sim::SimQorvNvmMacAddress(c.Kind, c.Index)) << +c.Kind;
        const uint16_t record = FlashWord(c.Record);
        qorvtest::CommandLog log;
        const Mac written = Address(c.Kind, c.Index);
        ASSERT_EQ(KelWriteMacAddressByIndex(Handle, c.Kind, written.data(), c.Index), KEL_SUCCESS) << +c.Kind;
        const std::vector<qorvtest::CommandLog::Command> writes = log.Sent(0x0705);
        ASSERT_EQ(writes.size(), 3u) << +c.Kind;
        for (uint32_t word = 0; word < 3; word++) {
            EXPECT_EQ(writes[word].Descriptor[16], 2) << +c.Kind;
            EXPECT_EQ(pfaField(sim::QorvMacFieldId(c.Base, c.Index, word)),
                      static_cast<uint16_t>(written[2 * word] | written[2 * word + 1] << 8))
                << +c.Kind << " word " << word;
        }
        ASSERT_EQ(KelReadMacAddressByIndex(Handle, c.Kind, read.data(), c.Index), KEL_SUCCESS) << +c.Kind;
        EXPECT_EQ(read, written) << +c.Kind;
        EXPECT_EQ(FlashWord(c.Record), record) << "the Shadow RAM record is not the flat NVM's";
    }
    // The feature list is another list: its link-mode element is no immediate field.
    uint8_t elements[64] = {};
    uint16_t count = 0;
    EXPECT_EQ(KelReadNvmFeatureConfig(Handle, 0xFFF1, elements, sizeof(elements), &count), KEL_SUCCESS);
    EXPECT_NE(KelReadNvmFeatureConfigEx(Handle, 0xFFF1, elements, sizeof(elements), &count), KEL_SUCCESS);
    EXPECT_FALSE(NvmHeld()) << "ownership given back";
}

// The four 40 Gb sections of MAC code 0x50001 go from the device into an image whose map and
// the device's are both above 0x200047: each section takes the smaller header's count of
// two-word entries; a blank device is read from its flash by the pointer block of word 0x3B
// and gives as many words as the image header's count; a section of the image that would
// run past its end leaves the image unwritten.
TEST_F(QorvNvmMacTest, FortyGbSectionsComeFromTheDeviceIntoAnImageOfALateMap)
{
    constexpr uint16_t LateMap = 0x2048;  // map version 0x200048
    constexpr uint16_t Moved = 0x0C01;    // where the image puts its third section
    constexpr uint32_t Block = sim::QorvSrDeviceConfig + sim::QorvSectionPointerFirst;
    struct Case {
        bool Blank;
        uint16_t ImageMap;
        uint32_t WordsCopied;  // of each section
        bool SectionPastTheEnd;
    };
    const Case cases[] = {
        {false, LateMap, 4, false},
        {false, LateMap - 1, 0, false},
        {true, LateMap, 2, false},
        {false, LateMap, 0, true},
    };
    for (const Case& c : cases) {
        StartHost(DiagnosticOsFlags, [&](sim::SimQorvDescription& Board) {
            Board.BlankNvm = c.Blank;
            Board.FlashExposed = c.Blank;
        });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
        PutFlashWord(sim::QorvSrMapVersion, LateMap);
        std::vector<uint16_t> image = qorvtest::ShadowRam(Session(), Function());
        image[sim::QorvSrMapVersion] = c.ImageMap;
        image[Block + 2 * 2] = Moved;
        image[Moved - 1] = image[sim::QorvSrSections + 0x20 - 1];
        for (uint16_t section = 0; section < sim::QorvSections; section++) {
            const uint32_t start = section == 2 ? Moved : sim::QorvSrSections + 0x10u * section;
            std::fill_n(image.begin() + start, 4, 0);
        }
        const auto size = static_cast<uint32_t>(image.size());
        if (c.SectionPastTheEnd) {
            image[Block] = static_cast<uint16_t>(size - 2);
            image[size - 3] = image[sim::QorvSrSections - 1];
        }
        std::vector<uint16_t> buffer(size, 0x5555);
        const KEL_STATUS status = KelWriteEepromImageToBuffer(Handle, image.data(), size, false, buffer.data(), size);
        if (c.SectionPastTheEnd) {
            EXPECT_EQ(status, 0xC86A2056u);
            EXPECT_EQ(buffer, std::vector<uint16_t>(size, 0x5555)) << "nothing written";
        } else {
            ASSERT_EQ(status, KEL_SUCCESS) << std::hex << c.ImageMap;
            for (uint16_t section = 0; section < sim::QorvSections; section++) {
                const uint32_t start = section == 2 ? Moved : sim::QorvSrSections + 0x10u * section;
                for (uint16_t word = 0; word < 4; word++) {
                    EXPECT_EQ(buffer[start + word], word < c.WordsCopied ? sim::SimQorvSectionWord(section, word) : 0)
                        << "blank " << c.Blank << " map " << std::hex << c.ImageMap << " section " << section
                        << " word " << word;
                }
            }
        }
        StopOs();
        std::filesystem::remove_all(Directory / sim::QorvDirectoryName);
    }
}

// On MAC code 0x50003 an image's immediate-field module (word 0x4E) takes the device's PCIe
// serial number under IDs 70, 86 and 102 once the structure version is 0x4000 or above; below
// it the fields are not looked at; a module whose words would run past the image leaves the
// image unwritten.
TEST_F(QorvNvmMacTest, AnImagesImmediateFieldsTakeTheDevicesSerialNumberFromStructureVersion0x4000)
{
    struct Case {
        uint16_t Structure;
        bool ModulePastTheEnd;
        bool Taken;
    };
    const Case cases[] = {{0x4000, false, true}, {0x3FFF, false, false}, {0x4000, true, false}};
    const Mac serial = sim::SimQorvNvmMacAddress(5, 0);
    constexpr uint32_t SerialPairs = 5;  // after port 0's five pairs
    for (const Case& c : cases) {
        ShapeFunctions = [](sim::SimFunction& Function) {
            Function.DeviceId = 0x37D0;
            Function.Revision = 0;
        };
        StartHost(DiagnosticOsFlags, [&](sim::SimQorvDescription& Board) { Board.StructureVersion = c.Structure; });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
        std::vector<uint16_t> image = qorvtest::ShadowRam(Session(), Function());
        const auto size = static_cast<uint32_t>(image.size());
        const auto value = [](uint32_t Pair) { return sim::QorvSrImmediateModule + 2 + 2 * Pair; };
        for (uint32_t word = 0; word < 3; word++) {
            ASSERT_EQ(image[value(SerialPairs + word) - 1], sim::QorvSerialMacIdBase + 16 * word);
            image[value(SerialPairs + word)] = 0;
        }
        if (c.ModulePastTheEnd) {
            image[sim::QorvSrImmediatePointer] = static_cast<uint16_t>(size - sim::QorvImmediateModuleWords + 1);
            std::copy_n(image.begin() + sim::QorvSrImmediateModule, sim::QorvImmediateModuleWords - 1,
                        image.begin() + (size - sim::QorvImmediateModuleWords + 1));
        }
        std::vector<uint16_t> buffer(size, 0x5555);
        const KEL_STATUS status = KelWriteEepromImageToBuffer(Handle, image.data(), size, false, buffer.data(), size);
        if (c.ModulePastTheEnd) {
            EXPECT_EQ(status, 0xC86A2056u);
            EXPECT_EQ(buffer, std::vector<uint16_t>(size, 0x5555)) << "nothing written";
        } else {
            ASSERT_EQ(status, KEL_SUCCESS) << std::hex << c.Structure;
            for (uint32_t word = 0; word < 3; word++) {
                const int taken = serial[2 * word] | serial[2 * word + 1] << 8;
                EXPECT_EQ(buffer[value(SerialPairs + word)], c.Taken ? taken : 0)
                    << std::hex << c.Structure << " word " << word;
            }
        }
        StopOs();
        std::filesystem::remove_all(Directory / sim::QorvDirectoryName);
    }
}

}  // namespace
}  // namespace qorv_nvm_mac_test
