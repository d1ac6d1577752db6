// Module 3's statistics record as data: each row names a run of counters and the register
// each one accumulates (a base and a stride, or a 64-bit pair). The first model at a
// revision above 0 keeps some counters elsewhere and derives a few from others: its
// missed-packet sum, and two counters that give up what another already counted (never
// going below zero).
#include "adapters/module3/tolva_statistics.h"

#include <cstring>
#include <span>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"

static_assert(KEL_TOLVA_STATISTICS_COUNT * sizeof(uint64_t) == KEL_TOLVA_STATISTICS_BYTES);

namespace {

struct COUNTER_RUN {
    uint16_t First;    // counter index
    uint16_t Count;
    uint32_t Register;  // of the first counter
    uint32_t Stride;
    uint32_t High;      // the high word's register of a 64-bit counter, 0 for none
};

constexpr COUNTER_RUN COMMON[] = {
    {1, 1, 0x4004, 0, 0},       {2, 1, 0x4008, 0, 0},       {3, 1, 0x4010, 0, 0},
    {5, 8, 0x3FA0, 4, 0},       {13, 1, 0x4034, 0, 0},      {14, 1, 0x4038, 0, 0},
    {15, 1, 0x4040, 0, 0},      {16, 1, 0x3F60, 0, 0},      {17, 1, 0x41A4, 0, 0},
    {18, 1, 0x3F68, 0, 0},      {19, 1, 0x41A8, 0, 0},      {20, 8, 0x3F00, 4, 0},
    {28, 8, 0x4140, 4, 0},      {36, 8, 0x3F20, 4, 0},      {44, 8, 0x4160, 4, 0},
    {52, 10, 0x405C, 4, 0},     {62, 1, 0x4088, 0, 0x408C}, {63, 1, 0x4090, 0, 0x4094},
    {64, 8, 0x3FC0, 4, 0},      {72, 6, 0x40A4, 4, 0},      {78, 1, 0xCF90, 0, 0},
    {79, 1, 0x40C0, 0, 0x40C4}, {82, 8, 0x40D8, 4, 0},      {90, 1, 0x4120, 0, 0},
    {91, 16, 0x1030, 0x40, 0},  {107, 16, 0x6030, 0x40, 0}, {123, 16, 0x1034, 0x40, 0},
};
// Counters 139-154: the second receive counter of each queue.
constexpr COUNTER_RUN QUEUE_DROPS = {139, 16, 0x8700, 8, 0};
constexpr COUNTER_RUN QUEUE_DROPS_PAVEK = {139, 16, 0x6034, 0x40, 0};

// The first model at a revision above 0; counters 4, 58 and 60 are derived below.
constexpr COUNTER_RUN PAVEK[] = {
    {1, 1, 0x4004, 0, 0},      {2, 1, 0x4008, 0, 0},       {3, 1, 0x4010, 0, 0},
    {13, 1, 0x4034, 0, 0},     {14, 1, 0x4038, 0, 0},      {15, 1, 0x4040, 0, 0},
    {16, 1, 0x3F60, 0, 0},     {17, 1, 0x3F60, 0, 0},      {18, 1, 0x3F68, 0, 0},
    {19, 1, 0xCF68, 0, 0},     {20, 8, 0x3F00, 4, 0},      {28, 8, 0xCF00, 4, 0},
    {36, 8, 0x3F20, 4, 0},     {44, 8, 0xCF20, 4, 0},      {52, 6, 0x405C, 4, 0},
    {61, 1, 0x4080, 0, 0},     {62, 1, 0x408C, 0, 0},      {63, 1, 0x4094, 0, 0},
    {64, 8, 0x3FC0, 4, 0},     {72, 6, 0x40A4, 4, 0},      {78, 1, 0xCF90, 0, 0},
    {79, 1, 0x40C4, 0, 0},     {82, 8, 0x40D8, 4, 0},      {90, 1, 0x4120, 0, 0},
    {91, 16, 0x1030, 0x40, 0}, {107, 16, 0x6030, 0x40, 0}, {123, 16, 0x1034, 0x40, 0},
    QUEUE_DROPS_PAVEK,
};
constexpr uint32_t MISSED_PACKETS = 0x3FA0;
constexpr uint32_t MISSED_COUNT = 8;

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return KelGetMacRegister32(Handle, Offset); }

