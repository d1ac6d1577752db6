// The `tolva` hardware context as far as device identification uses it, the layer's
// status values, and `tolva_set_mac_type` with the device table and register-offset
// tables it chooses from.
#pragma once

#include <array>
#include <cstdint>

#include "kel/src/keltypes.h"

constexpr uint16_t TOLVA_VENDOR_ID = 0x8086;

// Status values of the layer (0 success); the rest of the layer's values come with the
// code that returns them.
constexpr int32_t TOLVA_SUCCESS = 0;
constexpr int32_t TOLVA_ERR_DEVICE_NOT_SUPPORTED = -11;
constexpr int32_t TOLVA_NOT_IMPLEMENTED = 0x7FFFFFFF;

// The hardware layer's MAC types, in the numeric order that code compares by.
enum tolva_mac_type : uint32_t {
    tolva_mac_unknown = 0,
    tolva_mac_pavek = 1,
    tolva_mac_pavil = 2,
    tolva_mac_pavil_vf = 3,
    tolva_mac_Pemra = 4,
    tolva_mac_Pemra_vf = 5,
    tolva_mac_Penko = 6,
    tolva_mac_PenkoEM_x = 7,
    tolva_mac_PenkoEM_a = 8,
    tolva_mac_Penko_vf = 9,
    tolva_mac_PenkoEM_x_vf = 10,
    tolva_mac_PenkoEM_a_vf = 11,
    tolva_mac_Pesvo = 12,
    tolva_mac_Pesvo_vf = 13,
    tolva_num_macs = 14,
};

// Register offsets and bit masks that differ between generations (24 entries).
constexpr uint32_t TOLVA_MVALS_COUNT = 24;
using tolva_mvals = std::array<uint32_t, TOLVA_MVALS_COUNT>;

extern const tolva_mvals tolva_mvals_pavek;  // pavek and pavil (and the pavil VF)
extern const tolva_mvals tolva_mvals_Pemra;
extern const tolva_mvals tolva_mvals_Penko;
extern const tolva_mvals tolva_mvals_PenkoEM_x;
extern const tolva_mvals tolva_mvals_PenkoEM_a;  // PenkoEM_a and Pesvo

struct tolva_mac_info {
    uint32_t type;  // tolva_mac_type
};

// The per-function record of the hardware layer. Only the identity part is here; the
// operation tables and the generations' fields join it with the layer's other code.
struct tolva_hw {
    uint8_t* hw_addr;
    KEL_ADAPTER_HANDLE back;
    tolva_mac_info mac;
    const tolva_mvals* mvals;
    uint16_t device_id;
    uint16_t vendor_id;
    uint16_t subsystem_device_id;
    uint16_t subsystem_vendor_id;
    uint8_t revision_id;
};

// One row of the device table: a device ID of vendor TOLVA_VENDOR_ID, its MAC type and
// the register-offset table that type uses.
struct tolva_device_row {
    uint16_t device_id;
    uint32_t mac_type;
    const tolva_mvals* mvals;
};

constexpr uint32_t TOLVA_DEVICE_ID_COUNT = 79;
extern const tolva_device_row tolva_device_table[TOLVA_DEVICE_ID_COUNT];

// Sets mac.type and mvals from vendor_id and device_id. An unknown vendor leaves both as
// they were; an unknown device ID leaves mac.type and sets mvals to the pavek table.
int32_t tolva_set_mac_type(tolva_hw* hw);
