// The newest module-3 model's NVM layout in the hardware layer: flat and per-bank flash
// reads, the NVM and netlist versions of a bank, Shadow RAM word and buffer access, the
// NVM initialisation that finds the flash size and the active banks, the Shadow RAM
// checksum, the part-number string of the preserved fields, and the operation slots that
// carry them.
#include <cstring>
#include <memory>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_nvm.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"

namespace {

constexpr uint32_t MASK_SHARED = 0x40;
// The unit for three things: the pieces of a flat read, pointers with bit 15 set, and the bank
// size words.
constexpr uint32_t SECTOR_BYTES = 4096;
// One past the largest offset a read command can carry, so the search in tolva_discover_flash_size
// never tries an offset that tolva_aci_read_nvm would refuse.
constexpr uint32_t FLASH_SIZE_LIMIT = 0x1000000;
constexpr uint16_t SR_CONTROL = 0x00;
constexpr uint16_t SR_VPD_POINTER = 0x2F;
constexpr uint16_t SR_ALT_POINTER = 0x3E;
constexpr uint16_t SR_CHECKSUM = 0x3F;
constexpr uint16_t SR_PFA_POINTER = 0x40;
// The three bank pointers serve twice: as the Shadow RAM word that holds the pointer, and as the
// key by which BankOf picks the bank record. The word after each one holds the size of one bank in
// 4 KiB sectors.
constexpr uint16_t SR_NVM_POINTER = 0x42;
constexpr uint16_t SR_OROM_POINTER = 0x44;
constexpr uint16_t SR_NETLIST_POINTER = 0x46;
// Length of each of the two areas that stay out of the checksum, 1024 bytes.
constexpr uint16_t EXCLUDED_WORDS = 512;
// Bits 7 and 6 must read 01 for the control word to count. Thus 0x40 is accepted, while 0x00, 0x80
// and 0xC0 are refused.
constexpr uint16_t CONTROL_VALID_MASK = 0xC0;
constexpr uint16_t CONTROL_VALID = 0x40;
constexpr uint16_t CONTROL_NVM_SECOND = 0x20;
constexpr uint16_t CONTROL_OROM_SECOND = 0x08;
constexpr uint16_t CONTROL_NETLIST_SECOND = 0x10;
constexpr uint16_t NETLIST_MODULE_ID = 0x11B;
// 48 words are the 96 bytes of the ID block, whose last word, number 47, is read as well.
constexpr uint16_t NETLIST_MIN_WORDS = 48;
constexpr uint32_t NETLIST_ID_BLOCK_BYTES = 96;
constexpr uint16_t PBA_TLV = 0x16;
constexpr uint32_t BANK_ACTIVE = 0;
constexpr uint32_t BANK_INACTIVE = 1;

uint16_t Le16(const uint8_t* Bytes) { return static_cast<uint16_t>(Bytes[0] | Bytes[1] << 8); }
// The low word comes first. The cast widens the high word before the shift, so its top bit does
// not land in the sign bit of an int.
uint32_t Le32(const uint16_t* Words) { return Words[0] | uint32_t{Words[1]} << 16; }

// Byte offset of a pointer word: bit 15 counts 4 KiB units, else 16-bit words.
uint32_t PointerBytes(uint16_t Value) { return (Value & 0x8000) != 0 ? (Value & 0x7FFFu) * SECTOR_BYTES : Value * 2u; }

// Shadow RAM limits depend on hw->eeprom.word_size, so the operations that may run first on a
// device call this beforehand. After the first time it costs one comparison.
int32_t EnsureEepromParams(tolva_hw* hw)
{
    return hw->eeprom.type == tolva_eeprom_uninitialized ? tolva_init_eeprom_params_Pesvo(hw) : TOLVA_SUCCESS;
}

// The result points into hw, so changes made through it are kept. Any module other than the three
// bank pointers gives null.
tolva_bank_info* BankOf(tolva_hw* hw, uint16_t Module)
{
    tolva_flash_info& flash = hw->aci.flash;
    return Module == SR_NVM_POINTER       ? &flash.nvm
           : Module == SR_OROM_POINTER    ? &flash.orom
           : Module == SR_NETLIST_POINTER ? &flash.netlist
                                          : nullptr;
}

// The byte offset of a module's active (Bank 0) or inactive (Bank 1) bank; 0 when unknown.
uint32_t tolva_get_flash_bank_offset(tolva_hw* hw, uint32_t Bank, uint16_t Module)
{
    const tolva_bank_info* info = BankOf(hw, Module);
    if (info == nullptr) {
        KelDebugPrint(MASK_SHARED, "%s: Unexpected value for flash module\n", __func__);
        return 0;
    }
    const bool second = info->active == 2;
    // active must be 1 or 2. Another value means that tolva_determine_active_flash_banks has not
    // filled in this record.
    if (info->active != 1 && !second) {
        KelDebugPrint(MASK_SHARED, "%s: Unexpected value for active flash bank\n", __func__);
        return 0;
    }
    // The two banks lie one after the other, and the size is added when exactly one of the two
    // conditions holds. With offset 0x200000, size 0x100000 and the second bank active, the active
    // bank starts at 0x300000 and the inactive one at 0x200000.
    return info->offset + ((Bank == BANK_INACTIVE) != second ? info->size : 0);
}

// Halves the range with one-byte reads until lower, the last offset known to answer, and upper,
// the first one known to fail, are neighbours. The range of 0x1000000 takes 24 reads. The caller
// must own the NVM.
int32_t tolva_discover_flash_size(tolva_hw* hw)
{
    uint32_t lower = 0;
    uint32_t upper = FLASH_SIZE_LIMIT;
    while (upper - lower > 1) {
        const uint32_t middle = (lower + upper) / 2;
        uint8_t byte = 0;
        // The read asks for the flash itself; with the Shadow RAM selected, the search would not
        // measure the flash.
        const int32_t status = tolva_aci_read_nvm(hw, 0, middle, 1, &byte, true, false);
        if (status == TOLVA_SUCCESS) {
            KelDebugPrint(MASK_SHARED, "%s: New lower bound\n", __func__);
            lower = middle;
        } else if (status == TOLVA_ERR_ACI_ERROR && hw->aci.last_status == TOLVA_ACI_RC_EINVAL) {
            KelDebugPrint(MASK_SHARED, "%s: New upper bound\n", __func__);
            upper = middle;
        } else {
            // Only EINVAL means past the end. Any other failure stops the search, because taking
            // it for an upper bound would record a size that is too small.
            return status;
        }
    }
    KelDebugPrint(MASK_SHARED, "%s: Predicted flash size\n", __func__);
    // upper is one past the last readable byte and therefore the size. For 8 MiB the first probe
    // at 0x800000 fails, lower climbs to 0x7FFFFF, and 0x800000 is stored.
    hw->aci.flash.flash_size = upper;
    return TOLVA_SUCCESS;
}

// The control word tells which bank of each kind is active; the pointers and size words then tell
// where the banks lie. The Shadow RAM size must already be known, since the word reads are checked
// against it.
int32_t tolva_determine_active_flash_banks(tolva_hw* hw)
{
    tolva_flash_info& flash = hw->aci.flash;
    uint16_t control = 0;
    int32_t status = tolva_read_sr_word_aci(hw, SR_CONTROL, &control);
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SHARED, "%s: Failed to read the Shadow RAM control word\n", __func__);
        return status;
    }
    if ((control & CONTROL_VALID_MASK) != CONTROL_VALID) {
        KelDebugPrint(MASK_SHARED, "%s: Shadow RAM control word is invalid\n", __func__);
        return TOLVA_ERR_CONFIG;
    }
    // A set bit selects the second bank. Control word 0x60 passes the validity test and makes the
    // second NVM bank active, with the first bank active for OROM and netlist.
    flash.nvm.active = (control & CONTROL_NVM_SECOND) != 0 ? 2 : 1;
    flash.orom.active = (control & CONTROL_OROM_SECOND) != 0 ? 2 : 1;
    flash.netlist.active = (control & CONTROL_NETLIST_SECOND) != 0 ? 2 : 1;
    // Each row describes one read. Pointer rows are converted to bytes by tolva_read_sr_pointer;
    // the others are plain words, scaled below.
    struct Read {
        uint16_t Word;
        bool Pointer;
        uint32_t* Into;
        const char* Failure;
    };
    const Read reads[] = {
        {SR_NVM_POINTER, true, &flash.nvm.offset, "%s: Failed to read NVM bank pointer\n"},
        {SR_NVM_POINTER + 1, false, &flash.nvm.size, "%s: Failed to read NVM bank area size\n"},
        {SR_OROM_POINTER, true, &flash.orom.offset, "%s: Failed to read OROM bank pointer\n"},
        {SR_OROM_POINTER + 1, false, &flash.orom.size, "%s: Failed to read OROM bank area size\n"},
        {SR_NETLIST_POINTER, true, &flash.netlist.offset, "%s: Failed to read Netlist bank pointer\n"},
        {SR_NETLIST_POINTER + 1, false, &flash.netlist.size, "%s: Failed to read Netlist bank area size\n"},
    };
    for (const Read& read : reads) {
        uint16_t value = 0;
        status = read.Pointer ? tolva_read_sr_pointer(hw, read.Word, read.Into) : tolva_read_sr_word_aci(hw, read.Word, &value);
        if (status != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_SHARED, read.Failure, __func__);
            return status;
        }
        // Size words count sectors: 256 becomes 1048576 bytes. Pointer rows have already been
        // stored in bytes.
        if (!read.Pointer) {
            *read.Into = value * SECTOR_BYTES;
        }
    }
    return TOLVA_SUCCESS;
}

