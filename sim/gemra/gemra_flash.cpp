// The module-0 board's serial flash: FLA's line edges go to sim/flash's serial part, the
// window reads its cells and programs written bytes into them, and FLA bit 31 erases the
// whole part. The cells live in the lead function's register file (complemented, so the
// erased ones take no room), and reach the part through a storage over the running visit.
#include "sim/gemra/gemra_flash.h"

#include <algorithm>
#include <span>

#include "sim/flash/sim_flash_front_ends.h"
#include "sim/flash/sim_serial_flash.h"
#include "sim/gemra/gemra_chipset_flash.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_families.h"
#include "sim/gemra/gemra_hardware_update.h"
#include "sim/gemra/gemra_knobs.h"
#include "sim/gemra/gemra_hardware_shadow_ram.h"
#include "sim/gemra/gemra_shadow_ram.h"

namespace sim {

namespace {

constexpr std::string_view WindowReadCounter = "gemra.flash.read";
constexpr std::string_view WindowWriteCounter = "gemra.flash.write";
constexpr std::string_view WindowRefusedCounter = "gemra.flash.refused";
constexpr std::string_view EraseCounter = "gemra.flash.erases";
constexpr std::string_view SpiCommandCounter = "gemra.flash.spi_commands";
constexpr std::string_view FlswCommandCounter = "gemra.flash.flsw_commands";
constexpr std::string_view FlswEraseRefusedCounter = "gemra.flash.flsw_erases_refused";

// FLA serves as both the output and the input register of the bit-bang lines. The second layout
// repeats the same bits at GEMRA_FLASH_LINES, so the two line sets differ just in the offset they
// answer to.
constexpr SimBitBangLayout LineLayout = {GEMRA_FLA, GEMRA_FLA_SCK, GEMRA_FLA_CE,
                                         GEMRA_FLA, GEMRA_FLA_SI,  GEMRA_FLA_SO};
constexpr SimBitBangLayout SoftwareLineLayout = {GEMRA_FLASH_LINES, GEMRA_FLA_SCK, GEMRA_FLA_CE,
                                                 GEMRA_FLASH_LINES, GEMRA_FLA_SI,  GEMRA_FLA_SO};
// The bits software drives. Data out of the part (GEMRA_FLA_SO) is left out, so a stored register
// value cannot carry a stale level of it.
constexpr uint32_t LineBits = GEMRA_FLA_SCK | GEMRA_FLA_CE | GEMRA_FLA_SI;
constexpr SimFlswLayout FlswLayout = {GEMRA_FLSWCTL, GEMRA_FLSWDATA, GEMRA_FLSWCNT};

// The cells as complemented dwords of the visit's register file.
class CellStorage final : public SimFlashStorage {
public:
    explicit CellStorage(uint32_t Bytes) : Bytes_(Bytes) {}
    // Null outside an access: reads then give 0xFF and writes are dropped. Whoever wants the cells
    // has to set it first.
    SimDeviceVisit* Visit = nullptr;

