// The screen driver's adapter screens: the OS layer and one adapter on the simulated host,
// a recorder of the register writes the screen makes (put in front of the adapter's write
// operations) with their read-back through Kel, and one scenario per screen of the
// adapter chooser and the register screens.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pci_i.h"
#include "kel/src/pciexp_i.h"
#include "tty/driver/zut_driver.h"
#include "vemb/src/vembapi.h"
#include "zut/src/zutgraphlib.h"
#include "zut/src/zuthelper_i.h"
#include "zut/src/zutos_i.h"
#include "zut/src/zutout_i.h"

namespace zutdriver {
namespace {

// ---- the host and the adapter ----

constexpr uint32_t NativeOsFlags = 0x01000001;   // quiet, native drivers
constexpr uint32_t DiagnosticOsFlags = 0x01000000;  // quiet, the diagnostic driver

// Set once the OS layer has started, so FinishHost stops it only when there is something to stop.
bool OsStarted = false;
VEMB_ADAPTER_NODE* AdapterList = nullptr;
VEMB_ADAPTER_NODE* AdapterNode = nullptr;

// Null until StartHost has found the adapter's node, and null again once FinishHost has freed the
// list; both use this to tell whether there is an adapter to work on.
KEL_ADAPTER_HANDLE Adapter()
{
    return AdapterNode != nullptr ? VembGetAdapterHandle(AdapterNode) : nullptr;
}

std::string LocationText(const KEL_DEVICE_LOCATION& Location)
{
    // DeviceFunction holds the device in its low five bits and the function above them: bus 0x3b
    // with 0x21 gives device 1, function 1, so "3b:01.1".
    char text[16];
    snprintf(text, sizeof(text), "%02x:%02x.%x", Location.Bus, Location.DeviceFunction & 0x1F,
             Location.DeviceFunction >> 5);
    return text;
}

// "BB:DD.F" as a location of the scan.
bool FindLocation(const std::string& Text, KEL_DEVICE_LOCATION* Location, VEMB_ADAPTER_NODE** Node)
{
    unsigned bus = 0;
    unsigned device = 0;
    unsigned function = 0;
    // All three numbers are read as hexadecimal, and a text with fewer than three is no location.
    // The outputs are written on a match alone, so a caller's values survive a failed search.
    if (sscanf(Text.c_str(), "%x:%x.%x", &bus, &device, &function) != 3) {
        return false;
    }
    // Searches the current AdapterList, which the caller must have generated. The location is
    // copied out and outlives the list; the node points into the list and is good only until it is
    // freed.
    for (uint32_t i = 0; i < VembGetAdapterCount(AdapterList); ++i) {
        VEMB_ADAPTER_NODE* node = VembGetAdapterFromList(AdapterList, i);
        const KEL_DEVICE_LOCATION* location = VembGetAdapterLocation(node);
        if (location->Bus == bus && (location->DeviceFunction & 0x1F) == device &&
            (location->DeviceFunction >> 5) == function) {
            *Location = *location;
            if (Node != nullptr) {
                *Node = node;
            }
            return true;
        }
    }
    return false;
}

// ---- the write recorder ----

struct WRITE {
    // One recorded write. Kind picks the read operation in ReadBack, so a new kind needs a branch
    // there too. Selector is the page, sideband port or I2C address, and 0 for the kinds that have
    // none.
    std::string Kind;
    uint32_t Selector;
    uint32_t Offset;
    uint32_t Value;
};
std::vector<WRITE> Writes;
std::vector<std::string> Calls;
// The adapter's operations as they were before the recorder. Each recording or scoped function
// forwards through this table; going through the handle's own table would call itself again.
KEL_ADAPTER_OPERATIONS Saved{};
KEL_ADAPTER_HANDLE Recorded = nullptr;
// How many wrapped operations are running inside one another; 0 means the next one comes straight
// from the screen.
int Depth = 0;
bool Recording = true;  // off while a scenario prepares the adapter for its screen

// Only the screen's own calls count, not what an operation does inside.
struct CALL_SCOPE {
    // Fixed when the scope opens: the first sees depth 0 and is on top, one opened inside it sees
    // 1 and is not. The destructor counts back down on every return.
    bool Top;
    CALL_SCOPE() : Top(Depth == 0) { ++Depth; }
    ~CALL_SCOPE() { --Depth; }
};

// Keeps the write only when it comes from outside every other operation and no scenario is
// preparing the adapter.
void Record(const char* Kind, uint32_t Selector, uint32_t Offset, uint32_t Value, bool Top)
{
    if (Top && Recording) {
        Writes.push_back({Kind, Selector, Offset, Value});
    }
}

void RecordCall(const char* Name, bool Top)
{
    if (Top && Recording) {
        Calls.push_back(Name);
    }
}

// The pattern of all the recorders: open the scope, note the call, forward it unchanged. The scope
// must be open before the forwarding, or operations made inside the saved one would look like the
// screen's own. The write is noted first, so it is listed even when the operation then fails.
KEL_STATUS RecordMac(KEL_ADAPTER_HANDLE H, uint32_t Offset, uint32_t Value)
{
    CALL_SCOPE scope;
    Record("mac", 0, Offset, Value, scope.Top);
    return Saved.KelWriteMacRegister32(H, Offset, Value);
}
KEL_STATUS RecordPhy(KEL_ADAPTER_HANDLE H, uint32_t Offset, uint16_t Value)
{
    CALL_SCOPE scope;
    Record("phy", 0, Offset, Value, scope.Top);
    return Saved.KelWritePhyRegister(H, Offset, Value);
}
// The page goes into Selector, since the offset alone would not tell ReadBack which register was
// written.
KEL_STATUS RecordPhyEx(KEL_ADAPTER_HANDLE H, uint32_t Page, uint32_t Offset, uint16_t Value)
{
    CALL_SCOPE scope;
    Record("phyex", Page, Offset, Value, scope.Top);
    return Saved.KelWritePhyRegister16Ex(H, Page, Offset, Value);
}
// Flag is passed on but not kept, so two writes that differ only in it are recorded alike.
KEL_STATUS RecordMphy(KEL_ADAPTER_HANDLE H, uint32_t Offset, uint32_t Value, uint8_t Flag)
{
    CALL_SCOPE scope;
    Record("mphy", 0, Offset, Value, scope.Top);
    return Saved.KelWriteMphyRegister(H, Offset, Value, Flag);
}
KEL_STATUS RecordPaged(KEL_ADAPTER_HANDLE H, uint32_t Page, uint32_t Offset, uint8_t Value)
{
    CALL_SCOPE scope;
    Record("paged", Page, Offset, Value, scope.Top);
    return Saved.KelWritePagedRegister(H, Page, Offset, Value);
}
KEL_STATUS RecordExtended(KEL_ADAPTER_HANDLE H, uint32_t Offset, uint32_t Value)
{
    CALL_SCOPE scope;
    Record("ext", 0, Offset, Value, scope.Top);
    return Saved.KelWriteExtendedRegister32(H, Offset, Value);
}
KEL_STATUS RecordEeprom(KEL_ADAPTER_HANDLE H, uint32_t Word, uint16_t Value)
{
    CALL_SCOPE scope;
    Record("eeprom", 0, Word, Value, scope.Top);
    return Saved.KelWriteEeprom16(H, Word, Value);
}
// The operation takes the offset before the port, while Record takes the selector first; the order
// is swapped here and back again in ReadBack.
KEL_STATUS RecordSideband(KEL_ADAPTER_HANDLE H, uint32_t Offset, uint32_t Port, uint32_t Value)
{
    CALL_SCOPE scope;
    Record("sb", Port, Offset, Value, scope.Top);
    return Saved.KelWriteSbCyvraRegister(H, Offset, Port, Value);
}
KEL_STATUS RecordI2C(KEL_ADAPTER_HANDLE H, uint16_t Register, uint16_t Value, uint8_t Address)
{
    CALL_SCOPE scope;
    Record("i2c", Address, Register, Value, scope.Top);
    return Saved.KelWriteI2CCombined(H, Register, Value, Address);
}
// A read is listed among the calls with its device address and not among the writes, so nothing is
// read back for it.
KEL_STATUS RecordI2CRead(KEL_ADAPTER_HANDLE H, uint16_t Register, uint16_t* Value, uint8_t Address)
{
    CALL_SCOPE scope;
    RecordCall(("i2c-read:" + Hex(Address)).c_str(), scope.Top);
    return Saved.KelReadI2CCombined(H, Register, Value, Address);
}
// Only the fact of the call is kept. The EEPROM words the update writes inside run below this
// scope and do not appear as the screen's writes.
KEL_STATUS RecordCrcs(KEL_ADAPTER_HANDLE H, uint16_t* Image, uint32_t Size, uint8_t Update)
{
    CALL_SCOPE scope;
    RecordCall("crcs", scope.Top);
    return Saved.KelUpdateManageabilityCrcs(H, Image, Size, Update);
}
KEL_STATUS RecordChecksum(KEL_ADAPTER_HANDLE H)
{
    CALL_SCOPE scope;
    RecordCall("checksum", scope.Top);
    return Saved.KelUpdateEepromChecksum(H);
}
KEL_STATUS RecordPhyAddress(KEL_ADAPTER_HANDLE H, uint32_t Address)
{
    CALL_SCOPE scope;
    RecordCall(("phy-address:" + Hex(Address)).c_str(), scope.Top);
    return Saved.KelSetPhyAddress(H, Address);
}

// Every operation of the module, scoped: what a screen's read does inside (semaphores, MDIO
// commands) is not the screen's own write.
namespace scoped {
// Expands each entry of the slot list to a function of the same name and signature that opens a
// scope and forwards. An operation added to the list is covered without a change here.
#define KEL_SLOT(Index, Kind, Name, Result, Parameters, Arguments, BadHandle, Empty, Checked, CheckAnswer) \
    Result Name Parameters                                                                               \
    {                                                                                                    \
        CALL_SCOPE scope;                                                                                \
        return Saved.Name Arguments;                                                                     \
    }
#include "kel/src/kelslots.def"
}  // namespace scoped

// Puts a recording step in front of each write operation the module fills.
template <typename Slot>
void Wrap(Slot& Current, Slot Recorder)
{
    // An empty slot stays empty, so the library still finds that the module lacks the operation;
    // filling it would lead to a call through a null pointer in Saved.
    if (Current != nullptr) {
        Current = Recorder;
    }
}

void InstallRecorder(KEL_ADAPTER_HANDLE Handle)
{
    // The table is copied before any slot is changed, since everything installed below forwards to
    // the copy.
    Saved = Handle->Operations;
    Recorded = Handle;
    KEL_ADAPTER_OPERATIONS& ops = Handle->Operations;
#define KEL_SLOT(Index, Kind, Name, Result, Parameters, Arguments, BadHandle, Empty, Checked, CheckAnswer) \
    Wrap(ops.Name, scoped::Name);
#include "kel/src/kelslots.def"
    // These come after the scoped functions and replace them in their slots; in the other order
    // the scoped ones would overwrite the recorders and nothing would be noted. A recorder calls
    // Saved directly, so each operation opens one scope, not two.
    Wrap(ops.KelWriteMacRegister32, RecordMac);
    Wrap(ops.KelWritePhyRegister, RecordPhy);
    Wrap(ops.KelWritePhyRegister16Ex, RecordPhyEx);
    Wrap(ops.KelWriteMphyRegister, RecordMphy);
    Wrap(ops.KelWritePagedRegister, RecordPaged);
    Wrap(ops.KelWriteExtendedRegister32, RecordExtended);
    Wrap(ops.KelWriteEeprom16, RecordEeprom);
    Wrap(ops.KelWriteSbCyvraRegister, RecordSideband);
    Wrap(ops.KelWriteI2CCombined, RecordI2C);
    Wrap(ops.KelReadI2CCombined, RecordI2CRead);
    Wrap(ops.KelUpdateManageabilityCrcs, RecordCrcs);
    Wrap(ops.KelUpdateEepromChecksum, RecordChecksum);
    Wrap(ops.KelSetPhyAddress, RecordPhyAddress);
}

void RemoveRecorder()
{
    // Recorded is cleared with the restore, so a second call, or one without a recorder installed,
    // does nothing. The table lies in the adapter's handle, so this has to run before the adapter
    // is freed.
    if (Recorded != nullptr) {
        Recorded->Operations = Saved;
        Recorded = nullptr;
    }
}

// What a recorded register holds now, through the library.
uint32_t ReadBack(KEL_ADAPTER_HANDLE Handle, const WRITE& Write)
{
    // All three start at 0 and the read statuses are not looked at, so an unknown kind gives 0.
    // The 16-bit and 8-bit reads go through a variable of their own width and are then widened.
    uint32_t value = 0;
    uint16_t word = 0;
    uint8_t byte = 0;
    if (Write.Kind == "mac") {
        KelReadMacRegister32(Handle, Write.Offset, &value);
    } else if (Write.Kind == "phy") {
        KelReadPhyRegister(Handle, Write.Offset, &word);
        value = word;
    } else if (Write.Kind == "phyex") {
        KelReadPhyRegister16Ex(Handle, Write.Selector, Write.Offset, &word);
        value = word;
    } else if (Write.Kind == "mphy") {
        KelReadMphyRegister(Handle, Write.Offset, &value);
    } else if (Write.Kind == "paged") {
        KelReadPagedRegister(Handle, Write.Selector, Write.Offset, &byte);
        value = byte;
    } else if (Write.Kind == "ext") {
        KelReadExtendedRegister32(Handle, Write.Offset, &value);
    } else if (Write.Kind == "eeprom") {
        KelReadEeprom16(Handle, Write.Offset, &word);
        value = word;
    } else if (Write.Kind == "sb") {
        KelReadSbCyvraRegister(Handle, Write.Offset, Write.Selector, &value);
    } else if (Write.Kind == "i2c") {
        KelReadI2CCombined(Handle, static_cast<uint16_t>(Write.Offset), &word, static_cast<uint8_t>(Write.Selector));
        value = word;
    }
    return value;
}

// ---- configuration space before and after ----

std::vector<uint32_t> ConfigSpace(const KEL_DEVICE_LOCATION& Location)
{
    // The result has 1024 dwords, which is 4096 bytes, whichever read fills it, so two snapshots
    // can be compared index by index. When the extended read fails, what it may have left is
    // cleared before the shorter read, and the dwords that one does not fill stay 0.
    std::vector<uint32_t> dwords(1024, 0);
    if (KelReadPciExConfigBytes(Location, 0, 4096, dwords.data()) != KEL_SUCCESS) {
        std::fill(dwords.begin(), dwords.end(), 0);
        KelReadPciDevice(Location, dwords.data(), 64);
    }
    return dwords;
}
// Taken once the adapter is up, so changes made by the bring-up are not reported as the screen's.
std::vector<uint32_t> ConfigBefore;
KEL_DEVICE_LOCATION AdapterLocation{};

}  // namespace

bool StartHost(const HOST_OPTIONS& Options)
{
    // A scenario that names no OS layer runs without one; that is a success, and FinishHost then
    // finds nothing to undo.
    if (Options.Os.empty()) {
        return true;
    }
    // Any text other than "diagnostic" selects the native drivers.
    const KEL_STATUS status = KelInitializeOsEx(Options.Os == "diagnostic" ? DiagnosticOsFlags : NativeOsFlags);
    Result("os", Hex(status));
    if (status != KEL_SUCCESS) {
        return false;
    }
    OsStarted = true;
    if (Options.Adapter.empty()) {
        return true;
    }
    // The list stays allocated after this, as AdapterNode points into it; FinishHost frees it,
    // also when the adapter is not found.
    VembGenerateAdapterList(VEMB_FILTER_ALL, 0, &AdapterList);
    if (!FindLocation(Options.Adapter, &AdapterLocation, &AdapterNode)) {
        Result("adapter", "not found");
        return false;
    }
    // The flags the tool brings its ports up with.
    const uint32_t module = KelGetDeviceModuleId(&AdapterLocation);
    // Module 5 gets 0x70001800, module 7 gets 0x60002800 and the others 0x60000800.
    const uint32_t flags = 0x60000800u | (module == 5 ? 0x10001000u : 0) | (module == 7 ? 0x2000u : 0);
    const KEL_STATUS init = VembInitializeAdapter(flags, AdapterNode);
    Result("adapter", Hex(init));
    if (init != KEL_SUCCESS || Adapter() == nullptr) {
        return false;
    }
    // The recorder goes in last, so neither the initialisation nor this snapshot can add to the
    // recorded writes and calls.
    ConfigBefore = ConfigSpace(AdapterLocation);
    InstallRecorder(Adapter());
    return true;
}

void FinishHost()
{
    // Removed first, so that the read-back below uses the adapter's own operations; through the
    // recorder, each I2C read-back would add itself to the calls printed later.
    RemoveRecorder();
    if (Adapter() != nullptr) {
        Result("writes", std::to_string(Writes.size()));
        // Results come in the order of the writes. The read-back happens after the last of them,
        // so a register written with 1 and then 2 has two write lines and two read-back lines,
        // both with what it holds at the end.
        for (size_t i = 0; i < Writes.size(); ++i) {
            const WRITE& write = Writes[i];
            const std::string name = write.Kind + ":" + Hex(write.Selector) + ":" + Hex(write.Offset);
            Result("write." + std::to_string(i), name + "=" + Hex(write.Value));
            Result("readback." + name, Hex(ReadBack(Adapter(), write)));
        }
        std::string calls;
        for (const std::string& call : Calls) {
            calls += (calls.empty() ? "" : " ") + call;
        }
        Result("calls", calls);
        const std::vector<uint32_t> after = ConfigSpace(AdapterLocation);
        std::string changed;
        // Each difference is printed as index, old value and new value. The index counts dwords,
        // so a change at byte offset 4 starts with "1:".
        for (size_t i = 0; i < after.size() && i < ConfigBefore.size(); ++i) {
            if (after[i] != ConfigBefore[i]) {
                char text[40];
                snprintf(text, sizeof(text), "%zu:%08X:%08X", i, ConfigBefore[i], after[i]);
                changed += (changed.empty() ? "" : " ") + std::string(text);
            }
        }
        Result("config-changed", changed);
    }
    // The adapters are freed while the OS layer still runs. AdapterNode pointed into the list, so
    // it is cleared with it and Adapter() answers null from here on.
    VembFreeAdapterList(&AdapterList);
    AdapterNode = nullptr;
    if (OsStarted) {
        KelExitOs();
        OsStarted = false;
    }
}

namespace {

// Prints what the register screens keep between calls, such as the page and the addresses, so a
// test can see what a closed screen leaves for the next one.
void StateResults()
{
    const ZUT_REGISTER_SCREEN_STATE* state = ZutGetRegisterScreenState();
    Result("page", Hex(state->CurrentPhyPage));
    Result("phy-address", Hex(state->PhyAddress));
    Result("offset-base", Hex(state->OffsetBase));
    Result("sideband-port", Hex(state->SidebandPort));
    Result("i2c-address", Hex(state->I2CAddress));
    Result("last-action", Hex(state->LastAction));
}

// ---- the chooser ----

// choose-adapter [always=0|1] [impersonate=0|1] [inuse=BB:DD.F] [filter=N]
int ChooseAdapterScenario(const Arguments& Args)
{
    ZutSetAlwaysChooseAdapter(static_cast<uint8_t>(std::stoul(Option(Args, "always", "1"))));
    ZutSetImpersonationEnabled(static_cast<uint8_t>(std::stoul(Option(Args, "impersonate", "0"))));
    const uint32_t filter = static_cast<uint32_t>(std::stoul(Option(Args, "filter", "1")));
    KEL_DEVICE_LOCATION inUse{};
    bool withInUse = false;
    const std::string inUseText = Option(Args, "inuse");
    if (!inUseText.empty()) {
        // This list serves the lookup alone and is freed at once; inUse is a copy and stays valid.
        // A location that is not found leaves withInUse false, and the chooser is then given none.
        VembGenerateAdapterList(VEMB_FILTER_ALL, 0, &AdapterList);
        withInUse = FindLocation(inUseText, &inUse, nullptr);
        VembFreeAdapterList(&AdapterList);
    }
    Result("count", std::to_string(ZutGetAdapterCount(filter)));
    // Starts zeroed, so if the chooser stores nothing the location prints as 00:00.0.
    KEL_DEVICE_LOCATION location{};
    Result("status", Hex(ZutSelectAdapterEx(filter, withInUse ? &inUse : nullptr, &location)));
    Result("location", LocationText(location));
    // The device IDs a scan gives now, impersonated ones included.
    VembGenerateAdapterList(filter, 0, &AdapterList);
    std::string ids;
    for (uint32_t i = 0; i < VembGetAdapterCount(AdapterList); ++i) {
        char text[8];
        snprintf(text, sizeof(text), "%04X", VembGetAdapterDeviceInformation(VembGetAdapterFromList(AdapterList, i))->DeviceID);
        ids += (ids.empty() ? "" : " ") + std::string(text);
    }
    VembFreeAdapterList(&AdapterList);
    Result("ids", ids);
    return 0;
}

// choose-vf [COUNT] [impersonate=0|1]: COUNT virtual functions enabled first (0 enables none).
int ChooseVfScenario(const Arguments& Args)
{
    ZutSetImpersonationEnabled(static_cast<uint8_t>(std::stoul(Option(Args, "impersonate", "0"))));
    // Without an argument two virtual functions are enabled.
    const uint32_t count = Number(Args, 0, 2);
    // Enabling them goes through the wrapped operations too and would otherwise be listed among
    // the screen's writes.
    Recording = false;
    if (count != 0) {
        Result("enable", Hex(KelEnableVirtualDevices(Adapter(), count, 1)));
    }
    Recording = true;
    KEL_DEVICE_LOCATION location{};
    Result("status", Hex(ZutSelectVirtualFunction(Adapter(), &location)));
    Result("location", LocationText(location));
    // Stays off to the end, since the clean-up is the last thing done with the adapter. The
    // functions are disabled with the count they were enabled with, and not at all when that was
    // 0.
    Recording = false;
    if (count != 0) {
        KelEnableVirtualDevices(Adapter(), count, 0);
    }
    return 0;
}

// ---- register lists ----

constexpr uint32_t MacBase = 0x40000;  // plain registers of the simulated adapters

// The defaults give a MAC row with no bit range, as whole registers have. The name is copied as
// text, cut to the field's size, so a "%d" in it reaches the list unchanged.
ZUT_REGISTER_DESCRIPTOR Row(uint32_t Offset, const char* Name, uint8_t FirstBit = 0, uint8_t BitCount = 0,
                            uint32_t Space = ZUT_SPACE_MAC, uint32_t Page = 0)
{
    ZUT_REGISTER_DESCRIPTOR row{};
    row.Offset = Offset;
    row.FirstBit = FirstBit;
    row.BitCount = BitCount;
    row.Space = Space;
    row.Page = Page;
    snprintf(row.Name, sizeof(row.Name), "%s", Name);
    return row;
}

std::vector<ZUT_REGISTER_DESCRIPTOR> MacRows(uint32_t Count, const char* Name)
{
    std::vector<ZUT_REGISTER_DESCRIPTOR> rows;
    // Registers lie 4 bytes apart: row 2 is at 0x40008. All rows share one name, and any number in
    // it is left for the list to fill in.
    for (uint32_t i = 0; i < Count; ++i) {
        rows.push_back(Row(MacBase + 4 * i, Name));
    }
    return rows;
}

int ExtraPresses = 0;

// The first press leaves the screen open and the second asks it to close, so one run covers both
// answers of a handler.
void ExtraKeyHandler(ZUT_SCREEN_EXTRA_KEY* Key)
{
    ++ExtraPresses;
    Key->Exit = ExtraPresses >= 2 ? 1 : 0;
}

// mac=OFFSET:VALUE arguments: MAC registers written before the screen, not recorded.
void PresetMacRegisters(const Arguments& Args)
{
    // Off while the registers are prepared; the writes are reported as preset results instead.
    Recording = false;
    for (const std::string& argument : Args) {
        unsigned offset = 0;
        unsigned value = 0;
        // Both numbers are hexadecimal: "mac=40000:5" writes 5 at 0x40000. Other arguments, such
        // as the table name "mac20", do not match the pattern and are passed over.
        if (sscanf(argument.c_str(), "mac=%x:%x", &offset, &value) == 2) {
            Result("preset." + Hex(offset), Hex(KelWriteMacRegister32(Adapter(), offset, value)));
        }
    }
    Recording = true;
}

// register-list TABLE [view] [mac=OFFSET:VALUE...]: the fixed tables of the register list
// tests.
int RegisterListScenario(const Arguments& Args)
{
    // Picks the rows and the list function by table name. A name that matches no branch opens no
    // screen and still reports success, so a misspelt table shows only by its missing screen.
    // "view" counts only as the second argument.
    const std::string table = Argument(Args, 0, "mac20");
    const bool view = Argument(Args, 1) == "view";
    KEL_ADAPTER_HANDLE adapter = Adapter();
    PresetMacRegisters(Args);
    std::vector<ZUT_REGISTER_DESCRIPTOR> rows;
    KEL_STATUS status = KEL_SUCCESS;
    if (table == "mac20" || table == "mac21") {
        rows = MacRows(table == "mac20" ? 20 : 21, "Register %d");
        status = view ? ZutViewMacRegisterList(adapter, rows.data(), static_cast<uint32_t>(rows.size()), "MAC list")
                      : ZutShowMacRegisterList(adapter, rows.data(), static_cast<uint32_t>(rows.size()), "MAC list");
    } else if (table == "wide") {
        // Row copies the text into the descriptor, so the temporary string may go at the end of
        // the statement.
        rows = {Row(MacBase, std::string(64, 'W').c_str())};
        status = ZutShowMacRegisterList(adapter, rows.data(), 1, "Wide");
    } else if (table == "names") {
        // Names with conversion marks of their own, "%s", "%n" and "%%" among them, to see what
        // the list makes of them; Row hands them over untouched.
        rows = {Row(MacBase, "Index %d of %s at %n"), Row(MacBase + 4, "Load 100%% %x")};
        status = ZutShowMacRegisterList(adapter, rows.data(), 2, "Names");
    } else if (table == "bits") {
        // A whole register, the single bit 28 and the four bits 8 to 11, so the list has to show
        // and edit a part without losing the rest of the register.
        rows = {Row(MacBase, "Whole"), Row(MacBase + 4, "Bit 28", 28, 1), Row(MacBase + 8, "Nibble 8", 8, 4)};
        status = view ? ZutViewMacRegisterList(adapter, rows.data(), 3, "Bits")
                      : ZutShowMacRegisterList(adapter, rows.data(), 3, "Bits");
    } else if (table == "mixed") {
        // Each row names its own space, and its offset is in that space's terms. The last row is
        // bits 16 to 31 of configuration dword 0, which PCI defines as the device ID.
        rows = {Row(MacBase, "MAC"), Row(MacBase + 4, "MAC bit 28", 28, 1),
                Row(2, "PHY 2", 0, 0, ZUT_SPACE_PHY), Row(0x10, "EEPROM 10", 0, 0, ZUT_SPACE_EEPROM),
                Row(0x0, "PCI 0", 16, 16, ZUT_SPACE_PCI)};
        status = ZutShowMixedRegisterList(adapter, rows.data(), static_cast<uint32_t>(rows.size()), nullptr, "Mixed");
    } else if (table == "eeprom") {
        // A program lists the words the EEPROM has: it asks the size first, as module 3
        // needs before its words can be read. Afterwards the NVM's checksum as the module
        // verifies it.
        Recording = false;
        uint32_t words = 0;
        Result("eeprom-size", Hex(KelGetEepromSize(adapter, &words)));
        Recording = true;
        for (uint32_t word = 0; word < 4; ++word) {
            rows.push_back(Row(0x10 + word, "Word %d", 0, 0, ZUT_SPACE_EEPROM));
        }
        status = ZutShowRegisterList(adapter, rows.data(), static_cast<uint32_t>(rows.size()), "EEPROM",
                                     ZUT_SPACE_EEPROM, nullptr, 0);
        // The check runs after the screen has closed, so it covers what was edited there; its own
        // reads and calls are kept out of the record.
        Recording = false;
        Result("checksum", Hex(KelVerifyEepromChecksum(adapter)));
        Recording = true;
    } else if (table == "pci" || table == "pcie") {
        const uint32_t space = table == "pci" ? ZUT_SPACE_PCI : ZUT_SPACE_PCI_EXPRESS;
        for (uint32_t dword = 0; dword < 4; ++dword) {
            // The offsets of configuration rows count dwords, 0 to 3, where those of MAC rows
            // count bytes.
            rows.push_back(Row(dword, "Dword %d", 0, 0, space));
        }
        status = ZutShowRegisterList(adapter, rows.data(), static_cast<uint32_t>(rows.size()), "Config", space,
                                     nullptr, view ? 1 : 0);
    } else if (table == "extended") {
        rows = {Row(0x100, "Extended 0"), Row(0x104, "Extended 1")};
        status = view ? ZutViewExtendedRegisterList(adapter, rows.data(), 2, "Extended")
                      : ZutShowExtendedRegisterList(adapter, rows.data(), 2, "Extended");
    } else if (table == "short") {
        rows = {Row(0x80000010, "Short 10"), Row(0x14, "Short 14")};
        status = ZutShowShortMacRegisterList(adapter, rows.data(), 2, "Short");
    } else if (table == "extra") {
        rows = MacRows(3, "Register %d");
        ZUT_SCREEN_EXTRA_KEY key{};
        key.Handler = ExtraKeyHandler;
        key.Key = ZUT_KEY_F1 + 3;     // F4 as ZutReadKey gives it
        key.ActionCode = 0xF400;      // F4 in a list field
        snprintf(key.Label, sizeof(key.Label), "%s", "[F4]");
        snprintf(key.SecondLabel, sizeof(key.SecondLabel), "%s", "Count");
        // One descriptor serves both kinds of screen: Key is matched where keys are read one by
        // one, ActionCode inside a list field.
        status = ZutShowRegisterList(adapter, rows.data(), 3, "Extra", ZUT_SPACE_MAC, &key, view ? 1 : 0);
        Result("presses", std::to_string(ExtraPresses));
    } else if (table == "phy" || table == "phy19" || table == "phy-page") {
        std::vector<uint32_t> offsets;
        const uint32_t count = table == "phy19" ? 19 : 4;
        for (uint32_t i = 0; i < count; ++i) {
            offsets.push_back(i);
        }
        // Adds to the four plain registers, so the list has six rows: 0 to 3, 22 and 31.
        if (table == "phy-page") {  // the page selects of the module-0 PHYs
            offsets.push_back(22);
            offsets.push_back(31);
        }
        status = view ? ZutViewPhyRegisterList(adapter, offsets.data(), static_cast<uint32_t>(offsets.size()), "PHY")
                      : ZutShowPhyRegisterList(adapter, offsets.data(), static_cast<uint32_t>(offsets.size()), "PHY");
    } else if (table == "then-mac") {
        // A PHY list, then a MAC list: the offset base of the first applies to the second.
        const uint32_t offsets[] = {0, 1};
        status = ZutShowPhyRegisterList(adapter, offsets, 2, "PHY");
        rows = MacRows(2, "Register %d");
        // Printed here because the second list overwrites status, and the common lines at the end
        // report only that one.
        Result("phy-status", Hex(status));
        status = ZutShowMacRegisterList(adapter, rows.data(), 2, "MAC list");
    } else if (table == "empty") {
        status = ZutShowRegisterList(adapter, rows.data(), 0, "Empty", ZUT_SPACE_MAC, nullptr, 0);
    } else if (table == "nospace") {
        rows = MacRows(1, "Register");
        status = ZutShowRegisterList(adapter, rows.data(), 1, "No space", 5, nullptr, 0);
    }
    Result("status", Hex(status));
    StateResults();
    return 0;
}

// ---- value editors ----

// edit-hex DIGITS TEXT [row=R] [col=C] [ex]: the bit editor (or the long one) on a text,
// opened where the cursor stands.
int EditHexScenario(const Arguments& Args)
{
    // The editor works in place on text. The digit count is passed apart from it, so a test can
    // give a text shorter or longer than the field.
    const uint32_t digits = Number(Args, 0, 4);
    char text[80] = {};
    snprintf(text, sizeof(text), "%s", Argument(Args, 1, "00A5").c_str());
    ZutDrawScreenBackground();
    ZutSetCursorPosition(static_cast<uint32_t>(std::stoul(Option(Args, "row", "5"))),
                         static_cast<uint32_t>(std::stoul(Option(Args, "col", "10"))));
    // "ex" may stand anywhere among the arguments and selects the long editor.
    const bool ex = std::find(Args.begin(), Args.end(), "ex") != Args.end();
    const uint8_t saved = ex ? ZutEditHexValueEx(text, digits) : ZutEditHexValue(text, digits);
    Result("result", std::to_string(saved));
    Result("text", text);
    Result("last-action", Hex(ZutGetRegisterScreenState()->LastAction));
    return 0;
}

// ---- single-register editors, mPHY, GbE ----

int EditorScenario(KEL_STATUS (*Editor)(KEL_ADAPTER_HANDLE))
{
    // Shared by the screens that take nothing but the adapter. The state is printed after the
    // editor returns, so it shows the addresses and page entered there.
    Result("status", Hex(Editor(Adapter())));
    StateResults();
    return 0;
}
int EditPhyScenario(const Arguments&) { return EditorScenario(ZutEditPhyRegister); }
int EditSidebandScenario(const Arguments&) { return EditorScenario(ZutEditSidebandRegister); }
int EditMphyScenario(const Arguments&) { return EditorScenario(ZutEditMphyRegister); }
int EditAnalogScenario(const Arguments&) { return EditorScenario(ZutEditAnalogRegister); }
int EditI2CScenario(const Arguments&) { return EditorScenario(ZutEditI2CRegister); }
int MphyMenuScenario(const Arguments&) { return EditorScenario(ZutShowMphyModeMenu); }

int GbeStatusScenario(const Arguments& Args)
{
    Result("status", Hex(ZutShowGbeMphyStatus(Adapter(), nullptr, Number(Args, 0, 6), "GbE mPHY")));
    StateResults();
    return 0;
}

// ---- memory buffer and raw configuration ----

// The pattern the memory scenario fills its buffer with: byte k is k.
uint8_t PatternByte(size_t Index)
{
    // Only the low eight bits are kept, so the pattern repeats: byte 256 is 0 again.
    return static_cast<uint8_t>(Index);
}

int MemoryPresses = 0;
// One press closes the screen, unlike the handler of the register lists.
void MemoryKeyHandler(ZUT_SCREEN_EXTRA_KEY* Key)
{
    ++MemoryPresses;
    Key->Exit = 1;
}

// memory WIDTH COUNT FLAGS [read-only] [rows=N] [first=N] [base=N] [extra]
int MemoryScenario(const Arguments& Args)
{
    const uint32_t width = Number(Args, 0, 8);
    const uint32_t count = Number(Args, 1, 16);
    const uint32_t flags = Number(Args, 2, 0);
    const bool readOnly = std::find(Args.begin(), Args.end(), "read-only") != Args.end();
    const bool extra = std::find(Args.begin(), Args.end(), "extra") != Args.end();
    // Count is in cells, so 16 cells of width 32 need 64 bytes. A width below 8 divides to 0 and
    // is raised to one byte for each cell.
    const size_t bytes = static_cast<size_t>(count) * std::max<uint32_t>(width / 8, 1);
    std::vector<uint8_t> buffer(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        buffer[i] = PatternByte(i);
    }
    ZUT_SCREEN_EXTRA_KEY key{};
    key.Handler = MemoryKeyHandler;
    key.Key = 14;  // F8 as a key number
    snprintf(key.Label, sizeof(key.Label), "%s", "[F8]");
    snprintf(key.SecondLabel, sizeof(key.SecondLabel), "%s", "- Extra");
    // A value that is neither 0 nor 1, so a call that never sets the flag shows as 238.
    uint8_t modified = 0xEE;
    // The base may be given with 0x, while first and rows are decimal. The string behind the title
    // pointer is a temporary that lives until the whole call has returned, so the screen can use
    // it throughout.
    const KEL_STATUS status = ZutShowMemoryBuffer(
        buffer.data(), count, static_cast<uint32_t>(std::stoul(Option(Args, "base", "0"), nullptr, 0)),
        static_cast<uint32_t>(std::stoul(Option(Args, "first", "0"))), extra ? &key : nullptr,
        static_cast<uint32_t>(std::stoul(Option(Args, "rows", "0"))), readOnly ? 1 : 0,
        Option(Args, "title").empty() ? nullptr : Option(Args, "title").c_str(), width, flags, &modified);
    Result("status", Hex(status));
    Result("modified", std::to_string(modified));
    Result("presses", std::to_string(MemoryPresses));
    std::string changed;
    // Compares with the pattern and not with a second copy: if byte 5 was edited to FF, "5:FF" is
    // printed. A byte edited back to its old value is not listed.
    for (size_t i = 0; i < bytes; ++i) {
        if (buffer[i] != PatternByte(i)) {
            char text[24];
            snprintf(text, sizeof(text), "%zu:%02X", i, buffer[i]);
            changed += (changed.empty() ? "" : " ") + std::string(text);
        }
    }
    Result("changed", changed);
    return 0;
}

int PciRawScenario(const Arguments& Args)
{
    // Works on the location StartHost found and not on the handle, so edits here bypass the
    // recorder; they show in the configuration differences that FinishHost prints.
    ZutShowPciRawRegisters(AdapterLocation, Argument(Args, 0) == "read-only" ? 1 : 0);
    return 0;
}

int PciExpressRawScenario(const Arguments& Args)
{
    ZutShowPciExpressRawRegisters(AdapterLocation, Argument(Args, 0) == "read-only" ? 1 : 0);
    return 0;
}

// ---- debug print options ----

uint32_t Capabilities = 0;
// The source is a plain function without a context argument, so the caps option reaches it through
// the variable above.
KEL_STATUS TestCapabilities(uint32_t* Value)
{
    *Value = Capabilities;
    return KEL_SUCCESS;
}

// debug-options [caps=N] [flag=N] [mask=N] [name=FILE] [open]: the library's table.
int DebugOptionsScenario(const Arguments& Args)
{
    const std::string caps = Option(Args, "caps");
    if (!caps.empty()) {
        // The value is set before the source is installed. Without the option the library keeps
        // its own source.
        Capabilities = static_cast<uint32_t>(std::stoul(caps, nullptr, 0));
        _ZutSetDebugOutputCapabilitiesSource(TestCapabilities);
    }
    // Mask and log file are set up before the screen opens, as it starts from the library's
    // current state.
    KelSetDebugMask(static_cast<uint32_t>(std::stoul(Option(Args, "mask", "0"), nullptr, 0)));
    if (std::find(Args.begin(), Args.end(), "open") != Args.end()) {
        KelOpenDebugLogFile("before.log");
    }
    uint8_t flag = static_cast<uint8_t>(std::stoul(Option(Args, "flag", "0"), nullptr, 0));
    const std::string name = Option(Args, "name");
    ZutShowLibraryDebugPrintOptions(name.empty() ? nullptr : name.c_str(), &flag);
    // Read before the clean-up below, which clears the mask and closes the log.
    Result("flag", std::to_string(flag));
    Result("mask", Hex(KelGetDebugMask()));
    Result("log-open", KelIsDebugLogFileOpen() ? "1" : "0");
    // These settings belong to the library and would outlast the scenario, so each is put back: no
    // mask, no open log, no replaced source.
    KelSetDebugMask(0);
    KelCloseDebugLogFile();
    _ZutSetDebugOutputCapabilitiesSource(nullptr);
    return 0;
}

}  // namespace

const std::vector<SCENARIO>& AdapterScenarios()
{
    // Built on the first call and then kept, so the reference stays valid until the program ends.
    // A scenario has to be entered here to be found by its name.
    static const std::vector<SCENARIO> scenarios = {
        {"choose-adapter", ChooseAdapterScenario},
        {"choose-vf", ChooseVfScenario},
        {"register-list", RegisterListScenario},
        {"edit-hex", EditHexScenario},
        {"edit-phy", EditPhyScenario},
        {"edit-sideband", EditSidebandScenario},
        {"edit-mphy", EditMphyScenario},
        {"edit-analog", EditAnalogScenario},
        {"edit-i2c", EditI2CScenario},
        {"mphy-menu", MphyMenuScenario},
        {"gbe-status", GbeStatusScenario},
        {"memory", MemoryScenario},
        {"pci-raw", PciRawScenario},
        {"pcie-raw", PciExpressRawScenario},
        {"debug-options", DebugOptionsScenario},
    };
    return scenarios;
}

}  // namespace zutdriver