// The NVM initialisation runs once, on the first use of the banks.
int32_t EnsureNvmInitialized(tolva_hw* hw)
{
    return hw->aci.flash.initialized != 0 ? TOLVA_SUCCESS : tolva_init_nvm(hw);
}

}  // namespace

// Splits a read of any length into commands that each stay within one 4 KiB sector. Length is the
// wish on entry and the number of bytes delivered on return, so it is set to 0 before the first
// check can fail.
int32_t tolva_read_flat_nvm(tolva_hw* hw, uint32_t Offset, uint32_t* Length, uint8_t* Data, bool ReadShadowRam)
{
    const uint32_t wanted = *Length;
    *Length = 0;
    // The sum is formed in 64 bits so that a large offset cannot wrap past the limit. word_size
    // counts words, hence the factor 2, and it must be set before any Shadow RAM read.
    if (ReadShadowRam && uint64_t{Offset} + wanted > 2u * uint64_t{hw->eeprom.word_size}) {
        KelDebugPrint(MASK_SHARED, "%s: NVM error: requested data is beyond Shadow RAM limit\n", __func__);
        return TOLVA_ERR_PARAM;
    }
    uint32_t done = 0;
    while (done < wanted) {
        const uint32_t at = Offset + done;
        // The first piece runs only to the next sector border: 200 bytes from offset 4000 become
        // 96 bytes and then 104. A piece is at most 4096 bytes, so the cast to 16 bits loses
        // nothing.
        const uint32_t piece = std::min(wanted - done, SECTOR_BYTES - at % SECTOR_BYTES);
        // Only the final piece carries the last-command flag. A wish of 0 bytes sends no command
        // and succeeds.
        const bool last = done + piece == wanted;
        const int32_t status =
            tolva_aci_read_nvm(hw, 0, at, static_cast<uint16_t>(piece), Data + done, last, ReadShadowRam);
        if (status != TOLVA_SUCCESS) {
            *Length = done;
            return status;
        }
        done += piece;
    }
    *Length = done;
    return TOLVA_SUCCESS;
}