void Accumulate(KEL_ADAPTER_HANDLE Handle, uint64_t* Counters, std::span<const COUNTER_RUN> Runs)
{
    for (const COUNTER_RUN& run : Runs) {
        for (uint32_t i = 0; i < run.Count; i++) {
            const uint32_t at = run.Register + run.Stride * i;
            uint64_t value = Read(Handle, at);
            if (run.High != 0) {
                value |= uint64_t{Read(Handle, run.High)} << 32;
            }
            Counters[run.First + i] += value;
        }
    }
}

// Takes Amount off Counter unless that would take it below zero.
void GiveUp(uint64_t& Counter, uint64_t Amount)
{
    if (Counter >= Amount) {
        Counter -= Amount;
    }
}

// Pemra's PHY counters (without an FPGA): two MMD-3 register pairs.
void AccumulatePhyCounters(KEL_TOLVA_INTERFACE& Context, uint64_t* Counters)
{
    tolva_hw* hw = &Context.Hardware;
    uint16_t high = 0;
    uint16_t low = 0;
    tolva_read_phy_reg(hw, 0xE821, 3, &high);
    tolva_read_phy_reg(hw, 0xE820, 3, &low);
    Counters[194] += uint64_t{high} << 16 | low;
    tolva_read_phy_reg(hw, 0xE811, 3, &high);
    tolva_read_phy_reg(hw, 59408, 3, &low);
    Counters[195] += uint64_t{high & 0x1Fu} << 16 | low;
}

KEL_STATUS CopyOut(KEL_TOLVA_INTERFACE& Context, void* Buffer)
{
    std::memcpy(Buffer, Context.Statistics, KEL_TOLVA_STATISTICS_BYTES);
    return KEL_SUCCESS;
}

// What both layouts do first: the size, the handle, the transmit and receive sides' own
// counts.
KEL_TOLVA_INTERFACE* Prepare(KEL_ADAPTER_HANDLE Handle, uint32_t Size, KEL_STATUS* Status)
{
    if (Size < KEL_TOLVA_STATISTICS_BYTES) {
        *Status = KEL_STATUS_NOT_ENOUGH_SPACE;
        return nullptr;
    }
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        *Status = KEL_STATUS_ADAPTER_HANDLE_INVALID;
        return nullptr;
    }
    KelUpdatePacketCounters(Handle, true, true);
    KelUpdateStatistics(Handle);
    return context;
}

}  // namespace

KEL_STATUS _KelTolvaGetStatistics(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size)
{
    KEL_STATUS status = KEL_SUCCESS;
    KEL_TOLVA_INTERFACE* context = Prepare(Handle, Size, &status);
    if (context == nullptr) {
        return status;
    }
    uint64_t* counters = context->Statistics;
    Accumulate(Handle, counters, COMMON);
    const bool pavekRevisionZero = Handle->MacType == KEL_TOLVA_MAC_PAVEK && Handle->RevisionID == 0;
    Accumulate(Handle, counters, std::span(pavekRevisionZero ? &QUEUE_DROPS_PAVEK : &QUEUE_DROPS, 1));
    if (Handle->MacType == KEL_TOLVA_MAC_PEMRA && context->Hardware.mac.emulation_platform == 0) {
        AccumulatePhyCounters(*context, counters);
    }
    return CopyOut(*context, Buffer);
}

KEL_STATUS _KelPavekGetStatistics(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size)
{
    KEL_STATUS status = KEL_SUCCESS;
    KEL_TOLVA_INTERFACE* context = Prepare(Handle, Size, &status);
    if (context == nullptr) {
        return status;
    }
    uint64_t* counters = context->Statistics;
    uint64_t missed = 0;
    for (uint32_t i = 0; i < MISSED_COUNT; i++) {
        const uint32_t value = Read(Handle, MISSED_PACKETS + 4 * i);
        counters[5 + i] += value;
        missed += value;
    }
    counters[4] += missed;
    Accumulate(Handle, counters, PAVEK);
    counters[58] += Read(Handle, 0x4074);
    GiveUp(counters[58], missed);
    const uint32_t received = Read(Handle, 0x4078);
    counters[59] += received;
    counters[60] += Read(Handle, 0x407C);
    GiveUp(counters[60], received);
    return CopyOut(*context, Buffer);
}

KEL_STATUS _KelTolvaClearStatistics(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    tolva_clear_hw_cntrs(&context->Hardware);
    std::memset(context->Statistics, 0, sizeof(context->Statistics));
    return KEL_SUCCESS;
}
