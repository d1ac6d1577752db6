// The `gemra` hardware context as far as device identification uses it, the layer's
// status values, and `gemra_set_mac_type` with the device table it chooses from.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"

// Status values of the layer (0 success); the rest come with the code that returns them.
constexpr int32_t GEMRA_SUCCESS = 0;
constexpr int32_t GEMRA_ERR_CONFIG = -3;
constexpr int32_t GEMRA_ERR_MAC_INIT = -5;

// The hardware layer's MAC types, in the numeric order that family code compares by.
enum gemra_mac_type : uint32_t {
    gemra_mac_undefined = 0,
    gemra_mac_bogun,
    gemra_mac_bohak,
    gemra_mac_bojil,
    gemra_mac_bodra,
    gemra_mac_bokem,
    gemra_mac_bokem_b,
    gemra_mac_bolin,
    gemra_mac_bolin_b,
    gemra_mac_bofel,
    gemra_mac_bofel_b,
    gemra_mac_bomov,
    gemra_mac_bomov_b,
    gemra_mac_dapro,
    gemra_mac_dapro_b,
    gemra_mac_darvi,
    gemra_mac_dasol,
    gemra_mac_datek,
    gemra_mac_hemdozesmer,
    gemra_mac_velda,
    gemra_mac_velda_b,
    gemra_mac_velda_c,
    gemra_mac_trub,
    gemra_mac_trubo,
    gemra_mac_trub_skel,
    gemra_mac_trub_drel,
    gemra_mac_trub_g5,
    gemra_mac_trub_g6,
    gemra_mac_trub_g7,
    gemra_mac_trub_g8,
    gemra_mac_trub_g9,
    gemra_mac_femar,
    gemra_mac_fespo,
    gemra_mac_fetru,
    gemra_mac_kavro,
    gemra_mac_kavsi,
    gemra_mac_jarko,
    gemra_mac_jarli,
    gemra_mac_jesko,
    gemra_mac_fespo_vf,
    gemra_mac_kavro_vf,
    gemra_num_macs,  // 41: the first value that is no MAC type
};
static_assert(gemra_mac_kavro_vf == 40);

struct gemra_mac_info {
    uint32_t type;  // gemra_mac_type
};

// The per-function record of the hardware layer. Only the identity part is here; the
// operation tables and the families' state join it with the layer's other code.
struct gemra_hw {
    KEL_ADAPTER_HANDLE back;
    uint8_t* hw_addr;
    gemra_mac_info mac;
    uint16_t device_id;
    uint16_t subsystem_vendor_id;
    uint16_t subsystem_device_id;
    uint16_t vendor_id;
    uint8_t revision_id;
};

// One row of the device table: a device ID and its MAC type.
struct gemra_device_row {
    uint16_t device_id;
    uint32_t mac_type;
};

constexpr uint32_t GEMRA_DEVICE_ID_COUNT = 228;
extern const gemra_device_row gemra_device_table[GEMRA_DEVICE_ID_COUNT];

// Sets mac.type from device_id alone; an ID not in the table gives GEMRA_ERR_MAC_INIT
// and leaves mac.type as it was.
int32_t gemra_set_mac_type(gemra_hw* hw);