int32_t tolva_read_flash_module(tolva_hw* hw, uint32_t Bank, uint16_t Module, uint32_t Offset, uint8_t* Data,
                                uint32_t Length)
{
    // The bank records are empty until initialisation has run. tolva_init_nvm itself comes back
    // here for the versions, which works because it sets its mark first.
    int32_t status = EnsureNvmInitialized(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    const uint32_t start = tolva_get_flash_bank_offset(hw, Bank, Module);
    // 0 is the sign for an unknown module or bank, so a bank cannot be read at flash offset 0.
    if (start == 0) {
        KelDebugPrint(MASK_SHARED, "%s: Unable to calculate flash bank offset\n", __func__);
        return TOLVA_ERR_PARAM;
    }
    status = tolva_acquire_nvm(hw, TOLVA_RES_READ);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // The count of bytes delivered ends here. On failure Data may be partly filled and the caller
    // sees only the status.
    uint32_t length = Length;
    status = tolva_read_flat_nvm(hw, start + Offset, &length, Data, false);
    tolva_release_nvm(hw);
    return status;
}

// Finds where the header of the bank ends, then reads one word counted from there. That makes
// three flash reads a call, each taking the NVM on its own. Value is written only on success.
int32_t tolva_read_nvm_bank_word(tolva_hw* hw, uint32_t Bank, uint32_t Word, uint16_t* Value)
{
    uint8_t low[2] = {};
    uint8_t high[2] = {};
    int32_t status = tolva_read_flash_module(hw, Bank, SR_NVM_POINTER, 4, low, sizeof(low));
    if (status == TOLVA_SUCCESS) {
        status = tolva_read_flash_module(hw, Bank, SR_NVM_POINTER, 6, high, sizeof(high));
    }
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // The header length is a 32-bit count of double words, stored low half first at bytes 4 and 6
    // of the bank.
    const uint32_t header = Le16(low) | uint32_t{Le16(high)} << 16;
    // Doubling turns double words into words; adding 8 and rounding up to a multiple of 32 gives
    // the start. A header of 100 gives 239, cut to 224, so word 24 is read at byte 2 * 248 = 496.
    const uint32_t start = (2 * header + 39) & ~31u;
    uint8_t bytes[2] = {};
    status = tolva_read_flash_module(hw, Bank, SR_NVM_POINTER, 2 * (start + Word), bytes, sizeof(bytes));
    if (status == TOLVA_SUCCESS) {
        *Value = Le16(bytes);
    }
    return status;
}

// Fills Record step by step, so after a failure some fields may already be new. The versions are
// counted from behind the header, the security revision from the start of the bank.
int32_t tolva_get_nvm_ver_info(tolva_hw* hw, uint32_t Bank, tolva_nvm_ver_info* Record)
{
    uint16_t word = 0;
    int32_t status = tolva_read_nvm_bank_word(hw, Bank, 24, &word);
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SHARED, "%s: Failed to read DEV starter version.\n", __func__);
        return status;
    }
    // Major is the top four bits and minor the low eight: 0x4021 gives major 4 and minor 0x21.
    // Bits 8 to 11 are left out.
    Record->major = static_cast<uint8_t>(word >> 12);
    Record->minor = static_cast<uint8_t>(word);
    uint16_t low = 0;
    uint16_t high = 0;
    if ((status = tolva_read_nvm_bank_word(hw, Bank, 45, &low)) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SHARED, "%s: Failed to read EETRACK lo.\n", __func__);
        return status;
    }
    if ((status = tolva_read_nvm_bank_word(hw, Bank, 46, &high)) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SHARED, "%s: Failed to read EETRACK hi.\n", __func__);
        return status;
    }
    // Word 45 is the low half and word 46 the high half: 0x5678 and 0x8000 give 0x80005678.
    Record->eetrack = low | uint32_t{high} << 16;
    uint8_t srev[4] = {};
    // These bytes lie inside the header, so they are read directly and not through
    // tolva_read_nvm_bank_word, which would skip the header.
    status = tolva_read_flash_module(hw, Bank, SR_NVM_POINTER, 40, srev, 2);
    if (status == TOLVA_SUCCESS) {
        status = tolva_read_flash_module(hw, Bank, SR_NVM_POINTER, 42, srev + 2, 2);
    }
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SHARED, "%s: Failed to read NVM security revision.\n", __func__);
        return status;
    }
    Record->srev = Le16(srev) | uint32_t{Le16(srev + 2)} << 16;
    return TOLVA_SUCCESS;
}

