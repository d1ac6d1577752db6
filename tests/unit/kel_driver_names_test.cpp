// Interface names, driver names and driver versions against a host made in the test:
// esxcli and esxcfg-module output, esx.conf, VIB descriptions and the drivers' answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxindevice_i.h"
#include "tests/unit/kel_fake_native_host.h"

namespace kel_driver_names_test {
namespace {

constexpr const char* NicListFor3b001 = "esxcli network nic list | grep 0000:3b:00.1";

std::string NicLine(const std::string& Name, const std::string& Address, const std::string& Driver)
{
    return Name + "  " + Address + "  " + Driver + "  Up  Up  25000  Full  00:11:22:33:44:55  1500  Korva adapter\n";
}

class DriverNamesTest : public FakeNativeHostTest {
protected:
    const KEL_DEVICE_LOCATION Native3b001 = Location(0x3b, 0, 1, 3, 1);
    const KEL_DEVICE_LOCATION Legacy3b001 = Location(0x3b, 0, 1, KEL_BASE_DRIVER_ID_NONE, 0);

    std::string InterfaceName(const KEL_DEVICE_LOCATION& Where, KEL_STATUS* Status)
    {
        char name[KEL_INTERFACE_NAME_SIZE] = {};
        *Status = _KelOsSpecFindInterfaceName(Where, name, sizeof(name));
        return name;
    }
    std::string DriverName(const KEL_DEVICE_LOCATION& Where, uint32_t Size, KEL_STATUS* Status)
    {
        char name[KEL_BASE_DRIVER_NAME_SIZE] = {};
        *Status = _KelOsSpecFindBaseDriverName(Where, name, Size);
        return name;
    }
};

// Restores an environment variable when the test ends.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* Name, const char* Value) : Name(Name)
    {
        const char* old = std::getenv(Name);
        HadValue = old != nullptr;
        OldValue = HadValue ? old : "";
        setenv(Name, Value, 1);
    }
    ~ScopedEnvironment()
    {
        if (HadValue) {
            setenv(Name, OldValue.c_str(), 1);
        } else {
            unsetenv(Name);
        }
    }

private:
    const char* Name;
    bool HadValue;
    std::string OldValue;
};

TEST_F(DriverNamesTest, InterfaceNameComesFromTheLineWhosePciFieldMatchesExactly)
{
    // grep reads the dot as any character: the first line it lets through is another device.
    Host.Commands[NicListFor3b001] = {NicLine("vmnic7", "0000:3b:0021", "qorvn") +
                                          NicLine("vmnic1", "0000:3b:00.1", "uvon"),
                                      0};
    KEL_STATUS status = 0;
    EXPECT_EQ(InterfaceName(Native3b001, &status), "vmnic1");
    EXPECT_EQ(status, KEL_SUCCESS);
    ASSERT_FALSE(Host.CommandsRun.empty());
    EXPECT_EQ(Host.CommandsRun.back(), NicListFor3b001);

    EXPECT_EQ(DriverName(Native3b001, KEL_BASE_DRIVER_NAME_SIZE, &status), "uvon");
    EXPECT_EQ(status, KEL_SUCCESS);
    // A legacy location gets the legacy module's name, which the ID table knows.
    Host.Commands[NicListFor3b001] = {NicLine("vmnic1", "0000:3b:00.1", "tolva"), 0};
    const std::string legacy = DriverName(Legacy3b001, KEL_BASE_DRIVER_NAME_SIZE, &status);
    EXPECT_EQ(legacy, "net-tolva");
    uint32_t id = 0;
    EXPECT_EQ(_KelGetBaseDriverIdByName(legacy.c_str(), &id), KEL_SUCCESS);
    EXPECT_EQ(id, 8u);

    uint32_t length = 50;
    char text[50];
    EXPECT_EQ(KelGetDeviceConnectionName(&Native3b001, text, &length), KEL_SUCCESS);
    EXPECT_STREQ(text, "vmnic1");
    EXPECT_EQ(length, 6u);
    length = 6;  // no room for the terminator
    EXPECT_EQ(KelGetDeviceConnectionName(&Native3b001, text, &length), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_STREQ(text, "vmnic");
    EXPECT_EQ(length, 7u);
    length = 50;
    EXPECT_EQ(KelGetDeviceConnectionName(&Native3b001, nullptr, &length), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetDeviceConnectionName(nullptr, text, &length), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetDeviceConnectionName(&Native3b001, text, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(DriverNamesTest, EsxConfFallbackMatchesTheBusExactly)
{
    Host.Commands[NicListFor3b001] = {"", 1};
    Host.Files["/etc/vmware/esx.conf"] =
        "/device/000:159:00.1/vmkname = \"vmnic9\"\n"
        "/device/000:059:00.10/vmkname = \"vmnic8\"\n"
        "/device/000:059:00.1/owner = \"uvon\"\n"
        "/device/000:059:00.1/vmkname = \"vmnic1\"\n";
    KEL_STATUS status = 0;
    EXPECT_EQ(InterfaceName(Native3b001, &status), "vmnic1");
    EXPECT_EQ(status, KEL_SUCCESS);

    // A bus below 100 written without leading zeros matches as well.
    Host.Files["/etc/vmware/esx.conf"] = "/device/0:59:00.1/vmkname = \"vmnic4\"\n";
    EXPECT_EQ(InterfaceName(Native3b001, &status), "vmnic4");

    // A line longer than any line of the file's own is passed over, however it ends.
    Host.Files["/etc/vmware/esx.conf"] = "/device/000:059:00.1/vmkname = \"vmnic7\"" + std::string(5000, ' ') +
                                         "\n/device/000:059:00.1/vmkname = \"vmnic1\"\n";
    EXPECT_EQ(InterfaceName(Native3b001, &status), "vmnic1");

    Host.Files["/etc/vmware/esx.conf"] = "/device/000:159:00.1/vmkname = \"vmnic9\"\n";
    InterfaceName(Native3b001, &status);
    EXPECT_EQ(status, KEL_STATUS_INTERFACE_NAME_NOT_FOUND);
    Host.Files.clear();
    InterfaceName(Native3b001, &status);
    EXPECT_EQ(status, KEL_STATUS_INTERFACE_NAME_NOT_FOUND);
    EXPECT_EQ(_KelOsSpecFindInterfaceName(Native3b001, nullptr, 16), KEL_INVALID_PARAMETER);
}

TEST_F(DriverNamesTest, HostilyNamedInterfacesNeverReachACommand)
{
    Host.Commands[NicListFor3b001] = {NicLine("vmnic1;reboot", "0000:3b:00.1", "uvon"), 0};
    Host.Files["/etc/vmware/esx.conf"] = "/device/000:059:00.1/vmkname = \"vmnic1;reboot\"\n";
    KEL_STATUS status = 0;
    EXPECT_EQ(InterfaceName(Native3b001, &status), "");
    EXPECT_EQ(status, KEL_STATUS_INTERFACE_NAME_NOT_FOUND);

    for (const char* name : {"vmnic1;reboot", "vmnic", "vmnic1 ", "eth0", "vmnic12345678901", "$(reboot)"}) {
        EXPECT_FALSE(_KelIsValidInterfaceName(name)) << name;
        EXPECT_EQ(_KelOsSpecUpBaseDriver(name), KEL_INVALID_PARAMETER) << name;
        EXPECT_EQ(_KelOsSpecDownBaseDriver(name), KEL_INVALID_PARAMETER) << name;
    }
    EXPECT_FALSE(AnyCommandContains("reboot"));
    EXPECT_FALSE(AnyCommandContains("nic up"));
    EXPECT_EQ(_KelOsSpecUpBaseDriver(nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(DriverNamesTest, InterfaceUpAndDownTakeTheCommandsExitStatus)
{
    struct Case {
        int ExitStatus;
        KEL_STATUS Up;
        KEL_STATUS Down;
    };
    for (const Case& item : {Case{0, KEL_SUCCESS, KEL_SUCCESS}, Case{127, KEL_SUCCESS, KEL_SUCCESS},
                             Case{1, KEL_STATUS_BASE_DRIVER_CANNOT_LOAD, KEL_STATUS_BASE_DRIVER_CANNOT_UNLOAD}}) {
        Host.Commands["esxcli network nic up -n vmnic10"] = {"", item.ExitStatus};
        Host.Commands["esxcli network nic down -n vmnic10"] = {"", item.ExitStatus};
        EXPECT_EQ(_KelOsSpecUpBaseDriver("vmnic10"), item.Up) << item.ExitStatus;
        EXPECT_EQ(_KelOsSpecDownBaseDriver("vmnic10"), item.Down) << item.ExitStatus;
    }
    EXPECT_EQ(Host.CommandsRun.back(), "esxcli network nic down -n vmnic10");
}

TEST_F(DriverNamesTest, DriverNameFallsBackToTheInterfaceOfTheBaseDriverId)
{
    Host.Commands[NicListFor3b001] = {"", 1};
    KEL_STATUS status = 0;
    // uvon (index 3) never opened: its name is empty, which is no driver rather than success.
    EXPECT_EQ(DriverName(Native3b001, KEL_BASE_DRIVER_NAME_SIZE, &status), "");
    EXPECT_EQ(status, KEL_STATUS_BASE_DRIVER_NOT_FOUND);

    Host.Drivers[3].Opens = true;
    ASSERT_EQ(_KelOsSpecOpenBaseDriverInterfaces(), KEL_SUCCESS);
    EXPECT_EQ(DriverName(Native3b001, KEL_BASE_DRIVER_NAME_SIZE, &status), "uvon");
    EXPECT_EQ(status, KEL_SUCCESS);
    EXPECT_EQ(DriverName(Location(0x3b, 0, 1, 3, 0), KEL_BASE_DRIVER_NAME_SIZE, &status), "net-uvon");
    EXPECT_EQ(DriverName(Native3b001, 4, &status), "uvo");
    EXPECT_EQ(status, KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(DriverName(Native3b001, 5, &status), "uvon");
    EXPECT_EQ(status, KEL_SUCCESS);

    // No native driver listed it: the command's status.
    DriverName(Location(0x3b, 0, 1, KEL_BASE_DRIVER_ID_NONE, 1), KEL_BASE_DRIVER_NAME_SIZE, &status);
    EXPECT_EQ(status, KEL_STATUS_BASE_DRIVER_NOT_FOUND);
    char name[8];
    EXPECT_EQ(_KelOsSpecFindBaseDriverName(Native3b001, nullptr, 8), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelOsSpecFindBaseDriverName(Native3b001, name, 0), KEL_INVALID_PARAMETER);

    EXPECT_TRUE(_KelIsBaseDriverAvailable(&Native3b001));
    const KEL_DEVICE_LOCATION unlisted = Location(0x3b, 0, 1, 0, 1);
    EXPECT_FALSE(_KelIsBaseDriverAvailable(&unlisted));
    EXPECT_FALSE(_KelIsBaseDriverAvailable(nullptr));
}

TEST_F(DriverNamesTest, DriverIdsByExactName)
{
    uint32_t id = 99;
    for (const KEL_BASE_DRIVER_ID_ENTRY& entry : KelBaseDriverIdTable) {
        ASSERT_EQ(_KelGetBaseDriverIdByName(entry.Name, &id), KEL_SUCCESS) << entry.Name;
        EXPECT_EQ(id, entry.Id);
    }
    for (const char* name : {"qorvn_en", "qorvn_ens2", "net-tolvan", "tolva", "", "UVON"}) {
        EXPECT_EQ(_KelGetBaseDriverIdByName(name, &id), KEL_STATUS_BASE_DRIVER_NOT_FOUND) << name;
    }
    EXPECT_EQ(_KelGetBaseDriverIdByName(nullptr, &id), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelGetBaseDriverIdByName("uvon", nullptr), KEL_INVALID_PARAMETER);
}

class DriverVersionTest : public DriverNamesTest {
protected:
    static constexpr const char* QorvnVibs = "ls /var/db/esximg/vibs/qorvn*.xml 2>/dev/null";
    static std::string Vib(const std::string& Version) { return "<vib><name>x</name><version>" + Version + "</version></vib>\n"; }
};

TEST_F(DriverVersionTest, VibDescriptionOfExactlyThisDriver)
{
    Host.Commands[QorvnVibs] = {"/var/db/esximg/vibs/qorvn_ens-2.0.0.xml\n/var/db/esximg/vibs/qorvn-ens-2.0.0.xml\n"
                                "/var/db/esximg/vibs/qorvn-1.5.0.xml\n",
                                0};
    Host.Files["/var/db/esximg/vibs/qorvn_ens-2.0.0.xml"] = Vib("2.0.0");
    Host.Files["/var/db/esximg/vibs/qorvn-ens-2.0.0.xml"] = Vib("2.0.0");
    Host.Files["/var/db/esximg/vibs/qorvn-1.5.0.xml"] = Vib("1.5.0-1OEM.800");
    char version[32];
    ASSERT_EQ(_KelOsSpecGetBaseDriverVersionFromSysFs("qorvn", version, sizeof(version)), KEL_SUCCESS);
    EXPECT_STREQ(version, "1.5.0-1OEM.800");
    ASSERT_EQ(_KelOsSpecGetBaseDriverVersionFromSysFs("qorvn", version, 6), KEL_SUCCESS);
    EXPECT_STREQ(version, "1.5.0");

    // The tags count only within the first 1000 bytes.
    Host.Files["/var/db/esximg/vibs/qorvn-1.5.0.xml"] = std::string(995, ' ') + Vib("1.5.0");
    EXPECT_EQ(_KelOsSpecGetBaseDriverVersionFromSysFs("qorvn", version, sizeof(version)), KEL_STATUS_BASE_DRIVER_NOT_FOUND);
    Host.Files["/var/db/esximg/vibs/qorvn-1.5.0.xml"] = std::string(985, ' ') + "<version>1.5.0</version>";
    EXPECT_EQ(_KelOsSpecGetBaseDriverVersionFromSysFs("qorvn", version, sizeof(version)), KEL_STATUS_BASE_DRIVER_NOT_FOUND);
    Host.Files["/var/db/esximg/vibs/qorvn-1.5.0.xml"] = "<version>1.5.0";
    EXPECT_EQ(_KelOsSpecGetBaseDriverVersionFromSysFs("qorvn", version, sizeof(version)), KEL_STATUS_BASE_DRIVER_NOT_FOUND);
    Host.Files.erase("/var/db/esximg/vibs/qorvn-1.5.0.xml");
    EXPECT_EQ(_KelOsSpecGetBaseDriverVersionFromSysFs("qorvn", version, sizeof(version)), KEL_STATUS_BASE_DRIVER_NOT_FOUND);
    // Only qorvn_ens VIBs installed: none of them is qorvn's.
    Host.Commands[QorvnVibs] = {"/var/db/esximg/vibs/qorvn_ens-2.0.0.xml\n", 0};
    EXPECT_EQ(_KelOsSpecGetBaseDriverVersionFromSysFs("qorvn", version, sizeof(version)), KEL_STATUS_BASE_DRIVER_NOT_FOUND);

    EXPECT_EQ(_KelOsSpecGetBaseDriverVersionFromSysFs("", version, sizeof(version)), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelOsSpecGetBaseDriverVersionFromSysFs(nullptr, version, sizeof(version)), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelOsSpecGetBaseDriverVersionFromSysFs("qorvn", version, 0), KEL_INVALID_PARAMETER);

    // A name outside the driver table is not a command argument.
    Host.CommandsRun.clear();
    EXPECT_EQ(_KelOsSpecGetBaseDriverVersionFromSysFs("qorvn;reboot", version, sizeof(version)),
              KEL_STATUS_BASE_DRIVER_NOT_FOUND);
    EXPECT_EQ(_KelOsSpecGetBaseDriverVersionViaCommand("*", version, sizeof(version)), KEL_STATUS_BASE_DRIVER_NOT_FOUND);
    EXPECT_TRUE(Host.CommandsRun.empty());
}

TEST_F(DriverVersionTest, VersionByCommandIsBoundedAndCut)
{
    Host.Commands["esxcfg-module -i qorvn 2>/dev/null | grep Version"] = {
        " Version: Version 1.2.3.456789, Build: 1331820\n", 0};
    char version[64];
    ASSERT_EQ(_KelOsSpecGetBaseDriverVersionViaCommand("qorvn", version, sizeof(version)), KEL_SUCCESS);
    EXPECT_STREQ(version, "1.2.3.456789,");
    Host.Commands["esxcfg-module -i qorvn 2>/dev/null | grep Version"] = {"Version: Version 1.2.3.456789\n", 0};
    EXPECT_EQ(_KelOsSpecGetBaseDriverVersionViaCommand("qorvn", version, 7), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_STREQ(version, "1.2.3.");
    // The scan stops at 30 characters whatever the host prints.
    Host.Commands["esxcfg-module -i qorvn 2>/dev/null | grep Version"] = {"Version: v" + std::string(40, '7') + "\n", 0};
    ASSERT_EQ(_KelOsSpecGetBaseDriverVersionViaCommand("qorvn", version, sizeof(version)), KEL_SUCCESS);
    EXPECT_EQ(std::string(version), std::string(30, '7'));

    // Without the module tool: empty, unless esxcli may be asked.
    Host.Commands.erase("esxcfg-module -i qorvn 2>/dev/null | grep Version");
    EXPECT_EQ(_KelOsSpecGetBaseDriverVersionViaCommand("qorvn", version, sizeof(version)), KEL_STATUS_IOCTL_FAILED);
    ScopedEnvironment check("JX_CHECK_ESXCLI", "TRUE");
    Host.Commands["esxcli software vib list | grep qorvn"] = {
        "qorvn_ens   2.0.0-1OEM.800   Korva  VMwareCertified  2026-01-01\n"
        "qorvn       1.5.0-1OEM.800   Korva  VMwareCertified  2026-01-01\n",
        0};
    ASSERT_EQ(_KelOsSpecGetBaseDriverVersionViaCommand("qorvn", version, sizeof(version)), KEL_SUCCESS);
    EXPECT_STREQ(version, "1.5.0-1OEM.800");
    Host.Commands["esxcli software vib list | grep qorvn"] = {"qorvn_ens   2.0.0-1OEM.800   Korva\n", 0};
    EXPECT_EQ(_KelOsSpecGetBaseDriverVersionViaCommand("qorvn", version, sizeof(version)),
              KEL_STATUS_BASE_DRIVER_NOT_FOUND);
}

TEST_F(DriverVersionTest, NativeVersionFromTheDriverThenFromEsxcli)
{
    Host.Commands[NicListFor3b001] = {NicLine("vmnic1", "0000:3b:00.1", "uvon"), 0};
    Host.Drivers[3].Opens = true;
    Host.Drivers[3].Version = "1.4.7.2";
    ASSERT_EQ(_KelOsSpecOpenBaseDriverInterfaces(), KEL_SUCCESS);
    char version[32];
    ASSERT_EQ(KelGetBaseDriverVersionByLocation(&Native3b001, version, sizeof(version)), KEL_SUCCESS);
    EXPECT_STREQ(version, "1.4.7.2");

    Host.Drivers[3].InfoStatus = -1;
    Host.Commands["esxcli software vib list | grep uvon"] = {
        "net-uvo   0.9.0-1OEM   Korva\nuvon   1.4.9-1OEM.800   Korva  VMwareCertified\n", 0};
    ASSERT_EQ(KelGetBaseDriverVersionByLocation(&Native3b001, version, sizeof(version)), KEL_SUCCESS);
    EXPECT_STREQ(version, "1.4.9-1OEM.800");
    EXPECT_EQ(KelGetBaseDriverVersionByLocation(&Native3b001, version, 6), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_STREQ(version, "1.4.9");
    Host.Commands.erase("esxcli software vib list | grep uvon");
    EXPECT_EQ(KelGetBaseDriverVersionByLocation(&Native3b001, version, sizeof(version)),
              KEL_STATUS_BASE_DRIVER_NOT_FOUND);

    // A driver the host names but whose interface is not open here.
    Host.Commands[NicListFor3b001] = {NicLine("vmnic1", "0000:3b:00.1", "qorvn"), 0};
    EXPECT_EQ(KelGetBaseDriverVersionByLocation(&Native3b001, version, sizeof(version)),
              KEL_STATUS_BASE_DRIVER_NOT_FOUND);

    const KEL_DEVICE_LOCATION zero = Location(0, 0, 0, 3, 1);
    EXPECT_EQ(KelGetBaseDriverVersionByLocation(&zero, version, sizeof(version)), KEL_STATUS_INVALID_PCI_SLOT);
    EXPECT_EQ(KelGetBaseDriverVersionByLocation(nullptr, version, sizeof(version)), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetBaseDriverVersionByLocation(&Native3b001, nullptr, 8), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetBaseDriverVersionByLocation(&Native3b001, version, 0), KEL_INVALID_PARAMETER);
}

TEST_F(DriverVersionTest, LegacyAndIdVersions)
{
    Host.Commands[NicListFor3b001] = {NicLine("vmnic1", "0000:3b:00.1", "tolva"), 0};
    Host.Commands["ls /var/db/esximg/vibs/net-tolva*.xml 2>/dev/null"] = {"/var/db/esximg/vibs/net-tolva-4.1.xml\n", 0};
    Host.Files["/var/db/esximg/vibs/net-tolva-4.1.xml"] = Vib("4.1.0");
    char version[32];
    ASSERT_EQ(KelGetBaseDriverVersionByLocation(&Legacy3b001, version, sizeof(version)), KEL_SUCCESS);
    EXPECT_STREQ(version, "4.1.0");
    // A legacy driver without a VIB description has no interface to ask.
    Host.Files.clear();
    EXPECT_EQ(KelGetBaseDriverVersionByLocation(&Legacy3b001, version, sizeof(version)), KEL_INVALID_PARAMETER);
    // A legacy module the table does not know.
    Host.Commands[NicListFor3b001] = {NicLine("vmnic1", "0000:3b:00.1", "other"), 0};
    EXPECT_EQ(KelGetBaseDriverVersionByLocation(&Legacy3b001, version, sizeof(version)),
              KEL_STATUS_BASE_DRIVER_NOT_FOUND);

    for (uint32_t id : {6u, 11u, 0xFFFFFFFFu}) {
        EXPECT_EQ(KelGetBaseDriverVersionById(id, version, sizeof(version)), KEL_INVALID_PARAMETER) << id;
    }
    // uvon (ID 5) without a VIB description: its interface (index 3) answers.
    Host.Drivers[3].Opens = true;
    Host.Drivers[3].Version = "1.4.7.2";
    ASSERT_EQ(_KelOsSpecOpenBaseDriverInterfaces(), KEL_SUCCESS);
    ASSERT_EQ(KelGetBaseDriverVersionById(5, version, sizeof(version)), KEL_SUCCESS);
    EXPECT_STREQ(version, "1.4.7.2");
    EXPECT_EQ(KelGetBaseDriverVersionById(0, version, sizeof(version)), KEL_STATUS_BASE_DRIVER_NOT_CONNECTED);
}

}  // namespace

namespace {

class LinkStateTest : public FakeNativeHostTest {};

// The link state is read from the interface's own line: grep's "vmnic1" also passes vmnic10.
TEST_F(LinkStateTest, ComesFromTheLineWhoseNameIsExact)
{
    Host.Commands["esxcli network nic list | grep vmnic1"] = {
        "vmnic10  0000:5e:00.0  qorvn  Up  Up  25000  Full  00:11:22:33:44:66  1500  Korva adapter\n"
        "vmnic1  0000:3b:00.1  uvon  Up  Down  0  Half  00:11:22:33:44:55  1500  Korva adapter\n",
        0};
    char state[16] = {};
    EXPECT_EQ(_KelOsSpecGetInterfaceLinkState("vmnic1", state, sizeof(state)), KEL_SUCCESS);
    EXPECT_STREQ(state, "Down");

    // A name that is not vmnic and digits never reaches a command.
    EXPECT_EQ(_KelOsSpecGetInterfaceLinkState("vmnic1;reboot", state, sizeof(state)), KEL_INVALID_PARAMETER);
    EXPECT_FALSE(AnyCommandContains("reboot"));
    // No exact line: a failure, not the neighbour's state.
    Host.Commands["esxcli network nic list | grep vmnic2"] = {
        "vmnic20  0000:5e:00.1  qorvn  Up  Up  25000  Full  00:11:22:33:44:77  1500  Korva adapter\n", 0};
    EXPECT_NE(_KelOsSpecGetInterfaceLinkState("vmnic2", state, sizeof(state)), KEL_SUCCESS);
}

TEST_F(LinkStateTest, QueriesThisLayerDoesNotOffer)
{
    uint32_t capabilities = 0;
    char version[32] = {};
    EXPECT_EQ(KelGetBaseDriverCapabilities(nullptr, &capabilities), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(KelGetJxDriverVersionFromService(version, sizeof(version)), KEL_STATUS_NOT_IMPLEMENTED);
}

TEST_F(LinkStateTest, AdapterQueriesRefuseAnUnregisteredHandle)
{
    char version[32] = {};
    EXPECT_FALSE(_KelIsBaseDriverStopped(nullptr));
    EXPECT_EQ(KelGetBaseDriverVersion(nullptr, version, sizeof(version)), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelGetBaseDriverVersion(nullptr, nullptr, 0), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(Host.CommandsRun.empty());
}

}  // namespace
}  // namespace kel_driver_names_test
