// NVM access of the `uvo` hardware layer: admin commands 0x0701-0x070C, the NVM resource,
// reads that never cross a flash sector, Shadow RAM writes inside one sector, NVM set-up,
// the Shadow RAM checksum and the commands that activate or guard an update.
#include "adapters/module7/uvo_nvm.h"

#include <algorithm>
#include <array>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_nvm_image.h"
#include "adapters/module7/uvo_osdep.h"
#include "adapters/module7/uvo_resource.h"

namespace {

// Topic mask handed to the layer's print (which prints every line at one library mask).
constexpr uint64_t UVO_DBG_NVM = 0x80;

void trace(uvo_hw* hw, const char* name) { uvo_debug(hw, UVO_DBG_NVM, "%s\n", name); }

// Words travel little-endian in NVM buffers.
uint16_t load_le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
uint32_t load_le32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
void store_le16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}
void store_le32(uint8_t* bytes, uint32_t value)
{
    store_le16(bytes, static_cast<uint16_t>(value));
    store_le16(bytes + 2, static_cast<uint16_t>(value >> 16));
}

// Sends a command that only carries its parameter bytes.
int send_direct(uvo_hw* hw, uint16_t opcode)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, opcode);
    return uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
}

// Minimum security revision module: 12 bytes at offset 0.
constexpr uint16_t MINSREV_MODULE_SIZE = 12;
constexpr size_t MINSREV_FLAGS_BYTE = 2;
constexpr size_t MINSREV_NVM_BYTE = 4;
constexpr size_t MINSREV_OROM_BYTE = 8;

// Bank pointer and size words of the Shadow RAM, read in this order at set-up.
struct bank_word {
    uint16_t word;
    bool pointer;  // a pointer word, else a size in 4 KB units
    uint32_t uvo_bank_info::*field;
    const char* failure;
};
constexpr std::array<bank_word, 6> BANK_WORDS{{
    {UVO_SR_1ST_NVM_BANK_PTR, true, &uvo_bank_info::nvm_ptr, "Failed to read NVM bank pointer\n"},
    {UVO_SR_NVM_BANK_SIZE, false, &uvo_bank_info::nvm_size, "Failed to read NVM bank area size\n"},
    {UVO_SR_1ST_OROM_BANK_PTR, true, &uvo_bank_info::orom_ptr, "Failed to read OROM bank pointer\n"},
    {UVO_SR_OROM_BANK_SIZE, false, &uvo_bank_info::orom_size, "Failed to read OROM bank area size\n"},
    {UVO_SR_NETLIST_BANK_PTR, true, &uvo_bank_info::netlist_ptr, "Failed to read Netlist bank pointer\n"},
    {UVO_SR_NETLIST_BANK_SIZE, false, &uvo_bank_info::netlist_size, "Failed to read Netlist bank area size\n"},
}};

int determine_active_flash_banks(uvo_hw* hw)
{
    uvo_bank_info& banks = hw->flash.banks;
    uint16_t ctrl_word = 0;
    int status = uvo_read_sr_word(hw, UVO_SR_NVM_CTRL_WORD, &ctrl_word);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to read the Shadow RAM control word\n");
        return status;
    }
    if ((ctrl_word & UVO_SR_CTRL_WORD_1_M) != UVO_SR_CTRL_WORD_VALID) {
        uvo_debug(hw, UVO_DBG_NVM, "Shadow RAM control word is invalid\n");
        return UVO_ERR_CFG;
    }
    auto bank_of = [ctrl_word](uint16_t bit) {
        return (ctrl_word & bit) != 0 ? UVO_2ND_FLASH_BANK : UVO_1ST_FLASH_BANK;
    };
    banks.nvm_bank = bank_of(UVO_SR_CTRL_WORD_NVM_BANK);
    banks.orom_bank = bank_of(UVO_SR_CTRL_WORD_OROM_BANK);
    banks.netlist_bank = bank_of(UVO_SR_CTRL_WORD_NETLIST_BANK);

    for (const bank_word& entry : BANK_WORDS) {
        uint32_t value = 0;
        if (entry.pointer) {
            status = uvo_read_sr_pointer(hw, entry.word, &value);
        } else {
            uint16_t size_word = 0;
            status = uvo_read_sr_word(hw, entry.word, &size_word);
            value = static_cast<uint32_t>(size_word) * UVO_SR_BANK_SIZE_UNIT;
        }
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_NVM, "%s", entry.failure);
            return status;
        }
        banks.*entry.field = value;
    }
    return UVO_SUCCESS;
}

