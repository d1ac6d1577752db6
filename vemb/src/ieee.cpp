// The IEEE 802.3 compliance test modes: the entry points and the choice of family routine,
// the generic link and frame settings, the transmit engine and the control bits; the
// register sequences of the module-0 copper PHYs; and those of module 3, module 5, the
// platform serial interfaces and the external I2C PHY.
#include "vemb/src/ieee.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <initializer_list>
#include <span>
#include <tuple>
#include <utility>

#include "adapters/module5/qorv_i_extphy.h"
#include "adapters/module5/qorv_i_phy.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelqueues.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembsupport.h"

namespace {

// The entering mask goes with the trace a routine prints before it does anything. The progress
// mask carries the failure messages as well, so a trace filtered to it shows which step gave up.
constexpr uint32_t MaskEntering = 0x10000;
constexpr uint32_t MaskProgress = 0x100000;
constexpr uint32_t MaskExit = 0x8000;

// IeeeSetupTest sends 0x30005, 0x30006 and 0x50003 through a probe of the attached PHY before it
// looks at the module. The other three types leave the choice of routine alone and change single
// steps inside the module-0 and module-3 sequences.
constexpr uint32_t MacPenkoemX = 0x30005;
constexpr uint32_t MacPenkoemA = 0x30006;
constexpr uint32_t MacPenko = 0x30004;
constexpr uint32_t MacQorvBovrak = 0x50003;
constexpr uint32_t MacBohak = 3;
constexpr uint32_t MacHemdozesmer = 40;

// The eleven 10GBASE-T test-mode values of register 1.0x84, by (type - 20) mod 11.
constexpr std::array<uint16_t, 11> TenGigabitModes = {0x2000, 0x4000, 0x6000, 0x8400, 0x8800, 0x9000,
                                                      0x9400, 0x9800, 0xA000, 0xC000, 0xE000};

// Connection types the serial routines compare.
constexpr uint32_t ConnectionUnknown = 0;
// In TolvaSerialPattern a KR connection, and for type 56 an SFI one too, takes the generator
// behind the paged registers instead of a fixed word pattern. SFI and XFI also count as serial
// links when the link quality is measured, and XAUI moves the module-5 lane enables from bits 7:0
// to bits 15:8.
constexpr uint32_t ConnectionSfi = 16;
constexpr uint32_t ConnectionKr = 17;
constexpr uint32_t ConnectionXfi = 18;
constexpr uint32_t ConnectionXaui = 6;

// ---- register access: statuses are the caller's to keep or drop ----

uint16_t ReadPhy(KEL_ADAPTER_HANDLE Handle, uint32_t Register, KEL_STATUS* Status = nullptr)
{
    // Starts at 0 so that a read that fails without storing anything gives 0 and not an
    // indeterminate value. A caller that has to tell a real 0 from a failure passes Status.
    uint16_t value = 0;
    const KEL_STATUS status = KelReadPhyRegister(Handle, Register, &value);
    if (Status != nullptr) {
        *Status = status;
    }
    return value;
}
KEL_STATUS WritePhy(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t Value)
{
    return KelWritePhyRegister(Handle, Register, Value);
}
// Device is an MMD number for most callers, but the module-5 routines pass 0 to reach the plain
// registers 0, 9 and 16 of the 0x0141 PHYs the same way.
uint16_t ReadMmd(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register, KEL_STATUS* Status = nullptr)
{
    uint16_t value = 0;
    const KEL_STATUS status = KelReadPhyRegister16Ex(Handle, Device, Register, &value);
    if (Status != nullptr) {
        *Status = status;
    }
    return value;
}
KEL_STATUS WriteMmd(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register, uint16_t Value)
{
    return KelWritePhyRegister16Ex(Handle, Device, Register, Value);
}
uint32_t ReadMac(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, KEL_STATUS* Status = nullptr)
{
    uint32_t value = 0;
    const KEL_STATUS status = KelReadMacRegister32(Handle, Offset, &value);
    if (Status != nullptr) {
        *Status = status;
    }
    return value;
}
KEL_STATUS WriteMac(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return KelWriteMacRegister32(Handle, Offset, Value);
}
// The status is dropped here; ReadSpace, which has to know whether a note can be taken or written
// back, calls KelReadPagedRegister itself.
uint8_t ReadPaged(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register)
{
    uint8_t value = 0;
    KelReadPagedRegister(Handle, Page, Register, &value);
    return value;
}
void WritePaged(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register, uint8_t Value)
{
    KelWritePagedRegister(Handle, Page, Register, Value);
}
// The register offset comes before the port, the reverse of the MMD and paged helpers, where the
// unit comes first. ReadSpace and WriteSpace therefore hand over a note's Address and then its
// Unit for this space.
uint32_t ReadSideband(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Port)
{
    uint32_t value = 0;
    KelReadSbCyvraRegister(Handle, Offset, Port, &value);
    return value;
}
void WriteSideband(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Port, uint32_t Value)
{
    KelWriteSbCyvraRegister(Handle, Offset, Port, Value);
}
void WaitMs(uint32_t Milliseconds) { KelDelayMilliseconds(Milliseconds); }

uint32_t PhyIdOf(KEL_ADAPTER_HANDLE Handle, KEL_STATUS* Status = nullptr)
{
    uint32_t id = 0;
    const KEL_STATUS status = KelGetPhyId(Handle, &id);
    if (Status != nullptr) {
        *Status = status;
    }
    return id;
}
uint32_t MacTypeOf(KEL_ADAPTER_HANDLE Handle) { return static_cast<uint32_t>(KelGetMacType(Handle)); }
// Both ends belong to the range: Within(type, 15, 19) accepts 15 and 19. The type ranges in the
// set-ups rely on that to meet without gaps.
bool Within(uint32_t Value, uint32_t First, uint32_t Last) { return Value >= First && Value <= Last; }

// The caller's stop flag, read afresh at every poll.
bool StopRaised(uint32_t* Stop) { return std::atomic_ref<uint32_t>(*Stop).load() == 1; }
// The node's test state while the mode is held (1) and after it was taken down (0).
void MarkHeld(VEMB_ADAPTER_NODE* Node, bool Held) { std::atomic_ref<uint32_t>(Node->TestState).store(Held ? 1 : 0); }

// One I2C access with an ownership flag of the adapter held, so that the module's access
// does not take it; the flag is put back right after, so later accesses take it again.
template <typename Flag, typename Access>
KEL_STATUS WithFlagHeld(Flag& Owned, Flag Held, Access&& Run)
{
    // The earlier value is saved and put back, not assumed to be 0, so an owner that already held
    // the flag finds it unchanged. Flag is deduced from both arguments, so the literal must have
    // the field's exact type: uint8_t{1} for FlashOwned, uint16_t{1} for InterfaceOwnership.
    const Flag before = Owned;
    Owned = Held;
    const KEL_STATUS status = Run();
    Owned = before;
    return status;
}

// ---- what a set-up changed, put back by the stop ----

// A set-up notes the bits it is about to change, as they were before its first change; the
// stop writes them back after its own sequence, so that the port leaves the test as the
// set-up found it. The notes live per adapter from the set-up until the stop, whatever the
// caller does in between; a further set-up before the stop keeps the first notes.
enum class IEEE_SPACE : uint8_t { Mac, Phy, Mmd, Paged, Sideband, I2c, Pelund };

// Module 5's serial block, behind its window (below).
KEL_STATUS _IeeeReadPelundRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t High, uint32_t Low,
                                   uint32_t* Value);
// Declared ahead of the definitions because ReadSpace and WriteSpace come first in the file; they
// use the pair with the field 31:0, a whole register.
KEL_STATUS _IeeeWritePelundField(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t High, uint32_t Low,
                                 uint32_t Value);

// Space, Unit and Address together identify a note; there is at most one per register and its Mask
// grows when a later set-up touches further bits. Bits of Value outside Mask carry no meaning.
// Spaces with no second selector (Mac, Phy, Pelund) use Unit 0.
struct IEEE_NOTE {
    IEEE_SPACE Space;
    uint32_t Unit;  // MMD device, page, sideband port or I2C device address
    uint32_t Address;
    uint32_t Mask;  // the bits noted
    uint32_t Value;
};

// The largest single set-up here is the sideband one of MAC type 0x30005: 6 registers and 11
// pattern words, 17 notes. Notes of further set-ups before the stop add to the same count, and
// Note drops what no longer fits, so a set-up that grows has to be checked against this number.
constexpr uint32_t NotesPerPort = 32;

// Handle and Location identify the adapter together: a handle value that has come to stand for
// another device does not match, so one device's notes are not written into another. Link has a
// meaning only while LinkNoted is set.
struct IEEE_HELD_PORT {
    KEL_ADAPTER_HANDLE Handle;  // null: a free entry
    KEL_DEVICE_LOCATION Location;
    bool LinkNoted;
    KEL_LINK_SETTINGS Link;
    // The first Count elements of Notes are in use, in the order they were first noted. PutBack
    // depends on that order when it walks them backwards.
    uint32_t Count;
    std::array<IEEE_NOTE, NotesPerPort> Notes;
};

// One entry per adapter the library can hold; the program is single-threaded.
std::array<IEEE_HELD_PORT, KEL_ADAPTER_HANDLE_COUNT> HeldPorts{};

// Compares field by field, so padding bytes in the structure have no say in the result.
bool SameLocation(const KEL_DEVICE_LOCATION& First, const KEL_DEVICE_LOCATION& Second)
{
    return First.Segment == Second.Segment && First.Bus == Second.Bus &&
           First.DeviceFunction == Second.DeviceFunction && First.IsVirtual == Second.IsVirtual;
}

// The adapter's entry; with Create, a new one when it has none (an entry of a handle since
// released is free again).
IEEE_HELD_PORT* HeldPortOf(KEL_ADAPTER_HANDLE Handle, bool Create)
{
    KEL_DEVICE_LOCATION location{};
    // Without a location an adapter cannot be matched to an entry, so it gets none. Note, NoteLink
    // and PutBack then do nothing, and the test itself still runs.
    if (KelGetDeviceLocation(Handle, &location) != KEL_SUCCESS) {
        return nullptr;
    }
    // A usable slot is only remembered while the loop goes on, because the adapter's own entry may
    // sit further along and must win over a free one.
    IEEE_HELD_PORT* free = nullptr;
    for (IEEE_HELD_PORT& port : HeldPorts) {
        if (port.Handle == Handle && SameLocation(port.Location, location)) {
            return &port;
        }
        // Three kinds of entry can be taken over: an unused one, one with this same handle (its
        // location differs, or the test above would have returned it) and one whose handle is no
        // longer valid. The notes in a taken entry are discarded.
        if (free == nullptr && (port.Handle == nullptr || port.Handle == Handle || !KelIsAdapterHandleValid(port.Handle))) {
            free = &port;
        }
    }
    if (!Create || free == nullptr) {
        return nullptr;
    }
    *free = IEEE_HELD_PORT{};
    free->Handle = Handle;
    free->Location = location;
    return free;
}

// Returns false when the register could not be read, and the callers then neither take nor write
// back a note. The 16-bit and 8-bit spaces are read into word or byte and widened, so the upper
// bits of *Value are 0 for them.
bool ReadSpace(KEL_ADAPTER_HANDLE Handle, const IEEE_NOTE& Note, uint32_t* Value)
{
    KEL_STATUS status = KEL_SUCCESS;
    uint16_t word = 0;
    uint8_t byte = 0;
    switch (Note.Space) {
    case IEEE_SPACE::Mac:
        *Value = ReadMac(Handle, Note.Address, &status);
        return status == KEL_SUCCESS;
    case IEEE_SPACE::Phy:
        status = KelReadPhyRegister(Handle, Note.Address, &word);
        break;
    case IEEE_SPACE::Mmd:
        status = KelReadPhyRegister16Ex(Handle, Note.Unit, Note.Address, &word);
        break;
    case IEEE_SPACE::Paged:
        status = KelReadPagedRegister(Handle, Note.Unit, Note.Address, &byte);
        word = byte;
        break;
    case IEEE_SPACE::Sideband:
        return KelReadSbCyvraRegister(Handle, Note.Address, Note.Unit, Value) == KEL_SUCCESS;
    case IEEE_SPACE::Pelund:
        return _IeeeReadPelundRegister(Handle, Note.Address, 31, 0, Value) == KEL_SUCCESS;
    case IEEE_SPACE::I2c:
        // As the detection reads the PHY: with the flash ownership flag held.
        status = WithFlagHeld(Handle->ExternalPhy.FlashOwned, uint8_t{1}, [&] {
            return KelReadI2CCombined(Handle, static_cast<uint16_t>(Note.Address), &word,
                                      static_cast<uint8_t>(Note.Unit));
        });
        break;
    }
    *Value = word;
    return status == KEL_SUCCESS;
}

// Value is put together from two reads of the same space, so narrowing it to 16 or 8 bits loses
// nothing. Statuses are dropped, which lets PutBack carry on with the remaining notes after a
// failed write.
void WriteSpace(KEL_ADAPTER_HANDLE Handle, const IEEE_NOTE& Note, uint32_t Value)
{
    switch (Note.Space) {
    case IEEE_SPACE::Mac:
        WriteMac(Handle, Note.Address, Value);
        break;
    case IEEE_SPACE::Phy:
        KelWritePhyRegister(Handle, Note.Address, static_cast<uint16_t>(Value));
        break;
    case IEEE_SPACE::Mmd:
        KelWritePhyRegister16Ex(Handle, Note.Unit, Note.Address, static_cast<uint16_t>(Value));
        break;
    case IEEE_SPACE::Paged:
        KelWritePagedRegister(Handle, Note.Unit, Note.Address, static_cast<uint8_t>(Value));
        break;
    case IEEE_SPACE::Sideband:
        KelWriteSbCyvraRegister(Handle, Note.Address, Note.Unit, Value);
        break;
    case IEEE_SPACE::I2c:
        KelWriteI2CCombined(Handle, static_cast<uint16_t>(Note.Address), static_cast<uint16_t>(Value),
                            static_cast<uint8_t>(Note.Unit));
        break;
    case IEEE_SPACE::Pelund:
        _IeeeWritePelundField(Handle, Note.Address, 31, 0, Value);
        break;
    }
}

// Notes the Mask bits of a register unless they are noted already; a register that cannot
// be read is not noted (and not written back).
void Note(KEL_ADAPTER_HANDLE Handle, IEEE_SPACE Space, uint32_t Unit, uint32_t Address, uint32_t Mask)
{
    IEEE_HELD_PORT* port = HeldPortOf(Handle, true);
    if (port == nullptr) {
        return;
    }
    const auto notes = std::span(port->Notes).first(port->Count);
    const auto found = std::find_if(notes.begin(), notes.end(), [&](const IEEE_NOTE& At) {
        return At.Space == Space && At.Unit == Unit && At.Address == Address;
    });
    IEEE_NOTE* note = found != notes.end() ? &*found : nullptr;
    // Leaves just the bits not noted before, so the first value noted stands. A register noted
    // with mask 0xE000 and now asked for 0xE003 gives bits 0x0003: bits 15:13 keep their old note,
    // bits 1:0 are taken from the register now, and the mask becomes 0xE003.
    const uint32_t bits = Mask & ~(note != nullptr ? note->Mask : 0);
    const IEEE_NOTE where{Space, Unit, Address, 0, 0};
    uint32_t current = 0;
    // The test of bits comes first, so a register that is fully noted is not read again. The read
    // comes before a new element is counted, so a register that fails to read leaves no empty note
    // for PutBack to write.
    if (bits == 0 || !ReadSpace(Handle, where, &current)) {
        return;
    }
    if (note == nullptr) {
        // With the array full the register goes unnoted, and what the set-up changes there is left
        // to the stop sequence.
        if (port->Count == port->Notes.size()) {
            return;
        }
        note = &port->Notes[port->Count++];
        *note = where;
    }
    note->Value = (note->Value & ~bits) | (current & bits);
    note->Mask |= bits;
}

