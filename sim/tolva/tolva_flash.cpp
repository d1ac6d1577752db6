// The module-3 adapter's serial flash: the part of sim/flash over cells kept in the
// register file (a dword each, complemented so that erased cells take no room), FLA's
// lines and grant, the MAC's erases and the mapped window.
#include "sim/tolva/tolva_flash.h"

#include <algorithm>
#include <span>

#include "sim/flash/sim_flash_front_ends.h"
#include "sim/flash/sim_serial_flash.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware.h"
#include "sim/tolva/tolva_hardware_flash.h"
#include "sim/tolva/tolva_hardware_penko.h"
#include "sim/tolva/tolva_penko.h"
#include "sim/tolva/tolva_shadow_ram.h"

namespace sim {

namespace {

// The cells, above the EEPROM's words; the MAC's erase state beside FLA's kept bits.
constexpr uint32_t FlashCells = 0xA0000000;
// An erase's end time in host nanoseconds, as two 32-bit halves because a register holds a dword.
// Both at zero is a time already past, so a device that has never erased reads as idle.
constexpr uint32_t EraseBusyLow = 0xFFFFFE00;
constexpr uint32_t EraseBusyHigh = 0xFFFFFE04;

constexpr std::string_view EraseCounter = "tolva.flash.erases";
constexpr std::string_view RefusedCounter = "tolva.flash.refused";
constexpr std::string_view WindowWriteCounter = "tolva.flash.window_writes";
constexpr std::string_view ProgramCounter = "tolva.flash.programmed_bytes";

// FLA stands here twice because the same register drives the part's lines and carries its answer
// back.
constexpr SimBitBangLayout Lines = {TOLVA_FLA, TOLVA_FLA_SCK, TOLVA_FLA_CE, TOLVA_FLA, TOLVA_FLA_SI, TOLVA_FLA_SO};

bool Penko(const SimFunction& Function) { return IsPenkoFunction(Function); }
bool Pemra(const SimFunction& Function) { return TolvaModelOf(Function.DeviceId) == TolvaModel::Pemra; }

uint8_t CapacityOf(const SimFunction& Function)
{
    return Penko(Function) ? PENKO_FLASH_CAPACITY : Pemra(Function) ? PEMRA_FLASH_CAPACITY : TOLVA_FLASH_CAPACITY;
}

// The part on the board: the generation behind its firmware carries a larger one.
SimSerialFlashConfig PartConfig(const SimFunction& Function)
{
    SimSerialFlashConfig config;
    config.Manufacturer = Penko(Function) ? PENKO_FLASH_MANUFACTURER : TOLVA_FLASH_MANUFACTURER;
    config.MemoryType = Penko(Function) ? PENKO_FLASH_TYPE : TOLVA_FLASH_TYPE;
    config.Capacity = CapacityOf(Function);
    config.Profile = TOLVA_FLASH_PROFILE;
    return config;
}

// Undoes the complement, so a stored 0 reads as four erased bytes. Address may point at any byte
// of the dword.
uint32_t CellDword(const SimDeviceVisit& V, uint32_t Address)
{
    return V.Get(FlashCells + (Address & ~3u)) ^ 0xFFFFFFFF;
}

uint8_t CellByte(const SimDeviceVisit& V, uint32_t Address)
{
    // The lowest address is the low byte: address 0x1006 is bits 16 to 23 of the dword kept for
    // 0x1004.
    return static_cast<uint8_t>(CellDword(V, Address) >> (8 * (Address % 4)));
}

// Replaces one byte and keeps its three neighbours. Storing 0x5A at 0x1006 of an erased dword
// makes 0xFF5AFFFF, kept as 0x00A50000. The value goes in as given, bits turning from 0 to 1
// included, so callers that program must first AND it with the old byte.
void SetCellByte(SimDeviceVisit& V, uint32_t Address, uint8_t Value)
{
    const uint32_t shift = 8 * (Address % 4);
    const uint32_t dword = (CellDword(V, Address) & ~(0xFFu << shift)) | uint32_t{Value} << shift;
    V.Set(FlashCells + (Address & ~3u), dword ^ 0xFFFFFFFF);
}

// The cells of the adapter whose access is running.
class CellStorage final : public SimFlashStorage {
public:
    explicit CellStorage(uint32_t Size) : Bytes(Size) {}
    // Set only while TolvaFlashChip::With runs, since the chip outlives the visit. Without a
    // visit, reads give 0xFF and writes are dropped.
    SimDeviceVisit* Visit = nullptr;
    uint32_t Bytes = TOLVA_FLASH_SIZE;
    uint32_t Size() const override { return Bytes; }
    void Read(uint32_t Address, std::span<uint8_t> Into) override
    {
        for (size_t i = 0; i < Into.size(); i++) {
            Into[i] = Visit != nullptr ? CellByte(*Visit, static_cast<uint32_t>(Address + i)) : 0xFF;
        }
    }
    void Write(uint32_t Address, std::span<const uint8_t> From) override
    {
        for (size_t i = 0; Visit != nullptr && i < From.size(); i++) {
            SetCellByte(*Visit, static_cast<uint32_t>(Address + i), From[i]);
        }
    }
};

uint64_t EraseBusyUntil(const SimDeviceVisit& V) { return uint64_t{V.Get(EraseBusyHigh)} << 32 | V.Get(EraseBusyLow); }

bool BusyStuck(const SimDeviceVisit& V)
{
    return AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.FlashBusyStuck;
}

// An erase that ends further away than the longest one was started on another clock.
bool EraseBusy(const SimDeviceVisit& V)
{
    const uint64_t now = HostClockNanoseconds(V.Session);
    const uint64_t until = EraseBusyUntil(V);
    // The subtraction runs only once now is known to be below until, so it cannot wrap. The stuck
    // knob keeps the answer true whatever the time.
    return BusyStuck(V) || (now < until && until - now <= TOLVA_FLA_DEVICE_ERASE_NS);
}

// The field in place, not shifted down. Callers test it differently: an erase is refused only at
// the disabled value, while a window write needs exactly the enabled one.
uint32_t WriteEnable(const SimDeviceVisit& V) { return V.Get(TOLVA_EEC) & TOLVA_EEC_FWE_MASK; }

}  // namespace

// The part and its bus between accesses: one serial command takes many FLA writes, so its progress
// must outlast a single visit. The cells are not held here but in the visited device's registers.
class TolvaFlashChip {
public:
    explicit TolvaFlashChip(const SimFunction& Function)
        : Storage(TolvaFlashSizeOf(Function)), Part(Storage, PartConfig(Function)), Bus(&Part, Lines)
    {
    }
    // Part is built over Storage and Bus over Part, and members are built in the order they are
    // declared, so this order must stay.
    CellStorage Storage;
    SimSerialFlash Part;
    SimBitBangLines Bus;