// Pointer, one bank's size and the active bank of a library flash module; false for a
// module this layer does not know.
bool module_bank_layout(const uvo_bank_info& banks, uint16_t module, uint32_t* pointer, uint32_t* size,
                        uint32_t* active)
{
    switch (module) {
    case UVO_SR_1ST_NVM_MODULE:
        *pointer = banks.nvm_ptr, *size = banks.nvm_size, *active = banks.nvm_bank;
        return true;
    case UVO_SR_1ST_OROM_MODULE:
        *pointer = banks.orom_ptr, *size = banks.orom_size, *active = banks.orom_bank;
        return true;
    case UVO_SR_NETLIST_MODULE:
        *pointer = banks.netlist_ptr, *size = banks.netlist_size, *active = banks.netlist_bank;
        return true;
    default:
        return false;
    }
}

}  // namespace

// ============================================================================ admin commands

namespace {

// Sends a read or update of length bytes at a 24-bit offset of a module.
int SendNvmTransfer(uvo_hw* hw, uint16_t opcode, uint16_t extra_flags, uint8_t cmd_flags, uint16_t module_typeid,
                    uint32_t offset, uint16_t length, void* data, uvo_aq_desc** cd)
{
    if (offset > UVO_AQC_NVM_MAX_OFFSET) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, opcode);
    desc.flags |= extra_flags;
    uvo_aqc_nvm cmd{};
    cmd.cmd_flags = cmd_flags;
    cmd.offset_low = static_cast<uint16_t>(offset);
    cmd.offset_high = static_cast<uint8_t>(offset >> 16);
    cmd.module_typeid = module_typeid;
    cmd.length = length;
    uvo_nvm_set_params(&desc, cmd);
    return uvo_aq_send_cmd(hw, &desc, data, length, cd);
}

}  // namespace

int uvo_aq_read_nvm(uvo_hw* hw, uint16_t module_typeid, uint32_t offset, uint16_t length, void* data,
                    bool last_command, bool read_shadow_ram, uvo_aq_desc** cd)
{
    trace(hw, "uvo_aq_read_nvm");
    uint8_t flags = last_command ? UVO_AQC_NVM_LAST_CMD : 0;
    if (!read_shadow_ram && module_typeid == UVO_AQC_NVM_START_POINT) {
        flags |= UVO_AQC_NVM_FLASH_ONLY;
    }
    return SendNvmTransfer(hw, uvo_aqc_opc_nvm_read, 0, flags, module_typeid, offset, length, data, cd);
}

int uvo_aq_update_nvm(uvo_hw* hw, uint16_t module_typeid, uint32_t offset, uint16_t length, void* data,
                      bool last_command, uint8_t command_flags, uvo_aq_desc** cd)
{
    trace(hw, "uvo_aq_update_nvm");
    const auto flags = static_cast<uint8_t>(command_flags | (last_command ? UVO_AQC_NVM_LAST_CMD : 0));
    return SendNvmTransfer(hw, uvo_aqc_opc_nvm_write, UVO_AQ_FLAG_RD, flags, module_typeid, offset, length, data, cd);
}

int uvo_aq_erase_nvm(uvo_hw* hw, uint16_t module_typeid, uvo_aq_desc** cd)
{
    trace(hw, "uvo_aq_erase_nvm");
    // The module's length is the Shadow RAM word after its pointer word.
    std::array<uint8_t, 2> length_bytes{};
    const uint32_t length_offset = static_cast<uint32_t>(module_typeid) * 2 + 2;
    int status = uvo_aq_read_nvm(hw, UVO_AQC_NVM_START_POINT, length_offset, 2, length_bytes.data(), true, true,
                                 nullptr);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_erase);
    uvo_aqc_nvm cmd{};
    cmd.module_typeid = module_typeid;
    cmd.length = load_le16(length_bytes.data());
    uvo_nvm_set_params(&desc, cmd);
    return uvo_aq_send_cmd(hw, &desc, nullptr, 0, cd);
}

// ============================================================================ reads