// Notes the link settings a forced test link replaces.
void NoteLink(KEL_ADAPTER_HANDLE Handle)
{
    IEEE_HELD_PORT* port = HeldPortOf(Handle, true);
    // Once the link is noted, a second set-up must not note it again, since the link it would find
    // is the one the first set-up forced. A failed read leaves LinkNoted at 0, so the next set-up
    // tries again.
    if (port == nullptr || port->LinkNoted) {
        return;
    }
    port->Link = KEL_LINK_SETTINGS{};
    port->Link.Size = sizeof(port->Link);
    port->LinkNoted = KelGetLinkSettings(Handle, &port->Link) == KEL_SUCCESS;
}

// Resets the link with its noted settings, which takes the forced speed out of the MAC and
// the PHY, then writes the notes back, the last first, so that the registers the link set-up
// writes end as they were too; and forgets them.
void PutBack(KEL_ADAPTER_HANDLE Handle)
{
    // Looks the entry up without creating one. An adapter with nothing noted, such as after a
    // second stop in a row, is left as it is.
    IEEE_HELD_PORT* port = HeldPortOf(Handle, false);
    if (port == nullptr) {
        return;
    }
    if (port->LinkNoted) {
        KelResetLink(Handle, &port->Link, nullptr);
    }
    // Counts down with an unsigned index: a Count of 3 visits 2, 1 and 0, and a Count of 0 skips
    // the loop.
    for (uint32_t index = port->Count; index-- > 0;) {
        const IEEE_NOTE& note = port->Notes[index];
        uint32_t current = 0;
        // The register is read afresh so that bits outside the mask stay as they are now. With
        // mask 0x0C00, a current value of 0x1400 and a noted value of 0x0800, the write is 0x1000
        // | 0x0800 = 0x1800. A register that cannot be read at this point is skipped.
        if (ReadSpace(Handle, note, &current)) {
            WriteSpace(Handle, note, (current & ~note.Mask) | (note.Value & note.Mask));
        }
    }
    *port = IEEE_HELD_PORT{};
}

// ---- shared by the families ----

// The module-5 PHY debug mode: release 0 switches it on with both flags, release 1 off.
// Only a module-5 adapter carries it; on the others there is nothing to switch.
KEL_STATUS _IeeeSetPhyDebugMode(KEL_ADAPTER_HANDLE Handle, uint32_t Release)
{
    if (KelGetModuleId(Handle) != 5) {
        return KEL_SUCCESS;
    }
    return Release == 0 ? _KelQorvSetPhyDebugMode(Handle, true, true) : _KelQorvSetPhyDebugMode(Handle, false, false);
}
// Passes both flags through, for the combination _IeeeSetPhyDebugMode cannot give: the I2C PHY
// set-up and _IeeeBivoltaBovrak73SetupTest switch the mode on with the second flag off.
KEL_STATUS SetPhyDebugModeRaw(KEL_ADAPTER_HANDLE Handle, bool On, bool Full)
{
    if (KelGetModuleId(Handle) != 5) {
        return KEL_SUCCESS;
    }
    return _KelQorvSetPhyDebugMode(Handle, On, Full);
}

// An I2C write to the external PHY: the module-5 form that takes no ownership, and the
// adapter's own combined access on the other modules.
KEL_STATUS WriteI2cUnlocked(KEL_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t Value, uint8_t Address)
{
    if (KelGetModuleId(Handle) == 5) {
        return _KelQorvWriteI2CCombinedUnlocked(Handle, Register, Value, Address);
    }
    return KelWriteI2CCombined(Handle, Register, Value, Address);
}

// =============================================================== module-0 copper PHYs

constexpr uint16_t UpperWosk = 0x02A8;
constexpr uint16_t UpperM88 = 0x0141;
constexpr uint16_t Upper004D = 0x004D;
constexpr uint16_t UpperKorva = 0x0154;
constexpr uint16_t UpperVosh = 0x67C9;
constexpr uint32_t MdiControl = 0x0020;
constexpr uint32_t PowerManagement = 0x0E14;
// Noted and cleared for the PHYs of IsM88GroupA, set for test type 6 alone, and cleared by the
// module-0 stop before the noted value goes back.
constexpr uint32_t PowerManagementBit5 = 1u << 5;

// The upper half of the identifier picks the family: 0x01410DC0 gives 0x0141, which is UpperM88.
// The lower half then picks variants inside the family's routine.
uint16_t UpperOf(uint32_t Id) { return static_cast<uint16_t>(Id >> 16); }
// These identifiers take the first half of _IeeeSetupM88Phy, and their MAC power bit is touched.
// The set-up, the noting and the stop all ask this function, so an identifier added here changes
// the three together.
bool IsM88GroupA(uint32_t Id) { return Id == 0x01410C00 || Id == 0x01410DD0 || Within(Id, 0x01410EA0, 0x01410EA2); }
bool IsJv(uint32_t Id) { return Within(Id, 0x01410CB0, 0x01410CB1); }

// Reaches an MMD register through PHY registers 13 and 14, and the four writes must stay in this
// order: device, register number, device with the data bit 0x4000, value. Device 31, register
// 0x0841, value 1 becomes 13 = 0x001F, 14 = 0x0841, 13 = 0x401F, 14 = 0x0001.
KEL_STATUS _IeeeWriteMmdRegister(VEMB_ADAPTER_NODE* Node, uint16_t Device, uint16_t Register, uint16_t Value)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    KEL_STATUS status = KEL_SUCCESS;
    for (const auto& [reg, value] : {std::pair<uint32_t, uint16_t>{13, Device}, {14, Register},
                                     {13, static_cast<uint16_t>(Device + 0x4000)}, {14, Value}}) {
        // Overwritten in each round, so the caller gets the status of the last write, the one that
        // carries the value.
        status = WritePhy(h, reg, value);
        WaitMs(10);
    }
    return status;
}

// Register 9 holds the test mode in bits 15:13. Types 16 to 19 OR their mode in, so those bits
// have to be 0 beforehand: mode 1 left in place plus type 17 would give 0x2000 | 0x4000, which is
// mode 3. The common path in _IeeeGemrixSetupPhy clears the upper byte first.
void _IeeeSetGigabitTestMode(VEMB_ADAPTER_NODE* Node, VEMB_IEEE_TEST_SETTINGS* Settings, uint8_t* Configured)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    *Configured = 1;
    uint16_t v = ReadPhy(h, 9);
    WaitMs(100);
    switch (Settings->TestType) {
    case 15:
        // Type 15 is normal operation: the mode bits go to 0 and register 0 is written with
        // autonegotiation enable alone (0x1000).
        v &= 0x1FFF;
        WritePhy(h, 0, 0x1000);
        WaitMs(100);
        break;
    // Test modes 1 to 4 with master/slave set by hand (slave for mode 3) and both
    // 1000BASE-T duplex modes advertised.
    case 16:
        v |= 0x3B00;
        break;
    case 17:
        v |= 0x5B00;
        break;
    case 18:
        v |= 0x7300;
        break;
    case 19:
        v |= 0x9B00;
        break;
    default:
        break;
    }
    WritePhy(h, 9, v);
}

// Types 10 and 12 are completed here. Types 15 to 19 are completed here just for identifier
// 0x02A80380; for the others Configured stays 0, and the common 1000BASE-T path of
// _IeeeGemrixSetupPhy sets the mode. The remaining types fall through to the option bits in
// _IeeeGemrixSetupTest.
KEL_STATUS _IeeeSetupWoskPhy(VEMB_ADAPTER_NODE* Node, VEMB_IEEE_TEST_SETTINGS* Settings, uint8_t* Configured)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    const uint32_t type = Settings->TestType;
    KEL_STATUS status = KEL_SUCCESS;
    if (type == 10 || type == 12) {
        *Configured = 1;
        uint16_t v = ReadPhy(h, 18);
        // Mask 0xCFF0 takes out bits 13:12 and the low four bits before the selection goes in, so
        // type 12 after type 10 leaves 8 and not the old 9.
        WritePhy(h, 18, static_cast<uint16_t>((v & 0xCFF0) | (type == 10 ? 9 : 8)));
        v = ReadPhy(h, 16);
        status = WritePhy(h, 16, v | 0x4000);
    } else if (Within(type, 15, 19)) {
        uint16_t v = ReadPhy(h, 18);
        WritePhy(h, 18, v & 0xCFFF);
        if (PhyIdOf(h) == 0x02A80380) {
            v = ReadPhy(h, 0);
            WaitMs(100);
            WritePhy(h, 0, v & 0xEFFF);
            WaitMs(100);
            _IeeeSetGigabitTestMode(Node, Settings, Configured);
        }
    }
    return status;
}

// Bit 10 of register 16 is cleared for every type first, and the types that need it set it again.
// Identifiers of IsM88GroupA are handled entirely in the first branch; the rest follow after it.
// Configured tells the caller whether the common steps still have to run.
KEL_STATUS _IeeeSetupM88Phy(VEMB_ADAPTER_NODE* Node, VEMB_IEEE_TEST_SETTINGS* Settings, uint8_t* Configured)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    const uint32_t type = Settings->TestType;
    const uint32_t id = PhyIdOf(h);
    const uint32_t mac = MacTypeOf(h);
    KEL_STATUS status = KEL_SUCCESS;
    WritePhy(h, 16, ReadPhy(h, 16) & 0xFBFF);
    if (IsM88GroupA(id)) {
        WritePhy(h, 26, ReadPhy(h, 26) & 0xFFF3);
        WriteMac(h, PowerManagement, ReadMac(h, PowerManagement) & ~PowerManagementBit5);
        // Types 1 to 7 leave Configured at 0, so _IeeeGemrixSetupTest goes on to apply options A
        // to C to register 16 and the autonegotiation choice to register 0. Types 8 and 9 are
        // finished here and skip that.
        if (Within(type, 1, 9)) {
            WritePhy(h, 0, 0x0000);
            if (type == 1 || type == 2 || type == 3 || type == 5 || type == 9) {
                WritePhy(h, 16, ReadPhy(h, 16) | 0x0400);
                WaitMs(100);
            }
            if (type == 1 || type == 2 || type == 3 || type == 5) {
                // Register 22 selects the page on these PHYs, so the 0 goes to register 16 of page
                // 6 and not to the control register changed just above. Page 0 must be selected
                // again before the next access, or the later writes would land in page 6.
                for (const auto& [reg, value] : {std::pair<uint32_t, uint16_t>{22, 0x0006}, {16, 0x0000}, {22, 0x0000}}) {
                    WritePhy(h, reg, value);
                    WaitMs(100);
                }
                WritePhy(h, 0, 0x0000);
                WaitMs(1000);
            } else if (type == 6) {
                WriteMac(h, PowerManagement, ReadMac(h, PowerManagement) | PowerManagementBit5);
            } else if (type == 8 || type == 9) {
                *Configured = 1;
            }
        } else if (Within(type, 10, 14)) {
            *Configured = 1;
            // 0xA000 is reset together with 100 Mb/s. Register 26 is read after the one-second
            // wait, so the selection is made on the state after the reset.
            WritePhy(h, 0, 0xA000);
            WaitMs(1000);
            const uint16_t v = ReadPhy(h, 26);
            status = WritePhy(h, 26, type == 10 ? v | 0x0008 : type == 12 ? v | 0x000C : 0x0000);
            if (Within(type, 10, 13)) {
                const uint16_t control = ReadPhy(h, 16);
                // If bits 6:5 of register 16 are set they are cleared and the PHY is reset once
                // more; if they are 0 already the extra reset and its one-second wait are saved.
                if ((control & 0x0060) != 0) {
                    WritePhy(h, 16, control & 0xFF9F);
                    WaitMs(100);
                    WritePhy(h, 0, 0xA000);
                    WaitMs(1000);
                }
            }
        } else if (Within(type, 15, 19)) {
            // 0x0140 is 1000 Mb/s full duplex without autonegotiation; 0x9140 adds reset and
            // autonegotiation. Configured stays 0, so the test mode itself comes from the common
            // 1000BASE-T path.
            WritePhy(h, 0, 0x0140);
            if (id == 0x01410DD0 || Within(id, 0x01410EA0, 0x01410EA2)) {
                WritePhy(h, 16, 0x0400);
                WritePhy(h, 0, 0x9140);
                _IeeeSetPhyDebugMode(h, 0);
            }
        }
        return status;
    }
    if (Within(type, 10, 14)) {
        *Configured = 1;
        WritePhy(h, 0, 0xA000);
        // Decides which register takes the selection: 26 directly, or 30 behind the selector in
        // 29. It has to agree with the register v is read from below, or one register's bits would
        // be written into the other.
        const bool direct = mac == MacHemdozesmer || IsJv(id) || id == 0x01410DC0;
        uint16_t v = 0;
        if (IsJv(id)) {
            v = ReadPhy(h, 26);
        } else {
            WritePhy(h, 16, ReadPhy(h, 16) | 0x0400);
            if (mac == MacHemdozesmer || id == 0x01410DC0) {
                v = ReadPhy(h, 26);
            } else {
                WritePhy(h, 29, 0x0002);
                v = ReadPhy(h, 30);
            }
        }
        // Bits 3:2 are emptied and then set to binary 10 for type 10, 11 for type 12 and 00 for
        // types 11, 13 and 14. The write to register 30 further down relies on register 29 still
        // holding the 2 set before the read.
        v = static_cast<uint16_t>((v & 0xFFF3) | (type == 10 ? 0x0008 : type == 12 ? 0x000C : 0));
        if (direct) {
            status = WritePhy(h, 26, v);
            if (IsJv(id)) {
                // The IsJv identifiers also lose bits 7:4 of register 16, after which the 0xA000
                // reset is written a second time.
                WritePhy(h, 16, ReadPhy(h, 16) & 0xFF0F);
                status = WritePhy(h, 0, 0xA000);
            }
        } else {
            status = WritePhy(h, 30, v);
        }
    } else if (Within(type, 15, 19)) {
        // Identifier 0x01410CA0 gets no forced speed here; _IeeeGemrixSetupPhy ends its 1000BASE-T
        // set-up with a 3 second wait and a reset.
        if (id == 0x01410CA0) {
            WritePhy(h, 16, ReadPhy(h, 16) & 0xFF9F);
        } else {
            WritePhy(h, 0, 0x0140);
        }
    }
    return status;
}

