// The simulated module-3 device: every register access of a pavil or Pemra function lands
// here, under the device's lock, on a register file that lives in the host directory (the
// device store of sim/core). One read handler and one write handler switch over the
// registers that act; the rest keep what is written. The EEPROM image lives in the same
// file above every BAR, so that the journal carries its writes too.
#include "sim/tolva/tolva_device.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "sim/core/adapter_shared_registers.h"
#include "sim/core/config_csr_window.h"
#include "sim/core/device_store.h"
#include "sim/core/eeprom_registers.h"
#include "sim/core/link_partner.h"
#include "sim/core/memory_space.h"
#include "sim/core/row_index.h"
#include "sim/sim_drivers.h"
#include "sim/tolva/tolva_bypass.h"
#include "sim/tolva/tolva_eewr_stall.h"
#include "sim/tolva/tolva_flash.h"
#include "sim/tolva/tolva_flow_steering.h"
#include "sim/tolva/tolva_hardware_filters.h"
#include "sim/tolva/tolva_knobs.h"
#include "sim/tolva/tolva_hardware_ipsec.h"
#include "sim/tolva/tolva_ipsec.h"
#include "sim/tolva/tolva_hardware_eeprom.h"
#include "sim/tolva/tolva_hardware_flash.h"
#include "sim/tolva/tolva_hardware_hic.h"
#include "sim/tolva/tolva_hic_fw.h"
#include "sim/tolva/tolva_interrupts.h"
#include "sim/tolva/tolva_wakeup.h"
#include "sim/tolva/tolva_mailbox.h"
#include "sim/tolva/tolva_memory_windows.h"
#include "sim/tolva/tolva_hardware_memory_windows.h"
#include "sim/tolva/tolva_lan.h"
#include "sim/tolva/tolva_loopback.h"
#include "sim/tolva/tolva_rx_queue.h"
#include "sim/tolva/tolva_hardware_phy.h"
#include "sim/tolva/tolva_penko.h"
#include "sim/tolva/tolva_penkoem.h"
#include "sim/tolva/tolva_phy_bus.h"
#include "sim/tolva/tolva_pesvo_device.h"
#include "sim/tolva/tolva_hardware_shadow.h"
#include "sim/tolva/tolva_shadow_ram.h"
#include "sim/tolva/tolva_pesvo_nvm.h"
#include "sim/tolva/tolva_register_map.h"
#include "sim/tolva/tolva_timesync.h"

