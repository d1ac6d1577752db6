// The simulated ESXi host as the tool's platform backend: every seam entry answers
// from the host directory that VORN_SIM_HOST (or the default host) names.
//
// A missing or broken host is the host's start-up failure: the reason goes to standard
// error as one line starting with "vornsim:" and the process ends with exit code 2, the
// code of a tool whose OS layer cannot start, before the tool has printed anything. Tests
// that load many hosts in one process keep it running instead: a broken host then
// answers as one would (the system name cannot be read, commands cannot start, no
// interface opens, no host file exists), and the line is printed once.
#include "sim/sim_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "sim/core/device_store.h"
#include "sim/core/lockstep_clock.h"
#include "sim/core/wire.h"
#include "sim/sim_commands.h"
#include "sim/sim_drivers.h"
#include "sim/sim_platform_override.h"
#include "sim/sim_presets.h"

namespace sim {

namespace {

constexpr uint64_t NanosecondsPerSecond = 1000000000ull;
constexpr uint64_t VirtualClockStart = NanosecondsPerSecond;  // never 0, which reads as "no clock"
constexpr int ExitHostUnavailable = 2;

bool BrokenHostEndsProcess = true;

// Loaded().Session once the host is loaded, null before and after: a pointer that needs
// no guard of a local static to be read.
SimSession* LoadedSession = nullptr;

struct LoadedHost {
    ~LoadedHost() { LoadedSession = nullptr; }

    // Gives the host's shared clock back, at the time this process reached.
    void LeaveClock()
    {
        if (Clock.Attached()) {
            Clock.Detach(Session != nullptr ? Session->Host.VirtualNanoseconds : 0);
        }
    }

