// The statistics of a module-7 function: the device's free-running 32- and 40-bit counters
// of its port and main VSI folded into 101 running 64-bit totals whenever they are read.
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_i_device.h"
#include "adapters/module7/uvo_txrx.h"

namespace {

enum class Update : uint8_t { Receive, Transmit, Full };
enum class Base : uint8_t { Port, Vsi8, Vsi4 };  // + port x 8, + 8 x VSI, + 4 x VSI

// A run of counters: First..First+Count-1 at Register + Step x i.
struct StatRow {
    uint8_t First;
    uint8_t Count;
    uint32_t Register;
    uint32_t Step;
    uint8_t Width;
    Base Kind;
    Update Group;
};

constexpr StatRow STAT_ROWS[] = {
    {0, 1, 0x380000, 0, 40, Base::Port, Update::Transmit},
    {1, 3, 0x381300, 64, 40, Base::Port, Update::Transmit},
    {6, 1, 0x380B40, 0, 40, Base::Port, Update::Receive},
    {7, 3, 0x3811C0, 64, 40, Base::Port, Update::Receive},
    {15, 1, 0x380100, 0, 32, Base::Port, Update::Full},
    {16, 1, 0x3801C0, 0, 32, Base::Port, Update::Full},
    {17, 1, 0x380180, 0, 32, Base::Port, Update::Full},
    {18, 1, 0x380040, 0, 32, Base::Port, Update::Full},
    {19, 1, 0x380080, 0, 32, Base::Port, Update::Full},
    {20, 1, 0x380140, 0, 32, Base::Port, Update::Full},
    {21, 1, 0x380280, 0, 32, Base::Port, Update::Full},
    {22, 1, 0x3802C0, 0, 32, Base::Port, Update::Full},
    {23, 1, 0x381140, 0, 32, Base::Port, Update::Full},
    {24, 1, 0x381180, 0, 32, Base::Port, Update::Full},
    {25, 8, 0x380300, 64, 32, Base::Port, Update::Full},
    {33, 8, 0x380500, 64, 32, Base::Port, Update::Full},
    {41, 8, 0x380D40, 64, 32, Base::Port, Update::Full},
    {49, 8, 0x380F40, 64, 32, Base::Port, Update::Full},
    {57, 8, 0x380700, 64, 32, Base::Port, Update::Full},
    {65, 7, 0x380900, 64, 40, Base::Port, Update::Transmit},
    {72, 1, 0x380200, 0, 32, Base::Port, Update::Full},
    {73, 1, 0x380AC0, 0, 32, Base::Port, Update::Full},
    {74, 1, 0x380240, 0, 32, Base::Port, Update::Full},
    {75, 1, 0x380B00, 0, 32, Base::Port, Update::Full},
    {76, 7, 0x380B80, 64, 40, Base::Port, Update::Receive},
    {83, 1, 0x3800C0, 0, 32, Base::Port, Update::Full},
    {87, 4, 0x3B0000, 0x2000, 40, Base::Vsi8, Update::Transmit},
    {91, 1, 0x294C04, 0, 32, Base::Vsi4, Update::Transmit},
    {93, 1, 0x300000, 0, 40, Base::Vsi8, Update::Receive},
    {94, 3, 0x30A000, 0x2000, 40, Base::Vsi8, Update::Receive},
    {98, 1, 0x312000, 0, 32, Base::Vsi4, Update::Receive},
};
static_assert(STAT_ROWS[std::size(STAT_ROWS) - 1].First < UVO_STAT_COUNTERS);

// Adds what the register counted since its last reading, wrapping at its width.
void _KelUvoUpdateCounter(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Width, uint64_t& Counter,
                   uint64_t& Previous)
{
    uint32_t low = 0;
    _KelUvoReadRegister(Handle, Register, &low);
    uint64_t raw = low;
    if (Width > 32) {
        uint32_t high = 0;
        _KelUvoReadRegister(Handle, Register + 4, &high);
        raw |= uint64_t{high} << 32;
    }
    const uint64_t mask = Width >= 64 ? ~uint64_t{0} : (uint64_t{1} << Width) - 1;
    Counter += (raw - Previous) & mask;
    Previous = raw;
}

void UpdateRows(KEL_ADAPTER_HANDLE Handle, uvo_txrx_state& Engine, Update Group)
{
    const uint32_t port = _KelUvoGetPfPortNumber(Handle) * 8;
    const uint32_t vsi = Engine.vsi_num;
    for (const StatRow& row : STAT_ROWS) {
        if (row.Group != Group) {
            continue;
        }
        const uint32_t base = row.Register + (row.Kind == Base::Port   ? port
                                              : row.Kind == Base::Vsi8 ? 8 * vsi
                                                                       : 4 * vsi);
        for (uint32_t i = 0; i < row.Count; i++) {
            const uint32_t counter = row.First + i;
            _KelUvoUpdateCounter(Handle, base + row.Step * i, row.Width, Engine.stats[counter],
                          Engine.stats_previous[counter]);
        }
    }
}

}  // namespace

KEL_STATUS _KelUvoUpdatePacketCounters(KEL_ADAPTER_HANDLE Handle, bool Receive, bool Transmit)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Receive) {
        UpdateRows(Handle, *engine, Update::Receive);
    }
    if (Transmit) {
        UpdateRows(Handle, *engine, Update::Transmit);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoUpdateStatistics(KEL_ADAPTER_HANDLE Handle)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    for (Update group : {Update::Receive, Update::Transmit, Update::Full}) {
        UpdateRows(Handle, *engine, group);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetStatistics(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || Buffer == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Size < UVO_STAT_BLOCK_SIZE) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    _KelUvoUpdateStatistics(Handle);
    std::memcpy(Buffer, engine->stats, UVO_STAT_BLOCK_SIZE);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoClearStatistics(KEL_ADAPTER_HANDLE Handle)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    _KelUvoUpdateStatistics(Handle);
    // The previous readings stay: counting goes on from the registers' present values.
    std::memset(engine->stats, 0, sizeof(engine->stats));
    return KEL_SUCCESS;
}
