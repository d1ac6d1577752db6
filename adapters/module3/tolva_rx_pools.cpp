// Module 3's VLAN filtering, receive addresses by index and receive pools. The VLAN filter
// passes every VLAN but a few fixed ones, so that a diagnostic sees both verdicts; the
// multiple-receive-queue mode gives each receive address a pool in turn, and the pool
// turns into the queue the frame arrives on.
#include "adapters/module3/tolva_rx_pools.h"

#include <cstring>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_rss_services.h"
#include "adapters/module3/tolva_txrx.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t REG_FCTRL = 0x5080;
constexpr uint32_t FCTRL_PROMISCUOUS = 0x300;  // multicast and unicast
constexpr uint32_t REG_VLNCTRL = 0x5088;
constexpr uint32_t VLNCTRL_KEPT_ON_ENABLE = 0xDFFF0000;  // the ether type rewritten, bit 29 cleared
constexpr uint32_t VLNCTRL_ENABLE_PAVEK = 0xC0008100;    // VLAN mode, filter, ether type 0x8100
constexpr uint32_t VLNCTRL_ENABLE = 0x40008100;          // filter, ether type 0x8100
constexpr uint32_t VLNCTRL_KEPT_ON_DISABLE_PAVEK = 0x1FFFFFFF;
constexpr uint32_t VLNCTRL_KEPT_ON_DISABLE = 0x9FFFFFFF;
constexpr uint32_t RXDCTL_VLAN_STRIP = 1u << 30;
constexpr uint32_t REG_VFTA = 0xA000;
constexpr uint32_t VFTA_WORDS = 128;
constexpr uint32_t VLAN_IDS = VFTA_WORDS * 32;
// The IDs the enabled filter leaves out: 32-63 (all of dword 1) and the even IDs of the
// last dword (4064-4094).
constexpr uint32_t VFTA_FILTERED_WORD = 1;
constexpr uint32_t VFTA_LAST_WORD = VFTA_WORDS - 1;
constexpr uint32_t VFTA_LAST_WORD_PASSED = 0xAAAAAAAA;

constexpr uint32_t RAR_VALID = 0x80000000;
constexpr uint32_t RAR_PAVEK_POOL_SHIFT = 18;
constexpr uint32_t RAR_PAVEK_POOL_MASK = 0xF;

constexpr uint32_t REG_MRQC = 0x5818;
constexpr uint32_t MRQC_POOLS = 0x8;
constexpr uint32_t MRQC_POOLS_RSS4 = 0xA;
constexpr uint32_t MRQC_POOLS_RSS2 = 0xB;
constexpr uint32_t REG_PAVEK_MRQC = 0x581C;
constexpr uint32_t PAVEK_MRQC_POOLS = 1u << 0;
constexpr uint32_t PAVEK_MRQC_RSS = 1u << 1;
constexpr uint32_t REG_RDRXCTL = 0x2F00;
constexpr uint32_t RDRXCTL_PAVEK_POOLS = 1u << 5;
constexpr uint32_t REG_VT_CTL = 0x51B0;
constexpr uint32_t REG_VF_RX_ENABLE[] = {0x51E0, 0x51E4};
constexpr uint32_t PSRTYPE_QUEUES_SHIFT = 29;

// The pool layout of each generation: pools, queues per pool, whether the pools step
// through the queues by that count.
struct POOL_LAYOUT {
    uint32_t Pools;
    uint32_t QueuesPerPool;
    uint8_t Stepping;
};
constexpr POOL_LAYOUT PAVEK_LAYOUT = {16, 8, 0};
constexpr POOL_LAYOUT POOLED_LAYOUT = {64, 2, 1};
constexpr POOL_LAYOUT SINGLE_LAYOUT = {1, 1, 1};

POOL_LAYOUT LayoutOf(const KEL_ADAPTER_STRUCTURE& Adapter)
{
    if (Adapter.MacType == KEL_TOLVA_MAC_PAVEK) {
        return PAVEK_LAYOUT;
    }
    return Adapter.MacType >= KEL_TOLVA_MAC_PAVIL && Adapter.MacType <= KEL_TOLVA_MAC_PENKOEM_A ? POOLED_LAYOUT
                                                                                                : SINGLE_LAYOUT;
}

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return KelGetMacRegister32(Handle, Offset); }
void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { KelWriteMacRegister32(Handle, Offset, Value); }

uint32_t RarLow(uint32_t Index) { return Index < 16 ? 0x5400 + 8 * Index : 0xA200 + 8 * Index; }
uint32_t RarHigh(uint32_t Index) { return RarLow(Index) + 4; }
uint32_t PoolSelect(uint32_t Index, bool Upper) { return 0xA600 + 8 * Index + (Upper ? 4 : 0); }
uint32_t HeaderType(uint32_t Pool) { return Pool < 16 ? 0x5480 + 4 * Pool : 0xEA00 + 4 * Pool; }

bool IsPavek(KEL_ADAPTER_HANDLE Handle) { return Handle->MacType == KEL_TOLVA_MAC_PAVEK; }

