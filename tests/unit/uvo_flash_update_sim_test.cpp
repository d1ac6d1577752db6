// Module 7's flash services for an update tool, through the public dispatchers on the
// simulated adapter: whole-image reads, reads across pages, module geometry, image types
// and NVM verification against an image; each leaves no NVM ownership or Tools queue held.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "adapters/module7/uvo_bit_bang.h"
#include "adapters/module7/uvo_flash.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelfwlog.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelupdate.h"
#include "kel/src/pci_i.h"
#include "sim/phy/phy_external.h"
#include "sim/sim_drivers.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_firmware.h"
#include "sim/uvo/uvo_flash.h"
#include "sim/uvo/uvo_hardware.h"
#include "sim/uvo/uvo_nvm_fw.h"
#include "sim/uvo/uvo_nvm_knobs.h"
#include "tests/unit/sim_test_host.h"

namespace uvo_flash_update_sim_test {
namespace {

// The two values differ in bit 0 alone. Each is a parameter of the suites below, and Open derives
// the revision and the adapter flags from it.
constexpr uint32_t NativeOsFlags = 0x01000001;
constexpr uint32_t JxOsFlags = 0x01000000;
constexpr uint32_t ToolFlags = 0x60002800;  // Tools queue, native registers, Shadow RAM and flash slots
constexpr uint32_t DiagnosticFlags = 0x60000800;  // the same with the Tools queue on DMA rings
constexpr uint8_t Bus = 0x3b;               // the demo host's module-7 adapter
constexpr uint32_t OwnerMarker = 0xBABABABA;  // the mailbox claimed for the Tools queue
// Library module numbers. An update that fails puts the number into the low byte of its status, as
// the netlist's 13 in 0xC86A2F0D.
constexpr uint32_t ModuleOrom = 7;
constexpr uint32_t ModuleNetlist = 13;
constexpr uint32_t ModuleNvm = 14;

std::vector<uint8_t> ReadFile(const std::filesystem::path& Path)
{
    // A file that cannot be opened gives an empty vector rather than an error, so a wrong path
    // shows up as a size mismatch in the caller.
    std::ifstream stream(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A test opens the simulated adapter, calls the library through Handle, then compares the answer
// with the simulator's files and counters. The parameter chooses the driver, so one test body
// covers both the register mailbox and the DMA queues.
class UvoFlashUpdateSimTest : public simtest::SimHostTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void TearDown() override
    {
        // The adapter and the OS layer go first, while the simulated host they talk to still
        // exists.
        Close();
        SimHostTest::TearDown();
    }

    // PF0 of the demo's module-7 adapter on a virtual clock, over native drivers (the
    // register mailbox) or the diagnostic driver (DMA queues and events).
    void Open(const std::function<void(sim::SimHost&)>& Change = {})
    {
        const bool diagnostic = GetParam() == JxOsFlags;
        UseHost("demo", [&](sim::SimHost& Host) {
            Host.VirtualClock = true;
            for (sim::SimFunction& function : Host.Functions) {
                if (diagnostic) {
                    function.Revision = 0;  // the Tools queue is looked for in the mailbox only with a revision
                }
            }
            // Runs after the defaults above, so a test's change can override them.
            if (Change) {
                Change(Host);
            }
        });
        ASSERT_EQ(KelInitializeOsEx(GetParam()), KEL_SUCCESS);
        std::array<KEL_DEVICE_LOCATION, 32> scanned{};
        // Goes in as the room in the array and comes back as the number of devices found.
        uint32_t count = static_cast<uint32_t>(scanned.size());
        ASSERT_EQ(KelScanPciBus(scanned.data(), &count), KEL_SUCCESS);
        for (uint32_t index = 0; index < count; index++) {
            if (scanned[index].Bus == Bus && KelLocationFunction(scanned[index]) == 0) {
                // A failed ASSERT here returns from Open alone and the test body goes on, which is
                // why tests check Handle against null right after the call.
                ASSERT_EQ(KelInitializeAdapter(scanned[index], nullptr, &Handle, diagnostic ? DiagnosticFlags : ToolFlags),
                          KEL_SUCCESS);
                return;
            }
        }
        FAIL() << "no module-7 adapter";
    }

    sim::SimSession& Session() { return *sim::CurrentSession(); }
    const sim::SimFunction& Function() { return *Session().Host.FindFunction(0, Bus, 0, 0); }
    std::filesystem::path AdapterDirectory()
    {
        // The session is written out first; the files read through this directory would otherwise
        // lag behind what the device has done.
        EXPECT_TRUE(sim::FlushSession());
        return sim::UvoAdapterDirectory(Directory, Function());
    }
    std::vector<uint8_t> DeviceFlash() { return ReadFile(AdapterDirectory() / sim::UvoFlashFile); }

    // What the firmware holds for the host: no NVM owner and an unclaimed mailbox.
    void ExpectNothingHeld()
    {
        const std::filesystem::path directory = AdapterDirectory();
        sim::SimUvoDescription uvo = sim::UvoEffectiveDescription(Function());
        bool changed = false;
        // Opens a second view of the NVM from the files on disk, so it shows the firmware's own
        // record of the owner and not what the library believes.
        sim::SimUvoNvm nvm(directory, Function().NvmSize, Function().ShadowRamSize, uvo, changed);
        std::string error;
        ASSERT_TRUE(nvm.Open(&error)) << error;
        EXPECT_TRUE(nvm.State().Owners.empty()) << "NVM ownership left held";
        uint32_t mailbox = 0;
        // The false argument selects a read; AlternateRamWaitsForAToolsQueueHeldElsewhere passes
        // true to write.
        EXPECT_TRUE(sim::UvoAccessRegister(Session(), Function(), false, sim::UVO_REG_MAILBOX_DESCRIPTOR, &mailbox));
        EXPECT_NE(mailbox, OwnerMarker) << "Tools queue left held";
    }

    // The adapter released and the OS layer stopped, for another Open.
    void Close()
    {
        // Handle is cleared after the release, so the Close in TearDown does not release the
        // adapter a second time when a test has closed it already.
        if (Handle != nullptr) {
            KelReleaseAdapter(Handle);
            Handle = nullptr;
        }
        KelExitOs();
        _KelResetOsState();
    }

    KEL_ADAPTER_HANDLE Handle = nullptr;
};

// The progress callback is a plain function with a percentage as its one argument, so the values
// have to go into a global. Tests that look at it clear it first.
std::vector<uint32_t> Reported;
void Record(uint32_t Percent) { Reported.push_back(Percent); }

TEST_P(UvoFlashUpdateSimTest, WholeImageReadsByPagesAndTheBufferTooSmall)
{
    Open();
    ASSERT_NE(Handle, nullptr);
    const std::vector<uint8_t> expected = DeviceFlash();
    uint32_t length = 16;
    std::vector<uint8_t> image(expected.size());
    // The refused call replaces the 16 with the size needed, and the next call passes that value
    // on unchanged.
    EXPECT_EQ(KelReadFlashImage(Handle, image.data(), &length, nullptr), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(length, expected.size());
    Reported.clear();
    // Pages start at multiples of 4096, and the first offset after 0 that is also a multiple of
    // 10000 is 2,560,000, past the end of a 2 MB flash. That leaves a single report.
    ASSERT_EQ(KelReadFlashImage(Handle, image.data(), &length, Record), KEL_SUCCESS);
    EXPECT_TRUE(image == expected);
    // Told at the page offsets that are multiples of 10000: of 2 MB only the first.
    EXPECT_EQ(Reported, (std::vector<uint32_t>{0}));
    ExpectNothingHeld();
}

TEST_P(UvoFlashUpdateSimTest, BufferReadsModuleOffsetsAndImageTypes)
{
    Open();
    ASSERT_NE(Handle, nullptr);
    const std::vector<uint8_t> flash = DeviceFlash();
    // A read across a 4 KB boundary, and one past the end of the flash.
    std::vector<uint8_t> bytes(0x1800);
    // The range 0x0F00 to 0x2700 touches three pages, with 0x100, 0x1000 and 0x700 bytes in them,
    // so both a short first and a short last piece are joined.
    ASSERT_EQ(KelReadFlashBuffer(Handle, 0x0F00, bytes.data(), static_cast<uint32_t>(bytes.size())), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), flash.begin() + 0x0F00));
    // Only the first four of the eight bytes exist; the read is refused as a whole and not
    // shortened.
    EXPECT_EQ(KelReadFlashBuffer(Handle, static_cast<uint32_t>(flash.size()) - 4, bytes.data(), 8),
              KEL_INVALID_PARAMETER);

    // Each module's active bank on the device is where the image places it.
    for (uint32_t module : {0u, ModuleOrom, ModuleNetlist, ModuleNvm}) {
        SCOPED_TRACE(module);
        uint32_t onDevice = 0;
        uint32_t inImage = 0;
        uint32_t size = 0;
        uint32_t sizeInImage = 0;
        ASSERT_EQ(KelGetFlashModuleOffset(Handle, module, &onDevice), KEL_SUCCESS);
        ASSERT_EQ(KelGetFlashModuleSize(Handle, module, &size), KEL_SUCCESS);
        ASSERT_EQ(KelGetFlashModuleSizeFromBuffer(Handle, module, flash.data(), static_cast<uint32_t>(flash.size()),
                                                  &sizeInImage),
                  KEL_SUCCESS);
        void* inside = nullptr;
        uint32_t moduleSize = 0;
        ASSERT_EQ(KelGetModuleFromComboImage(Handle, module, const_cast<uint8_t*>(flash.data()),
                                             static_cast<uint32_t>(flash.size()), &inside, &moduleSize),
                  KEL_SUCCESS);
        // The returned pointer lies inside the image, so the difference from its start is the
        // module's offset.
        inImage = static_cast<uint32_t>(static_cast<const uint8_t*>(inside) - flash.data());
        EXPECT_EQ(onDevice, inImage);
        EXPECT_EQ(size, sizeInImage);
        EXPECT_EQ(size, moduleSize);
    }
    uint32_t offset = 0;
    EXPECT_EQ(KelGetFlashModuleOffset(Handle, 3, &offset), KEL_INVALID_PARAMETER);

    // The image type from the first 20 bytes.
    std::vector<uint8_t> header(20, 0);
    // Bytes 16-19 hold the marker the type is judged by; with it in place the first byte makes the
    // difference between type 1 and type 3.
    header[16] = 0x5A;
    header[17] = 0xA5;
    header[18] = 0xF0;
    header[19] = 0x0F;
    uint32_t type = 0;
    ASSERT_EQ(KelGetFlashImageType(Handle, header.data(), 20, &type), KEL_SUCCESS);
    EXPECT_EQ(type, 1u);
    header[0] = 1;
    ASSERT_EQ(KelGetFlashImageType(Handle, header.data(), 20, &type), KEL_SUCCESS);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(KelGetFlashImageType(Handle, header.data(), 19, &type), KEL_INVALID_PARAMETER);
    ExpectNothingHeld();
}

TEST_P(UvoFlashUpdateSimTest, NvmVerificationNamesTheFirstModuleThatDiffers)
{
    Open();
    ASSERT_NE(Handle, nullptr);
    std::vector<uint8_t> image = DeviceFlash();
    const uint32_t size = static_cast<uint32_t>(image.size());
    uint32_t failed = 0;
    uint32_t at = 0;
    Reported.clear();
    // Three modules are compared and progress is told after each: 100 / 3 = 33, 200 / 3 = 66, then
    // 100.
    ASSERT_EQ(KelVerifyNvm(Handle, image.data(), size, &failed, &at, Record), KEL_SUCCESS);
    EXPECT_EQ(Reported, (std::vector<uint32_t>{33, 66, 100}));

    // A byte of the netlist's active bank changed: the option ROM still matches, the netlist not.
    uint32_t netlist = 0;
    ASSERT_EQ(KelGetFlashModuleOffset(Handle, ModuleNetlist, &netlist), KEL_SUCCESS);
    // The image is a copy of the device's flash, so an offset on the device is valid in it as
    // well. XOR with 0xFF changes the byte whatever it was.
    image[netlist + 0x20] ^= 0xFF;
    EXPECT_NE(KelVerifyNvm(Handle, image.data(), size, &failed, &at, nullptr), KEL_SUCCESS);
    EXPECT_EQ(failed, ModuleNetlist);
    ExpectNothingHeld();
}

// ---- MAC addresses and Shadow RAM images ----

constexpr uint32_t MacSerial = 5;
constexpr uint32_t MacLan = 0;

// Firmware past the old generation's: its serial address lives in its own PFA record.
void NewFirmware(sim::SimHost& Host)
{
    for (sim::SimFunction& function : Host.Functions) {
        if (function.Bus == Bus) {
            // The default description goes in before the version is set; the other way round it
            // would overwrite the version.
            if (!function.Uvo.Present) {
                function.Uvo = sim::UvoDefaultDescription(function.DeviceId);
            }
            function.Uvo.FirmwareVersion = {1, 20, 0};
        }
    }
}

std::vector<uint16_t> ShadowRam(KEL_ADAPTER_HANDLE Handle)
{
    // The size is in 16-bit words, the same unit KelReadEepromBuffer16 takes for its offset and
    // length.
    uint32_t words = 0;
    EXPECT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
    std::vector<uint16_t> image(words);
    EXPECT_EQ(KelReadEepromBuffer16(Handle, 0, words, image.data()), KEL_SUCCESS);
    return image;
}

TEST_P(UvoFlashUpdateSimTest, MacAddressesByKindAndIndex)
{
    Open(NewFirmware);
    ASSERT_NE(Handle, nullptr);
    // The PCIe serial address is stored byte-reversed and reads back as written.
    const std::array<uint8_t, 6> serial = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(KelWriteMacAddressByIndex(Handle, MacSerial, serial.data(), 0), KEL_SUCCESS);
    uint32_t at = 0;
    // Without a buffer the record is looked up on the device. The offset returned is that of its
    // data, in words.
    ASSERT_EQ(KelGetTlvOffsetInBuffer(Handle, 0x133, nullptr, 0, &at), KEL_SUCCESS);
    // Each word holds its low byte first, so 0x4455, 0x2233, 0x0011 are the bytes 55 44 33 22 11
    // 00, the address from its end.
    std::array<uint16_t, 3> stored{};
    ASSERT_EQ(KelReadEepromBuffer16(Handle, at, 3, stored.data()), KEL_SUCCESS);
    EXPECT_EQ(stored, (std::array<uint16_t, 3>{0x4455, 0x2233, 0x0011}));
    std::array<uint8_t, 6> mac{};
    ASSERT_EQ(KelReadMacAddressByIndex(Handle, MacSerial, mac.data(), 0), KEL_SUCCESS);
    EXPECT_EQ(mac, serial);

    struct Case {
        uint32_t Type;
        uint32_t Index;
        KEL_STATUS Status;
    };
    // Kind 9 has the indexes 0 to 59 and is tested at both sides of that limit; kind 5 has index 0
    // alone.
    const Case cases[] = {
        {1, 0, 0xC86A2026},   // only old firmware has it
        {9, 59, KEL_SUCCESS},
        {9, 60, 0xC86A200B},  // beyond the kind's last index
        {5, 1, 0xC86A200B},
        {10, 0, 0xC86A200B},  // no such kind
    };
    for (const Case& c : cases) {
        // Type and index in one number for the failure text: kind 9, index 60 shows as 960.
        SCOPED_TRACE(c.Type * 100 + c.Index);
        EXPECT_EQ(KelReadMacAddressByIndex(Handle, c.Type, mac.data(), c.Index), c.Status);
    }
    ExpectNothingHeld();
}

TEST_P(UvoFlashUpdateSimTest, ShadowRamImageWriteKeepsTheDevicesAddresses)
{
    Open(NewFirmware);
    ASSERT_NE(Handle, nullptr);
    std::array<uint8_t, 6> lan{};
    std::array<uint8_t, 6> serial{};
    // Read before the image is written; afterwards these values could no longer be told from what
    // the write left.
    ASSERT_EQ(KelReadMacAddressByIndex(Handle, MacLan, lan.data(), 0), KEL_SUCCESS);
    ASSERT_EQ(KelReadMacAddressByIndex(Handle, MacSerial, serial.data(), 0), KEL_SUCCESS);

    // An image with another configuration word and other addresses: the word is taken,
    // the addresses are the device's again, the serial one in its own byte order.
    std::vector<uint16_t> image = ShadowRam(Handle);
    constexpr uint32_t Word = 0x0120;
    // XOR makes sure the word differs from the device's, so finding it afterwards proves that the
    // image was really written.
    image[Word] ^= 0x5A5A;
    uint32_t lanAt = 0;
    uint32_t serialAt = 0;
    ASSERT_EQ(KelGetTlvOffsetInBuffer(Handle, 0x10F, nullptr, 0, &lanAt), KEL_SUCCESS);
    ASSERT_EQ(KelGetTlvOffsetInBuffer(Handle, 0x133, nullptr, 0, &serialAt), KEL_SUCCESS);
    // Changing one of the three words is enough to make an address differ from the device's.
    image[lanAt] = 0x1111;
    image[serialAt] = 0x2222;
    // With 0 as the fourth argument the device's own addresses are put into the image before it is
    // written.
    ASSERT_EQ(KelWriteSharedEepromImage(Handle, image.data(), static_cast<uint32_t>(image.size()), 0, 0, nullptr),
              KEL_SUCCESS);
    const std::vector<uint16_t> written = ShadowRam(Handle);
    EXPECT_EQ(written[Word], image[Word]);
    std::array<uint8_t, 6> mac{};
    ASSERT_EQ(KelReadMacAddressByIndex(Handle, MacLan, mac.data(), 0), KEL_SUCCESS);
    EXPECT_EQ(mac, lan);
    ASSERT_EQ(KelReadMacAddressByIndex(Handle, MacSerial, mac.data(), 0), KEL_SUCCESS);
    EXPECT_EQ(mac, serial);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS) << "the image write ends with the commit";