    uint32_t Size() const override { return Bytes_; }
    void Read(uint32_t Address, std::span<uint8_t> Into) override
    {
        for (size_t i = 0; i < Into.size(); i++) {
            const uint32_t at = Address + static_cast<uint32_t>(i);
            // Bytes sit little-endian in their dword: address 6 is in the dword at 4, shifted down
            // by 6 % 4 * 8 = 16 bits.
            Into[i] = Visit != nullptr ? static_cast<uint8_t>(Dword(at) >> (at % 4 * 8)) : 0xFF;
        }
    }
    void Write(uint32_t Address, std::span<const uint8_t> From) override
    {
        for (size_t i = 0; i < From.size() && Visit != nullptr; i++) {
            const uint32_t at = Address + static_cast<uint32_t>(i);
            const uint32_t shift = at % 4 * 8;
            // The byte's lane is replaced outright, so bits can go from 0 to 1 here; the
            // clear-only rule of flash programming is not applied at this level. Writing 0x12 to
            // address 1 of an erased dword gives 0xFFFF12FF, which is stored as 0x0000ED00.
            const uint32_t dword = (Dword(at) & ~(0xFFu << shift)) | uint32_t{From[i]} << shift;
            Visit->Set(GEMRA_FLASH_CELLS + (at & ~3u), ~dword);
        }
    }
    // Erases come sector-aligned: whole dwords go back to "never written".
    void Erase(uint32_t Address, uint32_t Length) override
    {
        // Clearing works on whole dwords, so an unaligned range goes to the base class instead;
        // clearing it here would also wipe neighbouring bytes.
        if (Visit != nullptr && Address % 4 == 0 && Length % 4 == 0) {
            Visit->Registers().Clear(GEMRA_FLASH_CELLS + Address, GEMRA_FLASH_CELLS + Address + Length);
            return;
        }
        SimFlashStorage::Erase(Address, Length);
    }

private:
    // A dword never written reads as 0 from the register file, and its complement 0xFFFFFFFF is
    // four erased bytes.
    uint32_t Dword(uint32_t At) const { return ~Visit->Get(GEMRA_FLASH_CELLS + (At & ~3u)); }
    uint32_t Bytes_;
};

constexpr uint8_t BlockProtectBits = 0x1C;

// The board's part as its knobs make it: block-protected, of another command set, or
// silent to every identification command.
SimSerialFlashConfig PartConfig(const GemraFlashPart& Part, const SimNicFaults& Knobs)
{
    SimSerialFlashConfig config;
    config.InitialStatus = Knobs.FlashWriteProtected ? BlockProtectBits : 0;
    config.Manufacturer = Part.Manufacturer;
    config.MemoryType = Part.MemoryType;
    config.Capacity = Part.Capacity;
    // Profile 0 in the knob means "not set" and leaves the part its own command set.
    config.Profile = Knobs.FlashProfile != 0 ? Knobs.FlashProfile : Part.Profile;
    if (Part.LegacyId90 != 0) {
        config.LegacyId90 = Part.LegacyId90;
    }
    // Has to follow the LegacyId90 assignment above, which would otherwise give a silent part its
    // identification back.
    if (Knobs.FlashSilent) {
        config.AnswersJedecId = false;
        config.LegacyId90.reset();
    }
    return config;
}

}  // namespace

// One board's flash and its front ends, all working on the same Part. Members are initialised in
// declaration order, and each front end is handed Part, which is itself handed Storage, so Storage
// must stay first and Part second. Lines and SoftwareLines keep separate line states, so edges at
// one register are not edges at the other. The knobs that shape the part are read once, when the
// chip is built.
struct GemraFlashChip {
    GemraFlashChip(const GemraFlashPart& Description, const SimNicFaults& Knobs)
        : Storage(Description.Bytes),
          Part(Storage, PartConfig(Description, Knobs)),
          Lines(&Part, LineLayout),
          SoftwareLines(&Part, SoftwareLineLayout),
          Window(Part),
          Flsw(Part, FlswLayout)
    {
    }
    // The part's storage reaches the visit's registers while an access runs.
    struct Use {
        // The destructor sets the pointer to null, not to its earlier value. A second Use of the
        // same chip inside the first would therefore leave the rest of the outer access without
        // cells.
        Use(GemraFlashChip& Chip, SimDeviceVisit& V) : Chip_(Chip) { Chip_.Storage.Visit = &V; }
        ~Use() { Chip_.Storage.Visit = nullptr; }
        GemraFlashChip& Chip_;
    };
    CellStorage Storage;
    SimSerialFlash Part;
    SimBitBangLines Lines;
    SimBitBangLines SoftwareLines;  // jarko's and jesko's, at GEMRA_FLASH_LINES
    SimSerialWindow Window;
    SimFlswController Flsw;
    // How many more FLA reads report busy after a whole-part erase. It is kept in this object and
    // not in the register file, unlike the cells.
    uint32_t EraseBusyPolls = 0;
};

// Defined where GemraFlashChip is complete, so code that holds the state can do with a declaration
// of the struct.
void GemraFlashChipDeleter::operator()(GemraFlashChip* Chip) const { delete Chip; }

namespace {

// Builds the chip on first use and keeps it in the caller's state. Null means the board has no
// flash, and every caller has to handle it; nothing is stored then, so the next call looks the
// board up again.
GemraFlashChip* ChipOf(SimDeviceVisit& V, GemraFlashChipState& Chip)
{
    if (Chip == nullptr) {
        const GemraFlashPart* part = GemraFlashPartOf(V.Function);
        if (part == nullptr) {
            return nullptr;
        }
        Chip.reset(new GemraFlashChip(*part, V.Function.Gemra));
    }
    return Chip.get();
}

}  // namespace

// Decides whether a board has a flash and which one; null means none. The rows are shared
// constants, and GemraFlashOpcodesOf tells them apart by address, so return a pointer to the row
// itself and not to a copy.
const GemraFlashPart* GemraFlashPartOf(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    if (row == nullptr) {
        return nullptr;
    }
    if (GemraFlashless(Function)) {
        return nullptr;
    }
    switch (row->Model) {
    case GemraModel::Jarko:
    case GemraModel::Jesko:
        return &GemraShadowRamFlash;
    case GemraModel::Fespo:
        return &GemraFespoFlash;
    case GemraModel::Fetru:
        return &GemraFetruFlash;
    case GemraModel::ChipsetLan:
        return &GemraChipsetFlash;
    case GemraModel::Oldest: {
        const GemraOlderBoard* board = GemraOlderBoardOf(Function.DeviceId);
        // Three conditions have to hold: the board has a row, the row has the hardware flash, and
        // the knobs do not put the NVM in the EEPROM.
        return board != nullptr && board->HardwareFlash && !GemraKnobsOf(Function).NvmInEeprom
                   ? &GemraProtectedFlash
                   : nullptr;
    }
    default:
        return nullptr;
    }
}

// Puts the image straight into the cells, past the serial part, so neither write protection nor a
// counter is involved.
void GemraFlashLoadImage(SimDeviceVisit& V, const std::vector<uint16_t>& Words)
{
    const GemraFlashPart* part = GemraFlashPartOf(V.Function);
    if (part == nullptr) {
        return;
    }
    CellStorage cells(part->Bytes);
    cells.Visit = &V;
    // The bound tests the word's high byte, so a word goes in whole or not at all, and an image
    // longer than the part is cut. Word 3 = 0x1234 puts 0x34 at byte 6 and 0x12 at byte 7.
    for (uint32_t word = 0; word < Words.size() && 2 * word + 1 < part->Bytes; word++) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(Words[word]), static_cast<uint8_t>(Words[word] >> 8)};
        cells.Write(2 * word, bytes);
    }
}

