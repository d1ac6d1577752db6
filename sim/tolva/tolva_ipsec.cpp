// The module-3 device's IPsec association tables. They live in the register file above
// the function's window: the receive side's 128 IP addresses, 1024 SPI entries (SPI and
// IP index) and 1024 key entries (key, salt, mode), and the transmit side's 1024 keys
// (salt and key). A write of the index register with its write or read bit moves one
// entry between its table and the staging registers; the bit reads back clear once done.
#include "sim/tolva/tolva_ipsec.h"

#include "sim/tolva/tolva_hardware_ipsec.h"

namespace sim {

namespace {

constexpr uint32_t RxIpTable = 0x60000000;   // | index << 2 | word
constexpr uint32_t RxSpiTable = 0x60010000;  // | index << 1 | word
constexpr uint32_t RxKeyTable = 0x60020000;  // | index << 3 | word
constexpr uint32_t TxKeyTable = 0x60030000;  // | index << 3 | word
constexpr std::string_view StoredCounter = "tolva.ipsec.stored";
constexpr std::string_view LoadedCounter = "tolva.ipsec.loaded";

struct Layout {
    uint32_t Table;
    uint32_t Stride;
    uint32_t Staging;
    uint32_t Words;
};

// Where an entry of a receive table sits, and the staging registers it moves through.
bool RxLayout(uint32_t Table, uint32_t Index, Layout* Out)
{
    switch (Table) {
    case TOLVA_IPSEC_TABLE_IP:
        if (Index >= TOLVA_IPSEC_IP_ENTRIES) {
            return false;  // the IP table has no such entry
        }
        *Out = {RxIpTable, 4, TOLVA_IPSEC_RX_ADDRESS, 4};
        return true;
    case TOLVA_IPSEC_TABLE_SPI:
        *Out = {RxSpiTable, 2, TOLVA_IPSEC_RX_SPI, 2};
        return true;
    case TOLVA_IPSEC_TABLE_KEY:
        *Out = {RxKeyTable, 8, TOLVA_IPSEC_RX_KEY, 6};
        return true;
    default:
        return false;
    }
}

void Move(SimDeviceVisit& V, const Layout& L, uint32_t Index, bool Write)
{
    const uint32_t entry = L.Table + Index * L.Stride;
    for (uint32_t word = 0; word < L.Words; word++) {
        if (Write) {
            V.Set(entry + word, V.Get(L.Staging + 4 * word));
        } else {
            V.Set(L.Staging + 4 * word, V.Get(entry + word));
        }
    }
    V.Session.Count(Write ? StoredCounter : LoadedCounter);
}

uint32_t IndexOf(uint32_t Value) { return Value >> TOLVA_IPSEC_INDEX_SHIFT & TOLVA_IPSEC_INDEX_MASK; }

}  // namespace

void TolvaIpSecTxIndexWritten(SimDeviceVisit& V, uint32_t Value)
{
    const bool write = (Value & TOLVA_IPSEC_INDEX_WRITE) != 0;
    if (write || (Value & TOLVA_IPSEC_INDEX_READ) != 0) {
        Move(V, {TxKeyTable, 8, TOLVA_IPSEC_TX_STAGING, TOLVA_IPSEC_TX_WORDS}, IndexOf(Value), write);
    }
    V.Set(TOLVA_IPSEC_TX_INDEX, Value & ~(TOLVA_IPSEC_INDEX_READ | TOLVA_IPSEC_INDEX_WRITE));
}

void TolvaIpSecRxIndexWritten(SimDeviceVisit& V, uint32_t Value)
{
    const bool write = (Value & TOLVA_IPSEC_INDEX_WRITE) != 0;
    Layout layout{};
    if ((write || (Value & TOLVA_IPSEC_INDEX_READ) != 0) &&
        RxLayout(Value & TOLVA_IPSEC_TABLE_MASK, IndexOf(Value), &layout)) {
        Move(V, layout, IndexOf(Value), write);
    }
    V.Set(TOLVA_IPSEC_RX_INDEX, Value & ~(TOLVA_IPSEC_INDEX_READ | TOLVA_IPSEC_INDEX_WRITE));
}

uint32_t TolvaIpSecRxWord(const SimDeviceVisit& V, uint32_t Table, uint32_t Index, uint32_t Word)
{
    Layout layout{};
    return RxLayout(Table, Index, &layout) && Word < layout.Words ? V.Get(layout.Table + Index * layout.Stride + Word)
                                                                  : 0;
}

uint32_t TolvaIpSecTxWord(const SimDeviceVisit& V, uint32_t Index, uint32_t Word)
{
    return Index <= TOLVA_IPSEC_INDEX_MASK && Word < TOLVA_IPSEC_TX_WORDS ? V.Get(TxKeyTable + Index * 8 + Word) : 0;
}

}  // namespace sim