    // Kept as given: a PFA of 13 words at 0x300 puts the LAN entries at 0x309 and the
    // serial address at 0x303; a second LAN entry does not fit its four words.
    image = written;
    // Word 0 is the length of 13. The first record has its type at 1, its length at 2 and data
    // from 3; its four words end at 6, so the next record starts at 7 with data from 9. Added to
    // 0x300 these are 0x303 and 0x309.
    const std::array<uint16_t, 13> pfa = {0x000D, 0x0133, 0x0004, 0x1100, 0x3322, 0x5544, 0,
                                          0x010F, 0x0004, 0xBBAA, 0xDDCC, 0xFFEE, 0};
    // Word 0x40 holds the pointer to the PFA, so the hand-made area takes the place of the
    // device's own.
    image[0x40] = 0x300;
    std::copy(pfa.begin(), pfa.end(), image.begin() + 0x300);
    // The fourth argument is 1 here, which lets the image's addresses stand. The 3000 words reach
    // well past the new area, which ends at 0x300 + 13 = 781.
    ASSERT_EQ(KelWriteSharedEepromImage(Handle, image.data(), 3000, 1, 0, nullptr), KEL_SUCCESS);
    ASSERT_EQ(KelReadMacAddressByIndex(Handle, MacLan, mac.data(), 0), KEL_SUCCESS);
    // The LAN words are stored low byte first, so 0xBBAA gives AA BB. The serial words 0x1100,
    // 0x3322, 0x5544 are also read from the end, which gives 55 44 33 22 11 00 below.
    EXPECT_EQ(mac, (std::array<uint8_t, 6>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    ASSERT_EQ(KelReadMacAddressByIndex(Handle, MacSerial, mac.data(), 0), KEL_SUCCESS);
    EXPECT_EQ(mac, (std::array<uint8_t, 6>{0x55, 0x44, 0x33, 0x22, 0x11, 0x00}));
    EXPECT_EQ(KelReadMacAddressByIndex(Handle, MacLan, mac.data(), 1), 0xC86A200B);
    ExpectNothingHeld();
}

TEST_P(UvoFlashUpdateSimTest, PfaOfTheDeviceOrOfAnImageAndItsTlvs)
{
    Open(NewFirmware);
    ASSERT_NE(Handle, nullptr);
    std::vector<uint16_t> image = ShadowRam(Handle);
    // The pointer in word 0x40 leads to the area, whose first word is its length in words and
    // counts itself.
    const std::vector<uint16_t> devicePfa(image.begin() + image[0x40], image.begin() + image[0x40] + image[image[0x40]]);
    const uint32_t words = static_cast<uint32_t>(image.size());
    // A null buffer means the device. Both sources must give the same answers, since the image was
    // read from this device.
    for (uint16_t* from : {static_cast<uint16_t*>(nullptr), image.data()}) {
        SCOPED_TRACE(from == nullptr ? "device" : "image");
        uint16_t length = 0;
        ASSERT_EQ(KelReadPfa(Handle, from, words, &length, nullptr), KEL_SUCCESS);
        EXPECT_EQ(length, devicePfa.size());
        std::vector<uint16_t> pfa(length);
        length = static_cast<uint16_t>(pfa.size() - 1);
        EXPECT_EQ(KelReadPfa(Handle, from, words, &length, pfa.data()), KEL_STATUS_NOT_ENOUGH_SPACE) << "one word short";
        // The refused call still sets the length needed, and the call after it relies on that
        // value.
        EXPECT_EQ(length, pfa.size());
        ASSERT_EQ(KelReadPfa(Handle, from, words, &length, pfa.data()), KEL_SUCCESS);
        EXPECT_EQ(pfa, devicePfa);

        uint32_t count = 0;
        ASSERT_EQ(KelListPfaTlvs(Handle, from, words, &count, nullptr), KEL_SUCCESS);
        std::vector<uint32_t> types(count);
        // Here too one entry too few is refused and the count is corrected for the next call.
        count = static_cast<uint32_t>(types.size() - 1);
        EXPECT_EQ(KelListPfaTlvs(Handle, from, words, &count, types.data()), KEL_STATUS_NOT_ENOUGH_SPACE);
        ASSERT_EQ(KelListPfaTlvs(Handle, from, words, &count, types.data()), KEL_SUCCESS);
        for (uint32_t type : {0x10Fu, 0x110u, 0x133u, 0x130u, 0x146u}) {
            EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << std::hex << type;
        }
    }
    // An image whose PFA pointer is not set.
    image[0x40] = 0x7FFF;
    uint16_t length = 0;
    EXPECT_EQ(KelReadPfa(Handle, image.data(), words, &length, nullptr), 0xC86A200B);
    ExpectNothingHeld();
}

TEST_P(UvoFlashUpdateSimTest, PfaSubmodulesInACallersBuffer)
{
    Open(NewFirmware);
    ASSERT_NE(Handle, nullptr);
    // 13 words: the serial address record at position 3, the LAN addresses at 9.
    std::array<uint16_t, 13> pfa = {0x000D, 0x0133, 0x0004, 0x1100, 0x3322, 0x5544, 0,
                                    0x010F, 0x0004, 0xBBAA, 0xDDCC, 0xFFEE, 0};
    struct Case {
        uint32_t Type;
        uint32_t Words;
        KEL_STATUS Status;
        uint16_t Position;
    };
    // In the 12-word case the 0x10F data would take words 9 to 12, and word 12 is outside the
    // buffer. Type 0x110 is not in the area at all. In both cases the position stays 0.
    for (const Case& c : {Case{0x133, 13, KEL_SUCCESS, 3}, Case{0x10F, 13, KEL_SUCCESS, 9},
                          Case{0x10F, 12, 0xC86A200B, 0} /* its data past the end */, Case{0x110, 13, 0xC86A200B, 0}}) {
        SCOPED_TRACE(c.Type * 100 + c.Words);
        uint16_t position = 0;
        EXPECT_EQ(KelFindPfaSubmoduleOffsetInBuffer(Handle, c.Type, pfa.data(), c.Words, &position), c.Status);
        EXPECT_EQ(position, c.Position);
    }
    uint16_t* data = nullptr;
    uint16_t length = 0;
    ASSERT_EQ(KelFindPfaSubmoduleInBuffer(Handle, 0x10F, pfa.data(), 13, &data, &length), KEL_SUCCESS);
    // The result points into the caller's buffer and is no copy, so it is valid for as long as
    // that buffer is.
    EXPECT_EQ(data, pfa.data() + 9);
    EXPECT_EQ(length, 4);
    // 0xFFFF is turned away as a parameter, with another status than a type that was searched for
    // and not found.
    EXPECT_EQ(KelFindPfaSubmoduleInBuffer(Handle, 0xFFFF, pfa.data(), 13, &data, &length), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelFindPfaSubmoduleOffsetInBuffer(Handle, 0x10F, nullptr, 13, &length), KEL_INVALID_PARAMETER);
}

TEST_P(UvoFlashUpdateSimTest, AlternateRamAddressIsTheSixthKind)
{
    Open(NewFirmware);
    ASSERT_NE(Handle, nullptr);
    // PF 0's copy: bytes 0-3 in the first dword, 4-5 and the valid bit in the second.
    ASSERT_EQ(KelWriteAltRam32(Handle, 0, 0x33221100), KEL_SUCCESS);
    // The low half 0x5544 holds byte 4 in its low byte and byte 5 above it; bit 31 marks the copy
    // as valid.
    ASSERT_EQ(KelWriteAltRam32(Handle, 1, 0x80005544), KEL_SUCCESS);
    std::array<uint8_t, 6> mac{};
    ASSERT_EQ(KelReadMacAddressByIndex(Handle, 6, mac.data(), 0), KEL_SUCCESS);
    EXPECT_EQ(mac, (std::array<uint8_t, 6>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    // The address bytes are the same as before and bit 31 alone is cleared, so the refusal that
    // follows depends on that bit.
    ASSERT_EQ(KelWriteAltRam32(Handle, 1, 0x00005544), KEL_SUCCESS);
    EXPECT_EQ(KelReadMacAddressByIndex(Handle, 6, mac.data(), 0), 0x886A205Cu) << "no valid copy";
    EXPECT_EQ(KelWriteMacAddressByIndex(Handle, 6, mac.data(), 0), 0xC86A200Bu) << "not written into the PFA";
    ExpectNothingHeld();
}

TEST_P(UvoFlashUpdateSimTest, AlternateRamWaitsForAToolsQueueHeldElsewhere)
{
    Open(NewFirmware);
    ASSERT_NE(Handle, nullptr);
    // A known value to compare with at the end, written while the queue is free.
    ASSERT_EQ(KelWriteAltRam32(Handle, 7, 0x1111), KEL_SUCCESS);
    // Another tool's claim, then its end: the mailbox marked (a zero stamp is never stale),
    // or the Tools ring programmed and enabled on another tool's memory.
    using Writes = std::vector<std::pair<uint32_t, uint32_t>>;
    const bool diagnostic = GetParam() == JxOsFlags;
    // For the ring the low address, the high address and then the length with its top bit are
    // written, so the ring is described before it is enabled.
    const Writes claim = diagnostic ? Writes{{0x80040, 0x1000}, {0x80140, 0}, {0x80240, 0x80000020}}
                                    : Writes{{sim::UVO_REG_MAILBOX_DESCRIPTOR, 0x12345678}, {sim::UVO_REG_MAILBOX_STAMP, 0}};
    // The ring is disabled first and its address cleared after that; the mailbox claim ends when
    // the marker is overwritten.
    const Writes end = diagnostic ? Writes{{0x80240, 0}, {0x80040, 0}}
                                  : Writes{{sim::UVO_REG_MAILBOX_DESCRIPTOR, 0xFFFFFFFF}};
    const auto apply = [&](const Writes& Registers) {
        // The pair is copied, not bound by reference: the register call takes a pointer to a value
        // it may write, and the lists are const.
        for (auto [offset, value] : Registers) {
            ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(), true, offset, &value));
        }
    };
    apply(claim);
    uint32_t value = 0;
    // The write and the read are both refused with the same status while the claim stands; neither
    // takes the queue over.
    EXPECT_EQ(KelWriteAltRam32(Handle, 7, 0x2222), 0xC86A2014u);
    EXPECT_EQ(KelReadAltRam32(Handle, 7, &value), 0xC86A2014u);
    apply(end);
    ASSERT_EQ(KelReadAltRam32(Handle, 7, &value), KEL_SUCCESS);
    // The value from before the claim is still there, so the refused 0x2222 was not sent late or
    // kept for a retry.
    EXPECT_EQ(value, 0x1111u) << "the refused write reached the firmware";
}

TEST_P(UvoFlashUpdateSimTest, PhyProgrammingFollowsTheExternalPhy)
{
    struct Case {
        const char* Name;
        uint8_t Part;
        uint32_t Mode;
        bool Programmable;
    };
    // Mode 0 stands for no programmable PHY, and modes 1 and 2 for the two kinds of part. Both
    // yes-or-no answers have to agree with the mode.
    for (const Case& c : {Case{"no external PHY", 0, 0, false}, Case{"EEPROM behind a bridge", sim::SimPhyPartSbus, 1, true},
                          Case{"flash behind NVR registers", sim::SimPhyPartNvr, 2, true}}) {
        SCOPED_TRACE(c.Name);
        Open([&](sim::SimHost& Host) {
            NewFirmware(Host);
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus) {
                    function.Uvo.ExternalPhy.PartNumber = c.Part;
                }
            }
        });
        ASSERT_NE(Handle, nullptr);
        EXPECT_EQ(KelGetPhyProgrammingMode(Handle), c.Mode);
        // Starts as the opposite of the expected answer, so the comparison fails if the call
        // succeeds without writing it.
        bool programmable = !c.Programmable;
        ASSERT_EQ(KelIsPhyProgrammable(Handle, &programmable), KEL_SUCCESS);
        EXPECT_EQ(programmable, c.Programmable);
        EXPECT_EQ(KelCanUpdatePhyFirmware(Handle), c.Programmable);
        EXPECT_EQ(KelIsPhyProgrammable(Handle, nullptr), KEL_INVALID_PARAMETER);
        ExpectNothingHeld();
        // The next round opens a host with another PHY, which needs the OS layer stopped first.
        Close();
    }
}

// ---- register-level flash of a blank device ----

void BlankFlash(sim::SimHost& Host)
{
    // Runs first because it fills in the device description when there is none; setting the flash
    // mode before that would be lost.
    NewFirmware(Host);
    for (sim::SimFunction& function : Host.Functions) {
        if (function.Bus == Bus) {
            function.Uvo.Nvm.Flash = sim::SimUvoFlashMode::Blank;
        }
    }
}

uint16_t Word16(const std::vector<uint8_t>& Bytes, uint32_t At) { return static_cast<uint16_t>(Bytes[At] | Bytes[At + 1] << 8); }

// The flash with its Shadow RAM moved to bank 2 (bank 1 marked invalid).
std::vector<uint8_t> SecondBankValid(std::vector<uint8_t> Flash)
{
    // The copy is made before the first marker is changed; otherwise bank 2 would carry the
    // invalid marker too. Flash is taken by value, so the caller's bytes stay as they were.
    std::copy_n(Flash.begin(), sim::UvoSrBankSize, Flash.begin() + sim::UvoSrBankSize);
    Flash[0] = static_cast<uint8_t>(Flash[0] & 0x3F);  // marker bits 7-6 no longer 01
    return Flash;
}

TEST_P(UvoFlashUpdateSimTest, BlankFlashIsReachedThroughTheFlashController)
{
    if (GetParam() != JxOsFlags) {
        GTEST_SKIP() << "the native driver's register list does not reach the flash controller";
    }
    Open(BlankFlash);
    ASSERT_NE(Handle, nullptr);
    // Mode 4 is the blank flash that still has its controller; the globally blank one further down
    // answers 5.
    EXPECT_EQ(KelGetNvmMode(Handle), 4u);
    // The size from the probes: 0x800000, 0x400000 and 0x200000 fail, the rest up to 0x1FF000 succeed.
    uint32_t size = 0;
    ASSERT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    // The last probe to succeed is the page at 0x1FF000, and adding its 0x1000 bytes gives
    // 0x200000.
    EXPECT_EQ(size, 0x200000u);
    const std::vector<uint8_t> flash = DeviceFlash();
    uint32_t dword = 0;
    ASSERT_EQ(KelReadFlash32(Handle, 0x1234 * 4, &dword), KEL_SUCCESS);
    // A dword is two little-endian words, the lower one first. The widening to 32 bits comes
    // before the shift, so the top bit does not land in a sign bit.
    EXPECT_EQ(dword, Word16(flash, 0x1234 * 4) | uint32_t{Word16(flash, 0x1234 * 4 + 2)} << 16);
    uint16_t word = 0;
    // A 16-bit read has to start at an even offset.
    EXPECT_EQ(KelReadFlash16(Handle, 0x101, &word), KEL_INVALID_PARAMETER);

    // A whole image with the Shadow RAM in bank 2; then a MAC address written goes to bank 2,
    // and the checksum recomputed in the flash holds for it.
    std::vector<uint8_t> image = SecondBankValid(flash);
    Reported.clear();
    ASSERT_EQ(KelWriteFlashImage(Handle, image.data(), static_cast<uint32_t>(image.size()), Record), KEL_SUCCESS);
    EXPECT_TRUE(DeviceFlash() == image);
    EXPECT_EQ(Reported.back(), 100u);
    const std::array<uint8_t, 6> mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(KelWriteMacAddressByIndex(Handle, MacLan, mac.data(), 0), KEL_SUCCESS);
    // Writing the address changes bytes the checksum covers, so it has to be recomputed
    // afterwards; the sum is checked word by word at the end of the test.
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    std::array<uint8_t, 6> port{};
    ASSERT_EQ(KelReadAdapterMacAddress(Handle, port.data()), KEL_SUCCESS) << "from the valid bank, not the firmware";
    EXPECT_EQ(port, mac);
    const std::vector<uint8_t> after = DeviceFlash();
    uint32_t lanAt = 0;
    ASSERT_EQ(KelGetTlvOffsetInBuffer(Handle, 0x10F, nullptr, 0, &lanAt), KEL_SUCCESS);
    // The record's offset is in words within a bank, so it is doubled and moved up by one bank
    // size to find the bytes in bank 2.
    const uint32_t inBank = sim::UvoSrBankSize + lanAt * 2;
    EXPECT_TRUE(std::equal(mac.begin(), mac.end(), after.begin() + inBank));
    // Bank 1 must still hold the address it had before; a write aimed at a fixed bank would have
    // changed it.
    EXPECT_TRUE(std::equal(after.begin() + lanAt * 2, after.begin() + lanAt * 2 + 6, flash.begin() + lanAt * 2))
        << "bank 1 left as it was";
    std::vector<uint16_t> words(Function().ShadowRamSize / 2);
    for (size_t i = 0; i < words.size(); i++) {
        // Gathers bank 2 as words, so the simulator's own checksum routine can judge the word the
        // library stored.
        words[i] = Word16(after, static_cast<uint32_t>(sim::UvoSrBankSize + 2 * i));
    }
    EXPECT_EQ(words[sim::UvoSrChecksum], sim::SimUvoShadowRamChecksum(words));
    ExpectNothingHeld();
}

TEST_P(UvoFlashUpdateSimTest, RegisterLevelImageWriteCutByPowerLossCanBeRepeated)
{
    if (GetParam() != JxOsFlags) {
        GTEST_SKIP() << "the native driver's register list does not reach the flash controller";
    }
    Open(BlankFlash);
    ASSERT_NE(Handle, nullptr);
    const std::vector<uint8_t> image = SecondBankValid(DeviceFlash());
    {
        // Function() gives a const reference to the live function, and the power loss has to be
        // armed on that object, not on a copy.
        sim::SimUvoDescription& uvo = const_cast<sim::SimFunction&>(Function()).Uvo;
        uvo.PowerLossArmed = true;
        uvo.PowerLossAfter = 700;  // in the middle of the erase
    }
    // Any failure will do here; which step meets the power loss depends on how far the erase has
    // come.
    EXPECT_NE(KelWriteFlashImage(Handle, image.data(), static_cast<uint32_t>(image.size()), nullptr), KEL_SUCCESS);
    std::string error;
    // The device is started again before the repeat. WithUvoDevice can fail on its own, so its
    // result is checked besides the reboot's.
    ASSERT_TRUE(sim::WithUvoDevice(Session(), Function(), [&](sim::SimUvoDevice& Device) {
        EXPECT_TRUE(sim::SimUvoFirmwareReboot(Device, &error)) << error;
    }, &error)) << error;
    // The repeat starts over from the erase and needs nothing from the interrupted attempt, so a
    // half-erased flash is no obstacle.
    ASSERT_EQ(KelWriteFlashImage(Handle, image.data(), static_cast<uint32_t>(image.size()), nullptr), KEL_SUCCESS);
    EXPECT_TRUE(DeviceFlash() == image);
    ExpectNothingHeld();
}

// ---- module updates and activation ----

constexpr std::array<uint8_t, 3> NewVersion = {1, 21, 0};

// The firmware the device runs and its pending activations, as it would report them.
struct Running {
    std::array<uint8_t, 3> Firmware{};
    // A bit mask: bit 0 is the NVM and bit 1 the option ROM, as FlagFourLeavesTheOptionRomOut
    // reads them.
    uint8_t Pending = 0;
};

// Adds what an update test compares: an image with a newer version, the version the device runs, a
// reboot, and a module taken either from an image or from the device's active bank.
class UvoModuleUpdateSimTest : public UvoFlashUpdateSimTest {
protected:
    // A combined image for the adapter, as vornsim image writes it, with the new firmware.
    std::vector<uint8_t> NewImage()
    {
        // Works on a copy, so filling in its description leaves the simulated adapter as it is.
        sim::SimFunction function = Function();
        function.Uvo = sim::UvoEffectiveDescription(function);
        sim::SimUvoImageOptions options;
        options.Firmware = NewVersion;
        return sim::SimUvoBuildFlashImage(function, options);
    }
    Running Device()
    {
        const std::filesystem::path directory = AdapterDirectory();
        sim::SimUvoDescription uvo = sim::UvoEffectiveDescription(Function());
        bool changed = false;
        // Reads the state from the files on disk, independently of what the library keeps about
        // the adapter.
        sim::SimUvoNvm nvm(directory, Function().NvmSize, Function().ShadowRamSize, uvo, changed);
        std::string error;
        EXPECT_TRUE(nvm.Open(&error)) << error;
        return {sim::SimUvoRunningFirmware(nvm, uvo).Firmware, nvm.State().PendingActivation};
    }
    void Reboot()
    {
        std::string error;
        ASSERT_TRUE(sim::WithUvoDevice(
            Session(), Function(),
            [&](sim::SimUvoDevice& Device) { EXPECT_TRUE(sim::SimUvoFirmwareReboot(Device, &error)) << error; },
            &error))
            << error;
    }
    // Module of the image (library number) as the device would take it.
    std::vector<uint8_t> ModuleOf(const std::vector<uint8_t>& FromImage, uint32_t Module)
    {
        void* data = nullptr;
        uint32_t size = 0;
        // The library call takes a non-const image, hence the cast. The bytes are copied out, so
        // the result does not depend on the image staying alive.
        EXPECT_EQ(KelGetModuleFromComboImage(Handle, Module, const_cast<uint8_t*>(FromImage.data()),
                                             static_cast<uint32_t>(FromImage.size()), &data, &size),
                  KEL_SUCCESS);
        const auto* bytes = static_cast<const uint8_t*>(data);
        return {bytes, bytes + size};
    }
    std::vector<uint8_t> ActiveModule(uint32_t Module)
    {
        uint32_t size = 0;
        EXPECT_EQ(KelGetFlashModuleSize(Handle, Module, &size), KEL_SUCCESS);
        std::vector<uint8_t> bytes(size);
        // The size comes from the device and the read starts at 0, so the result is the whole
        // active bank, with any erased rest behind the data.
        EXPECT_EQ(KelReadFlashModule(Handle, Module, 0, bytes.data(), size), KEL_SUCCESS);
        return bytes;
    }
};

TEST_P(UvoModuleUpdateSimTest, CombinedImageUpdatesActivatesAndBringsUpTheNewFirmware)
{
    Open();
    ASSERT_NE(Handle, nullptr);
    // Taken before the update, to show that the old version was another one and the match
    // afterwards means something.
    const Running before = Device();
    const std::vector<uint8_t> image = NewImage();
    Reported.clear();
    ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), 0x80, Record),
              KEL_SUCCESS);
    EXPECT_EQ(Reported.back(), 100u);
    const Running after = Device();
    EXPECT_NE(before.Firmware, NewVersion);
    EXPECT_EQ(after.Firmware, NewVersion) << "the EMP reset brought the new NVM bank up";
    EXPECT_EQ(after.Pending, 0) << "nothing is left pending after the reset";
    EXPECT_EQ(Session().Counters["uvo.resets.emp_busy_reads"], 3u) << "the reset status polled while the reset ran";
    // The update goes to the other bank and the activation makes that one active, so reading the
    // active bank shows both steps at once.
    EXPECT_TRUE(ActiveModule(ModuleNvm) == ModuleOf(image, ModuleNvm));
    EXPECT_TRUE(ActiveModule(ModuleNetlist) == ModuleOf(image, ModuleNetlist));
    ExpectNothingHeld();
}

