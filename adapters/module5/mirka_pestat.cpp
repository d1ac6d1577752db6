// The protocol engine's per-function counters: 9 of 32 bits and 26 of 64 bits, their
// registers for a PF or a VF function, and running totals that survive a counter's wrap
// or restart.
#include "adapters/module5/mirka_type.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"

namespace {

mirka_register_reader Reader = nullptr;  // none: the OS layer's register read

constexpr uint32_t Base32Pf = 0x10600;
constexpr uint32_t Base32Vf = 0x18600;
constexpr uint32_t Base64Pf = 0x10200;
constexpr uint32_t Base64Vf = 0x18200;
constexpr uint32_t Delta32[MIRKA_HW_STAT_INDEX_MAX_32] = {0, 0x100, 0x2800, 0xC00, 0xD00, 0x2900, 0x3000, 0x2C00,
                                                         0x2D00};
// Counter 15 has no register: its offset stays 0 and it keeps its total.
constexpr uint32_t NoRegister = 0;
constexpr uint32_t Delta64[MIRKA_HW_STAT_INDEX_MAX_64] = {
    0,      0x200,  0x600,  0xA00,  0x1800, 0x1A00, 0x1C00, 0x2000, 0xC00,  0xE00,  0x1200, 0x1600, 0x2200,
    0x2400, 0x2600, NoRegister, 0x2E00, 0x3200, 0x3C00, 0x3E00, 0x3A00, 0x4200, 0x4400, 0x4000, 0x4600, 0x4800};
constexpr uint32_t CounterWithoutRegister = 15;

uint32_t Read32(const mirka_pestat* Stats, uint32_t Offset)
{
    if (Stats->hw == nullptr || Stats->hw->hw_addr == nullptr) {
        return 0;
    }
    uint8_t* address = Stats->hw->hw_addr + Offset;
    return Reader != nullptr ? Reader(address) : KelReadRegister32(address);
}

uint64_t Raw32(const mirka_pestat* Stats, uint32_t Index) { return Read32(Stats, Stats->offsets_32[Index] & ~3u); }

uint64_t Raw64(const mirka_pestat* Stats, uint32_t Index)
{
    if (Index == CounterWithoutRegister) {
        return 0;
    }
    const uint32_t low = Stats->offsets_64[Index] & ~7u;
    return Read32(Stats, low) | uint64_t{Read32(Stats, low + 4)} << 32;
}

}  // namespace

void mirka_set_pestat_reader_for_testing(mirka_register_reader reader) { Reader = reader; }

mirka_status mirka_device_init_pestat(mirka_pestat* stats)
{
    stats->signature = MIRKA_DEV_SIGNATURE;
    stats->ops = {mirka_hw_stats_init, mirka_hw_stats_read_32, mirka_hw_stats_read_64, mirka_hw_stats_read_all,
                  mirka_hw_stats_refresh_all};
    return MIRKA_SUCCESS;
}

void mirka_hw_stats_init(mirka_pestat* stats, uint8_t index, mirka_hw* hw, bool is_pf)
{
    stats->hw = hw;
    const uint32_t base32 = (is_pf ? Base32Pf : Base32Vf) + 4u * index;
    const uint32_t base64 = (is_pf ? Base64Pf : Base64Vf) + 8u * index;
    for (uint32_t i = 0; i < MIRKA_HW_STAT_INDEX_MAX_32; i++) {
        stats->offsets_32[i] = base32 + Delta32[i];
    }
    for (uint32_t i = 0; i < MIRKA_HW_STAT_INDEX_MAX_64; i++) {
        stats->offsets_64[i] = i == CounterWithoutRegister ? NoRegister : base64 + Delta64[i];
    }
    for (uint32_t i = 0; i < MIRKA_HW_STAT_INDEX_MAX_64; i++) {
        stats->last_read_64[i] = Raw64(stats, i);
    }
    for (uint32_t i = 0; i < MIRKA_HW_STAT_INDEX_MAX_32; i++) {
        stats->last_read_32[i] = static_cast<uint32_t>(Raw32(stats, i));
    }
}

void mirka_hw_stats_read_32(mirka_pestat* stats, uint32_t index, uint32_t* value)
{
    if (index >= MIRKA_HW_STAT_INDEX_MAX_32) {
        return;
    }
    const auto raw = static_cast<uint32_t>(Raw32(stats, index));
    uint32_t& total = stats->hw_stats.stat_value_32[index];
    total += stats->last_read_32[index] > raw ? raw : raw - stats->last_read_32[index];
    stats->last_read_32[index] = raw;
    if (value != nullptr) {
        *value = total;
    }
}

void mirka_hw_stats_read_64(mirka_pestat* stats, uint32_t index, uint64_t* value)
{
    if (index >= MIRKA_HW_STAT_INDEX_MAX_64) {
        return;
    }
    const uint64_t raw = Raw64(stats, index);
    uint64_t& total = stats->hw_stats.stat_value_64[index];
    total += stats->last_read_64[index] > raw ? raw : raw - stats->last_read_64[index];
    stats->last_read_64[index] = raw;
    if (value != nullptr) {
        *value = total;
    }
}

void mirka_hw_stats_read_all(mirka_pestat* stats, mirka_hw_stats* values)
{
    for (uint32_t i = 0; i < MIRKA_HW_STAT_INDEX_MAX_32; i++) {
        mirka_hw_stats_read_32(stats, i, values != nullptr ? &values->stat_value_32[i] : nullptr);
    }
    for (uint32_t i = 0; i < MIRKA_HW_STAT_INDEX_MAX_64; i++) {
        mirka_hw_stats_read_64(stats, i, values != nullptr ? &values->stat_value_64[i] : nullptr);
    }
}

void mirka_hw_stats_refresh_all(mirka_pestat* stats) { mirka_hw_stats_read_all(stats, nullptr); }
