// The newest module-3 model's checks before an update, through the public dispatchers on
// the simulated two-port adapter of the mixed host: image types, signed modules and the
// netlist's signing, the signature-header comparisons, security revisions against the
// PFA's minimums (opted in or not, the check disabled), the raise of the minimums, image
// validation, the comparison with the flash, the netlist version and the preparation.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelupdate.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pesvo_validate_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ToolsFlags = 0x60000000;
constexpr uint32_t Orom = 7;
constexpr uint32_t Netlist = 13;
constexpr uint32_t Nvm = 14;
constexpr uint32_t CssBytes = 1684;
constexpr uint32_t SrevAt = 40;
constexpr uint32_t LadAt = 60;
constexpr uint32_t SizeAt = 24;
constexpr uint32_t KeyAt = 128;
constexpr uint32_t DeviceIdAt = 1668;
constexpr uint32_t AllChecks = 0x7D;
constexpr KEL_STATUS ImageBad = 0xC86A2010;
constexpr KEL_STATUS LowerSrev = 0xC86A205A;
constexpr KEL_STATUS Unsigned = 0xC86A205F;
constexpr KEL_STATUS NotUpdated = 0xC86A2E02;

class PesvoValidateTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
    }
    void Open() { ASSERT_EQ(Initialize(PesvoBus, 0, ToolsFlags), KEL_SUCCESS); }
    // A host whose board no earlier case touched: its flash is made anew.
    void Restart()
    {
        StopHost();
        std::filesystem::remove_all(Directory / sim::TolvaDirectoryName);
        StartHost(DiagnosticOsFlags);
    }
    sim::SimPesvoKnobs& Pesvo() { return Knobs(PesvoBus).Pesvo; }
    void ExpectAllFree()
    {
        EXPECT_EQ(Counter("tolva.pesvo.nvm.owner_taken"), Counter("tolva.pesvo.nvm.owner_freed"));
        EXPECT_EQ(Counter("tolva.pesvo.tools.owner_taken"), Counter("tolva.pesvo.tools.owner_freed"));
        EXPECT_EQ(Counter("tolva.pesvo.nvm.unowned_writes"), 0u);
    }
    std::vector<uint8_t> Flash()
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaFlash(Session(), Device(PesvoBus), &bytes, &error)) << error;
        return bytes;
    }
    // A module as the device holds it, taken out of an image of the flash.
    std::vector<uint8_t> Module(uint32_t Number)
    {
        std::vector<uint8_t> image = Flash();
        void* data = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(KelGetModuleFromComboImage(Handle, Number, image.data(), static_cast<uint32_t>(image.size()), &data,
                                             &size),
                  KEL_SUCCESS);
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    }
    static uint32_t Css(uint32_t Number, const std::vector<uint8_t>& Data)
    {
        return Number == Nvm ? 0 : static_cast<uint32_t>(Data.size()) - CssBytes;
    }
    static void Put32(std::vector<uint8_t>& Data, uint32_t At, uint32_t Value)
    {
        for (uint32_t byte = 0; byte < 4; byte++) {
            Data[At + byte] = static_cast<uint8_t>(Value >> (8 * byte));
        }
    }
    // A module with its signature header's revision changed.
    std::vector<uint8_t> WithRevision(uint32_t Number, uint32_t Revision)
    {
        std::vector<uint8_t> data = Module(Number);
        Put32(data, Css(Number, data) + SrevAt, Revision);
        return data;
    }
    KEL_STATUS Validate(uint32_t Number, uint32_t Flags, const std::vector<uint8_t>& Data)
    {
        return KelValidateModuleForUpdate(Handle, Number, Flags, Data.data(), static_cast<uint32_t>(Data.size()));
    }
    // The PFA record's value words.
    std::vector<uint16_t> Record(uint32_t Type)
    {
        uint32_t offset = 0;
        uint16_t length = 0;
        EXPECT_EQ(KelGetTlvOffsetInBuffer(Handle, Type, nullptr, 0, &offset), KEL_SUCCESS);
        EXPECT_EQ(KelGetTlvLengthInBuffer(Handle, Type, nullptr, 0, &length), KEL_SUCCESS);
        std::vector<uint16_t> words(length, 0);
        EXPECT_EQ(KelReadEepromBuffer16(Handle, offset, length, words.data()), KEL_SUCCESS);
        return words;
    }
    void WriteRecord(uint32_t Type, const std::vector<uint16_t>& Words)
    {
        uint32_t offset = 0;
        ASSERT_EQ(KelGetTlvOffsetInBuffer(Handle, Type, nullptr, 0, &offset), KEL_SUCCESS);
        for (size_t index = 0; index < Words.size(); index++) {
            ASSERT_EQ(KelWriteEeprom16(Handle, offset + static_cast<uint32_t>(index), Words[index]), KEL_SUCCESS);
        }
    }
};