int32_t tolva_get_nvm_ver_info_active(tolva_hw* hw, tolva_nvm_ver_info* Record)
{
    return tolva_get_nvm_ver_info(hw, BANK_ACTIVE, Record);
}

int32_t tolva_get_nvm_ver_info_inactive(tolva_hw* hw, tolva_nvm_ver_info* Record)
{
    return tolva_get_nvm_ver_info(hw, BANK_INACTIVE, Record);
}

// The head is checked first, then the ID block is found from the node count. Record changes only
// when the whole block has been read.
int32_t tolva_get_netlist_info(tolva_hw* hw, uint32_t Bank, tolva_netlist_info* Record)
{
    uint8_t head[8] = {};
    int32_t status = tolva_read_flash_module(hw, Bank, SR_NETLIST_POINTER, 0, head, sizeof(head));
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // A wrong module number means that no netlist lies here, and the length and node count behind
    // it would have no meaning.
    if (Le16(head) != NETLIST_MODULE_ID) {
        KelDebugPrint(MASK_SHARED, "%s: Expected netlist module_id\n", __func__);
        return TOLVA_ERR_NVM;
    }
    if (Le16(head + 4) < NETLIST_MIN_WORDS) {
        KelDebugPrint(MASK_SHARED, "%s: Netlist Link Topology module too small.\n", __func__);
        return TOLVA_ERR_NVM;
    }
    // Only the low ten bits are the node count, so it is at most 1023.
    const uint32_t nodes = Le16(head + 6) & 0x3FFu;
    auto* block = static_cast<uint16_t*>(KEL_ALLOCATE(NETLIST_ID_BLOCK_BYTES));
    if (block == nullptr) {
        return TOLVA_ERR_NO_SPACE;
    }
    // The block follows 12 fixed bytes and 4 bytes for each node: with 5 nodes it starts at byte
    // 32 of the bank.
    status = tolva_read_flash_module(hw, Bank, SR_NETLIST_POINTER, 4 * nodes + 12, reinterpret_cast<uint8_t*>(block),
                                     NETLIST_ID_BLOCK_BYTES);
    if (status == TOLVA_SUCCESS) {
        Record->major = Le32(block + 2);
        Record->minor = Le32(block + 4);
        Record->type = Le32(block + 6);
        Record->rev = Le32(block + 8);
        // Indexes count 16-bit words, so the hash takes words 24 and 25, and the customer version
        // is the last word of the block.
        Record->hash = Le32(block + 24);
        Record->cust_ver = block[47];
    }
    // Reached on success and failure alike, since the buffer belongs to this call.
    KEL_FREE(block);
    return status;
}

