// Module 3's small services for the diagnostic tests, each a short register sequence: a
// time stamp is valid while its control's bit 0 is set and reading it releases the latch;
// the clock increment is trimmed by a fraction of itself; the FCoE filter is the ether-type
// filter 0x8906 with its redirection table; the BCN filter an ether-type filter with its
// queue.
#include "adapters/module3/tolva_diag_services.h"

#include <algorithm>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr KEL_STATUS NO_TIMESTAMP = 0xC86A2030;
constexpr uint32_t MASK_FCOE = 0x100000;

constexpr uint32_t REG_TSYNCTXCTL = 0x08C00;
constexpr uint32_t REG_TXSTMPL = 0x08C04;
constexpr uint32_t REG_TXSTMPH = 0x08C08;
constexpr uint32_t REG_TSYNCRXCTL = 0x05188;
constexpr uint32_t REG_RXSTMPL = 0x051E8;
constexpr uint32_t REG_RXSTMPH = 0x051A4;
constexpr uint32_t TSYNC_VALID = 0x1;
constexpr uint32_t REG_TIMINCA = 0x08C14;
constexpr uint32_t TIMINCA_INCREMENT = 0xFFFFFF;
constexpr uint32_t TIMINCA_PERIOD_ONE = 0x1000000;
constexpr uint32_t REG_WUFC = 0x05808;
constexpr uint32_t REG_WUS = 0x05810;
constexpr uint32_t REG_FCOE_REDIRECTION = 0x0ED10;
constexpr uint32_t REG_FCOE_CONTROL = 0x0ED00;
constexpr uint32_t REG_ETQF = 0x05128;
constexpr uint32_t REG_ETQF_FCOE = 0x05130;
constexpr uint32_t ETQF_FCOE = 0x88008906;
constexpr uint32_t REG_ETQS = 0x0EC00;
constexpr uint32_t ETQS_QUEUE_ENABLE = 0x80000000;
constexpr uint32_t ETQS_QUEUE_FIELD = 0x007F0000;
constexpr uint32_t REG_FCOE_QUEUE = 0x0EC08;
constexpr uint32_t REG_TAG_TYPE = 0x08B00;
constexpr uint32_t REG_TAG_CLASSES = 0x04A90;
constexpr uint16_t BCN_ETHER_TYPE = 0x8886;
constexpr uint32_t IPSEC_TABLE_SIZE = 1024;

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return KelGetMacRegister32(Handle, Offset); }
KEL_STATUS Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return KelWriteMacRegister32(Handle, Offset, Value);
}

// A stamp with its control's valid bit set: low word first, then the high word (which
// frees the latch).
KEL_STATUS ReadStamp(KEL_ADAPTER_HANDLE Handle, uint32_t Control, uint32_t Low, uint32_t High, uint64_t* Stamp)
{
    if ((Read(Handle, Control) & TSYNC_VALID) == 0) {
        if (Stamp != nullptr) {
            *Stamp = 0;
        }
        return NO_TIMESTAMP;
    }
    const uint32_t low = Read(Handle, Low);
    const uint32_t high = Read(Handle, High);
    if (Stamp != nullptr) {
        *Stamp = uint64_t{high} << 32 | low;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelTolvaGetTxTimestamp(KEL_ADAPTER_HANDLE Handle, uint64_t* Timestamp)
{
    return ReadStamp(Handle, REG_TSYNCTXCTL, REG_TXSTMPL, REG_TXSTMPH, Timestamp);
}

KEL_STATUS _KelTolvaGetRxTimestamp(KEL_ADAPTER_HANDLE Handle, uint64_t* Timestamp)
{
    return ReadStamp(Handle, REG_TSYNCRXCTL, REG_RXSTMPL, REG_RXSTMPH, Timestamp);
}

KEL_STATUS _KelTolvaClearTxTimestamp(KEL_ADAPTER_HANDLE Handle)
{
    return ReadStamp(Handle, REG_TSYNCTXCTL, REG_TXSTMPL, REG_TXSTMPH, nullptr);
}

KEL_STATUS _KelTolvaClearRxTimestamp(KEL_ADAPTER_HANDLE Handle)
{
    return ReadStamp(Handle, REG_TSYNCRXCTL, REG_RXSTMPL, REG_RXSTMPH, nullptr);
}

KEL_STATUS _KelTolvaAdjustTimeIncrement(KEL_ADAPTER_HANDLE Handle, uint64_t Period, uint64_t Adjustment)
{
    const int64_t signedAdjustment = static_cast<int64_t>(Adjustment);
    const uint64_t period = Period == 0 ? 1 : Period;
    const uint64_t increment = Read(Handle, REG_TIMINCA) & TIMINCA_INCREMENT;
    const uint64_t magnitude =
        signedAdjustment < 0 ? 0 - static_cast<uint64_t>(signedAdjustment) : static_cast<uint64_t>(signedAdjustment);
    const uint64_t step = increment * magnitude / period;
    uint64_t trimmed = 0;
    if (signedAdjustment <= 0) {
        trimmed = step >= increment ? 1 : increment - step;
    } else {
        trimmed = increment + step;
    }
    trimmed = trimmed < 1 ? 1 : (trimmed > TIMINCA_INCREMENT ? TIMINCA_INCREMENT : trimmed);
    return Write(Handle, REG_TIMINCA, static_cast<uint32_t>(trimmed) | TIMINCA_PERIOD_ONE);
}

KEL_STATUS _KelTolvaSetWakeUpFilterControl(KEL_ADAPTER_HANDLE Handle, uint32_t Value)
{
    return Write(Handle, REG_WUFC, Value);
}

KEL_STATUS _KelTolvaClearWakeUpStatus(KEL_ADAPTER_HANDLE Handle) { return Write(Handle, REG_WUS, 0xFFFFFFFF); }

KEL_STATUS _KelTolvaGetWakeUpStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* Status)
{
    if (Status == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Status = Read(Handle, REG_WUS);
    return KEL_SUCCESS;
}

KEL_STATUS KelTolvaEnableRxFcoeFiltering(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MASK_FCOE, "Entering KelTolvaEnableRxFcoeFiltering\n");
    const uint32_t entries = Handle->MacType < KEL_TOLVA_MAC_PENKO ? 8 : 64;
    if (!Enable) {
        for (uint32_t i = 0; i < entries; i++) {
            Write(Handle, REG_FCOE_REDIRECTION + 4 * i, 0);
        }
        Write(Handle, REG_ETQF_FCOE, Read(Handle, REG_ETQF_FCOE) & 0x77FF76F9);
        Write(Handle, REG_FCOE_CONTROL, Read(Handle, REG_FCOE_CONTROL) & ~1u);
        return KEL_INVALID_PARAMETER;  // what the disable has always answered
    }
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t i = 0; i < entries && status == KEL_SUCCESS; i++) {
        status = Write(Handle, REG_FCOE_REDIRECTION + 4 * i, i & 7);
    }
    Write(Handle, REG_ETQF_FCOE, ETQF_FCOE);
    Write(Handle, REG_FCOE_QUEUE, Read(Handle, REG_FCOE_QUEUE) & ~((1u << 26) | (1u << 31)));
    Write(Handle, REG_FCOE_CONTROL, 1);
    return status;
}

