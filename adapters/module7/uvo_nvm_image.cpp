// NVM image information of the `uvo` hardware layer: version records read from the NVM,
// option ROM and netlist banks, the PFA TLV search and the part-number text. Every read
// stays inside the area it belongs to: a bank, the PFA, the TLV.
#include "adapters/module7/uvo_nvm_image.h"

#include <array>

#include "adapters/module7/uvo_nvm.h"
#include "adapters/module7/uvo_osdep.h"

namespace {

constexpr uint64_t UVO_DBG_NVM = 0x80;

void trace(uvo_hw* hw, const char* name) { uvo_debug(hw, UVO_DBG_NVM, "%s\n", name); }

uint16_t load_le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
uint32_t load_le32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(load_le16(bytes)) | static_cast<uint32_t>(load_le16(bytes + 2)) << 16;
}
uint32_t join_words(uint16_t high, uint16_t low) { return static_cast<uint32_t>(high) << 16 | low; }

// One little-endian word at a byte offset of a bank.
int read_module_word(uvo_hw* hw, uvo_bank_select bank, uint16_t module, uint64_t offset, uint16_t* data)
{
    if (offset > UINT32_MAX) {
        return UVO_ERR_PARAM;
    }
    std::array<uint8_t, 2> bytes{};
    const int status = uvo_read_flash_module(hw, bank, module, static_cast<uint32_t>(offset), bytes.data(), 2);
    if (status == UVO_SUCCESS) {
        *data = load_le16(bytes.data());
    }
    return status;
}

// A Shadow RAM word whose offset was computed in 32 bits: one past the 16-bit word range
// is a failed read, never a read of the wrapped-around word.
int read_sr_word_at(uvo_hw* hw, uint32_t offset, uint16_t* data)
{
    if (offset > UINT16_MAX) {
        return UVO_ERR_PARAM;
    }
    return uvo_read_sr_word(hw, static_cast<uint16_t>(offset), data);
}

int read_nvm_module_word(uvo_hw* hw, uvo_bank_select bank, uint32_t byte_offset, uint16_t* data)
{
    return read_module_word(hw, bank, UVO_SR_1ST_NVM_MODULE, byte_offset, data);
}

}  // namespace

// ============================================================================ NVM module

int uvo_get_nvm_css_hdr_len(uvo_hw* hw, uvo_bank_select bank, uint32_t* words)
{
    trace(hw, "uvo_get_nvm_css_hdr_len");
    if (words == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint16_t low = 0;
    uint16_t high = 0;
    int status = read_nvm_module_word(hw, bank, UVO_NVM_CSS_HDR_LEN_L, &low);
    if (status == UVO_SUCCESS) {
        status = read_nvm_module_word(hw, bank, UVO_NVM_CSS_HDR_LEN_H, &high);
    }
    if (status != UVO_SUCCESS) {
        return status;
    }
    *words = join_words(high, low) * 2 + UVO_NVM_CSS_HDR_EXTRA_WORDS;
    return UVO_SUCCESS;
}

int uvo_read_nvm_sr_copy(uvo_hw* hw, uvo_bank_select bank, uint32_t word, uint16_t* data)
{
    trace(hw, "uvo_read_nvm_sr_copy");
    if (data == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint32_t header_words = 0;
    const int status = uvo_get_nvm_css_hdr_len(hw, bank, &header_words);
    if (status != UVO_SUCCESS) {
        return status;
    }
    const uint64_t rounded = (static_cast<uint64_t>(header_words) + UVO_NVM_SR_COPY_ALIGN_WORDS - 1) /
                             UVO_NVM_SR_COPY_ALIGN_WORDS * UVO_NVM_SR_COPY_ALIGN_WORDS;
    return read_module_word(hw, bank, UVO_SR_1ST_NVM_MODULE, (rounded + word) * 2, data);
}

int uvo_get_nvm_ver_info(uvo_hw* hw, uvo_bank_select bank, uvo_nvm_info* nvm)
{
    trace(hw, "uvo_get_nvm_ver_info");
    if (nvm == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint16_t version = 0;
    int status = uvo_read_nvm_sr_copy(hw, bank, UVO_SR_NVM_DEV_STARTER_VER, &version);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to read DEV starter version.\n");
        return status;
    }
    nvm->major = static_cast<uint8_t>(version >> 12);
    nvm->minor = static_cast<uint8_t>(version & 0xFF);

    uint16_t eetrack_low = 0;
    uint16_t eetrack_high = 0;
    status = uvo_read_nvm_sr_copy(hw, bank, UVO_SR_NVM_EETRACK_LO, &eetrack_low);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to read EETRACK lo.\n");
        return status;
    }
    status = uvo_read_nvm_sr_copy(hw, bank, UVO_SR_NVM_EETRACK_HI, &eetrack_high);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to read EETRACK hi.\n");
        return status;
    }
    nvm->eetrack = join_words(eetrack_high, eetrack_low);

    // The security revision is informational: without it the record still stands.
    uint16_t srev_low = 0;
    uint16_t srev_high = 0;
    if (read_nvm_module_word(hw, bank, UVO_NVM_CSS_SREV_L, &srev_low) != UVO_SUCCESS ||
        read_nvm_module_word(hw, bank, UVO_NVM_CSS_SREV_H, &srev_high) != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to read NVM security revision.\n");
        return UVO_SUCCESS;
    }
    nvm->srev = join_words(srev_high, srev_low);
    return UVO_SUCCESS;
}