TEST_P(UvoModuleUpdateSimTest, EarlyFirmwareKeepsTheDevicesAddressesInTheNvmModule)
{
    // Offset in bytes of the Shadow RAM copy inside the NVM module.
    constexpr uint32_t ShadowRamInModule = 704;
    struct Case {
        const char* Name;
        std::array<uint8_t, 3> Api;
        bool DebugNvm;
        uint32_t Flags;
        bool Kept;
    };
    // The first case meets every condition and the others each drop one of them: the flag, the API
    // version or the debug mode. So each condition is shown to be needed.
    const std::vector<Case> cases = {
        {"firmware 1.7, API 1.3, debug NVM, asked for", {1, 3, 4}, true, 0x100, true},
        {"not asked for", {1, 3, 4}, true, 0, false},
        {"another API", {1, 4, 0}, true, 0x100, false},
        {"no debug NVM", {1, 3, 4}, false, 0x100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open([&](sim::SimHost& Host) {
            NewFirmware(Host);
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus) {
                    // Set after NewFirmware, which would otherwise put its own version back.
                    function.Uvo.FirmwareVersion = {1, 7, 0};
                    function.Uvo.ApiVersion = c.Api;
                }
            }
        });
        ASSERT_NE(Handle, nullptr);
        uint32_t debugNvm = c.DebugNvm ? 1 : 0;
        // The mode is written straight into the simulated register, because the library reads it
        // from there during the update.
        ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(), true, sim::UVO_REG_NVM_MODE, &debugNvm));

        // The image's NVM module carries other LAN addresses than the device.
        std::vector<uint8_t> image = NewImage();
        void* data = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(KelGetModuleFromComboImage(Handle, ModuleNvm, image.data(), static_cast<uint32_t>(image.size()),
                                             &data, &size),
                  KEL_SUCCESS);
        uint8_t* shadow = static_cast<uint8_t*>(data) + ShadowRamInModule;
        uint32_t lanAt = 0;
        ASSERT_EQ(KelGetTlvOffsetInBuffer(Handle, 0x10F, nullptr, 0, &lanAt), KEL_SUCCESS);
        const std::vector<uint16_t> device = ShadowRam(Handle);
        // The record's word offset is doubled to reach its first byte. The flip makes the image's
        // byte differ from the one it had, so the two outcomes can be told apart.
        shadow[lanAt * 2] ^= 0xFF;
        // Saved before the update runs, so the expected value does not depend on what happens to
        // the image during the call.
        const uint8_t imageByte = shadow[lanAt * 2];

        ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), 0x80 | c.Flags,
                                             nullptr),
                  KEL_SUCCESS);
        const std::vector<uint8_t> written = ActiveModule(ModuleNvm);
        ASSERT_GT(written.size(), ShadowRamInModule + lanAt * 2);
        // Addresses kept: the low byte of the device's word, which is the byte at the even offset.
        // Otherwise the image's own byte has to arrive unchanged.
        EXPECT_EQ(written[ShadowRamInModule + lanAt * 2], c.Kept ? static_cast<uint8_t>(device[lanAt]) : imageByte);
        ExpectNothingHeld();
        Close();
    }
}