namespace sim {

namespace {

// The EEPROM image, above every BAR.
constexpr uint32_t EepromRegisters = 0x80000000;
// The SPI EEPROM's side of the bit-bang lines, kept above the EEPROM so the journal
// carries it: the bits of the byte period so far, the byte coming in and the one going
// out, the bytes of the command so far, its opcode and address, the write-enable latch.
constexpr uint32_t SpiRegisters = 0xFFFFFF00;
constexpr uint32_t SpiBits = SpiRegisters + 0x0;
constexpr uint32_t SpiIncoming = SpiRegisters + 0x4;
constexpr uint32_t SpiOutgoing = SpiRegisters + 0x8;
constexpr uint32_t SpiBytes = SpiRegisters + 0xC;
constexpr uint32_t SpiOpcode = SpiRegisters + 0x10;
constexpr uint32_t SpiAddress = SpiRegisters + 0x14;
constexpr uint32_t SpiWriteEnabled = SpiRegisters + 0x18;
constexpr uint32_t SpiDataOut = SpiRegisters + 0x1C;
constexpr uint32_t SpiWritten = SpiRegisters + 0x20;   // the write command stored a byte
constexpr uint32_t SpiBusyLow = SpiRegisters + 0x24;   // the write cycle's end on the host clock
constexpr uint32_t SpiBusyHigh = SpiRegisters + 0x28;
// The host clock of the last word read through EERD (kept only for the late-presence knob).
constexpr uint32_t EepromReadAtLow = SpiRegisters + 0x2C;
constexpr uint32_t EepromReadAtHigh = SpiRegisters + 0x30;

constexpr std::string_view RegisterReadCounter = "tolva.registers.read";
constexpr std::string_view RegisterWriteCounter = "tolva.registers.write";
constexpr std::string_view RefusedCounter = "tolva.registers.refused";
constexpr std::string_view UndecodedCounter = "tolva.registers.undecoded";
constexpr std::string_view ReadOnlyCounter = "tolva.registers.read_only";
constexpr std::string_view EepromReadCounter = "tolva.eeprom.read";
constexpr std::string_view EepromWriteCounter = "tolva.eeprom.write";
constexpr std::string_view EepromRefusedCounter = "tolva.eeprom.refused";
constexpr std::string_view EepromProtectedCounter = "tolva.eeprom.write_protected";
constexpr std::string_view EepromBusyCounter = "tolva.eeprom.busy_ignored";
constexpr std::string_view DeviceResetCounter = "tolva.resets.device";
constexpr std::string_view LinkResetCounter = "tolva.resets.link";
constexpr std::string_view FlashReadCounter = "tolva.flash.read";
constexpr std::string_view SpiCommandCounter = "tolva.spi.commands";

constexpr SimEepromRegion Eeprom = {EepromRegisters,
                                    TOLVA_EEPROM_WORDS,
                                    {TOLVA_EE_START, TOLVA_EE_DONE, TOLVA_EE_ADDRESS_SHIFT, TOLVA_EE_ADDRESS_MASK,
                                     TOLVA_EE_DATA_SHIFT},
                                    EepromReadCounter,
                                    EepromWriteCounter,
                                    EepromRefusedCounter};

// A word as the device answers it: the checksum knob spoils the checksum word.
uint16_t EepromWord(const SimDeviceVisit& V, uint32_t Word)
{
    const uint16_t word = Eeprom.Word(V, Word);
    if (Word != TOLVA_EEPROM_CHECKSUM_WORD) {
        return word;
    }
    const bool broken = SimAdapterKnob(V.Session.Host, V.Function, IsTolvaFunction,
                                       [](const SimFunction& F) { return F.Tolva.ChecksumBroken; });
    return broken ? word ^ 0x0101 : word;
}

// The words the EEPROM registers reach: the part's, or the Shadow RAM's of an NVM in flash.
uint32_t NvmWords(const SimHost& Host, const SimFunction& Function)
{
    const SimFunction& lead = AdapterLead(Host, Function, IsTolvaFunction);
    return TolvaNvmInFlash(lead) ? TOLVA_SHADOW_WORDS : TolvaEepromPartOf(lead).Words;
}

// pavil and Pemra decode their flash behind the registers.
bool HasFlashWindow(const SimFunction& Function)
{
    const TolvaModel model = TolvaModelOf(Function.DeviceId);
    return model == TolvaModel::Pavil || model == TolvaModel::Pemra;
}

// pavil and Pemra have a mailbox to their virtual functions.
bool HasMailbox(const SimFunction& Function) { return HasFlashWindow(Function); }

// The write-protect knob of the adapter: the part takes no write, whichever road it came.
bool WriteProtected(const SimDeviceVisit& V)
{
    return SimAdapterKnob(V.Session.Host, V.Function, IsTolvaFunction,
                          [](const SimFunction& F) { return F.Tolva.EepromWriteProtected; });
}

// The adapter's EEPROM interface (its bit-banged lines too) and semaphores, held by its
// lead function for all of them.
constexpr uint32_t SharedRegisters[] = {TOLVA_EEC,  TOLVA_EERD, TOLVA_EEWR,        TOLVA_SWSM,
                                        TOLVA_FWSM, TOLVA_FLA,  TOLVA_FLOP,        TOLVA_SW_FW_SYNC};

bool IsClearOnRead(uint32_t Offset)
{
    for (const TolvaRange& range : TolvaClearOnRead) {
        if (Offset >= range.First && Offset < range.End) {
            return true;
        }
    }
    for (uint32_t base : TolvaQueueStatistics) {
        if (Offset >= base && Offset < base + TOLVA_QUEUE_STRIDE * TOLVA_QUEUE_STATISTICS &&
            (Offset - base) % TOLVA_QUEUE_STRIDE == 0) {
            return true;
        }
    }
    return false;
}

// The registers of a function at power-up and after a device reset: receive address 0
// holds the function's station address, the link control its reset mode.
SimRegisterValues TolvaResetRegisters(const SimFunction& Function)
{
    const auto [low, high] = SimReceiveAddress(SimStationAddress(Function.Mac), TOLVA_RAH_VALID);
    uint32_t autoc = TOLVA_AUTOC_RESET;
    uint32_t autoc2 = 0;
    TolvaLinkModeAtReset(Function.DeviceId, &autoc, &autoc2);
    SimRegisterValues registers = {{TOLVA_RAL0, low},
                                   {TOLVA_RAH0, high},
                                   {TOLVA_AUTOC, autoc},
                                   {TOLVA_AUTOC2, autoc2},
                                   {TOLVA_HICR, TOLVA_HICR_ENABLE},
                                   {TOLVA_I2CCTL, TOLVA_I2C_CLK_OUT | TOLVA_I2C_DATA_OUT},
                                   {TOLVA_FLOP, TOLVA_FLOP_RESET},
                                   {TOLVA_EEC, TOLVA_EEC_FWE_DISABLED},
                                   {TOLVA_EEWR, TOLVA_EE_DONE}};
    if (TolvaNvmInFlash(Function)) {
        registers[TOLVA_FWSM] = TOLVA_FWSM_THERMAL_SENSOR;
    }
    if (IsPesvoFunction(Function)) {
        PesvoResetRegisters(Function, registers);
    }
    if (IsPenkoFunction(Function)) {
        PenkoResetRegisters(registers);
    }
    if (IsPenkoEmFunction(Function)) {
        PenkoEmResetRegisters(Function, registers);
    }
    return registers;
}

bool CreateTolvaDevice(SimDeviceVisit& V, std::string*)
{
    const std::vector<uint16_t> image = TolvaEepromImage(V.Session.Host, V.Function);
    for (uint32_t word = 0; word < image.size(); word++) {
        Eeprom.SetWord(V, word, image[word]);
    }
    if (IsPenkoFunction(V.Function)) {
        PenkoCreateFlash(V, image);
    }
    if (TolvaNvmInFlash(V.Function)) {
        TolvaShadowRamCreated(V, image);
    }
    V.Dirty = true;
    return true;
}

void OpenedTolvaDevice(SimDeviceVisit& V)
{
    if (IsPesvoFunction(V.Function)) {
        PesvoOpened(V);
    }
}

const SimDeviceFamily TolvaFamily = {TolvaDirectoryName, TolvaResetRegisters, CreateTolvaDevice,
                                     nullptr,            OpenedTolvaDevice,   SimDeviceCounters(TolvaDirectoryName)};

}  // namespace

// What this process keeps of a module-3 function: its registers and its flash part's
// command in flight.
struct SimTolvaDeviceState final : SimFunctionStore {
    TolvaFlashChipState Flash;
};

namespace {

template <typename Work>
bool Locked(SimSession& Session, const SimFunction& Function, std::string* Error, Work&& Do)
{
    SimTolvaDeviceState* state = AttachDevice(Session.Kernel.TolvaDevices, TolvaFamily, Session, Function, Error);
    return state != nullptr && VisitDevice(*state, Session, Function, Error, Do);
}

SimTolvaRegisterTap& RegisterTap()
{
    static SimTolvaRegisterTap tap;
    return tap;
}

// ---- reads ------------------------------------------------------------------------

uint32_t ReadStatus(const SimDeviceVisit& V)
{
    const uint32_t control = V.Get(TOLVA_CTRL);
    uint32_t value = V.Get(TOLVA_STATUS) & ~(TOLVA_STATUS_LINK_UP | 0x3u << TOLVA_STATUS_LAN_SHIFT | TOLVA_STATUS_REQUESTS);
    value |= uint32_t{V.Function.Function & 1u} << TOLVA_STATUS_LAN_SHIFT;
    value |= (control & TOLVA_CTRL_PRIMARY_DISABLE) != 0 ? 0 : TOLVA_STATUS_REQUESTS;
    value |= V.Function.Tolva.OverTemperature ? TOLVA_STATUS_THERMAL_ALARM : 0;
    return value | (V.Function.LinkUp ? TOLVA_STATUS_LINK_UP : 0);
}

// The part's fields as EEC shows them; a misreporting EEC shows no part and the other
// address width (the register interface still reaches the part).
uint32_t ReadEepromControl(const SimDeviceVisit& V)
{
    const SimFunction& lead = AdapterLead(V.Session.Host, V.Function, IsTolvaFunction);
    const TolvaEepromPart& part = TolvaEepromPartOf(lead);
    const uint32_t lines = V.Get(TOLVA_EEC) & (TOLVA_EEC_LINES | TOLVA_EEC_REQUEST | TOLVA_EEC_FWE_MASK);
    const uint32_t grant = (lines & TOLVA_EEC_REQUEST) != 0 ? TOLVA_EEC_GRANT : 0;
    const uint32_t out = V.Get(SpiDataOut) != 0 ? TOLVA_EEC_DO : 0;
    const bool wide = (part.AddressBits == 16) != lead.Tolva.EecMisreports;
    // With the late-presence knob the other port is taken to be in its autoload for 100 us
    // after each word read: the presence bit shows once that time has passed.
    const uint64_t readAt = uint64_t{V.Get(EepromReadAtHigh)} << 32 | V.Get(EepromReadAtLow);
    const bool loading =
        TolvaKnobsOf(lead).EecPresentLate && HostClockNanoseconds(V.Session) < readAt + TOLVA_EEC_AUTOLOAD_NS;
    return lines | out | grant | (lead.Tolva.EecMisreports || loading ? 0 : TOLVA_EEC_PRESENT) |
           (lead.Tolva.ShadowBankOne ? TOLVA_EEC_SHADOW_BANK_ONE : 0) |
           (wide ? TOLVA_EEC_ADDRESS_16 : 0) | part.SizeField << TOLVA_EEC_SIZE_SHIFT;
}

// A register as the device answers it; the semaphore and the clear-on-read registers
// change with the read.
uint32_t Answer(SimDeviceVisit& V, uint32_t Offset);
uint32_t ReadEepromWrite(SimDeviceVisit& V);

// Requester is the function the access came through (V's for its own registers, another
// of the adapter for a shared one): its knobs decide and the tap sees it.
uint32_t ReadRegister(SimDeviceVisit& V, uint32_t Offset, const SimFunction& Requester)
{
    V.Session.Count(RegisterReadCounter);
    const uint32_t value = Requester.Tolva.RegistersAllOnes ? 0xFFFFFFFF : Answer(V, Offset);
    if (RegisterTap()) {
        RegisterTap()(Requester, false, Offset, value);
    }
    return value;
}

uint32_t Answer(SimDeviceVisit& V, uint32_t Offset)
{
    if (uint32_t value = 0; IsPesvoFunction(V.Function) && PesvoReadRegister(V, Offset, &value)) {
        return value;
    }
    if (uint32_t value = 0; IsPenkoFunction(V.Function) && PenkoReadRegister(V, Offset, &value)) {
        return value;
    }
    if (uint32_t value = 0; IsPenkoEmFunction(V.Function) && PenkoEmReadRegister(V, Offset, &value)) {
        return value;
    }
    if (uint32_t value = 0; HasMailbox(V.Function) && TolvaMailboxRead(V, Offset, &value)) {
        return value;
    }
    if (uint32_t value = 0; TolvaInterruptsRead(V, Offset, &value) || TolvaTimesyncRead(V, Offset, &value)) {
        return value;
    }
    const uint32_t stored = V.Get(Offset);
    switch (Offset) {
    case TOLVA_STATUS:
        return ReadStatus(V);
    case TOLVA_EEC:
        return TolvaNvmInFlash(V.Function) ? TolvaShadowEecRead(V, ReadEepromControl(V)) : ReadEepromControl(V);
    case TOLVA_SW_FW_SYNC:
        return TolvaSwFwSyncRead(V, stored);
    case TOLVA_SWSM:
        return SimReadSoftwareSemaphore(V, Offset, TOLVA_SWSM_SMBI);
    case TOLVA_LINKS:
        return TolvaLinkStatus(V);
    case TOLVA_SDP:
        return TolvaFanPins(V, IsTolvaBypassFunction(V.Function) ? TolvaBypassPinsRead(V, TolvaSdpRead(V, stored))
                                                                  : TolvaSdpRead(V, stored));
    case TOLVA_ANLP1:
        return stored | TOLVA_ANLP1_AN_RUNNING;
    case TOLVA_FLASH_DECODE:
        return HasFlashWindow(V.Function)
                   ? stored | TOLVA_FLASH_DECODE_BITS | TolvaFlashSizeCodeOf(V.Function) << TOLVA_FLASH_SIZE_SHIFT
                   : stored;
    case TOLVA_FLA:
        return TolvaFlashAccessRead(V, static_cast<SimTolvaDeviceState&>(V.State).Flash);
    case TOLVA_EICR:
        // The link is looked at first, so that a change the wire's link knobs made shows.
        TolvaLinkStatus(V);
        V.Set(Offset, 0);
        return stored | (SimWireTakeLinkChange(V) ? TOLVA_EICR_LINK_CHANGE : 0);
    case TOLVA_I2CCTL:
        return TolvaI2cControlRead(V);
    case TOLVA_EEWR:
        return ReadEepromWrite(V);
    default:
        if (IsClearOnRead(Offset)) {
            V.Set(Offset, 0);
        }
        return stored;
    }
}

// ---- writes -----------------------------------------------------------------------

void DeviceReset(SimDeviceVisit& V)
{
    V.Session.Count(DeviceResetCounter);
    SimRegisterValues registers = TolvaResetRegisters(V.Function);
    const SimRegisterValues& now = V.Registers().Values();
    for (auto word = now.lower_bound(EepromRegisters); word != now.end() && word->first < SpiRegisters; ++word) {
        registers[word->first] = word->second;
    }
    V.Registers().Replace(std::move(registers));
}

void WriteControl(SimDeviceVisit& V, uint32_t Value)
{
    if ((Value & TOLVA_CTRL_DEVICE_RESET) != 0) {
        DeviceReset(V);
        SimWireLinkRestarted(V);
    } else if ((Value & TOLVA_CTRL_LINK_RESET) != 0) {
        V.Session.Count(LinkResetCounter);
        SimWireLinkRestarted(V);
    }
    V.Set(TOLVA_CTRL, Value & ~(TOLVA_CTRL_DEVICE_RESET | TOLVA_CTRL_LINK_RESET));
}

// The part answers the register interface as its lines do: addresses beyond it alias.
uint32_t AliasedWord(const SimDeviceVisit& V, uint32_t Value)
{
    const uint32_t words = NvmWords(V.Session.Host, V.Function);
    const uint32_t mask = TOLVA_EE_ADDRESS_MASK << TOLVA_EE_ADDRESS_SHIFT;
    const uint32_t word = ((Value & mask) >> TOLVA_EE_ADDRESS_SHIFT) % words;
    return (Value & ~mask) | word << TOLVA_EE_ADDRESS_SHIFT;
}

void WriteEepromRead(SimDeviceVisit& V, uint32_t Value)
{
    Value = AliasedWord(V, Value);
    SimEepromReadRegister(V, Eeprom, TOLVA_EERD, Value, [&](uint32_t Word) { return EepromWord(V, Word); });
    if (TolvaKnobsOf(AdapterLead(V.Session.Host, V.Function, IsTolvaFunction)).EecPresentLate) {
        const uint64_t now = HostClockNanoseconds(V.Session);
        V.Set(EepromReadAtLow, static_cast<uint32_t>(now));
        V.Set(EepromReadAtHigh, static_cast<uint32_t>(now >> 32));
    }
}

void WriteEepromWrite(SimDeviceVisit& V, uint32_t Value)
{
    if ((Value & TOLVA_EE_START) != 0 && WriteProtected(V)) {
        V.Session.Count(EepromProtectedCounter);
        V.Set(TOLVA_EEWR, (Value & ~TOLVA_EE_START) | TOLVA_EE_DONE);
        return;
    }
    if ((Value & TOLVA_EE_START) != 0 && TolvaEewrStallStarts(V, Value)) {
        V.Set(TOLVA_EEWR, Value & ~(TOLVA_EE_START | TOLVA_EE_DONE));
        return;
    }
    SimEepromWriteRegister(V, Eeprom, TOLVA_EEWR, AliasedWord(V, Value));
}

// The write register as read: a stalled write whose time is up is carried out first.
uint32_t ReadEepromWrite(SimDeviceVisit& V)
{
    if (uint32_t stalled = 0; TolvaEewrStallEnds(V, &stalled)) {
        SimEepromWriteRegister(V, Eeprom, TOLVA_EEWR, AliasedWord(V, stalled));
    }
    return V.Get(TOLVA_EEWR);
}

// ---- the SPI EEPROM behind the bit-bang lines ----

uint8_t EepromByte(const SimDeviceVisit& V, const TolvaEepromPart& Part, uint32_t Address)
{
    const uint16_t word = EepromWord(V, (Address / 2) % Part.Words);
    return static_cast<uint8_t>(Address % 2 == 0 ? word : word >> 8);
}

void SetEepromByte(SimDeviceVisit& V, const TolvaEepromPart& Part, uint32_t Address, uint8_t Value)
{
    const uint32_t word = (Address / 2) % Part.Words;
    const uint16_t now = Eeprom.Word(V, word);
    Eeprom.SetWord(V, word, Address % 2 == 0 ? (now & 0xFF00) | Value : (now & 0x00FF) | Value << 8);
}

uint64_t BusyUntil(const SimDeviceVisit& V) { return uint64_t{V.Get(SpiBusyHigh)} << 32 | V.Get(SpiBusyLow); }

// A cycle that ends further away than a whole cycle was started on another clock (a host
// made again over the same device): the part finished it long ago.
bool PartBusy(const SimDeviceVisit& V)
{
    const uint64_t now = HostClockNanoseconds(V.Session);
    return now < BusyUntil(V) && BusyUntil(V) - now <= TOLVA_EEPROM_WRITE_CYCLE_NS;
}

// A command's first byte: its opcode, with the ninth address bit of an 8-bit part taken out.
void SpiOpcodeByte(SimDeviceVisit& V, const TolvaEepromPart& Part, uint8_t Byte)
{
    V.Session.Count(SpiCommandCounter);
    const bool addressed = (Byte & ~TOLVA_SPI_A8) == TOLVA_SPI_READ || (Byte & ~TOLVA_SPI_A8) == TOLVA_SPI_WRITE;
    const bool ninth = Part.AddressBits == 8 && addressed && (Byte & TOLVA_SPI_A8) != 0;
    V.Set(SpiOpcode, ninth ? Byte & ~TOLVA_SPI_A8 : Byte);
    V.Set(SpiAddress, ninth ? 1 : 0);  // the address bytes shift in behind it
    if (Byte == TOLVA_SPI_WRITE_ENABLE || Byte == TOLVA_SPI_WRITE_DISABLE) {
        V.Set(SpiWriteEnabled, Byte == TOLVA_SPI_WRITE_ENABLE ? 1 : 0);
    }
}

uint8_t SpiStatus(const SimDeviceVisit& V)
{
    return static_cast<uint8_t>((V.Get(SpiWriteEnabled) != 0 ? TOLVA_SPI_STATUS_WRITE_ENABLED : 0) |
                                (PartBusy(V) ? TOLVA_SPI_STATUS_BUSY : 0));
}

// A byte came in: the command moves on and gives the byte the EEPROM shifts out next.
// While the part writes, it answers only status reads.
uint8_t SpiByte(SimDeviceVisit& V, uint8_t Byte)
{
    const TolvaEepromPart& part = TolvaEepromPartOf(AdapterLead(V.Session.Host, V.Function, IsTolvaFunction));
    const uint32_t index = V.Get(SpiBytes);
    V.Set(SpiBytes, index + 1);
    if (index == 0) {
        if (PartBusy(V) && Byte != TOLVA_SPI_READ_STATUS) {
            V.Session.Count(EepromBusyCounter);
            V.Set(SpiOpcode, 0);
            return 0xFF;
        }
        SpiOpcodeByte(V, part, Byte);
        return Byte == TOLVA_SPI_READ_STATUS ? SpiStatus(V) : 0xFF;
    }
    const uint8_t opcode = static_cast<uint8_t>(V.Get(SpiOpcode));
    if (opcode == TOLVA_SPI_READ_STATUS) {
        return SpiStatus(V);
    }
    if (opcode != TOLVA_SPI_READ && opcode != TOLVA_SPI_WRITE) {
        return 0xFF;
    }
    const uint32_t bytes = part.Words * 2;
    const uint32_t addressBytes = part.AddressBits / 8;
    uint32_t address = V.Get(SpiAddress);
    if (index <= addressBytes) {
        address = (address << 8 | Byte) & (bytes - 1);
        V.Set(SpiAddress, address);
        return index == addressBytes && opcode == TOLVA_SPI_READ ? EepromByte(V, part, address) : 0xFF;
    }
    if (opcode == TOLVA_SPI_READ) {
        address = (address + 1) & (bytes - 1);
        V.Set(SpiAddress, address);
        return EepromByte(V, part, address);
    }
    // A write's bytes land one after the other and wrap inside their page.
    const uint32_t page = address & ~(part.PageBytes - 1);
    V.Set(SpiAddress, page | ((address + 1) & (part.PageBytes - 1)));
    if (V.Get(SpiWriteEnabled) != 0 && WriteProtected(V)) {
        V.Session.Count(EepromProtectedCounter);
    } else if (V.Get(SpiWriteEnabled) != 0) {
        V.Session.Count(EepromWriteCounter);
        SetEepromByte(V, part, address, Byte);
        V.Set(SpiWritten, 1);
    }
    return 0xFF;
}

// A deselect ends the command: a write clears the write-enable latch, and one that
// stored bytes starts the part's write cycle.
void EndSpiCommand(SimDeviceVisit& V, bool Deselected)
{
    if (Deselected && V.Get(SpiBytes) != 0 && V.Get(SpiOpcode) == TOLVA_SPI_WRITE) {
        V.Set(SpiWriteEnabled, 0);
        if (V.Get(SpiWritten) != 0) {
            const uint64_t until = HostClockNanoseconds(V.Session) + TOLVA_EEPROM_WRITE_CYCLE_NS;
            V.Set(SpiBusyLow, static_cast<uint32_t>(until));
            V.Set(SpiBusyHigh, static_cast<uint32_t>(until >> 32));
        }
    }
    V.Set(SpiWritten, 0);
    V.Set(SpiBits, 0);
    V.Set(SpiBytes, 0);
    V.Set(SpiOutgoing, 0xFF);
    V.Set(SpiDataOut, 1);
}

// The lines as the driver left them: a deselect ends the command, a rising clock edge
// samples data in and shifts the next bit out.
void WriteEepromLines(SimDeviceVisit& V, uint32_t Value)
{
    const uint32_t before = V.Get(TOLVA_EEC);
    V.Set(TOLVA_EEC, Value & (TOLVA_EEC_LINES | TOLVA_EEC_REQUEST | TOLVA_EEC_FWE_MASK));
    if (TolvaNvmInFlash(V.Function)) {
        TolvaShadowEecWritten(V, Value);
    }
    if ((Value & TOLVA_EEC_CS) != 0) {
        EndSpiCommand(V, (before & TOLVA_EEC_CS) == 0);
        return;
    }
    if ((before & TOLVA_EEC_SK) != 0 || (Value & TOLVA_EEC_SK) == 0) {
        return;
    }
    uint32_t bits = V.Get(SpiBits);
    const uint32_t outgoing = bits == 0 && V.Get(SpiBytes) == 0 ? 0xFF : V.Get(SpiOutgoing);
    V.Set(SpiDataOut, (outgoing >> (7 - bits)) & 1);
    const uint32_t incoming = (V.Get(SpiIncoming) << 1 | ((Value & TOLVA_EEC_DI) != 0 ? 1 : 0)) & 0xFF;
    bits++;
    if (bits == 8) {
        V.Set(SpiOutgoing, SpiByte(V, static_cast<uint8_t>(incoming)));
        bits = 0;
    }
    V.Set(SpiIncoming, incoming);
    V.Set(SpiBits, bits);
}

void IgnoreWrite(SimDeviceVisit& V, uint32_t) { V.Session.Count(ReadOnlyCounter); }

struct ActingRegister {
    uint32_t Offset;
    void (*Write)(SimDeviceVisit& V, uint32_t Value);
};
constexpr ActingRegister ActingRegisters[] = {
    {TOLVA_CTRL, WriteControl},
    {TOLVA_STATUS, IgnoreWrite},
    {TOLVA_LINKS, IgnoreWrite},
    {TOLVA_EERD, WriteEepromRead},
    {TOLVA_EEWR, WriteEepromWrite},
    {TOLVA_EEC, WriteEepromLines},
    {TOLVA_FLA,
     [](SimDeviceVisit& V, uint32_t Value) {
         TolvaFlashAccessWritten(V, static_cast<SimTolvaDeviceState&>(V.State).Flash, Value);
     }},
    {TOLVA_SWSM, [](SimDeviceVisit& V, uint32_t Value) { V.Set(TOLVA_SWSM, Value & 0x3); }},
    {TOLVA_FWSM, IgnoreWrite},
    {TOLVA_HICR, TolvaHostInterfaceControlWritten},
    {TOLVA_MSCA, TolvaMdiCommandWritten},
    {TOLVA_I2CCTL, TolvaI2cControlWritten},
    {TOLVA_AUTOC,
     [](SimDeviceVisit& V, uint32_t Value) {
         if ((Value & TOLVA_AUTOC_RESTART) != 0) {
             SimWireLinkRestarted(V);  // autonegotiation starts again
         }
         V.Set(TOLVA_AUTOC, Value);
     }},
    {TOLVA_FDIRCTRL, TolvaFlowSteeringControlWritten},
    {TOLVA_FDIRCMD, TolvaFlowSteeringCommandWritten},
    {TOLVA_IPSEC_TX_INDEX, TolvaIpSecTxIndexWritten},
    {TOLVA_IPSEC_RX_INDEX, TolvaIpSecRxIndexWritten},
};

void WriteRegister(SimDeviceVisit& V, uint32_t Offset, uint32_t Value, const SimFunction& Requester)
{
    V.Session.Count(RegisterWriteCounter);
    if (RegisterTap()) {
        RegisterTap()(Requester, true, Offset, Value);
    }
    if (!TolvaMapRegisterWrite(V, Offset, &Value)) {
        return;
    }
    if (TolvaLanRegisterWrite(V, Offset, Value) || TolvaAnalogWindowWrite(V, Offset, Value)) {
        return;
    }
    if (TolvaRxQueueRegisterWrite(V, Offset, Value)) {
        return;
    }
    if (IsPesvoFunction(V.Function) && PesvoWriteRegister(V, Offset, Value)) {
        return;
    }
    if (IsPenkoEmFunction(V.Function) && PenkoEmWriteRegister(V, Offset, Value)) {
        return;
    }
    if (HasMailbox(V.Function) && TolvaMailboxWrite(V, Offset, Value)) {
        return;
    }
    if (TolvaIsMemoryWindowRegister(Offset)) {
        TolvaMemoryWindowWritten(V, Offset, Value);
        return;
    }
    if (TolvaInterruptsWritten(V, Offset, Value) || TolvaWakeUpWritten(V, Offset, Value) ||
        TolvaTimesyncWritten(V, Offset, Value)) {
        return;
    }
    if (Offset == TOLVA_SDP && IsTolvaBypassFunction(V.Function)) {
        TolvaBypassPinsWritten(V, V.Get(TOLVA_SDP), Value);
    }
    for (const ActingRegister& acting : ActingRegisters) {
        if (acting.Offset == Offset) {
            acting.Write(V, Value);
            return;
        }
    }
    V.Set(Offset, Value);
}


}  // namespace

uint16_t TolvaShadowWord(const SimDeviceVisit& V, uint32_t Word) { return EepromWord(V, Word); }
uint16_t TolvaStoredEepromWord(const SimDeviceVisit& V, uint32_t Word) { return Eeprom.Word(V, Word); }
void SetTolvaStoredEepromWord(SimDeviceVisit& V, uint32_t Word, uint16_t Value) { Eeprom.SetWord(V, Word, Value); }

void SetTolvaRegisterTap(SimTolvaRegisterTap Tap) { RegisterTap() = std::move(Tap); }

const TolvaDeviceRow* TolvaDeviceOf(uint16_t DeviceId)
{
    static const SimRowIndex byId(TolvaDevices, &TolvaDeviceRow::DeviceId);
    return byId.Find(DeviceId);
}

TolvaModel TolvaModelOf(uint16_t DeviceId)
{
    const TolvaDeviceRow* row = TolvaDeviceOf(DeviceId);
    return row != nullptr ? row->Model : TolvaModel::None;
}

bool IsTolvaFunction(const SimFunction& Function)
{
    return Function.VendorId == TOLVA_VENDOR && TolvaModelOf(Function.DeviceId) != TolvaModel::None;
}

std::vector<uint16_t> TolvaEepromImage(const SimHost& Host, const SimFunction& Function)
{
    std::vector<uint16_t> image(NvmWords(Host, Function), 0xFFFF);
    std::fill(image.begin(), image.begin() + TOLVA_EEPROM_CHECKSUM_WORD, 0);
    for (uint16_t pointer = TOLVA_EEPROM_FIRST_POINTER; pointer <= TOLVA_EEPROM_LAST_POINTER; pointer++) {
        image[pointer] = 0xFFFF;
    }
    // A LAN core's section: its length, the station address low byte first, a flags word.
    for (uint8_t lan = 0; lan < 2; lan++) {
        const uint16_t section = TOLVA_EEPROM_LAN_SECTION[lan];
        image[TOLVA_EEPROM_LAN_POINTER[lan]] = section;
        image[section] = TOLVA_EEPROM_LAN_SECTION_WORDS;
        const SimFunction* port = Host.FindFunction(Function.Segment, Function.Bus, Function.Device, lan);
        const std::array<uint8_t, 6> mac = SimStationAddress(port != nullptr ? port->Mac : Function.Mac);
        for (uint16_t i = 0; i < 3; i++) {
            image[section + 1 + i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
        }
        image[section + 4] = 0;
    }
    image[TOLVA_EEPROM_PBA_WORDS[0]] = 0x1234;  // the part number in the old format: 123456-078
    image[TOLVA_EEPROM_PBA_WORDS[1]] = 0x5678;
    image[TOLVA_EEPROM_DEVICE_CAPS] = 0x0000;
    image[TOLVA_EEPROM_CONTROL_WORD] = TOLVA_EEPROM_SIGNATURE;
    if (!TolvaNvmInFlash(Function)) {
        // A configured SPI EEPROM names its size in word 0: log2 of its words less 6.
        const uint32_t words = static_cast<uint32_t>(image.size());
        const uint16_t code = static_cast<uint16_t>(std::bit_width(words) - 1 - TOLVA_EEPROM_SIZE_CODE_BIAS);
        image[TOLVA_EEPROM_CONTROL_WORD] |= static_cast<uint16_t>(code << TOLVA_EEPROM_SIZE_SHIFT);
    }
    image[TOLVA_EEPROM_4K_POINTER] = TOLVA_EEPROM_4K_BLOCK;
    if (TolvaNvmInFlash(Function)) {
        TolvaShadowRamImage(image);
    }
    // The checksum word makes the sum of words 0x00-0x3F and of every section 0xBABA.
    uint16_t sum = 0;
    for (uint16_t word = 0; word < TOLVA_EEPROM_CHECKSUM_WORD; word++) {
        sum = static_cast<uint16_t>(sum + image[word]);
    }
    for (uint16_t pointer = TOLVA_EEPROM_FIRST_POINTER; pointer <= TOLVA_EEPROM_LAST_POINTER; pointer++) {
        const uint16_t at = image[pointer];
        if (at == 0 || at == 0xFFFF || at >= TOLVA_EEPROM_WORDS) {
            continue;
        }
        const uint16_t length = image[at];
        for (uint32_t word = at + 1u; length != 0xFFFF && word <= at + uint32_t{length} && word < image.size(); word++) {
            sum = static_cast<uint16_t>(sum + image[word]);
        }
    }
    image[TOLVA_EEPROM_CHECKSUM_WORD] = static_cast<uint16_t>(TOLVA_EEPROM_CHECKSUM_SUM - sum);
    if (IsPenkoFunction(Function)) {
        PenkoShadowRamImage(image);
    }
    return image;
}

bool TolvaInRegisterWindow(uint64_t Offset, uint64_t Length)
{
    return Offset < TOLVA_REGISTER_WINDOW && Length <= TOLVA_REGISTER_WINDOW - Offset;
}

bool TolvaInRegisterWindowOf(const SimFunction& Function, uint64_t Offset, uint64_t Length)
{
    const uint64_t window = IsPesvoFunction(Function) ? PesvoRegisterWindow() : TOLVA_REGISTER_WINDOW;
    return Offset < window && Length <= window - Offset;
}

bool TolvaAccessRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                         uint32_t* Value, std::string* Error)
{
    if (!TolvaInRegisterWindowOf(Function, Offset, 4) || Offset % 4 != 0) {
        return SimRefuseAccess(Session, RefusedCounter, Value, sizeof(*Value), Write);
    }
    Offset = PenkoEmRegisterOffset(Function, Offset);
    const SimFunction& owner = SimRegisterOwner(Session.Host, Function, Offset, SharedRegisters, IsTolvaFunction);
    const bool done = SimAccessDeviceRegister(
        Session.Kernel.TolvaDevices, TolvaFamily, Session, owner, Write, Offset, Value, Error,
        [&](SimDeviceVisit& V, uint32_t At) { return ReadRegister(V, At, Function); },
        [&](SimDeviceVisit& V, uint32_t At, uint32_t Written) { WriteRegister(V, At, Written, Function); });
    if (Write) {
        TolvaLanDeliver(Session);  // frames the write sent down a cable, each in its peer's visit
    }
    return done;
}

int32_t TolvaDriverRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                            uint32_t* Value)
{
    if (!SimMemorySpaceEnabled(Session, Function)) {
        SimUndecodedAccess(Session, UndecodedCounter, reinterpret_cast<uint8_t*>(Value), sizeof(*Value), Write);
        return DRIVER_STATUS_OK;
    }
    return TolvaAccessRegister(Session, Function, Write, Offset, Value) ? DRIVER_STATUS_OK : DRIVER_STATUS_IO;
}