int32_t tolva_get_netlist_info_inactive(tolva_hw* hw, tolva_netlist_info* Record)
{
    return tolva_get_netlist_info(hw, BANK_INACTIVE, Record);
}

// Does not set up the Shadow RAM size. With word_size still 0 each read is refused as out of
// range, so a caller that may come first uses tolva_read_ee_aci_Pesvo.
int32_t tolva_read_sr_word_aci(tolva_hw* hw, uint16_t Word, uint16_t* Value)
{
    uint8_t bytes[2] = {};
    uint32_t length = sizeof(bytes);
    const int32_t status = tolva_read_flat_nvm(hw, 2u * Word, &length, bytes, true);
    if (status == TOLVA_SUCCESS) {
        *Value = ::Le16(bytes);
    }
    return status;
}

int32_t tolva_read_sr_buf_aci(tolva_hw* hw, uint16_t First, uint16_t* Count, uint16_t* Words)
{
    // Words become bytes for the flat read and are turned back afterwards, so a read that stops
    // early reports only whole words.
    uint32_t length = 2u * *Count;
    const int32_t status = tolva_read_flat_nvm(hw, 2u * First, &length, reinterpret_cast<uint8_t*>(Words), true);
    *Count = static_cast<uint16_t>(length / 2);
    return status;
}

int32_t tolva_check_sr_access_params(tolva_hw* hw, uint32_t First, uint16_t Count)
{
    // The sum is taken in 64 bits, so a large First cannot wrap. A range that ends exactly at
    // word_size is allowed.
    if (uint64_t{First} + Count > hw->eeprom.word_size) {
        KelDebugPrint(MASK_SHARED, "%s: NVM error: offset beyond SR lmt.\n", __func__);
        return TOLVA_ERR_PARAM;
    }
    if (Count > TOLVA_SR_WORDS_PER_SECTOR) {
        KelDebugPrint(MASK_SHARED, "%s: NVM error: tried to access %d words, limit is %d.\n", __func__, Count,
                      TOLVA_SR_WORDS_PER_SECTOR);
        return TOLVA_ERR_PARAM;
    }
    // Compares the sectors of the first and last word: 16 words from word 2040 end at 2055, in the
    // next sector, and are refused. Count 0 is left out because First + Count - 1 would wrap at
    // First 0.
    if (Count != 0 && First / TOLVA_SR_WORDS_PER_SECTOR != (First + Count - 1) / TOLVA_SR_WORDS_PER_SECTOR) {
        KelDebugPrint(MASK_SHARED, "%s: NVM error: cannot spread over two sectors.\n", __func__);
        return TOLVA_ERR_PARAM;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_write_sr_word_aci(tolva_hw* hw, uint32_t Word, uint16_t Value)
{
    const int32_t status = tolva_check_sr_access_params(hw, Word, 1);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Value is this function's own copy, so its address can serve as the buffer. The write leaves
    // the checksum word alone; tolva_update_eeprom_checksum_Pesvo brings it up to date.
    return tolva_aci_update_nvm(hw, 0, 2 * Word, sizeof(Value), &Value, false, 0);
}

int32_t tolva_write_sr_buf_aci(tolva_hw* hw, uint32_t First, uint16_t Count, const uint16_t* Words)
{
    // The limit of 2048 words keeps the byte count at 4096 or less, so it fits the 16-bit length
    // of the command.
    const int32_t status = tolva_check_sr_access_params(hw, First, Count);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // The firmware takes the words from a copy of the caller's.
    auto* copy = static_cast<uint16_t*>(KEL_ALLOCATE(2u * Count == 0 ? 2 : 2u * Count));
    if (copy == nullptr) {
        return TOLVA_ERR_NO_MEMORY;
    }
    std::memcpy(copy, Words, 2u * Count);
    const int32_t sent = tolva_aci_update_nvm(hw, 0, 2 * First, static_cast<uint16_t>(2u * Count), copy, false, 0);
    // The copy is freed whether or not the command succeeded; its status was saved first.
    KEL_FREE(copy);
    return sent;
}

// Goes through the EEPROM read, which sets the Shadow RAM size if needed, and returns bytes
// whichever unit the pointer uses. Offset is untouched on failure.
int32_t tolva_read_sr_pointer(tolva_hw* hw, uint16_t Word, uint32_t* Offset)
{
    uint16_t value = 0;
    const int32_t status = tolva_read_ee_aci_Pesvo(hw, Word, &value);
    if (status == TOLVA_SUCCESS) {
        *Offset = PointerBytes(value);
    }
    return status;
}

int32_t tolva_init_nvm(tolva_hw* hw)
{
    tolva_flash_info& flash = hw->aci.flash;
    // Set before any work because the version reads below go through tolva_read_flash_module,
    // which calls EnsureNvmInitialized. Setting it at the end would make this function call itself
    // without end.
    flash.initialized = 1;
    // The size field is an exponent: 6 gives 512 << 6 = 32768 words, or 64 KiB.
    flash.sr_words = static_cast<uint16_t>(512u << ((tolva_read_reg(hw, TOLVA_REG_FLASH_STATUS) >> 5) & 0x7));
    // A blank flash has no banks to find, so initialisation stops before it asks for the NVM.
    if ((tolva_read_reg(hw, TOLVA_REG_FLASH_ACCESS) & TOLVA_FLASH_ACCESS_PROGRAMMED) == 0) {
        flash.blank_nvm_mode = 1;
        KelDebugPrint(MASK_SHARED, "%s: NVM init error: unsupported blank mode.\n", __func__);
        return TOLVA_ERR_NVM_BLANK_MODE;
    }
    flash.blank_nvm_mode = 0;
    int32_t status = tolva_acquire_nvm(hw, TOLVA_RES_READ);
    if (status == TOLVA_SUCCESS) {
        status = tolva_discover_flash_size(hw);
        // Released on both outcomes of the search, and before the version reads, since
        // tolva_read_flash_module takes the NVM itself.
        tolva_release_nvm(hw);
    }
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SHARED, "%s: NVM init error: failed to discover flash size.\n", __func__);
        return status;
    }
    // Has to precede the bank search, whose Shadow RAM reads are checked against the size set
    // here.
    status = EnsureEepromParams(hw);
    if (status == TOLVA_SUCCESS) {
        status = tolva_determine_active_flash_banks(hw);
    }
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SHARED, "%s: Failed to determine active flash banks.\n", __func__);
        return status;
    }
    // Needs the bank offsets from the step before. An error here fails the initialisation.
    status = tolva_get_nvm_ver_info(hw, BANK_ACTIVE, &flash.nvm_ver);
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SHARED, "%s: Failed to read NVM info.\n", __func__);
        return status;
    }
    // The netlist version is optional: a failure is logged and initialisation still succeeds.
    if (tolva_get_netlist_info(hw, BANK_ACTIVE, &flash.netlist_ver) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SHARED, "%s: Failed to read netlist info.\n", __func__);
    }
    return TOLVA_SUCCESS;
}