// The 10 and 100 Mb/s register-30 steps of the 0x004D PHYs; Paced waits 100 ms after every
// access, as the fast-Ethernet pair asks.
KEL_STATUS Phy004DTransmitSteps(VEMB_ADAPTER_NODE* Node, VEMB_IEEE_TEST_SETTINGS* Settings, uint8_t* Configured,
                                bool Paced)
{
    // Register 29 selects and register 30 holds the data: selector 0x0012 for types 1 to 9, 0x0010
    // for types 10 to 14. Paced also changes how failures count: the paced form carries on after a
    // failed access and reports only an unsupported type 7 or a failed last write of types 10 to
    // 14.
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    const uint32_t type = Settings->TestType;
    auto pace = [&] {
        if (Paced) {
            WaitMs(100);
        }
    };
    auto write = [&](uint32_t Register, uint16_t Value) {
        const KEL_STATUS status = WritePhy(h, Register, Value);
        pace();
        return status;
    };
    auto read = [&](uint32_t Register, KEL_STATUS* Status) {
        const uint16_t value = ReadPhy(h, Register, Status);
        pace();
        return value;
    };
    auto unit = [&](bool Transmit) {
        const KEL_STATUS status = Transmit ? KelSetTransmitUnit(h, true) : KelSetReceiveUnit(h, true);
        pace();
        return status;
    };
    KEL_STATUS status = KEL_SUCCESS;
    if (Within(type, 1, 9)) {
        *Configured = 1;
        write(29, 0x0012);
        uint16_t v = read(30, &status);
        if (status != KEL_SUCCESS && !Paced) {
            return VEMB_STATUS_HW_CONFIGURATION;
        }
        // Empties bits 5, 1 and 0, the ones the cases below set, so one type's selection does not
        // mix with the last. _IeeeGemrixStopTest uses the same mask.
        v &= 0xFFDC;
        bool unsupported = false;
        switch (type) {
        case 1:
        case 9:
            v |= 0x20;
            break;
        case 2:
        case 5:
            v |= 0x02;
            break;
        case 3:
            v |= 0x01;
            break;
        case 4:
            v |= Paced ? 0x03 : 0;
            break;
        case 6:
            write(0, 0x0000);
            break;
        case 8:
            v |= 0x03;
            break;
        default:  // 7
            unsupported = true;
            break;
        }
        // Type 7 returns before register 30 is written in the unpaced form. The paced form still
        // writes the emptied selection and then reports the type as not implemented.
        if (unsupported && !Paced) {
            return KEL_STATUS_NOT_IMPLEMENTED;
        }
        if (write(30, v) != KEL_SUCCESS && !Paced) {
            return VEMB_STATUS_PHY_WRITE_FAILED;
        }
        return unsupported ? KEL_STATUS_NOT_IMPLEMENTED : KEL_SUCCESS;
    }
    if (Within(type, 10, 14)) {
        *Configured = 1;
        write(0, 0x2000);
        write(29, 0x0010);
        uint16_t v = read(30, &status);
        if (status != KEL_SUCCESS && !Paced) {
            return VEMB_STATUS_HW_CONFIGURATION;
        }
        // Empties bits 7:5; types 10, 12 and 13 then set one of them, while types 11 and 14 leave
        // them at 0 and switch the transmit and receive units on.
        v &= 0xFF1F;
        if (type == 10) {
            v |= 0x40;
        } else if (type == 12) {
            v |= 0x20;
        } else if (type == 13) {
            v |= 0x80;
        } else {
            write(0, 0x2000);
            // Type 11 switches the transmit unit on first, type 14 the receive unit.
            const bool first = type == 11;
            // The second unit is switched only when the first succeeded, because the test stops at
            // the first failure.
            if ((unit(first) != KEL_SUCCESS || unit(!first) != KEL_SUCCESS) && !Paced) {
                return VEMB_STATUS_HW_CONFIGURATION;
            }
        }
        if (write(30, v) != KEL_SUCCESS) {
            return VEMB_STATUS_PHY_WRITE_FAILED;
        }
    }
    return KEL_SUCCESS;
}

// Prepares the PHY and then hands over to the shared steps in their unpaced form. The two opening
// frames go straight to the MDI control register, with the fields laid out as data 15:0, register
// 20:16, PHY 25:21 and operation 27:26: 0x043F6100 is a write (1) to PHY 1, register 31, data
// 0x6100.
KEL_STATUS _IeeeSetupPhy004D(VEMB_ADAPTER_NODE* Node, VEMB_IEEE_TEST_SETTINGS* Settings, uint8_t* Configured)
{
    if (Node == nullptr || Node->AdapterHandle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    // PHY address 1: register 31 = 0x6100, then register 18 = 0x0001.
    for (const uint32_t frame : {0x043F6100u, 0x04320001u}) {
        if (WriteMac(h, MdiControl, frame) != KEL_SUCCESS) {
            return VEMB_STATUS_HW_CONFIGURATION;
        }
        // The frames are sent without polling for completion, so this wait keeps the second from
        // overwriting the first and lets the second finish before the normal PHY access starts.
        KelDelayMicroseconds(64);
    }
    KEL_STATUS status = KEL_SUCCESS;
    auto read = [&](uint32_t Register, uint16_t* Value) {
        // A success leaves an earlier failure in place and a later failure replaces it. The steps
        // after a failure still run, and the check at the end stops before the type's own steps.
        status = KelReadPhyRegister(h, Register, Value) == KEL_SUCCESS ? status : VEMB_STATUS_HW_CONFIGURATION;
    };
    auto write = [&](uint32_t Register, uint16_t Value) {
        status = WritePhy(h, Register, Value) == KEL_SUCCESS ? status : VEMB_STATUS_PHY_WRITE_FAILED;
    };
    uint16_t v = 0;
    read(16, &v);
    write(16, v & 0xFF9F);
    read(0, &v);
    // Keeps the other control bits and adds bit 15, the PHY reset. The register 29 and 30 pairs
    // after it come after the reset, so it cannot undo them.
    write(0, v | 0x8000);
    write(29, 0x000B);
    write(30, 0x3C09);
    write(29, 0x0029);
    read(30, &v);
    write(30, v & 0x7FFE);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return Phy004DTransmitSteps(Node, Settings, Configured, false);
}

KEL_STATUS _IeeeSetupPhy004DPaced(VEMB_ADAPTER_NODE* Node, VEMB_IEEE_TEST_SETTINGS* Settings, uint8_t* Configured)
{
    return Phy004DTransmitSteps(Node, Settings, Configured, true);
}

// The window addresses of the maker's own PHYs: a, b, c, s and the register-19 value.
struct KorvaWindow {
    uint32_t Id;
    uint16_t A, B, C, S, Register19;
};
constexpr KorvaWindow KorvaWindows[] = {
    {0x01540050, 0x280E, 0x2810, 0x888A, 0x2817, 0x1401}, {0x015403A0, 0x280E, 0x2810, 0x888A, 0x2817, 0x1401},
    {0x01540090, 0x180E, 0x1810, 0x38AC, 0x1817, 0x1001}, {0x015400A0, 0x940C, 0x9414, 0xB412, 0x9411, 0x1001},
    {0x015403B0, 0x180E, 0x1810, 0x38B4, 0x1817, 0x1001},
};
// The whole identifier must match. For an unlisted one the set-up returns before it writes
// anything and the stop leaves the window alone.
const KorvaWindow* KorvaWindowOf(uint32_t Id)
{
    for (const KorvaWindow& row : KorvaWindows) {
        if (row.Id == Id) {
            return &row;
        }
    }
    return nullptr;
}

// Registers 16 and 17 as a window: 16 selects an address, each write of 17 writes it.
class Window {
public:
    explicit Window(KEL_ADAPTER_HANDLE Handle) : Handle_(Handle) {}
    Window& At(uint16_t Address, uint16_t Data)
    {
        WritePhy(Handle_, 16, Address);
        return Then(Data);
    }
    // Writes to the address the last At selected, so a chain like At(x, 3).Then(0) sets and clears
    // one address. Any other write to register 16 between the two calls would move the target.
    Window& Then(uint16_t Data)
    {
        WritePhy(Handle_, 17, Data);
        return *this;
    }

private:
    KEL_ADAPTER_HANDLE Handle_;
};

// Clears the window addresses, sets registers 19 and 18, and only then applies the type. Types 1
// to 9 and 10 to 14 start from a loopback value in register 0, which some of them replace again.
KEL_STATUS _IeeeSetupKorvaPhy(VEMB_ADAPTER_NODE* Node, VEMB_IEEE_TEST_SETTINGS* Settings, uint8_t* Configured)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    const uint32_t id = PhyIdOf(h);
    const KorvaWindow* w = KorvaWindowOf(id);
    if (w == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const uint32_t type = Settings->TestType;
    Window window(h);
    const uint16_t a1 = static_cast<uint16_t>(w->A + 1);
    const uint16_t c1 = static_cast<uint16_t>(w->C + 1);
    // Every address of the row ends at 0 here, two of them after a short non-zero write, so
    // nothing of an earlier type is left. The neighbours a1 and c1 are derived: for identifier
    // 0x01540050 they are 0x280F and 0x888B.
    window.At(c1, 3).At(c1, 0).At(w->C, 4).At(w->C, 0).At(w->A, 0).At(w->B, 0).At(w->S, 0).At(a1, 0);
    WritePhy(h, 19, w->Register19);
    const uint16_t r18 = ReadPhy(h, 18);
    WritePhy(h, 18, id == 0x015400A0 ? 0x840E : r18 | 0x0004);
    window.At(0x940E, 1).At(0x9410, 3);
    if (Within(type, 1, 9)) {
        *Configured = 1;
        // Clears speed and autonegotiation (bits 13, 12 and 6) and sets loopback, bit 14. Types 4
        // and 6 write 0 afterwards and so leave loopback again.
        WritePhy(h, 0, static_cast<uint16_t>((ReadPhy(h, 0) & 0xCFBF) | 0x4000));
        // The chain ends on a1, and the cases below that begin with Then depend on it: their first
        // value goes to a1. Another window access placed between here and the switch would send
        // that value elsewhere.
        window.At(w->A, 1).At(w->B, 1).At(a1, 3).At(a1, 0);
        switch (type) {
        case 7:
            return KEL_STATUS_NOT_IMPLEMENTED;
        case 1:
        case 9:
            window.Then(4).At(w->S, 0x05CA).At(w->C, 3).Then(0);
            break;
        case 2:
        case 3:
        case 5:
            window.Then(type == 3 ? 3 : 1).At(w->S, type == 2 ? 0x002E : 0x05CA).At(w->C, 3);
            WaitMs(100);
            // Still aimed at the address that received the 3 before the wait, so that value stands
            // for 100 ms and then goes back to 0.
            window.Then(0);
            break;
        case 4:
            WritePhy(h, 0, 0x0000);
            break;
        case 6: {
            WritePhy(h, 0, 0x0000);
            WritePhy(h, 21, ReadPhy(h, 21) & ~0x0008);
            uint16_t v = 0;
            // The register is written back only after a successful read; otherwise a 0 with one
            // bit added would replace its whole content.
            if (KelReadPhyRegister16Ex(h, 0x0308, 18, &v) == KEL_SUCCESS) {
                KelWritePhyRegister16Ex(h, 0x0308, 18, v | 0x0001);
            }
            WritePhy(h, 18, ReadPhy(h, 18) & 0xF9FF);
            break;
        }
        case 8:
            KelSetTransmitUnit(h, true);
            WritePhy(h, 0, ReadPhy(h, 0) & 0xEEFF);
            window.At(w->C, 0);
            break;
        default:
            break;
        }
        return KEL_SUCCESS;
    }
    if (Within(type, 10, 14)) {
        *Configured = 1;
        // 100 Mb/s with loopback. Type 11 adds full duplex, while type 14 replaces it by 0x2100,
        // full duplex without loopback.
        WritePhy(h, 0, 0x6000);
        switch (type) {
        case 10:
            window.At(c1, 3);
            break;
        case 12:
            window.At(c1, 1);
            break;
        case 11:
            WritePhy(h, 0, 0x6100);
            break;
        case 13:
            WritePhy(h, 19, ReadPhy(h, 19) | 0x0400);
            WritePhy(h, 0, ReadPhy(h, 0) | 0x2000);
            break;
        default:  // 14
            WritePhy(h, 0, 0x2100);
            WritePhy(h, 18, ReadPhy(h, 18) | 0x0400);
            // Takes back bit 2 of register 18, which the common opening set for this PHY.
            WritePhy(h, 18, ReadPhy(h, 18) & ~0x0004);
            break;
        }
        return KEL_SUCCESS;
    }
    return KEL_STATUS_NOT_IMPLEMENTED;
}

// The vosh PHY's types through MMD device 31; Pattern is the byte of register 0x0FA3
// (none for the 0x0A rate of types 5 and 13).
void VoshTransmitTest(VEMB_ADAPTER_NODE* Node, uint16_t Rate, int32_t Pattern)
{
    // All registers but the first lie in MMD device 31 and go through the four-step indirect write
    // with its 10 ms waits, so one call takes several hundred milliseconds.
    WritePhy(Node->AdapterHandle, 19, 0);
    _IeeeWriteMmdRegister(Node, 31, 0x0841, 1);
    _IeeeWriteMmdRegister(Node, 31, 0x0FA1, Rate);
    _IeeeWriteMmdRegister(Node, 31, 0x0FA2, 5);
    // Pattern is signed so that a negative value can mean "leave 0x0FA3 unwritten"; real patterns
    // are bytes such as 0xAA and 0xFF.
    if (Pattern >= 0) {
        _IeeeWriteMmdRegister(Node, 31, 0x0FA3, static_cast<uint16_t>(Pattern));
    }
    _IeeeWriteMmdRegister(Node, 31, 0x0FA4, 0x23);
    _IeeeWriteMmdRegister(Node, 31, 0x0FA0, 3);
    _IeeeWriteMmdRegister(Node, 31, 0x0E04, 1);
}

// Works in three stages: the generic link settings and the family's own steps, then the vosh
// types, then a common 1000BASE-T path for types 15 to 19 that no earlier stage completed.
// *Configured carries the result between the stages and back to _IeeeGemrixSetupTest.
KEL_STATUS _IeeeGemrixSetupPhy(VEMB_ADAPTER_NODE* Node, VEMB_IEEE_TEST_SETTINGS* Settings, uint8_t* Configured)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    KEL_STATUS status = KEL_SUCCESS;
    const uint32_t id = PhyIdOf(h, &status);
    const uint16_t upper = UpperOf(id);
    const uint32_t type = Settings->TestType;
    if (Within(type, 1, 19)) {
        switch (upper) {
        case UpperWosk:
            // Runs before the family's steps because it resets the link, which would otherwise
            // undo the PHY registers just written. The korva family is set up without it, so its
            // link and frame settings stay as the caller gave them.
            GenericSetupIeeeTest(Node, type, Settings);
            status = _IeeeSetupWoskPhy(Node, Settings, Configured);
            break;
        case UpperM88:
            GenericSetupIeeeTest(Node, type, Settings);
            status = _IeeeSetupM88Phy(Node, Settings, Configured);
            break;
        case Upper004D:
            GenericSetupIeeeTest(Node, type, Settings);
            status = _IeeeSetupPhy004D(Node, Settings, Configured);
            break;
        case UpperKorva:
            status = _IeeeSetupKorvaPhy(Node, Settings, Configured);
            break;
        case UpperVosh:
            GenericSetupIeeeTest(Node, type, Settings);
            break;
        default:
            break;
        }
    }
    if (upper == UpperVosh) {
        // Types 4, 6, 11 and 14 need just the fixed speed: 0x0100 is 10 Mb/s and 0x2100 is 100
        // Mb/s, both full duplex. Types 1, 3, 5 and 13 add the transmit test. The remaining types
        // up to 14 leave *Configured at 0 and get the option steps.
        switch (type) {
        case 4:
        case 6:
            WritePhy(h, 0, 0x0100);
            *Configured = 1;
            break;
        case 11:
        case 14:
            WritePhy(h, 0, 0x2100);
            *Configured = 1;
            break;
        case 1:
        case 3:
            WritePhy(h, 0, 0x0100);
            VoshTransmitTest(Node, 0, type == 1 ? 0xAA : 0xFF);
            *Configured = 1;
            break;
        case 5:
        case 13:
            WritePhy(h, 0, type == 5 ? 0x0100 : 0x2100);
            VoshTransmitTest(Node, 0x0A, -1);
            *Configured = 1;
            break;
        default:
            break;
        }
    }
    if (Within(type, 15, 19) && *Configured == 0) {
        // With mode 0 IeeeTransmitReceive sends nothing and switches no unit; it waits for the
        // stop while the PHY produces the test signal.
        Settings->TransmitMode = 0;
        *Configured = 1;
        uint16_t v = ReadPhy(h, 0);
        WaitMs(100);
        WritePhy(h, 0, v & 0xEFFF);
        WaitMs(500);
        v = ReadPhy(h, 0);
        // Looks again after half a second and clears autonegotiation a second time if the bit is
        // back, since the link set-up had switched it on.
        if ((v & 0x1000) != 0) {
            WritePhy(h, 0, v & 0xEFFF);
        }
        v = ReadPhy(h, 9);
        WaitMs(100);
        // Empties the upper byte, the old test mode and master/slave bits included, because
        // _IeeeSetGigabitTestMode only ORs its value in for types 16 to 19.
        WritePhy(h, 9, v & 0x00FF);
        WaitMs(100);
        _IeeeSetGigabitTestMode(Node, Settings, Configured);
        if (id == 0x01410CA0) {
            WaitMs(3000);
            WritePhy(h, 0, 0x9140);
        }
    }
    return status;
}