    std::unique_ptr<SimSession> Session;
    SimLockstepClock Clock;  // joined while the host's clock is in lockstep
    std::string Error;
    bool Tried = false;
};

LoadedHost& Loaded()
{
    static LoadedHost loaded;
    return loaded;
}

bool ReadClock(clockid_t Clock, uint64_t* Nanoseconds)
{
    struct timespec now {};
    if (clock_gettime(Clock, &now) != 0) {
        *Nanoseconds = 0;
        return false;
    }
    *Nanoseconds = static_cast<uint64_t>(now.tv_sec) * NanosecondsPerSecond + static_cast<uint64_t>(now.tv_nsec);
    return true;
}

void FlushAtExit()
{
    try {
        FlushSession();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vornsim: cannot save the simulated host: %s\n", OneLine(error.what()).c_str());
    }
    Loaded().LeaveClock();
}

// The default host is made from the demo preset the first time it is needed.
bool CreateDefaultHost(const std::filesystem::path& Directory, std::string* Error)
{
    std::error_code code;
    if (std::filesystem::exists(Directory / HostFileName, code)) {
        return true;
    }
    std::filesystem::create_directories(Directory, code);
    if (code) {
        *Error = "cannot create the default host " + Directory.string() + ": " + code.message();
        return false;
    }
    return SaveHost(Directory, FindPreset(DefaultPresetName)->Build(), Error);
}

// The host directory read into a new session; null with the reason when it cannot be.
std::unique_ptr<SimSession> OpenSession(std::string* Error)
{
    bool explicitHost = false;
    auto session = std::make_unique<SimSession>();
    session->Directory = SelectedHostDirectory(&explicitHost);
    if (session->Directory.empty()) {
        *Error = "no simulated host: set VORN_SIM_HOST or HOME";
        return nullptr;
    }
    const bool ready = (explicitHost || CreateDefaultHost(session->Directory, Error)) &&
                       LoadHost(session->Directory, &session->Host, Error) &&
                       LoadCounters(session->Directory, &session->Counters, Error);
    if (ready) {
        session->LoadedHost = session->Host;  // its text is made only when a write-back needs it
    }
    return ready ? std::move(session) : nullptr;
}

void Load()
{
    LoadedHost& loaded = Loaded();
    loaded.Tried = true;
    std::string error;
    std::unique_ptr<SimSession> session;
    try {
        session = OpenSession(&error);
    } catch (const std::exception& exception) {
        error = exception.what();
    }
    if (session == nullptr) {
        loaded.Error = OneLine(error);
        std::fprintf(stderr, "vornsim: simulated host unavailable: %s\n", loaded.Error.c_str());
        if (BrokenHostEndsProcess) {
            std::exit(ExitHostUnavailable);
        }
        return;
    }
    if (session->Host.VirtualClock && session->Host.VirtualNanoseconds == 0) {
        session->Host.VirtualNanoseconds = VirtualClockStart;
        session->HostChanged = true;  // kept, so that the next run's clock goes on from here
    }
    // On a lockstep clock the process starts once it runs, at the shared time.
    if (session->Host.LockstepClock &&
        !loaded.Clock.Attach(session->Directory, &session->Host.VirtualNanoseconds, &error)) {
        loaded.Error = OneLine("cannot join the host's clock: " + error);
        std::fprintf(stderr, "vornsim: simulated host unavailable: %s\n", loaded.Error.c_str());
        if (BrokenHostEndsProcess) {
            std::exit(ExitHostUnavailable);
        }
        return;
    }
    if (session->Host.VirtualClock) {
        HostWallClockNanoseconds(*session);  // the wall clock starts at the load
    }
    loaded.Session = std::move(session);
    LoadedSession = loaded.Session.get();
    static bool exitHandlerInstalled = false;
    if (!exitHandlerInstalled) {
        exitHandlerInstalled = std::atexit(FlushAtExit) == 0;
    }
}

// --- seam entries -------------------------------------------------------------------

int SimGetSystemName(char* Buffer, size_t Size)
{
    if (Buffer == nullptr || Size == 0) {
        return -EINVAL;
    }
    SimSession* session = CurrentSession();
    if (session == nullptr) {
        Buffer[0] = '\0';
        return -ENOENT;
    }
    std::snprintf(Buffer, Size, "%s", session->Host.OsName.c_str());
    return 0;
}

uint32_t SimGetRealUserId()
{
    SimSession* session = CurrentSession();
    return session != nullptr ? session->Host.Uid : 0;
}

int SimMgmtUserInit(const vmk_MgmtApiSignature* Signature, uint64_t Cookie, vmk_MgmtUserHandle* Handle)
{
    SimSession* session = CurrentSession();
    return session != nullptr ? KernelMgmtInit(*session, Signature, Cookie, Handle) : -ENOENT;
}

// The signal knobs: each counts down the module-5 and module-7 admin commands still to run
// before it raises its signal in this process, as a user's Ctrl-C or a kill would at that
// moment.
struct SignalKnob {
    uint32_t SimFaults::*Remaining;
    int Signal;
    const char* Counter;
};
constexpr SignalKnob SignalKnobs[] = {
    {&SimFaults::SigintAtAdmin, SIGINT, "faults.sigint_at_admin"},
    {&SimFaults::SigtermAtAdmin, SIGTERM, "faults.sigterm_at_admin"},
    {&SimFaults::SighupAtAdmin, SIGHUP, "faults.sighup_at_admin"},
};

// Asked before every call: the knobs of the table are read in one expression.
template <size_t... Knob>
bool AnyKnobArmed(const SimFaults& Faults, std::index_sequence<Knob...>)
{
    return ((Faults.*SignalKnobs[Knob].Remaining) | ...) != 0;
}
bool SignalKnobArmed(const SimFaults& Faults)
{
    return AnyKnobArmed(Faults, std::make_index_sequence<std::size(SignalKnobs)>()) || Faults.KillAfterOpcode != 0 ||
           !Faults.SignalInWait.empty();
}

// The signal-in-wait knob: time waited counts up until a driver call; once it reaches the
// knob's milliseconds the signal arrives, once.
void CountWait(SimSession& Session, uint64_t Nanoseconds)
{
    std::string& knob = Session.Host.Faults.SignalInWait;
    int signal = 0;
    uint64_t milliseconds = 0;
    if (knob.empty() || !ParseSignalInWait(knob, &signal, &milliseconds)) {
        return;
    }
    Session.WaitedSinceCall += Nanoseconds;
    if (Session.WaitedSinceCall < milliseconds * 1000000) {
        return;
    }
    knob.clear();
    Session.HostChanged = true;
    Session.Count("faults.signal_in_wait");
    std::raise(signal);
}

// How often the module-5 and module-7 devices have run the opcode.
uint64_t OpcodeRuns(SimSession& Session, uint32_t Opcode)
{
    char qorv[32];
    char uvo[32];
    std::snprintf(qorv, sizeof(qorv), "qorv.aq.0x%04X", Opcode);
    std::snprintf(uvo, sizeof(uvo), "uvo.aq.0x%04X", Opcode);
    const auto runs = [&](const char* Name) {
        const auto entry = Session.Counters.find(std::string_view(Name));
        return entry == Session.Counters.end() ? uint64_t{0} : entry->second;
    };
    return runs(qorv) + runs(uvo);
}

// The kill knob: once the opcode ran, the host's state is saved (it lives on beyond a
// killed process, as the hardware's would) and the process dies at once.
void KillAfterOpcode(SimSession& Session, uint64_t RunsBefore)
{
    uint32_t& opcode = Session.Host.Faults.KillAfterOpcode;
    if (opcode == 0 || OpcodeRuns(Session, opcode) == RunsBefore) {
        return;
    }
    opcode = 0;
    Session.HostChanged = true;
    Session.Count("faults.kill_after_opcode");
    std::string ignored;
    Session.Flush(&ignored);
    std::raise(SIGKILL);
}

// Admin commands the module-5 and module-7 devices have run, as their counters
// ("qorv.aq.0x0705", "uvo.aq.0x06EA") add up.
uint64_t AdminCommandsRun(const SimSession& Session)
{
    uint64_t total = 0;
    for (const std::string_view prefix : {std::string_view("qorv.aq.0x"), std::string_view("uvo.aq.0x")}) {
        for (auto entry = Session.Counters.lower_bound(std::string(prefix));
             entry != Session.Counters.end() && entry->first.starts_with(prefix); ++entry) {
            total += entry->second;
        }
    }
    return total;
}

void RaiseDueSignals(SimSession& Session, uint64_t Commands)
{
    for (const SignalKnob& knob : SignalKnobs) {
        uint32_t& remaining = Session.Host.Faults.*knob.Remaining;
        if (remaining == 0 || Commands == 0) {
            continue;
        }
        Session.HostChanged = true;
        if (Commands < remaining) {
            remaining -= static_cast<uint32_t>(Commands);
            continue;
        }
        remaining = 0;
        Session.Count(knob.Counter);
        std::raise(knob.Signal);
    }
}

// A call while a signal knob counts down: the commands it ran are counted off. Kept out
// of the entry, which then needs no frame of its own.
[[gnu::noinline]] int InvokeCountingSignals(SimSession& Session, vmk_MgmtUserHandle Handle, uint64_t InstanceId,
                                            uint32_t CallbackId, void* Parameter1, void* Parameter2)
{
    const uint64_t before = AdminCommandsRun(Session);
    const uint64_t runsBefore = Session.Host.Faults.KillAfterOpcode != 0
                                    ? OpcodeRuns(Session, Session.Host.Faults.KillAfterOpcode)
                                    : 0;
    const int result = KernelMgmtInvoke(Session, Handle, InstanceId, CallbackId, Parameter1, Parameter2);
    Session.WaitedSinceCall = 0;
    RaiseDueSignals(Session, AdminCommandsRun(Session) - before);
    KillAfterOpcode(Session, runsBefore);
    return result;
}

// A call before the host is loaded, or on a host that cannot be.
[[gnu::noinline]] int InvokeLoading(vmk_MgmtUserHandle Handle, uint64_t InstanceId, uint32_t CallbackId,
                                    void* Parameter1, void* Parameter2)
{
    SimSession* session = CurrentSession();
    if (session == nullptr) {
        return -ENOENT;
    }
    if (SignalKnobArmed(session->Host.Faults)) {
        return InvokeCountingSignals(*session, Handle, InstanceId, CallbackId, Parameter1, Parameter2);
    }
    return KernelMgmtInvoke(*session, Handle, InstanceId, CallbackId, Parameter1, Parameter2);
}

// Every register access comes through here: the loaded session is taken as it is, and
// the other cases leave by calls of their own, so that this one needs no frame.
int SimMgmtUserCallbackInvoke(vmk_MgmtUserHandle Handle, uint64_t InstanceId, uint32_t CallbackId, void* Parameter1,
                              void* Parameter2)
{
    SimSession* session = LoadedSession;
    if (session == nullptr) {
        return InvokeLoading(Handle, InstanceId, CallbackId, Parameter1, Parameter2);
    }
    if (SignalKnobArmed(session->Host.Faults)) {
        return InvokeCountingSignals(*session, Handle, InstanceId, CallbackId, Parameter1, Parameter2);
    }
    return KernelMgmtInvoke(*session, Handle, InstanceId, CallbackId, Parameter1, Parameter2);
}

int SimMgmtUserDestroy(vmk_MgmtUserHandle Handle)
{
    SimSession* session = CurrentSession();
    return session != nullptr ? KernelMgmtDestroy(*session, Handle) : -ENOENT;
}

int SimRunCommand(const char* Command, char* Output, size_t OutputSize, int* ExitStatus)
{
    if (Output != nullptr && OutputSize > 0) {
        Output[0] = '\0';
    }
    if (Command == nullptr) {
        return -EINVAL;
    }
    SimSession* session = CurrentSession();
    if (session == nullptr) {
        return -ENOENT;
    }
    const CommandResult result = RunHostCommand(*session, Command);
    session->Count("commands.run");
    if (Output != nullptr && OutputSize > 0) {
        const size_t length = std::min(result.Output.size(), OutputSize - 1);
        std::memcpy(Output, result.Output.data(), length);
        Output[length] = '\0';
    }
    if (ExitStatus != nullptr) {
        *ExitStatus = result.ExitStatus;
    }
    return 0;
}

// The session and the path inside its host directory that an ESXi path names.
SimSession* MappedPath(const char* Path, std::string* Relative)
{
    SimSession* session = CurrentSession();
    if (session == nullptr || Path == nullptr) {
        return nullptr;
    }
    std::optional<std::string> relative = HostRelativePath(Path);
    if (!relative) {
        return nullptr;
    }
    *Relative = std::move(*relative);
    return session;
}

// fopen's modes as open flags: "r", "w" or "a", '+' for both ways, 'b' for nothing.
bool ModeFlags(const char* Mode, int* Flags)
{
    const bool both = std::strchr(Mode, '+') != nullptr;
    switch (Mode[0]) {
    case 'r':
        *Flags = both ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        *Flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        *Flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        return false;
    }
    return std::strspn(Mode + 1, "+b") == std::strlen(Mode + 1);
}

FILE* FailOpen(int Errno)
{
    errno = Errno;
    return nullptr;
}

// Host files open for reading, regular files only and no longer than the OS layer would
// read; only the log folder takes writes. No link is followed.
FILE* SimOpenHostFile(const char* Path, const char* Mode)
{
    int flags = 0;
    if (Mode == nullptr || !ModeFlags(Mode, &flags)) {
        return FailOpen(EINVAL);
    }
    std::string relative;
    SimSession* session = MappedPath(Path, &relative);
    if (session == nullptr) {
        return FailOpen(ENOENT);
    }
    const bool writes = (flags & O_ACCMODE) != O_RDONLY;
    if (writes && std::strncmp(Path, "/var/log/", 9) != 0) {
        return FailOpen(EACCES);
    }
    const int descriptor = OpenInHostDirectory(session->Directory, relative, flags);
    if (descriptor < 0) {
        return FailOpen(-descriptor);
    }
    struct stat status {};
    int refusal = 0;
    if (::fstat(descriptor, &status) != 0) {
        refusal = errno;
    } else if (!S_ISREG(status.st_mode)) {
        refusal = EISDIR;
    } else if (!writes && static_cast<uint64_t>(status.st_size) > HostReadFileMax) {
        refusal = EFBIG;
    }
    FILE* file = refusal == 0 ? ::fdopen(descriptor, Mode) : nullptr;
    if (file == nullptr) {
        refusal = refusal != 0 ? refusal : errno;
        ::close(descriptor);
        return FailOpen(refusal);
    }
    return file;
}

// Host files belong to root on the simulated host; the Jx module shows the owner and
// mode its description gives.
int SimLstatHostPath(const char* Path, struct stat* Status)
{
    if (Status == nullptr) {
        return -EINVAL;
    }
    // The folders above the mapped ones are the host directory's own, so that the folders
    // on a host file's path can be looked at from "/" down.
    static constexpr std::string_view FoldersAbove[] = {"/var", "/var/db", "/etc", "/proc", "/proc/bus", "/dev",
                                                        "/dev/char"};
    std::string relative;
    SimSession* session = MappedPath(Path, &relative);
    int result = 0;
    if (session != nullptr) {
        result = StatInHostDirectory(session->Directory, relative, Status);
    } else if (session = CurrentSession(); session != nullptr && Path != nullptr && std::strcmp(Path, "/") == 0) {
        result = ::lstat(session->Directory.c_str(), Status) == 0 ? 0 : -errno;
    } else if (session != nullptr && Path != nullptr &&
               std::find(std::begin(FoldersAbove), std::end(FoldersAbove), std::string_view(Path)) !=
                   std::end(FoldersAbove)) {
        result = StatInHostDirectory(session->Directory, Path + 1, Status);
    } else {
        return -ENOENT;
    }
    if (result != 0) {
        return result;
    }
    Status->st_uid = 0;
    Status->st_gid = 0;
    if (std::strcmp(Path, JxModulePath) == 0) {
        Status->st_uid = session->Host.Jx.ModuleUid;
        Status->st_mode = (Status->st_mode & S_IFMT) | (session->Host.Jx.ModuleMode & 07777);
    }
    return 0;
}

int SimOpenCharDevice(const char* Path, int Flags)
{
    SimSession* session = CurrentSession();
    if (session == nullptr) {
        errno = ENOENT;
        return -1;
    }
    return KernelOpenCharDevice(*session, Path, Flags);
}

int SimIoctlCharDevice(int Descriptor, unsigned long Request, void* Argument)
{
    SimSession* session = CurrentSession();
    if (session == nullptr) {
        errno = EBADF;
        return -1;
    }
    return KernelIoctl(*session, Descriptor, Request, Argument);
}

int SimCloseCharDevice(int Descriptor)
{
    SimSession* session = CurrentSession();
    if (session == nullptr) {
        errno = EBADF;
        return -1;
    }
    return KernelCloseCharDevice(*session, Descriptor);
}

}  // namespace

void SpendVirtualTime(SimSession& Session, uint64_t Nanoseconds)
{
    if (SimLockstepClock& shared = Loaded().Clock; Session.Host.LockstepClock && shared.Attached()) {
        shared.Wait(Nanoseconds, &Session.Host.VirtualNanoseconds);
    } else {
        Session.Host.VirtualNanoseconds += Nanoseconds;
    }
    Session.HostChanged = true;
    SimWireTick(Session);  // stations at cables' far ends act on the clock
}

namespace {

SimSession* VirtualClockSession()
{
    SimSession* session = LoadedSession != nullptr ? LoadedSession : CurrentSession();
    return session != nullptr && session->Host.VirtualClock ? session : nullptr;
}

bool SimGetMonotonicNanoseconds(uint64_t* Nanoseconds)
{
    if (SimSession* session = VirtualClockSession()) {
        *Nanoseconds = session->Host.VirtualNanoseconds;
        return true;
    }
    return ReadClock(CLOCK_MONOTONIC, Nanoseconds);
}

// The virtual wall clock starts at the real time of the load, to the second, and runs with
// the virtual clock.
bool SimGetRealTimeNanoseconds(uint64_t* Nanoseconds)
{
    if (SimSession* session = VirtualClockSession()) {
        *Nanoseconds = HostWallClockNanoseconds(*session);
        return true;
    }
    return ReadClock(CLOCK_REALTIME, Nanoseconds);
}

void SimBusyWait(uint64_t Nanoseconds)
{
    if (SimSession* session = LoadedSession; session != nullptr && SignalKnobArmed(session->Host.Faults)) {
        CountWait(*session, Nanoseconds);
    }
    if (SimSession* session = VirtualClockSession()) {
        SpendVirtualTime(*session, Nanoseconds + 1);  // "passed": strictly beyond
        session->Count("clock.busy_waits");
        return;
    }
    uint64_t start = 0;
    uint64_t now = 0;
    if (!ReadClock(CLOCK_MONOTONIC, &start)) {
        return;
    }
    while (ReadClock(CLOCK_MONOTONIC, &now) && now - start <= Nanoseconds) {
    }
}

// On the virtual clock a sleep passes as a busy wait does, at once; otherwise in real time.
void SimSleep(uint64_t Nanoseconds)
{
    if (SimSession* session = LoadedSession; session != nullptr && SignalKnobArmed(session->Host.Faults)) {
        CountWait(*session, Nanoseconds);
    }
    if (SimSession* session = VirtualClockSession()) {
        SpendVirtualTime(*session, Nanoseconds);
        session->Count("clock.sleeps");
        return;
    }
    struct timespec wait {};
    wait.tv_sec = static_cast<time_t>(Nanoseconds / 1000000000ull);
    wait.tv_nsec = static_cast<long>(Nanoseconds % 1000000000ull);
    nanosleep(&wait, nullptr);
    if (SimSession* session = LoadedSession) {
        SimWireTick(*session);
    }
}

int SimListHostDirectory(const char* Path, int (*Visit)(const char* Name, void* Context), void* Context)
{
    if (Visit == nullptr) {
        return -EINVAL;
    }
    std::string relative;
    SimSession* session = MappedPath(Path, &relative);
    if (session == nullptr) {
        return -ENOENT;
    }
    std::vector<std::string> names;
    if (const int result = ListInHostDirectory(session->Directory, relative, &names); result != 0) {
        return result;
    }
    for (const std::string& name : names) {
        if (Visit(name.c_str(), Context) != 0) {
            break;
        }
    }
    return 0;
}

// As open(2) on the host: a host path is mapped into the host directory, where only the
// log folder takes writes; a relative path is the working directory's own.
int SimOpenHostFileDescriptor(const char* Path, int Flags, mode_t Mode)
{
    if (Path == nullptr) {
        return -EINVAL;
    }
    if (Path[0] != '/') {
        const int descriptor = ::open(Path, Flags, Mode);
        return descriptor >= 0 ? descriptor : -errno;
    }
    std::string relative;
    SimSession* session = MappedPath(Path, &relative);
    if (session == nullptr) {
        return -ENOENT;
    }
    const bool writes = (Flags & O_ACCMODE) != O_RDONLY || (Flags & (O_CREAT | O_TRUNC)) != 0;
    if (writes && std::strncmp(Path, "/var/log/", 9) != 0) {
        return -EACCES;
    }
    return OpenInHostDirectory(session->Directory, relative, Flags, Mode);
}

const VORN_PLATFORM SimPlatform = {
    "sim",
    SimGetSystemName,
    SimGetRealUserId,
    SimMgmtUserInit,
    SimMgmtUserCallbackInvoke,
    SimMgmtUserDestroy,
    SimRunCommand,
    SimOpenHostFile,
    SimLstatHostPath,
    SimOpenCharDevice,
    SimIoctlCharDevice,
    SimCloseCharDevice,
    SimGetMonotonicNanoseconds,
    SimGetRealTimeNanoseconds,
    SimBusyWait,
    SimListHostDirectory,
    SimOpenHostFileDescriptor,
    SimSleep,
};

}  // namespace

bool SimSession::Flush(std::string* Error)
{
    bool ok = true;
    if (CountersChanged) {
        ok = SaveCounters(Directory, Counters, Error);
        CountersChanged = !ok;
    }
    // NVM images the drivers changed are written back whole, each through a new file.
    ok = SaveNvmImages(*this, Error) && ok;
    if (HostChanged) {
        // Only what this run changed: a vornsim set meanwhile keeps its settings.
        const bool saved = SaveHostChanges(Directory, HostToJson(LoadedHost), Host, Error);
        if (saved) {
            LoadedHost = Host;
        }
        HostChanged = !saved;
        ok = ok && saved;
    }
    return ok;
}

std::filesystem::path SelectedHostDirectory(bool* Explicit)
{
    const char* selected = std::getenv(HostVariable);
    *Explicit = selected != nullptr && selected[0] != '\0';
    if (*Explicit) {
        return selected;
    }
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] != '\0') {
        return std::filesystem::path(state) / "vorn" / "sim-host";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home) / ".local" / "state" / "vorn" / "sim-host";
    }
    return {};
}

