// The simulated host's description, host files, clocks and broken-host answers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "sim/sim_drivers.h"
#include "tests/unit/sim_test_host.h"

namespace sim_host_test {
namespace {

using nlohmann::json;
using simtest::SimHostTest;

// The name and the user id are asked of the platform after the preset has been edited, so the
// answers follow the description and not the machine that runs the test.
TEST_F(SimHostTest, SystemNameAndUserComeFromTheDescription)
{
    UseHost("empty", [](sim::SimHost& host) {
        host.OsName = "Linux";
        host.Uid = 1000;
    });
    // Four bytes hold three letters and the terminator: "Linux" comes back as "Lin". A name that
    // does not fit is cut and still terminated, and the call returns 0 all the same.
    char name[4] = {};
    EXPECT_EQ(Platform().GetSystemName(name, sizeof(name)), 0);
    EXPECT_STREQ(name, "Lin");
    EXPECT_EQ(Platform().GetRealUserId(), 1000u);
}

// Three ways to have no usable host: no directory at all, a file that is not JSON, and JSON whose
// function location "zz" cannot be parsed. Each must give the same answers, so a caller need not
// know which one it met.
TEST_F(SimHostTest, MissingOrCorruptHostAnswersAsABrokenHost)
{
    // The cast gives the list a single element type. A bare nullptr beside string literals would
    // leave the loop's initializer list without a common type, and it would not compile.
    for (const char* content : {static_cast<const char*>(nullptr), "{ not json", "{\"functions\": [{\"location\": \"zz\"}]}"}) {
        std::filesystem::create_directories(Directory);
        if (content != nullptr) {
            std::ofstream(Directory / "host.json") << content;
        }
        // The capture starts before the host is selected, so the message is caught whenever it is
        // printed. GetCapturedStderr below ends it in each round, because googletest allows one
        // stderr capture at a time.
        testing::internal::CaptureStderr();
        // A null content selects a subdirectory that was never created; the other two rounds
        // select the directory that holds the spoiled host.json.
        Select(content != nullptr ? Directory : Directory / "missing");
        // The buffer starts with text in it, so the empty string expected below proves that the
        // failing call cleared it and did not just leave it alone.
        char name[32] = "unchanged";
        EXPECT_EQ(Platform().GetSystemName(name, sizeof(name)), -ENOENT);
        EXPECT_STREQ(name, "");
        int status = 0;
        EXPECT_EQ(Platform().RunCommand("echo $0", nullptr, 0, &status), -ENOENT);
        vmk_MgmtUserHandle handle = 0;
        EXPECT_NE(Platform().MgmtUserInit(nullptr, 0, &handle), 0);
        const std::string error = testing::internal::GetCapturedStderr();
        EXPECT_EQ(error.rfind("vornsim: simulated host unavailable: ", 0), 0u) << error;
        // Three platform calls have failed by now, yet a single newline is expected: the reason is
        // reported once and not per call.
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << "one line per process";
    }
}

// Descriptions are compared as their JSON text, which covers the fields that are written out. The
// second half spoils one thing at a time in a copy of the demo and expects it to be refused.
TEST_F(SimHostTest, DescriptionRoundTripsAndRejectsContradictions)
{
    const sim::SimHost demo = sim::FindPreset("demo")->Build();
    sim::SimHost copy;
    std::string error;
    ASSERT_TRUE(sim::HostFromJson(sim::HostToJson(demo), &copy, &error)) << error;
    EXPECT_EQ(sim::HostToJson(copy), sim::HostToJson(demo));
    // The mixed host with a module-3 function's knobs on keeps them.
    sim::SimHost mixed = sim::FindPreset("mixed")->Build();
    // The iterator distance becomes an index so that the same function can be found in the copy.
    // If no function had bus 0x12, the index would equal the list's size and at() would throw.
    const size_t pavil = static_cast<size_t>(
        std::find_if(mixed.Functions.begin(), mixed.Functions.end(),
                     [](const sim::SimFunction& F) { return F.Bus == 0x12; }) -
        mixed.Functions.begin());
    // A mix of true and false, so that knobs read back into the wrong field can show up as a
    // difference in the text.
    mixed.Functions.at(pavil).Tolva = {true, true, false, true, false};
    ASSERT_TRUE(sim::HostFromJson(sim::HostToJson(mixed), &copy, &error)) << error;
    EXPECT_EQ(sim::HostToJson(copy), sim::HostToJson(mixed));
    // The text comparison alone would miss a knob that the writer leaves out, since it would be
    // absent from both texts. The fields of the copy are therefore looked at directly.
    EXPECT_TRUE(copy.Functions.at(pavil).Tolva.RegistersAllOnes && copy.Functions.at(pavil).Tolva.ChecksumBroken);

    struct Case {
        const char* What;
        void (*Spoil)(sim::SimHost&);
    };
    // The demo's first two functions share a device, so giving the second function number 0 makes
    // their locations equal. The last case moves one BAR to 0x1000 past the start of the other,
    // which lands inside it.
    const Case cases[] = {
        {"two functions at one location", [](sim::SimHost& h) { h.Functions[1].Function = 0; }},
        {"one vmnic twice", [](sim::SimHost& h) { h.Functions[1].Vmnic = "vmnic0"; }},
        {"a vmnic name that is not vmnic<digits>", [](sim::SimHost& h) { h.Functions[1].Vmnic = "vmnic1;reboot"; }},
        {"an unknown driver", [](sim::SimHost& h) { h.Drivers["evil"] = sim::SimDriver{"1.0"}; }},
        {"a version with a path in it", [](sim::SimHost& h) { h.Drivers["uvon"].Version = "../1"; }},
        {"two functions' BARs overlapping",
         [](sim::SimHost& h) { h.Functions[1].Bars[0]->Address = h.Functions[0].Bars[0]->Address + 0x1000; }},
    };
    for (const Case& test : cases) {
        sim::SimHost host = demo;
        test.Spoil(host);
        EXPECT_FALSE(sim::ValidateHost(host, &error)) << test.What;
        // Saving has to refuse the host by itself; callers are not relied on to validate first.
        EXPECT_FALSE(sim::SaveHost(Directory, host, &error)) << test.What;
    }
}

// Every field of a description is checked for its type and range before it is used; the
// reason names the field. Each case spoils the demo's description in one place.
TEST(SimHostDescription, MalformedDescriptionsAreRefusedWithTheFieldNamed)
{
    // The demo is turned into a JSON tree so that a case can put in values of a wrong type, which
    // the SimHost structure could not hold.
    const json demo = json::parse(sim::HostToJson(sim::FindPreset("demo")->Build()));
    struct Case {
        std::function<void(json&)> Spoil;
        const char* Reason;
    };
    // A field nested very deep, given as text: reading it must not recurse that deep.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Many cases sit one step past a limit: BAR index 6, lane code 16, 256 characters, 9 cages, 49
    // capabilities, uid 4294967296 (2^32), and a clock of 2^62 + 1. A 64-bit BAR takes two slots,
    // so index 5 has no slot after it, and index 1 falls on the second slot of BAR 0. Texts such
    // as "0x0" are accepted as numbers, but " 12" with its leading space is not. "0999" fails
    // because 9 is no octal digit.
    const Case cases[] = {
        {[](json& h) { h["functions"][0]["bars"][0].erase("index"); }, "functions[0].bars[0].index is missing"},
        {[](json& h) { h["functions"][0]["bars"] = json::array({0}); }, "functions[0].bars[0] is not an object"},
        {[](json& h) { h["functions"][0]["bars"] = 7; }, "functions[0].bars is not a list"},
        {[](json& h) { h["functions"][0]["bars"][0]["index"] = 6; },
         "functions[0].bars[0].index is out of range (at most 5)"},
        {[](json& h) { h["functions"][0]["bars"][1]["index"] = 0; },
         "functions[0].bars[1].index names a BAR given before"},
        {[](json& h) { h["functions"][0]["bars"][1]["index"] = 5; },
         "function 0000:3b:00.0 BAR 5 is 64-bit: the slot after it must be free"},
        {[](json& h) { h["functions"][0]["bars"][1]["index"] = 1; },
         "function 0000:3b:00.0 BAR 0 is 64-bit: the slot after it must be free"},
        {[](json& h) { h["functions"][0]["bars"][0]["size"] = "0x0"; },
         "function 0000:3b:00.0 BAR 0 has no size or does not fit its address space"},
        {[](json& h) { h["functions"][0]["bars"][0]["address"] = "0xfffffffffffff000"; },
         "function 0000:3b:00.0 BAR 0 has no size or does not fit its address space"},
        {[](json& h) { h["functions"][0]["bars"][0]["type"] = "rom"; },
         "functions[0].bars[0].type is not mem32, mem64 or io"},
        {[](json& h) { h["functions"] = json::object(); }, "functions is not a list"},
        {[](json& h) { h["functions"][1] = "0000:3b:00.1"; }, "functions[1] is not an object"},
        {[](json& h) { h["functions"][0]["location"] = "3b:00"; }, "functions[0].location is not a PCI location"},
        {[](json& h) { h["os"] = 0; }, "os is not an object"},
        {[](json& h) { h["os"]["uid"] = -1; }, "os.uid is not a number"},
        {[](json& h) { h["os"]["uid"] = " 12"; }, "os.uid is not a number"},
        {[](json& h) { h["os"]["uid"] = 4294967296u; }, "os.uid is out of range (at most 4294967295)"},
        {[](json& h) { h["os"]["uid"] = 1.5; }, "os.uid is not a number"},
        {[](json& h) { h["os"]["name"] = "VMkernel\nroot"; }, "os.name is not a line of up to 255 printable characters"},
        {[](json& h) { h["functions"][0]["description"] = std::string(256, 'x'); },
         "functions[0].description is not a line of up to 255 printable characters"},
        {[](json& h) { h["functions"][0]["admin_up"] = "yes"; }, "functions[0].admin_up is not true or false"},
        {[](json& h) { h["functions"][0]["tolva"]["bar_unmappable"] = 1; },
         "functions[0].tolva.bar_unmappable is not true or false"},
        {[](json& h) { h["functions"][0]["tolva"] = "on"; }, "functions[0].tolva is not an object"},
        {[](json& h) { h["functions"][0]["uvo"]["port_options"][0]["lanes"].erase(7); },
         "functions[0].uvo.port_options[0].lanes needs eight lane codes"},
        {[](json& h) { h["functions"][0]["uvo"]["port_options"][0]["lanes"][0] = 16; },
         "functions[0].uvo.port_options[0].lanes[0] is out of range (at most 15)"},
        {[](json& h) { h["functions"][0]["uvo"]["cages"] = json::array({1}); }, "functions[0].uvo.cages[0] is not an object"},
        {[](json& h) { h["functions"][0]["uvo"]["cages"] = json(9, json::object()); },
         "functions[0].uvo.cages has more than 8 entries"},
        {[](json& h) { h["functions"][0]["uvo"]["faults"] = true; }, "functions[0].uvo.faults is not an object"},
        {[](json& h) { h["functions"][0]["uvo"]["firmware_version"] = "1.2"; },
         "functions[0].uvo.firmware_version is not a version MAJOR.MINOR.PATCH"},
        {[](json& h) { h["functions"][0]["capabilities"] = json(49, "0x01"); },
         "functions[0].capabilities has more than 48 entries"},
        {[](json& h) { h["functions"][0]["mac"] = "DEEP"; }, "functions[0].mac is not a text"},
        {[](json& h) { h["drivers"]["uvon"] = false; }, "drivers.uvon is not an object"},
        {[](json& h) { h["drivers"]["evil"] = json::object(); }, "drivers: unknown driver \"evil\""},
        {[](json& h) { h["clock"]["virtual_ns"] = "0x4000000000000001"; },
         "clock.virtual_ns is out of range (at most 4611686018427387904)"},
        {[](json& h) { h["jx"]["module_mode"] = "0999"; }, "jx.module_mode is not an octal mode"},
        {[](json& h) { h = json::array(); }, "the description is not a JSON object"},
    };
    for (const Case& test : cases) {
        // Each case starts from a fresh copy, so the one spoiled place is the only possible cause
        // of the refusal.
        json host = demo;
        test.Spoil(host);
        std::string text = host.dump();
        // The deep nesting goes in after dump(), as text, because building and dumping such a tree
        // would itself recurse. The 6 replaced characters are DEEP with its two quotes, so the
        // brackets become a JSON value and not a string.
        if (const size_t at = text.find("\"DEEP\""); at != std::string::npos) {
            text.replace(at, 6, deep);
        }
        sim::SimHost parsed;
        std::string error;
        EXPECT_FALSE(sim::HostFromJson(text, &parsed, &error)) << test.Reason;
        // The whole message is compared. A case refused for another reason, or with another field
        // named, fails here even though the description was rightly refused.
        EXPECT_EQ(error, test.Reason);
    }
    std::string error;
    sim::SimHost parsed;
    // The value of "name" is missing. Counting from 1, the closing brace found in its place is
    // byte 18, with the newline counted as one byte. The message gives the position and quotes
    // none of the input.
    EXPECT_FALSE(sim::HostFromJson("{\"os\": {\n\"name\": }", &parsed, &error));
    EXPECT_EQ(error, "not valid JSON (at byte 18)");
}

// Host files are reached without following a link, only plain files are read, and none
// longer than a host file can sensibly be: a FIFO cannot stall the tool, a link cannot
// lead it out of the host directory.
TEST_F(SimHostTest, HostFilesAreOpenedWithoutLinksAndOnlyAsPlainBoundedFiles)
{
    namespace fs = std::filesystem;
    // A sibling of the host directory, so that clearing the host between cases leaves it in place.
    // It is removed separately at the end.
    const fs::path outside = Directory / ".." / (Directory.filename().string() + "-outside");
    fs::create_directories(outside);
    // The link's target exists and is readable. An implementation that followed the link would
    // open it successfully, so a null result can only come from refusing the link.
    std::ofstream(outside / "esx.conf") << "/adv/Misc/HostName = \"elsewhere\"\n";
    struct Case {
        const char* What;
        const char* Path;
        std::function<void()> Spoil;
        int Errno;
    };
    // The error tells the cases apart: ELOOP when the last part of the path is a link, ENOTDIR
    // when a folder on the way is one, EINVAL for a FIFO, EISDIR for a folder, and EFBIG for a
    // file one byte over HostReadFileMax.
    const Case cases[] = {
        {"a link as the file", "/etc/vmware/esx.conf",
         [&] {
             fs::remove(Directory / "etc/vmware/esx.conf");
             fs::create_symlink(outside / "esx.conf", Directory / "etc/vmware/esx.conf");
         },
         ELOOP},
        {"a link on the way", "/etc/vmware/esx.conf",
         [&] {
             // The real folder has to go first, since a link cannot be created under a name that
             // is taken.
             fs::remove_all(Directory / "etc/vmware");
             fs::create_directory_symlink(outside, Directory / "etc/vmware");
         },
         ENOTDIR},
        {"a FIFO", "/proc/bus/pci/devices",
         [&] {
             fs::remove(Directory / "proc/bus/pci/devices");
             // A failing ASSERT in a lambda leaves only the lambda. The case would then go on and
             // fail at the open below.
             ASSERT_EQ(::mkfifo((Directory / "proc/bus/pci/devices").c_str(), 0644), 0);
         },
         EINVAL},
        {"a folder", "/proc/bus/pci", [] {}, EISDIR},
        {"longer than a host file is", "/etc/vmware/esx.conf",
         [&] { std::ofstream(Directory / "etc/vmware/esx.conf") << std::string(sim::HostReadFileMax + 1, '#'); },
         EFBIG},
    };
    for (const Case& test : cases) {
        // Each case damages the tree in its own way, so the host is built anew. remove_all deletes
        // a link itself and does not descend into its target, so the folder outside survives.
        fs::remove_all(Directory);
        UseHost();
        test.Spoil();
        // Cleared so that an errno left by the file operations above cannot pass for the expected
        // one.
        errno = 0;
        EXPECT_EQ(Platform().OpenHostFile(test.Path, "r"), nullptr) << test.What;
        EXPECT_EQ(errno, test.Errno) << test.What;
    }
    fs::remove_all(Directory);
    UseHost();
    // The same link on the way, now for the calls that take a path without opening a file for the
    // caller. They return the negative error directly instead of setting errno.
    fs::remove_all(Directory / "etc/vmware");
    fs::create_directory_symlink(outside, Directory / "etc/vmware");
    struct stat status {};
    EXPECT_EQ(Platform().LstatHostPath("/etc/vmware/esx.conf", &status), -ENOTDIR) << "no stat through a link";
    EXPECT_EQ(Platform().ListHostDirectory("/etc/vmware", [](const char*, void*) { return 0; }, nullptr), -ENOTDIR)
        << "no listing through a link";
    fs::remove_all(outside);
}

// The description, the counters and the drivers' NVM images are host files too.
TEST_F(SimHostTest, HostStateFilesAreReadOnlyAsPlainBoundedFiles)
{
    namespace fs = std::filesystem;
    UseHost();
    const fs::path copy = Directory.string() + "-copy.json";
    // The link will point to a complete, valid description, so the load can fail only because
    // host.json is a link.
    fs::copy_file(Directory / "host.json", copy);
    fs::remove(Directory / "host.json");
    fs::create_symlink(copy, Directory / "host.json");
    sim::SimHost host;
    std::string error;
    EXPECT_FALSE(sim::LoadHost(Directory, &host, &error));
    EXPECT_EQ(error, "cannot read " + (Directory / "host.json").string() + ": a symbolic link, which is not followed");
    // The real description goes back in place, because the session selected further down needs a
    // host that loads.
    fs::remove(Directory / "host.json");
    fs::rename(copy, Directory / "host.json");

    // The file holds the JSON escape \n, which the parser turns into a real newline inside the
    // counter's name. The count of 1 is fine; it is the name that is refused.
    std::ofstream(Directory / "counters.json") << "{\"a\\nb\": 1}";
    sim::SimCounters counters;
    EXPECT_FALSE(sim::LoadCounters(Directory, &counters, &error));
    EXPECT_EQ(error, (Directory / "counters.json").string() + ": counter \"a\nb\" is not a name with a count");
    fs::remove(Directory / "counters.json");

    // An NVM image that is a link is not the function's image: the request fails, counted.
    const sim::SimFunction uvon = sim::FindPreset("demo")->Build().Functions[0];
    const fs::path image = sim::NvmImagePath(Directory, uvon);
    fs::create_directories(image.parent_path());
    // The file behind the link has the full NvmSize, so neither a missing image nor a wrong length
    // can explain the failure below.
    std::ofstream(image.string() + ".real") << std::string(uvon.NvmSize, '\0');
    fs::create_symlink(image.string() + ".real", image);
    Select(Directory);
    simtest::NativeSignature signature("uvon_DrvMgmtToKernel");
    vmk_MgmtUserHandle handle = 0;
    ASSERT_EQ(Platform().MgmtUserInit(&signature.Record, 0, &handle), 0);
    KEL_BASE_DRIVER_NVM_REQUEST read{};
    read.Command = KEL_NVM_COMMAND_READ;
    // The device id goes in the upper half: for this function 0x1592 becomes 0x15920000. The id is
    // widened to 32 unsigned bits first, since an id of 0x8000 or more, promoted to int, would be
    // shifted into the sign bit.
    read.Config = uint32_t{uvon.DeviceId} << 16 | KEL_NVM_TRANSACTION_SINGLE;  // module 0: the Shadow RAM
    read.Length = 16;
    uint64_t device = sim::DeviceHandleOf(uvon);
    // There are two results to check. The call itself returns 0 because the request was delivered;
    // the failed image access is reported in the request's Status.
    ASSERT_EQ(Platform().MgmtUserCallbackInvoke(handle, 0, 19, &device, &read), 0);
    EXPECT_EQ(read.Status, sim::DRIVER_STATUS_IO);
    EXPECT_EQ(SavedCounters().at("nvm.image_broken"), 1u);
}

// Host paths are looked up in a fixed map of places under the host directory. The checks cover
// what is inside the map, what is outside it, and who may write where.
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
    // The bus is decimal in esx.conf: 059 is bus 0x3b, so this is the function at 3b:00.1.
    EXPECT_NE(text.find("/device/000:059:00.1/vmkname = \"vmnic1\"\n"), std::string::npos) << text;

