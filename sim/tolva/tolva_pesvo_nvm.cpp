// The newest module-3 model's simulated NVM: the flash image it is made with, its storage
// over sim/core's flash image, the firmware's NVM state file, what this process keeps of
// them per adapter, and the NVM knobs.
#include "sim/tolva/tolva_pesvo_nvm.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "sim/core/eeprom_registers.h"
#include "sim/core/le_fields.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_pesvo_css.h"
#include "sim/tolva/tolva_hardware_pesvo_nvm.h"
#include "sim/tolva/tolva_pesvo_security.h"

namespace sim {

namespace {

// The order of the rows matters: SimPesvoBuildFlash takes the NVM, option ROM and netlist modules
// as Modules[0], [1] and [2], while the other users search by pointer word or walk the whole
// table. Each module owns two banks of equal size, the second directly behind the first, and the
// control word's bit in the fourth column tells which of them is active.
constexpr std::array<SimPesvoModule, 3> Modules = {{
    {PESVO_SR_NVM_POINTER, PESVO_NVM_BANK_OFFSET, PESVO_NVM_BANK_BYTES, PESVO_SR_CONTROL_NVM_SECOND, 0x1,
     PESVO_ACTIVATE_NVM},
    {PESVO_SR_OROM_POINTER, PESVO_OROM_BANK_OFFSET, PESVO_OROM_BANK_BYTES, PESVO_SR_CONTROL_OROM_SECOND, 0x2,
     PESVO_ACTIVATE_OROM},
    {PESVO_SR_NETLIST_POINTER, PESVO_NETLIST_BANK_OFFSET, PESVO_NETLIST_BANK_BYTES, PESVO_SR_CONTROL_NETLIST_SECOND,
     0x4, PESVO_ACTIVATE_NETLIST},
}};

bool BankValid(uint16_t First) { return (First & PESVO_SR_CONTROL_VALID_MASK) == PESVO_SR_CONTROL_VALID; }
// Only the valid field is replaced. The other bits of the control word, among them those that
// select each module's active bank, pass through unchanged.
uint16_t MarkBank(uint16_t First, bool Valid)
{
    return static_cast<uint16_t>((First & ~PESVO_SR_CONTROL_VALID_MASK) | (Valid ? PESVO_SR_CONTROL_VALID : 0));
}

// The entries are positional. BankValid and MarkBank are handed over as functions, so the shared
// flash image can judge and mark a Shadow RAM bank without knowing this model's control word.
constexpr SimFlashLayout Layout = {PesvoFlashFile,         PesvoShadowRamFile,     PESVO_SR_BANK_BYTES,
                                   PESVO_NVM_PAGE_BYTES,   BankValid,              MarkBank,
                                   PESVO_NVM_SECTOR_BYTES, PESVO_NVM_PAGE_BYTES,   PESVO_NVM_ERASE_NS,
                                   PESVO_NVM_PROGRAM_NS};

// Stored little-endian, so the state file begins with the bytes 50 4E 56 53.
constexpr uint32_t StateMagic = 0x53564E50;  // "PNVS"
// The magic takes bytes 0 to 3, the four one-byte fields 4 to 7 and the owner's expiry 8 to 15;
// the last eight are written as zero. LoadState takes only a file of exactly this size, so a new
// field should use the spare bytes.
constexpr size_t StateBytes = 24;

// Returning false lets a caller report and leave in one statement, and a null Error just drops the
// text.
bool Fail(std::string* Error, const std::string& Text)
{
    if (Error != nullptr) {
        *Error = Text;
    }
    return false;
}

// Counts in 4 KiB units with bit 15 set: offset 0x20000 gives 0x8020. The offset must be a
// multiple of 4096, since a remainder is dropped, and its unit count must fit in the low 15 bits.
uint16_t Pointer4K(uint32_t Offset) { return static_cast<uint16_t>(0x8000 | Offset / 4096); }

// A TLV appended at Words[*At]: type, length, value; *At moves past it.
void PutTlv(std::vector<uint16_t>& Words, uint32_t* At, uint16_t Type, std::span<const uint16_t> Value)
{
    // The length counts the value's words only, so a record takes two more than it says: five
    // words of value written at 1 leave *At at 8. Words must already be large enough, as nothing
    // is grown here.
    Words[(*At)++] = Type;
    Words[(*At)++] = static_cast<uint16_t>(Value.size());
    for (uint16_t word : Value) {
        Words[(*At)++] = word;
    }
}

// A MAC entry of 4 words: the address bytes in order, byte 2k in the low half of word k.
void PutMac(std::span<uint16_t> Entry, const std::array<uint8_t, 6>& Mac, bool Reversed)
{
    // For 02:11:22:33:44:55 the first word is 0x1102 in normal order and 0x4455 when reversed.
    for (size_t word = 0; word < 3; word++) {
        const uint8_t low = Reversed ? Mac[5 - 2 * word] : Mac[2 * word];
        const uint8_t high = Reversed ? Mac[4 - 2 * word] : Mac[2 * word + 1];
        Entry[word] = static_cast<uint16_t>(low | high << 8);
    }
    // The zero also tells a filled entry from an unused one, whose four words all stay 0xFFFF.
    Entry[3] = 0;
}

// The TLV list of the PFA from List[0] on (its length word first), of Function's adapter.
uint32_t PutPfaRecords(const SimHost& Host, const SimFunction& Lead, std::span<uint16_t> List)
{
    // The list is built in a scratch copy and only its used words are copied out, so whatever List
    // held behind them stays: zeros in the Shadow RAM, erased words in the factory settings.
    std::vector<uint16_t> words(List.size(), 0);
    // Word 0 is left for the list's length, known only once the last record is in.
    uint32_t at = 1;
    // The part number: the section size, then two characters a word, high byte first.
    const std::string part = PESVO_PART_NUMBER;
    // The size word counts itself: six characters give 4, and "AB" becomes 0x4142. A last odd
    // character would be left out by the loop below.
    std::vector<uint16_t> pba = {static_cast<uint16_t>(part.size() / 2 + 1)};
    for (size_t index = 0; index + 1 < part.size(); index += 2) {
        pba.push_back(static_cast<uint16_t>(static_cast<uint8_t>(part[index]) << 8 | static_cast<uint8_t>(part[index + 1])));
    }
    PutTlv(words, &at, PESVO_TLV_PBA, pba);
    // The functions' addresses by function number; the entries beyond them erased.
    std::vector<uint16_t> lan(PESVO_LAN_MAC_ENTRIES * PESVO_MAC_ENTRY_WORDS, 0xFFFF);
    // Stays all zero when the host lists no function with Lead's number on this device; the serial
    // address is then made from zeros.
    std::array<uint8_t, 6> first{};
    for (const SimFunction& function : Host.Functions) {
        // Only functions of the same physical device count. The bound on the function number keeps
        // the entry inside the table.
        if (function.Segment == Lead.Segment && function.Bus == Lead.Bus && function.Device == Lead.Device &&
            IsTolvaFunction(function) && function.Function < PESVO_LAN_MAC_ENTRIES) {
            const std::array<uint8_t, 6> mac = SimStationAddress(function.Mac);
            if (function.Function == Lead.Function) {
                first = mac;
            }
            PutMac(std::span(lan).subspan(function.Function * PESVO_MAC_ENTRY_WORDS, PESVO_MAC_ENTRY_WORDS), mac, false);
        }
    }
    PutTlv(words, &at, PESVO_TLV_LAN_MACS, lan);
    std::array<uint16_t, 4> serial{};
    first[0] |= 0x02;  // the serial address: the first port's, locally administered
    PutMac(serial, first, true);
    PutTlv(words, &at, PESVO_TLV_SERIAL_MAC, serial);
    // Minimum security revisions: none in force yet.
    const std::array<uint16_t, 5> minimum = {0, 0, 0, 0, 0};
    PutTlv(words, &at, PESVO_TLV_MIN_SREV, minimum);
    const std::array<uint16_t, 3> netlistMinimum = {0, 0, 0};
    PutTlv(words, &at, PESVO_TLV_NETLIST_MIN_SREV, netlistMinimum);
    // The list's own checksum: 0xBABA less the sum of every other word of it.
    const uint32_t checksumAt = at + 2;
    // The checksum record goes in with a zero value first, because the sum must also cover its
    // type and length words; checksumAt is the index of the value behind those two.
    const std::array<uint16_t, 1> unset = {0};
    PutTlv(words, &at, PESVO_TLV_PFA_CHECKSUM, unset);
    // The length includes this word itself, which is how SimPesvoFindTlv works out the list's end.
    // It has to be set before the sum, which covers it.
    words[0] = static_cast<uint16_t>(at);
    uint16_t sum = 0;
    for (uint32_t index = 0; index < at; index++) {
        sum = static_cast<uint16_t>(sum + (index == checksumAt ? 0 : words[index]));
    }
    // Arithmetic wraps at 16 bits, so adding up all the words, checksum included, gives the base
    // again. With a base of 0xBABA, a sum of 0x1234 stores 0xA886.
    words[checksumAt] = static_cast<uint16_t>(PESVO_CHECKSUM_BASE - sum);
    std::copy(words.begin(), words.begin() + at, List.begin());
    return at;
}

std::vector<uint16_t> BuildShadowRam(const SimHost& Host, const SimFunction& Lead)
{
    std::vector<uint16_t> words(PESVO_SR_WORDS, 0);
    words[PESVO_SR_CONTROL] = PESVO_SR_CONTROL_VALID;
    words[PESVO_SR_NVM_VERSION] = PESVO_NVM_VERSION_WORD;
    words[PESVO_SR_MAP_VERSION] = PESVO_MAP_VERSION_WORD;
    words[PESVO_SR_ETRACK_LOW] = static_cast<uint16_t>(PESVO_ETRACK);
    words[PESVO_SR_ETRACK_HIGH] = static_cast<uint16_t>(PESVO_ETRACK >> 16);
    words[PESVO_SR_VPD_POINTER] = PESVO_SR_VPD_AREA;
    words[PESVO_SR_ALT_POINTER] = PESVO_SR_ALT_AREA;
    words[PESVO_SR_PFA_POINTER] = PESVO_SR_PFA_AREA;
    for (const SimPesvoModule& module : Modules) {
        words[module.Pointer] = Pointer4K(module.Offset);
        // The size is in the same 4 KiB units as the pointer, but without bit 15.
        words[module.Pointer + 1U] = static_cast<uint16_t>(module.Size / 4096);
    }
    words[PESVO_SR_FACTORY_POINTER] = Pointer4K(PESVO_FACTORY_OFFSET);
    words[PESVO_SR_FACTORY_SIZE] = PESVO_FACTORY_BYTES / 4096;
    // Words of the VPD and ALT areas hold data the checksum does not cover.
    for (uint32_t word = 0; word < PESVO_SR_EXCLUDED_WORDS; word++) {
        // The fill is not zero, so a checksum that wrongly took in these areas would come out
        // different.
        words[PESVO_SR_VPD_AREA + word] = static_cast<uint16_t>(0x5600 + word);
        words[PESVO_SR_ALT_AREA + word] = static_cast<uint16_t>(0xA100 + word);
    }
    PutPfaRecords(Host, Lead, std::span(words).subspan(PESVO_SR_PFA_AREA));
    // Must stay last: it sums the finished words and reads the VPD and ALT pointers from them to
    // know what to skip.
    words[PESVO_SR_CHECKSUM] = SimPesvoShadowRamChecksum(words);
    return words;
}

void PutWords(std::vector<uint8_t>& Flash, uint32_t Offset, std::span<const uint16_t> Words)
{
    // Offset is in bytes while Words counts 16-bit words, hence the doubling.
    for (size_t index = 0; index < Words.size(); index++) {
        le::Put16(Flash, Offset + index * 2, Words[index]);
    }
}

// An NVM bank: its signature header and, behind it, the Shadow RAM image it carries.
void PutNvmBank(std::vector<uint8_t>& Flash, uint32_t Start, std::span<const uint16_t> Image)
{
    le::Put32(Flash, Start + PESVO_CSS_LENGTH_AT, PESVO_CSS_DWORDS);
    le::Put32(Flash, Start + PESVO_CSS_SREV_AT, PESVO_NVM_SREV);
    // The header's length in words plus eight more, rounded up to a multiple of 32. A header of
    // 100 dwords would be 208 words, and 239 & ~31 puts the image at word 224.
    const uint32_t dataWord = (2 * PESVO_CSS_DWORDS + 39) & ~31u;
    PutWords(Flash, Start + dataWord * 2, Image);
}

void PutNetlistBank(std::vector<uint8_t>& Flash, uint32_t Start)
{
    // Six words and two per node come first, then an identification block of 48 words. Ten nodes
    // would put that block at word 26 and make 74 words in all. Words not set below stay zero.
    std::vector<uint16_t> words(2 * PESVO_NETLIST_NODES + 6 + 48, 0);
    words[0] = PESVO_NETLIST_MODULE_ID;
    words[2] = static_cast<uint16_t>(words.size());
    words[3] = PESVO_NETLIST_NODES;
    const size_t id = 2 * PESVO_NETLIST_NODES + 6;
    for (size_t field = 0; field < 4; field++) {
        // Each of the four version numbers takes two words, the low half first, in words 2 to 9 of
        // the identification block.
        words[id + 2 + 2 * field] = static_cast<uint16_t>(PESVO_NETLIST_VERSION[field]);
        words[id + 3 + 2 * field] = static_cast<uint16_t>(PESVO_NETLIST_VERSION[field] >> 16);
    }
    words[id + 24] = static_cast<uint16_t>(PESVO_NETLIST_HASH);
    words[id + 25] = static_cast<uint16_t>(PESVO_NETLIST_HASH >> 16);
    words[id + 47] = 0x0102;  // the customer version
    PutWords(Flash, Start, words);
}

SimPesvoKnobs* MutableKnobs(SimSession& Session, const SimFunction& Function)
{
    // AdapterLead gives a const reference, so the writable function is found by comparing
    // addresses with the session's own list. A lead that is not an element of that list yields
    // null, and the caller must provide a substitute.
    const SimFunction& lead = AdapterLead(Session.Host, Function, IsTolvaFunction);
    for (SimFunction& function : Session.Host.Functions) {
        if (&function == &lead) {
            return &function.Tolva.Pesvo;
        }
    }
    return nullptr;
}

// What this process keeps of an adapter's NVM, for one epoch of the adapter.
struct KeptNvm {
    // Made on the first visit and kept with its open files for later ones, so it outlives the
    // session that created it.
    std::unique_ptr<SimPesvoNvm> Nvm;
    // The fault hooks point at this flag. SimPesvoWithNvm clears it before each visit and
    // afterwards passes it on to the session.
    bool Changed = false;
    SimPesvoKnobs Unset;  // an adapter the host does not list counts nothing down
};

}  // namespace

std::span<const SimPesvoModule> SimPesvoModules() { return Modules; }

// The result points into the static table, so it stays valid and must not be freed; null means
// that no module uses this pointer word.
const SimPesvoModule* SimPesvoFindModule(uint16_t Pointer)
{
    for (const SimPesvoModule& module : Modules) {
        if (module.Pointer == Pointer) {
            return &module;
        }
    }
    return nullptr;
}

uint32_t SimPesvoBankStart(const SimPesvoModule& Module, uint16_t Control, bool Inactive)
{
    // The comparison acts as an exclusive or. With the bit clear the first bank is active, so
    // Inactive picks the second, at Offset + Size; with the bit set it is the other way round.
    const bool second = ((Control & Module.SecondBankBit) != 0) != Inactive;
    return Module.Offset + (second ? Module.Size : 0);
}

uint16_t SimPesvoShadowRamChecksum(std::span<const uint16_t> Words)
{
    // Words too short to hold the pointers give the checksum of an empty sum.
    if (Words.size() <= PESVO_SR_ALT_POINTER) {
        return PESVO_CHECKSUM_BASE;
    }
    const uint32_t vpd = Words[PESVO_SR_VPD_POINTER];
    const uint32_t alt = Words[PESVO_SR_ALT_POINTER];
    uint16_t sum = 0;
    for (uint32_t index = 0; index < Words.size(); index++) {
        // The checksum word is skipped too, so the result is the same before and after it has been
        // stored. Both areas are found through the pointers in Words, not through fixed addresses.
        const bool excluded = index == PESVO_SR_CHECKSUM || (index >= vpd && index < vpd + PESVO_SR_EXCLUDED_WORDS) ||
                              (index >= alt && index < alt + PESVO_SR_EXCLUDED_WORDS);
        if (!excluded) {
            sum = static_cast<uint16_t>(sum + Words[index]);
        }
    }
    return static_cast<uint16_t>(PESVO_CHECKSUM_BASE - sum);
}

// On success *At is the index of the record's type word, so the value starts at *At + 2, and
// *Length counts its words. On failure neither output is written.
bool SimPesvoFindTlv(std::span<const uint16_t> Words, uint16_t Type, uint32_t* At, uint16_t* Length)
{
    if (Words.size() <= PESVO_SR_PFA_POINTER) {
        return false;
    }
    const uint32_t pfa = Words[PESVO_SR_PFA_POINTER];
    if (pfa >= Words.size()) {
        return false;
    }
    // The list's own length is cut to the words at hand, so a wrong length cannot lead the walk
    // out of Words.
    const uint64_t end = std::min<uint64_t>(uint64_t{pfa} + Words[pfa], Words.size());
    // Starts behind the length word and steps over type, length and value. In a list at 100 with
    // length 10, a three-word record at 101 leads to 106, and the walk ends at 110. Even an empty
    // record moves it on by two.
    for (uint64_t at = pfa + 1; at + 1 < end; at += uint64_t{Words[at + 1]} + 2) {
        // A record whose value would run past the end is not reported, even when its type matches.
        if (Words[at] == Type && at + 2 + Words[at + 1] <= end) {
            *At = static_cast<uint32_t>(at);
            *Length = Words[at + 1];
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> SimPesvoBuildFlash(const SimHost& Host, const SimFunction& Lead)
{
    // Starts as erased flash, so whatever is not written below reads as 0xFF.
    std::vector<uint8_t> flash(PESVO_NVM_FLASH_BYTES, 0xFF);
    const std::vector<uint16_t> shadow = BuildShadowRam(Host, Lead);
    PutWords(flash, 0, shadow);
    // The second Shadow RAM bank holds the same words, marked not valid.
    std::vector<uint16_t> second = shadow;
    second[PESVO_SR_CONTROL] = MarkBank(second[PESVO_SR_CONTROL], false);
    PutWords(flash, PESVO_SR_BANK_BYTES, second);
    // Both banks of each module get the same contents, so switching the active bank still finds a
    // complete one.
    for (bool inactive : {false, true}) {
        PutNvmBank(flash, SimPesvoBankStart(Modules[0], shadow[0], inactive), shadow);
        PutNetlistBank(flash, SimPesvoBankStart(Modules[2], shadow[0], inactive));
        const uint32_t orom = SimPesvoBankStart(Modules[1], shadow[0], inactive);
        le::Put16(flash, orom, 0xAA55);  // an option ROM's signature
    }
    // The factory settings: a 16-word header, then a PFA-shaped record list.
    std::vector<uint16_t> factory(PESVO_FACTORY_BYTES / 2, 0xFFFF);
    // The header is cleared before its one word is set; the words behind the record list stay
    // erased.
    std::fill_n(factory.begin(), 16, 0);
    factory[PESVO_FACTORY_EOM_WORD] = Lead.Tolva.Pesvo.EomDone ? PESVO_EOM_DONE : 0;
    PutPfaRecords(Host, Lead, std::span(factory).subspan(16));
    PutWords(flash, PESVO_FACTORY_OFFSET, factory);
    // Called last, when the banks and the factory settings already hold their data.
    SimPesvoPutSignatures(flash, Lead);
    return flash;
}

SimPesvoNvm::SimPesvoNvm(std::filesystem::path Directory, SimFlashFaults Faults)
    : SimFlashImage(std::move(Directory), Layout, PESVO_NVM_FLASH_BYTES, PESVO_SR_BYTES, Faults)
{
}

bool SimPesvoNvm::Open(const SimHost& Host, const SimFunction& Lead, std::string* Error)
{
    std::error_code code;
    // A new flash is built only when no files are open and none exists on disk. The error-code
    // form of exists keeps a file system error from throwing.
    if (!FilesOpen() && !std::filesystem::exists(Directory / PesvoFlashFile, code)) {
        // A new flash must not inherit the old one's state. Closing the state file as well makes
        // SaveState open it again and write the defaults.
        State_ = {};
        Saved = {};
        StateFile.Reset();
        const std::vector<uint8_t> flash = SimPesvoBuildFlash(Host, Lead);
        if (!CreateFiles(flash, Error) || !SaveState(Error)) {
            return false;
        }
    }
    return OpenFiles(Error) && LoadState(Error);
}

bool SimPesvoNvm::LoadState(std::string* Error)
{
    if (StateFile.IsOpen()) {
        return true;
    }
    bool missing = false;
    uint64_t size = 0;
    StateFile = SimOpenStateFile(Directory / PesvoNvmStateFile, O_RDWR | O_CREAT, &size, Error, &missing);
    if (!StateFile.IsOpen()) {
        return false;
    }
    std::array<uint8_t, StateBytes> bytes{};
    if (size == StateBytes && SimReadAt(StateFile.Get(), 0, bytes) && le::Get32(bytes, 0) == StateMagic) {
        State_.Powered = bytes[4] != 0;
        // The target is signed and kept in one byte, so a stored 0xFF comes back as -1.
        State_.DumpTarget = static_cast<int8_t>(bytes[5]);
        State_.PendingActivation = bytes[6];
        State_.OwnerPf = bytes[7];
        State_.OwnerExpiresNs = le::Get64(bytes, 8);
    } else if (size != 0) {
        return Fail(Error, (Directory / PesvoNvmStateFile).string() + " is not an NVM state");
    }
    // Remembers what the file holds, so that SaveState can skip a write that would change nothing.
    Saved = State_;
    return true;
}

bool SimPesvoNvm::SaveState(std::string* Error)
{
    if (!StateFile.IsOpen()) {
        StateFile = SimOpenStateFile(Directory / PesvoNvmStateFile, O_RDWR | O_CREAT, nullptr, Error);
        if (!StateFile.IsOpen()) {
            return false;
        }
        Saved = {};
        Saved.OwnerPf = 0xFF;  // never equal: the new file is written
    }
    // SimPesvoWithNvm saves after every visit, so this comparison spares the file when the state
    // did not change.
    if (State_ == Saved) {
        return true;
    }
    std::array<uint8_t, StateBytes> bytes{};
    le::Put32(bytes, 0, StateMagic);
    bytes[4] = State_.Powered ? 1 : 0;
    bytes[5] = static_cast<uint8_t>(static_cast<int8_t>(State_.DumpTarget));
    bytes[6] = State_.PendingActivation;
    bytes[7] = State_.OwnerPf;
    for (size_t at = 0; at < 8; at++) {
        bytes[8 + at] = static_cast<uint8_t>(State_.OwnerExpiresNs >> (8 * at));
    }
    if (!SimWriteAt(StateFile.Get(), 0, bytes)) {
        return Fail(Error, "cannot write " + (Directory / PesvoNvmStateFile).string());
    }
    // Updated only after a successful write; after a failed one the states still differ and the
    // next call tries again.
    Saved = State_;
    return true;
}

bool SimPesvoNvm::Boot(std::string* Error)
{
    if (!PowerUp(Error)) {
        return false;
    }
    // A pending activation and the ownership with its expiry end with a reboot. The dump target is
    // not cleared here.
    State_.PendingActivation = 0;
    State_.OwnerPf = 0;
    State_.OwnerExpiresNs = 0;
    return SaveState(Error);
}

void SimPesvoNvm::Spend(uint64_t Nanoseconds)
{
    // Only a virtual clock is moved forward; nothing sleeps, and without a clock the cost is
    // dropped. SimPesvoWithNvm lends the clock just around Work, so opening the files and the
    // final save cost no time.
    if (Clock != nullptr && Clock->Host.VirtualClock) {
        Clock->Host.VirtualNanoseconds += Nanoseconds;
        Clock->HostChanged = true;
    }
}

// Runs Work on the adapter's NVM with the adapter locked. False means that the lock or the opening
// failed and Work did not run, so callers carry results out through captured variables.
bool SimPesvoWithNvm(SimDeviceVisit& V, const std::function<void(SimPesvoNvm&)>& Work)
{
    bool opened = false;
    const bool locked = WithAdapterLocked(V, [&] {
        SimAdapterStore& adapter = *V.State.Adapter;
        SimKeptForEpoch<KeptNvm>* kept = KeptForEpoch<KeptNvm>(adapter.Epoch, &adapter.FirmwareMemory);
        KeptNvm fresh;
        // Without a place to keep it, the NVM lives in fresh for this visit only and its files are
        // opened anew the next time.
        KeptNvm& memory = kept != nullptr ? (kept->Value != nullptr ? *kept->Value : *(kept->Value = std::make_unique<KeptNvm>()))
                                          : fresh;
        SimPesvoKnobs* knobs = MutableKnobs(V.Session, V.Function);
        SimPesvoKnobs& live = knobs != nullptr ? *knobs : memory.Unset;
        memory.Changed = false;
        // The hooks point at the live knobs, so a countdown made during the work shows in the
        // host's own settings.
        const SimFlashFaults faults{&live.PowerLossArmed, &live.PowerLossAfter, &live.NvmWriteFailures, &memory.Changed};
        if (memory.Nvm == nullptr) {
            memory.Nvm = std::make_unique<SimPesvoNvm>(adapter.Directory, faults);
        }
        SimPesvoNvm& nvm = *memory.Nvm;
        // A kept NVM still holds pointers from an earlier visit, whose session may be gone, so
        // they are renewed before anything touches the flash.
        nvm.UseFaults(faults);
        const SimFunction& lead = AdapterLead(V.Session.Host, V.Function, IsTolvaFunction);
        std::string error;
        opened = nvm.Open(V.Session.Host, lead, &error);
        if (opened) {
            nvm.UseClock(&V.Session);
            Work(nvm);
            // Taken back because the NVM can outlive this session.
            nvm.UseClock(nullptr);
            nvm.SaveState(nullptr);
        } else {
            V.Session.Count("tolva.pesvo.nvm.unavailable");
        }
        if (memory.Changed) {
            V.Session.HostChanged = true;
        }
    });
    return locked && opened;
}

void SimPesvoNvmReboot(SimDeviceVisit& V)
{
    SimPesvoWithNvm(V, [&](SimPesvoNvm& Nvm) {
        if (!Nvm.Boot(nullptr)) {
            V.Session.Count("tolva.pesvo.nvm.boot_failed");
        }
    });
}

bool SimPesvoReadFlash(SimDeviceVisit& V, std::vector<uint8_t>* Bytes)
{
    bool read = false;
    const bool opened = SimPesvoWithNvm(V, [&](SimPesvoNvm& Nvm) {
        // The buffer is sized from the opened image, whatever the caller passed. When the result
        // is false, its contents must not be used.
        Bytes->assign(Nvm.FlashSize(), 0);
        read = Nvm.ReadFlash(0, *Bytes);
    });
    return opened && read;
}

// *Handled false means the field belongs to another parser. With *Handled true, a false result
// means a bad value, and *Expected then says what is accepted.
bool ApplyPesvoNvmKnob(SimPesvoKnobs& Knobs, const std::string& Field, const std::string& Value, bool* Handled,
                       std::string* Expected)
{
    *Handled = Field == "nvm_write_failures" || Field == "power_loss_after" || Field == "reset_level" ||
               Field == "update_pending";
    if (!*Handled) {
        return false;
    }
    if (Field == "update_pending") {
        if (Value != "0" && Value != "1") {
            *Expected = "0 or 1";
            return false;
        }
        Knobs.UpdatePending = Value == "1";
        return true;
    }
    if (Field == "power_loss_after" && Value == "off") {
        Knobs.PowerLossArmed = false;
        Knobs.PowerLossAfter = 0;
        return true;
    }
    unsigned long number = 0;
    char end = 0;
    const unsigned long limit = Field == "reset_level" ? 2 : UINT32_MAX;
    // The extra %c catches trailing text: "5" converts one item and passes, "5x" converts two and
    // is refused, and an empty value converts none.
    if (std::sscanf(Value.c_str(), "%lu%c", &number, &end) != 1 || number > limit) {
        *Expected = Field == "reset_level" ? "0, 1 or 2" : Field == "power_loss_after" ? "a count or off" : "a count";
        return false;
    }
    if (Field == "nvm_write_failures") {
        Knobs.NvmWriteFailures = static_cast<uint32_t>(number);
    } else if (Field == "power_loss_after") {
        // A count of 0 is still armed, which is why arming has its own flag and only "off" clears
        // it.
        Knobs.PowerLossArmed = true;
        Knobs.PowerLossAfter = static_cast<uint32_t>(number);
    } else {
        Knobs.ResetLevel = static_cast<uint8_t>(number);
    }
    return true;
}

std::string PesvoNvmKnobsText(const SimPesvoKnobs& Knobs)
{
    // Lists only the knobs that differ from their defaults, each with a leading space so the text
    // can be appended to a line. All defaults give an empty string.
    std::string text;
    if (Knobs.NvmWriteFailures != 0) {
        text += " nvm_write_failures=" + std::to_string(Knobs.NvmWriteFailures);
    }
    // Tests the flag and not the count, so an armed count of 0 is shown.
    if (Knobs.PowerLossArmed) {
        text += " power_loss_after=" + std::to_string(Knobs.PowerLossAfter);
    }
    if (Knobs.UpdatePending) {
        text += " update_pending";
    }
    // Compared with a freshly made set of knobs, so this follows the default if it ever changes.
    if (Knobs.ResetLevel != SimPesvoKnobs{}.ResetLevel) {
        text += " reset_level=" + std::to_string(Knobs.ResetLevel);
    }
    return text;
}

}  // namespace sim
