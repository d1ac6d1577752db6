// Module 3's answers about its receive-side scaling and filters: the first generation has
// neither RSS queues nor receive filters; the later ones 16 RSS queues (or 2 or 4 when the
// adapter asks for them) behind a 128-entry table, 8 ether-type, 128 tuple and 8191
// flow-steering filters, and a system time read low word first.
#include "adapters/module3/tolva_rss_services.h"

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/device_i.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t RSS_TABLE_SIZE = 128;
constexpr uint32_t RSS_DEFAULT_QUEUES = 16;
constexpr uint32_t REG_RETA = 0x05C00;
constexpr uint32_t REG_SYSTIML = 0x08C0C;
constexpr uint32_t REG_SYSTIMH = 0x08C10;
constexpr uint32_t RAR_ADDRESS_VALID = 0x80000000;
constexpr uint32_t FILTER_COUNTS[] = {8, 128, 8191};  // ether-type, tuple, flow-steering

}  // namespace

KEL_STATUS _KelTolvaGetRssHwSpecs(KEL_ADAPTER_HANDLE Handle, uint32_t* QueueCount, uint32_t* TableSize)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t queues = 0;
    if (Handle->MacType != KEL_TOLVA_MAC_PAVEK) {
        // The adapter names no RSS queue count of its own: the device's 16.
        queues = RSS_DEFAULT_QUEUES;
    }
    if (QueueCount != nullptr) {
        *QueueCount = queues;
    }
    if (TableSize != nullptr) {
        *TableSize = RSS_TABLE_SIZE;
    }
    return KEL_SUCCESS;
}

uint8_t _KelTolvaGetRssRedirectionEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    const uint32_t dword = KelGetMacRegister32(Handle, REG_RETA + 4 * ((Index >> 2) & 0x1F));
    return static_cast<uint8_t>((dword >> (8 * (Index & 3))) & 0xF);
}

uint32_t _KelTolvaGetFilterCount(KEL_ADAPTER_HANDLE Handle, uint32_t Kind)
{
    if (!KelIsAdapterHandleValid(Handle) || Handle->MacType == KEL_TOLVA_MAC_PAVEK || Kind > 2) {
        return 0;
    }
    return FILTER_COUNTS[Kind];
}

uint32_t _KelTolvaGetReceiveAddressCount(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? tolva_get_num_rar_entries(&context->Hardware) : 0;
}

KEL_STATUS _KelTolvaSetMacAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr || Index >= tolva_get_num_rar_entries(&context->Hardware)) {
        return KEL_INVALID_PARAMETER;
    }
    tolva_set_rar(&context->Hardware, Index, Address, 0, RAR_ADDRESS_VALID);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaGetSystemTime(KEL_ADAPTER_HANDLE Handle, uint64_t* Time)
{
    const uint32_t low = KelGetMacRegister32(Handle, REG_SYSTIML);
    const uint32_t high = KelGetMacRegister32(Handle, REG_SYSTIMH);
    *Time = uint64_t{high} << 32 | low;
    return KEL_SUCCESS;
}