// The option that sets (1) or clears (2) Bit of Value.
uint16_t ApplyOption(uint16_t Value, uint32_t Option, uint16_t Bit)
{
    // An option that is still 0 leaves the bit as the PHY has it. With 0x0100 as both value and
    // bit, option 2 gives 0 and option 1 changes nothing.
    return Option == 1 ? Value | Bit : Option == 2 ? static_cast<uint16_t>(Value & ~Bit) : Value;
}

// The plain PHY registers each family's set-up changes besides registers 0, 4 and 9, noted
// for the stop; the window, MMD and indirect registers are the stop sequence's to clear.
struct GEMRIX_NOTED_REGISTERS {
    uint16_t Upper;
    std::array<uint8_t, 3> Registers;  // 0: none
};
constexpr GEMRIX_NOTED_REGISTERS GemrixNotedRegisters[] = {
    {UpperM88, {16, 26, 0}}, {UpperWosk, {16, 18, 0}}, {Upper004D, {16, 0, 0}},
    {UpperKorva, {18, 19, 21}}, {UpperVosh, {19, 0, 0}},
};

// What the module-0 set-up of a type changes and the stop sequence does not take back:
// the link the 10, 100 and 1000 Mb/s types force, and the PHY registers the family's steps
// write.
void NoteGemrixSetup(KEL_ADAPTER_HANDLE Handle, uint32_t TestType)
{
    // Has to run before the first PHY step, or it would note values the test has already written.
    // A register that a family's set-up starts to change also needs its entry in the table above.
    const uint32_t id = PhyIdOf(Handle);
    if (Within(TestType, 1, 19)) {
        NoteLink(Handle);
    }
    // Control, advertisement and 1000BASE-T control: every family's steps or its forced
    // link change them.
    for (const uint32_t reg : {0u, 4u, 9u}) {
        // On a first set-up these are the oldest PHY notes, register 0 foremost. As PutBack works
        // backwards, the control register is written after the advertisement registers 4 and 9.
        Note(Handle, IEEE_SPACE::Phy, 0, reg, 0xFFFF);
    }
    for (const GEMRIX_NOTED_REGISTERS& row : GemrixNotedRegisters) {
        if (row.Upper != UpperOf(id)) {
            continue;
        }
        for (const uint8_t reg : row.Registers) {
            if (reg != 0) {
                Note(Handle, IEEE_SPACE::Phy, 0, reg, 0xFFFF);
            }
        }
    }
    if (IsM88GroupA(id)) {
        Note(Handle, IEEE_SPACE::Mac, 0, PowerManagement, PowerManagementBit5);
    }
}

// Notes the port's state, runs the family's steps and, if they did not finish the job, applies the
// option bits. TestType is stored in Settings first because the family routines read it from
// there.
KEL_STATUS _IeeeGemrixSetupTest(VEMB_ADAPTER_NODE* Node, uint32_t TestType, VEMB_IEEE_TEST_SETTINGS* Settings)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    uint8_t configured = 0;
    PhyIdOf(h);
    NoteGemrixSetup(h, TestType);
    Settings->TestType = TestType;
    const KEL_STATUS status = _IeeeGemrixSetupPhy(Node, Settings, &configured);
    if (configured != 0) {
        return status;
    }
    const uint32_t id = PhyIdOf(h);
    const uint16_t upper = UpperOf(id);
    const uint32_t mac = MacTypeOf(h);
    uint16_t control = ReadPhy(h, 16);
    uint16_t basic = ReadPhy(h, 0);
    // 2 sets autonegotiation enable and restart (0x1000 | 0x0200), 1 clears enable, and another
    // value keeps what register 0 holds. GenericSetupIeeeTest gives 2 to type 8 and 1 to types 1
    // to 7 and 9.
    if (Settings->AutoNegControl == 2) {
        basic |= 0x1200;
    } else if (Settings->AutoNegControl == 1) {
        basic &= static_cast<uint16_t>(~0x1000);
    }
    if (upper == UpperM88) {
        control = ApplyOption(control, Settings->PhyOptionA, 0x0400);
        if (mac == MacBohak) {
            control = ApplyOption(control, Settings->PhyOptionB, 0x0100);
            control = ApplyOption(control, Settings->PhyOptionC, 0x0200);
        }
        if (IsJv(id)) {
            control &= 0xFF0F;
            if (Within(TestType, 10, 14)) {
                control &= static_cast<uint16_t>(~0x0400);
            }
        }
    } else if (upper == UpperWosk) {
        control = ApplyOption(control, Settings->PhyOptionA, 0x4000);
        control = ApplyOption(control, Settings->PhyOptionB, 0x1000);
        control = ApplyOption(control, Settings->PhyOptionC, 0x0800);
    }
    WritePhy(h, 16, control);
    if (upper == UpperM88 && !IsJv(id)) {
        WritePhy(h, 16, control);
    }
    // Register 0 is written last, so an autonegotiation restart begins with register 16 already in
    // its final state.
    WritePhy(h, 0, basic);
    return status;
}

KEL_STATUS _IeeeGemrixStopTest(VEMB_ADAPTER_NODE* Node)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    KEL_STATUS status = KEL_SUCCESS;
    // The status returned is that of this identifier read; the results of the register steps are
    // dropped.
    const uint32_t id = PhyIdOf(h, &status);
    const uint16_t upper = UpperOf(id);
    // Clears the 1000BASE-T test mode in bits 15:13 for every family. The master/slave and
    // advertisement bits the modes set come back with the notes of register 9.
    WritePhy(h, 9, ReadPhy(h, 9) & 0x1FFF);
    switch (upper) {
    case UpperWosk:
        WritePhy(h, 16, ReadPhy(h, 16) & 0xE7FF);
        WritePhy(h, 18, static_cast<uint16_t>((ReadPhy(h, 18) & 0xFFF0) | 0x0800));
        break;
    case UpperM88:
        // Follows the split of _IeeeSetupM88Phy: PHYs whose selection went into register 26 lose
        // it there, the rest lose it in register 30 behind selector 2. A change to one of the two
        // conditions needs the same change in the other.
        if (MacTypeOf(h) == MacHemdozesmer || IsJv(id) || id == 0x01410DC0 || IsM88GroupA(id)) {
            WritePhy(h, 26, ReadPhy(h, 26) & 0xFFF3);
            if (IsM88GroupA(id)) {
                WriteMac(h, PowerManagement, ReadMac(h, PowerManagement) & ~PowerManagementBit5);
            }
        } else {
            WritePhy(h, 29, 0x0002);
            WritePhy(h, 30, 0x0000);
        }
        break;
    case Upper004D:
        WritePhy(h, 29, 0x0012);
        WritePhy(h, 30, ReadPhy(h, 30) & 0xFFDC);
        WritePhy(h, 29, 0x0010);
        WritePhy(h, 30, ReadPhy(h, 30) & 0xFF1F);
        break;
    case UpperKorva:
        // Each identifier's set-up addresses c+1 and a+1 are cleared again.
        if (const KorvaWindow* w = KorvaWindowOf(id)) {
            Window(h).At(static_cast<uint16_t>(w->A + 1), 0).At(static_cast<uint16_t>(w->C + 1), 0);
        }
        break;
    default:
        break;
    }
    return status;
}

// ====================================================== module 3, module 5, serial links

constexpr uint32_t RegTestControl = 0x42A0;
constexpr uint32_t RegLinkStatus = 0x42A4;
constexpr uint32_t RegTestBits = 0x42B8;
constexpr uint32_t RegPatternLow = 0x42C4;
constexpr uint32_t RegPatternHigh = 0x42C8;
constexpr uint32_t RegLaneControl = 0x42F0;
constexpr uint32_t TestBitsPattern = 0xE0000000;  // bits 31:29
// RegTestBits has two users: bits 31:29 are the pattern field of the set-ups, and bits 25 to 28
// are the four flags IeeeGetTestControlBits and IeeeSetTestControlBits work on. Changes to one
// side have to keep the other's bits.
constexpr uint32_t ControlBitsShift = 25;

// Picks the register for the 100 and 1000 Mb/s modes: MMD 29, 0xC501 for these PHYs. The module-3
// routines use MMD 30, 0x013B for the others.
bool IsCortinaUpper(uint16_t Upper) { return Upper == 0x03A1 || Upper == 0x0154; }

// The 10GBASE-T test-mode register keeps only its low bits when a test ends: every PHY's
// set-up ORs a mode into it, so a mode left there would spoil the next one. A PHY without
// the register is left alone; the stop's status does not change.
constexpr uint16_t TenGigabitKeep = 0x03FF;
void ClearTenGigabitMode(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS read = KEL_SUCCESS;
    const uint16_t mode = ReadMmd(Handle, 1, 0x84, &read);
    // A PHY whose mode bits are already 0 is not written at all. A value of 0x8403 becomes 0x0003.
    if (read == KEL_SUCCESS && (mode & ~TenGigabitKeep) != 0) {
        WriteMmd(Handle, 1, 0x84, mode & TenGigabitKeep);
    }
}

// Also runs at the start of _IeeeTolvaSetupTest, so a new mode is not mixed with the one before.
// It does not touch the notes; those go back in IeeeStopTest.
KEL_STATUS _IeeeTolvaStopTest(VEMB_ADAPTER_NODE* Node)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    uint16_t upper = 0;
    KelGetPhyIdHighWord(h, &upper);
    const uint32_t mac = MacTypeOf(h);
    KEL_STATUS status = KEL_SUCCESS;
    // Every port's serial pattern goes off, Penko's and the TN and 0x03A1 PHYs' ports too:
    // the set-up starts one on each of them.
    WriteMac(h, RegTestControl, ReadMac(h, RegTestControl) & ~1u);
    WriteMac(h, RegTestBits, ReadMac(h, RegTestBits) & ~TestBitsPattern);
    if (IsCortinaUpper(upper)) {
        // Drops both selections this register carries: bits 15:13 from types 15 to 19 and bits 1:0
        // from types 10 to 14.
        WriteMmd(h, 29, 0xC501, ReadMmd(h, 29, 0xC501) & 0x1FFC);
        const uint16_t mode = ReadMmd(h, 1, 0x84, &status);
        if (status == KEL_SUCCESS) {
            status = WriteMmd(h, 1, 0x84, mode & TenGigabitKeep);
        }
        // On the other MAC types the PHY is also reset through bit 15 of MMD 1 register 0 and
        // given half a second before it is used again.
        if (mac != MacPenko) {
            WriteMmd(h, 1, 0, ReadMmd(h, 1, 0) | 0x8000);
            WaitMs(500);
        }
    } else {
        ClearTenGigabitMode(h);
        if (upper == 0x00A1) {
            WriteMmd(h, 30, 0x013B, ReadMmd(h, 30, 0x013B) & 0x1FFF);
        }
    }
    WaitMs(300);
    return status;
}