namespace {

// Runs Each on a temporary view of the cells, or not at all on a board without flash. No chip is
// needed: the contents live in the visit's registers, so this view and a chip's storage see the
// same bytes.
template <typename EACH>
void WithCells(SimDeviceVisit& V, EACH Each)
{
    if (const GemraFlashPart* part = GemraFlashPartOf(V.Function)) {
        CellStorage cells(part->Bytes);
        cells.Visit = &V;
        Each(cells);
    }
}

}  // namespace

void GemraFlashReadCells(SimDeviceVisit& V, uint32_t Address, std::span<uint8_t> Into)
{
    // Filled first because WithCells skips the read when there is no flash; the caller then sees
    // erased bytes instead of its old buffer.
    std::fill(Into.begin(), Into.end(), uint8_t{0xFF});
    WithCells(V, [&](CellStorage& Cells) { Cells.Read(Address, Into); });
}

// A raw overwrite: protection, the write latch and the power-loss knob are not consulted, and bits
// can be set as well as cleared.
void GemraFlashWriteCells(SimDeviceVisit& V, uint32_t Address, std::span<const uint8_t> From)
{
    WithCells(V, [&](CellStorage& Cells) { Cells.Write(Address, From); });
}

void GemraFlashEraseCells(SimDeviceVisit& V, uint32_t Address, uint32_t Length)
{
    WithCells(V, [&](CellStorage& Cells) { Cells.Erase(Address, Length); });
}