bool TolvaAccessBar0(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                     uint64_t Length, bool Write)
{
    const uint64_t flashWindow = HasFlashWindow(Function) ? TolvaFlashSizeOf(Function) : TOLVA_FLASH_WINDOW;
    const bool inWindows = TolvaInRegisterWindowOf(Function, Offset, 1) || Offset < TOLVA_REGISTER_WINDOW + flashWindow;
    if (inWindows && !SimMemorySpaceEnabled(Session, Function)) {
        SimUndecodedAccess(Session, UndecodedCounter, Bytes, Length, Write);
        return true;
    }
    // One dword takes the register road, where the adapter's shared registers are found.
    if (Length == 4 && Offset % 4 == 0 && TolvaInRegisterWindowOf(Function, Offset, Length)) {
        uint32_t value = 0;
        std::memcpy(&value, Bytes, sizeof(value));
        TolvaAccessRegister(Session, Function, Write, static_cast<uint32_t>(Offset), &value);
        std::memcpy(Bytes, &value, sizeof(value));
        return true;
    }
    const bool registers = TolvaInRegisterWindowOf(Function, Offset, Length);
    const bool flash = HasFlashWindow(Function) && Offset >= TOLVA_REGISTER_WINDOW && Length <= flashWindow &&
                       Offset - TOLVA_REGISTER_WINDOW <= flashWindow - Length;
    if (!registers && !flash) {
        return false;
    }
    // The flash is the adapter's EEPROM image, held by its lead function.
    const SimFunction& owner = flash ? AdapterLead(Session.Host, Function, IsTolvaFunction) : Function;
    SimAccessDevice(Session.Kernel.TolvaDevices, TolvaFamily, Session, owner, Bytes, Length, Write, nullptr,
                    [&](SimDeviceVisit& V) {
                        if (flash) {
                            if (!Write) {
                                V.Session.Count(FlashReadCounter);
                            }
                            TolvaFlashWindowAccess(V, Offset - TOLVA_REGISTER_WINDOW, Bytes, Length, Write);
                            return;
                        }
                        SimAccessByteRange(
                            Offset, Bytes, Length, Write, [&](uint32_t Dword) { return ReadRegister(V, Dword, Function); },
                            [&](uint32_t Dword, uint32_t Value) { WriteRegister(V, Dword, Value, Function); });
                    });
    if (Write) {
        TolvaLanDeliver(Session);
    }
    return true;
}