// The patterns of types 53-68 on the module-3 serial interface.
KEL_STATUS TolvaSerialPattern(VEMB_ADAPTER_NODE* Node, uint32_t Type, const VEMB_IEEE_TEST_SETTINGS* Settings)
{
    // Builds the new values of four MAC registers in local copies and writes them together at the
    // end. The paged steps and the first stage of type 53 act at once, before that final write.
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    // The pattern bits go off with the stop; the words and the serial block's own bits are
    // noted to be put back.
    Note(h, IEEE_SPACE::Mac, 0, RegPatternLow, 0xFFFFFFFF);
    Note(h, IEEE_SPACE::Mac, 0, RegPatternHigh, 0xFFFFFFFF);
    uint32_t control = ReadMac(h, RegTestControl);
    uint32_t bits = ReadMac(h, RegTestBits);
    uint32_t low = ReadMac(h, RegPatternLow);
    uint32_t high = ReadMac(h, RegPatternHigh);
    const uint32_t connection = KelGetConnectionType(h);
    const bool kr = connection == ConnectionKr;
    // Replaces the whole three-bit field: 4 gives 0x80000000, 6 gives 0xC0000000 and 7 gives
    // 0xE0000000. The cases that OR in 0x80000000 instead keep the lower two bits, which the stop
    // has just cleared.
    auto pattern = [&](uint32_t Bits) { bits = (bits & ~TestBitsPattern) | Bits << 29; };
    // Mask: the bits Change may alter.
    auto paged = [&](uint32_t Page, uint32_t Register, uint8_t Mask, auto&& Change) {
        // Notes before it changes, so Mask has to cover all the bits Change can alter; a bit left
        // out would not come back after the stop.
        Note(h, IEEE_SPACE::Paged, Page, Register, Mask);
        WritePaged(h, Page, Register, static_cast<uint8_t>(Change(ReadPaged(h, Page, Register))));
        WaitMs(1);
    };
    auto setBit5 = [&](bool Set) {
        paged(3, 0, 0x20, [&](uint8_t v) { return Set ? v | 0x20 : v & ~0x20; });
    };
    auto fixed = [&](uint32_t Low, uint32_t High) {
        control |= 1;
        pattern(4);
        low = Low;
        high = High;
    };
    switch (Type) {
    case 53:
        control |= 1;
        pattern(4);
        // Type 53 writes the field in two stages: 4 here, then 7 with the final writes at least 1
        // ms later.
        WriteMac(h, RegTestBits, bits);
        WaitMs(1);
        pattern(7);
        break;
    case 54:
        control |= 1;
        pattern(6);
        break;
    case 55:
    case 57:
        if (kr || Type == 57) {
            bits |= 0x80000000;
            setBit5(true);
            paged(1, 3, 0x7F, [](uint8_t v) { return (v & 0x80) | 0x08; });
        } else {
            fixed(0x307C1F07, 0x307);
        }
        break;
    case 56:
        if (kr || connection == ConnectionSfi) {
            bits |= 0x80000000;
            setBit5(true);
            paged(1, 3, 0x7F, [](uint8_t v) { return (v & 0x80) | 0x01; });
        } else {
            fixed(0x15555555, 0x155);
        }
        break;
    case 59:
    case 60:
        bits |= 0x80000000;
        paged(2, 0x13, Type == 59 ? 0x58 : 0x18, [&](uint8_t v) { return v | (Type == 59 ? 0x58 : 0x18); });
        setBit5(false);
        paged(1, 0x1E, 0x30, [](uint8_t v) { return v & 0xCF; });
        break;
    case 62:
        bits |= 0x80000000;
        paged(2, 0x13, 0x18, [](uint8_t v) { return v & 0xE7; });
        setBit5(false);
        paged(1, 0x1E, 0x30, [](uint8_t v) { return (v & ~0x10) | 0x20; });
        // Type 62 is the one pattern that uses bit 19 of this register, so the note is taken here
        // and not at the top of the routine.
        Note(h, IEEE_SPACE::Mac, 0, RegLaneControl, 1u << 19);
        WriteMac(h, RegLaneControl, ReadMac(h, RegLaneControl) | (1u << 19));
        WaitMs(1);
        break;
    case 64:
        fixed(0x00FFFFFF, 0xFFF);
        break;
    case 65:
        fixed(0, 0);
        break;
    case 66:
        fixed(0x0FAAAB05, 0x155);
        break;
    case 67:
        fixed(0x0FAC14FA, 0x305);
        break;
    case 68:
        // A user word of 0 means "not given" and keeps the word the register already holds. A
        // pattern of zeros is type 65.
        fixed(Settings->UserPattern[0] != 0 ? Settings->UserPattern[0] : low,
              Settings->UserPattern[1] != 0 ? Settings->UserPattern[1] : high);
        break;
    default:  // 58, 61, 63
        break;
    }
    for (const auto& [offset, value] : {std::pair{RegTestControl, control}, std::pair{RegTestBits, bits},
                                        std::pair{RegPatternLow, low}, std::pair{RegPatternHigh, high}}) {
        WriteMac(h, offset, value);
        WaitMs(1);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _IeeeTolvaSetupTest(VEMB_ADAPTER_NODE* Node, uint32_t TestType, VEMB_IEEE_TEST_SETTINGS* Settings)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    KelRegisterConnectionType(ConnectionUnknown, "Unknown");
    Settings->TestType = TestType;
    Settings->TransmitMode = 0;
    uint16_t upper = 0;
    KelGetPhyIdHighWord(h, &upper);
    // The later steps OR test modes into registers, so the old mode must go first: 0x2000 left in
    // 1.0x84 with 0x4000 added would select 0x6000, another entry of the table.
    _IeeeTolvaStopTest(Node);
    if (Within(TestType, 53, 68)) {
        return TolvaSerialPattern(Node, TestType, Settings);
    }
    if (Within(TestType, 15, 19)) {
        const uint32_t device = IsCortinaUpper(upper) ? 29 : 30;
        const uint32_t reg = IsCortinaUpper(upper) ? 0xC501 : 0x013B;
        // The other PHYs' register is written whole first.
        Note(h, IEEE_SPACE::Mmd, device, reg, IsCortinaUpper(upper) ? 0xE000 : 0xFFFF);
        if (!IsCortinaUpper(upper)) {
            WriteMmd(h, 30, 0x013B, 0x8000);
        }
        const uint16_t v = ReadMmd(h, device, reg) & 0x1FFF;
        // Bits 15:13 take the type's distance from 15: type 16 gives 0x2000, type 17 gives 0x4000
        // and type 19 gives 0x8000. Type 15 leaves them at 0, which is normal operation.
        const uint16_t mode = TestType == 15 ? 0 : static_cast<uint16_t>((TestType - 15) << 13);
        return WriteMmd(h, device, reg, v | mode);
    }
    if (Within(TestType, 20, 52)) {
        Note(h, IEEE_SPACE::Mmd, 7, 0xC400, 0x0C00);
        Note(h, IEEE_SPACE::Mmd, 1, 0xC412, 0xC000);
        Note(h, IEEE_SPACE::Mmd, 1, 0x84, 0xFC00);
        uint16_t autoneg = ReadMmd(h, 7, 0xC400) & ~0x0C00;
        uint16_t pma = ReadMmd(h, 1, 0xC412) & ~0xC000;
        // The 33 types are three runs of the same eleven modes, told apart by a pair of bits in
        // each of two registers. Types 20 to 30 leave both pairs at 0, 31 to 41 set one bit of
        // each, and 42 to 52 the other.
        if (Within(TestType, 31, 41)) {
            autoneg |= 0x0400;
            pma |= 0x8000;
        } else if (Within(TestType, 42, 52)) {
            autoneg |= 0x0800;
            pma |= 0x4000;
        }
        WriteMmd(h, 7, 0xC400, autoneg);
        WriteMmd(h, 1, 0xC412, pma);
        // The index wraps after each run: types 20, 31 and 42 all give entry 0 (0x2000), and type
        // 35 gives 15 mod 11 = 4, which is 0x8800.
        const uint16_t v = ReadMmd(h, 1, 0x84) | TenGigabitModes[(TestType - 20) % 11];
        WaitMs(250);
        return WriteMmd(h, 1, 0x84, v);
    }
    if (Within(TestType, 10, 14)) {
        if (!IsCortinaUpper(upper)) {
            return KEL_SUCCESS;
        }
        // Bits 1:0 become 3 for type 10, 2 for type 12, 0 for type 14 and 1 for types 11 and 13.
        const uint16_t select = TestType == 10 ? 3 : TestType == 12 ? 2 : TestType == 14 ? 0 : 1;
        Note(h, IEEE_SPACE::Mmd, 29, 0xC501, 0x0003);
        const KEL_STATUS status = WriteMmd(h, 29, 0xC501, static_cast<uint16_t>((ReadMmd(h, 29, 0xC501) & ~3) | select));
        return MacTypeOf(h) == MacPenko ? status : VEMB_STATUS_TEST_MODE_NOT_SUPPORTED;
    }
    if (Within(TestType, 1, 9)) {
        return VEMB_STATUS_TEST_MODE_NOT_SUPPORTED;
    }
    return KEL_SUCCESS;
}

// ---- the module-5 register block behind the window of 0xA4038 (address) and 0xA403C ----

constexpr uint32_t PelundAddress = 0xA4038;
constexpr uint32_t PelundData = 0xA403C;
constexpr uint32_t PelundLaneEnable = 0x9808;
constexpr uint32_t PelundPatternWords = 0x980C;
constexpr uint32_t PelundPrbs = 0x9838;
constexpr uint32_t PelundLength = 0x989C;
constexpr uint32_t PelundLoad = 0x98A0;

// The mask is not yet shifted into place: bits 15 to 12 give 0xF. A width of 32 is handled apart
// because shifting a 32-bit value by 32 is undefined.
uint32_t FieldMask(uint32_t High, uint32_t Low)
{
    const uint32_t width = High - Low + 1;
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

// The address goes into one register and the data is read from the other. The address is then read
// back: if it still matches, the window had not moved while the data was read; if not, the round
// is repeated, up to ten times.
KEL_STATUS _IeeeReadPelundRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t High, uint32_t Low,
                                   uint32_t* Value)
{
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t attempt = 0; attempt < 10; attempt++) {
        WriteMac(Handle, PelundAddress, Address);
        WaitMs(1);
        *Value = (ReadMac(Handle, PelundData) >> Low) & FieldMask(High, Low);
        if (ReadMac(Handle, PelundAddress, &status) == Address) {
            break;
        }
    }
    return status;
}

KEL_STATUS _IeeeWritePelundField(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t High, uint32_t Low,
                                 uint32_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MaskProgress, "Error: invalid handle\n");
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t mask = FieldMask(High, Low);
    uint32_t old = 0;
    // A field that covers the whole register needs none of the old content, so the slow read
    // through the window is skipped.
    if (mask != 0xFFFFFFFFu) {
        const KEL_STATUS status = _IeeeReadPelundRegister(Handle, Address, 31, 0, &old);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "Failed to read Pelund at address %x\n", Address);
            return status;
        }
    }
    // Value is cut to the field's width, so too large a value cannot reach the neighbouring bits.
    // Writing 5 to bits 15:12 of 0x00012345 gives 0x00010345 | 0x00005000 = 0x00015345.
    const uint32_t value = (old & ~(mask << Low)) | ((Value & mask) << Low);
    // The address has to be written before the data, since the second write goes wherever the
    // window points. A failed address write returns before any data is sent.
    for (const auto& [offset, data] : {std::pair{PelundAddress, Address}, std::pair{PelundData, value}}) {
        if (WriteMac(Handle, offset, data) != KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "Failed to write MAC register at offset %x\n", offset);
            return VEMB_STATUS_HW_CONFIGURATION;
        }
    }
    return KEL_SUCCESS;
}

// The upper three bits of the device/function byte pick the port's block, 0x800 apart: 0x00 gives
// 0xC100, 0x20 gives 0xC900 and 0x40 gives 0xD100.
uint32_t PortControlOf(VEMB_ADAPTER_NODE* Node) { return (Node->Location.DeviceFunction >> 5) * 0x800u + 0xC100; }

void _IeeeQorvClearPelund(VEMB_ADAPTER_NODE* Node)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    _IeeeWritePelundField(h, PelundLength, 15, 12, 0);
    _IeeeWritePelundField(h, PelundPrbs, 7, 5, 0);
    _IeeeWritePelundField(h, PelundLaneEnable, 23, 0, 0);
    _IeeeWritePelundField(h, PelundPrbs, 0, 0, 0);
    _IeeeWritePelundField(h, PelundLoad, 0, 0, 0);
    _IeeeWritePelundField(h, PortControlOf(Node), 31, 29, 0);
    // The lanes lie 0x1000 apart: lane 0 uses 0xA04 and 0x814, lane 1 uses 0x1A04 and 0x1814, up
    // to lane 7.
    for (uint32_t lane = 0; lane < 8; lane++) {
        _IeeeWritePelundField(h, lane * 0x1000 + 0xA04, 0, 0, 0);
        _IeeeWritePelundField(h, lane * 0x1000 + 0x814, 18, 0, 0);
    }
}

// Runs before each module-5 set-up and again as the stop. The 0x0141 PHYs are taken back through
// device 0 and end with a reset; the others have the serial block cleared too. The debug mode is
// off on return for all of them.
KEL_STATUS _IeeeQorvStopTest(VEMB_ADAPTER_NODE* Node)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    uint16_t upper = 0;
    KEL_STATUS status = KelGetPhyIdHighWord(h, &upper);
    if (upper == UpperM88) {
        _IeeeSetPhyDebugMode(h, 1);
        WriteMmd(h, 0, 9, ReadMmd(h, 0, 9) & 0x1FFF);
        WriteMmd(h, 0, 16, ReadMmd(h, 0, 16) & 0xFBFF);
        status = WriteMmd(h, 0, 0, 0x9140);
        ClearTenGigabitMode(h);
    } else {
        if (IsCortinaUpper(upper)) {
            // The debug mode is switched on for the register accesses of this PHY group and
            // released at the end of the routine.
            _IeeeSetPhyDebugMode(h, 0);
            WriteMmd(h, 29, 0xC501, ReadMmd(h, 29, 0xC501) & 0x1FFC);
            status = WriteMmd(h, 1, 0x84, ReadMmd(h, 1, 0x84) & TenGigabitKeep);
        } else {
            ClearTenGigabitMode(h);
        }
        _IeeeQorvClearPelund(Node);
    }
    _IeeeSetPhyDebugMode(h, 1);
    return status;
}

// The fixed patterns: the length the register takes and the six words it keeps.
struct FixedPattern {
    uint32_t Type;
    uint32_t Length;
    std::array<uint32_t, 6> Words;
};
// Type 73 has a length of 8 but just six words here. The other two read as 0 because
// QorvSerialPattern has cleared ten pattern words before.
constexpr FixedPattern FixedPatterns[] = {
    {55, 5, {0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07, 0xC1F07C1F}},
    {56, 2, {0xAAAAAAAA, 0xAAAAAAAA}},
    {57, 2, {0xFF00FF00, 0xFF00FF00}},
    {64, 2, {0xFFFFFFFF, 0xFFFFFFFF}},
    {65, 2, {0, 0}},
    {66, 5, {0x3F333815, 0x553F3338, 0x15553F33, 0x3815553F, 0x33381555}},
    {67, 5, {0xFAC14FAC, 0x14FAC14F, 0xAC14FAC1, 0x4FAC14FA, 0xC14FAC14}},
    {72, 4, {0xFFFFFFFF, 0xFFFFFFFF, 0, 0}},
    {73, 8, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0}},
};

// Writes length and words first, then the selection and the lanes, and sets the load bit after
// each stage, so the generator does not start on half-written words. Words past Length are written
// as 0 and not read from the array.
void PelundFixedPattern(VEMB_ADAPTER_NODE* Node, uint32_t Length, const uint32_t* Words, bool Xaui)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    _IeeeWritePelundField(h, PelundLength, 15, 12, Length);
    for (uint32_t index = 0; index < 6; index++) {
        _IeeeWritePelundField(h, PelundPatternWords + index * 4, 31, 0, index < Length ? Words[index] : 0);
    }
    _IeeeWritePelundField(h, PelundPrbs, 6, 6, 1);
    _IeeeWritePelundField(h, PelundLoad, 2, 1, 0);
    // Enables eight lanes: bits 15:8 on a XAUI connection, bits 7:0 otherwise.
    _IeeeWritePelundField(h, PelundLaneEnable, Xaui ? 15 : 7, Xaui ? 8 : 0, 0xFF);
    _IeeeWritePelundField(h, PelundLoad, 0, 0, 1);
    _IeeeWritePelundField(h, PelundPrbs, 0, 0, 0);
    _IeeeWritePelundField(h, PelundLoad, 0, 0, 1);
}

