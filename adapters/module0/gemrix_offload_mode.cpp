// Module 0's offload-mode switch: the bits a caller asks for that are not on yet are
// turned on, then the bits on that are no longer asked for are turned off, both in the
// order of one table. A bit is a receive-checksum or segmentation register bit, or a
// feature's own set-up (link encryption, IPsec, time stamps, congestion notification,
// receive hashing, tuple filters).
#include "adapters/module0/gemrix_offload_mode.h"

#include <initializer_list>

#include "adapters/module0/gemrix_offload.h"
#include "adapters/module0/gemrix_timesync.h"
#include "adapters/module0/gemrix_txrx.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t MASK_TEST = 0x100000;
constexpr uint32_t REG_RXCSUM = 0x5000;
constexpr uint32_t MODE_LINK_ENCRYPTION = 0x4000;
constexpr uint32_t MODE_IPSEC = 0x8000;

using FEATURE = KEL_STATUS (*)(KEL_ADAPTER_HANDLE Handle, bool On);

struct MODE_ROW {
    uint32_t Bits;  // any of them
    uint32_t Register;
    uint32_t RegisterBits;
    bool OffClears;    // turning off clears the register bits
    FEATURE Feature;   // a feature's set-up in place of a register
    const char* OnMessage;
};

KEL_STATUS LinkEncryption(KEL_ADAPTER_HANDLE Handle, bool On) { return _KelGemrixSetupCruvosk(Handle, false, On); }
KEL_STATUS IpSec(KEL_ADAPTER_HANDLE Handle, bool On) { return _KelGemrixSetupIpSec(Handle, false, On); }
KEL_STATUS Timestamps(KEL_ADAPTER_HANDLE Handle, bool On) { return _KelGemrixSetupTimesync(Handle, false, On); }

constexpr MODE_ROW MODES[] = {
    {0x2000, GEMRIX_REG_TCTL, 1u << 3, false, nullptr, nullptr},
    {0x00C0, REG_RXCSUM, 1u << 9, true, nullptr, nullptr},
    {0x0010, REG_RXCSUM, 1u << 8, true, nullptr, nullptr},
    {0x0020, REG_RXCSUM, 1u << 10, true, nullptr, nullptr},
    {0x400000, REG_RXCSUM, 1u << 11, true, nullptr, "Checksum offload mode enabled\n"},
    {MODE_LINK_ENCRYPTION, 0, 0, true, LinkEncryption, nullptr},
    {MODE_IPSEC, 0, 0, true, IpSec, nullptr},
    {0x10000, 0, 0, true, Timestamps, nullptr},
    {0x80000, 0, 0, true, _KelGemrixSetupBcn, nullptr},
    {0x1000000, 0, 0, true, _KelGemrixSetupRss, nullptr},
    {0x4040000, 0, 0, true, _KelGemrixSetupTupleFilters, nullptr},
};

}  // namespace

KEL_STATUS _KelGemrixSetOffloadMode(KEL_ADAPTER_HANDLE Handle, uint32_t Modes, uint32_t)
{
    if (_KelGemrixGetInterface(Handle) == nullptr || Handle->MacType < KEL_GEMRIX_MAC_DAPRO) {
        return KEL_STATUS_GEMRIX_FEATURE_UNAVAILABLE;
    }
    const uint32_t enabled = Handle->OffloadModes;
    KEL_STATUS status = KEL_SUCCESS;
    for (const bool on : {true, false}) {
        const uint32_t changing = on ? Modes & ~enabled : enabled & ~Modes;
        for (const MODE_ROW& row : MODES) {
            if ((changing & row.Bits) == 0 || (!on && !row.OffClears)) {
                continue;
            }
            if (row.Feature == nullptr) {
                (on ? _KelGemrixSetBits : _KelGemrixClearBits)(Handle, row.Register, row.RegisterBits);
                if (on && row.OnMessage != nullptr) {
                    KelDebugPrint(MASK_TEST, row.OnMessage);
                }
                continue;
            }
            // IPsec and link encryption share the security engine: not both at once.
            if (on && row.Bits == MODE_IPSEC && (Modes & MODE_LINK_ENCRYPTION) != 0) {
                status = KEL_STATUS_GEMRIX_FEATURE_UNAVAILABLE;
                continue;
            }
            status = row.Feature(Handle, on);
        }
    }
    return status;
}