namespace {

// A program command (one page of data) or an erase is one flash write for the power-loss
// knob; once the power is gone no command or data reaches the part.
bool FlswWriteSurvives(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (GemraPowerLost(V)) {
        return false;
    }
    // Address and data writes pass freely. The command starts the operation, so it alone is
    // charged to the power-loss knob.
    if (Offset != GEMRA_FLSWCTL) {
        return true;
    }
    const uint32_t opcode = Value >> GEMRA_FLSW_OPCODE_SHIFT & 0xF;
    const bool writes = opcode == GEMRA_FLSW_OPCODE_WRITE || opcode == GEMRA_FLSW_OPCODE_ERASE ||
                        opcode == GEMRA_FLSW_OPCODE_ERASE_ALL;
    // The short circuit matters: GemraTakeFlashWrite uses up one write of the knob, so commands
    // that change nothing must not reach it.
    return !writes || GemraTakeFlashWrite(V);
}

}  // namespace

// Returns true when the offset is one of the three FLSW registers, even if the write was then
// dropped; false leaves the access to the caller.
bool GemraFlashFlswAccess(SimDeviceVisit& V, GemraFlashChipState& State, bool Write, uint32_t Offset, uint32_t* Value)
{
    if (Offset != GEMRA_FLSWCTL && Offset != GEMRA_FLSWDATA && Offset != GEMRA_FLSWCNT) {
        return false;
    }
    // Without shadow RAM or a flash there is no controller, and the three registers just keep what
    // was written.
    GemraFlashChip* chip = GemraHasShadowRam(V.Function) ? ChipOf(V, State) : nullptr;
    if (chip == nullptr) {
        if (Write) {
            V.Set(Offset, *Value);
        } else {
            *Value = V.Get(Offset);
        }
        return true;
    }
    const GemraFlashChip::Use use(*chip, V);
    // Tested before anything touches the controller, and once per write, since the test itself may
    // use up a flash write.
    if (Write && !FlswWriteSurvives(V, Offset, *Value)) {
        return true;  // the power is gone: nothing reaches the part, the status stays as it was
    }
    // Has to come before the next branch, which matches the same opcode and would carry the erase
    // out.
    if (Write && Offset == GEMRA_FLSWCTL && (*Value >> GEMRA_FLSW_OPCODE_SHIFT & 0xF) == GEMRA_FLSW_OPCODE_ERASE_ALL &&
        V.Function.Gemra.FlswEraseRefused) {
        chip->Flsw.Write(Offset, *Value);  // an opcode it does not take: not accepted, nothing done
        V.Session.Count(FlswEraseRefusedCounter);
    } else if (Write && Offset == GEMRA_FLSWCTL &&
               (*Value >> GEMRA_FLSW_OPCODE_SHIFT & 0xF) == GEMRA_FLSW_OPCODE_ERASE_ALL) {
        // The whole part: the controller runs it as a (long) sector erase.
        chip->Flsw.Write(Offset, GEMRA_FLSW_OPCODE_ERASE << GEMRA_FLSW_OPCODE_SHIFT);
        // The command handed to the controller has the opcode alone, without the written address
        // or other bits. Erasing the array directly is what covers the whole part, whatever sector
        // the controller took.
        chip->Part.Array().Erase(0, chip->Part.Array().Size());
        V.Session.Count(EraseCounter);
    } else if (Write) {
        chip->Flsw.Write(Offset, *Value);
        if (!chip->Flsw.Commands.empty()) {
            V.Session.Count(FlswCommandCounter, chip->Flsw.Commands.size());
            chip->Flsw.Commands.clear();
        }
    } else {
        chip->Flsw.Read(Offset, *Value);
    }
    return true;
}

// Runs Do with the part's cells reachable, or returns false without calling it when there is no
// flash. Do must not go back into a function here that opens a Use on the same state, nor keep the
// part for later: its cells are out of reach once this returns.
bool GemraFlashWithPart(SimDeviceVisit& V, GemraFlashChipState& State, const std::function<void(SimSerialFlash&)>& Do)
{
    GemraFlashChip* chip = ChipOf(V, State);
    if (chip == nullptr) {
        return false;
    }
    const GemraFlashChip::Use use(*chip, V);
    Do(chip->Part);
    return true;
}

