// The simulated module-0 device: every register access of a fespo or fetru function lands
// here, under the device's lock, on a register file that lives in the host directory (the
// device store of sim/core). One read handler and one write handler switch over the
// registers that act; the rest keep what is written. The EEPROM image lives in the same
// file above every BAR.
#include "sim/gemra/gemra_device.h"

#include <bit>
#include <cstring>

#include "sim/core/adapter_shared_registers.h"
#include "sim/core/config_csr_window.h"
#include "sim/core/device_store.h"
#include "sim/core/eeprom_registers.h"
#include "sim/core/link_partner.h"
#include "sim/core/memory_space.h"
#include "sim/core/row_index.h"
#include "sim/gemra/gemra_chipset_flash.h"
#include "sim/gemra/gemra_circuit_breaker.h"
#include "sim/gemra/gemra_descriptor_cache.h"
#include "sim/gemra/gemra_dmac.h"
#include "sim/gemra/gemra_eeprom_lines.h"
#include "sim/gemra/gemra_families.h"
#include "sim/gemra/gemra_flash.h"
#include "sim/gemra/gemra_fw_update.h"
#include "sim/gemra/gemra_lan.h"
#include "sim/gemra/gemra_media.h"
#include "sim/gemra/gemra_mphy.h"
#include "sim/gemra/gemra_interconnect.h"
#include "sim/gemra/gemra_eee.h"
#include "sim/gemra/gemra_interrupts.h"
#include "sim/gemra/gemra_hardware_mng.h"
#include "sim/gemra/gemra_hardware_update.h"
#include "sim/gemra/gemra_manageability.h"
#include "sim/gemra/gemra_knobs.h"
#include "sim/gemra/gemra_hardware_shadow_ram.h"
#include "sim/gemra/gemra_otp.h"
#include "sim/gemra/gemra_packet_buffer.h"
#include "sim/gemra/gemra_hardware_phy.h"
#include "sim/gemra/gemra_phy.h"
#include "sim/gemra/gemra_qav.h"
#include "sim/gemra/gemra_security.h"
#include "sim/gemra/gemra_shadow_ram.h"
#include "sim/gemra/gemra_sriov.h"
#include "sim/gemra/gemra_thermal.h"
#include "sim/gemra/gemra_timesync.h"
#include "sim/gemra/gemra_wakeup.h"
#include "sim/gemra/gemra_mng_sections.h"
#include "sim/gemra/gemra_register_map.h"
#include "sim/gemra/gemra_signatures.h"
#include "sim/sim_drivers.h"