namespace {

constexpr SimConfigCsrWindow CsrWindow = {TOLVA_CONFIG_CSR_ADDRESS, TOLVA_CONFIG_CSR_DATA, TOLVA_CSR_ENABLE};

}  // namespace

// The CSR window is Pemra's alone.
void TolvaConfigWritten(SimSession& Session, const SimFunction& Function, std::array<uint8_t, 4096>& Space,
                        uint32_t Dword)
{
    if (TolvaModelOf(Function.DeviceId) == TolvaModel::Pemra) {
        SimConfigCsrWritten(CsrWindow, Space, Dword, [&](bool Write, uint32_t Offset, uint32_t* Value) {
            TolvaAccessRegister(Session, Function, Write, Offset, Value);
        });
    }
}

void TolvaConfigRead(SimSession& Session, const SimFunction& Function, std::array<uint8_t, 4096>& Space,
                     uint32_t Dword)
{
    if (TolvaModelOf(Function.DeviceId) == TolvaModel::Pemra) {
        SimConfigCsrRead(CsrWindow, Space, Dword, [&](bool Write, uint32_t Offset, uint32_t* Value) {
            TolvaAccessRegister(Session, Function, Write, Offset, Value);
        });
    }
}

bool VisitTolvaDevice(SimSession& Session, const SimFunction& Function,
                      const std::function<void(SimDeviceVisit&)>& Visit, std::string* Error)
{
    return Locked(Session, Function, Error, [&](SimDeviceVisit& V) {
        Visit(V);
        V.Dirty = true;
    });
}