// The serial block's fields the patterns write, noted for the stop, which only switches the
// generator off.
void NotePelundPattern(VEMB_ADAPTER_NODE* Node)
{
    // The masks must cover every field that QorvSerialPattern and PelundFixedPattern write: for
    // PelundPrbs, 0xFD is bits 7:2 and bit 0. A field added to a pattern needs its bits added
    // here. One call takes 15 notes.
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    for (uint32_t index = 0; index < 10; index++) {
        Note(h, IEEE_SPACE::Pelund, 0, PelundPatternWords + index * 4, 0xFFFFFFFF);
    }
    for (const auto& [address, mask] : {std::pair{PelundLaneEnable, 0x0000FFFFu}, {PelundPrbs, 0x000000FDu},
                                        {PelundLength, 0x0000F000u}, {PelundLoad, 0x00000007u},
                                        {PortControlOf(Node), 0xF1000000u}}) {
        Note(h, IEEE_SPACE::Pelund, 0, address, mask);
    }
}

KEL_STATUS QorvSerialPattern(VEMB_ADAPTER_NODE* Node, uint32_t Type, const VEMB_IEEE_TEST_SETTINGS* Settings)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    const bool xaui = KelGetConnectionType(h) == ConnectionXaui;
    const uint32_t port = PortControlOf(Node);
    NotePelundPattern(Node);
    // All ten words are emptied, more than a fixed pattern writes itself, so a short pattern does
    // not run on into the words of a longer one before it.
    for (uint32_t index = 0; index < 10; index++) {
        _IeeeWritePelundField(h, PelundPatternWords + index * 4, 31, 0, 0);
    }
    _IeeeWritePelundField(h, port, 31, 29, 0);
    if (Type == 53 || Type == 54) {
        _IeeeWritePelundField(h, port, 24, 24, 0);
        // The selection goes in while bit 31 is still 0, and bit 31 is set last, so the pattern
        // starts with its final choice.
        _IeeeWritePelundField(h, port, 30, 29, Type == 53 ? 3 : 2);
        _IeeeWritePelundField(h, port, 31, 31, 1);
    } else if (Within(Type, 58, 63)) {
        // Indexed by type - 58: type 58 gives 7, type 59 gives 0 and type 63 gives 4.
        constexpr std::array<uint32_t, 6> selections = {7, 0, 1, 2, 3, 4};
        _IeeeWritePelundField(h, PelundPrbs, 7, 5, 2);
        _IeeeWritePelundField(h, PelundPrbs, 4, 2, selections[Type - 58]);
        _IeeeWritePelundField(h, PelundPrbs, 0, 0, 1);
        _IeeeWritePelundField(h, PelundLoad, 0, 0, 1);
        _IeeeWritePelundField(h, PelundLaneEnable, xaui ? 15 : 7, xaui ? 8 : 0, 0xFF);
        _IeeeWritePelundField(h, PelundLoad, 0, 0, 1);
    } else if (Type == 68) {
        // The length is the low byte of the setting, limited to the six words PelundFixedPattern
        // writes: 9 becomes 6. With 0 nothing is started, and the port is left with its old
        // pattern switched off.
        const uint32_t length = std::min<uint32_t>(Settings->UserPatternLength & 0xFF, 6);
        if (length != 0) {
            PelundFixedPattern(Node, length, Settings->UserPattern, xaui);
        }
    } else {
        // Types 69 to 71 have no row, so for them the loop starts nothing and the call still
        // reports success.
        for (const FixedPattern& pattern : FixedPatterns) {
            if (pattern.Type == Type) {
                PelundFixedPattern(Node, pattern.Length, pattern.Words.data(), xaui);
            }
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS QorvSetupBody(VEMB_ADAPTER_NODE* Node, uint32_t TestType, VEMB_IEEE_TEST_SETTINGS* Settings,
                         uint16_t Upper)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    if (Within(TestType, 53, 73)) {
        return QorvSerialPattern(Node, TestType, Settings);
    }
    if (Within(TestType, 15, 19)) {
        const uint16_t mode = TestType == 15 ? 0 : static_cast<uint16_t>((TestType - 15) << 13);
        if (Upper == UpperM88) {
            // Register 9 is read before the reset written below and goes back with its mode 250 ms
            // after it, so the reset cannot wipe the new test mode.
            const uint16_t v = static_cast<uint16_t>((ReadMmd(h, 0, 9) & 0x1FFF) | mode);
            _IeeeSetPhyDebugMode(h, 0);
            WriteMmd(h, 0, 16, ReadMmd(h, 0, 16) | 0x0400);
            WriteMmd(h, 0, 0, 0x9140);
            WaitMs(250);
            return WriteMmd(h, 0, 9, v);
        }
        if (IsCortinaUpper(Upper)) {
            const uint16_t v = static_cast<uint16_t>((ReadMmd(h, 29, 0xC501) & 0x1FFF) | mode);
            WaitMs(250);
            return WriteMmd(h, 29, 0xC501, v);
        }
        return KEL_SUCCESS;
    }
    if (Within(TestType, 20, 30)) {
        // ORed in without clearing, which relies on _IeeeQorvStopTest having emptied the mode bits
        // in _IeeeQorvSetupTest just before.
        const uint16_t v = ReadMmd(h, 1, 0x84) | TenGigabitModes[TestType - 20];
        WaitMs(250);
        return WriteMmd(h, 1, 0x84, v);
    }
    if (Within(TestType, 10, 14)) {
        if (!IsCortinaUpper(Upper)) {
            return KEL_SUCCESS;
        }
        const uint16_t select = TestType == 10 ? 3 : TestType == 12 ? 2 : TestType == 14 ? 0 : 1;
        const uint16_t v = static_cast<uint16_t>((ReadMmd(h, 29, 0xC501) & ~3) | select);
        WaitMs(250);
        return WriteMmd(h, 29, 0xC501, v);
    }
    if (Within(TestType, 1, 9)) {
        return VEMB_STATUS_TEST_MODE_NOT_SUPPORTED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _IeeeQorvSetupTest(VEMB_ADAPTER_NODE* Node, uint32_t TestType, VEMB_IEEE_TEST_SETTINGS* Settings)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    KelRegisterConnectionType(ConnectionUnknown, "Unknown");
    Settings->TestType = TestType;
    Settings->TransmitMode = 0;
    uint16_t upper = 0;
    KelGetPhyIdHighWord(h, &upper);
    _IeeeQorvStopTest(Node);
    if (IsCortinaUpper(upper)) {
        _IeeeSetPhyDebugMode(h, 1);
    }
    const KEL_STATUS status = QorvSetupBody(Node, TestType, Settings, upper);
    // For these PHYs the debug mode is off during the set-up body and on afterwards. It stays on
    // while the test is held, until _IeeeQorvStopTest releases it.
    if (IsCortinaUpper(upper)) {
        _IeeeSetPhyDebugMode(h, 0);
    }
    return status;
}

// ---- the platform serial interfaces' sideband register sets ----

struct SidebandSet {
    uint32_t Control, R1, L, M, RA, RB, R4, Pattern;
};
// Set B is set A moved up by 0x4000 throughout, so an offset added to one has its counterpart in
// the other.
constexpr SidebandSet SidebandA = {0x420C, 0x4224, 0x4264, 0x4294, 0x4E08, 0x4E3C, 0x4E50, 0x4EA8};
constexpr SidebandSet SidebandB = {0x820C, 0x8224, 0x8264, 0x8294, 0x8E08, 0x8E3C, 0x8E50, 0x8EA8};
constexpr uint32_t SidebandPatternWords = 11;
constexpr uint32_t Bit24 = 1u << 24;
// Made up of 0x2800 and 0x0100 from the fixed patterns, 0x0010 and the three low selection bits.
// The set-ups note these bits and AkvistoUndoSetup clears them, so a further bit used by a set-up
// belongs here as well.
constexpr uint32_t TestBitsR4 = 0x2917;  // the bits of R4 the set-ups set or clear

// Binds an adapter, a register set and a port, so the set-ups can name offsets alone. The set is
// kept by reference and has to outlive the object, which the two constants above do.
class Sideband {
public:
    Sideband(KEL_ADAPTER_HANDLE Handle, const SidebandSet& Set, uint32_t Port) : H_(Handle), S_(Set), Port_(Port) {}
    uint32_t Get(uint32_t Offset) const { return ReadSideband(H_, Offset, Port_); }
    void Put(uint32_t Offset, uint32_t Value) const { WriteSideband(H_, Offset, Port_, Value); }
    void Or(uint32_t Offset, uint32_t Bits) const { Put(Offset, Get(Offset) | Bits); }
    void Clear(uint32_t Offset, uint32_t Bits) const { Put(Offset, Get(Offset) & ~Bits); }
    // Notes the Mask bits of a register of the set, and the whole pattern words, for the stop.
    void Keep(uint32_t Offset, uint32_t Mask) const { Note(H_, IEEE_SPACE::Sideband, Port_, Offset, Mask); }
    void KeepPatterns() const
    {
        // Covers the 11 words from Pattern on, 4 bytes apart: 0x4EA8 to 0x4ED0 in set A.
        // ClearPatterns walks the same range, so what it empties has been noted.
        for (uint32_t index = 0; index < SidebandPatternWords; index++) {
            Keep(S_.Pattern + index * 4, 0xFFFFFFFF);
        }
    }
    void ClearPatterns() const
    {
        for (uint32_t index = 0; index < SidebandPatternWords; index++) {
            Put(S_.Pattern + index * 4, 0);
        }
    }
    // Steps shared by both set-ups: the fixed patterns of types 55 and 56.
    bool FixedPattern(uint32_t Type) const
    {
        // Returns false when the type is not one of the two, and the set-up then tries its own
        // branches. Bit 0x0100 is set after the words are in place.
        if (Type == 55) {
            Or(S_.R4, 0x2800);
            constexpr std::array<uint32_t, 5> words = {0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07, 0xC1F07C1F};
            for (uint32_t index = 0; index < words.size(); index++) {
                Put(S_.Pattern + index * 4, words[index]);
            }
        } else if (Type == 56) {
            Or(S_.R4, 0x0800);
            Put(S_.Pattern, 0xAAAAAAAA);
        } else {
            return false;
        }
        Or(S_.R4, 0x0100);
        return true;
    }
    const SidebandSet& Set() const { return S_; }

private:
    KEL_ADAPTER_HANDLE H_;
    const SidebandSet& S_;
    uint32_t Port_;
};

KEL_STATUS _IeeeBivoltaBovrak73SetupTest(VEMB_ADAPTER_NODE* Node, uint32_t TestType,
                                         VEMB_IEEE_TEST_SETTINGS* /*Settings*/)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    const uint8_t d = Node->Location.DeviceFunction;
    // Bit 5 of the device/function byte with bit 7 clear picks set B; bits 7:6 equal to 01 pick
    // port 1. So 0x00 gives A and port 0, 0x20 gives B and 0, 0x40 gives A and 1, and 0x60 gives B
    // and 1.
    const Sideband sb(h, (d & 0xA0) == 0x20 ? SidebandB : SidebandA, (d & 0xC0) == 0x40 ? 1 : 0);
    const SidebandSet& s = sb.Set();
    for (const auto& [offset, mask] : {std::pair{s.Control, 0xFFFFFFFFu}, {s.R1, 0x00400000u}, {s.RA, Bit24},
                                       {s.RB, 0xFFFFFFFFu}, {s.R4, TestBitsR4}}) {
        // The notes are taken before the first write, and the masks cover the bits changed below,
        // so PutBack can restore them.
        sb.Keep(offset, mask);
    }
    sb.KeepPatterns();
    SetPhyDebugModeRaw(h, true, false);
    sb.Put(s.Control, 0x40048400);
    sb.Or(s.R1, 0x00400000);
    sb.Clear(s.RB, 0x7F);
    sb.Clear(s.RA, Bit24);
    sb.Clear(s.R4, 0x114);
    sb.ClearPatterns();
    if (!sb.FixedPattern(TestType)) {
        if (TestType == 57) {
            sb.Clear(s.RA, Bit24);
            sb.Put(s.RB, 8);
            sb.Or(s.RA, Bit24);
        } else if (TestType == 59 || TestType == 60 || TestType == 62) {
            // The low three bits are emptied before the type's number goes in: 0 for type 59, 1
            // for 60 and 3 for 62. Bit 0x10 follows once the number stands.
            sb.Clear(s.R4, 7);
            sb.Or(s.R4, TestType == 60 ? 1 : TestType == 62 ? 3 : 0);
            sb.Or(s.R4, 0x10);
            sb.Clear(s.RA, Bit24);
        }
    }
    SetPhyDebugModeRaw(h, true, false);
    return KEL_SUCCESS;
}

// Shared by the set-up and AkvistoUndoSetup so that both work on the same registers. Here bits 7:5
// must be exactly 001 for set B: 0x20 gives B, while 0x60 gives A. The port is 0 in both cases.
Sideband AkvistoSideband(VEMB_ADAPTER_NODE* Node)
{
    const uint8_t d = Node->Location.DeviceFunction;
    return Sideband(Node->AdapterHandle, (d & 0xE0) == 0x20 ? SidebandB : SidebandA, 0);
}

KEL_STATUS _IeeeAkvistoBovrakSetupTest(VEMB_ADAPTER_NODE* Node, uint32_t TestType,
                                       VEMB_IEEE_TEST_SETTINGS* /*Settings*/)
{
    const Sideband sb = AkvistoSideband(Node);
    const SidebandSet& s = sb.Set();
    for (const auto& [offset, mask] : {std::pair{s.RA, 0xFFFFFFFFu}, {s.RB, 0xFFFFFFFFu}, {s.R4, TestBitsR4},
                                       {s.L, 0x00000100u}, {s.M, 0xFFFFFFFFu}, {s.R1, 0x00200000u}}) {
        sb.Keep(offset, mask);
    }
    sb.KeepPatterns();
    _IeeeSetPhyDebugMode(Node->AdapterHandle, 0);
    sb.Clear(s.RB, 0x7F);
    sb.Clear(s.RA, Bit24);
    sb.Clear(s.R4, 0x114);
    sb.ClearPatterns();
    if (!sb.FixedPattern(TestType)) {
        if (TestType == 57) {
            sb.Put(s.RA, 0);
            sb.Put(s.RB, 0);
            sb.Or(s.RB, 8);
            sb.Or(s.RA, Bit24);
        } else if (TestType == 59 || TestType == 60 || TestType == 62) {
            sb.Or(s.L, 0x0100);
            sb.Put(s.M, 0x00120100);
            const uint32_t r4 = sb.Get(s.R4) & ~7u;
            // The low three bits were just emptied, so adding the number equals ORing it in and
            // cannot carry into the bits above.
            sb.Put(s.R4, r4 + (TestType == 60 ? 1 : TestType == 62 ? 3 : 0));
            sb.Or(s.R4, 0x10);
        }
    }
    sb.Or(s.R1, 0x00200000);
    return KEL_SUCCESS;
}

// Takes back what the set-up of MAC type 0x30005 wrote on its sideband set.
void AkvistoUndoSetup(VEMB_ADAPTER_NODE* Node)
{
    // Empties the test bits and words instead of restoring them; the values from before the test
    // follow from the notes when IeeeStopTest calls PutBack.
    const Sideband sb = AkvistoSideband(Node);
    const SidebandSet& s = sb.Set();
    sb.Clear(s.R4, TestBitsR4);
    sb.Clear(s.RA, Bit24);
    sb.Clear(s.RB, 0x7F);
    sb.Clear(s.L, 0x0100);
    sb.Put(s.M, 0);
    sb.ClearPatterns();
    sb.Clear(s.R1, 0x00200000);
}

KEL_STATUS _IeeeAkvistoDisableTestBits(VEMB_ADAPTER_NODE* Node)
{
    AkvistoUndoSetup(Node);
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    // Switches off on sideband port 2 what IeeeAkvistoSetTestBits switches on. The order counts:
    // 0x0104 is listed three times and takes 0, then 0xF000, then 0 again.
    for (const auto& [offset, value] :
         {std::pair<uint32_t, uint32_t>{0x006C, 0}, {0x010C, 0}, {0x0104, 0}, {0x0100, 0}, {0x0104, 0xF000}, {0x0104, 0}}) {
        WriteSideband(h, offset, 2, value);
    }
    return KEL_SUCCESS;
}

constexpr uint8_t InPhiAddresses[] = {0xBE, 0xB0};
constexpr uint16_t InPhiIdentity = 0x03E5;

// Reads register 0 at both addresses before comparing, and 0xBE wins if both answer with the
// identity. A read that stores nothing leaves 0, which does not match, so an absent PHY ends as
// not implemented.
KEL_STATUS _IeeeGetInPhiPhyAddress(VEMB_ADAPTER_NODE* Node, uint8_t* Address)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    std::array<uint16_t, 2> identity{};
    for (uint32_t index = 0; index < identity.size(); index++) {
        WithFlagHeld(h->ExternalPhy.FlashOwned, uint8_t{1},
                     [&] { return KelReadI2CCombined(h, 0, &identity[index], InPhiAddresses[index]); });
    }
    for (uint32_t index = 0; index < identity.size(); index++) {
        if (identity[index] == InPhiIdentity) {
            *Address = InPhiAddresses[index];
            return KEL_SUCCESS;
        }
    }
    return KEL_STATUS_NOT_IMPLEMENTED;
}