TEST_P(UvoModuleUpdateSimTest, FlagFourLeavesTheOptionRomOut)
{
    Open();
    ASSERT_NE(Handle, nullptr);
    std::vector<uint8_t> image = NewImage();
    // Read before the update, as the bytes that must still be there afterwards.
    const std::vector<uint8_t> orom = ActiveModule(ModuleOrom);
    // The image's option ROM differs, so writing it would show.
    uint32_t oromAt = 0;
    void* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(KelGetModuleFromComboImage(Handle, ModuleOrom, image.data(), static_cast<uint32_t>(image.size()), &data,
                                         &size),
              KEL_SUCCESS);
    oromAt = static_cast<uint32_t>(static_cast<uint8_t*>(data) - image.data());
    image[oromAt + 0x40] ^= 0xFF;
    // 0x04 leaves the option ROM out. 0x20000 keeps the new firmware waiting for a reset, which
    // the combined update above, without it, carried out itself.
    ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), 0x80 | 0x04 | 0x20000,
                                         nullptr),
              KEL_SUCCESS);
    EXPECT_TRUE(ActiveModule(ModuleOrom) == orom);
    EXPECT_EQ(Device().Pending & 0x2, 0) << "the option ROM is not activated";
    // This bit shows that the update did run; an unchanged option ROM alone could also mean that
    // nothing was written.
    EXPECT_NE(Device().Pending & 0x1, 0) << "the NVM is, with the firmware left to the next reset";
    uint32_t level = 0;
    ASSERT_EQ(KelGetRequiredResetLevel(Handle, &level), KEL_SUCCESS);
    EXPECT_EQ(level, 4u) << "EMPR, as the firmware answered with EMPR asked for";
    ExpectNothingHeld();
}

TEST_P(UvoModuleUpdateSimTest, SingleModulePagesMergesAndFailures)
{
    Open();
    ASSERT_NE(Handle, nullptr);
    // 5000 bytes: a page of 4096 and one of 904, then the netlist bank activated.
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_EQ(KelUpdateFlashModule(Handle, ModuleNetlist, data.data(), static_cast<uint32_t>(data.size())),
              KEL_SUCCESS);
    std::vector<uint8_t> netlist = ActiveModule(ModuleNetlist);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), netlist.begin()));
    // The module is larger than the data, and what lies behind it is the erased bank, which reads
    // 0xFF.
    EXPECT_TRUE(std::all_of(netlist.begin() + 5000, netlist.end(), [](uint8_t Byte) { return Byte == 0xFF; }));

    // Data at 0x100 inside the module: the whole module is written with it merged in.
    const std::array<uint8_t, 16> patch = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Called through the adapter's operation table, since the offset and the flags are arguments
    // KelUpdateFlashModule does not have.
    ASSERT_EQ(Handle->Operations.KelUpdateFlashModuleEx(Handle, ModuleNetlist, 0x100, patch.data(), 16, 0x4080),
              KEL_SUCCESS);
    // The expected module is built the same way: the old content with 16 bytes replaced from
    // 0x100.
    std::copy(patch.begin(), patch.end(), netlist.begin() + 0x100);
    EXPECT_TRUE(ActiveModule(ModuleNetlist) == netlist);

    // A failing update names the module: 0xC86A2F00 | 13.
    EXPECT_EQ(Handle->Operations.KelUpdateFlashModuleEx(Handle, ModuleNetlist, 0x10000, patch.data(), 16, 0x80),
              0xC86A2F0Du);
    // The low byte of the status is the module number, so module 0 gives the bare 0xC86A2F00.
    EXPECT_EQ(Handle->Operations.KelUpdateFlashModuleEx(Handle, 0, 0, patch.data(), 16, 0x80), 0xC86A2F00u);
    ExpectNothingHeld();
}

TEST_P(UvoModuleUpdateSimTest, PageWriteBusyFourTimesEndsTheUpdate)
{
    // Each answer the update sees busy is ten of the firmware's: the send layer retries first.
    struct Case {
        uint32_t Busy;
        KEL_STATUS Status;
    };
    // Three tries use up 30 busy answers. With 39, the fourth try meets nine more and its tenth
    // send succeeds; with 40 the fourth try is busy to its end and the update fails.
    for (const Case& c : {Case{39, KEL_SUCCESS}, Case{40, 0xC86A2F0D}}) {
        SCOPED_TRACE(c.Busy);
        Close();
        Open([&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus) {
                    // The full description is put in place first, because assigning it later would
                    // wipe the busy count.
                    function.Uvo = sim::UvoEffectiveDescription(function);
                    function.Uvo.Nvm.NvmUpdateBusy = c.Busy;
                }
            }
        });
        ASSERT_NE(Handle, nullptr);
        std::vector<uint8_t> data(5000, 0x5A);
        EXPECT_EQ(KelUpdateFlashModule(Handle, ModuleNetlist, data.data(), 5000), c.Status);
        // The count has run down to zero, so in the failing case too the update made all four
        // tries before it gave up.
        EXPECT_EQ(sim::SimUvoNvmKnobsOf(Session(), Function())->NvmUpdateBusy, 0u);
        ExpectNothingHeld();
    }
}

