// Module 5's offload-mode slot and what it switches (the MAC's CRC handling, time-sync
// offload, receive-side scaling), the RSS slots with the key and table written through
// registers or the firmware, FCoE receive filtering, the packet-context bookkeeping and
// the UDP tunnel ports.
#include <array>
#include <cstring>

#include "adapters/module5/qorv_filters.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_link.h"
#include "adapters/module5/qorv_offload.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelslotfields.h"
#include "kel/src/kelslotrecords.h"

namespace {

// Compares the requested offload mode with the current one and changes the hardware only for bits
// that differ, and also serves the RSS, FCoE, packet-context and UDP tunnel slots.
// _KelQorvSetOffloadMode applies MAC CRC changes first, then switch-ons, then switch-offs, and
// stops at the first failure. RSS requests pass through Switch to _KelQorvSetupRss, which picks
// the register or the firmware path by MacType. The routines share the module context: its hw
// carries the firmware commands, and its main_vsi is the buffer in which VSI parameters are read,
// edited and sent back.
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MASK_RSS_ENTRY = 0x10200;
constexpr uint32_t MASK_UNSUPPORTED = 0x100000;
constexpr uint32_t MASK_FAILURE = 0x800800;
constexpr uint32_t MASK_AQ = 0x800000;

constexpr uint32_t MODE_CRC_STRIP = 0x0120200D;  // modes that need the MAC to take the CRC off
// When one request newly sets bits from both this mask and MODE_CRC_STRIP, the keep call runs
// second, so its setting is the last one the firmware receives.
constexpr uint32_t MODE_CRC_KEEP = 0x004000D0;
constexpr uint32_t MODE_TIME_SYNC = 0x00010000;
constexpr uint32_t MODE_RSS = 0x01000000;
// 9728 bytes. Both CRC settings send this same limit, so switching the CRC does not change the
// accepted frame size.
constexpr uint16_t MAX_FRAME = 0x2600;
constexpr uint32_t MAC_SETTLE_MS = 100;
constexpr uint32_t REG_MAC_20G = 0x1E2000;
constexpr uint32_t MAC_20G_CRC = 0x400;
constexpr uint32_t REG_MAC_CRC = 0x1E3560;
constexpr uint32_t MAC_CRC = 0x8;

constexpr uint32_t REG_RSS_CONTROL = 0x1C0AC0;
constexpr uint32_t RSS_LARGE_TABLE = 1u << 16;
constexpr uint32_t FCOE_FILTERING = 0x40000;
constexpr uint32_t LARGE_TABLE_SIZE = 512;
constexpr uint32_t REG_HASH_ENABLE_LOW = 0x245900;
constexpr uint32_t REG_HASH_ENABLE_HIGH = 0x245980;
constexpr uint32_t HASH_ENABLE_LOW = 0x80000000;
constexpr uint32_t HASH_ENABLE_HIGH = 0x7A1E;
constexpr uint32_t FCOE_HASH_BITS = 0x30;
constexpr uint32_t REG_RSS_KEY = 0x244800;  // + 0x80 x dword
constexpr uint32_t REG_RSS_LUT = 0x240000;  // + 0x80 x four entries
constexpr uint32_t RSS_REGISTER_STEP = 0x80;
constexpr uint32_t RSS_QUEUES = 8;
// Masking equals a modulo only while RSS_QUEUES is a power of two: entry 13 gives 13 & 7 = 5.
constexpr uint32_t RSS_ENTRY_MASK = RSS_QUEUES - 1;
constexpr uint64_t MAC_RUPSI = 0x50003;

constexpr size_t VSI_QUEUE_MAPPING = 62;  // traffic class 0's queue-mapping word
constexpr uint16_t VSI_SECTION_QUEUE_MAPPING = 0x0040;
constexpr uint16_t QUEUE_MAPPING_KEPT = 0xF000;
// The exponent 3 starts at bit 9 (3 << 9 = 0x0600), so a change to RSS_QUEUES needs a matching
// exponent here.
constexpr uint16_t QUEUE_MAPPING_EIGHT = 0x0600;  // offset 0, 2^3 queues

constexpr uint32_t REG_FCOE_CONTROL = 0x269BA4;
constexpr uint32_t REG_FCOE_FILTER = 0x245700;
constexpr uint32_t REG_VSI_FCOE = 0x205800;  // + 4 x VSI SEID
constexpr uint32_t VSI_FCOE_ENABLE = 0x0800;

// The published default Toeplitz key, then zeros to the firmware's 52 bytes.
constexpr std::array<uint8_t, QORV_RSS_KEY_SIZE> RSS_KEY = {
    0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67, 0x25, 0x3D, 0x43, 0xA3,
    0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB, 0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3,
    0x80, 0x30, 0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA};

bool RssSupported(const qorv_module_context& C) { return C.hw.device_caps.rss != 0; }

// Bits Set set and Clear cleared in a register, when its read succeeds.
KEL_STATUS Modify(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Set, uint32_t Clear)
{
    uint32_t value = 0;
    const KEL_STATUS status = KelReadMacRegister32(Handle, Offset, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // Clear is applied before Set, so a bit named in both ends up set.
    return KelWriteMacRegister32(Handle, Offset, (value & ~Clear) | Set);
}

// The returned status covers the firmware command only. With Crc true, one more register bit is
// set afterwards, and twenty_gigabit decides which of the two MAC registers holds it.
KEL_STATUS SetMacConfig(KEL_ADAPTER_HANDLE Handle, qorv_module_context& C, bool Crc)
{
    const qorv_status sc = qorv_aq_set_mac_config(&C.hw, MAX_FRAME, Crc, 0, false, nullptr);
    if (sc != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_FAILURE, "Error - failed to set mac config (SC %d)\n", sc);
        return KEL_STATUS_QORV_MAC_CONFIG_FAILED;
    }
    if (Crc) {
        if (C.module.twenty_gigabit != 0) {
            Modify(Handle, REG_MAC_20G, MAC_20G_CRC, 0);
        } else {
            Modify(Handle, REG_MAC_CRC, MAC_CRC, 0);
        }
    }
    // The wait follows each accepted command, whichever CRC setting it carried, so a request that
    // triggers both calls spends 200 ms here.
    KelDelayMilliseconds(MAC_SETTLE_MS);
    return KEL_SUCCESS;
}

// Switches time-sync offload or RSS; the message names the step that failed.
KEL_STATUS Switch(KEL_ADAPTER_HANDLE Handle, uint32_t Mode, bool On)
{
    // Callers pass exactly one mode bit; anything other than MODE_TIME_SYNC is handled as RSS.
    if (Mode == MODE_TIME_SYNC) {
        const KEL_STATUS status = _KelQorvSetupTimesyncOffload(Handle, false, On);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FAILURE, "%s fail on _KelQorvSetupTimesyncOffload \n", "_KelQorvSetOffloadMode");
        }
        return status;
    }
    const KEL_STATUS status = _KelQorvSetupRss(Handle, On);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FAILURE, "%s fail on _KelQorvSetupRss \n", "_KelQorvSetOffloadMode");
    }
    return status;
}