struct I2cWrite {
    uint16_t Register;
    uint16_t Value;
};
// The tables are sequences, not sets of values: 0x1298, 0x1896, 0x188E and 0x1892 appear more than
// once and pass through intermediate values, so entries must not be sorted or merged.
constexpr I2cWrite InPhiPrbs31[] = {{0x12B4, 0x0259}, {0x1298, 0x0B84}, {0x1298, 0x0B04}, {0x1892, 0x0022},
                                    {0x1896, 0x2000}, {0x1898, 0xFF00}, {0x1899, 0xFF00}, {0x189A, 0x0000},
                                    {0x189B, 0x0000}, {0x189C, 0x0001}, {0x1896, 0x2002}, {0x188E, 0x0018},
                                    {0x188E, 0x0019}, {0x1892, 0x0022}};
constexpr I2cWrite InPhiType59[] = {{0x12B4, 0x0259}, {0x1298, 0x0B84}, {0x1298, 0x0B04},
                                    {0x1892, 0x0022}, {0x1896, 0x2040}, {0x1896, 0x2041},
                                    {0x188E, 0x0018}, {0x188E, 0x0019}, {0x1892, 0x0022}};
constexpr I2cWrite InPhiType62[] = {{0x12B4, 0x0259}, {0x1298, 0x0B84}, {0x1298, 0x0B04},
                                    {0x1892, 0x0022}, {0x1896, 0x2000}, {0x1896, 0x2001},
                                    {0x188E, 0x0018}, {0x188E, 0x0019}, {0x1892, 0x0022}};

// Needs Settings->InPhiAddress from _IeeeGetInPhiPhyAddress, which IeeeSetupTest calls first.
// Types other than 57, 59, 62 and 70 leave the list empty, so nothing is written and the call
// reports success.
KEL_STATUS _IeeeInPhiSetupTest(VEMB_ADAPTER_NODE* Node, uint32_t TestType, VEMB_IEEE_TEST_SETTINGS* Settings)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    SetPhyDebugModeRaw(h, true, false);
    std::span<const I2cWrite> writes;
    if (TestType == 57 || TestType == 70) {
        writes = InPhiPrbs31;
    } else if (TestType == 59) {
        writes = InPhiType59;
    } else if (TestType == 62) {
        writes = InPhiType62;
    }
    // The module-5 stop reloads the PHY; elsewhere the registers written are noted and put back.
    if (KelGetModuleId(h) != 5) {
        // A register that appears several times in the list is noted once, with its value from
        // before the first write, as this loop finishes before the writes begin.
        for (const I2cWrite& write : writes) {
            Note(h, IEEE_SPACE::I2c, Settings->InPhiAddress, write.Register, 0xFFFF);
        }
    }
    KEL_STATUS status = KEL_SUCCESS;
    for (const I2cWrite& write : writes) {
        status = WriteI2cUnlocked(h, write.Register, write.Value, Settings->InPhiAddress);
        WaitMs(5);
    }
    return status;
}

// The natural logarithm by reduction into [1/e, e] and the midpoint rule on 1/t.
double Ln(double Value)
{
    constexpr double E = 2.718281828459045;
    constexpr double InverseE = 0.36787944117144233;
    if (Value <= 0) {
        return -1e37;
    }
    int32_t k = 0;
    // The step limit ends the loop for an infinite value, which division does not shrink. It is
    // ample for finite doubles, whose logarithms lie between about -745 and 710. For 10 two
    // divisions leave 1.3534 and k = 2, and 0.3026 + 2 = 2.3026.
    for (uint32_t step = 0; step < 800 && Value > E; step++) {
        Value /= E;
        k++;
    }
    for (uint32_t step = 0; step < 800 && Value < InverseE; step++) {
        Value *= E;
        k--;
    }
    constexpr uint32_t Steps = 100000;
    // Negative when the reduced value is below 1, which makes the sum negative as it should be,
    // without a separate case.
    const double width = (Value - 1.0) / Steps;
    double sum = 0;
    for (uint32_t index = 0; index < Steps; index++) {
        sum += width / (1.0 + (index + 0.5) * width);
    }
    return sum + k;
}

}  // namespace

// Zero and negative input give a very large negative finite number in place of an infinity or NaN.
// For 100 the quotient is 4.6052 / 2.3026 = 2.
double IeeeLog10(double Value)
{
    if (Value <= 0) {
        return -1e308;
    }
    return Ln(Value) / Ln(10.0);
}

// ======================================================================= entry points

namespace {

// A node whose adapter the routines may use; a missing node or handle is traced.
bool IsUsableNode(const VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        KelDebugPrint(MaskProgress, "Error: Invalid parameter\n");
        return false;
    }
    if (!KelIsAdapterHandleValid(Node->AdapterHandle)) {
        KelDebugPrint(MaskProgress, "Error: Invalid handle\n");
        return false;
    }
    return true;
}

KEL_STATUS _IeeeInPhiStopTest(VEMB_ADAPTER_NODE* Node)
{
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    uint8_t address = 0;
    const KEL_STATUS found = _IeeeGetInPhiPhyAddress(Node, &address);
    if (found != KEL_SUCCESS) {
        KelDebugPrint(MaskProgress, "Failed to get PHI PHY address\n");
        return found;
    }
    // The write holds the interface ownership flag, whereas the identity reads hold the flash
    // flag; the two fields also differ in width.
    const KEL_STATUS written = WithFlagHeld(h->ExternalPhy.InterfaceOwnership, uint16_t{1},
                                            [&] { return KelWriteI2CCombined(h, 0x000D, 0xDEAD, address); });
    if (written != KEL_SUCCESS) {
        KelDebugPrint(MaskProgress, "Failed to write to PHI PHY\n");
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    // The PHY gets 50 ms after the write before the debug mode, through which it is reached, is
    // switched off.
    WaitMs(50);
    SetPhyDebugModeRaw(h, false, false);
    return KEL_SUCCESS;
}

// The stop sequence of the port's device or module, before the notes go back.
KEL_STATUS StopSequence(VEMB_ADAPTER_NODE* Node, const KEL_DEVICE_LOCATION& Location)
{
    // Chooses by PCI device ID first and by module after that, whereas IeeeSetupTest goes by MAC
    // type and PHY identity. A device added to one of them needs its counterpart in the other, or
    // a test would be ended by another family's sequence.
    const uint16_t device = Node->PciDevice.DeviceID;
    if (device == 0x15AA) {
        const KEL_STATUS status = _IeeeAkvistoDisableTestBits(Node);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "Failed to disable test bits for Akvisto\n");
        }
        return status;
    }
    if (Within(device, 0x37D0, 0x37D3)) {
        return _IeeeInPhiStopTest(Node);
    }
    switch (KelGetDeviceModuleId(&Location)) {
    case 0:
        return _IeeeGemrixStopTest(Node);
    case 3:
        return _IeeeTolvaStopTest(Node);
    case 5:
        return _IeeeQorvStopTest(Node);
    default:
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
}

}  // namespace