// The tag stripping of every receive queue, from the second generation on.
void SetVlanStripping(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_INTERFACE& Context, bool Enable)
{
    for (uint32_t q = 0; q < Context.RxQueueCount; q++) {
        const uint32_t control = TolvaRxQueueBlock(q) + TOLVA_RING_CONTROL;
        const uint32_t value = Read(Handle, control);
        Write(Handle, control, Enable ? value | RXDCTL_VLAN_STRIP : value & ~RXDCTL_VLAN_STRIP);
    }
}

// The pools-with-RSS mode the adapter's pool settings name; 0 leaves the register alone.
uint32_t PoolMode(const KEL_TOLVA_INTERFACE& Context)
{
    if (Context.PoolRss == 0 || Context.QueuesPerPool == 0) {
        return MRQC_POOLS;
    }
    return Context.QueuesPerPool == 4 ? MRQC_POOLS_RSS4 : Context.QueuesPerPool == 2 ? MRQC_POOLS_RSS2 : 0;
}

void EnablePools(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_INTERFACE& Context)
{
    if (IsPavek(Handle)) {
        Write(Handle, REG_PAVEK_MRQC, (Read(Handle, REG_PAVEK_MRQC) | PAVEK_MRQC_POOLS) & ~PAVEK_MRQC_RSS);
        Write(Handle, REG_RDRXCTL, Read(Handle, REG_RDRXCTL) | RDRXCTL_PAVEK_POOLS);
        return;
    }
    if (const uint32_t mode = PoolMode(Context); mode != 0) {
        Write(Handle, REG_MRQC, mode);
    }
    Write(Handle, REG_VT_CTL, 1);
    for (uint32_t offset : REG_VF_RX_ENABLE) {
        Write(Handle, offset, 0xFFFFFFFF);
    }
}

// Receive address i serves pool i mod the layout's pools.
void SpreadReceiveAddresses(KEL_ADAPTER_HANDLE Handle, const POOL_LAYOUT& Layout)
{
    const uint32_t count = _KelTolvaGetReceiveAddressCount(Handle);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t pool = i % Layout.Pools;
        if (IsPavek(Handle)) {
            Write(Handle, RarHigh(i), Read(Handle, RarHigh(i)) | pool << RAR_PAVEK_POOL_SHIFT);
            continue;
        }
        const bool upper = pool >= 32;
        Write(Handle, PoolSelect(i, upper), 1u << (pool % 32));
        Write(Handle, PoolSelect(i, !upper), 0);
    }
}

// Whether receive address Index serves Queue: from the second generation on by the bit
// of the queue's pool in its mask, on the first by its pool number, which names the queue
// or the queue within its pool.
bool ServesQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Queue, uint32_t QueuesPerPool, bool Stepping,
                 uint8_t* Address)
{
    uint64_t pool = 0;
    uint8_t valid = 0;
    KelGetReceiveAddress(Handle, Index, Address, &pool, &valid);
    if (valid == 0) {
        return false;
    }
    if (IsPavek(Handle)) {
        return pool == Queue || pool == Queue % QueuesPerPool;
    }
    const uint32_t bit = Stepping ? Queue / QueuesPerPool : Queue % QueuesPerPool;
    return bit < 64 && (pool >> bit & 1) != 0;
}

void DisablePools(KEL_ADAPTER_HANDLE Handle)
{
    if (IsPavek(Handle)) {
        Write(Handle, REG_PAVEK_MRQC, Read(Handle, REG_PAVEK_MRQC) & ~PAVEK_MRQC_POOLS);
        Write(Handle, REG_RDRXCTL, Read(Handle, REG_RDRXCTL) & ~RDRXCTL_PAVEK_POOLS);
        return;
    }
    Write(Handle, REG_MRQC, Read(Handle, REG_MRQC) & ~MRQC_POOLS);
    Write(Handle, REG_VT_CTL, 0);
    for (uint32_t offset : REG_VF_RX_ENABLE) {
        Write(Handle, offset, 0);
    }
}

}  // namespace

KEL_STATUS _KelTolvaSetupVlanFiltering(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const bool pavek = IsPavek(Handle);
    const uint32_t control = Read(Handle, REG_VLNCTRL);
    if (Enable) {
        Write(Handle, REG_VLNCTRL,
              (control & VLNCTRL_KEPT_ON_ENABLE) | (pavek ? VLNCTRL_ENABLE_PAVEK : VLNCTRL_ENABLE));
    } else {
        Write(Handle, REG_VLNCTRL, control & (pavek ? VLNCTRL_KEPT_ON_DISABLE_PAVEK : VLNCTRL_KEPT_ON_DISABLE));
    }
    if (!pavek) {
        SetVlanStripping(Handle, *context, Enable);
    }
    if (!Enable) {
        tolva_clear_vfta(&context->Hardware);
        return KEL_SUCCESS;
    }
    for (uint32_t word = 0; word < VFTA_WORDS; word++) {
        Write(Handle, REG_VFTA + 4 * word, 0xFFFFFFFF);
    }
    Write(Handle, REG_VFTA + 4 * VFTA_FILTERED_WORD, 0);
    Write(Handle, REG_VFTA + 4 * VFTA_LAST_WORD, VFTA_LAST_WORD_PASSED);
    return KEL_SUCCESS;
}

bool _KelTolvaIsVlanFilterEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t VlanId)
{
    // An ID past the table would read the registers behind it.
    if (_KelTolvaGetInterface(Handle) == nullptr || VlanId >= VLAN_IDS) {
        return false;
    }
    return (Read(Handle, REG_VFTA + 4 * (VlanId / 32)) >> (VlanId % 32) & 1) != 0;
}

KEL_STATUS _KelTolvaSetReceiveAddress(KEL_ADAPTER_HANDLE Handle, const uint8_t* Address, uint32_t Index)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return static_cast<KEL_STATUS>(tolva_set_rar(&context->Hardware, Index, Address, 0, RAR_VALID));
}

KEL_STATUS _KelTolvaGetReceiveAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address, uint64_t* Pool,
                                      uint8_t* Valid)
{
    if (Index >= _KelTolvaGetReceiveAddressCount(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t low = Read(Handle, RarLow(Index));
    const uint32_t high = Read(Handle, RarHigh(Index));
    const uint8_t bytes[6] = {static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8),
                              static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
                              static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8)};
    std::memcpy(Address, bytes, sizeof(bytes));
    if (Valid != nullptr) {
        *Valid = (high & RAR_VALID) != 0 ? 1 : 0;
    }
    if (Pool != nullptr) {
        *Pool = IsPavek(Handle) ? high >> RAR_PAVEK_POOL_SHIFT & RAR_PAVEK_POOL_MASK
                                : uint64_t{Read(Handle, PoolSelect(Index, true))} << 32 |
                                      Read(Handle, PoolSelect(Index, false));
    }
    // Callers judge by the outputs: the answer is the same either way.
    return KEL_INVALID_PARAMETER;
}

KEL_STATUS _KelTolvaGetQueuePoolLayout(KEL_ADAPTER_HANDLE Handle, uint32_t* Pools, uint32_t* QueuesPerPool,
                                       uint8_t* Stepping)
{
    const POOL_LAYOUT layout = LayoutOf(*Handle);
    if (Pools != nullptr) {
        *Pools = layout.Pools;
    }
    if (QueuesPerPool != nullptr) {
        *QueuesPerPool = layout.QueuesPerPool;
    }
    if (Stepping != nullptr) {
        *Stepping = layout.Stepping;
    }
    return KEL_SUCCESS;
}

namespace {

// The multiple-queue switch of both forms: the first generation at revision 0 steers by
// the receive addresses alone (a promiscuous mode would take every frame to pool 0) and
// leaves their pools as they are; the others spread the addresses over the pools.
KEL_STATUS SwitchPools(KEL_ADAPTER_HANDLE Handle, bool Enable, bool Revision0)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!Enable) {
        DisablePools(Handle);
        return KEL_SUCCESS;
    }
    if (Revision0) {
        Write(Handle, REG_FCTRL, Read(Handle, REG_FCTRL) & ~FCTRL_PROMISCUOUS);
        EnablePools(Handle, *context);
        return KEL_SUCCESS;
    }
    const POOL_LAYOUT layout = LayoutOf(*Handle);
    EnablePools(Handle, *context);
    SpreadReceiveAddresses(Handle, layout);
    if (!IsPavek(Handle) && context->PoolRss != 0 && context->QueuesPerPool != 0) {
        for (uint32_t pool = 0; pool < layout.Pools; pool++) {
            Write(Handle, HeaderType(pool), context->QueuesPerPool << PSRTYPE_QUEUES_SHIFT);
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelTolvaEnableMultipleReceiveQueues(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    return SwitchPools(Handle, Enable, false);
}

KEL_STATUS _KelTolvaPavekRev0EnableMultipleReceiveQueues(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    return SwitchPools(Handle, Enable, true);
}

bool _KelTolvaIsReceiveAddressPresent(KEL_ADAPTER_HANDLE Handle, const uint8_t* Address, uint32_t Queue)
{
    uint32_t pools = 0;
    uint32_t perPool = 0;
    uint8_t stepping = 0;
    if (Address == nullptr || KelGetQueuePoolLayout(Handle, &pools, &perPool, &stepping) != KEL_SUCCESS ||
        perPool == 0) {
        return false;
    }
    // Only the entries of the queue's own pool count: an address held for another pool is
    // not present for this queue, wherever it stands in the table.
    const uint32_t count = KelGetReceiveAddressCount(Handle);
    for (uint32_t i = 0; i < count; i++) {
        uint8_t entry[6] = {};
        if (ServesQueue(Handle, i, Queue, perPool, stepping != 0, entry) && std::memcmp(entry, Address, 6) == 0) {
            return true;
        }
    }
    return false;
}
