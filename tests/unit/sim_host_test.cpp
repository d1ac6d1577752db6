// The simulated host's description, host files, clocks and broken-host answers.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "tests/unit/sim_test_host.h"

namespace {

using simtest::SimHostTest;

TEST_F(SimHostTest, SystemNameAndUserComeFromTheDescription)
{
    UseHost("empty", [](sim::SimHost& host) {
        host.OsName = "Linux";
        host.Uid = 1000;
    });
    char name[4] = {};
    EXPECT_EQ(Platform().GetSystemName(name, sizeof(name)), 0);
    EXPECT_STREQ(name, "Lin");
    EXPECT_EQ(Platform().GetRealUserId(), 1000u);
}

TEST_F(SimHostTest, MissingOrCorruptHostAnswersAsABrokenHost)
{
    for (const char* content : {static_cast<const char*>(nullptr), "{ not json", "{\"functions\": [{\"location\": \"zz\"}]}"}) {
        std::filesystem::create_directories(Directory);
        if (content != nullptr) {
            std::ofstream(Directory / "host.json") << content;
        }
        testing::internal::CaptureStderr();
        Select(content != nullptr ? Directory : Directory / "missing");
        char name[32] = "unchanged";
        EXPECT_EQ(Platform().GetSystemName(name, sizeof(name)), -ENOENT);
        EXPECT_STREQ(name, "");
        int status = 0;
        EXPECT_EQ(Platform().RunCommand("echo $0", nullptr, 0, &status), -ENOENT);
        vmk_MgmtUserHandle handle = 0;
        EXPECT_NE(Platform().MgmtUserInit(nullptr, 0, &handle), 0);
        const std::string error = testing::internal::GetCapturedStderr();
        EXPECT_EQ(error.rfind("vornsim: simulated host unavailable: ", 0), 0u) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << "one line per process";
    }
}

TEST_F(SimHostTest, DescriptionRoundTripsAndRejectsContradictions)
{
    const sim::SimHost demo = sim::FindPreset("demo")->Build();
    sim::SimHost copy;
    std::string error;
    ASSERT_TRUE(sim::HostFromJson(sim::HostToJson(demo), &copy, &error)) << error;
    EXPECT_EQ(sim::HostToJson(copy), sim::HostToJson(demo));

    struct Case {
        const char* What;
        void (*Spoil)(sim::SimHost&);
    };
    const Case cases[] = {
        {"two functions at one location", [](sim::SimHost& h) { h.Functions[1].Function = 0; }},
        {"one vmnic twice", [](sim::SimHost& h) { h.Functions[1].Vmnic = "vmnic0"; }},
        {"a vmnic name that is not vmnic<digits>", [](sim::SimHost& h) { h.Functions[1].Vmnic = "vmnic1;reboot"; }},
        {"an unknown driver", [](sim::SimHost& h) { h.Drivers["evil"] = sim::SimDriver{"1.0"}; }},
        {"a version with a path in it", [](sim::SimHost& h) { h.Drivers["uvon"].Version = "../1"; }},
    };
    for (const Case& test : cases) {
        sim::SimHost host = demo;
        test.Spoil(host);
        EXPECT_FALSE(sim::ValidateHost(host, &error)) << test.What;
        EXPECT_FALSE(sim::SaveHost(Directory, host, &error)) << test.What;
    }
}

TEST_F(SimHostTest, HostFilesMapIntoTheHostDirectoryOnly)
{
    UseHost();
    FILE* file = Platform().OpenHostFile("/etc/vmware/esx.conf", "r");
    ASSERT_NE(file, nullptr);
    char line[256] = {};
    std::string text;
    while (std::fgets(line, sizeof(line), file) != nullptr) {
        text += line;
    }
    std::fclose(file);
    EXPECT_NE(text.find("/device/000:059:00.1/vmkname = \"vmnic1\"\n"), std::string::npos) << text;

    file = Platform().OpenHostFile("/var/db/esximg/vibs/uvon.xml", "r");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    for (const char* path : {"/etc/passwd", "/proc/bus/pci/../../../etc/passwd", "/var/log/./x", "etc/vmware/esx.conf",
                             "/proc/bus/pcix"}) {
        EXPECT_EQ(Platform().OpenHostFile(path, "r"), nullptr) << path;
        struct stat status {};
        EXPECT_EQ(Platform().LstatHostPath(path, &status), -ENOENT) << path;
    }
    EXPECT_EQ(Platform().OpenHostFile("/etc/vmware/esx.conf", "a"), nullptr) << "host files are read-only";
    file = Platform().OpenHostFile("/var/log/ojxesxin.log", "a");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    // Descriptors by open(2) flags: the same map and the same read-only rule outside the
    // log folder; a relative path is the working directory's.
    int descriptor = Platform().OpenHostFileDescriptor("/etc/vmware/esx.conf", O_RDONLY, 0);
    EXPECT_GE(descriptor, 0);
    close(descriptor);
    for (int flags : {O_WRONLY, O_RDWR, O_RDONLY | O_CREAT, O_RDONLY | O_TRUNC}) {
        EXPECT_EQ(Platform().OpenHostFileDescriptor("/etc/vmware/esx.conf", flags, 0600), -EACCES) << flags;
    }
    EXPECT_EQ(Platform().OpenHostFileDescriptor("/etc/passwd", O_RDONLY, 0), -ENOENT);
    descriptor = Platform().OpenHostFileDescriptor("/var/log/new.log", O_WRONLY | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(descriptor, 0);
    close(descriptor);
    EXPECT_TRUE(std::filesystem::exists(Directory / "var/log/new.log"));
    const std::filesystem::path own = Directory / "own.log";
    descriptor = Platform().OpenHostFileDescriptor(own.lexically_relative(std::filesystem::current_path()).c_str(),
                                                   O_WRONLY | O_CREAT, 0600);
    EXPECT_GE(descriptor, 0);
    close(descriptor);
    EXPECT_TRUE(std::filesystem::exists(own));
}

TEST_F(SimHostTest, JxModuleFileShowsRootOwnershipUnlessTheDescriptionSaysOtherwise)
{
    UseHost();
    struct stat status {};
    ASSERT_EQ(Platform().LstatHostPath("/var/log/vmware/ojxesxin64e.ko", &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 07777, 0644u);

    UseHost("demo", [](sim::SimHost& host) {
        host.Jx.ModuleUid = 500;
        host.Jx.ModuleMode = 0666;
    });
    ASSERT_EQ(Platform().LstatHostPath("/var/log/vmware/ojxesxin64e.ko", &status), 0);
    EXPECT_EQ(status.st_uid, 500u);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
}

// A function owned by a native driver but also in /proc/bus/pci: both sources list it.
TEST_F(SimHostTest, FixtureWithAFunctionInBothSources)
{
    UseHost("demo", [](sim::SimHost& host) { host.Functions[0].ListedInProc = true; });
    std::set<std::string> names;
    auto collect = [](const char* Name, void* Context) {
        static_cast<std::set<std::string>*>(Context)->insert(Name);
        return 0;
    };
    ASSERT_EQ(Platform().ListHostDirectory("/proc/bus/pci", collect, &names), 0);
    EXPECT_TRUE(names.count("3b"));
    EXPECT_TRUE(names.count("devices"));
    names.clear();
    ASSERT_EQ(Platform().ListHostDirectory("/proc/bus/pci/3b", collect, &names), 0);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "00.0"}));