namespace {

// The lines move only while the software holds them.
void LinesWritten(SimDeviceVisit& V, GemraFlashChip& Chip, SimBitBangLines& Lines, uint32_t Offset, uint32_t Value)
{
    // Without the request bit the part sees no edge, though the caller has already stored the
    // register. The mask keeps the request and erase bits away from the line model.
    if ((Value & GEMRA_FLA_REQUEST) != 0) {
        Lines.Write(Offset, Value & LineBits);
        if (!Chip.Part.Commands.empty()) {
            V.Session.Count(SpiCommandCounter, Chip.Part.Commands.size());
            Chip.Part.Commands.clear();  // counted, not kept: a long transfer would pile them up
        }
    }
}

// What was written, with the part's data in and the grant of a request.
uint32_t LinesRead(SimDeviceVisit& V, SimBitBangLines& Lines, uint32_t Offset)
{
    const uint32_t written = V.Get(Offset);
    uint32_t lines = 0;
    Lines.Read(Offset, lines);
    // A request is granted at once: the first read after setting it shows the grant, and clearing
    // it takes the grant away.
    const uint32_t grant = (written & GEMRA_FLA_REQUEST) != 0 ? GEMRA_FLA_GRANT : 0;
    return written | (lines & GEMRA_FLA_SO) | grant;
}

}  // namespace

void GemraFlashControlWritten(SimDeviceVisit& V, GemraFlashChipState& State, uint32_t Value)
{
    // Stored before the chip is looked up, so a board without flash reads its bits back too. The
    // erase bit is not kept; software follows the erase through the busy bit.
    V.Set(GEMRA_FLA, Value & (LineBits | GEMRA_FLA_REQUEST));
    GemraFlashChip* chip = ChipOf(V, State);
    if (chip == nullptr) {
        return;
    }
    const GemraFlashChip::Use use(*chip, V);
    // An erase asked for while one is still reported busy is ignored. The bit works without the
    // line request, and the protection knob is read on each write here.
    if ((Value & GEMRA_FLA_ERASE) != 0 && chip->EraseBusyPolls == 0 && !V.Function.Gemra.FlashWriteProtected) {
        V.Session.Count(EraseCounter);
        chip->Part.Array().Erase(0, chip->Part.Array().Size());
        chip->EraseBusyPolls = GEMRA_FLA_ERASE_BUSY_POLLS;
    }
    LinesWritten(V, *chip, chip->Lines, GEMRA_FLA, Value);
}

uint32_t GemraFlashControlRead(SimDeviceVisit& V, GemraFlashChipState& State)
{
    GemraFlashChip* chip = ChipOf(V, State);
    if (chip == nullptr) {
        return V.Get(GEMRA_FLA) | GEMRA_FLA_SO;  // nothing drives the data-in line: it floats high
    }
    const uint32_t lines = LinesRead(V, chip->Lines, GEMRA_FLA);
    uint32_t busy = 0;
    if (chip->EraseBusyPolls != 0) {
        chip->EraseBusyPolls -= V.Function.Gemra.FlashEraseStuck ? 0 : 1;
        busy = GEMRA_FLA_BUSY;
    }
    return lines | busy;
}

bool GemraFlashLinesAccess(SimDeviceVisit& V, GemraFlashChipState& State, bool Write, uint32_t Offset, uint32_t* Value)
{
    if (Offset != GEMRA_FLASH_LINES || !GemraHasShadowRam(V.Function)) {
        return false;
    }
    // With the knob off the register still exists and keeps its bits, but nothing behind it
    // answers.
    GemraFlashChip* chip = V.Function.Gemra.FlashByLines ? ChipOf(V, State) : nullptr;
    if (Write) {
        V.Set(Offset, *Value & (LineBits | GEMRA_FLA_REQUEST));
        if (chip != nullptr) {
            const GemraFlashChip::Use use(*chip, V);
            LinesWritten(V, *chip, chip->SoftwareLines, Offset, *Value);
        }
    } else {
        // Without the lines no request is granted and data in floats high.
        *Value = chip != nullptr ? LinesRead(V, chip->SoftwareLines, Offset) : V.Get(Offset) | GEMRA_FLA_SO;
    }
    return true;
}