TEST_P(UvoModuleUpdateSimTest, PowerLossAtAnyFlashOperationKeepsTheOldFirmware)
{
    if (GetParam() != NativeOsFlags) {
        GTEST_SKIP() << "one driver is enough for the flash operations' order";
    }
    Open(NewFirmware);
    ASSERT_NE(Handle, nullptr);
    const std::array<uint8_t, 3> old = Device().Firmware;
    // Built once from the device before the first cut; each round then writes the same bytes.
    const std::vector<uint8_t> nvm = ModuleOf(NewImage(), ModuleNvm);
    // The NVM module: 64 sector erases, 64 page programs, then the activation.
    for (uint32_t cut : {0u, 1u, 40u, 63u, 64u, 65u, 100u, 127u, 128u}) {
        SCOPED_TRACE(cut);
        sim::SimUvoDescription& uvo = const_cast<sim::SimFunction&>(Function()).Uvo;
        uvo.PowerLossArmed = true;
        uvo.PowerLossAfter = cut;
        EXPECT_NE(KelUpdateFlashModule(Handle, ModuleNvm, nvm.data(), static_cast<uint32_t>(nvm.size())), KEL_SUCCESS);
        // Disarmed before the reboot, so that the restart and the next round begin with working
        // power.
        uvo.PowerLossArmed = false;
        Reboot();
        // The running bank is not touched until the activation, so a cut at any of these points
        // brings the old version back.
        EXPECT_EQ(Device().Firmware, old) << "the old bank stays active";
        EXPECT_EQ(Device().Pending, 0);
    }
    // After nine interrupted attempts a complete one still works, so none of them left the
    // inactive bank unusable.
    ASSERT_EQ(KelUpdateFlashModule(Handle, ModuleNvm, nvm.data(), static_cast<uint32_t>(nvm.size())), KEL_SUCCESS);
    Reboot();
    EXPECT_EQ(Device().Firmware, NewVersion);
    ExpectNothingHeld();
}

// ---- security revisions and signed modules ----

TEST_P(UvoModuleUpdateSimTest, MinimumSecurityRevisionsRiseToTheModulesInTheFlash)
{
    Open([](sim::SimHost& Host) {
        NewFirmware(Host);
        for (sim::SimFunction& function : Host.Functions) {
            // Signed netlists are switched on for this adapter alone; the next test shows the
            // refusal without it.
            function.Uvo.Nvm.NetlistAuth = function.Bus == Bus;
        }
    });
    ASSERT_NE(Handle, nullptr);
    // A mask without a known module bit is refused, and so is an empty one.
    EXPECT_EQ(KelUpdateMinimalSecurityRevision(Handle, 0x8000), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelUpdateMinimalSecurityRevision(Handle, 0), KEL_INVALID_PARAMETER);

    ASSERT_EQ(KelUpdateMinimalSecurityRevision(Handle, 0x4000 | 0x80 | 0x2000), KEL_SUCCESS);
    uint32_t at = 0;
    std::array<uint16_t, 5> minimum{};
    ASSERT_EQ(KelGetTlvOffsetInBuffer(Handle, 0x130, nullptr, 0, &at), KEL_SUCCESS);
    ASSERT_EQ(KelReadEepromBuffer16(Handle, at, 5, minimum.data()), KEL_SUCCESS);
    // The first word has a bit for each minimum that is set, here both. Each revision then takes
    // two words, low half first, with the NVM's before the option ROM's.
    EXPECT_EQ(minimum, (std::array<uint16_t, 5>{0x3, sim::UvoNvmSrev, 0, sim::UvoOromSrev, 0}));
    std::array<uint16_t, 3> netlist{};
    ASSERT_EQ(KelGetTlvOffsetInBuffer(Handle, 0x146, nullptr, 0, &at), KEL_SUCCESS);
    ASSERT_EQ(KelReadEepromBuffer16(Handle, at, 3, netlist.data()), KEL_SUCCESS);
    // The netlist has a record of its own, with one flag bit and a single two-word revision.
    EXPECT_EQ(netlist, (std::array<uint16_t, 3>{0x1, sim::UvoNetlistSrev, 0}));
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS) << "committed";
    EXPECT_TRUE(KelIsFlashModuleSigned(Handle, ModuleNetlist));
    EXPECT_TRUE(KelIsFlashModuleSigned(Handle, ModuleNvm));
    EXPECT_FALSE(KelIsFlashModuleSigned(Handle, 0));
    ExpectNothingHeld();
}

TEST_P(UvoModuleUpdateSimTest, NetlistRevisionNeedsAuthenticationAndAnUnsignedNetlistShows)
{
    Open(NewFirmware);
    ASSERT_NE(Handle, nullptr);
    // 0x2000 asks for the netlist, which this device does not authenticate, so the request fails
    // with a status of its own.
    EXPECT_EQ(KelUpdateMinimalSecurityRevision(Handle, 0x2000), 0xC86A2E02u);
    // A netlist whose hash is zeros is unsigned.
    sim::SimFunction function = Function();
    // Only the local copy gets the full description; it is needed for building an image that fits
    // this device.
    function.Uvo = sim::UvoEffectiveDescription(function);
    sim::SimUvoImageOptions options;
    options.UnsignedNetlist = true;
    const std::vector<uint8_t> netlist = ModuleOf(sim::SimUvoBuildFlashImage(function, options), ModuleNetlist);
    ASSERT_EQ(KelUpdateFlashModule(Handle, ModuleNetlist, netlist.data(), static_cast<uint32_t>(netlist.size())),
              KEL_SUCCESS);
    EXPECT_FALSE(KelIsFlashModuleSigned(Handle, ModuleNetlist));
    ExpectNothingHeld();
}

TEST_P(UvoModuleUpdateSimTest, OptInFollowsTheFirmwareVersion)
{
    struct Case {
        std::array<uint8_t, 3> Firmware;
        bool OptIn;
    };
    // The limit is 2.1. Version 3.0 has a smaller minor number than that and still passes, so the
    // major number has to be compared first.
    for (const Case& c : {Case{{2, 0, 9}, false}, Case{{2, 1, 0}, true}, Case{{3, 0, 0}, true}}) {
        SCOPED_TRACE(int{c.Firmware[0]} * 10 + c.Firmware[1]);
        Open([&](sim::SimHost& Host) {
            NewFirmware(Host);
            for (sim::SimFunction& function : Host.Functions) {
                function.Uvo.FirmwareVersion = c.Firmware;
            }
        });
        ASSERT_NE(Handle, nullptr);
        EXPECT_EQ(KelIsOptInSupported(Handle), c.OptIn);
        Close();
    }
}

// ---- image validation ----

constexpr uint32_t CheckSrev = 0x01;
// Four bits, 0x04 to 0x20, one for each comparison in the order named.
constexpr uint32_t CheckFields = 0x3C;  // LAD module ID, size, device ID, signing key

class UvoImageValidationSimTest : public UvoModuleUpdateSimTest {
protected:
    // Firmware with opt-in (2.1), and what Change adds to the adapter's description.
    void OpenWith(const std::function<void(sim::SimUvoDescription&)>& Change = {})
    {
        Open([&](sim::SimHost& Host) {
            NewFirmware(Host);
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus) {
                    function.Uvo.FirmwareVersion = {2, 1, 0};
                    // The caller's change comes after the version, so it could replace that as
                    // well. An empty function is allowed and skipped.
                    if (Change) {
                        Change(function.Uvo);
                    }
                }
            }
        });
        ASSERT_NE(Handle, nullptr);
    }
    std::vector<uint8_t> Image(const sim::SimUvoImageOptions& Options = {})
    {
        // The image is built from the device's present description, so by default it matches it;
        // the options then bring in the one difference a test is about.
        sim::SimFunction function = Function();
        function.Uvo = sim::UvoEffectiveDescription(function);
        return sim::SimUvoBuildFlashImage(function, Options);
    }
    KEL_STATUS Validate(uint32_t Flags, const std::vector<uint8_t>& Image)
    {
        return KelValidateImageForUpdate(Handle, Flags, Image.data(), static_cast<uint32_t>(Image.size()));
    }
};

TEST_P(UvoImageValidationSimTest, ModulesMustMatchTheDeviceAndKeepTheirRevision)
{
    OpenWith();
    EXPECT_EQ(Validate(CheckSrev | CheckFields | 0x40, Image()), KEL_SUCCESS);
    sim::SimUvoImageOptions other;
    other.DeviceId = 0x1591;
    EXPECT_EQ(Validate(CheckFields, Image(other)), 0xC86A2010u) << "the device-ID comparison";
    // 0x0C selects the first two comparisons and leaves out the device ID, so the same foreign
    // image passes.
    EXPECT_EQ(Validate(0x0C, Image(other)), KEL_SUCCESS) << "LAD module ID and size still match";
    sim::SimUvoImageOptions equal;
    // A revision equal to the device's is accepted; only a lower one is refused, as the next case
    // shows.
    equal.Srev = sim::UvoNvmSrev;
    EXPECT_EQ(Validate(CheckSrev, Image(equal)), KEL_SUCCESS);
    sim::SimUvoImageOptions lower;
    lower.Srev = 1;
    const std::vector<uint8_t> older = Image(lower);
    EXPECT_EQ(Validate(CheckSrev, older), 0xC86A205Au);
    EXPECT_EQ(Validate(CheckFields, older), KEL_SUCCESS) << "no revision check without its flag";
    // The same image's NVM module, checked by itself, must give the verdict the whole image got.
    std::vector<uint8_t> nvm = ModuleOf(older, ModuleNvm);
    EXPECT_EQ(KelValidateModuleForUpdate(Handle, ModuleNvm, CheckSrev, nvm.data(), static_cast<uint32_t>(nvm.size())),
              0xC86A205Au);
    EXPECT_EQ(KelValidateModuleForUpdate(Handle, ModuleNvm, CheckSrev, nvm.data(), static_cast<uint32_t>(nvm.size()) - 1),
              0xC86A2010u) << "a module of another size";
    ExpectNothingHeld();
}

TEST_P(UvoImageValidationSimTest, DisabledSecurityCheckAcceptsALowerRevision)
{
    OpenWith([](sim::SimUvoDescription& Uvo) { Uvo.Nvm.SecurityCheckDisabled = true; });
    // Starts at 0, so the 1 expected has to come from the call.
    uint8_t disabled = 0;
    ASSERT_EQ(KelIsFlashSecurityCheckDisabled(Handle, &disabled), KEL_SUCCESS);
    EXPECT_EQ(disabled, 1);
    sim::SimUvoImageOptions lower;
    lower.Srev = 1;
    EXPECT_EQ(Validate(CheckSrev, Image(lower)), KEL_SUCCESS);
    ExpectNothingHeld();
}

TEST_P(UvoImageValidationSimTest, WithoutOptInSignedModulesAreRefused)
{
    Open([](sim::SimHost& Host) {
        NewFirmware(Host);
        for (sim::SimFunction& function : Host.Functions) {
            function.Uvo.FirmwareVersion = {2, 0, 9};
        }
    });
    ASSERT_NE(Handle, nullptr);
    // On firmware without opt-in the revision check cannot be done and refuses the image, even one
    // built for this device. The field comparisons do not depend on it and pass.
    EXPECT_EQ(Validate(CheckSrev, Image()), 0xC86A2FFFu);
    EXPECT_EQ(Validate(CheckFields, Image()), KEL_SUCCESS);
    ExpectNothingHeld();
}

