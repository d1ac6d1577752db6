// The native-driver management channel against a host made in the test: opening the
// interfaces, device lists, device-handle lookup, PCI and driver-information requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "tests/unit/kel_fake_native_host.h"
#include "tests/unit/kel_front_end_fixture.h"

namespace kel_base_driver_test {
namespace {

using keltest::DebugLines;

class BaseDriverChannelTest : public FakeNativeHostTest {
protected:
    // Each dword is Seed * 0x1000 + index, so a value read back names both the image and the place
    // in it. Image(7) holds 0x7010 at index 16, which is byte offset 0x40.
    std::array<uint32_t, 64> Image(uint32_t Seed)
    {
        std::array<uint32_t, 64> image{};
        for (uint32_t index = 0; index < image.size(); index++) {
            image[index] = Seed * 0x1000 + index;
        }
        return image;
    }
};

TEST_F(BaseDriverChannelTest, OnlyUvonAnswersAndItsDevicesCarryBaseDriverId3)
{
    // The two devices differ only in function number and handle, so the loop below can check the
    // list order through the function.
    Host.Drivers[3].Opens = true;
    Host.Drivers[3].Devices = {Device(0x3b, 0, 0, 0x100), Device(0x3b, 0, 1, 0x101)};
    DebugLines debug(KEL_DEBUG_OS | KEL_DEBUG_SDK_FUNCTION);

    ASSERT_EQ(_KelOsSpecOpenBaseDriverInterfaces(), KEL_SUCCESS);
    // Every driver is asked with its own signature, in interface order, and each is well formed.
    ASSERT_EQ(Host.SignaturesSeen.size(), 6u);
    for (uint32_t index = 0; index < 6; index++) {
        EXPECT_EQ(Host.SignaturesSeen[index], KelBaseDriverNames[index].SignatureName);
    }
    EXPECT_TRUE(Host.SignatureFaults.empty());
    EXPECT_STREQ(_KelGetBaseDriverInterface(3)->Name, "uvon");
    // A driver that did not open shows an empty name, so its text name is in the log line but not
    // in the interface.
    EXPECT_STREQ(_KelGetBaseDriverInterface(0)->Name, "");
    EXPECT_TRUE(debug.Has("_KelOsSpecOpenBaseDriverInterfaces: Interface 'uvon' correctly initialized"));
    EXPECT_TRUE(debug.Has("_KelOsSpecOpenBaseDriverInterfaces: Interface 'qorvn' initialization failure (Result = -2/"));

    std::array<KEL_DEVICE_LOCATION, 8> locations{};
    // The count goes in as the capacity, 8, and comes back as the number of devices found.
    uint16_t count = locations.size();
    ASSERT_EQ(_KelOsSpecReadDeviceLocationsFromBaseDrivers(locations.data(), &count), KEL_SUCCESS);
    ASSERT_EQ(count, 2);
    for (uint32_t index = 0; index < 2; index++) {
        EXPECT_EQ(locations[index].Bus, 0x3b);
        EXPECT_EQ(KelLocationFunction(locations[index]), index);
        EXPECT_EQ(locations[index].Segment, 0);
        EXPECT_EQ(locations[index].BaseDriverID, 3u);
        EXPECT_EQ(locations[index].IsNative, 1);
    }
    for (const char* line : {"Base driver 0 (qorvn) is not opened", "Base driver 1 (paskn) is not opened",
                             "Base driver 2 (tolvan) is not opened", "Base driver 4 (tolvan_ens) is not opened",
                             "Base driver 5 (qorvn_ens) is not opened"}) {
        EXPECT_TRUE(debug.Has(std::string("_KelOsSpecReadDeviceLocationsFromBaseDrivers: ") + line)) << line;
    }
    EXPECT_TRUE(debug.Has("_KelOsSpecReadDeviceLocationsFromBaseDrivers: Found 2 devices "));
    // The log prints the bus in decimal: 0x3b is 59.
    EXPECT_TRUE(debug.Has("_KelOsSpecReadDeviceLocationsFromBaseDrivers: Found device 59/0/1"));

    // Opening again asks only the drivers that are not open yet, and none of them opens.
    Host.SignaturesSeen.clear();
    // The error speaks only of this call, which opened nothing new. Driver 3 is still open from
    // before, which is why five drivers are asked and not six.
    EXPECT_EQ(_KelOsSpecOpenBaseDriverInterfaces(), KEL_STATUS_BASE_DRIVER_NOT_FOUND);
    EXPECT_EQ(Host.SignaturesSeen.size(), 5u);
}

TEST_F(BaseDriverChannelTest, FailedListIsSkippedAndNoAnswerAtAllIsAnError)
{
    // Driver 0 opens but cannot list its devices, while driver 3 answers with one. The failing
    // driver comes first in interface order, so the loop has to go on after the error.
    Host.Drivers[0].Opens = true;
    Host.Drivers[0].ListFails = true;
    Host.Drivers[3].Opens = true;
    Host.Drivers[3].Devices = {Device(0x5e, 0, 0, 0x200)};
    ASSERT_EQ(_KelOsSpecOpenBaseDriverInterfaces(), KEL_SUCCESS);
    {
        DebugLines debug(KEL_DEBUG_OS | KEL_DEBUG_SDK_FUNCTION);
        std::array<KEL_DEVICE_LOCATION, 4> locations{};
        uint16_t count = locations.size();
        // One answering driver is enough for success. The failure of the other one shows up only
        // in the debug text.
        EXPECT_EQ(_KelOsSpecReadDeviceLocationsFromBaseDrivers(locations.data(), &count), KEL_SUCCESS);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(locations[0].Bus, 0x5e);
        EXPECT_TRUE(debug.Has("_KelOsSpecReadDeviceLocationsFromBaseDrivers: invoke method failed, Result = -5, status = -256"));
    }
    Host.Drivers[3].ListFails = true;
    // With both open drivers failing there is no list at all. The count starts at 9 to prove that
    // the failing call sets it to 0 and does not leave the old value.
    uint16_t count = 9;
    EXPECT_EQ(_KelOsSpecReadDeviceLocationsFromBaseDrivers(nullptr, &count), KEL_STATUS_CANNOT_READ_DEVICE_LIST);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(_KelOsSpecReadDeviceLocationsFromBaseDrivers(nullptr, nullptr), KEL_INVALID_PARAMETER);

    // The interfaces are reset and the host has no driver that opens, so the list call now fails
    // because nobody can be asked. Its status is the same as when every open driver fails.
    _KelResetBaseDriverInterfaces();
    Host.Drivers = {};
    EXPECT_EQ(_KelOsSpecOpenBaseDriverInterfaces(), KEL_STATUS_BASE_DRIVER_NOT_FOUND);
    EXPECT_EQ(_KelOsSpecReadDeviceLocationsFromBaseDrivers(nullptr, &count), KEL_STATUS_CANNOT_READ_DEVICE_LIST);
}

TEST_F(BaseDriverChannelTest, TooSmallArrayKeepsTheFirstRecordsInInterfaceOrderAndCountsAll)
{
    Host.Drivers[0].Opens = true;
    Host.Drivers[0].Devices = {Device(0x11, 0, 0, 1), Device(0x11, 0, 1, 2)};
    Host.Drivers[3].Opens = true;
    Host.Drivers[3].Devices = {Device(0x33, 0, 0, 3), Device(0x33, 0, 1, 4), Device(0x33, 0, 2, 5)};
    ASSERT_EQ(_KelOsSpecOpenBaseDriverInterfaces(), KEL_SUCCESS);

    std::array<KEL_DEVICE_LOCATION, 4> locations{};
    locations[3].Bus = 0xEE;  // beyond the capacity given: must stay untouched
    // Five devices meet a capacity of three: both from driver 0 fit, then only the first from
    // driver 3. The count still comes back as 5, so a caller can size its array from the failed
    // call.
    uint16_t count = 3;
    EXPECT_EQ(_KelOsSpecReadDeviceLocationsFromBaseDrivers(locations.data(), &count), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(locations[0].Bus, 0x11);
    EXPECT_EQ(locations[0].BaseDriverID, 0u);
    EXPECT_EQ(locations[1].Bus, 0x11);
    EXPECT_EQ(locations[2].Bus, 0x33);
    EXPECT_EQ(locations[2].BaseDriverID, 3u);
    EXPECT_EQ(locations[3].Bus, 0xEE);

    // The count-first protocol: no array, the total and success.
    count = 0;
    EXPECT_EQ(_KelOsSpecReadDeviceLocationsFromBaseDrivers(nullptr, &count), KEL_SUCCESS);
    EXPECT_EQ(count, 5);
}

TEST_F(BaseDriverChannelTest, DeviceListedByTwoInterfacesIsReachedThroughTheLaterOne)
{
    // Both drivers list the same bus, device and function under different handles and with
    // different images. Handle 0xA5 or a first dword of 0x5000 can therefore come only from driver
    // 5.
    Host.Drivers[0].Opens = true;
    Host.Drivers[0].Devices = {Device(0x3b, 0, 1, 0xA0)};
    Host.Drivers[5].Opens = true;
    Host.Drivers[5].Devices = {Device(0x3b, 0, 1, 0xA5)};
    Host.PciImages[0xA0] = Image(1);
    Host.PciImages[0xA5] = Image(5);
    ASSERT_EQ(_KelOsSpecOpenBaseDriverInterfaces(), KEL_SUCCESS);
    uint16_t count = 0;
    // The count-only form is enough here: without an array to fill, the lookup below still finds
    // the listed handles.
    ASSERT_EQ(_KelOsSpecReadDeviceLocationsFromBaseDrivers(nullptr, &count), KEL_SUCCESS);

    KEL_BASE_DRIVER_INTERFACE* interface = nullptr;
    uint64_t handle = 0;
    ASSERT_EQ(_KelOsSpecFindNativeBaseDriverDeviceHandle(Location(0x3b, 0, 1, 0, 1), &interface, &handle), KEL_SUCCESS);
    EXPECT_EQ(handle, 0xA5u);
    EXPECT_EQ(interface, _KelGetBaseDriverInterface(5));

    Host.Calls.clear();
    std::array<uint32_t, 16> dwords{};
    ASSERT_EQ(_KelOsSpecReadPciDeviceFromBaseDriver(Location(0x3b, 0, 1, 0, 1), dwords.data(), 16), KEL_SUCCESS);
    EXPECT_EQ(dwords[0], 0x5000u);
    // Exactly one request is made, and it goes to driver 5. Driver 0 is not tried first.
    ASSERT_EQ(Host.Calls.size(), 1u);
    EXPECT_EQ(Host.Calls[0].Driver, 5u);
    EXPECT_EQ(Host.Calls[0].DeviceHandle, 0xA5u);

    // Same bus and device, other function: not listed.
    EXPECT_EQ(_KelOsSpecFindNativeBaseDriverDeviceHandle(Location(0x3b, 0, 2, 0, 1), nullptr, &handle),
              KEL_STATUS_BASE_DRIVER_NOT_FOUND);
    EXPECT_EQ(_KelOsSpecReadPciDeviceFromBaseDriver(Location(0x3b, 0, 2, 0, 1), dwords.data(), 16),
              KEL_STATUS_BASE_DRIVER_NOT_FOUND);
}

// Starts each test with one open driver and one listed device, handle 0x77, backed by Image(7). A
// dword read at byte offset N is therefore 0x7000 + N / 4.
class PciConfigurationTest : public BaseDriverChannelTest {
protected:
    void SetUp() override
    {
        BaseDriverChannelTest::SetUp();
        Host.Drivers[3].Opens = true;
        Host.Drivers[3].Devices = {Device(0x3b, 0, 0, 0x77)};
        Host.PciImages[0x77] = Image(7);
        ASSERT_EQ(_KelOsSpecOpenBaseDriverInterfaces(), KEL_SUCCESS);
        uint16_t count = 0;
        ASSERT_EQ(_KelOsSpecReadDeviceLocationsFromBaseDrivers(nullptr, &count), KEL_SUCCESS);
        // The record of requests is emptied last, so the tests count only the requests they make
        // themselves.
        Host.Calls.clear();
    }
    const KEL_DEVICE_LOCATION Here = Location(0x3b, 0, 0, 3, 1);
};

TEST_F(PciConfigurationTest, ConfigurationWindowsWithinTheImage)
{
    struct Case {
        uint32_t Offset;
        uint32_t Count;
        KEL_STATUS Expected;
    };
    // Offset is in bytes and Count in dwords, against an image of 256 bytes. At offset 240, four
    // dwords end exactly at 256 and pass, while five would end at 260 and are refused. Offset 6 is
    // inside the image but not a multiple of 4.
    for (const Case& item : {Case{0, 64, KEL_SUCCESS}, Case{8, 4, KEL_SUCCESS}, Case{252, 1, KEL_SUCCESS},
                             Case{240, 4, KEL_SUCCESS}, Case{240, 5, KEL_INVALID_PARAMETER},
                             Case{6, 1, KEL_INVALID_PARAMETER}, Case{256, 1, KEL_INVALID_PARAMETER},
                             Case{0, 65, KEL_INVALID_PARAMETER}}) {
        // Seventy elements leave room past the largest count tried, so that dwords[item.Count] is
        // a valid element even for 64.
        std::array<uint32_t, 70> dwords{};
        Host.Calls.clear();
        EXPECT_EQ(_KelOsSpecReadPciConfigFromNativeBaseDriver(Here, item.Offset, item.Count, dwords.data()),
                  item.Expected)
            << item.Offset << "/" << item.Count;
        if (item.Expected != KEL_SUCCESS) {
            // A bad window is refused before the driver is asked, so no request is recorded.
            EXPECT_TRUE(Host.Calls.empty());
            continue;
        }
        ASSERT_EQ(Host.Calls.size(), 1u);
        EXPECT_EQ(Host.Calls[0].CallbackId, 17u);
        EXPECT_EQ(Host.Calls[0].Type, 1u);
        // For offset 240 and count 4 the first dword is 0x7000 + 60 = 0x703C and the last is
        // 0x703F.
        EXPECT_EQ(dwords[0], 0x7000u + item.Offset / 4);
        EXPECT_EQ(dwords[item.Count - 1], 0x7000u + item.Offset / 4 + item.Count - 1);
        EXPECT_EQ(dwords[item.Count], 0u);  // nothing written past the count
    }

    // A driver status other than 0 becomes an I/O control failure in both readers, even though the
    // window is valid.
    Host.Drivers[3].InfoStatus = -1;
    std::array<uint32_t, 16> dwords{};
    EXPECT_EQ(_KelOsSpecReadPciConfigFromNativeBaseDriver(Here, 0, 16, dwords.data()), KEL_STATUS_IOCTL_FAILED);
    EXPECT_EQ(_KelOsSpecReadPciDeviceFromBaseDriver(Here, dwords.data(), 16), KEL_STATUS_IOCTL_FAILED);
}

TEST_F(PciConfigurationTest, PciDataReadsAtTheOffsetAndRefuses25DwordsBeforeAnyCall)
{
    // The 25th element serves twice: it makes room for the refused count, and after the read of 24
    // it shows that nothing was written past the end.
    std::array<uint32_t, 25> dwords{};
    EXPECT_EQ(_KelOsSpecReadPciDataFromNativeBaseDriver(Here, 0, 25, dwords.data()), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(Host.Calls.empty());

    ASSERT_EQ(_KelOsSpecReadPciDataFromNativeBaseDriver(Here, 0x40, 24, dwords.data()), KEL_SUCCESS);
    ASSERT_EQ(Host.Calls.size(), 1u);
    EXPECT_EQ(Host.Calls[0].CallbackId, 16u);
    EXPECT_EQ(Host.Calls[0].Type, 15u);
    EXPECT_EQ(Host.Calls[0].DeviceHandle, 0x77u);
    for (uint32_t index = 0; index < 24; index++) {
        // Byte offset 0x40 is dword 0x10, so the values run from 0x7010 to 0x7027.
        EXPECT_EQ(dwords[index], 0x7000u + 0x10 + index);
    }
    EXPECT_EQ(dwords[24], 0u);

    // A positive status counts as a failure just as the negative one does in the test above.
    Host.Drivers[3].InfoStatus = 5;
    EXPECT_EQ(_KelOsSpecReadPciDataFromNativeBaseDriver(Here, 0, 1, dwords.data()), KEL_STATUS_IOCTL_FAILED);
    // The status has to be 0 again, or the next failure would prove nothing about the window.
    // Eight dwords from 0xF0 end at 0x110, past the 0x100 bytes of the image, and the result is
    // the I/O control failure, not an invalid parameter.
    Host.Drivers[3].InfoStatus = 0;
    // The driver refuses a window past the configuration space.
    EXPECT_EQ(_KelOsSpecReadPciDataFromNativeBaseDriver(Here, 0xF0, 8, dwords.data()), KEL_STATUS_IOCTL_FAILED);
}

TEST_F(BaseDriverChannelTest, DriverInformationTextIsBoundedAndCut)
{
    Host.Drivers[3].Opens = true;
    ASSERT_EQ(_KelOsSpecOpenBaseDriverInterfaces(), KEL_SUCCESS);
    KEL_BASE_DRIVER_INTERFACE* uvon = _KelGetBaseDriverInterface(3);
    // The buffer is larger than the 468 characters of the record's text field, so in the
    // unterminated case below it is the field, not the buffer, that ends the text.
    char text[600];

    Host.Drivers[3].Version = "1.12.3.7";
    ASSERT_EQ(_KelOsSpecInvokeBaseDriverInfoMethod(uvon, text, sizeof(text)), KEL_SUCCESS);
    EXPECT_STREQ(text, "1.12.3.7");
    ASSERT_EQ(Host.Calls.back().DeviceHandle, 0u);  // no device: a 64-bit zero
    EXPECT_EQ(Host.Calls.back().Type, 3u);

    // Exactly the capacity is one too many: the terminator must fit as well.
    EXPECT_EQ(_KelOsSpecInvokeBaseDriverInfoMethod(uvon, text, 8), KEL_STATUS_NOT_ENOUGH_SPACE);
    // The version has 8 characters. A buffer of 8 keeps 7 of them and the terminator, and the cut
    // text is still a valid string; a buffer of 9 holds it all.
    EXPECT_STREQ(text, "1.12.3.");
    EXPECT_EQ(_KelOsSpecInvokeBaseDriverInfoMethod(uvon, text, 9), KEL_SUCCESS);

    // A text without a terminator ends where the record's text field ends.
    Host.Drivers[3].VersionUnterminated = true;
    ASSERT_EQ(_KelOsSpecInvokeBaseDriverInfoMethod(uvon, text, sizeof(text)), KEL_SUCCESS);
    EXPECT_EQ(std::string(text), std::string(468, 'v'));
    Host.Drivers[3].VersionUnterminated = false;

    // An empty version text is a failure even though the driver reports status 0.
    Host.Drivers[3].Version = "";
    EXPECT_EQ(_KelOsSpecInvokeBaseDriverInfoMethod(uvon, text, sizeof(text)), KEL_STATUS_IOCTL_FAILED);
    Host.Drivers[3].Version = "1.0";
    Host.Drivers[3].InfoStatus = 2;
    EXPECT_EQ(_KelOsSpecInvokeBaseDriverInfoMethod(uvon, text, sizeof(text)), KEL_STATUS_IOCTL_FAILED);

    EXPECT_EQ(_KelOsSpecInvokeBaseDriverInfoMethod(nullptr, text, sizeof(text)), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelOsSpecInvokeBaseDriverInfoMethod(uvon, nullptr, 8), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelOsSpecInvokeBaseDriverInfoMethod(uvon, text, 0), KEL_INVALID_PARAMETER);
    // Interface 0 is a valid pointer to a driver that was never opened, so it gets its own status,
    // distinct from the parameter errors above.
    EXPECT_EQ(_KelOsSpecInvokeBaseDriverInfoMethod(_KelGetBaseDriverInterface(0), text, sizeof(text)),
              KEL_STATUS_BASE_DRIVER_NOT_CONNECTED);
}

TEST_F(BaseDriverChannelTest, ClosingDestroysOpenHandlesAndReportsAFailure)
{
    Host.Drivers[1].Opens = true;
    Host.Drivers[3].Opens = true;
    ASSERT_EQ(_KelOsSpecOpenBaseDriverInterfaces(), KEL_SUCCESS);
    // The lookup by name finds open interfaces only. Unopened ones have an empty name, so
    // searching for an empty string has to be refused or it would match one of them.
    EXPECT_EQ(_KelFindBaseDriverInterfaceByName("paskn"), _KelGetBaseDriverInterface(1));
    EXPECT_EQ(_KelFindBaseDriverInterfaceByName("qorvn"), nullptr);
    EXPECT_EQ(_KelFindBaseDriverInterfaceByName(""), nullptr);

    // Driver 1 refuses to be destroyed. The close reports that, but it must still go on to driver
    // 3, whose handle is checked to be 0 afterwards.
    Host.Drivers[1].DestroyResult = -16;
    EXPECT_EQ(_KelOsSpecCloseBaseDriverInterfaces(), KEL_STATUS_BASE_DRIVER_CANNOT_UNLOAD);
    EXPECT_EQ(_KelGetBaseDriverInterface(3)->Handle, 0u);
    EXPECT_EQ(_KelFindBaseDriverInterfaceByName("uvon"), nullptr);
    // Once the destroy call works again, a second close succeeds, so an earlier failure does not
    // stick.
    Host.Drivers[1].DestroyResult = 0;
    EXPECT_EQ(_KelOsSpecCloseBaseDriverInterfaces(), KEL_SUCCESS);
    // Valid interface indexes run from 0 to 5; the first one past them gives null.
    EXPECT_EQ(_KelGetBaseDriverInterface(6), nullptr);
}

}  // namespace
}  // namespace kel_base_driver_test