int uvo_read_flat_nvm(uvo_hw* hw, uint32_t offset, uint32_t* length, uint8_t* data, bool read_shadow_ram)
{
    trace(hw, "uvo_read_flat_nvm");
    if (hw == nullptr || length == nullptr || (data == nullptr && *length != 0)) {
        return UVO_ERR_PARAM;
    }
    const uint32_t requested = *length;
    *length = 0;
    // In 64 bits: a request near the top of the offset range must not wrap past the limit.
    if (read_shadow_ram && static_cast<uint64_t>(offset) + requested > static_cast<uint64_t>(hw->flash.sr_words) * 2) {
        uvo_debug(hw, UVO_DBG_NVM, "NVM error: requested data is beyond Shadow RAM limit\n");
        return UVO_ERR_PARAM;
    }
    uint32_t done = 0;
    while (done < requested) {
        const uint32_t position = offset + done;
        const uint32_t piece =
            std::min(UVO_FLASH_SECTOR_SIZE - position % UVO_FLASH_SECTOR_SIZE, requested - done);
        const bool last = done + piece == requested;
        const int status = uvo_aq_read_nvm(hw, UVO_AQC_NVM_START_POINT, position, static_cast<uint16_t>(piece),
                                           data + done, last, read_shadow_ram, nullptr);
        if (status != UVO_SUCCESS) {
            *length = done;
            return status;
        }
        done += piece;
    }
    *length = done;
    return UVO_SUCCESS;
}

int uvo_read_sr_word_aq(uvo_hw* hw, uint16_t offset, uint16_t* data)
{
    trace(hw, "uvo_read_sr_word_aq");
    if (data == nullptr) {
        return UVO_ERR_PARAM;
    }
    std::array<uint8_t, 2> bytes{};
    uint32_t length = sizeof(bytes);
    const int status = uvo_read_flat_nvm(hw, static_cast<uint32_t>(offset) * 2, &length, bytes.data(), true);
    if (status == UVO_SUCCESS) {
        *data = load_le16(bytes.data());
    }
    return status;
}

int uvo_read_sr_buf_aq(uvo_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data)
{
    trace(hw, "uvo_read_sr_buf_aq");
    if (words == nullptr || (data == nullptr && *words != 0)) {
        return UVO_ERR_PARAM;
    }
    uint32_t bytes = static_cast<uint32_t>(*words) * 2;
    uint8_t* raw = reinterpret_cast<uint8_t*>(data);
    const int status = uvo_read_flat_nvm(hw, static_cast<uint32_t>(offset) * 2, &bytes, raw, true);
    *words = static_cast<uint16_t>(bytes / 2);
    for (uint16_t i = 0; i < *words; ++i) {
        data[i] = load_le16(raw + 2 * static_cast<size_t>(i));
    }
    return status;
}

int uvo_read_sr_word(uvo_hw* hw, uint16_t offset, uint16_t* data)
{
    int status = uvo_acquire_nvm(hw, UVO_RES_READ);
    if (status != UVO_SUCCESS) {
        return status;
    }
    status = uvo_read_sr_word_aq(hw, offset, data);
    uvo_release_nvm(hw);
    return status;
}

int uvo_read_sr_buf(uvo_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data)
{
    int status = uvo_acquire_nvm(hw, UVO_RES_READ);
    if (status != UVO_SUCCESS) {
        return status;
    }
    status = uvo_read_sr_buf_aq(hw, offset, words, data);
    uvo_release_nvm(hw);
    return status;
}