// ============================================================================ option ROM

int uvo_get_orom_ver_info(uvo_hw* hw, uvo_bank_select bank, uvo_orom_info* orom)
{
    trace(hw, "uvo_get_orom_ver_info");
    if (hw == nullptr || orom == nullptr) {
        return UVO_ERR_PARAM;
    }
    const uint32_t orom_size = hw->flash.banks.orom_size;
    auto search_failed = [hw](int status) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to locate valid Option ROM CIVD data\n");
        return status;
    };
    std::array<uint8_t, UVO_OROM_CIVD_SIZE> civd{};
    bool found = false;
    for (uint64_t offset = 0; !found && offset + UVO_OROM_CIVD_STEP <= orom_size; offset += UVO_OROM_CIVD_STEP) {
        std::array<uint8_t, 4> signature{};
        int status = uvo_read_flash_module(hw, bank, UVO_SR_1ST_OROM_MODULE, static_cast<uint32_t>(offset),
                                           signature.data(), signature.size());
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_NVM, "Unable to read Option ROM data\n");
            return search_failed(status);
        }
        if (load_le32(signature.data()) != UVO_OROM_CIVD_SIGNATURE) {
            continue;
        }
        uvo_debug(hw, UVO_DBG_NVM, "Found CIVD section at offset %u\n", static_cast<uint32_t>(offset));
        status = uvo_read_flash_module(hw, bank, UVO_SR_1ST_OROM_MODULE, static_cast<uint32_t>(offset), civd.data(),
                                       civd.size());
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_NVM, "Unable to read CIVD data\n");
            return search_failed(status);
        }
        uint8_t sum = 0;
        for (uint8_t byte : civd) {
            sum = static_cast<uint8_t>(sum + byte);
        }
        if (sum != 0) {
            uvo_debug(hw, UVO_DBG_NVM, "Found CIVD data with invalid checksum of %u\n", sum);
            return search_failed(UVO_ERR_NVM);
        }
        found = true;
    }
    if (!found) {
        uvo_debug(hw, UVO_DBG_NVM, "Unable to locate CIVD data within the Option ROM\n");
        return search_failed(UVO_ERR_NVM);
    }

    const uint32_t version = load_le32(civd.data() + 5);
    orom->major = static_cast<uint8_t>((version & UVO_OROM_VER_MASK) >> UVO_OROM_VER_SHIFT);
    orom->build = static_cast<uint16_t>((version & UVO_OROM_VER_BUILD_MASK) >> UVO_OROM_VER_BUILD_SHIFT);
    orom->patch = static_cast<uint8_t>(version & UVO_OROM_VER_PATCH_MASK);

    // The option ROM's CSS header sits at the end of its bank.
    uint32_t header_words = 0;
    int status = uvo_get_nvm_css_hdr_len(hw, bank, &header_words);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to read Option ROM security revision.\n");
        return status;
    }
    if (header_words > orom_size / 2) {
        uvo_debug(hw, UVO_DBG_NVM, "Unexpected Option ROM Size of %u\n", orom_size);
        return UVO_ERR_CFG;
    }
    const uint64_t header = static_cast<uint64_t>(orom_size / 2 - header_words) * 2;
    uint16_t srev_low = 0;
    uint16_t srev_high = 0;
    status = read_module_word(hw, bank, UVO_SR_1ST_OROM_MODULE, header + UVO_NVM_CSS_SREV_L, &srev_low);
    if (status == UVO_SUCCESS) {
        status = read_module_word(hw, bank, UVO_SR_1ST_OROM_MODULE, header + UVO_NVM_CSS_SREV_H, &srev_high);
    }
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to read Option ROM security revision.\n");
        return status;
    }
    orom->srev = join_words(srev_high, srev_low);
    return UVO_SUCCESS;
}

