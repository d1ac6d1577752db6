// Module 5's port and VSI statistics: the device's free-running 32- and 40-bit counters
// folded by difference into the module's 64-bit record, by group or all of them, read,
// cleared without touching the device.
#include <array>
#include <cstring>
#include <span>

#include "adapters/module5/qorv_txrx.h"
#include "kel/src/kelapi.h"

namespace {

enum class BASE : uint8_t { None, Port, Vsi };

struct COUNTER {
    uint32_t Register;
    uint8_t Width;
    BASE Base;
};

// The record's entries and the registers they fold; an entry of Base None is not updated.
constexpr std::array<COUNTER, QORV_STATISTICS_COUNT> COUNTERS = [] {
    std::array<COUNTER, QORV_STATISTICS_COUNT> table{};
    auto port = [&](uint32_t Index, uint32_t Register, uint8_t Width) { table[Index] = {Register, Width, BASE::Port}; };
    auto vsi = [&](uint32_t Index, uint32_t Register, uint8_t Width) { table[Index] = {Register, Width, BASE::Vsi}; };
    port(0, 0x300000, 40);
    port(1, 0x3005A0, 40);
    port(2, 0x3005C0, 40);
    port(3, 0x3005E0, 40);
    port(4, 0x300600, 32);
    port(6, 0x300680, 40);
    port(7, 0x3009C0, 40);
    port(8, 0x3009E0, 40);
    port(9, 0x300A00, 40);
    port(10, 0x348000, 32);
    port(14, 0x300080, 32);
    port(15, 0x3000E0, 32);
    port(16, 0x3000C0, 32);
    port(17, 0x300020, 32);
    port(18, 0x300040, 32);
    port(19, 0x3000A0, 32);
    port(20, 0x300140, 32);
    port(21, 0x300160, 32);
    for (uint32_t i = 0; i < 8; i++) {
        port(22 + i, 0x300180 + 32 * i, 32);
        port(30 + i, 0x300280 + 32 * i, 32);
        port(40 + i, 0x300780 + 32 * i, 32);
        port(48 + i, 0x300880 + 32 * i, 32);
        port(56 + i, 0x300380 + 32 * i, 32);
    }
    port(38, 0x300980, 32);
    port(39, 0x3009A0, 32);
    for (uint32_t i = 0; i < 5; i++) {
        port(64 + i, 0x300480 + 32 * i, 40);
        port(75 + i, 0x3006A0 + 32 * i, 40);
    }
    port(70, 0x300520, 40);
    port(71, 0x300100, 32);
    port(72, 0x300560, 32);
    port(73, 0x300120, 32);
    port(74, 0x300580, 32);
    port(81, 0x300740, 40);
    port(82, 0x300060, 32);
    vsi(93, 0x358000, 40);
    vsi(94, 0x36C000, 40);
    vsi(95, 0x36CC00, 40);
    vsi(96, 0x36D800, 40);
    vsi(97, 0x310000, 32);
    vsi(98, 0x36E400, 32);
    vsi(99, 0x328000, 40);
    vsi(100, 0x33C000, 40);
    vsi(101, 0x33CC00, 40);
    vsi(102, 0x33D800, 40);
    vsi(104, 0x344000, 32);
    return table;
}();

constexpr uint8_t RAW_ENTRY = 14;  // the entry the statistics update reports
constexpr uint8_t RECEIVE_GROUP[] = {6, 7, 8, 9, 10, 75, 76, 77, 78, 79, 81, 99, 100, 101, 102, 104};
constexpr uint8_t TRANSMIT_GROUP[] = {0, 1, 2, 3, 4, 64, 65, 66, 67, 68, 70, 93, 94, 95, 96, 97, 98};
// What a full update takes after both groups, in its order.
constexpr std::array<uint8_t, 55> REST = [] {
    std::array<uint8_t, 55> order{38, 39, 14, 15, 16, 82, 17, 18, 19, 71, 72, 73, 74, 20, 21};
    size_t at = 15;
    for (uint8_t i = 0; i < 8; i++) {
        for (uint8_t first : {56, 40, 48, 22, 30}) {
            order[at++] = static_cast<uint8_t>(first + i);
        }
    }
    return order;
}();

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

void UpdateEntries(KEL_ADAPTER_HANDLE Handle, qorv_module_state& Module, std::span<const uint8_t> Entries)
{
    const uint32_t port = 8 * _KelQorvGetPortNumber(Handle);
    const uint32_t vsi = 8u * Module.main_vsi.vsi_number;
    for (const uint8_t index : Entries) {
        const COUNTER& counter = COUNTERS[index];
        const uint32_t offset = counter.Register + (counter.Base == BASE::Vsi ? vsi : port);
        _KelQorvUpdateStatistic(Handle, offset, counter.Width, &Module.statistics.counters[index],
                                &Module.statistics.bases[index]);
    }
}

void FullUpdate(KEL_ADAPTER_HANDLE Handle, qorv_module_state& Module)
{
    UpdateEntries(Handle, Module, RECEIVE_GROUP);
    UpdateEntries(Handle, Module, TRANSMIT_GROUP);
    UpdateEntries(Handle, Module, REST);
}

}  // namespace

void _KelQorvUpdateStatistic(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Width, uint64_t* Counter,
                             uint64_t* Base)
{
    const uint64_t mask = Width < 64 ? (uint64_t{1} << Width) - 1 : ~uint64_t{0};
    uint64_t value = Read(Handle, Register);
    if (Width > 32) {
        value |= uint64_t{Read(Handle, Register + 4)} << 32;
    }
    *Counter += (value - *Base) & mask;
    *Base = value;
}

KEL_STATUS _KelQorvUpdatePacketCounters(KEL_ADAPTER_HANDLE Handle, bool Receive, bool Transmit)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Receive) {
        UpdateEntries(Handle, context->module, RECEIVE_GROUP);
    }
    if (Transmit) {
        UpdateEntries(Handle, context->module, TRANSMIT_GROUP);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetStatistics(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Size < sizeof(context->module.statistics.counters)) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    FullUpdate(Handle, context->module);
    std::memcpy(Buffer, context->module.statistics.counters, sizeof(context->module.statistics.counters));
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvClearStatistics(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    FullUpdate(Handle, context->module);
    std::memset(context->module.statistics.counters, 0, sizeof(context->module.statistics.counters));
    return KEL_SUCCESS;
}

uint32_t _KelQorvUpdateStatistics(KEL_ADAPTER_HANDLE Handle)
{
    const qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return 0;
    }
    // Only a report: the accumulated entry and its base stay as the updates left them, so
    // later reads still count from there.
    const uint32_t raw = Read(Handle, COUNTERS[RAW_ENTRY].Register + 8 * _KelQorvGetPortNumber(Handle));
    return static_cast<uint32_t>(raw - context->module.statistics.bases[RAW_ENTRY]);
}