// Receive queue 0 spreads over eight queues in the main VSI's queue mapping.
void MapEightQueues(qorv_module_context& C)
{
    qorv_vsi_context& vsi = C.module.main_vsi;
    uint16_t word = 0;
    // Copying the word out and back avoids assuming that this offset in info is aligned for a
    // uint16_t.
    std::memcpy(&word, vsi.info + VSI_QUEUE_MAPPING, sizeof(word));
    // The top four bits survive and the low twelve are replaced: 0x1234 becomes 0x1000 | 0x0600 =
    // 0x1600.
    word = static_cast<uint16_t>((word & QUEUE_MAPPING_KEPT) | QUEUE_MAPPING_EIGHT);
    std::memcpy(vsi.info + VSI_QUEUE_MAPPING, &word, sizeof(word));
    // The valid-sections word is overwritten, not ORed, so the update flags the queue mapping
    // alone and not the other sections that came back with the earlier read.
    const uint16_t sections = VSI_SECTION_QUEUE_MAPPING;
    std::memcpy(vsi.info + QORV_VSI_VALID_SECTIONS, &sections, sizeof(sections));
    qorv_aq_update_vsi_params(&C.hw, &vsi, nullptr);
}

}  // namespace

// The new mode is not stored here. The comparison works only if KelGetOffloadMode still returns
// the old mode when this runs; if Mode were stored first, on and off would both be zero and
// nothing would be switched.
KEL_STATUS _KelQorvSetOffloadMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode, uint32_t)
{
    const uint32_t current = KelGetOffloadMode(Handle);
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // With RSS active (0x01000000) and time sync requested (0x00010000), on is 0x00010000 and off
    // is 0x01000000: time sync is switched on, then RSS off. A bit present in both modes appears
    // in neither value.
    const uint32_t on = Mode & ~current;
    const uint32_t off = current & ~Mode;
    KEL_STATUS status = KEL_SUCCESS;
    // CRC handling reacts only to bits turning on; clearing one leaves the MAC configuration as
    // the last call set it.
    if ((on & MODE_CRC_STRIP) != 0) {
        status = SetMacConfig(Handle, *context, true);
    }
    if (status == KEL_SUCCESS && (on & MODE_CRC_KEEP) != 0) {
        status = SetMacConfig(Handle, *context, false);
    }
    for (const uint32_t mode : {MODE_TIME_SYNC, MODE_RSS}) {
        if (status == KEL_SUCCESS && (on & mode) != 0) {
            status = Switch(Handle, mode, true);
        }
    }
    for (const uint32_t mode : {MODE_TIME_SYNC, MODE_RSS}) {
        if (status == KEL_SUCCESS && (off & mode) != 0) {
            status = Switch(Handle, mode, false);
        }
    }
    return status;
}