// ============================================================================ netlist

int uvo_get_netlist_info(uvo_hw* hw, uvo_bank_select bank, uvo_netlist_info* netlist)
{
    trace(hw, "uvo_get_netlist_info");
    if (netlist == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint16_t module_id = 0;
    int status = read_module_word(hw, bank, UVO_SR_NETLIST_MODULE, UVO_NETLIST_ID_WORD * 2, &module_id);
    if (status != UVO_SUCCESS) {
        return status;
    }
    if (module_id != UVO_NETLIST_MODULE_ID) {
        uvo_debug(hw, UVO_DBG_NVM, "Expected netlist module_id ID of 0x%04x, but got 0x%04x\n",
                  UVO_NETLIST_MODULE_ID, module_id);
        return UVO_ERR_NVM;
    }
    uint16_t topology_length = 0;
    status = read_module_word(hw, bank, UVO_SR_NETLIST_MODULE, UVO_NETLIST_LINK_TOPO_LEN_WORD * 2, &topology_length);
    if (status != UVO_SUCCESS) {
        return status;
    }
    if (topology_length < UVO_NETLIST_ID_BLOCK_WORDS) {
        uvo_debug(hw, UVO_DBG_NVM,
                  "Netlist Link Topology module too small. Expected at least %u words, but got %u words.\n",
                  UVO_NETLIST_ID_BLOCK_WORDS, topology_length);
        return UVO_ERR_NVM;
    }
    uint16_t node_count = 0;
    status = read_module_word(hw, bank, UVO_SR_NETLIST_MODULE, UVO_NETLIST_NODE_COUNT_WORD * 2, &node_count);
    if (status != UVO_SUCCESS) {
        return status;
    }
    node_count &= UVO_NETLIST_NODE_COUNT_M;

    auto* block = static_cast<uint8_t*>(uvo_calloc(hw, UVO_NETLIST_ID_BLOCK_WORDS, sizeof(uint16_t)));
    if (block == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    const uint32_t block_offset = static_cast<uint32_t>(node_count) * 4 + 12;
    status = uvo_read_flash_module(hw, bank, UVO_SR_NETLIST_MODULE, block_offset, block,
                                   UVO_NETLIST_ID_BLOCK_WORDS * sizeof(uint16_t));
    if (status == UVO_SUCCESS) {
        auto word = [block](uint32_t index) { return load_le16(block + 2 * index); };
        netlist->major = join_words(word(3), word(2));
        netlist->minor = join_words(word(5), word(4));
        netlist->type = join_words(word(7), word(6));
        netlist->rev = join_words(word(9), word(8));
        netlist->hash = join_words(word(25), word(24));
        netlist->cust_ver = word(47);
    }
    uvo_free(hw, block);
    return status;
}

int uvo_get_inactive_nvm_ver(uvo_hw* hw, uvo_nvm_info* nvm)
{
    return uvo_get_nvm_ver_info(hw, UVO_INACTIVE_FLASH_BANK, nvm);
}
int uvo_get_inactive_orom_ver(uvo_hw* hw, uvo_orom_info* orom)
{
    return uvo_get_orom_ver_info(hw, UVO_INACTIVE_FLASH_BANK, orom);
}
int uvo_get_inactive_netlist_ver(uvo_hw* hw, uvo_netlist_info* netlist)
{
    return uvo_get_netlist_info(hw, UVO_INACTIVE_FLASH_BANK, netlist);
}
int uvo_get_netlist_ver(uvo_hw* hw, uvo_netlist_info* netlist)
{
    return uvo_get_netlist_info(hw, UVO_ACTIVE_FLASH_BANK, netlist);
}

// ============================================================================ PFA

int uvo_get_pfa_module_tlv(uvo_hw* hw, uint16_t* position, uint16_t* length, uint16_t type)
{
    trace(hw, "uvo_get_pfa_module_tlv");
    if (position == nullptr || length == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint16_t pfa_pointer = 0;
    int status = uvo_read_sr_word(hw, UVO_SR_PFA_PTR, &pfa_pointer);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Preserved Field Array pointer.\n");
        return status;
    }
    if (pfa_pointer == 0 || pfa_pointer == UVO_SR_PFA_UNSET) {
        uvo_debug(hw, UVO_DBG_NVM, "Preserved Field Array pointer is not set.\n");
        return UVO_ERR_DOES_NOT_EXIST;
    }
    uint16_t pfa_length = 0;
    status = uvo_read_sr_word(hw, pfa_pointer, &pfa_length);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to read PFA length.\n");
        return status;
    }
    // In 32 bits: the PFA's end and a TLV's end must not wrap back into the Shadow RAM.
    const uint32_t pfa_end = static_cast<uint32_t>(pfa_pointer) + pfa_length;
    uint32_t next = static_cast<uint32_t>(pfa_pointer) + 1;
    while (next + 1 < pfa_end) {
        uint16_t tlv_type = 0;
        uint16_t tlv_length = 0;
        if (read_sr_word_at(hw, next, &tlv_type) != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_NVM, "Failed to read TLV type.\n");
            return UVO_ERR_DOES_NOT_EXIST;
        }
        if (read_sr_word_at(hw, next + 1, &tlv_length) != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_NVM, "Failed to read TLV length.\n");
            return UVO_ERR_DOES_NOT_EXIST;
        }
        if (tlv_length > pfa_length || next + 2 + tlv_length > pfa_end) {
            uvo_debug(hw, UVO_DBG_NVM, "Invalid TLV length.\n");
            return UVO_ERR_INVAL_SIZE;
        }
        if (tlv_type == type) {
            if (tlv_length == 0) {
                return UVO_ERR_INVAL_SIZE;
            }
            *position = static_cast<uint16_t>(next);
            *length = tlv_length;
            return UVO_SUCCESS;
        }
        next += 2 + static_cast<uint32_t>(tlv_length);
    }
    return UVO_ERR_DOES_NOT_EXIST;
}