bool ReadTolvaEeprom(SimSession& Session, const SimFunction& Function, std::vector<uint16_t>* Words,
                     std::string* Error)
{
    const SimFunction& lead = AdapterLead(Session.Host, Function, IsTolvaFunction);
    Words->assign(NvmWords(Session.Host, lead), 0xFFFF);
    return Locked(Session, lead, Error, [&](SimDeviceVisit& V) {
        for (uint32_t word = 0; word < Words->size(); word++) {
            (*Words)[word] = EepromWord(V, word);
        }
    });
}

bool ReadTolvaFlash(SimSession& Session, const SimFunction& Function, std::vector<uint8_t>* Bytes, std::string* Error)
{
    bool read = true;
    const bool visited = Locked(Session, AdapterLead(Session.Host, Function, IsTolvaFunction), Error, [&](SimDeviceVisit& V) {
        if (IsPesvoFunction(V.Function)) {
            read = SimPesvoReadFlash(V, Bytes);  // the newest model's flash is its firmware's
        } else {
            *Bytes = TolvaFlashCells(V);
        }
    });
    return visited && read;
}

bool TolvaReboot(SimSession& Session, const SimFunction& Function, std::string* Error)
{
    const bool lead = &AdapterLead(Session.Host, Function, IsTolvaFunction) == &Function;
    return Locked(Session, Function, Error, [&](SimDeviceVisit& V) {
        DeviceReset(V);
        if (lead && TolvaNvmInFlash(Function)) {
            TolvaShadowRamLoad(V);
        }
        if (IsPesvoFunction(V.Function)) {
            SimPesvoNvmReboot(V);
        }
        V.Dirty = true;
    });
}

}  // namespace sim