int uvo_read_sr_pointer(uvo_hw* hw, uint16_t offset, uint32_t* pointer)
{
    if (pointer == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint16_t value = 0;
    const int status = uvo_read_sr_word(hw, offset, &value);
    if (status != UVO_SUCCESS) {
        return status;
    }
    if ((value & UVO_SR_POINTER_4K_UNITS) != 0) {
        *pointer = static_cast<uint32_t>(value & 0x7FFF) * UVO_SR_BANK_SIZE_UNIT;
    } else {
        *pointer = static_cast<uint32_t>(value) * 2;
    }
    return UVO_SUCCESS;
}

int uvo_read_flash_module(uvo_hw* hw, uvo_bank_select bank, uint16_t module, uint32_t offset, uint8_t* data,
                          uint32_t length)
{
    trace(hw, "uvo_read_flash_module");
    if (hw == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint32_t pointer = 0;
    uint32_t size = 0;
    uint32_t active = UVO_INVALID_FLASH_BANK;
    if (!module_bank_layout(hw->flash.banks, module, &pointer, &size, &active)) {
        uvo_debug(hw, UVO_DBG_NVM, "Unexpected value for flash module: 0x%04x\n", module);
        uvo_debug(hw, UVO_DBG_NVM, "Unable to calculate flash bank offset for module 0x%04x\n", module);
        return UVO_ERR_PARAM;
    }
    if ((active != UVO_1ST_FLASH_BANK && active != UVO_2ND_FLASH_BANK) ||
        (bank != UVO_ACTIVE_FLASH_BANK && bank != UVO_INACTIVE_FLASH_BANK)) {
        uvo_debug(hw, UVO_DBG_NVM, "Unexpected value for active flash bank: %u\n", active);
        uvo_debug(hw, UVO_DBG_NVM, "Unable to calculate flash bank offset for module 0x%04x\n", module);
        return UVO_ERR_PARAM;
    }
    // The second bank follows the first directly.
    const bool first = (active == UVO_1ST_FLASH_BANK) == (bank == UVO_ACTIVE_FLASH_BANK);
    const uint64_t start = first ? pointer : static_cast<uint64_t>(pointer) + size;
    if (start == 0 || start > UINT32_MAX) {
        uvo_debug(hw, UVO_DBG_NVM, "Unable to calculate flash bank offset for module 0x%04x\n", module);
        return UVO_ERR_PARAM;
    }
    // A read stays inside its bank, whatever the caller computed.
    if (static_cast<uint64_t>(offset) + length > size) {
        uvo_debug(hw, UVO_DBG_NVM, "Read of %u bytes at offset %u is beyond the bank of module 0x%04x\n", length,
                  offset, module);
        return UVO_ERR_PARAM;
    }
    int status = uvo_acquire_nvm(hw, UVO_RES_READ);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uint32_t read_length = length;
    status = uvo_read_flat_nvm(hw, static_cast<uint32_t>(start) + offset, &read_length, data, false);
    uvo_release_nvm(hw);
    return status;
}

// ============================================================================ writes

int uvo_write_sr_aq(uvo_hw* hw, uint32_t offset, uint16_t words, void* data, bool last_command)
{
    trace(hw, "uvo_write_sr_aq");
    if (hw == nullptr || data == nullptr || words == 0) {
        return UVO_ERR_PARAM;
    }
    if (static_cast<uint64_t>(offset) + words > hw->flash.sr_words) {
        uvo_debug(hw, UVO_DBG_NVM, "NVM error: offset beyond SR lmt.\n");
        return UVO_ERR_PARAM;
    }
    if (words > UVO_SR_SECTOR_SIZE_IN_WORDS) {
        uvo_debug(hw, UVO_DBG_NVM, "NVM error: tried to access %d words, limit is %d.\n", words,
                  UVO_SR_SECTOR_SIZE_IN_WORDS);
        return UVO_ERR_PARAM;
    }
    if ((offset + words - 1) / UVO_SR_SECTOR_SIZE_IN_WORDS != offset / UVO_SR_SECTOR_SIZE_IN_WORDS) {
        uvo_debug(hw, UVO_DBG_NVM, "NVM error: cannot spread over two sectors.\n");
        return UVO_ERR_PARAM;
    }
    return uvo_aq_update_nvm(hw, UVO_AQC_NVM_START_POINT, offset * 2, static_cast<uint16_t>(words * 2), data,
                             last_command, 0, nullptr);
}

int __uvo_write_sr_word(uvo_hw* hw, uint32_t offset, const uint16_t* data)
{
    if (data == nullptr) {
        return UVO_ERR_PARAM;
    }
    std::array<uint8_t, 2> bytes{};
    store_le16(bytes.data(), *data);
    return uvo_write_sr_aq(hw, offset, 1, bytes.data(), false);
}

int __uvo_write_sr_buf(uvo_hw* hw, uint32_t offset, uint16_t words, const uint16_t* data)
{
    if (data == nullptr || words == 0) {
        return UVO_ERR_PARAM;
    }
    auto* bytes = static_cast<uint8_t*>(uvo_calloc(hw, words, sizeof(uint16_t)));
    if (bytes == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    for (uint16_t i = 0; i < words; ++i) {
        store_le16(bytes + 2 * static_cast<size_t>(i), data[i]);
    }
    const int status = uvo_write_sr_aq(hw, offset, words, bytes, false);
    uvo_free(hw, bytes);
    return status;
}

// ============================================================================ NVM resource

int uvo_acquire_nvm(uvo_hw* hw, uint16_t access)
{
    trace(hw, "uvo_acquire_nvm");
    if (hw == nullptr) {
        return UVO_ERR_PARAM;
    }
    if (hw->flash.blank_nvm_mode != 0) {
        return UVO_SUCCESS;
    }
    const uint32_t timeout = hw->platform_type == UVO_PLATFORM_HAPS ? UVO_NVM_TIMEOUT_HAPS_MS : UVO_NVM_TIMEOUT_MS;
    return uvo_acquire_res(hw, UVO_NVM_RES_ID, access, timeout);
}

void uvo_release_nvm(uvo_hw* hw)
{
    trace(hw, "uvo_release_nvm");
    if (hw == nullptr || hw->flash.blank_nvm_mode != 0) {
        return;
    }
    uvo_release_res(hw, UVO_NVM_RES_ID);
}

// ============================================================================ set-up

int uvo_discover_flash_size(uvo_hw* hw)
{
    trace(hw, "uvo_discover_flash_size");
    int status = uvo_acquire_nvm(hw, UVO_RES_READ);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // Halve the range until it is one byte wide: a read past the end answers "invalid argument".
    uint32_t min_size = 0;
    uint32_t max_size = UVO_FLASH_SIZE_PROBE_MAX;
    while (max_size - min_size > 1) {
        const uint32_t probe = (min_size + max_size) / 2;
        uint32_t length = 1;
        uint8_t byte = 0;
        status = uvo_read_flat_nvm(hw, probe, &length, &byte, false);
        if (status == UVO_ERR_AQ_ERROR && hw->adminq.last_send_status == UVO_AQ_RC_EINVAL_NVM) {
            uvo_debug(hw, UVO_DBG_NVM, "%s: New upper bound of %u bytes\n", "uvo_discover_flash_size", probe);
            max_size = probe;
        } else if (status == UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_NVM, "%s: New lower bound of %u bytes\n", "uvo_discover_flash_size", probe);
            min_size = probe;
        } else {
            uvo_release_nvm(hw);
            return status;
        }
    }
    uvo_debug(hw, UVO_DBG_NVM, "Predicted flash size is %u bytes\n", max_size);
    hw->flash.flash_size = max_size;
    uvo_release_nvm(hw);
    return UVO_SUCCESS;
}

int uvo_init_nvm(uvo_hw* hw)
{
    trace(hw, "uvo_init_nvm");
    if (hw == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_flash_info& flash = hw->flash;
    const uint32_t gens = uvo_rd32(hw, UVO_GLNVM_GENS);
    flash.sr_words = static_cast<uint32_t>(UVO_SR_WORDS_BASE)
                     << ((gens & UVO_GLNVM_GENS_SR_SIZE_M) >> UVO_GLNVM_GENS_SR_SIZE_S);

    const uint32_t fla = uvo_rd32(hw, UVO_GLNVM_FLA);
    if ((fla & UVO_GLNVM_FLA_LOCKED) == 0) {
        flash.blank_nvm_mode = 1;
        uvo_debug(hw, UVO_DBG_NVM, "NVM init error: unsupported blank mode.\n");
        return UVO_ERR_NVM_BLANK_MODE;
    }
    flash.blank_nvm_mode = 0;

    int status = uvo_discover_flash_size(hw);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "NVM init error: failed to discover flash size.\n");
        return status;
    }
    status = determine_active_flash_banks(hw);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to determine active flash banks.\n");
        return status;
    }
    status = uvo_get_nvm_ver_info(hw, UVO_ACTIVE_FLASH_BANK, &flash.nvm);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to read NVM info.\n");
        return status;
    }
    // The option ROM and netlist versions are informational: their absence does not stop set-up.
    if (uvo_get_orom_ver_info(hw, UVO_ACTIVE_FLASH_BANK, &flash.orom) != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to read Option ROM info.\n");
    }
    if (uvo_get_netlist_info(hw, UVO_ACTIVE_FLASH_BANK, &flash.netlist) != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to read netlist info.\n");
    }
    return UVO_SUCCESS;
}