TEST_P(UvoImageValidationSimTest, UnsignedNetlistPassesUntilTheDeviceOptsIn)
{
    OpenWith([](sim::SimUvoDescription& Uvo) { Uvo.Nvm.NetlistAuth = true; });
    sim::SimUvoImageOptions unsignedNetlist;
    unsignedNetlist.UnsignedNetlist = true;
    const std::vector<uint8_t> image = Image(unsignedNetlist);
    // The same image is judged twice in this test, and the update of the minimum in between is the
    // one thing that changes the verdict.
    EXPECT_EQ(Validate(CheckSrev | CheckFields, image), KEL_SUCCESS) << "not opted in";
    ASSERT_EQ(KelUpdateMinimalSecurityRevision(Handle, 0x2000), KEL_SUCCESS);  // opts the netlist in
    EXPECT_EQ(Validate(CheckSrev | CheckFields, image), 0xC86A205Fu);
    EXPECT_EQ(Validate(CheckSrev | CheckFields, Image()), KEL_SUCCESS) << "a signed netlist of the same revision";
    ExpectNothingHeld();
}

TEST_P(UvoImageValidationSimTest, OptedInNetlistRevisionAgainstTheFlashOrTheFactorySettings)
{
    OpenWith([](sim::SimUvoDescription& Uvo) { Uvo.Nvm.NetlistAuth = true; });
    ASSERT_EQ(KelUpdateMinimalSecurityRevision(Handle, 0x2000), KEL_SUCCESS);  // opted in at the netlist's revision
    // Builds a whole image with the wanted revision and takes the netlist out of it, so the module
    // is laid out as in a real update.
    const auto netlistOf = [&](uint32_t Srev) {
        sim::SimUvoImageOptions options;
        options.Srev = Srev;
        return ModuleOf(Image(options), ModuleNetlist);
    };
    const auto check = [&](const std::vector<uint8_t>& Netlist) {
        return KelValidateModuleForUpdate(Handle, ModuleNetlist, CheckSrev, Netlist.data(),
                                          static_cast<uint32_t>(Netlist.size()));
    };
    // A signed netlist in the flash: the lower of its revision and the record's minimum.
    EXPECT_EQ(check(netlistOf(sim::UvoNetlistSrev - 1)), 0xC86A205Au);
    EXPECT_EQ(check(netlistOf(sim::UvoNetlistSrev)), KEL_SUCCESS);
    // An unsigned one in the flash: the factory settings' minimum (1) counts as well.
    sim::SimUvoImageOptions unsignedNetlist;
    unsignedNetlist.UnsignedNetlist = true;
    std::vector<uint8_t> current = ModuleOf(Image(unsignedNetlist), ModuleNetlist);
    // Puts the unsigned netlist into the flash, which takes its revision out of the comparison;
    // from here on revision 1 is accepted.
    ASSERT_EQ(KelUpdateFlashModule(Handle, ModuleNetlist, current.data(), static_cast<uint32_t>(current.size())),
              KEL_SUCCESS);
    EXPECT_EQ(check(netlistOf(1)), KEL_SUCCESS);
    // With the factory minimum of 1, revision 0 is the first one below the limit.
    EXPECT_EQ(check(netlistOf(0)), 0xC86A205Au);
    ExpectNothingHeld();
}

// Tests are run for the fixture named here only; deriving from a fixture does not repeat its
// tests, so each of the three needs its own instantiation. The names replace the bare index in the
// test names.
INSTANTIATE_TEST_SUITE_P(Drivers, UvoImageValidationSimTest, ::testing::Values(NativeOsFlags, JxOsFlags),
                         [](const ::testing::TestParamInfo<uint32_t>& Info) {
                             return Info.param == NativeOsFlags ? "Native" : "Diagnostic";
                         });

INSTANTIATE_TEST_SUITE_P(Drivers, UvoModuleUpdateSimTest, ::testing::Values(NativeOsFlags, JxOsFlags),
                         [](const ::testing::TestParamInfo<uint32_t>& Info) {
                             return Info.param == NativeOsFlags ? "Native" : "Diagnostic";
                         });

// ---- firmware log and debug dump ----

TEST_P(UvoFlashUpdateSimTest, FirmwareLogConfigurationLevelsAndPolledData)
{
    Open();
    ASSERT_NE(Handle, nullptr);
    KEL_FW_LOG_CONFIGURATION cfg{};
    // Zero could be taken for a level, so every entry is marked unset first and just the ones
    // assigned below are asked for.
    std::fill(std::begin(cfg.Level), std::end(cfg.Level), KEL_FW_LOG_LEVEL_UNSET);
    cfg.Transport = KEL_FW_LOG_TRANSPORT_POLLING;
    cfg.Resolution = 129;
    EXPECT_EQ(KelSetFwLogConfiguration(Handle, &cfg), 0xC86A0A02u) << "resolution beyond 128";
    cfg.Resolution = 10;
    cfg.Level[31] = 4;
    cfg.Level[22] = 3;  // no firmware module behind it
    // The level for entry 22 does not make the call fail; it is dropped, and reading back shows
    // the entry as unset.
    ASSERT_EQ(KelSetFwLogConfiguration(Handle, &cfg), KEL_SUCCESS);
    KEL_FW_LOG_CONFIGURATION read{};
    ASSERT_EQ(KelGetFwLogConfiguration(Handle, &read), KEL_SUCCESS);
    EXPECT_EQ(read.Level[31], 4u);
    EXPECT_EQ(read.Level[22], KEL_FW_LOG_LEVEL_UNSET);
    EXPECT_EQ(read.ReportedModules, 31u);
    EXPECT_EQ(read.Resolution, 10u);
    EXPECT_EQ(read.Transport, KEL_FW_LOG_TRANSPORT_POLLING);

    // Polled data in two pieces; the registration has nothing to do when polling.
    EXPECT_EQ(KelStartFwLogAcquisition(Handle), KEL_SUCCESS);
    std::array<uint8_t, 64> data{};
    // Goes in as the room in data and comes back as the number of bytes received.
    uint16_t size = static_cast<uint16_t>(data.size());
    ASSERT_EQ(KelAcquireFwLogs(Handle, data.data(), &size), KEL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.data()), size), "log data set 0 part 1");
    EXPECT_EQ(KelResetFwLog(Handle), KEL_SUCCESS);

    // Events need a queue of the host's own: the Tools queue has none.
    cfg.Transport = KEL_FW_LOG_TRANSPORT_EVENTS;
    ASSERT_EQ(KelSetFwLogConfiguration(Handle, &cfg), KEL_SUCCESS);
    // The transport can be stored through the Tools queue, but starting the acquisition then fails
    // because no events could arrive.
    EXPECT_EQ(KelStartFwLogAcquisition(Handle), 0xC86A0005u);
    ExpectNothingHeld();
}

TEST_P(UvoFlashUpdateSimTest, DebugDumpClustersAndChunks)
{
    Open();
    ASSERT_NE(Handle, nullptr);
    bool available = false;
    ASSERT_EQ(KelIsFwDebugDumpClusterAvailable(Handle, 17, &available), KEL_SUCCESS);
    EXPECT_TRUE(available);
    uint32_t id = 0;
    ASSERT_EQ(KelGetFwDebugDumpClusterId(Handle, 17, &id), KEL_SUCCESS);
    // The library's index and the firmware's cluster ID are different numbers: index 17 is cluster
    // 22.
    EXPECT_EQ(id, 22u);
    // 17 is the last index, so 18 is a parameter error. Index 4 below is valid but its cluster is
    // absent, which is a successful call with the answer false.
    EXPECT_EQ(KelIsFwDebugDumpClusterAvailable(Handle, 18, &available), KEL_INVALID_PARAMETER);
    ASSERT_EQ(KelIsFwDebugDumpClusterAvailable(Handle, 4, &available), KEL_SUCCESS);
    EXPECT_FALSE(available);

    std::array<uint8_t, 256> chunk{};
    bool more = true;
    uint32_t length = 0;
    EXPECT_EQ(KelAcquireFwDebugDump(Handle, chunk.data(), &length, &more, nullptr, nullptr), 0xC86A0005u)
        << "not initialised";
    ASSERT_EQ(KelInitializeFwDebugDump(Handle, 1), KEL_SUCCESS);
    uint32_t chunks = 0;
    do {
        // Set again in each round, because the call replaces it with the size of the chunk it
        // delivered.
        length = static_cast<uint32_t>(chunk.size());
        ASSERT_EQ(KelAcquireFwDebugDump(Handle, chunk.data(), &length, &more, nullptr, nullptr), KEL_SUCCESS);
        // The limit of 100 keeps a dump that does not end from hanging the test; the exact count
        // is checked below.
        chunks++;
    } while (more && chunks < 100);
    EXPECT_EQ(chunks, 6u) << "three tables of two chunks";
    EXPECT_EQ(KelAcquireFwDebugDump(Handle, chunk.data(), &length, &more, nullptr, nullptr), 0xC86A0005u)
        << "the completed dump needs a new initialisation";
    ExpectNothingHeld();
}

TEST_P(UvoFlashUpdateSimTest, FullDebugDumpIsWalkedByTheCaller)
{
    struct Case {
        bool FullDump;
        bool Stuck;
        KEL_STATUS First;
    };
    // Without the capability the call is refused, and a dump whose position does not move on is
    // reported as an error. Only the third case goes on to walk the dump.
    for (const Case& c : {Case{false, false, 0xC86A0005}, Case{true, true, 0xC86A0A02}, Case{true, false, KEL_SUCCESS}}) {
        SCOPED_TRACE(c.FullDump ? (c.Stuck ? "stuck" : "full") : "no capability");
        Close();
        Open([&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus) {
                    function.Uvo = sim::UvoEffectiveDescription(function);
                    function.Uvo.Nvm.FullDump = c.FullDump;
                    function.Uvo.Nvm.DumpStuck = c.Stuck;
                }
            }
        });
        ASSERT_NE(Handle, nullptr);
        std::array<uint8_t, 256> chunk{};
        uint32_t length = static_cast<uint32_t>(chunk.size());
        bool more = false;
        uint16_t cluster = 0;
        uint16_t table = 0;
        uint32_t index = 0;
        // No initialisation is needed here: cluster, table and index are the caller's, start at
        // zero and are updated by the call, so the same variables have to go back in unchanged.
        EXPECT_EQ(KelAcquireFullFwDebugDump(Handle, chunk.data(), &length, &more, &cluster, &table, &index), c.First);
        // The first call has already delivered a chunk.
        uint32_t chunks = 1;
        while (c.First == KEL_SUCCESS && more && chunks < 100) {
            length = static_cast<uint32_t>(chunk.size());
            ASSERT_EQ(KelAcquireFullFwDebugDump(Handle, chunk.data(), &length, &more, &cluster, &table, &index),
                      KEL_SUCCESS);
            chunks++;
        }
        if (c.First == KEL_SUCCESS) {
            EXPECT_EQ(chunks, 10u * 3 * 2) << "ten clusters of three tables of two chunks";
            EXPECT_EQ(length, 64u);
            // After the last chunk the three position values are back at zero, ready for another
            // dump.
            EXPECT_EQ(cluster, 0u);
            EXPECT_EQ(table, 0u);
            EXPECT_EQ(index, 0u);
        }
        ExpectNothingHeld();
    }
}

TEST_P(UvoFlashUpdateSimTest, EndOfManufacturingFollowsThePasswordWord)
{
    Open();
    ASSERT_NE(Handle, nullptr);
    bool done = false;
    ASSERT_EQ(KelIsEomDone(Handle, &done), KEL_SUCCESS);
    EXPECT_TRUE(done);
    {
        // The block closes the stream, so the changed byte is in the file before the library asks
        // again. AdapterDirectory writes the session out first, so the change is not overwritten
        // by older pending data.
        std::fstream flash(AdapterDirectory() / sim::UvoFlashFile, std::ios::in | std::ios::out | std::ios::binary);
        flash.seekp(sim::UvoFactoryOffset + 4);
        flash.put(0x00);
    }
    // The answer changes on an open adapter, so it is read from the flash at each call and not
    // kept.
    ASSERT_EQ(KelIsEomDone(Handle, &done), KEL_SUCCESS);
    EXPECT_FALSE(done);
    ExpectNothingHeld();
}

// ---- the external PHY's NVM and GPIO pins ----