namespace sim {

namespace {

// Keys from here up lie above the BAR offsets and hold what outlives a device reset: WriteControl
// and GemraReboot copy the range from this key to the end into the new register set. State stored
// below it goes back to its reset value unless one of the keep hooks saves it.
constexpr uint32_t EepromRegisters = 0x80000000;

constexpr std::string_view RegisterReadCounter = "gemra.registers.read";
constexpr std::string_view RegisterWriteCounter = "gemra.registers.write";
constexpr std::string_view RefusedCounter = "gemra.registers.refused";
constexpr std::string_view UndecodedCounter = "gemra.registers.undecoded";
constexpr std::string_view ReadOnlyCounter = "gemra.registers.read_only";
constexpr std::string_view EepromReadCounter = "gemra.eeprom.read";
constexpr std::string_view EepromWriteCounter = "gemra.eeprom.write";
constexpr std::string_view EepromRefusedCounter = "gemra.eeprom.refused";
constexpr std::string_view EepromReloadCounter = "gemra.eeprom.reloads";
constexpr std::string_view DeviceResetCounter = "gemra.resets.device";
constexpr std::string_view PhyReadCounter = "gemra.phy.read";
constexpr std::string_view PhyRefusedCounter = "gemra.phy.refused";  // MDI transactions nobody answered
constexpr std::string_view PhyWriteCounter = "gemra.phy.write";
constexpr std::string_view FlashUpdateCounter = "gemra.nvm.flash_updates";

// Ties the register logic of sim/core to this device: where the words are kept, how many there
// are, the bit layout that EERD and EEWR share, and the counters to raise.
constexpr SimEepromRegion Eeprom = {EepromRegisters,
                                    GEMRA_EEPROM_WORDS,
                                    {GEMRA_EE_START, GEMRA_EE_DONE, GEMRA_EE_ADDRESS_SHIFT, GEMRA_EE_ADDRESS_MASK,
                                     GEMRA_EE_DATA_SHIFT},
                                    EepromReadCounter,
                                    EepromWriteCounter,
                                    EepromRefusedCounter};

// The adapter's EEPROM and semaphores, held by its lead function for all of them.
// The flash lines too: the flash is the adapter's.
constexpr uint32_t SharedRegisters[] = {GEMRA_EECD,    GEMRA_EERD,      GEMRA_EEWR,   GEMRA_FLA,
                                        GEMRA_SWSM,    GEMRA_SWSM2,     GEMRA_FWSM,    GEMRA_SW_FW_SYNC, GEMRA_SRWR,
                                        GEMRA_FLSWCTL, GEMRA_FLSWDATA,  GEMRA_FLSWCNT, GEMRA_FLASH_LINES};

// Gives a word as a reader of the board sees it. The knob changes the answer and not the stored
// word, so the checksum is good again once the knob is off.
uint16_t EepromWord(const SimDeviceVisit& V, uint32_t Word)
{
    const uint16_t word = Eeprom.Word(V, Word);
    if (Word != GEMRA_EEPROM_CHECKSUM_WORD) {
        return word;
    }
    // Flipping bits 0 and 8 moves the word by 255 or 257 up or down, so the sum cannot come out
    // right by chance: a stored 0x1234 reads as 0x1335.
    const bool broken = SimAdapterKnob(V.Session.Host, V.Function, IsGemraFunction,
                                       [](const SimFunction& F) { return F.Gemra.ChecksumBroken; });
    return broken ? word ^ 0x0101 : word;
}

// The dapro family's client boards that keep their NVM in the flash behind the hardware
// (unless a knob gives the board an EEPROM instead).
bool HardwareFlash(const SimFunction& Function)
{
    // Null means the device is not one of the older boards, so the knob is looked up just for
    // boards whose row names a hardware flash.
    const GemraOlderBoard* board = GemraOlderBoardOf(Function.DeviceId);
    return board != nullptr && board->HardwareFlash && !GemraKnobsOf(Function).NvmInEeprom;
}

// The board's EEPROM part: the adapter's, as its lead function (which holds the EEPROM
// registers) describes it.
const GemraEepromPart& PartOf(const SimDeviceVisit& V) { return GemraEepromPartOf(GemraBoardEeprom(V.Function)); }

// Pairs the raw words with the checksum-aware reader, so that the EEPROM lines and the Shadow RAM
// code can show the same broken checksum as EERD does.
constexpr GemraEepromWords PartWords = {Eeprom, EepromWord};

// The read and write registers reach the part's words, whose addresses wrap at its size;
// without a part the read answers all ones.
uint32_t WrapWordAddress(const GemraEepromPart& Part, uint32_t Value)
{
    // Replaces the address field alone and leaves the start and data bits as written. On a part of
    // 1024 words, address 1030 becomes word 6. Part.Words must not be zero, which is why both
    // callers deal with a missing part before they come here.
    const uint32_t field = GEMRA_EE_ADDRESS_MASK << GEMRA_EE_ADDRESS_SHIFT;
    const uint32_t word = ((Value & field) >> GEMRA_EE_ADDRESS_SHIFT) % Part.Words;
    return (Value & ~field) | word << GEMRA_EE_ADDRESS_SHIFT;
}

// Handles a write to EERD, which starts a word read. The result goes back into EERD itself, where
// the driver polls for the done bit.
void WriteEepromRead(SimDeviceVisit& V, uint32_t Value)
{
    const GemraEepromPart& part = PartOf(V);
    if (part.Kind == SimEepromKind::None) {
        V.Session.Count(EepromRefusedCounter);
        // Done is set even without a part, so a driver that polls for it finishes and gets 0xFFFF
        // as data instead of waiting until its timeout.
        V.Set(GEMRA_EERD, 0xFFFFu << GEMRA_EE_DATA_SHIFT | (Value & ~GEMRA_EE_START) | GEMRA_EE_DONE);
        return;
    }
    // The reader passed in is EepromWord and not the region's own, which is how the
    // broken-checksum knob reaches reads through this register.
    SimEepromReadRegister(V, Eeprom, GEMRA_EERD, WrapWordAddress(part, Value),
                          [&](uint32_t Word) { return EepromWord(V, Word); });
}

// Handles a write to EEWR, which carries address and data in one dword. The start bit goes out and
// done comes on in the same access when the part is missing; the word is then dropped and counted
// as refused.
void WriteEepromWrite(SimDeviceVisit& V, uint32_t Value)
{
    const GemraEepromPart& part = PartOf(V);
    if (part.Kind == SimEepromKind::None) {
        V.Session.Count(EepromRefusedCounter);
        V.Set(GEMRA_EEWR, (Value & ~GEMRA_EE_START) | GEMRA_EE_DONE);
        return;
    }
    SimEepromWriteRegister(V, Eeprom, GEMRA_EEWR, WrapWordAddress(part, Value));
}

// Handles a write to EECD in a fixed order: commit to flash, store the lasting bits, then let the
// EEPROM lines and the Shadow RAM act on the value.
void WriteEepromControl(SimDeviceVisit& V, GemraFlashChipState& Flash, uint32_t Value)
{
    // On these boards the offset holds another register, so the value is kept whole. Running it
    // through the EEPROM handling would mask its bits and move the EEPROM lines.
    if (GemraHasFextnvm6(V.Function)) {
        V.Set(GEMRA_EECD, Value);
        return;
    }
    if ((Value & GEMRA_EECD_FLASH_COMMIT) != 0 && HardwareFlash(V.Function)) {
        V.Session.Count(FlashUpdateCounter);  // the words written are in the flash at once
        // The commit size is in bytes and the image in 16-bit words, hence the half.
        std::vector<uint16_t> words(GEMRA_SHADOW_COMMIT_BYTES / 2);
        for (uint32_t word = 0; word < words.size(); word++) {
            // Reads the raw word and not EepromWord, so a checksum broken by the knob is not
            // written into the flash for good.
            words[word] = Eeprom.Word(V, word);
        }
        GemraFlashCommitShadowRam(V, Flash, words);
    }
    // The grant, size, present and auto-read bits are left out here because ReadEepromControl
    // works them out at read time.
    V.Set(GEMRA_EECD, Value & (GEMRA_EECD_REQUEST | GEMRA_EECD_LINES | GEMRA_EECD_FLASH_WRITE_MASK));
    // Both handlers get the full written value, not the masked one just stored, so they can act on
    // command bits that the register does not keep.
    GemraEepromLinesWritten(V, PartOf(V), PartWords, Value);
    GemraShadowRamControlWritten(V, PartWords, Value);
}

// Receive address 0 sits at a different offset depending on the MAC code. A device without a row
// counts as MAC code 0.
uint32_t ReceiveAddressBaseOf(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    return GemraReceiveAddressBase(row != nullptr ? row->MacCode : 0);
}

// The registers at power-up and after a device reset: receive address 0 holds the
// station address the EEPROM auto-read loaded, and EECD says the auto-read is done.
SimRegisterValues GemraResetRegisters(const SimFunction& Function)
{
    // Splits the station address into the low and high dword of receive address 0; the valid bit
    // goes in with it, so the address is in force from the start.
    const auto [low, high] = SimReceiveAddress(SimStationAddress(Function.Mac), GEMRA_RAH_VALID);
    const uint32_t address = ReceiveAddressBaseOf(Function);
    SimRegisterValues registers = {{address, low}, {address + 4, high}};
    // Zero means there are no opcodes to configure, and the register then gets no reset entry from
    // here.
    if (const uint32_t opcodes = GemraFlashOpcodesOf(Function); opcodes != 0) {
        registers[GEMRA_FLOP] = opcodes;  // the NVM configures the part's opcodes
    }
    // These run on the map built so far, so each can add entries or replace those put in before
    // it. Their order therefore counts where two of them set the same register.
    GemraChipsetResetRegisters(Function, registers);
    GemraMediaResetRegisters(Function, registers);
    GemraRegisterMapResetRegisters(Function, registers);
    GemraPacketBufferResetRegisters(Function, registers);
    return registers;
}

// Fills a new device's store. One image goes into both the EEPROM words and the flash, so the two
// agree at the start; the other parts are created once the words are in place.
bool CreateGemraDevice(SimDeviceVisit& V, std::string*)
{
    const std::vector<uint16_t> image = GemraEepromImage(V.Function);
    for (uint32_t word = 0; word < image.size(); word++) {
        Eeprom.SetWord(V, word, image[word]);
    }
    GemraFlashLoadImage(V, image);
    GemraFirmwareCreate(V);
    GemraShadowRamCreate(V);
    if (GemraIsChipsetLan(V.Function)) {
        // The chipset LAN has a flash of its own with two banks, and it starts from the same image
        // as the EEPROM words.
        GemraChipsetLoadImage(V, image);
    }
    GemraOtpCreate(V);
    GemraWriteManageabilityCookie(V);
    V.Dirty = true;
    return true;
}

// What the device store needs to know of this family: its directory name, its reset values, how to
// fill a new device, and its counters.
const SimDeviceFamily GemraFamily = {GemraDirectoryName, GemraResetRegisters, CreateGemraDevice,
                                     nullptr,            nullptr,             SimDeviceCounters(GemraDirectoryName)};

}  // namespace

// What this process keeps of a module-0 function: its registers, and on an adapter's lead
// the state of the board's flash part.
struct SimGemraDeviceState final : SimFunctionStore {
    GemraFlashChipState Flash;
};

namespace {

// The cast holds because visits here come from Session.Kernel.GemraDevices, whose states are
// SimGemraDeviceState. A visit to another family's device must not be passed in.
GemraFlashChipState& FlashOf(SimDeviceVisit& V) { return static_cast<SimGemraDeviceState&>(V.State).Flash; }

// ---- reads ------------------------------------------------------------------------

uint32_t ReadStatus(const SimDeviceVisit& V)
{
    // Bits worked out below are first cleared from the stored value. Without that, a stored 1
    // would come through the final OR and show, for example, a link that is down.
    const uint32_t kept = V.Get(GEMRA_STATUS) & ~(GEMRA_STATUS_FULL_DUPLEX | GEMRA_STATUS_LINK_UP | 0x3u << 2 |
                                                  GEMRA_STATUS_100 | GEMRA_STATUS_1000 | GEMRA_STATUS_REQUESTS);
    // A copper port's link is its PHY's as device control shows it to the MAC; without a
    // PHY the board's link knob alone.
    const GemraPhyLink phy = GemraMacLinkOf(V);
    // Without a link the duplex and speed bits read 0 too. At 1000 full duplex the link, duplex
    // and 1000 bits are set; at 10 neither speed bit is, which is how that speed is told.
    const uint32_t link = !phy.Up ? 0
                                  : GEMRA_STATUS_LINK_UP | (phy.Full ? GEMRA_STATUS_FULL_DUPLEX : 0) |
                                        (phy.Speed == 1000 ? GEMRA_STATUS_1000 : phy.Speed == 100 ? GEMRA_STATUS_100 : 0);
    // The requests bit drops as soon as device control disables the primary, so a driver that sets
    // the disable bit and polls here is done on its first read.
    const uint32_t requests = (V.Get(GEMRA_CTRL) & GEMRA_CTRL_PRIMARY_DISABLE) != 0 ? 0 : GEMRA_STATUS_REQUESTS;
    // The low two bits of the function number tell a driver which port of the adapter it is on.
    return kept | link | requests | GemraMediaStatusStrap(V.Function) |
           uint32_t{V.Function.Function & 3u} << GEMRA_STATUS_FUNCTION_SHIFT;
}

// Builds EECD from the few bits the driver wrote and from the state of the part, so the size,
// grant and present bits cannot go stale in the store.
uint32_t ReadEepromControl(const SimDeviceVisit& V)
{
    const uint32_t written = V.Get(GEMRA_EECD);
    // The grant follows the request bit at once, with no arbitration: a driver that sets the
    // request finds the grant on its next read and loses it when it clears the request.
    const uint32_t request = written & GEMRA_EECD_REQUEST;
    const GemraEepromPart& part = PartOf(V);
    // On the boards whose NVM is their protected flash the size field gives the flash's
    // size (128 bytes shifted by it). The NVM present bit says the hardware found a valid NVM.
    uint32_t partBits = part.ControlBits & ~(V.Function.Gemra.FlashNvmInvalid ? GEMRA_EECD_PRESENT : 0);
    if (HardwareFlash(V.Function)) {
        // The trailing zeros of a power of two are its logarithm: a flash of 2 MiB gives 16384
        // units of 128 bytes, hence field 14. The flash size has to be a power of two for this to
        // hold.
        const uint32_t field = static_cast<uint32_t>(std::countr_zero(GemraProtectedFlash.Bytes / 128));
        partBits = (partBits & ~GEMRA_EECD_SIZE_MASK) | field << GEMRA_EECD_SIZE_SHIFT;
    }
    // The flash-own bit is a separate claim from the flash-present bit: with the shared knob set,
    // a hardware-flash board still shows its flash but no longer says it owns it.
    return (written & (GEMRA_EECD_LINES | GEMRA_EECD_FLASH_WRITE_MASK)) | GemraEepromDataOut(V, part) | request |
           (request != 0 ? GEMRA_EECD_GRANT : 0) | partBits | GEMRA_EECD_AUTO_READ_DONE |
           GemraShadowRamControlBits(V) | GemraChipsetEecBits(V) |
           (HardwareFlash(V.Function) ? GEMRA_EECD_FLASH_PRESENT : 0) |
           (HardwareFlash(V.Function) && !V.Function.Gemra.FlashShared ? GEMRA_EECD_FLASH_OWN : 0);
}

// The Shadow RAM boards' firmware keeps its semaphore in SW_FW_SYNC's upper half: a stuck
// one holds the NVM's bit there for good.
uint32_t FirmwareHeldSync(const SimDeviceVisit& V)
{
    // Reads OR this bit in and writes to SW_FW_SYNC strip it. A driver that reads the register,
    // adds its own bit and writes it back thus leaves no copy of the firmware's bit in the store,
    // and the bit goes away with the knob.
    return V.Function.Gemra.FirmwareSemaphoreStuck && GemraHasShadowRam(V.Function) ? GEMRA_SW_FW_SYNC_FW_NVM : 0;
}

// Answers the registers that no handler in ReadRegister's chain has claimed. Cases either add live
// bits to the stored value or hand the read to a helper; the rest give back what was stored.
uint32_t Answer(SimDeviceVisit& V, uint32_t Offset)
{
    // Fetched before the switch, which matters for the statistics: they are cleared in the default
    // case but must still return the count from before.
    const uint32_t stored = V.Get(Offset);
    switch (Offset) {
    case GEMRA_STATUS:
        return ReadStatus(V);
    case GEMRA_EECD:
        // Where the offset holds FEXTNVM6, the stored value goes out as it is; the computed EECD
        // bits would corrupt it.
        return GemraHasFextnvm6(V.Function) ? stored : ReadEepromControl(V) | GemraRegisterMapEecBits(V.Function);
    case GEMRA_FLA:
        return GemraFlashControlRead(V, FlashOf(V)) | GemraFwUpdateFlaBits(V);
    case GEMRA_EEWR:
        // The older boards' write register finishes each write at once: idle, it shows done.
        return GemraOlderBoardOf(V.Function.DeviceId) != nullptr ? stored | GEMRA_EE_DONE : stored;
    case GEMRA_EEMNGCTL:
        return stored | 0xFu << GEMRA_EEMNGCTL_CONFIG_DONE_SHIFT;  // every port's configuration is done
    case GEMRA_SWSM:
        return SimReadSoftwareSemaphore(V, Offset, GEMRA_SWSM_SMBI);
    case GEMRA_FWSM:
        // A stuck firmware semaphore is shown by adding its bit to the answer. The store is not
        // touched, so the knob can be turned off again.
        return (V.Function.Gemra.FirmwareSemaphoreStuck ? stored | GEMRA_FWSM_HELD : stored) |
               GemraFirmwareModeBits(V) | GemraFirmwareStateBits(V) | (GemraIsChipsetLan(V.Function) ? GEMRA_FWSM_RESET_ALLOWED : 0);
    case GEMRA_SW_FW_SYNC:
        return stored | FirmwareHeldSync(V);
    case GEMRA_HICR:
        return GemraHostInterfaceControlRead(V);
    case GEMRA_ICR:
        // The link is looked at first, so that a change the wire's link knobs made shows.
        GemraMacLinkOf(V);
        // A link change is added to the pending causes from the wire's own record, so it shows
        // even when no handler has raised it as a cause.
        return GemraTakeCauses(V) | (SimWireTakeLinkChange(V) ? GEMRA_ICR_LINK_CHANGE : 0);
    case GEMRA_FLASH_DECODE_FETRU:
        // The row is used without a null check, as visits in this file are made for functions
        // found in the device table.
        return GemraDeviceOf(V.Function.DeviceId)->Model == GemraModel::Fetru
                   ? stored | GEMRA_FLASH_DECODE_BITS | GemraFetruFlash.ConfiguredShift << GEMRA_FLASH_SIZE_FIELD_SHIFT
                   : stored;
    default:
        if (Offset >= GEMRA_STATISTICS_FIRST && Offset < GEMRA_STATISTICS_END) {
            // Statistics clear on read: a counter at 7 answers 7 now and 0 on the next read unless
            // something has counted in between.
            V.Set(Offset, 0);
        }
        return stored;
    }
}

// Requester is the function the access came through (V's for its own registers, another
// of the adapter for a shared one): its knobs decide.
uint32_t ReadRegister(SimDeviceVisit& V, uint32_t Offset, const SimFunction& Requester)
{
    // The one path for register reads, whether from a dword access, a byte range, the indirect
    // window or a VF's look at its parent. Time-driven work is brought up to date first, then the
    // handlers are asked in turn, and Answer has the last word.
    V.Session.Count(RegisterReadCounter);
    GemraQavCatchUp(V);  // frames due by now have left before anything is read
    GemraDmacCatchUp(V);
    // Tested after the catch-ups, so queued frames still leave while the registers read all ones.
    // Using Requester means that one port can fail this way while another still reads the same
    // shared register properly.
    if (Requester.Gemra.RegistersAllOnes) {
        return 0xFFFFFFFF;
    }
    // Comes before the handlers so that none of them takes an offset of the window for a register
    // of its own.
    if (GemraInPacketBufferWindow(V.Function, Offset)) {
        return GemraPacketBufferWindowRead(V, Offset);
    }
    uint32_t value = 0;
    // The first handler that returns true supplies the value and the rest are not called. A new
    // handler whose offsets overlap an earlier one's must go before it, or it will not be reached
    // for them.
    if (GemraFlashFlswAccess(V, FlashOf(V), false, Offset, &value) ||
        GemraFlashLinesAccess(V, FlashOf(V), false, Offset, &value) || GemraOtpRead(V, Offset, &value) ||
        GemraFwUpdateRead(V, PartWords, Offset, &value) || GemraThermalRead(V, Offset, &value) ||
        GemraFirmwareLoadRead(V, Offset, &value) ||
        GemraPhyMacRegisterRead(V, Offset, &value) || GemraFamiliesRead(V, Offset, &value) ||
        GemraMailboxRead(V, Offset, &value) || GemraTimesyncRead(V, Offset, &value) ||
        GemraMediaRead(V, Offset, &value) || GemraMphyRead(V, Offset, &value) ||
        GemraDescriptorCacheRead(V, Offset, &value) || GemraInterruptsRead(V, Offset, &value) ||
        GemraEeeRead(V, Offset, &value) || GemraShadowRamRead(V, Offset, &value) ||
        GemraSecurityRead(V, Offset, &value) || GemraManageabilityRead(V, Offset, &value) ||
        GemraCircuitBreakerRead(V, Offset, &value) || GemraPacketBufferRead(V, Offset, &value)) {
        return value;
    }
    return Answer(V, Offset);
}

// ---- writes -----------------------------------------------------------------------

void WriteControl(SimDeviceVisit& V, uint32_t Value)
{
    // A device reset builds the new register set on the side, carries over what must survive, and
    // swaps it in with one Replace. The hooks for the PHY, the chipset and the families run after
    // that, on the new registers.
    if ((Value & GEMRA_CTRL_DEVICE_RESET) != 0) {
        V.Session.Count(DeviceResetCounter);
        SimRegisterValues registers = GemraResetRegisters(V.Function);
        const SimRegisterValues& now = V.Registers().Values();
        // The register map is ordered by key, so this walk from EepromRegisters to the end copies
        // the EEPROM words and the other state kept up there. Without it, a reset would wipe the
        // NVM.
        for (auto word = now.lower_bound(EepromRegisters); word != now.end(); ++word) {
            registers[word->first] = word->second;
        }
        // These run before Replace, while V still holds the old registers to copy from.
        GemraMediaKeepOverReset(V, registers);
        GemraEeeKeepOverReset(V, registers);
        GemraDmacKeepOverReset(V, registers);
        // A register that the knob holds fast keeps its value over the reset as well, just as
        // WriteRegister refuses to change it.
        if (const uint32_t stuck = V.Function.Gemra.StuckRegister; stuck != 0) {
            registers[stuck] = V.Get(stuck);
        }
        // Device control itself comes up at its reset value where the generation has one.
        const auto control = registers.find(GEMRA_CTRL);
        // Whether control has a reset value, and which, is noted before the map is moved into the
        // store; after the move the iterator must not be used.
        const bool controlReset = control != registers.end();
        const uint32_t resetControl = controlReset ? control->second : 0;
        V.Registers().Replace(std::move(registers));
        // Has to follow Replace, or what the reload puts into the registers would be overwritten
        // by the reset values.
        GemraShadowRamReload(V, PartWords);
        // The hooks see the value as written, reset bit included. Control is then set to its reset
        // value, so the other bits of the write do not stay.
        if (controlReset) {
            GemraPhyControlWritten(V, Value);
            GemraChipsetControlWritten(V, Value);
            GemraFamiliesControlWritten(V, Value);
            V.Set(GEMRA_CTRL, resetControl);
            return;
        }
    }
    // Reached with the reset bit set on generations without a reset value for control; there the
    // written value stays, less the power-down bit.
    if ((Value & GEMRA_CTRL_DEVICE_RESET) != 0) {
        Value &= ~GEMRA_CTRL_PHY_POWER_DOWN;  // the reset powers the PHY up again
    }
    // The hooks run before control is stored, so the previous value is still in the register file
    // for comparison when they start.
    GemraPhyControlWritten(V, Value);
    GemraChipsetControlWritten(V, Value);
    GemraFamiliesControlWritten(V, Value);
    // Both reset bits clear themselves within the write, so a driver that polls for the end of a
    // reset sees it on its first read.
    V.Set(GEMRA_CTRL, Value & ~(GEMRA_CTRL_DEVICE_RESET | GEMRA_CTRL_LINK_RESET));
}

// The board's PHY answers at its address (gemra_phy); any other address, or no PHY,
// answers the error bit.
void WriteMdiControl(SimDeviceVisit& V, uint32_t Value)
{
    // An MDI transaction runs to its end within this write. The ready bit is set on each path out,
    // so a driver's poll does not have to wait, and the error bit alone tells that nobody
    // answered.
    const uint32_t address = (Value >> GEMRA_MDIC_ADDRESS_SHIFT) & 0x1F;
    const uint8_t reg = static_cast<uint8_t>((Value >> GEMRA_MDIC_REGISTER_SHIFT) & 0x1F);
    // Keeps the operation, address and register fields for the answer and drops old status and
    // data, which the paths below put in afresh.
    const uint32_t command = Value & ~(GEMRA_MDIC_READY | GEMRA_MDIC_ERROR | 0xFFFFu);
    if (!GemraPhyAnswersAt(V, address) || V.Function.Gemra.PhyAbsent || !GemraAnswersOnMdi(V.Function) ||
        !GemraChipsetPhyOnMdio(V)) {
        V.Session.Count(PhyRefusedCounter);
        V.Set(GEMRA_MDIC, command | GEMRA_MDIC_READY | GEMRA_MDIC_ERROR);
        return;
    }
    uint32_t data = Value & 0xFFFF;
    // A powered-down PHY answers without an error but with data 0, and a write to it is lost. This
    // differs from an absent PHY, which sets the error bit.
    if (GemraPhyPoweredDown(V)) {
        V.Set(GEMRA_MDIC, command | GEMRA_MDIC_READY);
        return;
    }
    // Read wins if both operation bits are set. With neither set, the PHY is left alone and the
    // written data comes back unchanged.
    if ((Value & GEMRA_MDIC_READ) != 0) {
        V.Session.Count(PhyReadCounter);
        data = GemraPhyRead(V, reg);
    } else if ((Value & GEMRA_MDIC_WRITE) != 0) {
        V.Session.Count(PhyWriteCounter);
        GemraPhyWrite(V, reg, static_cast<uint16_t>(data));
    }
    V.Set(GEMRA_MDIC, command | GEMRA_MDIC_READY | data);
}

// The EEPROM reset bit (self-clearing) reloads receive address 0 as the auto-read does.
void WriteExtendedControl(SimDeviceVisit& V, uint32_t Value)
{
    // The full set of reset values is worked out, but just the two dwords of receive address 0 are
    // taken from it; the driver's other settings survive this smaller reset.
    if ((Value & GEMRA_CTRL_EXT_EE_RST) != 0) {
        V.Session.Count(EepromReloadCounter);
        const uint32_t address = ReceiveAddressBaseOf(V.Function);
        for (const auto& [offset, value] : GemraResetRegisters(V.Function)) {
            if (offset == address || offset == address + 4) {
                V.Set(offset, value);
            }
        }
    }
    // The bit is stripped before storing, so the reload already reads as finished.
    V.Set(GEMRA_CTRL_EXT, Value & ~GEMRA_CTRL_EXT_EE_RST);
}

// Drops a write to a read-only register and counts it, so that a test can see a driver writing
// where it has no effect.
void IgnoreWrite(SimDeviceVisit& V, uint32_t) { V.Session.Count(ReadOnlyCounter); }

// Declared ahead because WriteIndirectCommand calls it, while its own table of acting registers
// contains WriteIndirectCommand.
void WriteRegister(SimDeviceVisit& V, uint32_t At, uint32_t Value);

// The chipset LAN carries out an indirect command on the register the offset names at
// once; the other boards have no such window and keep what is written.
void WriteIndirectCommand(SimDeviceVisit& V, uint32_t Value)
{
    // The driver sets the offset, and for a write the data, before it writes the command. Other
    // command values are stored without the done bit.
    if (GemraIsChipsetLan(V.Function) && (Value == GEMRA_INDIRECT_READ || Value == GEMRA_INDIRECT_WRITE)) {
        const uint32_t target = V.Get(GEMRA_INDIRECT_OFFSET);
        uint32_t value = 0;
        if (Value == GEMRA_INDIRECT_READ) {
            // The circuit breaker is asked first because its block lies over MAC offsets in this
            // window. Whatever it does not claim is read like a direct access, with the same
            // counting and side effects.
            V.Set(GEMRA_INDIRECT_READ_DATA, GemraCircuitBreakerWindowRead(V, target, &value)
                                                ? value
                                                : ReadRegister(V, target, V.Function));
        } else if (!GemraCircuitBreakerWindowWritten(V, target, V.Get(GEMRA_INDIRECT_WRITE_DATA))) {
            WriteRegister(V, target, V.Get(GEMRA_INDIRECT_WRITE_DATA));
        }
        // The done bit goes into the stored command, so a poll of the command register succeeds at
        // once.
        Value |= GEMRA_INDIRECT_DONE;
    }
    V.Set(GEMRA_INDIRECT_COMMAND, Value);
}

// Pairs a register with the handler that takes over its write. The handler must store the value
// itself, since WriteRegister returns right after calling it.
struct ActingRegister {
    uint32_t Offset;
    void (*Write)(SimDeviceVisit& V, uint32_t Value);
};
// Plain function pointers suffice, as the lambdas capture nothing. The table is searched from the
// top after the feature handlers, so an offset claimed by one of those does not get here.
constexpr ActingRegister ActingRegisters[] = {
    {GEMRA_CTRL, WriteControl},
    {GEMRA_STATUS, IgnoreWrite},
    {GEMRA_CTRL_EXT, WriteExtendedControl},
    {GEMRA_MDIC, WriteMdiControl},
    {GEMRA_EECD, [](SimDeviceVisit& V, uint32_t Value) { WriteEepromControl(V, FlashOf(V), Value); }},
    {GEMRA_EERD, WriteEepromRead},
    {GEMRA_EEWR, WriteEepromWrite},
    {GEMRA_FLA, [](SimDeviceVisit& V, uint32_t Value) { GemraFlashControlWritten(V, FlashOf(V), Value); }},
    {GEMRA_SWSM, [](SimDeviceVisit& V, uint32_t Value) { V.Set(GEMRA_SWSM, Value & 0x3); }},
    {GEMRA_FWSM, IgnoreWrite},
    {GEMRA_SW_FW_SYNC, [](SimDeviceVisit& V, uint32_t Value) { V.Set(GEMRA_SW_FW_SYNC, Value & ~FirmwareHeldSync(V)); }},
    {GEMRA_HICR, GemraHostInterfaceControlWritten},
    {GEMRA_INDIRECT_COMMAND, WriteIndirectCommand},
    {GEMRA_SRWR, [](SimDeviceVisit& V, uint32_t Value) { GemraShadowRamWordWritten(V, PartWords, Value); }},
};

// The one path for register writes. The offset is translated, stuck registers are refused, and
// then the handlers are asked from the special to the general; a value that nobody claims is
// simply stored.
void WriteRegister(SimDeviceVisit& V, uint32_t At, uint32_t Value)
{
    V.Session.Count(RegisterWriteCounter);
    // Done first because the tests below must all look at the translated offset and not at the one
    // the driver used.
    const uint32_t Offset = GemraFamiliesWriteOffset(V.Function, At);
    // The driver gets no error from a stuck register; the write shows up in the read-only counter
    // alone.
    if (GemraRegisterStuck(V, Offset)) {
        V.Session.Count(ReadOnlyCounter);
        return;
    }
    if (GemraInPacketBufferWindow(V.Function, Offset)) {
        GemraPacketBufferWindowWritten(V, Offset, Value);
        return;
    }
    // What was due before this write is settled under the old register values, before the write
    // can change them.
    GemraQavCatchUp(V);
    GemraDmacCatchUp(V);
    // This call looks at the write without claiming it, so the handlers below still get their
    // turn.
    GemraQavNoteWrite(V, Offset, Value);
    // The first handler to return true ends the write. The two flash calls take a pointer because
    // the same functions also serve reads, where they fill the value in.
    if (GemraFlashFlswAccess(V, FlashOf(V), true, Offset, &Value) ||
        GemraFlashLinesAccess(V, FlashOf(V), true, Offset, &Value) || GemraOtpWritten(V, Offset, Value) ||
        GemraFwUpdateWritten(V, Offset, Value) || GemraThermalWritten(V, Offset, Value) ||
        GemraFirmwareLoadWritten(V, Offset, Value) || GemraLanRegisterWrite(V, Offset, Value) ||
        GemraInterconnectWritten(V, Offset, Value) || GemraChipsetStatusWritten(V, Offset, Value) ||
        GemraPacketBufferWritten(V, Offset, Value) || GemraMailboxWritten(V, Offset, Value) ||
        GemraTimesyncWritten(V, Offset, Value) || GemraMediaWritten(V, Offset, Value) ||
        GemraMphyWritten(V, Offset, Value) || GemraInterruptsWritten(V, Offset, Value) ||
        GemraWakeUpWritten(V, Offset, Value) || GemraDmacWritten(V, Offset, Value) ||
        GemraCircuitBreakerWritten(V, Offset, Value) ||
        GemraSecurityWritten(V, Offset, Value)) {
        return;
    }
    // A dword write touches all four bytes, hence the mask 0xF. Narrower writes reach the
    // controller through GemraChipsetFlashAccess instead, where bytes left unwritten cannot clear
    // status bits.
    if (GemraInChipsetFlash(V.Function, Offset)) {
        GemraChipsetFlashWritten(V, FlashOf(V), Offset, Value, 0xF);
        return;
    }
    // Comes before the acting registers, so a family can take over one of them, such as device
    // control, with its own behaviour.
    if (GemraFamiliesWritten(V, Offset, Value)) {
        return;
    }
    for (const ActingRegister& acting : ActingRegisters) {
        if (acting.Offset == Offset) {
            acting.Write(V, Value);
            return;
        }
    }
    // Asked last, when neither a feature nor an acting register has taken the offset.
    if (GemraRegisterMapWritten(V, Offset, Value)) {
        return;
    }
    V.Set(Offset, Value);
}

}  // namespace

// Null for a device ID outside the table, which callers that may meet other devices must check.
// The index is built on the first call and then shared.
const GemraDeviceRow* GemraDeviceOf(uint16_t DeviceId)
{
    static const SimRowIndex byId(GemraDevices, &GemraDeviceRow::DeviceId);
    return byId.Find(DeviceId);
}

// Also handed to the adapter helpers as the test for which functions belong to this family.
// Passing it is what allows GemraDeviceOf to be used without a null check elsewhere in this file.
bool IsGemraFunction(const SimFunction& Function)
{
    return Function.VendorId == GEMRA_VENDOR && GemraDeviceOf(Function.DeviceId) != nullptr;
}

// Builds the image in layers: blank words, then the address and fixed words, then what the
// features add, with the checksums last because they cover the layers before them.
std::vector<uint16_t> GemraEepromImage(const SimFunction& Function)
{
    // Words past the checksum stay 0xFFFF as on an erased part, while those the checksum covers
    // start at 0.
    std::vector<uint16_t> image(GEMRA_EEPROM_WORDS, 0xFFFF);
    std::fill(image.begin(), image.begin() + GEMRA_EEPROM_CHECKSUM_WORD, 0);
    const std::array<uint8_t, 6> mac = SimStationAddress(Function.Mac);
    for (uint16_t i = 0; i < 3; i++) {
        // Each word holds two address bytes, the earlier one in its low half: bytes 0x02 and 0x11
        // become 0x1102.
        image[i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
    }
    image[GEMRA_EEPROM_LED_WORD] = GEMRA_EEPROM_LED_DEFAULT;
    // Null means the function has no flash part, and the size word then stays 0.
    if (const GemraFlashPart* flash = GemraFlashPartOf(Function)) {
        image[GEMRA_EEPROM_FLASH_SIZE_WORD] = static_cast<uint16_t>(flash->ConfiguredShift << GEMRA_FLASH_SIZE_FIELD_SHIFT);
    }
    image[GEMRA_EEPROM_PBA_WORDS[0]] = 0xE123;  // the part number as eight hexadecimal digits
    image[GEMRA_EEPROM_PBA_WORDS[1]] = 0x4005;
    if (Function.Gemra.Eeprom == SimEepromKind::Spi16) {
        image[GEMRA_EEPROM_SIZE_WORD] = GEMRA_EEPROM_SIZE_WORD_SPI16;
    }
    // These edit the image in place, so they have to come before the checksum of block 0 is taken.
    GemraAddMngSections(Function, image);
    GemraAddFlashLayout(Function, image);
    GemraAddThermalTable(Function, image);
    GemraAddSignatureWords(Function, image);
    // Stores the word that brings the block to the required sum, with 16-bit wrap-around: if the
    // words add up to 0x1234, it stores the required sum less 0x1234. First is where the block
    // starts.
    const auto checksum = [&](uint32_t First) {
        uint16_t sum = 0;
        for (uint32_t word = First; word < First + GEMRA_EEPROM_CHECKSUM_WORD; word++) {
            sum = static_cast<uint16_t>(sum + image[word]);
        }
        image[First + GEMRA_EEPROM_CHECKSUM_WORD] = static_cast<uint16_t>(GEMRA_EEPROM_CHECKSUM_SUM - sum);
    };
    // Kavro keeps a block of its own per port, each with the port's address and checksum.
    if (GemraDeviceOf(Function.DeviceId)->Model == GemraModel::Kavro) {
        // Starts at port 1 because port 0 uses the block at the start of the image, whose checksum
        // is set at the end.
        for (uint32_t port = 1; port < 4; port++) {
            const uint32_t first = GEMRA_KAVRO_PORT_BLOCKS[port];
            // Clears the port's block up to its checksum word, so anything an earlier layer put
            // there is gone.
            std::fill(image.begin() + first, image.begin() + first + GEMRA_EEPROM_CHECKSUM_WORD, 0);
            for (uint16_t i = 0; i < 3; i++) {
                image[first + i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
            }
            // The port number is added to the last address byte, which is the word's high half:
            // 0x5544 becomes 0x5744 for port 2. An overflow is cut off by the cast, so the byte
            // before it does not change.
            image[first + 2] = static_cast<uint16_t>(image[first + 2] + (port << 8));
            checksum(first);
        }
    }
    checksum(0);
    return image;
}

// Written as a subtraction because Offset + Length could wrap in 64 bits; the first test makes
// sure the subtraction itself cannot.
bool GemraInRegisterWindow(uint64_t Offset, uint64_t Length)
{
    return Offset < GEMRA_REGISTER_WINDOW && Length <= GEMRA_REGISTER_WINDOW - Offset;
}

// Entry for one aligned dword. It finds the function that holds the register, visits that device,
// and delivers the frames afterwards.
bool GemraAccessRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                         uint32_t* Value, std::string* Error)
{
    // A misaligned offset or one outside the window is refused and counted before a device is
    // visited.
    if (!GemraInRegisterWindow(Offset, 4) || Offset % 4 != 0) {
        return SimRefuseAccess(Session, RefusedCounter, Value, sizeof(*Value), Write);
    }
    // The packet buffer behind the older generations' window is each function's own.
    const SimFunction& owner = GemraInPacketBufferWindow(Function, Offset)
                                   ? Function
                                   : SimRegisterOwner(Session.Host, Function, Offset, SharedRegisters, IsGemraFunction);
    // The visit is to the register's owner, but reads also get Function, the port that asked, so
    // that its own all-ones knob decides the answer.
    const bool done = SimAccessDeviceRegister(
        Session.Kernel.GemraDevices, GemraFamily, Session, owner, Write, Offset, Value, Error,
        [&](SimDeviceVisit& V, uint32_t At) { return ReadRegister(V, At, Function); }, WriteRegister);
    // Delivery waits until the visit above has ended, so that a peer's visit is not opened inside
    // this device's own.
    if (Write) {
        GemraLanDeliver(Session);  // frames the write sent down a cable, each in its peer's visit
    }
    return done;
}

int32_t GemraDriverRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                            uint32_t* Value)
{
    // With memory decoding off, the access counts as undecoded and the driver still gets OK: it
    // has to tell from the value, not from the status.
    if (!SimMemorySpaceEnabled(Session, Function)) {
        SimUndecodedAccess(Session, UndecodedCounter, reinterpret_cast<uint8_t*>(Value), sizeof(*Value), Write);
        return DRIVER_STATUS_OK;
    }
    return GemraAccessRegister(Session, Function, Write, Offset, Value) ? DRIVER_STATUS_OK : DRIVER_STATUS_IO;
}

// Returns true when the access was dealt with, including one that was not decoded, and false when
// the offset belongs to neither window.
bool GemraAccessBar0(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                     uint64_t Length, bool Write)
{
    const bool inWindows = Offset < GEMRA_REGISTER_WINDOW + uint64_t{GEMRA_FLASH_WINDOW};
    if (inWindows && !SimMemorySpaceEnabled(Session, Function)) {
        SimUndecodedAccess(Session, UndecodedCounter, Bytes, Length, Write);
        return true;
    }
    // One dword takes the register road, where the adapter's shared registers are found.
    if (Length == 4 && Offset % 4 == 0 && GemraInRegisterWindow(Offset, Length)) {
        // Copied both ways because Bytes need not be aligned for a dword. The first copy carries
        // the value of a write in, the second the result of a read out.
        uint32_t value = 0;
        std::memcpy(&value, Bytes, sizeof(value));
        GemraAccessRegister(Session, Function, Write, static_cast<uint32_t>(Offset), &value);
        std::memcpy(Bytes, &value, sizeof(value));
        return true;
    }
    // The flash test next to this checks Length against the window before it subtracts, so a large
    // length cannot wrap round.
    const bool registers = GemraInRegisterWindow(Offset, Length);
    // fetru decodes its flash behind the registers (register 0x5BBC says so).
    const bool flash = GemraDeviceOf(Function.DeviceId)->Model == GemraModel::Fetru &&
                       Offset >= GEMRA_REGISTER_WINDOW && Length <= GEMRA_FLASH_WINDOW &&
                       Offset - GEMRA_REGISTER_WINDOW <= GEMRA_FLASH_WINDOW - Length;
    if (!registers && !flash) {
        return false;
    }
    if (flash) {
        return GemraAccessFlashWindow(Session, Function, Offset - GEMRA_REGISTER_WINDOW, Bytes, Length, Write);
    }
    // The chipset flash controller takes its 16-bit halves as they are written.
    if (GemraInChipsetFlash(Function, static_cast<uint32_t>(Offset))) {
        // Goes to the controller with its exact bytes. Widening a 16-bit access to a dword would
        // also touch the neighbouring half, where writing a 1 clears a status bit.
        SimAccessDevice(Session.Kernel.GemraDevices, GemraFamily, Session, Function, Bytes, Length, Write, nullptr,
                        [&](SimDeviceVisit& V) { GemraChipsetFlashAccess(V, FlashOf(V), Offset, Bytes, Length, Write); });
        return true;
    }
    // Other sizes and alignments are split into dwords that pass through the same read and write
    // handlers, within one visit.
    SimAccessDevice(Session.Kernel.GemraDevices, GemraFamily, Session, Function, Bytes, Length, Write, nullptr,
                    [&](SimDeviceVisit& V) {
                        SimAccessByteRange(
                            Offset, Bytes, Length, Write, [&](uint32_t Dword) { return ReadRegister(V, Dword, Function); },
                            [&](uint32_t Dword, uint32_t Value) { WriteRegister(V, Dword, Value); });
                    });
    // Frames go out once, after the whole range has been written.
    if (Write) {
        GemraLanDeliver(Session);
    }
    return true;
}

// Offset counts from the start of the flash here, not from the BAR; callers have subtracted the
// register window where there is one.
bool GemraAccessFlashWindow(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                            uint64_t Length, bool Write)
{
    // The flash is the adapter's, held by its lead function.
    const SimFunction& owner = AdapterLead(Session.Host, Function, IsGemraFunction);
    // Visiting the lead means that the ports of an adapter work on one flash state and see each
    // other's commands.
    SimAccessDevice(Session.Kernel.GemraDevices, GemraFamily, Session, owner, Bytes, Length, Write, nullptr,
                    [&](SimDeviceVisit& V) { GemraFlashWindowAccess(V, FlashOf(V), Offset, Bytes, Length, Write); });
    return true;
}

// Serves BARs that may hold a flash: the older chipset boards' controller first, then a flash
// window. False tells the caller that the range is in neither.
bool GemraAccessBar(SimSession& Session, const SimFunction& Function, uint32_t Bar, uint64_t Offset, uint8_t* Bytes,
                    uint64_t Length, bool Write)
{
    if (GemraInChipsetFlashBar(Function, Bar, Offset, Length)) {
        if (!SimMemorySpaceEnabled(Session, Function)) {
            SimUndecodedAccess(Session, UndecodedCounter, Bytes, Length, Write);
            return true;
        }
        SimAccessDevice(Session.Kernel.GemraDevices, GemraFamily, Session, Function, Bytes, Length, Write, nullptr,
                        [&](SimDeviceVisit& V) {
                            // Adding GEMRA_CFC turns the offset within this BAR into the BAR 0
                            // offset that the controller code works with.
                            GemraChipsetFlashAccess(V, FlashOf(V), GEMRA_CFC + Offset, Bytes, Length, Write);
                        });
        return true;
    }
    const std::optional<SimBar>& bar = Function.Bars[Bar];
    const bool windowed = GemraDeviceOf(Function.DeviceId)->Model == GemraModel::Fespo || HardwareFlash(Function);
    // The order of the tests matters: the BAR must exist before its size is read, and Length must
    // fit before it is subtracted from that size.
    const bool flashBar = Bar == GEMRA_FLASH_BAR && windowed && bar && Length <= bar->Size && Offset <= bar->Size - Length;
    if (!flashBar) {
        return false;
    }
    if (!SimMemorySpaceEnabled(Session, Function)) {
        SimUndecodedAccess(Session, UndecodedCounter, Bytes, Length, Write);
        return true;
    }
    return GemraAccessFlashWindow(Session, Function, Offset, Bytes, Length, Write);
}

namespace {

// A parent's register as its driver reads it, for what its VFs see of it.
uint32_t ParentRegister(SimDeviceVisit& V, uint32_t Offset) { return ReadRegister(V, Offset, V.Function); }

}  // namespace

// A VF has no device of its own here: its accesses run in a visit to the parent, on the parent's
// registers, with the VF number and BAR telling whose view it is.
bool GemraAccessVfWindow(SimSession& Session, const GemraVfWindow& Window, uint64_t Offset, uint8_t* Bytes,
                         uint64_t Length, bool Write)
{
    const bool done = SimAccessDevice(
        Session.Kernel.GemraDevices, GemraFamily, Session, *Window.Parent, Bytes, Length, Write, nullptr,
        [&](SimDeviceVisit& V) {
            // Reads also get ParentRegister, so that a VF can be shown a parent's register with
            // the live bits ReadRegister adds.
            SimAccessByteRange(
                Offset, Bytes, Length, Write,
                [&](uint32_t Dword) { return GemraVfRead(V, Window.Vf, Window.Bar, Dword, ParentRegister); },
                [&](uint32_t Dword, uint32_t Value) { GemraVfWrite(V, Window.Vf, Window.Bar, Dword, Value); });
        });
    if (Write) {
        GemraLanDeliver(Session);  // a VF's frames leave through its parent's port
    }
    return done;
}

namespace {

constexpr SimConfigCsrWindow CsrWindow = {GEMRA_CONFIG_CSR_ADDRESS, GEMRA_CONFIG_CSR_DATA, GEMRA_CSR_ENABLE};

// Function must be one of this family's, since its row is used without a check.
bool HasCsrWindow(const SimFunction& Function) { return GemraDeviceOf(Function.DeviceId)->Model == GemraModel::Fetru; }

}  // namespace

// Lets a write to the address and data pair in configuration space reach a register. It goes
// through GemraAccessRegister, so shared registers find their owner, and memory decoding is not
// asked about on this path.
void GemraConfigWritten(SimSession& Session, const SimFunction& Function, std::array<uint8_t, 4096>& Space,
                        uint32_t Dword)
{
    if (HasCsrWindow(Function)) {
        SimConfigCsrWritten(CsrWindow, Space, Dword, [&](bool Write, uint32_t Offset, uint32_t* Value) {
            GemraAccessRegister(Session, Function, Write, Offset, Value);
        });
    }
}

// The read side of the same pair, with the same limits on the offset: misaligned or out of the
// window is refused.
void GemraConfigRead(SimSession& Session, const SimFunction& Function, std::array<uint8_t, 4096>& Space,
                     uint32_t Dword)
{
    if (HasCsrWindow(Function)) {
        SimConfigCsrRead(CsrWindow, Space, Dword, [&](bool Write, uint32_t Offset, uint32_t* Value) {
            GemraAccessRegister(Session, Function, Write, Offset, Value);
        });
    }
}

// Attaches the device if need be and runs Do in a visit to it. If attaching fails, Do is not run
// and the result is false.
bool GemraVisitDevice(SimSession& Session, const SimFunction& Function, std::string* Error,
                      const std::function<void(SimDeviceVisit&)>& Do)
{
    SimGemraDeviceState* state = AttachDevice(Session.Kernel.GemraDevices, GemraFamily, Session, Function, Error);
    return state != nullptr && VisitDevice(*state, Session, Function, Error, Do);
}

// A power cycle depends on the board: Shadow RAM boards have their own, the chipset LAN goes back
// to its reset registers, and the rest succeed without a change.
bool GemraReboot(SimSession& Session, const SimFunction& Function, std::string* Error)
{
    if (GemraHasShadowRam(Function)) {
        return GemraVisitDevice(Session, Function, Error,
                                [](SimDeviceVisit& V) { GemraFwUpdatePowerCycle(V, PartWords); });
    }
    if (!GemraIsChipsetLan(Function)) {
        return true;  // the other boards keep their registers, as they always did
    }
    return GemraVisitDevice(Session, Function, Error, [](SimDeviceVisit& V) {
        // Unlike the device reset in WriteControl, this calls no keep hooks, so media, EEE and
        // DMAC state is not carried over; the keys from EepromRegisters up are.
        SimRegisterValues registers = GemraResetRegisters(V.Function);
        const SimRegisterValues& now = V.Registers().Values();
        for (auto word = now.lower_bound(EepromRegisters); word != now.end(); ++word) {
            registers[word->first] = word->second;
        }
        // With this mark gone, the flash takes program and erase cycles again. It has to be erased
        // after the copy above and before Replace.
        registers.erase(GEMRA_CHIPSET_POWER_LOST);
        V.Registers().Replace(std::move(registers));
        V.Dirty = true;
    });
}

}  // namespace sim