// Sets the mode up, sends or listens as the settings ask, and blocks until the caller's flag
// becomes 1; the flag has to be raised from outside this call. The status returned is that of the
// stop.
KEL_STATUS IeeeRunTest(VEMB_ADAPTER_NODE* Node, uint32_t TestMode, uint32_t* Stop, uint64_t /*First*/,
                       uint64_t /*Second*/, uint64_t /*Third*/)
{
    KelDebugPrint(MaskEntering, "Entering IeeeRunTest\n");
    if (Node == nullptr || Stop == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_IEEE_TEST_SETTINGS settings{};
    VembClearStatistics(Node);
    const KEL_STATUS setup = IeeeSetupTest(Node, TestMode, &settings);
    MarkHeld(Node, true);
    if (setup == KEL_SUCCESS) {
        IeeeTransmitReceive(Node, &settings, Stop);
    }
    // IeeeTransmitReceive returns with the flag already raised, so this wait matters when the
    // set-up failed: the call then still lasts until the caller stops it.
    while (!StopRaised(Stop)) {
        KelDelayMicroseconds(1);
    }
    // Runs after a failed set-up too, because part of the registers and the link may already have
    // been changed.
    const KEL_STATUS status = IeeeStopTest(Node);
    MarkHeld(Node, false);
    return status;
}

// The variant that sends no frames and takes two user pattern words. Unlike IeeeRunTest it does
// not wait after a failed set-up but goes straight to the stop.
KEL_STATUS IeeeRunTestUntilStopped(VEMB_ADAPTER_NODE* Node, uint32_t TestMode, uint32_t First, uint32_t Second,
                                   uint32_t* Stop)
{
    if (Node == nullptr || Stop == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_IEEE_TEST_SETTINGS settings{};
    settings.UserPattern[0] = First;
    settings.UserPattern[1] = Second;
    if (IeeeSetupTest(Node, TestMode, &settings) == KEL_SUCCESS) {
        MarkHeld(Node, true);
        while (!StopRaised(Stop)) {
            KelDelayMicroseconds(1);
        }
    }
    const KEL_STATUS status = IeeeStopTest(Node);
    MarkHeld(Node, false);
    return status;
}

// Picks the routine in two stages: three MAC types are told apart by the PHY found on them, the
// rest by module. It leaves the mode running; IeeeStopTest has to follow to end it and restore the
// port.
KEL_STATUS IeeeSetupTest(VEMB_ADAPTER_NODE* Node, uint32_t TestType, VEMB_IEEE_TEST_SETTINGS* Settings)
{
    KelDebugPrint(MaskEntering, "Entering IeeeSetupTest\n");
    if (!IsUsableNode(Node) || Settings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    KEL_DEVICE_LOCATION location{};
    const KEL_STATUS status = KelGetDeviceLocation(h, &location);
    const uint32_t module = KelGetDeviceModuleId(&location);
    const uint32_t mac = MacTypeOf(h);
    const uint32_t id = PhyIdOf(h);
    if (TestType == IEEE_TEST_NONE) {
        IeeeStopTest(Node);
        return status;
    }
    if (mac == MacPenkoemX || mac == MacPenkoemA || mac == MacQorvBovrak) {
        // The external I2C PHY is looked for first. The MDIO identifier decides only when none
        // answers, and the MAC type when that is not recognised either.
        if (_IeeeGetInPhiPhyAddress(Node, &Settings->InPhiAddress) == KEL_SUCCESS) {
            KelDebugPrint(MaskEntering, "Entering _IeeeInPhiSetupTest\n");
            return _IeeeInPhiSetupTest(Node, TestType, Settings);
        }
        // Ignores bits 4 and 1, so the test accepts 0x01540240, 0x01540242, 0x01540250 and
        // 0x01540252.
        if ((id & ~0x12u) == 0x01540240) {
            KelDebugPrint(MaskEntering, "Entering _IeeeTolvaSetupTest\n");
            return _IeeeTolvaSetupTest(Node, TestType, Settings);
        }
        if (Within(id, 0x01410EA0, 0x01410EA2) || Within(id, 0x01410DD0, 0x01410DD1)) {
            KelDebugPrint(MaskEntering, "Entering _IeeeGemrixSetupTest\n");
            return _IeeeGemrixSetupTest(Node, TestType, Settings);
        }
        if (mac == MacPenkoemX) {
            KelDebugPrint(MaskEntering, "Entering _IeeeAkvistoBovrakSetupTest\n");
            return _IeeeAkvistoBovrakSetupTest(Node, TestType, Settings);
        }
        KelDebugPrint(MaskEntering, "Entering _IeeeBivoltaBovrak73SetupTest\n");
        return _IeeeBivoltaBovrak73SetupTest(Node, TestType, Settings);
    }
    switch (module) {
    case 0:
        return _IeeeGemrixSetupTest(Node, TestType, Settings);
    case 3:
        return _IeeeTolvaSetupTest(Node, TestType, Settings);
    case 5:
        return _IeeeQorvSetupTest(Node, TestType, Settings);
    default:
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
}

KEL_STATUS IeeeStopTest(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(MaskEntering, "Entering %s\n", "IeeeStopTest");
    if (!IsUsableNode(Node)) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    KEL_DEVICE_LOCATION location{};
    if (KelGetDeviceLocation(h, &location) != KEL_SUCCESS) {
        KelDebugPrint(MaskProgress, "Failed to read adapter's location\n");
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    // The test has to be switched off before the notes go back, since the sequence changes some of
    // the noted registers itself. PutBack runs even if the sequence failed, and the sequence's
    // status is what the caller sees.
    const KEL_STATUS status = StopSequence(Node, location);
    PutBack(h);
    return status;
}

// Mode 3 sends frames, mode 2 switches the transmit unit on, mode 4 the receive unit, and other
// modes just hold the port. With valid arguments each of them returns only after the flag is
// raised, a failed switch or allocation included.
KEL_STATUS IeeeTransmitReceive(VEMB_ADAPTER_NODE* Node, VEMB_IEEE_TEST_SETTINGS* Settings, uint32_t* Stop)
{
    KelDebugPrint(MaskEntering, "Entering IeeeTransmitReceive\n");
    if (!IsUsableNode(Node) || Settings == nullptr || Stop == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    KEL_STATUS result = KEL_SUCCESS;
    switch (Settings->TransmitMode) {
    case 3: {
        KelSetTransmitUnit(h, true);
        // Set in advance for the branch in which the allocation fails; the first transmission
        // replaces it.
        result = KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        // The builder writes a whole frame record, so the buffer holds one whatever the size.
        auto* frame = static_cast<VEMB_FRAME_DESCRIPTION*>(KEL_ALLOCATE(sizeof(VEMB_FRAME_DESCRIPTION)));
        if (frame == nullptr) {
            break;
        }
        auto build = [&] {
            // The builder's size goes back into Settings, so it is both the length sent and the
            // size requested by the next build.
            Settings->PacketSize = static_cast<uint16_t>(_VembBuildPacketWithFormat(
                Node, nullptr, static_cast<uint8_t>(Settings->PacketType), static_cast<uint16_t>(Settings->PayloadPattern),
                Settings->PacketSize, Settings->PayloadData, Settings->PayloadDataLength, frame));
        };
        build();
        // The flag is tested at the end of the loop, so at least one frame is attempted even if it
        // is already raised.
        do {
            KelDelayMicroseconds(100);
            // Up to 20 tries with 100 microseconds after each failure. The flag is not polled in
            // here, so a stop can take about 2 ms to be noticed while transmission keeps failing.
            for (uint32_t attempt = 0; attempt < 20; attempt++) {
                result = KelTransmitData(h, frame->Bytes, Settings->PacketSize, nullptr);
                if (result == KEL_SUCCESS) {
                    break;
                }
                KelDelayMicroseconds(100);
            }
            // Pattern 1 gets a newly built frame after each one sent. Other patterns repeat the
            // same bytes, and a frame that could not be sent is kept for the next round.
            if (result == KEL_SUCCESS && Settings->PayloadPattern == 1) {
                build();
            }
        } while (!StopRaised(Stop));
        KEL_FREE(frame);
        break;
    }
    case 4:
        result = KelSetReceiveUnit(h, true);
        break;
    case 2:
        result = KelSetTransmitUnit(h, true);
        break;
    default:
        break;
    }
    while (!StopRaised(Stop)) {
        KelDelayMilliseconds(1);
    }
    return result;
}

// Fills Settings with the type's frame, option and transmit choices, then resets the link at the
// type's speed. Callers write their PHY registers after it returns, since the link reset would
// disturb them.
KEL_STATUS GenericSetupIeeeTest(VEMB_ADAPTER_NODE* Node, uint32_t TestType, VEMB_IEEE_TEST_SETTINGS* Settings)
{
    if (!IsUsableNode(Node) || Settings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    KEL_LINK_SETTINGS link{};
    link.Size = sizeof(link);
    // Starts from the current settings, so fields the branches below do not name keep their
    // values.
    KelGetLinkSettings(h, &link);
    // One row per type 1-14: speed, size, packet type, pattern, options A-D, autonegotiation
    // control and transmit mode; a size of 0 leaves the frame fields as they are.
    struct Row {
        uint32_t SpeedDuplex, PacketSize, PacketType, PayloadPattern, A, B, C, D, AutoNegControl, TransmitMode;
    };
    // Type 10 as an example: speed 8, frames of 512 bytes, packet type 0, pattern 10, options A to
    // C set and D cleared, AutoNegControl left as it is, transmit mode 3.
    constexpr Row rows[14] = {
        {1, 1500, 0, 6, 1, 2, 2, 2, 1, 3}, {1, 512, 1, 1, 1, 2, 2, 2, 1, 3}, {1, 1500, 0, 5, 1, 2, 2, 2, 1, 3},
        {1, 0, 0, 0, 1, 2, 2, 2, 1, 2},    {1, 1500, 0, 1, 1, 2, 2, 2, 1, 3}, {1, 0, 0, 0, 2, 2, 2, 2, 1, 4},
        {1, 1500, 1, 1, 2, 2, 2, 2, 1, 3}, {1, 0, 0, 0, 2, 2, 2, 2, 2, 1},    {1, 1500, 0, 11, 1, 2, 2, 2, 1, 3},
        {8, 512, 0, 10, 1, 1, 1, 2, 0, 3}, {8, 0, 0, 0, 1, 1, 1, 2, 0, 2},    {8, 64, 0, 0, 1, 1, 2, 1, 0, 3},
        {8, 0, 0, 0, 1, 2, 2, 2, 0, 2},    {8, 0, 0, 0, 2, 2, 2, 2, 0, 4},
    };
    Settings->TestType = TestType;
    if (Within(TestType, 1, 14)) {
        const Row& row = rows[TestType - 1];
        Settings->SpeedDuplex = row.SpeedDuplex;
        if (row.PacketSize != 0) {
            Settings->PacketSize = row.PacketSize;
            Settings->PacketType = row.PacketType;
            Settings->PayloadPattern = row.PayloadPattern;
        }
        Settings->PhyOptionA = row.A;
        Settings->PhyOptionB = row.B;
        Settings->PhyOptionC = row.C;
        Settings->PhyOptionD = row.D;
        if (row.AutoNegControl != 0) {
            Settings->AutoNegControl = row.AutoNegControl;
        }
        Settings->TransmitMode = row.TransmitMode;
        // Types 1 to 14 force the speed; types 15 to 19 below keep autonegotiation on but
        // advertise the single speed 32.
        link.AutoNegEnabled = 0;
        link.AutoNegAdvertisedSpeedDuplex = row.SpeedDuplex;
        link.ForcedSpeedDuplex = row.SpeedDuplex;
    } else if (Within(TestType, 15, 19)) {
        Settings->SpeedDuplex = 32;
        link.AutoNegEnabled = 1;
        link.AutoNegAdvertisedSpeedDuplex = 32;
        link.ForcedSpeedDuplex = 32;
    } else {
        Settings->TransmitMode = 1;
        Settings->PhyOptionA = Settings->PhyOptionB = Settings->PhyOptionC = Settings->PhyOptionD = 2;
        const uint32_t speed = Settings->SpeedDuplex;
        // A speed outside this list, such as the 0 of fresh settings, leaves link as it was read,
        // and the reset then runs with the current settings.
        if (speed == 1 || speed == 2 || speed == 4 || speed == 8 || speed == 32 || speed == 128) {
            link.AutoNegEnabled = speed == 32 || speed == 128 ? 1 : 0;
            link.AutoNegAdvertisedSpeedDuplex = speed;
            link.ForcedSpeedDuplex = speed;
        }
    }
    KelResetLink(h, &link, nullptr);
    WaitMs(250);
    KelDebugPrint(MaskExit, "GenericSetupIeeeTest exit status is %x!\n", 0u);
    return KEL_SUCCESS;
}

// Bits must have room for four bytes, each set to 0 or 1. A register value of 0x0A000000 has bits
// 25 and 27 set and gives 1, 0, 1, 0.
KEL_STATUS IeeeGetTestControlBits(KEL_ADAPTER_HANDLE* Handle, uint8_t* Bits)
{
    if (Handle == nullptr || Bits == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (KelGetModuleId(*Handle) != 3) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KEL_STATUS status = KEL_SUCCESS;
    const uint32_t value = ReadMac(*Handle, RegTestBits, &status);
    for (uint32_t index = 0; index < 4; index++) {
        Bits[index] = static_cast<uint8_t>((value >> (ControlBitsShift + index)) & 1);
    }
    return status;
}

// Flags carries one byte per control bit, lowest byte first, and a non-zero byte sets its bit:
// 0x01000001 sets bits 25 and 28 and clears 26 and 27.
KEL_STATUS IeeeSetTestControlBits(KEL_ADAPTER_HANDLE* Handle, uint32_t Flags)
{
    if (Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (KelGetModuleId(*Handle) != 3) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KEL_STATUS status = KEL_SUCCESS;
    uint32_t value = ReadMac(*Handle, RegTestBits, &status);
    // Stops before the write, since a value that was not really read would overwrite the pattern
    // field and the other bits of the register.
    if (status != KEL_SUCCESS) {
        return status;
    }
    for (uint32_t index = 0; index < 4; index++) {
        const uint32_t bit = 1u << (ControlBitsShift + index);
        value = (Flags >> (8 * index) & 0xFF) != 0 ? value | bit : value & ~bit;
    }
    return WriteMac(*Handle, RegTestBits, value);
}

KEL_STATUS IeeeSetupFastEthernetTest(VEMB_ADAPTER_NODE* Node, uint32_t TestType, VEMB_IEEE_TEST_SETTINGS* Settings)
{
    if (!IsUsableNode(Node) || Settings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    const KEL_STATUS status = GenericSetupIeeeTest(Node, TestType, Settings);
    // Settings->TestType has just been stored by GenericSetupIeeeTest, which is why the check
    // follows that call.
    if (Settings->TestType > 14) {
        return VEMB_STATUS_TEST_MODE_NOT_SUPPORTED;
    }
    uint8_t configured = 0;
    if (UpperOf(PhyIdOf(h)) == Upper004D) {
        _IeeeSetupPhy004DPaced(Node, Settings, &configured);
    }
    if (configured == 0) {
        uint16_t v = ReadPhy(h, 17);
        v = ApplyOption(v, Settings->PhyOptionB, 0x8000);
        v = ApplyOption(v, Settings->PhyOptionC, 0x4000);
        v = ApplyOption(v, Settings->PhyOptionD, 0x1000);
        const uint32_t speed = Settings->SpeedDuplex;
        const bool a = Settings->PhyOptionA == 1;
        // Option A has one bit per speed: 0x0800 for speeds 4 and 8, 0x0002 for 1 and 2. The bit
        // of the other speed is cleared, so type 1 after type 10 does not leave both set.
        v = ApplyOption(v, a && (speed == 4 || speed == 8) ? 1 : 2, 0x0800);
        v = ApplyOption(v, a && (speed == 1 || speed == 2) ? 1 : 2, 0x0002);
        WritePhy(h, 17, v);
    }
    return status;
}

KEL_STATUS IeeeStopFastEthernetTest(VEMB_ADAPTER_NODE* Node)
{
    if (!IsUsableNode(Node)) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    KEL_STATUS status = KEL_SUCCESS;
    const uint32_t id = PhyIdOf(h, &status);
    if (id == 0x00154061 || id == 0x004DD061) {
        WritePhy(h, 29, 0x0012);
        WritePhy(h, 30, ReadPhy(h, 30) & 0xFFDC);
        WritePhy(h, 29, 0x0010);
        WritePhy(h, 30, ReadPhy(h, 30) & 0xFF1F);
    } else {
        // Clears bits 15, 14, 12, 11 and 1, the five the set-up can set in this register, and
        // keeps the rest.
        WritePhy(h, 17, ReadPhy(h, 17) & 0x27FD);
    }
    return status;
}

// Types 53 to 56 load their pattern and share the two closing writes. Type 60 has a sequence of
// its own and returns early, and another type gets no more than the opening write of 1 to 0x006C.
// _IeeeAkvistoDisableTestBits switches the generator off again.
KEL_STATUS IeeeAkvistoSetTestBits(KEL_ADAPTER_HANDLE* Handle, uint32_t TestType)
{
    if (Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_ADAPTER_HANDLE h = *Handle;
    auto put = [&](uint32_t Offset, uint32_t Value) { WriteSideband(h, Offset, 2, Value); };
    put(0x006C, 1);
    switch (TestType) {
    case 53:
        put(0x0100, 0xBF000000);
        break;
    case 54:
        put(0x0100, 0xAF000000);
        break;
    case 55:
        put(0x0100, 0x8F000000);
        put(0x0110, 0x3E0F83E0);
        put(0x0114, 0x000003E0);
        break;
    case 56:
        put(0x0100, 0x8F000000);
        put(0x0110, 0x2AAAAAAA);
        put(0x0114, 0x000002AA);
        break;
    case 60:
        put(0x0100, 0x8F000000);
        // Each value adds bits to the one before, so the steps must be written one by one and not
        // reduced to the last. That last value is written once more after 0x0104.
        for (const uint32_t value : {0xF00000AAu, 0xF00300AAu, 0xF00310AAu, 0xF00330AAu, 0xF00370AAu, 0xF003F0AAu}) {
            put(0x010C, value);
        }
        put(0x0104, 0x8F000800);
        put(0x010C, 0xF003F0AA);
        return KEL_SUCCESS;
    default:
        return KEL_SUCCESS;
    }
    put(0x0104, 0x8F000800);
    put(0x010C, 0xF00003FF);
    return KEL_SUCCESS;
}

// Needs an established serial link. It programs a measurement through the paged registers, lets it
// run for four seconds, switches it off and turns the amplitude and the count into a figure in
// decibels.
KEL_STATUS IeeeGetSerialLinkQuality(VEMB_ADAPTER_NODE* Node, double* Quality)
{
    if (Node == nullptr || Quality == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
    const uint32_t connection = KelGetConnectionType(h);
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    KelGetLinkState(h, &state);
    KEL_STATUS status = KEL_SUCCESS;
    const uint32_t linkStatus = ReadMac(h, RegLinkStatus, &status);
    // Connection types other than SFI and XFI are accepted as well when bit 12 of the link status
    // register is set.
    const bool serial = connection == ConnectionSfi || connection == ConnectionXfi || (linkStatus & (1u << 12)) != 0;
    if (!serial || state.LinkEstablished == 0) {
        return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    // Register 0x42 of page 1 is written twice: 0x89 before the other settings of that page and
    // 0xA9, which adds bit 5, after them. The order of the list therefore has to stay.
    for (const auto& [page, reg, value] :
         {std::tuple<uint32_t, uint32_t, uint8_t>{4, 0x80, 0xF0}, {4, 0x82, 0x18}, {1, 0x42, 0x89}, {1, 0x75, 0x10},
          {1, 0x53, 0x11}, {1, 0x74, 0x05}, {1, 0x42, 0xA9}}) {
        WritePaged(h, page, reg, value);
    }
    WaitMs(4000);
    // A 14-bit count: six bits from register 0x5F above the eight of 0x5E. 0x02 and 0x10 give 512
    // + 16 = 528.
    const uint32_t count = ((ReadPaged(h, 1, 0x5F) & 0x3Fu) << 8) + ReadPaged(h, 1, 0x5E);
    // The measurement is switched off before the results are checked, so the early return below
    // does not leave it running.
    WritePaged(h, 1, 0x53, 0x10);
    WritePaged(h, 1, 0x42, 0x00);
    const uint32_t a = ReadPaged(h, 1, 0x86) & 0x7Fu;
    // A count of 0 would divide by zero, and an amplitude of 0 would ask for the logarithm of 0.
    if (a == 0 || count == 0) {
        return VEMB_STATUS_INVALID_MAC_REGISTER;
    }
    const double amplitude = 5.0 * a;
    *Quality = 10.0 * IeeeLog10(amplitude * amplitude / count / 6.25);
    return status;
}