// ---------------------------------------------------------------- EEPROM operations

int32_t tolva_init_eeprom_params_Pesvo(tolva_hw* hw)
{
    // Runs once for each device; the type is the mark. Later calls change nothing and succeed.
    if (hw->eeprom.type == tolva_eeprom_uninitialized) {
        hw->eeprom.type = tolva_flash;
        hw->eeprom.word_size = static_cast<uint16_t>(512u << ((tolva_read_reg(hw, TOLVA_REG_FLASH_STATUS) >> 5) & 0x7));
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_read_ee_aci_Pesvo(tolva_hw* hw, uint16_t Word, uint16_t* Value)
{
    const int32_t status = EnsureEepromParams(hw);
    return status != TOLVA_SUCCESS ? status : tolva_read_sr_word_aci(hw, Word, Value);
}

int32_t tolva_read_ee_aci_buffer_Pesvo(tolva_hw* hw, uint16_t First, uint16_t Count, uint16_t* Words)
{
    const int32_t status = EnsureEepromParams(hw);
    // Count is a local copy here, so the number of words read by tolva_read_sr_buf_aci stays
    // inside this call.
    return status != TOLVA_SUCCESS ? status : tolva_read_sr_buf_aci(hw, First, &Count, Words);
}

int32_t tolva_write_ee_aci_Pesvo(tolva_hw* hw, uint16_t Word, uint16_t Value)
{
    const int32_t status = EnsureEepromParams(hw);
    return status != TOLVA_SUCCESS ? status : tolva_write_sr_word_aci(hw, Word, Value);
}

int32_t tolva_write_ee_aci_buffer_Pesvo(tolva_hw* hw, uint16_t First, uint16_t Count, uint16_t* Words)
{
    const int32_t status = EnsureEepromParams(hw);
    return status != TOLVA_SUCCESS ? status : tolva_write_sr_buf_aci(hw, First, Count, Words);
}

int32_t tolva_validate_eeprom_checksum_Pesvo(tolva_hw* hw, uint16_t* Checksum)
{
    int32_t status = EnsureEepromParams(hw);
    if (status == TOLVA_SUCCESS) {
        // The firmware's verdict comes first. The stored checksum word is fetched only when that
        // verdict is good and the caller wants it.
        status = tolva_nvm_validate_checksum(hw);
    }
    if (status == TOLVA_SUCCESS && Checksum != nullptr) {
        status = tolva_read_ee_aci_Pesvo(hw, SR_CHECKSUM, Checksum);
    }
    return status;
}

// Sums the Shadow RAM on the host, one sector at a time. It does not write the result or compare
// it with the stored word.
int32_t tolva_calc_eeprom_checksum_Pesvo(tolva_hw* hw)
{
    int32_t status = EnsureEepromParams(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    auto* buffer = static_cast<uint16_t*>(KEL_ALLOCATE(2u * TOLVA_SR_WORDS_PER_SECTOR));
    if (buffer == nullptr) {
        return TOLVA_ERR_NO_MEMORY;
    }
    uint16_t vpd = 0;
    uint16_t alt = 0;
    // Both pointers are needed before the first word is summed, because either area may begin
    // anywhere.
    status = tolva_read_ee_aci_Pesvo(hw, SR_VPD_POINTER, &vpd);
    if (status == TOLVA_SUCCESS) {
        status = tolva_read_ee_aci_Pesvo(hw, SR_ALT_POINTER, &alt);
    }
    uint16_t sum = 0;
    for (uint32_t word = 0; status == TOLVA_SUCCESS && word < hw->eeprom.word_size; word++) {
        // The buffer holds one sector and is refilled at words 0, 2048, 4096 and so on. The
        // remainder of word is then its place in the buffer.
        if (word % TOLVA_SR_WORDS_PER_SECTOR == 0) {
            uint16_t count = TOLVA_SR_WORDS_PER_SECTOR;
            status = tolva_read_sr_buf_aci(hw, static_cast<uint16_t>(word), &count, buffer);
            if (status != TOLVA_SUCCESS) {
                break;
            }
        }
        // The checksum word cannot be part of its own sum. The two areas are left out as half-open
        // ranges: with vpd 4096, words 4096 to 4607 are skipped. Overlapping areas do no harm, as
        // a word is skipped once.
        const bool excluded = word == SR_CHECKSUM || (word >= vpd && word < vpd + uint32_t{EXCLUDED_WORDS}) ||
                              (word >= alt && word < alt + uint32_t{EXCLUDED_WORDS});
        if (!excluded) {
            sum = static_cast<uint16_t>(sum + buffer[word % TOLVA_SR_WORDS_PER_SECTOR]);
        }
    }
    KEL_FREE(buffer);
    // Works modulo 65536: a sum of 0xC000 gives 0xFABA, and both together give 0xBABA again. The
    // cast keeps the result from being negative, so it cannot be mistaken for an error.
    return status != TOLVA_SUCCESS ? status : static_cast<uint16_t>(TOLVA_CHECKSUM_BASE - sum);
}

namespace {

// The TLV of Type in the Preserved Field Array: its word offset and length.
int32_t tolva_get_pfa_module_tlv(tolva_hw* hw, uint16_t* Module, uint16_t* ModuleLength, uint16_t Type)
{
    uint16_t pointer = 0;
    uint16_t length = 0;
    if (tolva_read_ee_aci_Pesvo(hw, SR_PFA_POINTER, &pointer) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SHARED, "%s: Preserved Field Array pointer.\n", __func__);
        return TOLVA_ERR_EEPROM;
    }
    // The pointer leads to the length word of the array; the records start in the word after it.
    if (tolva_read_ee_aci_Pesvo(hw, pointer, &length) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SHARED, "%s: Failed to read PFA length.\n", __func__);
        return TOLVA_ERR_EEPROM;
    }
    // The walk runs in 32 bits and stops at the PFA's end: a length word cannot wrap it.
    const uint32_t end = uint32_t{pointer} + length;
    // Each record is a type word, a length word and its data. The second condition makes sure that
    // the length word at at + 1 still lies in the Shadow RAM.
    for (uint32_t at = uint32_t{pointer} + 1; at < end && at + 1 < hw->eeprom.word_size;) {
        uint16_t type = 0;
        uint16_t tlvLength = 0;
        if (tolva_read_ee_aci_Pesvo(hw, static_cast<uint16_t>(at), &type) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_SHARED, "%s: Failed to read TLV type.\n", __func__);
            return TOLVA_ERR_EEPROM;
        }
        if (tolva_read_ee_aci_Pesvo(hw, static_cast<uint16_t>(at + 1), &tlvLength) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_SHARED, "%s: Failed to read TLV length.\n", __func__);
            return TOLVA_ERR_EEPROM;
        }
        if (type == Type) {
            // An empty record of the wanted type is an error, while empty records of other types
            // are simply passed over.
            if (tlvLength == 0) {
                return TOLVA_ERR_NVM_INVALID_TLV;
            }
            *Module = static_cast<uint16_t>(at);
            *ModuleLength = tlvLength;
            return TOLVA_SUCCESS;
        }
        // The 2 covers the type and length words, so the walk moves on even past an empty record.
        // From word 100 a length of 5 leads to word 107.
        at += uint32_t{tlvLength} + 2;
    }
    return TOLVA_ERR_NVM_TLV_NOT_FOUND;
}

}  // namespace

