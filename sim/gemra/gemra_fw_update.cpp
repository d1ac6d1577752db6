// The simulated jarko and jesko firmware's side of a flash update. The flash leaves the
// factory with the Shadow RAM pointing at a firmware module (and on jesko a secured
// module) and at an empty free area. Bit 31 of the update register asks the firmware to
// authenticate what the software wrote to the free area: after a while on the virtual
// clock it checks the module's header and sum, and either points the Shadow RAM at it and
// commits the Shadow RAM to the flash (whole or not at all), or refuses it and loses the
// station address words, as the software is warned to expect.
#include "sim/gemra/gemra_fw_update.h"

#include <algorithm>
#include <array>

#include "sim/gemra/gemra_chipset_flash.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_eeprom_lines.h"
#include "sim/gemra/gemra_flash.h"
#include "sim/gemra/gemra_hardware_shadow_ram.h"
#include "sim/gemra/gemra_hardware_update.h"
#include "sim/gemra/gemra_shadow_ram.h"

namespace sim {

namespace {

constexpr std::string_view AuthenticatedCounter = "gemra.fw_update.authenticated";
constexpr std::string_view RejectedCounter = "gemra.fw_update.rejected";
constexpr std::string_view TriggerCounter = "gemra.fw_update.triggers";

// The update in progress, kept beside the power-loss mark: its state and when it ends.
constexpr uint32_t StateCell = 0x90000010;
constexpr uint32_t DueLowCell = 0x90000014;
constexpr uint32_t DueHighCell = 0x90000018;
enum : uint32_t { Idle = 0, Pending = 1, Accepted = 2, Refused = 3 };

constexpr uint16_t ChecksumWord = 0x3F;
constexpr uint16_t ChecksumSum = 0xBABA;
constexpr uint32_t StationWords = 3;

bool IsJesko(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    return row != nullptr && row->Model == GemraModel::Jesko;
}

const GemraFlashLayout& LayoutOf(const SimFunction& Function)
{
    return IsJesko(Function) ? GemraJeskoLayout : GemraJarkoLayout;
}

bool HasLayout(const SimFunction& Function) { return GemraHasShadowRam(Function) && !GemraFlashless(Function); }

uint16_t Pointer(uint32_t Offset) { return static_cast<uint16_t>(GEMRA_POINTER_BLOCKS | Offset / GEMRA_BLOCK_BYTES); }
uint32_t OffsetOf(uint16_t Pointer)
{
    return (Pointer & GEMRA_POINTER_BLOCKS) != 0 ? uint32_t{Pointer & 0x7FFFu} * GEMRA_BLOCK_BYTES : Pointer;
}

uint32_t Le32(const uint8_t* Bytes) { return Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | uint32_t{Bytes[3]} << 24; }
void PutLe32(uint8_t* Bytes, uint32_t Value)
{
    for (uint32_t i = 0; i < 4; i++) {
        Bytes[i] = static_cast<uint8_t>(Value >> (8 * i));
    }
}

// jesko keeps its secured module's pointer in word 0x4A in the larger layout.
uint16_t SecuredPointerWord(const SimDeviceVisit& V, const GemraEepromWords& Words)
{
    const uint16_t marker = Words.Word(V, GEMRA_WORD_LAYOUT_MARKER);
    return marker == 0 || marker == 0xFFFF ? GEMRA_WORD_SECURED_POINTER : GEMRA_WORD_LAYOUT_MARKER;
}

// The module at Offset passes when its header is whole, its kind fits the board and its
// bytes add up; Kind gets its kind.
bool ModulePasses(SimDeviceVisit& V, uint32_t Offset, uint16_t* Kind)
{
    const GemraFlashPart* part = GemraFlashPartOf(V.Function);
    std::array<uint8_t, GEMRA_MODULE_HEADER_BYTES> header{};
    GemraFlashReadCells(V, Offset, header);
    const uint32_t length = Le32(&header[8]);
    *Kind = static_cast<uint16_t>(Le32(&header[4]) >> 16);
    const bool kindFits = *Kind == GEMRA_MODULE_FIRMWARE || (*Kind == GEMRA_MODULE_SECURED && IsJesko(V.Function));
    if (part == nullptr || Le32(&header[0]) != GEMRA_MODULE_SIGNATURE || !kindFits ||
        length < GEMRA_MODULE_HEADER_BYTES || Offset > part->Bytes || length > part->Bytes - Offset) {
        return false;
    }
    std::vector<uint8_t> body(length - GEMRA_MODULE_HEADER_BYTES);
    GemraFlashReadCells(V, Offset + GEMRA_MODULE_HEADER_BYTES, body);
    uint32_t sum = 0;
    for (const uint8_t byte : body) {
        sum += byte;
    }
    return sum == Le32(&header[12]);
}

void FixChecksum(SimDeviceVisit& V, const GemraEepromWords& Words)
{
    uint16_t sum = 0;
    for (uint16_t word = 0; word < ChecksumWord; word++) {
        sum = static_cast<uint16_t>(sum + Words.Word(V, word));
    }
    Words.Region.SetWord(V, ChecksumWord, static_cast<uint16_t>(ChecksumSum - sum));
}

// The firmware's look at the module in the free area.
void Authenticate(SimDeviceVisit& V, const GemraEepromWords& Words)
{
    const uint32_t at = OffsetOf(Words.Word(V, GEMRA_WORD_FREE_POINTER));
    uint16_t kind = 0;
    if (V.Function.Gemra.FwAuthRejects || !ModulePasses(V, at, &kind)) {
        V.Session.Count(RejectedCounter);
        for (uint32_t word = 0; word < StationWords; word++) {
            Words.Region.SetWord(V, word, 0xFFFF);
        }
        V.Set(StateCell, Refused);
        return;
    }
    V.Session.Count(AuthenticatedCounter);
    if (kind == GEMRA_MODULE_SECURED) {
        Words.Region.SetWord(V, SecuredPointerWord(V, Words), Pointer(at));
    } else {
        Words.Region.SetWord(V, GEMRA_WORD_FW_POINTER, Pointer(at + (IsJesko(V.Function) ? GEMRA_JESKO_FW_SHIFT : 0)));
    }
    FixChecksum(V, Words);
    GemraShadowRamCommit(V, Words);
    V.Set(StateCell, Accepted);
}

uint64_t Due(const SimDeviceVisit& V) { return V.Get(DueLowCell) | uint64_t{V.Get(DueHighCell)} << 32; }

}  // namespace

std::vector<uint8_t> GemraBuildModule(uint16_t Kind, uint16_t Version, uint32_t Length)
{
    std::vector<uint8_t> module(std::max(Length, GEMRA_MODULE_HEADER_BYTES), 0);
    uint32_t sum = 0;
    for (uint32_t i = GEMRA_MODULE_HEADER_BYTES; i < module.size(); i++) {
        module[i] = static_cast<uint8_t>(i * 7 + Version);
        sum += module[i];
    }
    PutLe32(&module[0], GEMRA_MODULE_SIGNATURE);
    PutLe32(&module[4], uint32_t{Kind} << 16 | Version);
    PutLe32(&module[8], static_cast<uint32_t>(module.size()));
    PutLe32(&module[12], sum);
    return module;
}

void GemraAddFlashLayout(const SimFunction& Function, std::vector<uint16_t>& Image)
{
    if (!HasLayout(Function)) {
        return;
    }
    const GemraFlashLayout& layout = LayoutOf(Function);
    const uint32_t firmwarePointer = layout.Firmware + (IsJesko(Function) ? GEMRA_JESKO_FW_SHIFT : 0);
    Image[GEMRA_WORD_FW_POINTER] = Pointer(firmwarePointer);
    Image[GEMRA_WORD_FREE_POINTER] = Pointer(layout.FreeArea);
    Image[GEMRA_WORD_FREE_BLOCKS] = layout.FreeBlocks;
    if (layout.Secured != 0) {
        Image[GEMRA_WORD_SECURED_POINTER] = Pointer(layout.Secured);
    }
}

void GemraFirmwareCreate(SimDeviceVisit& V)
{
    if (!HasLayout(V.Function)) {
        return;
    }
    const GemraFlashLayout& layout = LayoutOf(V.Function);
    GemraFlashWriteCells(V, layout.Firmware,
                         GemraBuildModule(GEMRA_MODULE_FIRMWARE, GEMRA_FACTORY_VERSION, GEMRA_FACTORY_MODULE_BYTES));
    if (layout.Secured != 0) {
        GemraFlashWriteCells(V, layout.Secured,
                             GemraBuildModule(GEMRA_MODULE_SECURED, GEMRA_FACTORY_VERSION, GEMRA_FACTORY_MODULE_BYTES));
    }
}

uint32_t GemraFwUpdateFlaBits(const SimDeviceVisit& V)
{
    const GemraFlashPart* part = GemraFlashPartOf(V.Function);
    if (!HasLayout(V.Function) || part == nullptr) {
        return 0;
    }
    const uint32_t mode = V.Function.Gemra.FlashByLines ? 0 : GEMRA_FLA_FLSW_MODE;
    return mode | part->ConfiguredShift << GEMRA_FLA_SIZE_SHIFT;
}

bool GemraFwUpdateRead(SimDeviceVisit& V, const GemraEepromWords& Words, uint32_t Offset, uint32_t* Value)
{
    if ((Offset != GEMRA_FW_UPDATE && Offset != GEMRA_FLASH_DECODE_LATER) || !HasLayout(V.Function)) {
        return false;
    }
    if (Offset == GEMRA_FLASH_DECODE_LATER) {
        const GemraFlashPart* part = GemraFlashPartOf(V.Function);
        *Value = V.Get(Offset) | part->ConfiguredShift << GEMRA_FLASH_SIZE_FIELD_SHIFT | GEMRA_FLASH_DECODE_WHOLE;
        return true;
    }
    if (Offset != GEMRA_FW_UPDATE) {
        return false;
    }
    uint32_t state = V.Get(StateCell);
    const bool powered = !GemraPowerLost(V);
    if (state == Pending && powered && !V.Function.Gemra.FwAuthStuck && HostClockNanoseconds(V.Session) >= Due(V)) {
        Authenticate(V, Words);
        V.Dirty = true;
        state = V.Get(StateCell);
    }
    bool done = state != Pending;
    if (state == Idle && V.Function.Gemra.FwUpdateUnfinished) {
        done = false;  // the update before this process's never ended
    }
    *Value = (V.Get(Offset) & ~(GEMRA_FW_UPDATE_START | GEMRA_FW_UPDATE_DONE | GEMRA_FW_UPDATE_REJECTED)) |
             (done ? GEMRA_FW_UPDATE_DONE : 0) | (state == Refused ? GEMRA_FW_UPDATE_REJECTED : 0);
    return true;
}

bool GemraFwUpdateWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if ((Offset != GEMRA_FW_UPDATE && Offset != GEMRA_FLASH_DECODE_LATER) || !HasLayout(V.Function)) {
        return false;
    }
    if (Offset == GEMRA_FLASH_DECODE_LATER) {
        return true;  // strapped
    }
    V.Set(Offset, Value & ~(GEMRA_FW_UPDATE_START | GEMRA_FW_UPDATE_DONE | GEMRA_FW_UPDATE_REJECTED));
    const bool start = (Value & GEMRA_FW_UPDATE_START) != 0 && (Value & GEMRA_FW_UPDATE_DONE) == 0;
    if (!start || GemraPowerLost(V) || V.Get(StateCell) == Pending) {
        return true;
    }
    V.Session.Count(TriggerCounter);
    const uint64_t due = HostClockNanoseconds(V.Session) + GEMRA_FW_AUTHENTICATION_NANOSECONDS;
    V.Set(StateCell, Pending);
    V.Set(DueLowCell, static_cast<uint32_t>(due));
    V.Set(DueHighCell, static_cast<uint32_t>(due >> 32));
    return true;
}

void GemraFwUpdatePowerCycle(SimDeviceVisit& V, const GemraEepromWords& Words)
{
    if (!GemraHasShadowRam(V.Function)) {
        return;
    }
    V.Registers().Clear(StateCell, DueHighCell + 4);
    GemraChipsetPowerUp(V);
    GemraShadowRamReload(V, Words);
    V.Dirty = true;
}

}  // namespace sim