KEL_STATUS _KelTolvaSetupBcnFilter(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Filter, uint32_t EtherType,
                                   uint8_t Enable)
{
    const uint32_t filters = KelGetFilterCount(Handle, 0);
    const uint32_t queues = KelGetRxQueueCount(Handle);
    if (Handle->MacType == KEL_TOLVA_MAC_PAVEK || filters == 0 || queues == 0) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const uint32_t filter = Filter % filters;
    const uint32_t select = REG_ETQS + 4 * filter;
    if (Enable == 0) {
        Write(Handle, REG_TAG_TYPE, 0);
        Write(Handle, REG_TAG_CLASSES, 0);
        Write(Handle, REG_ETQF + 4 * filter, 0);
        // The queue select goes with its filter: left on, it would steer whatever the
        // filter takes next (the time-sync filter shares entry 0) to a queue nobody reads.
        Write(Handle, select, Read(Handle, select) & ~(ETQS_QUEUE_ENABLE | ETQS_QUEUE_FIELD));
        return KEL_SUCCESS;
    }
    const uint32_t queue = (Queue & 0xFF) % queues;
    if (EtherType == BCN_ETHER_TYPE) {
        Write(Handle, REG_TAG_TYPE, Read(Handle, REG_TAG_TYPE) | 0x88860000);
        Write(Handle, REG_TAG_CLASSES, (Read(Handle, REG_TAG_CLASSES) & 0x7FFFFF00) | 0xFF);
        KelDebugPrint(MASK_FCOE, "Queue %d and filter %d for BCN\n", queue, filter);
        Write(Handle, REG_ETQF + 4 * filter, 0x90008886);
    } else {
        Write(Handle, REG_ETQF + 4 * filter, 0x80008886);
    }
    Write(Handle, select, (Read(Handle, select) & ~ETQS_QUEUE_FIELD) | queue << 16 | ETQS_QUEUE_ENABLE);
    return KEL_SUCCESS;
}

uint32_t _KelTolvaGetIpSecSaTableSize(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsAdapterHandleValid(Handle) && Handle->MacType != KEL_TOLVA_MAC_PAVEK ? IPSEC_TABLE_SIZE : 0;
}

uint32_t _KelTolvaGetIpSecSaCount(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return 0;
    }
    const KEL_IPSEC_SA* table = Handle->Configuration.IpSec.Associations;
    const uint32_t size = std::min(_KelTolvaGetIpSecSaTableSize(Handle), Handle->Configuration.IpSecEntries);
    uint32_t count = 0;
    while (table != nullptr && count < size) {
        const uint32_t* words = table[count].Dwords;
        if ((words[0] | words[1] | words[2] | words[3] | words[4]) == 0) {
            break;
        }
        count++;
    }
    return count;
}

KEL_STATUS _KelTolvaGetPortIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* PortIndex)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(0x40000, "Handle is not valid\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (PortIndex == nullptr) {
        KelDebugPrint(0x40000, "PortIndex is null\n");
        return KEL_INVALID_PARAMETER;
    }
    *PortIndex = Index;
    return KEL_SUCCESS;
}