KEL_STATUS _KelQorvSetupRssSlot(KEL_ADAPTER_HANDLE Handle, bool Enable) { return _KelQorvSetupRss(Handle, Enable); }

// Enabling sets the table size bit, loads key and table, and only then turns the hash on, so
// hashing does not start on an unloaded table. It also leaves receive queue 0 disabled with its
// resources freed; nothing here starts it again. Disabling clears the two hash-enable registers
// and leaves key, table and queue mapping in place.
KEL_STATUS _KelQorvSetupRss(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KelDebugPrint(MASK_RSS_ENTRY, "Entering %s.\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!RssSupported(*context)) {
        KelDebugPrint(MASK_UNSUPPORTED, "RSS is not supported by this device.\n");
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    qorv_hw& hw = context->hw;
    if (!Enable) {
        qorv_write_rx_ctl(&hw, REG_HASH_ENABLE_LOW, 0);
        qorv_write_rx_ctl(&hw, REG_HASH_ENABLE_HIGH, 0);
        return KEL_SUCCESS;
    }
    const bool large = hw.device_caps.rss_table_size == LARGE_TABLE_SIZE;
    // The set and clear arguments mirror each other, so a table size other than 512 actively
    // clears the bit and an earlier setting cannot linger.
    Modify(Handle, REG_RSS_CONTROL, large ? RSS_LARGE_TABLE : 0, large ? 0 : RSS_LARGE_TABLE);
    if (Handle->MacType == MAC_RUPSI) {
        _KelQorvSetupRssAq(Handle);
    } else {
        _KelQorvSetupRssRegisters(Handle);
    }
    qorv_write_rx_ctl(&hw, REG_HASH_ENABLE_LOW, HASH_ENABLE_LOW);
    qorv_write_rx_ctl(&hw, REG_HASH_ENABLE_HIGH, HASH_ENABLE_HIGH);
    // The queue is stopped before its resources are freed, so that the hardware is not left using
    // released buffers.
    KelDisableRxQueue(Handle, 0);
    KelFreeReceiveResourcesPerQueue(Handle, 0);
    // The query is handed main_vsi itself, so the SEID has to be in it first.
    context->module.main_vsi.seid = context->module.main_vsi_seid;
    const qorv_status sc = qorv_aq_get_vsi_params(&hw, &context->module.main_vsi, nullptr);
    if (sc != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_FAILURE, "Error - failed to setup VSI loopback (SC %d)\n", sc);
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    // This edits the parameters just read; the return above keeps a failed read from sending stale
    // ones back.
    MapEightQueues(*context);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvSetupRssRegisters(KEL_ADAPTER_HANDLE Handle)
{
    const qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    for (uint32_t i = 0; i < RSS_KEY.size() / 4; i++) {
        uint32_t dword = 0;
        // The key is copied in memory order: on a little-endian host the first four bytes become
        // 0xDA565A6D.
        std::memcpy(&dword, RSS_KEY.data() + 4 * i, sizeof(dword));
        KelWriteMacRegister32(Handle, REG_RSS_KEY + RSS_REGISTER_STEP * i, dword);
    }
    for (uint32_t k = 0; k < context->hw.device_caps.rss_table_size / 4; k++) {
        uint32_t entries = 0;
        for (uint32_t j = 0; j < 4; j++) {
            // Each register packs four entries, lowest index in the lowest byte. For k = 1 the
            // entries 4 to 7 give 0x07060504; for k = 2 the queues wrap and give 0x03020100.
            entries |= ((4 * k + j) & RSS_ENTRY_MASK) << (8 * j);
        }
        KelWriteMacRegister32(Handle, REG_RSS_LUT + RSS_REGISTER_STEP * k, entries);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvSetupRssAq(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_hw& hw = context->hw;
    const uint16_t vsi = context->module.main_vsi.vsi_number;
    // A local copy gives the command a writable buffer instead of the constant key.
    std::array<uint8_t, QORV_RSS_KEY_SIZE> key = RSS_KEY;
    qorv_status sc = qorv_aq_set_rss_key(&hw, vsi, key.data());
    if (sc != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_AQ, "ERROR: failed to setup RSS Key (SC %d)\n", sc);
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    const uint32_t size = hw.device_caps.rss_table_size;
    // At least one byte is requested, so a table size of zero does not depend on what a zero-byte
    // allocation returns.
    auto* table = static_cast<uint8_t*>(KEL_ALLOCATE(size != 0 ? size : 1));
    if (table == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    for (uint32_t n = 0; n < size; n++) {
        table[n] = static_cast<uint8_t>(n & RSS_ENTRY_MASK);
    }
    sc = qorv_aq_set_rss_lut(&hw, vsi, true, table, static_cast<uint16_t>(size));
    // The table is released before the status is checked, so both outcomes free it.
    KEL_FREE(table);
    if (sc != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_AQ, "ERROR: failed to setup RSS LUT (SC %d)\n", sc);
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

// Either output pointer may be null and is then skipped. A missing context gets the same answer as
// a device without RSS, and in both cases the outputs stay untouched.
KEL_STATUS _KelQorvGetRssHwSpecs(KEL_ADAPTER_HANDLE Handle, uint32_t* QueueCount, uint32_t* TableSize)
{
    KelDebugPrint(MASK_RSS_ENTRY, "Entering %s.\n", __func__);
    const qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr || !RssSupported(*context)) {
        KelDebugPrint(MASK_UNSUPPORTED, "RSS is not supported by this device.\n");
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if (QueueCount != nullptr) {
        *QueueCount = RSS_QUEUES;
    }
    if (TableSize != nullptr) {
        *TableSize = context->hw.device_caps.rss_table_size;
    }
    return KEL_SUCCESS;
}

// Index >> 2 picks the register and Index & 3 the byte in it. Index 13 reads 0x240180 and takes
// byte 1, which is queue 5 after _KelQorvSetupRssRegisters. The 0x7F mask wraps the index at 512
// entries.
uint8_t _KelQorvGetRssRedirectionEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, REG_RSS_LUT + RSS_REGISTER_STEP * ((Index >> 2) & 0x7F), &value);
    return static_cast<uint8_t>(value >> (8 * (Index & 3)));
}

KEL_STATUS _KelQorvEnableRxFcoeFiltering(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_hw& hw = context->hw;
    // This register also holds RSS hash bits, so it is read first and only the FCoE bits change:
    // 0x7A1E becomes 0x7A3E on enable. A later _KelQorvSetupRss writes the whole register and
    // replaces the result.
    const uint32_t hash = qorv_read_rx_ctl(&hw, REG_HASH_ENABLE_HIGH);
    if (!Enable) {
        qorv_write_rx_ctl(&hw, REG_HASH_ENABLE_HIGH, hash & ~FCOE_HASH_BITS);
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    Modify(Handle, REG_RSS_CONTROL, FCOE_FILTERING, 0);
    qorv_write_rx_ctl(&hw, REG_HASH_ENABLE_HIGH, hash | FCOE_HASH_BITS);
    Modify(Handle, REG_FCOE_CONTROL, 0, 0x4);
    Modify(Handle, REG_FCOE_FILTER, 0, 0xEE);  // the low byte keeps bits 0 and 4
    return Modify(Handle, REG_VSI_FCOE + 4u * context->module.main_vsi_seid, VSI_FCOE_ENABLE, 0);
}

KEL_STATUS _KelQorvUpdatePacketContextInfo(KEL_ADAPTER_HANDLE Handle, const KEL_PACKET_CONTEXT_INFO* Context)
{
    // The layer flags (bytes 0-1), the payload length (24-25) and the changed byte (29)
    // move per frame; any other byte says the offload descriptors must be built again.
    return KelStorePacketContext(Handle, Context, [](size_t At) { return At < 2 || At == 24 || At == 25 || At == 29; });
}

// Index goes straight to the firmware call. Deletion takes an index and not a port, so the caller
// has to keep it for _KelQorvDelUdpTunnel.
KEL_STATUS _KelQorvAddUdpTunnel(KEL_ADAPTER_HANDLE Handle, uint16_t Port, uint8_t TunnelType, uint8_t* Index)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return qorv_aq_add_udp_tunnel(&context->hw, Port, TunnelType, Index, nullptr) == QORV_STATUS_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_QORV_TUNNEL_FAILED;
}

KEL_STATUS _KelQorvDelUdpTunnel(KEL_ADAPTER_HANDLE Handle, uint8_t Index)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return qorv_aq_del_udp_tunnel(&context->hw, Index, nullptr) == QORV_STATUS_SUCCESS ? KEL_SUCCESS
                                                                                     : KEL_STATUS_QORV_TUNNEL_FAILED;
}