// ============================================================================ checksum

int uvo_calc_sr_checksum(uvo_hw* hw, uint16_t* checksum)
{
    trace(hw, "uvo_calc_sr_checksum");
    if (hw == nullptr || checksum == nullptr) {
        return UVO_ERR_PARAM;
    }
    auto* block = static_cast<uint16_t*>(uvo_calloc(hw, UVO_SR_SECTOR_SIZE_IN_WORDS, sizeof(uint16_t)));
    if (block == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    uint16_t vpd = 0;
    uint16_t alt = 0;
    int status = uvo_read_sr_word_aq(hw, UVO_SR_VPD_PTR, &vpd);
    if (status == UVO_SUCCESS) {
        status = uvo_read_sr_word_aq(hw, UVO_SR_PCIE_ALT_AUTO_LOAD_PTR, &alt);
    }
    uint16_t sum = 0;
    const uint32_t words = hw->flash.sr_words;
    for (uint32_t i = 0; status == UVO_SUCCESS && i < words; ++i) {
        if (i % UVO_SR_SECTOR_SIZE_IN_WORDS == 0) {
            // The last block of a Shadow RAM smaller than one sector is shorter.
            uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(UVO_SR_SECTOR_SIZE_IN_WORDS, words - i));
            status = uvo_read_sr_buf_aq(hw, static_cast<uint16_t>(i), &count, block);
            if (status != UVO_SUCCESS) {
                break;
            }
        }
        const bool in_vpd = i >= vpd && i < static_cast<uint32_t>(vpd) + UVO_SR_VPD_SIZE_WORDS;
        const bool in_alt = i >= alt && i < static_cast<uint32_t>(alt) + UVO_SR_PCIE_ALT_SIZE_WORDS;
        if (i == UVO_SR_SW_CHECKSUM_WORD || in_vpd || in_alt) {
            continue;
        }
        sum = static_cast<uint16_t>(sum + block[i % UVO_SR_SECTOR_SIZE_IN_WORDS]);
    }
    if (status == UVO_SUCCESS) {
        *checksum = static_cast<uint16_t>(UVO_SR_SW_CHECKSUM_BASE - sum);
    }
    uvo_free(hw, block);
    return status;
}