SimSession* CurrentSession(std::string* Error)
{
    LoadedHost& loaded = Loaded();
    if (!loaded.Tried) {
        Load();
    }
    if (Error != nullptr) {
        *Error = loaded.Error;
    }
    return loaded.Session.get();
}

bool FlushSession()
{
    LoadedHost& loaded = Loaded();
    if (loaded.Session == nullptr) {
        return true;
    }
    std::string error;
    if (!loaded.Session->Flush(&error)) {
        std::fprintf(stderr, "vornsim: cannot save the simulated host: %s\n", error.c_str());
        return false;
    }
    return true;
}

void SetBrokenHostEndsProcess(bool Ends) { BrokenHostEndsProcess = Ends; }

void ReloadHostForTesting()
{
    FlushSession();
    LoadedHost& loaded = Loaded();
    loaded.LeaveClock();
    LoadedSession = nullptr;
    loaded.Session.reset();
    loaded.Error.clear();
    loaded.Tried = false;
}

}  // namespace sim

const VORN_PLATFORM* SimGetBuiltInPlatform() { return &sim::SimPlatform; }

const VORN_PLATFORM* VornGetPlatform()
{
    const VORN_PLATFORM* override = SimGetPlatformOverride();
    return override != nullptr ? override : &sim::SimPlatform;
}