TEST_F(PesvoValidateTest, ImageTypes)
{
    Open();
    const std::array<uint8_t, 16> marker = {0xF0, 0x18, 0x87, 0x8C, 0xCB, 0x7D, 0x49, 0x43,
                                            0x98, 0x00, 0xA0, 0x2F, 0x05, 0x9A, 0xCA, 0x02};
    struct Case {
        const char* Name;
        uint32_t Size;
        bool Zeros;
        bool Marker;
        bool Signature;
        KEL_STATUS Status;
        uint32_t Type;
    };
    const Case cases[] = {
        {"too short", 19, true, false, true, 1, 0},
        {"zeros and signature", 20, true, false, true, KEL_SUCCESS, 1},
        {"other bytes and signature", 20, false, false, true, KEL_SUCCESS, 3},
        {"marker", 32, false, true, false, KEL_SUCCESS, 4},
        {"neither", 20, false, false, false, KEL_SUCCESS, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> image(c.Size, c.Zeros ? 0 : 0x11);
        if (c.Marker) {
            std::memcpy(image.data(), marker.data(), marker.size());
        }
        if (c.Signature && c.Size >= 20) {
            const uint8_t signature[] = {0x5A, 0xA5, 0xF0, 0x0F};
            std::memcpy(image.data() + 16, signature, 4);
        }
        uint32_t type = 0;
        EXPECT_EQ(KelGetFlashImageType(Handle, image.data(), c.Size, &type), c.Status);
        EXPECT_EQ(type, c.Type);
    }
}

// Modules 7 and 14 are signed; the netlist when its header names this device, module ID 8,
// a key and a hash; the Shadow RAM never.
TEST_F(PesvoValidateTest, SignedModulesAndTheNetlistVersion)
{
    for (bool unsignedNetlist : {false, true}) {
        SCOPED_TRACE(unsignedNetlist);
        Restart();
        Pesvo().UnsignedNetlist = unsignedNetlist;
        Open();
        EXPECT_FALSE(KelIsFlashModuleSigned(Handle, 0));
        EXPECT_TRUE(KelIsFlashModuleSigned(Handle, Orom));
        EXPECT_TRUE(KelIsFlashModuleSigned(Handle, Nvm));
        EXPECT_EQ(KelIsFlashModuleSigned(Handle, Netlist), !unsignedNetlist);
        EXPECT_FALSE(KelIsFlashModuleSigned(Handle, 9));
        EXPECT_TRUE(KelIsOptInSupported(Handle));

        char text[64] = {};
        EXPECT_EQ(KelGetNetlistVersion(Handle, nullptr, 0, text), KEL_SUCCESS);
        EXPECT_STREQ(text, "1.2.0-3.4.102.5A5A1234");
        std::vector<uint8_t> image = Flash();
        char fromImage[64] = {};
        EXPECT_EQ(KelGetNetlistVersion(Handle, reinterpret_cast<uint16_t*>(image.data()),
                                       static_cast<uint32_t>(image.size()), fromImage),
                  KEL_SUCCESS);
        EXPECT_STREQ(fromImage, text);
        Release();
        ExpectAllFree();
    }
}

// Each header comparison by its flag: a module as the device holds it passes all of them;
// a field changed fails only the check that reads it.
TEST_F(PesvoValidateTest, HeaderFieldsByFlag)
{
    Pesvo().NetlistAuth = true;
    Open();
    struct Case {
        const char* Name;
        uint32_t Module;
        uint32_t At;  // within the header; 0 changes nothing
        uint32_t Flags;
        KEL_STATUS Status;
    };
    const Case cases[] = {
        {"nvm as it is", Nvm, 0, AllChecks, KEL_SUCCESS},
        {"option rom as it is", Orom, 0, AllChecks, KEL_SUCCESS},
        {"netlist as it is", Netlist, 0, AllChecks, KEL_SUCCESS},
        {"module id", Nvm, LadAt, 0x04, ImageBad},
        {"module id unchecked", Nvm, LadAt, AllChecks & ~0x04u, KEL_SUCCESS},
        {"size field", Orom, SizeAt, 0x08, ImageBad},
        {"device id", Orom, DeviceIdAt, 0x10, ImageBad},
        {"key", Nvm, KeyAt + 700, 0x20, ImageBad},
        {"netlist key", Netlist, KeyAt, 0x20, ImageBad},
        {"key unchecked", Nvm, KeyAt + 700, 0x1D, KEL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> data = Module(c.Module);
        if (c.At != 0) {
            data[Css(c.Module, data) + c.At] ^= 0x5A;
        }
        EXPECT_EQ(Validate(c.Module, c.Flags, data), c.Status);
    }
    // The data must be the whole module.
    std::vector<uint8_t> data = Module(Nvm);
    data.pop_back();
    EXPECT_EQ(Validate(Nvm, AllChecks, data), ImageBad);
    EXPECT_EQ(Validate(0, AllChecks, data), 1u);
    Release();
    ExpectAllFree();
}

// A firmware that does not authenticate the netlist lets any netlist pass.
TEST_F(PesvoValidateTest, NetlistWithoutAuthenticationIsNotChecked)
{
    Open();
    std::vector<uint8_t> data = Module(Netlist);
    data[Css(Netlist, data) + KeyAt] ^= 0x5A;
    EXPECT_EQ(Validate(Netlist, AllChecks, data), KEL_SUCCESS);
    data.resize(16);
    EXPECT_EQ(Validate(Netlist, AllChecks, data), KEL_SUCCESS);
    Release();
    ExpectAllFree();
}

// The option ROM and the NVM module against the device's own revision when not opted in,
// against the PFA's minimum when opted in; a disabled check only logs a lower revision.
TEST_F(PesvoValidateTest, SecurityRevisionsOfSignedModules)
{
    struct Case {
        const char* Name;
        uint32_t Module;
        uint32_t Revision;
        std::vector<uint16_t> Minimums;  // record 0x130, empty: as made (not opted in)
        bool Disabled;
        KEL_STATUS Status;
    };
    const Case cases[] = {
        {"nvm below its own", Nvm, 4, {}, false, LowerSrev},
        {"nvm at its own", Nvm, 5, {}, false, KEL_SUCCESS},
        {"nvm above", Nvm, 6, {}, false, KEL_SUCCESS},
        {"nvm below, check disabled", Nvm, 4, {}, true, KEL_SUCCESS},
        {"option rom below its own", Orom, 2, {}, false, LowerSrev},
        {"option rom opted in at 5", Orom, 4, {0x2, 0, 0, 5, 0}, false, LowerSrev},
        {"option rom opted in at 5, disabled", Orom, 4, {0x2, 0, 0, 5, 0}, true, KEL_SUCCESS},
        {"option rom opted in at 1", Orom, 2, {0x2, 0, 0, 1, 0}, false, KEL_SUCCESS},
        {"nvm minimum of another module", Nvm, 4, {0x2, 9, 0, 1, 0}, false, LowerSrev},
        {"nvm opted in at 3", Nvm, 4, {0x1, 3, 0, 0, 0}, false, KEL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Restart();
        Pesvo().SecurityCheckDisabled = c.Disabled;
        Open();
        if (!c.Minimums.empty()) {
            WriteRecord(0x130, c.Minimums);
        }
        EXPECT_EQ(Validate(c.Module, 0x01, WithRevision(c.Module, c.Revision)), c.Status);
        Release();
        ExpectAllFree();
    }
}

// The netlist: an unsigned one is refused once the device is opted in; a signed one may
// not fall below the lower of the minimum and the device's own revision, or, when the
// device's netlist is unsigned, the factory settings' minimum (1).
TEST_F(PesvoValidateTest, NetlistRevisionsAndSigning)
{
    struct Case {
        const char* Name;
        bool DeviceUnsigned;
        bool OptIn;
        bool ImageUnsigned;
        uint32_t Revision;
        bool Disabled;
        KEL_STATUS Status;
    };
    const Case cases[] = {
        {"unsigned, not opted in", false, false, true, 2, false, KEL_SUCCESS},
        {"unsigned, opted in", false, true, true, 2, false, Unsigned},
        {"signed, not opted in, low", false, false, false, 0, false, KEL_SUCCESS},
        {"signed, opted in, below", false, true, false, 1, false, LowerSrev},
        {"signed, opted in, at", false, true, false, 2, false, KEL_SUCCESS},
        {"signed, opted in, below, disabled", false, true, false, 1, true, KEL_SUCCESS},
        {"device unsigned, at the factory minimum", true, true, false, 1, false, KEL_SUCCESS},
        {"device unsigned, below the factory minimum", true, true, false, 0, false, LowerSrev},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Restart();
        Pesvo().NetlistAuth = true;
        Pesvo().UnsignedNetlist = c.DeviceUnsigned;
        Pesvo().SecurityCheckDisabled = c.Disabled;
        Open();
        if (c.OptIn) {
            ASSERT_EQ(KelUpdateMinimalSecurityRevision(Handle, 1u << Netlist), KEL_SUCCESS);
            EXPECT_EQ(Record(0x146), (std::vector<uint16_t>{1, 2, 0}));
        }
        std::vector<uint8_t> data = WithRevision(Netlist, c.Revision);
        Put32(data, Css(Netlist, data) + LadAt, c.ImageUnsigned ? 9 : 8);
        EXPECT_EQ(Validate(Netlist, 0x01, data), c.Status);
        Release();
        ExpectAllFree();
    }
}

// The raise of the minimum revisions: modules outside the three refused before anything
// is sent; a raise is written to the PFA and committed; a device module below the stored
// minimum changes nothing; the netlist needs a firmware that authenticates it.
TEST_F(PesvoValidateTest, MinimumRevisionUpdate)
{
    Open();
    const uint64_t updates = Counter("tolva.pesvo.aci.0x0703");
    EXPECT_EQ(KelUpdateMinimalSecurityRevision(Handle, 0x100), 1u);
    EXPECT_EQ(KelUpdateMinimalSecurityRevision(Handle, 0x4000 | 0x1), 1u);
    EXPECT_EQ(Counter("tolva.pesvo.aci.0x0703"), updates);

    EXPECT_EQ(KelUpdateMinimalSecurityRevision(Handle, 0x4000 | 0x80), KEL_SUCCESS);
    EXPECT_EQ(Record(0x130), (std::vector<uint16_t>{0x3, 5, 0, 3, 0}));
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    // Written through the firmware and committed: it survives a reboot.
    Release();
    std::string error;
    for (uint8_t function : {0, 1}) {
        ASSERT_TRUE(sim::TolvaReboot(Session(), Device(PesvoBus, function), &error)) << error;
    }
    Open();
    EXPECT_EQ(Record(0x130), (std::vector<uint16_t>{0x3, 5, 0, 3, 0}));

    WriteRecord(0x130, {0x1, 6, 0, 0, 0});
    EXPECT_EQ(KelUpdateMinimalSecurityRevision(Handle, 0x4000), NotUpdated);
    EXPECT_EQ(Record(0x130), (std::vector<uint16_t>{0x1, 6, 0, 0, 0}));
    EXPECT_EQ(KelUpdateMinimalSecurityRevision(Handle, 0x2000), NotUpdated);
    EXPECT_EQ(Record(0x146), (std::vector<uint16_t>{0, 0, 0}));
    Release();
    ExpectAllFree();
}

// A whole image of the flash passes; a lowered option ROM is looked at only with flag
// 0x40; the comparison with the flash names the first module and offset that differ.
TEST_F(PesvoValidateTest, ImageValidationAndVerification)
{
    Open();
    std::vector<uint8_t> image = Flash();
    const auto size = static_cast<uint32_t>(image.size());
    EXPECT_EQ(KelValidateImageForUpdate(Handle, AllChecks, image.data(), size), KEL_SUCCESS);
    uint32_t failedModule = 0;
    uint32_t failingOffset = 0;
    std::vector<uint32_t> progress;
    static std::vector<uint32_t>* seen = nullptr;
    seen = &progress;
    EXPECT_EQ(KelVerifyNvm(Handle, image.data(), size, &failedModule, &failingOffset,
                           [](uint32_t Percent) { seen->push_back(Percent); }),
              KEL_SUCCESS);
    EXPECT_EQ(progress, (std::vector<uint32_t>{33, 66, 100}));

    void* orom = nullptr;
    uint32_t oromSize = 0;
    ASSERT_EQ(KelGetModuleFromComboImage(Handle, Orom, image.data(), size, &orom, &oromSize), KEL_SUCCESS);
    Put32(image, static_cast<uint32_t>(static_cast<uint8_t*>(orom) - image.data()) + oromSize - CssBytes + SrevAt, 1);
    EXPECT_EQ(KelValidateImageForUpdate(Handle, AllChecks & ~0x40u, image.data(), size), KEL_SUCCESS);
    EXPECT_EQ(KelValidateImageForUpdate(Handle, AllChecks, image.data(), size), LowerSrev);
    EXPECT_EQ(KelVerifyNvm(Handle, image.data(), size, &failedModule, &failingOffset, nullptr), ImageBad);
    EXPECT_EQ(failedModule, Orom);
    EXPECT_EQ(failingOffset, oromSize - CssBytes + SrevAt);
    Release();
    ExpectAllFree();
}

// The preparation: image size limits, the image check, and the uniform flow's package
// data and component tables with their transfer flags.
TEST_F(PesvoValidateTest, PreparationChecksAndUniformFlow)
{
    Open();
    std::vector<uint8_t> image = Flash();
    image.resize(0x7FF000 - 1, 0xFF);
    EXPECT_EQ(KelPrepareUpdate(Handle, nullptr, 0, image.data(), static_cast<uint32_t>(image.size()), true, 0), ImageBad);
    image.resize(0x1000000, 0xFF);
    const auto size = static_cast<uint32_t>(image.size());
    EXPECT_EQ(KelPrepareUpdate(Handle, nullptr, 0, image.data(), size, true, 0), KEL_SUCCESS);
    std::vector<uint8_t> lowered = image;
    Put32(lowered, 0x20000 + SrevAt, 4);  // the NVM module's first bank, the active one
    EXPECT_EQ(KelPrepareUpdate(Handle, nullptr, 0, lowered.data(), size, true, 0), LowerSrev);
    EXPECT_EQ(KelPrepareUpdate(Handle, nullptr, 0, lowered.data(), size, true, 0x20), KEL_SUCCESS);

    std::array<uint8_t, 16> tables[3] = {};
    std::array<uint8_t, 8> packageData = {1, 2, 3, 4, 5, 6, 7, 8};
    KEL_UPDATE_PACKAGE package = {};
    package.PackageData = packageData.data();
    package.PackageDataSize = packageData.size();
    struct Case {
        const char* Name;
        std::array<bool, 3> Selected;
        uint32_t Flags;
        KEL_STATUS Status;
        std::vector<uint32_t> Transfers;  // the flags the firmware saw, in order of their counters
    };
    const Case cases[] = {
        {"not asked for", {true, true, true}, 0, KEL_SUCCESS, {}},
        {"all three", {true, true, true}, 0x400000, KEL_SUCCESS, {1, 2, 4}},
        {"the nvm alone", {false, false, true}, 0x400000, KEL_SUCCESS, {5}},
        {"option rom left out", {true, false, true}, 0x400004, KEL_SUCCESS, {1}},
        {"none selected", {false, false, false}, 0x400000, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (uint32_t entry = 0; entry < 3; entry++) {
            package.Components[entry] = {tables[entry].data(), static_cast<uint16_t>(tables[entry].size()),
                                         static_cast<uint8_t>(c.Selected[entry] ? 1 : 0)};
        }
        std::array<uint64_t, 6> before{};
        for (uint32_t flag : {1, 2, 4, 5}) {
            before[flag] = Counter("tolva.pesvo.nvm.component_transfer." + std::to_string(flag));
        }
        const uint64_t packages = Counter("tolva.pesvo.aci.0x070A");
        EXPECT_EQ(KelPrepareUpdate(Handle, &package, sizeof(package), nullptr, 0, false, c.Flags), c.Status);
        std::vector<uint32_t> seen;
        for (uint32_t flag : {1, 2, 4, 5}) {
            if (Counter("tolva.pesvo.nvm.component_transfer." + std::to_string(flag)) != before[flag]) {
                seen.push_back(flag);
            }
        }
        EXPECT_EQ(seen, c.Transfers);
        EXPECT_EQ(Counter("tolva.pesvo.aci.0x070A") - packages, c.Transfers.empty() ? 0u : 1u);
    }
    EXPECT_EQ(KelPrepareUpdate(Handle, &package, 40, nullptr, 0, false, 0x400000), 1u);
    Release();
    ExpectAllFree();
}

// Without firmware there is nothing to check.
TEST_F(PesvoValidateTest, BlankFlashSkipsThePreparation)
{
    Pesvo().BlankFlash = true;
    Open();
    std::vector<uint8_t> image(16, 0);
    EXPECT_EQ(KelPrepareUpdate(Handle, nullptr, 0, image.data(), 16, true, 0), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.pesvo.aci.0x070A"), 0u);
    Release();
}

}  // namespace
}  // namespace tolva_pesvo_validate_test