int uvo_update_sr_checksum(uvo_hw* hw)
{
    trace(hw, "uvo_update_sr_checksum");
    uint16_t checksum = 0;
    const int status = uvo_calc_sr_checksum(hw, &checksum);
    if (status != UVO_SUCCESS) {
        return status;
    }
    std::array<uint8_t, 2> bytes{};
    store_le16(bytes.data(), checksum);
    return uvo_write_sr_aq(hw, UVO_SR_SW_CHECKSUM_WORD, 1, bytes.data(), true);
}

int uvo_validate_sr_checksum(uvo_hw* hw, uint16_t* checksum)
{
    trace(hw, "uvo_validate_sr_checksum");
    int status = uvo_acquire_nvm(hw, UVO_RES_READ);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uint16_t computed = 0;
    status = uvo_calc_sr_checksum(hw, &computed);
    uvo_release_nvm(hw);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uint16_t stored = 0;
    status = uvo_read_sr_word(hw, UVO_SR_SW_CHECKSUM_WORD, &stored);
    if (status != UVO_SUCCESS) {
        return status;
    }
    if (checksum != nullptr) {
        *checksum = computed;
    }
    return stored == computed ? UVO_SUCCESS : UVO_ERR_NVM_CHECKSUM;
}

int uvo_nvm_validate_checksum(uvo_hw* hw)
{
    trace(hw, "uvo_nvm_validate_checksum");
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_checksum);
    uvo_aqc_nvm_checksum cmd{};
    cmd.flags = UVO_AQC_NVM_CHECKSUM_VERIFY;
    uvo_nvm_set_params(&desc, cmd);
    const int status = uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
    if (status != UVO_SUCCESS) {
        return status;
    }
    const auto reply = uvo_nvm_get_params<uvo_aqc_nvm_checksum>(&desc);
    return reply.checksum == UVO_AQC_NVM_CHECKSUM_CORRECT ? UVO_SUCCESS : UVO_ERR_NVM_CHECKSUM;
}

int uvo_nvm_recalc_checksum(uvo_hw* hw)
{
    trace(hw, "uvo_nvm_recalc_checksum");
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_checksum);
    uvo_aqc_nvm_checksum cmd{};
    cmd.flags = UVO_AQC_NVM_CHECKSUM_RECALC;
    uvo_nvm_set_params(&desc, cmd);
    return uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
}

// ============================================================================ activation and updates

int uvo_nvm_write_activate(uvo_hw* hw, uint16_t flags, uint8_t* response_flags)
{
    trace(hw, "uvo_nvm_write_activate");
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_write_activate);
    uvo_aqc_nvm_activate cmd{};
    cmd.cmd_flags2 = static_cast<uint8_t>(flags >> 8);
    cmd.cmd_flags = static_cast<uint8_t>(flags);
    uvo_nvm_set_params(&desc, cmd);
    const int status = uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
    if (status == UVO_SUCCESS && response_flags != nullptr) {
        *response_flags = uvo_nvm_get_params<uvo_aqc_nvm_activate>(&desc).cmd_flags;
    }
    return status;
}