    file = Platform().OpenHostFile("/var/db/esximg/vibs/uvon.xml", "r");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    // Each path tests a different rule: outside the map, a way out through "..", a "." component,
    // no leading slash, and a name that merely begins with a mapped one. A plain prefix comparison
    // would let "/proc/bus/pcix" pass as "/proc/bus/pci".
    for (const char* path : {"/etc/passwd", "/proc/bus/pci/../../../etc/passwd", "/var/log/./x", "etc/vmware/esx.conf",
                             "/proc/bus/pcix"}) {
        EXPECT_EQ(Platform().OpenHostFile(path, "r"), nullptr) << path;
        struct stat status {};
        EXPECT_EQ(Platform().LstatHostPath(path, &status), -ENOENT) << path;
    }
    EXPECT_EQ(Platform().OpenHostFile("/etc/vmware/esx.conf", "a"), nullptr) << "host files are read-only";
    // The log folder is the exception to the read-only rule: appending creates or extends a file
    // there.
    file = Platform().OpenHostFile("/var/log/ojxesxin.log", "a");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    // Descriptors by open(2) flags: the same map and the same read-only rule outside the
    // log folder; a relative path is the working directory's.
    int descriptor = Platform().OpenHostFileDescriptor("/etc/vmware/esx.conf", O_RDONLY, 0);
    EXPECT_GE(descriptor, 0);
    close(descriptor);
    // The last two flag sets ask for read access but could still create or empty the file. Looking
    // at the access mode alone would let them through, so O_CREAT and O_TRUNC have to be refused
    // as well.
    for (int flags : {O_WRONLY, O_RDWR, O_RDONLY | O_CREAT, O_RDONLY | O_TRUNC}) {
        EXPECT_EQ(Platform().OpenHostFileDescriptor("/etc/vmware/esx.conf", flags, 0600), -EACCES) << flags;
    }
    // A path outside the map is reported as absent, -ENOENT, whereas a mapped file opened for
    // writing gives -EACCES.
    EXPECT_EQ(Platform().OpenHostFileDescriptor("/etc/passwd", O_RDONLY, 0), -ENOENT);
    // O_EXCL makes the open succeed only if it creates the file, so the existence check below sees
    // the result of this call and not an older file.
    descriptor = Platform().OpenHostFileDescriptor("/var/log/new.log", O_WRONLY | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(descriptor, 0);
    close(descriptor);
    EXPECT_TRUE(std::filesystem::exists(Directory / "var/log/new.log"));
    const std::filesystem::path own = Directory / "own.log";
    // The path is rewritten relative to the working directory and so has no leading slash. It
    // reaches own.log although that name is not in the map, and it may be opened for writing.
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
    // Ownership and mode are compared after masking with 07777, which drops the file type bits
    // that S_ISREG has already tested.
    ASSERT_EQ(Platform().LstatHostPath("/var/log/vmware/ojxesxin64e.ko", &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 07777, 0644u);

    UseHost("demo", [](sim::SimHost& host) {
        host.Jx.ModuleUid = 500;
        host.Jx.ModuleMode = 0666;
    });
    // The same path now reports uid 500 and mode 0666, taken from the description and not from the
    // file's real owner.
    ASSERT_EQ(Platform().LstatHostPath("/var/log/vmware/ojxesxin64e.ko", &status), 0);
    EXPECT_EQ(status.st_uid, 500u);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
}

// A function owned by a native driver but also in /proc/bus/pci: both sources list it.
TEST_F(SimHostTest, FixtureWithAFunctionInBothSources)
{
    UseHost("demo", [](sim::SimHost& host) { host.Functions[0].ListedInProc = true; });
    std::set<std::string> names;
    // The lambda captures nothing, so it can be passed as a plain function pointer; the set
    // travels through the context pointer instead. It returns 0 for every name, and the listing
    // goes on.
    auto collect = [](const char* Name, void* Context) {
        static_cast<std::set<std::string>*>(Context)->insert(Name);
        return 0;
    };
    ASSERT_EQ(Platform().ListHostDirectory("/proc/bus/pci", collect, &names), 0);
    EXPECT_TRUE(names.count("3b"));
    EXPECT_TRUE(names.count("devices"));
    names.clear();
    ASSERT_EQ(Platform().ListHostDirectory("/proc/bus/pci/3b", collect, &names), 0);
    // The whole set is compared: function 1 of the same device is not marked as listed, so no 00.1
    // may appear. The dot entries are passed on as a real directory listing would give them.
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "00.0"}));