int uvo_read_pba_string(uvo_hw* hw, uint8_t* text, uint32_t size)
{
    trace(hw, "uvo_read_pba_string");
    if (text == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint16_t position = 0;
    uint16_t tlv_length = 0;
    int status = uvo_get_pfa_module_tlv(hw, &position, &tlv_length, UVO_SR_PBA_BLOCK_PTR);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to read PBA Block TLV.\n");
        return status;
    }
    const uint32_t data = static_cast<uint32_t>(position) + 2;
    uint16_t section_size = 0;
    status = read_sr_word_at(hw, data + UVO_PBA_TLV_SECTION_SIZE_WORD, &section_size);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_NVM, "Failed to read PBA Section size.\n");
        return status;
    }
    // The size counts itself: 0 cannot be a section.
    if (section_size > tlv_length || section_size == 0) {
        uvo_debug(hw, UVO_DBG_NVM, "Invalid PBA Block TLV size.\n");
        return UVO_ERR_INVAL_SIZE;
    }
    const uint32_t characters = (static_cast<uint32_t>(section_size) - 1) * 2;
    if (size < characters + 1) {
        uvo_debug(hw, UVO_DBG_NVM, "Buffer too small for PBA data.\n");
        return UVO_ERR_PARAM;
    }
    for (uint32_t i = 0; i + 1 < section_size; ++i) {
        uint16_t word = 0;
        status = read_sr_word_at(hw, data + 1 + i, &word);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_NVM, "Failed to read PBA Block word %d.\n", static_cast<int>(i));
            return status;
        }
        text[2 * i] = static_cast<uint8_t>(word >> 8);
        text[2 * i + 1] = static_cast<uint8_t>(word & 0xFF);
    }
    text[characters] = 0;
    return UVO_SUCCESS;
}