void GemraFlashWindowAccess(SimDeviceVisit& V, GemraFlashChipState& State, uint64_t Offset, uint8_t* Bytes,
                            uint64_t Length, bool Write)
{
    GemraFlashChip* chip = ChipOf(V, State);
    if (chip == nullptr) {
        if (!Write) {
            std::fill_n(Bytes, Length, uint8_t{0xFF});
        }
        return;
    }
    const GemraFlashChip::Use use(*chip, V);
    if (!Write) {
        V.Session.Count(WindowReadCounter);
        for (uint64_t i = 0; i < Length; i++) {
            Bytes[i] = chip->Window.ReadByte(static_cast<uint32_t>(Offset + i));
        }
        return;
    }
    // The enable field must match exactly, not just be non-zero. A refused write is dropped whole
    // and counted once, whatever its length.
    if ((V.Get(GEMRA_EECD) & GEMRA_EECD_FLASH_WRITE_MASK) != GEMRA_EECD_FLASH_WRITE_ENABLED ||
        V.Function.Gemra.FlashWriteProtected) {
        V.Session.Count(WindowRefusedCounter);
        return;
    }
    V.Session.Count(WindowWriteCounter);
    for (uint64_t i = 0; i < Length; i++) {
        chip->Window.WriteByte(static_cast<uint32_t>(Offset + i), Bytes[i]);
    }
}

uint32_t GemraFlashOpcodesOf(const SimFunction& Function)
{
    const SimSerialProfile& profile = SimGetSerialProfile(Function.Gemra.FlashProfile);
    // Zero means no opcodes are preset, and GemraFlashCommitShadowRam takes a zero GEMRA_FLOP as
    // leave to erase without checking them.
    if (Function.Gemra.FlashProfile == 0 || GemraFlashPartOf(Function) != &GemraProtectedFlash) {
        return 0;
    }
    // Chip erase goes in the low bits, sector erase above it, and the 4K flag is set when the
    // small sector equals the commit size. The commit decodes the same layout.
    return profile.ChipErase | uint32_t{profile.SmallErase} << GEMRA_FLOP_SECTOR_ERASE_SHIFT |
           (profile.SmallSector == GEMRA_SHADOW_COMMIT_BYTES ? GEMRA_FLOP_SECTOR_4K : 0);
}

// Copies the shadow RAM into the first GEMRA_SHADOW_COMMIT_BYTES of the part: erase if the opcodes
// fit, then program byte by byte.
void GemraFlashCommitShadowRam(SimDeviceVisit& V, GemraFlashChipState& State, std::span<const uint16_t> Words)
{
    GemraFlashChip* chip = ChipOf(V, State);
    if (chip == nullptr) {
        return;
    }
    const GemraFlashChip::Use use(*chip, V);
    // A sector erase the part does not have, or of a sector size it does not use, erases
    // nothing: the program then only clears bits of what was there.
    const uint32_t flop = V.Get(GEMRA_FLOP);
    // Taken from the built part and not from the knob, so a knob of 0 has already become the
    // part's own profile.
    const SimSerialProfile& profile = SimGetSerialProfile(chip->Part.Config().Profile);
    const uint8_t opcode = static_cast<uint8_t>(flop >> GEMRA_FLOP_SECTOR_ERASE_SHIFT);
    const uint32_t sector = (flop & GEMRA_FLOP_SECTOR_4K) != 0 ? GEMRA_SHADOW_COMMIT_BYTES : 256;
    // Both opcode and sector size must fit. If not, programming goes over the old data: 0xF0 onto
    // a cell holding 0x3C leaves 0x30.
    if (flop == 0 || (profile.SmallErase != 0 && opcode == profile.SmallErase && sector == profile.SmallSector)) {
        chip->Part.Array().Erase(0, GEMRA_SHADOW_COMMIT_BYTES);
        V.Session.Count(EraseCounter);
    }
    // Words beyond the commit size are ignored; with fewer, the rest of the region stays as the
    // erase step left it.
    const size_t words = std::min<size_t>(Words.size(), GEMRA_SHADOW_COMMIT_BYTES / 2);
    for (size_t word = 0; word < words; word++) {
        chip->Part.Array().Program(static_cast<uint32_t>(2 * word), static_cast<uint8_t>(Words[word]));
        chip->Part.Array().Program(static_cast<uint32_t>(2 * word + 1), static_cast<uint8_t>(Words[word] >> 8));
    }
}

}  // namespace sim
