// NVM image information of the `uvo` hardware layer: the versions held in the NVM, option
// ROM and netlist banks, the TLV search of the Shadow RAM's preserved-fields area, and the
// part-number text.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"

// NVM module: CSS header length (dwords at bytes 4 and 6), security revision (bytes 40, 42).
constexpr uint32_t UVO_NVM_CSS_HDR_LEN_L = 4;
constexpr uint32_t UVO_NVM_CSS_HDR_LEN_H = 6;
constexpr uint32_t UVO_NVM_CSS_SREV_L = 40;
constexpr uint32_t UVO_NVM_CSS_SREV_H = 42;
constexpr uint32_t UVO_NVM_CSS_HDR_EXTRA_WORDS = 8;     // words beyond twice the dword count
constexpr uint32_t UVO_NVM_SR_COPY_ALIGN_WORDS = 32;   // the Shadow RAM copy starts on this

// Option ROM: the CIVD record, searched on every 512-byte boundary.
constexpr uint32_t UVO_OROM_CIVD_SIGNATURE = 0x56494324;  // "$CIV"
constexpr uint32_t UVO_OROM_CIVD_SIZE = 74;
constexpr uint32_t UVO_OROM_CIVD_STEP = 512;
constexpr uint32_t UVO_OROM_VER_MASK = 0xFF000000;
constexpr uint32_t UVO_OROM_VER_SHIFT = 24;
constexpr uint32_t UVO_OROM_VER_BUILD_MASK = 0x00FFFF00;
constexpr uint32_t UVO_OROM_VER_BUILD_SHIFT = 8;
constexpr uint32_t UVO_OROM_VER_PATCH_MASK = 0xFF;

// Netlist module words.
constexpr uint16_t UVO_NETLIST_MODULE_ID = 0x11B;
constexpr uint32_t UVO_NETLIST_ID_WORD = 0;
constexpr uint32_t UVO_NETLIST_LINK_TOPO_LEN_WORD = 2;
constexpr uint32_t UVO_NETLIST_NODE_COUNT_WORD = 3;
constexpr uint16_t UVO_NETLIST_NODE_COUNT_M = 0x3FF;
constexpr uint32_t UVO_NETLIST_ID_BLOCK_WORDS = 48;

// PBA block (PFA TLV UVO_SR_PBA_BLOCK_PTR): data word 0 is the section size in words.
constexpr uint32_t UVO_PBA_TLV_SECTION_SIZE_WORD = 0;

int uvo_get_nvm_css_hdr_len(uvo_hw* hw, uvo_bank_select bank, uint32_t* words);
// Word of the NVM module's copy of the Shadow RAM in the given bank.
int uvo_read_nvm_sr_copy(uvo_hw* hw, uvo_bank_select bank, uint32_t word, uint16_t* data);

int uvo_get_nvm_ver_info(uvo_hw* hw, uvo_bank_select bank, uvo_nvm_info* nvm);
int uvo_get_orom_ver_info(uvo_hw* hw, uvo_bank_select bank, uvo_orom_info* orom);
int uvo_get_netlist_info(uvo_hw* hw, uvo_bank_select bank, uvo_netlist_info* netlist);

int uvo_get_inactive_nvm_ver(uvo_hw* hw, uvo_nvm_info* nvm);
int uvo_get_inactive_orom_ver(uvo_hw* hw, uvo_orom_info* orom);
int uvo_get_inactive_netlist_ver(uvo_hw* hw, uvo_netlist_info* netlist);
int uvo_get_netlist_ver(uvo_hw* hw, uvo_netlist_info* netlist);

// The TLV of the given type in the PFA: position of its type word and its data length (words).
int uvo_get_pfa_module_tlv(uvo_hw* hw, uint16_t* position, uint16_t* length, uint16_t type);
// The part number as text, ended by a 0 byte.
int uvo_read_pba_string(uvo_hw* hw, uint8_t* text, uint32_t size);