TEST_P(UvoFlashUpdateSimTest, ExternalPhyNvmWordsAndGpioPins)
{
    Open([](sim::SimHost& Host) {
        NewFirmware(Host);
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == Bus) {
                function.Uvo.ExternalPhy.PartNumber = sim::SimPhyPartSbus;
            }
        }
    });
    ASSERT_NE(Handle, nullptr);
    std::array<uint8_t, 20> nvm{};
    const uint64_t start = Session().Host.VirtualNanoseconds;
    ASSERT_EQ(KelReadTopologyDeviceNvm(Handle, nvm.data(), 20), KEL_SUCCESS);
    // 20 bytes are two whole 8-byte words and a rest of 4, so two waits of 60 seconds pass. They
    // run on the virtual clock and cost the test no real time.
    EXPECT_GE(Session().Host.VirtualNanoseconds - start, 120'000'000'000ull) << "a minute after each whole word";
    for (size_t at = 0; at < nvm.size(); at++) {
        // The simulated part's content follows this formula, so a piece read from the wrong place
        // would show.
        EXPECT_EQ(nvm[at], static_cast<uint8_t>(at * 13 + 7)) << at;
    }
    // One read takes 1 to 8 bytes; 0 and 9 lie just outside.
    EXPECT_EQ(KelReadDataFromTopologyDevice(Handle, nvm.data(), 0, 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadDataFromTopologyDevice(Handle, nvm.data(), 9, 0), KEL_INVALID_PARAMETER);
    uint32_t versioning = 0;
    ASSERT_EQ(KelGetPhyFwVersioning(Handle, 0x77, &versioning), KEL_SUCCESS);
    EXPECT_EQ(versioning, 255u) << "no image for that part";

    // The GPIO pin of the PHY-ID EEPROM's write protection, written and read back.
    uint16_t controller = 0;
    uint8_t pin = 0;
    ASSERT_EQ(KelGetGpioNode(Handle, 0, 0x48, 11, &controller, &pin), KEL_SUCCESS);
    EXPECT_EQ(controller, 0x0310);
    EXPECT_EQ(pin, 3);
    ASSERT_EQ(KelSetGpioPinValue(Handle, controller, pin, false), KEL_SUCCESS);
    // Starts as true, so the false expected must have been read back from the pin.
    bool value = true;
    ASSERT_EQ(KelGetGpioPinValue(Handle, controller, pin, &value), KEL_SUCCESS);
    EXPECT_FALSE(value);
    EXPECT_EQ(KelGetGpioNode(Handle, 0, 0x48, 12, &controller, &pin), 0xC86A1035u) << "no such pin";
    ExpectNothingHeld();
}

TEST_P(UvoFlashUpdateSimTest, SpdmAddressAndCertificateSlots)
{
    Open();
    ASSERT_NE(Handle, nullptr);
    std::array<uint8_t, 128> url{};
    // Capacity on the way in, length of the address on the way out; the text is built from that
    // length and needs no terminator.
    uint16_t size = static_cast<uint16_t>(url.size());
    ASSERT_EQ(KelGetSpdmUrl(Handle, url.data(), &size), KEL_SUCCESS);
    // rfind with position 0 looks at the start of the string alone, so this tests for the prefix.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(url.data()), size).rfind("https://", 0), 0u);
    std::vector<uint8_t> certificate(4096, 0x30);
    EXPECT_EQ(KelProgramSpdmCert(Handle, certificate.data(), 4096, 3), KEL_SUCCESS);
    EXPECT_EQ(KelProgramSpdmCert(Handle, certificate.data(), 4096, 4), KEL_INVALID_PARAMETER) << "slots 0-3";
    // The vector really grows to 4097 bytes, so the size passed stays true to the memory behind
    // it.
    certificate.push_back(0);
    EXPECT_EQ(KelProgramSpdmCert(Handle, certificate.data(), 4097, 0), KEL_INVALID_PARAMETER) << "4096 bytes at most";
    ExpectNothingHeld();
}

// ---- update preparation ----

using Component = sim::SimUvoFirmwareState::Component;

// The component tables the firmware was handed, with their transfer flags.
std::vector<Component> HandedOver(const std::filesystem::path& Directory, const sim::SimFunction& Function)
{
    // Reads the firmware's state from the files. The callers pass AdapterDirectory(), which writes
    // the session out just before.
    sim::SimUvoDescription uvo = sim::UvoEffectiveDescription(Function);
    bool changed = false;
    sim::SimUvoNvm nvm(Directory, Function.NvmSize, Function.ShadowRamSize, uvo, changed);
    std::string error;
    EXPECT_TRUE(nvm.Open(&error)) << error;
    return nvm.State().Components;
}

void UnifiedUpdate(sim::SimHost& Host)
{
    for (sim::SimFunction& function : Host.Functions) {
        if (function.Bus == Bus) {
            if (!function.Uvo.Present) {
                function.Uvo = sim::UvoDefaultDescription(function.DeviceId);
            }
            function.Uvo.Nvm.UnifiedUpdate = true;
        }
    }
}

constexpr uint32_t Uniform = 0x400000;

TEST_P(UvoFlashUpdateSimTest, UpdatePreparationHandsOverTheComponentsTheFlagsKeep)
{
    Open(UnifiedUpdate);
    ASSERT_NE(Handle, nullptr);
    std::array<uint8_t, 40> tables{};
    std::array<uint8_t, 24> data{};
    // Components present (bit i for component i) and their sizes 8, 16, 12.
    auto package = [&](uint32_t Present) {
        // The record points into tables and data of the test, which outlive it, so returning it by
        // value is fine.
        KEL_UPDATE_PACKAGE record{};
        const std::array<uint16_t, 3> sizes{8, 16, 12};
        // The tables lie one after another at offsets 0, 8 and 24 and take 36 of the 40 bytes. An
        // absent component keeps its place, so the offsets do not depend on Present.
        uint16_t at = 0;
        for (uint32_t i = 0; i < 3; i++) {
            record.Components[i] = {tables.data() + at, sizes[i], static_cast<uint8_t>((Present >> i) & 1)};
            // 0xEE is no answer the firmware gives here, so a response still holding it belongs to
            // a component that was not sent.
            record.Responses[i] = {0xEE, 0xEE};
            at = static_cast<uint16_t>(at + sizes[i]);
        }
        record.PackageData = data.data();
        record.PackageDataSize = static_cast<uint16_t>(data.size());
        return record;
    };
    struct Case {
        const char* Name;
        uint32_t Present;
        uint32_t Flags;
        std::vector<Component> Sent;
    };
    // The first number of a sent component is its transfer flag: 1 for the first, 2 in the middle,
    // 4 for the last, and 5 = 1 | 4 for the only one. A component left out still counts, so with
    // 0x800 the third goes out as 2 and not as 4.
    const std::vector<Case> cases = {
        {"all three: first, middle, last", 7, Uniform, {{1, 8}, {2, 16}, {4, 12}}},
        {"the only one", 2, Uniform, {{5, 16}}},
        {"flag 0x4 leaves the first out", 3, Uniform | 0x4, {{1, 16}}},
        {"flag 0x800 leaves the second out, still counted", 7, Uniform | 0x800, {{1, 8}, {2, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KEL_UPDATE_PACKAGE record = package(c.Present);
        ASSERT_EQ(KelPrepareUpdate(Handle, &record, sizeof(record), nullptr, 0, false, c.Flags), KEL_SUCCESS);
        EXPECT_EQ(HandedOver(AdapterDirectory(), Function()), c.Sent);
        for (uint32_t i = 0; i < 3; i++) {
            // Repeats the rule of the flags: a component is sent when it is present and its own
            // flag does not leave it out.
            const bool sent = ((c.Present >> i) & 1) != 0 && !(i == 0 && (c.Flags & 0x4) != 0) &&
                              !(i == 1 && (c.Flags & 0x800) != 0);
            EXPECT_EQ(record.Responses[i].Response, sent ? 0 : 0xEE) << "component " << i;
        }
    }
    ExpectNothingHeld();
}

TEST_P(UvoFlashUpdateSimTest, UpdatePreparationRefusesBadRecordsAndImages)
{
    Open(UnifiedUpdate);
    ASSERT_NE(Handle, nullptr);
    std::array<uint8_t, 8> table{};
    std::array<uint8_t, 8> data{};
    KEL_UPDATE_PACKAGE good{};
    good.Components[0] = {table.data(), 8, 1};
    good.PackageData = data.data();
    good.PackageDataSize = 8;
    // Each bad record is the good one with a single thing changed, so the refusal can have no
    // other cause.
    KEL_UPDATE_PACKAGE emptyTable = good;
    emptyTable.Components[1] = {table.data(), 0, 1};
    KEL_UPDATE_PACKAGE noData = good;
    noData.PackageData = nullptr;
    KEL_UPDATE_PACKAGE nonePresent = good;
    nonePresent.Components[0].Present = 0;
    // Large enough for each size used below. The one-byte-short case passes a smaller length for
    // the same memory.
    std::vector<uint8_t> smallest(0x7FF000, 0xFF);
    struct Case {
        const char* Name;
        KEL_UPDATE_PACKAGE* Record;
        uint32_t Size;
        uint32_t ImageSize;
        bool Check;
        uint32_t Flags;
        KEL_STATUS Expected;
    };
    const uint32_t full = sizeof(KEL_UPDATE_PACKAGE);
    // Without the uniform flag even a null record succeeds, as it is not looked at. 0x20 skips the
    // check of the image's content but not that of its size, so 0x7FEFFF bytes are refused and
    // 0x7FF000 pass.
    const std::vector<Case> cases = {
        {"no record", nullptr, full, 0, false, Uniform, KEL_INVALID_PARAMETER},
        {"a record too short", &good, full - 1, 0, false, Uniform, KEL_INVALID_PARAMETER},
        {"no package data", &noData, full, 0, false, Uniform, KEL_INVALID_PARAMETER},
        {"a present table of size 0", &emptyTable, full, 0, false, Uniform, KEL_INVALID_PARAMETER},
        {"nothing present", &nonePresent, full, 0, false, Uniform, KEL_INVALID_PARAMETER},
        {"without the uniform flag nothing is sent", nullptr, 0, 0, false, 0, KEL_SUCCESS},
        {"an image one byte short", &good, full, 0x7FEFFF, true, Uniform | 0x20, KEL_STATUS_FLASH_IMAGE_BAD},
        {"the smallest image, not checked (0x20)", &good, full, 0x7FF000, true, Uniform | 0x20, KEL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(KelPrepareUpdate(Handle, c.Record, c.Size, smallest.data(), c.ImageSize, c.Check, c.Flags),
                  c.Expected);
    }
    // An image whose modules the device cannot take fails its check.
    EXPECT_NE(KelPrepareUpdate(Handle, &good, full, smallest.data(), 0x7FF000, true, Uniform), KEL_SUCCESS);
    ExpectNothingHeld();
}

TEST_P(UvoFlashUpdateSimTest, UpdatePreparationWithoutTheDevicesCapabilitySendsNothing)
{
    Open();
    ASSERT_NE(Handle, nullptr);
    std::array<uint8_t, 8> table{};
    KEL_UPDATE_PACKAGE record{};
    record.Components[0] = {table.data(), 8, 1};
    record.PackageData = table.data();
    record.PackageDataSize = 8;
    // Success alone does not show that the tables were held back, so the firmware's own list is
    // looked at next.
    EXPECT_EQ(KelPrepareUpdate(Handle, &record, sizeof(record), nullptr, 0, false, Uniform), KEL_SUCCESS);
    EXPECT_TRUE(HandedOver(AdapterDirectory(), Function()).empty());
    ExpectNothingHeld();
}

TEST_P(UvoFlashUpdateSimTest, ExposedFlashIsReadThroughTheWindowInBarZero)
{
    if (GetParam() != JxOsFlags) {
        GTEST_SKIP() << "only the diagnostic driver maps the flash window";
    }
    Open([](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == Bus) {
                function.Uvo = sim::UvoEffectiveDescription(function);
                function.Uvo.Nvm.FlashWindow = true;
            }
        }
    });
    ASSERT_NE(Handle, nullptr);
    const std::vector<uint8_t> flash = DeviceFlash();
    // The data would be the same over either path, so this counter is what tells the window from
    // the firmware's reads.
    const uint64_t before = Session().Counters["uvo.flash_window.reads"];
    // The first dword, one in the middle and the last one of the 2 MB.
    for (uint32_t at : {0x0u, 0x1234u * 4, 0x1FFFFCu}) {
        uint32_t dword = 0;
        ASSERT_EQ(KelReadFlash32(Handle, at, &dword), KEL_SUCCESS);
        EXPECT_EQ(dword, Word16(flash, at) | uint32_t{Word16(flash, at + 2)} << 16) << at;
    }
    uint8_t byte = 0;
    ASSERT_EQ(KelReadFlash8(Handle, 0x101, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, flash[0x101]);
    EXPECT_GT(Session().Counters["uvo.flash_window.reads"], before) << "the window, not the firmware";
    ExpectNothingHeld();
}

// ---- bit-banged flash of a globally blank device ----

constexpr uint16_t SartokDeviceId = 0x12D0;  // the second generation: its bit-bang register is 0x83110

// A globally blank flash on the adapter (of DeviceId when given).
std::function<void(sim::SimHost&)> GlobalBlank(uint16_t DeviceId = 0)
{
    // The ID is captured by value, because the lambda is called after GlobalBlank has returned.
    return [DeviceId](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == Bus) {
                // The ID is changed before the default description is made, since that is derived
                // from it.
                if (DeviceId != 0) {
                    function.DeviceId = DeviceId;
                }
                if (!function.Uvo.Present) {
                    function.Uvo = sim::UvoDefaultDescription(function.DeviceId);
                }
                function.Uvo.Nvm.Flash = sim::SimUvoFlashMode::GlobalBlank;
            }
        }
    };
}

// An erased 4 KB flash image with three pieces of the run rule's examples: 11 FF FF FF 22
// is one run of 5; 11 22 33 44 55 66 FF 77 a run of 6 and one of 1; 11 and six FF, then
// 22, a run of 6 (11 and five FF) and one of 1.
std::vector<uint8_t> RunImage()
{
    // Starts fully erased, so the three pieces are all there is to program.
    std::vector<uint8_t> image(4096, 0xFF);
    // Each at the end of its 32-byte piece: erased bytes after them would join their last run.
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pieces = {
        {0x020 - 5, {0x11, 0xFF, 0xFF, 0xFF, 0x22}},
        {0x040 - 8, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF, 0x77}},
        {0x060 - 8, {0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x22}},
    };
    for (const auto& [at, bytes] : pieces) {
        std::copy(bytes.begin(), bytes.end(), image.begin() + at);
    }
    return image;
}

uint64_t CounterOf(sim::SimSession& Session, const char* Name) { return Session.Counters[Name]; }

TEST_P(UvoFlashUpdateSimTest, GlobalBlankFlashIsWrittenReadAndVerifiedBitByBit)
{
    if (GetParam() != JxOsFlags) {
        GTEST_SKIP() << "the native driver's register list does not reach the bit-bang register";
    }
    struct Case {
        uint16_t DeviceId;
        bool ThroughRda;
    };
    // The two generations reach the same bit-bang lines in different ways; the RDA counter below
    // shows which way was taken.
    for (const Case& c : {Case{0, true}, Case{SartokDeviceId, false}}) {
        SCOPED_TRACE(c.ThroughRda ? "RDA window" : "plain register");
        Close();
        Open(GlobalBlank(c.DeviceId));
        ASSERT_NE(Handle, nullptr);
        EXPECT_EQ(KelGetNvmMode(Handle), 5u);
        uint32_t size = 0;
        ASSERT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
        EXPECT_EQ(size, 4096u) << "a globally blank flash reports one sector";

        const std::vector<uint8_t> image = RunImage();
        // The counters belong to the session, so the test works with differences from here on.
        const uint64_t programs = CounterOf(Session(), "uvo.bit_bang.page_programs");
        const uint64_t bytes = CounterOf(Session(), "uvo.bit_bang.programmed_bytes");
        const uint64_t rda = CounterOf(Session(), "uvo.rda.transactions");
        Reported.clear();
        ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), 4096, 0, Record), KEL_SUCCESS);
        // The first piece gives one run and the other two give two runs each, which makes five
        // programs. Their lengths 5, 6, 1, 6 and 1 add up to 19 bytes.
        EXPECT_EQ(CounterOf(Session(), "uvo.bit_bang.page_programs") - programs, 5u);
        EXPECT_EQ(CounterOf(Session(), "uvo.bit_bang.programmed_bytes") - bytes, 5u + 6 + 1 + 6 + 1);
        EXPECT_EQ(CounterOf(Session(), "uvo.rda.transactions") != rda, c.ThroughRda);
        ASSERT_FALSE(Reported.empty());
        EXPECT_EQ(Reported.front(), 0u);
        EXPECT_EQ(Reported.back(), 100u);
        const std::vector<uint8_t> flash = DeviceFlash();
        // The flash file is longer than the image, so just the first sector is compared.
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));

        std::vector<uint8_t> read(100);
        uint32_t length = static_cast<uint32_t>(read.size());
        EXPECT_EQ(KelReadFlashImage(Handle, read.data(), &length, nullptr), KEL_STATUS_NOT_ENOUGH_SPACE);
        EXPECT_EQ(length, 4096u);
        read.resize(length);
        ASSERT_EQ(KelReadFlashImage(Handle, read.data(), &length, nullptr), KEL_SUCCESS);
        EXPECT_TRUE(read == image);

        uint32_t failing = 0;
        EXPECT_EQ(KelVerifyFlash(Handle, 0, image.data(), 4096, &failing, nullptr), KEL_SUCCESS);
        std::vector<uint8_t> other = image;
        // This byte is one of the 0xFF bytes of the third piece, which starts at 0x58. It is the
        // first difference, so its offset is the one reported.
        other[0x5B] = 0x00;
        EXPECT_EQ(KelVerifyFlash(Handle, 0, other.data(), 4096, &failing, nullptr), 0xC86A2010u);
        EXPECT_EQ(failing, 0x5Bu);
        EXPECT_EQ(KelVerifyFlash(Handle, 0, image.data(), 4095, &failing, nullptr), 0xC86A2010u) << "shorter than the flash";

        // An erased image writes nothing after the erase.
        const std::vector<uint8_t> erased(4096, 0xFF);
        const uint64_t before = CounterOf(Session(), "uvo.bit_bang.page_programs");
        ASSERT_EQ(KelWriteFlashImage(Handle, erased.data(), 4096, nullptr), KEL_SUCCESS);
        // Erased flash already reads 0xFF, so an image of nothing else needs no program command.
        EXPECT_EQ(CounterOf(Session(), "uvo.bit_bang.page_programs"), before);
        const std::vector<uint8_t> after = DeviceFlash();
        EXPECT_TRUE(std::equal(erased.begin(), erased.end(), after.begin()));
        EXPECT_TRUE(std::equal(after.begin() + 4096, after.end(), flash.begin() + 4096)) << "only sector 0 erased";
        ExpectNothingHeld();
    }
}