int uvo_get_nvm_minsrevs(uvo_hw* hw, uvo_minsrev_info* minsrevs)
{
    trace(hw, "uvo_get_nvm_minsrevs");
    if (minsrevs == nullptr) {
        return UVO_ERR_PARAM;
    }
    int status = uvo_acquire_nvm(hw, UVO_RES_READ);
    if (status != UVO_SUCCESS) {
        return status;
    }
    std::array<uint8_t, MINSREV_MODULE_SIZE> module{};
    status = uvo_aq_read_nvm(hw, UVO_SR_MINSREV_MODULE_TYPE, 0, MINSREV_MODULE_SIZE, module.data(), true, false,
                             nullptr);
    uvo_release_nvm(hw);
    if (status != UVO_SUCCESS) {
        return status;
    }
    const uint16_t valid = load_le16(module.data() + MINSREV_FLAGS_BYTE);
    minsrevs->flags = 0;
    if ((valid & UVO_MINSREV_NVM_VALID) != 0) {
        minsrevs->nvm = load_le32(module.data() + MINSREV_NVM_BYTE);
        minsrevs->flags |= UVO_MINSREV_NVM_VALID;
    }
    if ((valid & UVO_MINSREV_OROM_VALID) != 0) {
        minsrevs->orom = load_le32(module.data() + MINSREV_OROM_BYTE);
        minsrevs->flags |= UVO_MINSREV_OROM_VALID;
    }
    return UVO_SUCCESS;
}

int uvo_update_nvm_minsrevs(uvo_hw* hw, const uvo_minsrev_info* minsrevs)
{
    trace(hw, "uvo_update_nvm_minsrevs");
    if (minsrevs == nullptr) {
        return UVO_ERR_PARAM;
    }
    if ((minsrevs->flags & (UVO_MINSREV_NVM_VALID | UVO_MINSREV_OROM_VALID)) == 0) {
        uvo_debug(hw, UVO_DBG_NVM, "At least one of NVM and OROM MinSrev must be valid");
        return UVO_ERR_PARAM;
    }
    int status = uvo_acquire_nvm(hw, UVO_RES_WRITE);
    if (status != UVO_SUCCESS) {
        return status;
    }
    std::array<uint8_t, MINSREV_MODULE_SIZE> module{};
    status = uvo_aq_read_nvm(hw, UVO_SR_MINSREV_MODULE_TYPE, 0, MINSREV_MODULE_SIZE, module.data(), true, false,
                             nullptr);
    if (status == UVO_SUCCESS) {
        uint16_t valid = load_le16(module.data() + MINSREV_FLAGS_BYTE);
        if ((minsrevs->flags & UVO_MINSREV_NVM_VALID) != 0) {
            valid |= UVO_MINSREV_NVM_VALID;
            store_le32(module.data() + MINSREV_NVM_BYTE, minsrevs->nvm);
        }
        if ((minsrevs->flags & UVO_MINSREV_OROM_VALID) != 0) {
            valid |= UVO_MINSREV_OROM_VALID;
            store_le32(module.data() + MINSREV_OROM_BYTE, minsrevs->orom);
        }
        store_le16(module.data() + MINSREV_FLAGS_BYTE, valid);
        status = uvo_aq_update_nvm(hw, UVO_SR_MINSREV_MODULE_TYPE, 0, MINSREV_MODULE_SIZE, module.data(), false,
                                   UVO_AQC_NVM_MINSREV_WRITE, nullptr);
    }
    if (status == UVO_SUCCESS) {
        status = uvo_nvm_write_activate(hw, 0, nullptr);
    }
    uvo_release_nvm(hw);
    return status;
}

int uvo_aq_read_nvm_cfg(uvo_hw* hw, uint8_t command_flags, uint16_t field_id, void* data, uint16_t length,
                        uint16_t* element_count, uvo_aq_desc** cd)
{
    trace(hw, "uvo_aq_read_nvm_cfg");
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_cfg_read);
    uvo_aqc_nvm_cfg cmd{};
    cmd.cmd_flags = command_flags;
    cmd.id = field_id;
    uvo_nvm_set_params(&desc, cmd);
    const int status = uvo_aq_send_cmd(hw, &desc, data, length, cd);
    if (status == UVO_SUCCESS && element_count != nullptr) {
        *element_count = uvo_nvm_get_params<uvo_aqc_nvm_cfg>(&desc).count;
    }
    return status;
}

int uvo_aq_write_nvm_cfg(uvo_hw* hw, uint8_t command_flags, void* data, uint16_t length, uint16_t element_count,
                         uvo_aq_desc** cd)
{
    trace(hw, "uvo_aq_write_nvm_cfg");
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_cfg_write);
    desc.flags |= UVO_AQ_FLAG_RD;
    uvo_aqc_nvm_cfg cmd{};
    cmd.cmd_flags = command_flags;
    cmd.count = element_count;
    uvo_nvm_set_params(&desc, cmd);
    return uvo_aq_send_cmd(hw, &desc, data, length, cd);
}

int uvo_nvm_save_factory_settings(uvo_hw* hw)
{
    trace(hw, "uvo_nvm_save_factory_settings");
    return send_direct(hw, uvo_aqc_opc_nvm_save_factory_settings);
}