// The part number: the PFA's record 0x16, its section size, then two characters a word.
int32_t tolva_read_pba_string_Pesvo(tolva_hw* hw, uint8_t* Text, uint32_t Size)
{
    // tlv is the word of the record's type, so the length is at tlv + 1, the section size at tlv +
    // 2 and the text from tlv + 3.
    uint16_t tlv = 0;
    uint16_t tlvLength = 0;
    const int32_t found = tolva_get_pfa_module_tlv(hw, &tlv, &tlvLength, PBA_TLV);
    if (found != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SHARED, "%s: Failed to read PBA Block TLV.\n", __func__);
        return found;
    }
    uint16_t section = 0;
    if (tolva_read_ee_aci_Pesvo(hw, static_cast<uint16_t>(tlv + 2), &section) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_SHARED, "%s: Failed to read PBA Section size.\n", __func__);
        return TOLVA_ERR_EEPROM;
    }
    // A section size of 0 would make the word count wrap: it is refused like a bad record.
    if (tlvLength < section || section == 0) {
        KelDebugPrint(MASK_SHARED, "%s: Invalid PBA Block TLV size.\n", __func__);
        return TOLVA_ERR_NVM_INVALID_TLV;
    }
    // The section size counts its own word. A size of 6 leaves 5 words, which make 10 characters
    // and need a buffer of at least 11 bytes.
    const uint32_t words = section - 1u;
    if (Text == nullptr || Size < 2 * words + 1) {
        KelDebugPrint(MASK_SHARED, "%s: Buffer too small for PBA data.\n", __func__);
        return TOLVA_ERR_PARAM;
    }
    for (uint32_t index = 0; index < words; index++) {
        uint16_t value = 0;
        if (tolva_read_ee_aci_Pesvo(hw, static_cast<uint16_t>(tlv + 3 + index), &value) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_SHARED, "%s: Failed to read PBA Block word %d.\n", __func__, index);
            return TOLVA_ERR_EEPROM;
        }
        // The high byte is the first character: 0x4B31 gives K and then 1.
        Text[2 * index] = static_cast<uint8_t>(value >> 8);
        Text[2 * index + 1] = static_cast<uint8_t>(value);
    }
    // The end mark is written only after all words have been read, so Text is a usable string only
    // on success.
    Text[2 * words] = '\0';
    return TOLVA_SUCCESS;
}