TEST_P(UvoFlashUpdateSimTest, BitBangedWriteCutByPowerLossCanBeRepeated)
{
    if (GetParam() != JxOsFlags) {
        GTEST_SKIP() << "the native driver's register list does not reach the bit-bang register";
    }
    Open(GlobalBlank());
    ASSERT_NE(Handle, nullptr);
    std::vector<uint8_t> image(4096);
    for (size_t i = 0; i < image.size(); i++) {
        // The pattern gives nearly every 32-byte piece something to program, so the power loss
        // falls into the middle of real writes.
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    {
        sim::SimUvoDescription& uvo = const_cast<sim::SimFunction&>(Function()).Uvo;
        uvo.PowerLossArmed = true;
        uvo.PowerLossAfter = 40;  // the erase, then programmed bytes of the second piece
    }
    EXPECT_EQ(KelWriteFlashImage(Handle, image.data(), 4096, nullptr), 0xC86A1032u) << "the RDA answers no more";
    std::string error;
    ASSERT_TRUE(sim::WithUvoDevice(Session(), Function(), [&](sim::SimUvoDevice& Device) {
        EXPECT_TRUE(sim::SimUvoFirmwareReboot(Device, &error)) << error;
    }, &error)) << error;
    // The write erases the sector again before it programs, so the bytes left by the first attempt
    // do not matter.
    ASSERT_EQ(KelWriteFlashImage(Handle, image.data(), 4096, nullptr), KEL_SUCCESS);
    const std::vector<uint8_t> flash = DeviceFlash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    uint32_t failing = 0;
    EXPECT_EQ(KelVerifyFlash(Handle, 0, image.data(), 4096, &failing, nullptr), KEL_SUCCESS);
}

TEST_P(UvoFlashUpdateSimTest, FailedRdaTransactionEndsTheCommand)
{
    if (GetParam() != JxOsFlags) {
        GTEST_SKIP() << "the native driver's register list does not reach the bit-bang register";
    }
    Open(GlobalBlank());
    ASSERT_NE(Handle, nullptr);
    sim::SimUvoNvmKnobs* knobs = sim::SimUvoNvmKnobsOf(Session(), Function());
    ASSERT_NE(knobs, nullptr);
    // The select's answer goes unchecked over the RDA window; the first clock edge's ends it.
    knobs->RdaErrors = 2;
    EXPECT_EQ(KelEraseFlashImage(Handle), 0xC86A1032u);
    // Both failures were used up, so the first one did pass without stopping the command.
    EXPECT_EQ(knobs->RdaErrors, 0u);
    // The next command works at once, so the failed one left the lines in a state a new command
    // can start from.
    EXPECT_EQ(KelEraseFlashImage(Handle), KEL_SUCCESS);
}

// One dword through the flash controller of a blank flash, and single SPI commands and
// steps on the bit-bang lines of a globally blank one.
TEST_P(UvoFlashUpdateSimTest, SingleDwordsAndSingleFlashCommandsReachTheFlash)
{
    if (GetParam() != JxOsFlags) {
        GTEST_SKIP() << "the native driver's register list does not reach the flash controller";
    }
    Open(BlankFlash);
    ASSERT_NE(Handle, nullptr);
    const uint32_t value = 0x12345678;
    // A dword has to start at a multiple of four.
    EXPECT_EQ(_KelUvoSpiWriteFlash32(Handle, 0x1002, &value), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelUvoSpiWriteFlash32(Handle, 0x1000, nullptr), KEL_INVALID_PARAMETER);
    // Sector 1 starts at 0x1000. Programming flash can only clear bits, so the sector is erased
    // before the dword is written into it.
    ASSERT_EQ(_KelUvoSpiEraseFlashSector(Handle, 1), KEL_SUCCESS);
    ASSERT_EQ(_KelUvoSpiWriteFlash32(Handle, 0x1008, &value), KEL_SUCCESS);
    uint32_t read = 0;
    ASSERT_EQ(KelReadFlash32(Handle, 0x1008, &read), KEL_SUCCESS);
    EXPECT_EQ(read, value);
    ASSERT_EQ(KelReadFlash32(Handle, 0x1004, &read), KEL_SUCCESS);
    EXPECT_EQ(read, 0xFFFFFFFFu) << "the dword before stays erased";
    // The second half needs another host, with the flash globally blank.
    Close();

    Open(GlobalBlank());
    ASSERT_NE(Handle, nullptr);
    // One erase covers a single 4 KB sector, and a longer range is refused.
    EXPECT_EQ(_KelUvoBitBangErase(Handle, 0, 8192), 0xC86A0007u);
    ASSERT_EQ(_KelUvoBitBangErase(Handle, 0, 4096), KEL_SUCCESS);
    // The last eight bytes are zeros; they are passed only in the call that is refused.
    const std::array<uint8_t, 16> bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF, 0x77};
    EXPECT_EQ(_KelUvoBitBangProgramBlank(Handle, 0xF8, bytes.data(), 16), KEL_INVALID_PARAMETER) << "crosses a page";
    // From 0xF8, 16 bytes would run to 0x108, over the 256-byte page limit at 0x100. Eight bytes
    // end exactly there and are accepted.
    ASSERT_EQ(_KelUvoBitBangProgramBlank(Handle, 0xF8, bytes.data(), 8), KEL_SUCCESS);
    std::array<uint8_t, 8> back{};
    ASSERT_EQ(_KelUvoBitBangRead(Handle, 0xF8, back.data(), 8), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin()));
    // Starts with every bit set, so a cleared bit 0 must have come from the flash.
    uint8_t status = 0xFF;
    ASSERT_EQ(_KelUvoBitBangSendCommandReadStatusRegister(Handle, &status), KEL_SUCCESS);
    EXPECT_EQ(status & 1, 0) << "no write in progress";
    ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Drivers, UvoFlashUpdateSimTest, ::testing::Values(NativeOsFlags, JxOsFlags),
                         [](const ::testing::TestParamInfo<uint32_t>& Info) {
                             return Info.param == NativeOsFlags ? "Native" : "Diagnostic";
                         });

}  // namespace
}  // namespace uvo_flash_update_sim_test