    FILE* file = Platform().OpenHostFile("/proc/bus/pci/3b/00.0", "rb");
    ASSERT_NE(file, nullptr);
    // 64 dwords of 4 bytes are the 256 bytes of conventional configuration space.
    uint32_t dwords[64] = {};
    EXPECT_EQ(std::fread(dwords, 4, 64, file), 64u);
    std::fclose(file);
    // Little-endian: the vendor id 0x8086 is in the low half and the device id 0x1592 in the high
    // half.
    EXPECT_EQ(dwords[0], 0x15928086u);
    // Dword 3 covers bytes 0x0C to 0x0F. Shifting by 16 brings down byte 0x0E, the header type,
    // whose bit 7 marks a device with several functions.
    EXPECT_EQ(dwords[3] >> 16 & 0x80, 0x80u) << "multi-function header";
    EXPECT_EQ(Platform().ListHostDirectory("/proc/bus/pci/5e", collect, &names), -ENOENT);
}

// Both capability chains are walked as a driver would walk them, and the ids found must match the
// description in content and in order.
TEST_F(SimHostTest, CapabilityListIsWellFormed)
{
    const sim::SimHost host = sim::FindPreset("demo")->Build();
    const std::array<uint8_t, sim::PciConfigSize> space = sim::BuildConfigSpace(host, host.Functions[0]);
    // Bit 4 of the status register says that a capability list exists. Without it the pointer at
    // 0x34 has no meaning, so the test stops here.
    ASSERT_TRUE(space[6] & 0x10);
    std::vector<uint8_t> ids;
    // Each entry is an id byte followed by the offset of the next entry, and 0 ends the chain. The
    // limit of 48 is the number of 4-byte slots from 0x40 to 0xFF, so a chain that loops back
    // cannot hang the test.
    for (uint8_t at = space[0x34]; at != 0 && ids.size() < 48; at = space[at + 1]) {
        EXPECT_GE(at, 0x40);
        EXPECT_EQ(at % 4, 0);
        ids.push_back(space[at]);
    }
    EXPECT_EQ(ids, host.Functions[0].Capabilities);
    std::vector<uint16_t> extended;
    for (size_t at = 0x100; at != 0 && extended.size() < 16;) {
        // An extended header holds the id in bits 0 to 15, a version in bits 16 to 19 and the next
        // offset in bits 20 to 31. For example, 0x14010003 is id 0x0003 with the next entry at
        // 0x140. The top byte is widened before its shift, as a value of 0x80 or more would not
        // fit an int.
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
        // No real time should pass here: a wait moves the virtual clock forward and returns.
        Platform().BusyWait(500000000ull);  // 120 tries 500 ms apart, at once
    }
    uint64_t after = 0;
    uint64_t wallAfter = 0;
    ASSERT_TRUE(Platform().GetMonotonicNanoseconds(&after));
    ASSERT_TRUE(Platform().GetRealTimeNanoseconds(&wallAfter));
    // 120 waits of 500 ms add up to 60 s, and the clock must have moved by strictly more than
    // that.
    EXPECT_GT(after - before, 60000000000ull);
    // The two clocks may start at different values, but they have to advance by the same amount.
    EXPECT_EQ(after - before, wallAfter - wallBefore);
    // The new time is already in the saved description, without any explicit save by the test.
    EXPECT_EQ(SavedHost().VirtualNanoseconds, after);
    sim::ReloadHostForTesting();
    uint64_t reloaded = 0;
    ASSERT_TRUE(Platform().GetMonotonicNanoseconds(&reloaded));
    // Exact equality after the reload means that the time resumes from the saved value, and that
    // reading the clock does not advance it.
    EXPECT_EQ(reloaded, after);
}

TEST_F(SimHostTest, CountersPersistInTheHostDirectory)
{
    UseHost();
    int status = 0;
    // The command's result does not matter here; the call is made for the counter it raises.
    Platform().RunCommand("echo $0", nullptr, 0, &status);
    sim::ReloadHostForTesting();
    sim::SimCounters counters;
    std::string error;
    // The counters are loaded from the directory into a fresh object, so the count of 1 must have
    // been written to disk and not merely kept in memory.
    ASSERT_TRUE(sim::LoadCounters(Directory, &counters, &error)) << error;
    EXPECT_EQ(counters.at("commands.run"), 1u);
}

}  // namespace
}  // namespace sim_host_test