// Only fills in function slots and does not touch the device, so it can run before the NVM is
// initialised.
void tolva_init_nvm_ops_Pesvo(tolva_hw* hw)
{
    tolva_eeprom_operations& eeprom = hw->eeprom.ops;
    eeprom.init_params = tolva_init_eeprom_params_Pesvo;
    eeprom.read = tolva_read_ee_aci_Pesvo;
    eeprom.read_buffer = tolva_read_ee_aci_buffer_Pesvo;
    eeprom.write = tolva_write_ee_aci_Pesvo;
    eeprom.write_buffer = tolva_write_ee_aci_buffer_Pesvo;
    eeprom.validate_checksum = tolva_validate_eeprom_checksum_Pesvo;
    // tolva_update_eeprom_checksum_Pesvo calls init_params through its slot, so the two entries
    // belong together.
    eeprom.update_checksum = tolva_update_eeprom_checksum_Pesvo;
    eeprom.calc_checksum = tolva_calc_eeprom_checksum_Pesvo;
    eeprom.read_pba_string = tolva_read_pba_string_Pesvo;
    // The lambda captures nothing, so it can be stored as a plain function pointer; it works on
    // the Hw it is given, not on the hw of this call.
    hw->mac.ops.get_nvm_ver = [](tolva_hw* Hw, tolva_nvm_version* Version) {
        tolva_nvm_ver_info info{};
        // The first call may run the whole NVM initialisation. Version is cleared and filled only
        // on success.
        const int32_t status = tolva_get_nvm_ver_info_active(Hw, &info);
        if (status == TOLVA_SUCCESS) {
            *Version = {};
            Version->etrack_id = info.eetrack;
            Version->nvm_major = info.major;
            Version->nvm_minor = info.minor;
        }
        return status;
    };
}
