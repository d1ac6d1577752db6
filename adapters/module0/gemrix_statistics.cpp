// Module 0's statistics: the device's counters clear when read, so every read is added to
// its accumulator in the context's block, which the caller gets whole. The registers are
// read in one fixed order, each under the MAC codes that have it.
#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemrix_statistics.h"
#include "adapters/module0/gemrix_txrx.h"
#include "kel/src/kelapi.h"

namespace {

// The numbers in the names are MAC codes, and Applies holds the matching comparisons. A row whose
// condition fails is skipped whole: its register is not read and its accumulator keeps the value
// it had.
enum class WHEN : uint8_t { ALWAYS, ABOVE_2, ABOVE_2_NOT_70_71, ABOVE_2_UP_TO_62, FROM_63, FROM_7 };

// One row ties a register to a slot. Position is an index into the context's Statistics array, not
// a byte offset, and with a 688-byte block of 64-bit slots it has to stay below 86.
struct COUNTER {
    uint16_t Register;
    uint8_t Position;
    bool Wide;  // low then high register, combined
    WHEN When;
};

// Rows are read from top to bottom, so moving a row changes the order in which the device sees the
// reads. 0x403C stands in two rows whose conditions exclude each other: codes 3 to 62 add it to
// slot 13, codes from 63 on to slot 64. Registers 0x4000, 0x4004, 0x40D0 and 0x40D4 have no row,
// as the packet counter and error updates of the queue code add those.
constexpr COUNTER COUNTERS[] = {
    {0x4080, 29, false, WHEN::ALWAYS},
    {0x4018, 6, false, WHEN::ALWAYS},
    {0x401C, 7, false, WHEN::ALWAYS},
    {0x4020, 8, false, WHEN::ALWAYS},
    {0x4028, 9, false, WHEN::ALWAYS},
    {0x4030, 10, false, WHEN::ALWAYS},
    {0x40D8, 44, false, WHEN::ALWAYS},
    {0x40DC, 45, false, WHEN::ALWAYS},
    {0x40E0, 46, false, WHEN::ALWAYS},
    {0x40E4, 47, false, WHEN::ALWAYS},
    {0x40E8, 48, false, WHEN::ALWAYS},
    {0x40EC, 49, false, WHEN::ALWAYS},
    {0x40F0, 50, false, WHEN::ALWAYS},
    {0x40F4, 51, false, WHEN::ALWAYS},
    {0x404C, 16, false, WHEN::ALWAYS},
    {0x4054, 18, false, WHEN::ALWAYS},
    {0x40C8, 41, true, WHEN::ALWAYS},
    {0x4090, 31, true, WHEN::ALWAYS},
    {0x4034, 11, false, WHEN::ABOVE_2_NOT_70_71},
    {0x40F8, 52, false, WHEN::ABOVE_2},
    {0x40FC, 53, false, WHEN::ABOVE_2},
    {0x4074, 26, false, WHEN::ALWAYS},
    {0x4008, 2, false, WHEN::ALWAYS},
    {0x4038, 12, false, WHEN::ALWAYS},
    {0x4010, 4, false, WHEN::ALWAYS},
    {0x4014, 5, false, WHEN::ALWAYS},
    {0x4040, 14, false, WHEN::ALWAYS},
    {0x4048, 15, false, WHEN::ALWAYS},
    {0x4050, 17, false, WHEN::ALWAYS},
    {0x4058, 19, false, WHEN::ALWAYS},
    {0x405C, 20, false, WHEN::ALWAYS},
    {0x4060, 21, false, WHEN::ALWAYS},
    {0x4064, 22, false, WHEN::ALWAYS},
    {0x4068, 23, false, WHEN::ALWAYS},
    {0x406C, 24, false, WHEN::ALWAYS},
    {0x4070, 25, false, WHEN::ALWAYS},
    {0x4078, 27, false, WHEN::ALWAYS},
    {0x407C, 28, false, WHEN::ALWAYS},
    {0x40A0, 32, false, WHEN::ALWAYS},
    {0x40A4, 33, false, WHEN::ALWAYS},
    {0x40A8, 34, false, WHEN::ALWAYS},
    {0x40AC, 35, false, WHEN::ALWAYS},
    {0x40B0, 36, false, WHEN::ALWAYS},
    {0x4088, 30, true, WHEN::ALWAYS},
    {0x40C0, 40, true, WHEN::ALWAYS},
    {0x400C, 3, false, WHEN::ABOVE_2},
    {0x403C, 13, false, WHEN::ABOVE_2_UP_TO_62},
    {0x402C, 63, false, WHEN::FROM_63},
    {0x403C, 64, false, WHEN::FROM_63},
    {0x4044, 65, false, WHEN::FROM_63},
    {0x40FC, 66, false, WHEN::FROM_63},
    {0x4104, 67, false, WHEN::FROM_63},
    {0x4108, 68, false, WHEN::FROM_63},
    {0x410C, 69, false, WHEN::FROM_63},
    {0x4110, 70, false, WHEN::FROM_63},
    {0x411C, 71, false, WHEN::FROM_63},
    {0x4118, 72, false, WHEN::FROM_63},
    {0x4124, 73, false, WHEN::FROM_63},
    {0x4128, 74, true, WHEN::FROM_63},
    {0x4130, 75, true, WHEN::FROM_63},
    {0x4138, 76, false, WHEN::FROM_63},
    {0x40B4, 37, false, WHEN::FROM_7},
    {0x40B8, 38, false, WHEN::FROM_7},
    {0x40BC, 39, false, WHEN::FROM_7},
};

// Code 62 passes ABOVE_2_UP_TO_62 and fails FROM_63, and code 63 does the reverse, so rows under
// these two conditions are never both read on one device.
bool Applies(WHEN When, uint64_t Code)
{
    switch (When) {
    case WHEN::ALWAYS:
        return true;
    case WHEN::ABOVE_2:
        return Code > 2;
    case WHEN::ABOVE_2_NOT_70_71:
        return Code > 2 && Code != KEL_GEMRIX_MAC_JARKO && Code != KEL_GEMRIX_MAC_JARLI;
    case WHEN::ABOVE_2_UP_TO_62:
        return Code > 2 && Code <= KEL_GEMRIX_MAC_TRUB_G9;
    case WHEN::FROM_63:
        return Code >= KEL_GEMRIX_MAC_FEMAR;
    case WHEN::FROM_7:
        return Code >= KEL_GEMRIX_MAC_BODRA;
    }
    // Reached only by a value outside the enumerators; its row is then skipped.
    return false;
}

}  // namespace