    FILE* file = Platform().OpenHostFile("/proc/bus/pci/3b/00.0", "rb");
    ASSERT_NE(file, nullptr);
    uint32_t dwords[64] = {};
    EXPECT_EQ(std::fread(dwords, 4, 64, file), 64u);
    std::fclose(file);
    EXPECT_EQ(dwords[0], 0x15928086u);
    EXPECT_EQ(dwords[3] >> 16 & 0x80, 0x80u) << "multi-function header";
    EXPECT_EQ(Platform().ListHostDirectory("/proc/bus/pci/5e", collect, &names), -ENOENT);
}

TEST_F(SimHostTest, CapabilityListIsWellFormed)
{
    const sim::SimHost host = sim::FindPreset("demo")->Build();
    const std::array<uint8_t, sim::PciConfigSize> space = sim::BuildConfigSpace(host, host.Functions[0]);
    ASSERT_TRUE(space[6] & 0x10);
    std::vector<uint8_t> ids;
    for (uint8_t at = space[0x34]; at != 0 && ids.size() < 48; at = space[at + 1]) {
        EXPECT_GE(at, 0x40);
        EXPECT_EQ(at % 4, 0);
        ids.push_back(space[at]);
    }
    EXPECT_EQ(ids, host.Functions[0].Capabilities);
    std::vector<uint16_t> extended;
    for (size_t at = 0x100; at != 0 && extended.size() < 16;) {
        const uint32_t header = space[at] | space[at + 1] << 8 | space[at + 2] << 16 | uint32_t{space[at + 3]} << 24;
        extended.push_back(static_cast<uint16_t>(header));
        at = header >> 20;
    }
    EXPECT_EQ(extended, host.Functions[0].ExtendedCapabilities);
}

TEST_F(SimHostTest, VirtualClockRunsBusyWaitsAtOnceAndKeepsItsTime)
{
    UseHost("empty", [](sim::SimHost& host) { host.VirtualClock = true; });
    uint64_t before = 0;
    uint64_t wallBefore = 0;
    ASSERT_TRUE(Platform().GetMonotonicNanoseconds(&before));
    ASSERT_TRUE(Platform().GetRealTimeNanoseconds(&wallBefore));
    for (int wait = 0; wait < 120; wait++) {
        Platform().BusyWait(500000000ull);  // 120 tries 500 ms apart, at once
    }
    uint64_t after = 0;
    uint64_t wallAfter = 0;
    ASSERT_TRUE(Platform().GetMonotonicNanoseconds(&after));
    ASSERT_TRUE(Platform().GetRealTimeNanoseconds(&wallAfter));
    EXPECT_GT(after - before, 60000000000ull);
    EXPECT_EQ(after - before, wallAfter - wallBefore);
    EXPECT_EQ(SavedHost().VirtualNanoseconds, after);
    sim::ReloadHostForTesting();
    uint64_t reloaded = 0;
    ASSERT_TRUE(Platform().GetMonotonicNanoseconds(&reloaded));
    EXPECT_EQ(reloaded, after);
}

TEST_F(SimHostTest, CountersPersistInTheHostDirectory)
{
    UseHost();
    int status = 0;
    Platform().RunCommand("echo $0", nullptr, 0, &status);
    sim::ReloadHostForTesting();
    sim::SimCounters counters;
    std::string error;
    ASSERT_TRUE(sim::LoadCounters(Directory, &counters, &error)) << error;
    EXPECT_EQ(counters.at("commands.run"), 1u);
}

}  // namespace