    // Work on the part with the visit's cells, counting what it programmed.
    template <typename Work>
    void With(SimDeviceVisit& V, Work&& Do)
    {
        Storage.Visit = &V;
        // The part's counter runs on for the chip's whole life, so only the difference made by Do
        // is added to the session's count.
        const uint64_t programmed = Part.Array().Counters.ProgrammedBytes;
        Do();
        V.Session.Count(ProgramCounter, Part.Array().Counters.ProgrammedBytes - programmed);
        // Emptied after each use, or the entries would pile up in a chip that lives on.
        Part.Commands.clear();
        Storage.Visit = nullptr;
    }
};

// Defined below the class because delete needs the complete type.
void TolvaFlashChipDeleter::operator()(TolvaFlashChip* Chip) const { delete Chip; }

namespace {

// Builds the chip at first use, with the size and identity of V.Function. Later calls return it as
// it is, so a state must stay with one function.
TolvaFlashChip& ChipOf(const SimDeviceVisit& V, TolvaFlashChipState& Chip)
{
    if (Chip == nullptr) {
        Chip.reset(new TolvaFlashChip(V.Function));
    }
    return *Chip;
}

// The MAC's own erase: the sector FLOP's sector opcode erases (4 KB or 64 KB), or the
// whole part; refused while writes are disabled or another erase runs.
void StartErase(SimDeviceVisit& V, TolvaFlashChip& Chip, uint32_t Value)
{
    if (EraseBusy(V) || WriteEnable(V) == TOLVA_EEC_FWE_DISABLED) {
        V.Session.Count(RefusedCounter);
        return;
    }
    const SimSerialProfile& profile = SimGetSerialProfile(TOLVA_FLASH_PROFILE);
    // Only the low byte of FLOP is compared. An opcode that is neither of the profile's two leaves
    // sector at 0, which refuses a sector erase but does not matter to a whole-part erase.
    const uint8_t opcode = static_cast<uint8_t>(V.Get(TOLVA_FLOP));
    const bool device = (Value & TOLVA_FLA_DEVICE_ERASE) != 0;
    const uint32_t sector = opcode == profile.SmallErase ? profile.SmallSector
                            : opcode == profile.LargeErase ? profile.LargeSector
                                                           : 0;
    if (!device && sector == 0) {
        V.Session.Count(RefusedCounter);
        return;
    }
    // Asked after the refusals above. A false answer drops the erase with no count here and no
    // busy time.
    if (!TolvaTakeFlashWrite(V)) {
        return;
    }
    const uint32_t index = (Value & TOLVA_FLA_SECTOR_MASK) >> TOLVA_FLA_SECTOR_SHIFT;
    const uint32_t size = TolvaFlashSizeOf(V.Function);
    // Sector 3 of 4 KB clears 0x3000 to 0x3FFF. The bound is multiplied in 64 bits so that a large
    // index cannot wrap back into the part. A sector past the end clears nothing, yet is still
    // counted and keeps the part busy.
    Chip.With(V, [&] {
        if (device) {
            Chip.Part.Array().Erase(0, size);
        } else if (uint64_t{index} * sector < size) {
            Chip.Part.Array().Erase(index * sector, sector);
        }
    });
    V.Session.Count(EraseCounter);
    // The cells are already erased by now; only the busy bit takes time, ending by itself once the
    // clock passes this value.
    const uint64_t until = HostClockNanoseconds(V.Session) + (device ? TOLVA_FLA_DEVICE_ERASE_NS : TOLVA_FLA_SECTOR_ERASE_NS);
    V.Set(EraseBusyLow, static_cast<uint32_t>(until));
    V.Set(EraseBusyHigh, static_cast<uint32_t>(until >> 32));
}

}  // namespace

uint32_t TolvaFlashAccessRead(SimDeviceVisit& V, TolvaFlashChipState& Chip)
{
    TolvaFlashChip& chip = ChipOf(V, Chip);
    uint32_t lines = 0;
    chip.With(V, [&] { chip.Bus.Read(TOLVA_FLA, lines); });
    // Only the part's output comes from the bus. The other lines read as last stored, and the
    // grant follows the request bit at once.
    const uint32_t kept = V.Get(TOLVA_FLA) & TOLVA_FLA_KEPT;
    const uint32_t grant = (kept & TOLVA_FLA_REQUEST) != 0 ? TOLVA_FLA_GRANT : 0;
    // The generation behind its firmware hands the flash to the host unless it is blank.
    const uint32_t mode = Penko(V.Function) && !V.Function.Tolva.Pesvo.BlankFlash ? PENKO_FLA_FLASH_MODE : 0;
    return kept | (lines & TOLVA_FLA_SO) | grant | mode | (EraseBusy(V) ? TOLVA_FLA_BUSY : 0);
}

void TolvaFlashAccessWritten(SimDeviceVisit& V, TolvaFlashChipState& Chip, uint32_t Value)
{
    TolvaFlashChip& chip = ChipOf(V, Chip);
    // Erase bits start work below and are read back only as far as the kept mask includes them.
    V.Set(TOLVA_FLA, Value & TOLVA_FLA_KEPT);
    if ((Value & (TOLVA_FLA_SECTOR_ERASE | TOLVA_FLA_DEVICE_ERASE)) != 0) {
        StartErase(V, chip, Value);
    }
    // The lines reach the part only while the MAC grants them; else the part is deselected.
    const uint32_t lines = (Value & TOLVA_FLA_REQUEST) != 0 ? Value & (TOLVA_FLA_SCK | TOLVA_FLA_CE | TOLVA_FLA_SI)
                                                            : TOLVA_FLA_CE;
    chip.With(V, [&] { chip.Bus.Write(TOLVA_FLA, lines); });
}

void TolvaFlashWindowAccess(SimDeviceVisit& V, uint64_t Offset, uint8_t* Bytes, uint64_t Length, bool Write)
{
    for (uint64_t i = 0; i < Length; i++) {
        // Offsets wrap byte by byte at the part's size, so a range running over the end continues
        // at cell 0.
        const uint32_t at = static_cast<uint32_t>((Offset + i) % TolvaFlashSizeOf(V.Function));
        if (!Write) {
            Bytes[i] = CellByte(V, at);
        } else if (WriteEnable(V) == TOLVA_EEC_FWE_ENABLED) {
            // Counted per byte and before the write is taken, so bytes dropped by the next test
            // are included.
            V.Session.Count(WindowWriteCounter);
            if (TolvaTakeFlashWrite(V)) {
                // Programming can only clear bits: 0xF0 written over 0x3C leaves 0x30. Setting
                // them again takes an erase.
                SetCellByte(V, at, static_cast<uint8_t>(CellByte(V, at) & Bytes[i]));
            }
        } else {
            V.Session.Count(RefusedCounter);
        }
    }
}

// Low byte first: 0x34 followed by 0x12 gives 0x1234. The address need not be even, and it does
// not wrap at the end of the part.
uint16_t TolvaFlashWord(const SimDeviceVisit& V, uint32_t Address)
{
    return static_cast<uint16_t>(CellByte(V, Address) | CellByte(V, Address + 1) << 8);
}

// Stores the word outright, with no erase needed before it, no look at the write enable and no
// counter touched.
void SetTolvaFlashWord(SimDeviceVisit& V, uint32_t Address, uint16_t Value)
{
    SetCellByte(V, Address, static_cast<uint8_t>(Value));
    SetCellByte(V, Address + 1, static_cast<uint8_t>(Value >> 8));
}

std::vector<uint8_t> TolvaFlashCells(const SimDeviceVisit& V)
{
    std::vector<uint8_t> cells(TolvaFlashSizeOf(V.Function));
    for (uint32_t at = 0; at < cells.size(); at++) {
        cells[at] = CellByte(V, at);
    }
    return cells;
}

uint32_t TolvaFlashSizeOf(const SimFunction& Function)
{
    return Penko(Function) ? PENKO_FLASH_SIZE : Pemra(Function) ? PEMRA_FLASH_SIZE : TOLVA_FLASH_SIZE;
}

uint32_t TolvaFlashSizeCodeOf(const SimFunction& Function)
{
    return Pemra(Function) ? PEMRA_FLASH_SIZE_CODE : TOLVA_FLASH_SIZE_CODE;
}

uint8_t TolvaFlashByte(const SimDeviceVisit& V, uint32_t Address) { return CellByte(V, Address); }

// ANDs like a window write, but without asking for the write enable. Each call counts one byte,
// even when the cell does not change.
void TolvaProgramFlashByte(SimDeviceVisit& V, uint32_t Address, uint8_t Value)
{
    V.Session.Count(ProgramCounter);
    SetCellByte(V, Address, static_cast<uint8_t>(CellByte(V, Address) & Value));
}

void TolvaEraseFlash(SimDeviceVisit& V, uint32_t Address, uint32_t Length)
{
    // Works in whole dwords: Address 0x1002 with Length 4 clears 0x1000 to 0x1007. Dwords already
    // erased are skipped, which avoids needless register writes, and the 0 stored is the
    // complement of four 0xFF bytes.
    for (uint32_t at = Address & ~3u; at < Address + Length; at += 4) {
        if (CellDword(V, at) != 0xFFFFFFFF) {
            V.Set(FlashCells + at, 0);
        }
    }
}

}  // namespace sim