// The handle is checked before the device is touched, but the destination only after the counters
// were read. A call refused for its buffer therefore loses nothing: the counts are in the
// accumulators and the next good call returns them.
KEL_STATUS _KelGemrixGetStatistics(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KelUpdatePacketCounters(Handle, true, true);
    KelUpdateStatistics(Handle);
    for (const COUNTER& counter : COUNTERS) {
        if (!Applies(counter.When, Handle->MacType)) {
            continue;
        }
        uint64_t value = _KelGemrixRead(Handle, counter.Register);
        // A wide counter continues in the register 4 bytes up. A low half of 0x10 and a high half
        // of 0x1 become 0x100000010.
        if (counter.Wide) {
            value |= uint64_t{_KelGemrixRead(Handle, counter.Register + 4u)} << 32;
        }
        // Added and not assigned, because the read has just cleared the device's count and the
        // slot holds all earlier reads.
        context->Statistics[counter.Position] += value;
    }
    if (Buffer == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // A larger buffer is accepted and filled only up to the block's size; a smaller one gets
    // nothing at all, not a part.
    if (Size < sizeof(context->Statistics)) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    std::memcpy(Buffer, context->Statistics, sizeof(context->Statistics));
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixClearStatistics(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // The device's counters have to go as well as the block. With the block alone zeroed, counts
    // still waiting in the device would be added at the next read and show up as new.
    gemra_clear_hw_cntrs(&context->Hardware);
    std::memset(context->Statistics, 0, sizeof(context->Statistics));
    return KEL_SUCCESS;
}