int uvo_aq_nvm_update_empr(uvo_hw* hw)
{
    trace(hw, "uvo_aq_nvm_update_empr");
    return send_direct(hw, uvo_aqc_opc_nvm_update_empr);
}

int uvo_nvm_set_pkg_data(uvo_hw* hw, bool delete_package, void* data, uint16_t length, uvo_aq_desc** cd)
{
    trace(hw, "uvo_nvm_set_pkg_data");
    if (length != 0 && data == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_pkg_data);
    desc.flags |= UVO_AQ_FLAG_RD;
    uvo_aqc_nvm_pkg_data cmd{};
    cmd.cmd_flags = delete_package ? UVO_AQC_NVM_PKG_DELETE : 0;
    uvo_nvm_set_params(&desc, cmd);
    return uvo_aq_send_cmd(hw, &desc, length != 0 ? data : nullptr, length, cd);
}

int uvo_nvm_pass_component_tbl(uvo_hw* hw, void* data, uint16_t length, uint8_t transfer_flag,
                               uint8_t* component_response, uint8_t* component_response_code, uvo_aq_desc** cd)
{
    trace(hw, "uvo_nvm_pass_component_tbl");
    if (data == nullptr || component_response == nullptr || component_response_code == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_pass_component_tbl);
    desc.flags |= UVO_AQ_FLAG_RD;
    uvo_aqc_nvm_pass_comp_tbl cmd{};
    cmd.transfer_flag = transfer_flag;
    uvo_nvm_set_params(&desc, cmd);
    const int status = uvo_aq_send_cmd(hw, &desc, data, length, cd);
    if (status == UVO_SUCCESS) {
        const auto reply = uvo_nvm_get_params<uvo_aqc_nvm_pass_comp_tbl>(&desc);
        *component_response = reply.component_response;
        *component_response_code = reply.component_response_code;
    }
    return status;
}

int uvo_nvm_sanitize(uvo_hw* hw, uint8_t command_flags, uint8_t* values)
{
    trace(hw, "uvo_nvm_sanitize");
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_sanitization);
    uvo_aqc_nvm_sanitization cmd{};
    cmd.cmd_flags = command_flags;
    uvo_nvm_set_params(&desc, cmd);
    const int status = uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
    if (status == UVO_SUCCESS && values != nullptr) {
        *values = uvo_nvm_get_params<uvo_aqc_nvm_sanitization>(&desc).values;
    }
    return status;
}

int uvo_nvm_sanitize_operate(uvo_hw* hw)
{
    trace(hw, "uvo_nvm_sanitize_operate");
    uint8_t values = 0;
    const int status = uvo_nvm_sanitize(hw, UVO_AQC_NVM_SANITIZE_REQ_OPERATE, &values);
    if (status != UVO_SUCCESS) {
        return status;
    }
    const bool first_done = (values & UVO_AQC_NVM_SANITIZE_FIRST_DONE) != 0;
    const bool second_done = (values & UVO_AQC_NVM_SANITIZE_SECOND_DONE) != 0;
    if (!first_done && !second_done) {
        return UVO_ERR_AQ_ERROR;
    }
    if (first_done && (values & UVO_AQC_NVM_SANITIZE_FIRST_SUCCESS) == 0) {
        return UVO_ERR_AQ_ERROR;
    }
    if (second_done && (values & UVO_AQC_NVM_SANITIZE_SECOND_SUCCESS) == 0) {
        return UVO_ERR_AQ_ERROR;
    }
    return UVO_SUCCESS;
}

int uvo_get_distribution_point_url(uvo_hw* hw, void* buffer, uint16_t length, uint16_t* returned_length)
{
    trace(hw, "uvo_get_distribution_point_url");
    if (returned_length == nullptr || length == 0 || buffer == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_dist_point_url);
    const int status = uvo_aq_send_cmd(hw, &desc, buffer, length, nullptr);
    if (status == UVO_SUCCESS) {
        *returned_length = desc.datalen;
    }
    return status;
}

int uvo_program_spdm_cert_slot(uvo_hw* hw, uint8_t slot, void* buffer, uint16_t length)
{
    trace(hw, "uvo_program_spdm_cert_slot");
    if (slot >= UVO_SPDM_CERT_SLOTS || length == 0 || buffer == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_program_cert_slot);
    desc.flags |= UVO_AQ_FLAG_RD;
    uvo_aqc_cert_slot cmd{};
    cmd.slot = slot;
    uvo_nvm_set_params(&desc, cmd);
    return uvo_aq_send_cmd(hw, &desc, buffer, length, nullptr);
}
