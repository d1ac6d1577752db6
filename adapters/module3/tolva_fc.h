// The `tolva` layer's pause flow control: set-up of the advertisement, the enable with
// water marks and pause time, and the resolution of the negotiated abilities.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

int32_t tolva_setup_fc_generic(tolva_hw* hw);
int32_t tolva_fc_enable_generic(tolva_hw* hw);
void tolva_fc_autoneg(tolva_hw* hw);
int32_t tolva_negotiate_fc(tolva_hw* hw, uint32_t Advertised, uint32_t Partner, uint32_t AdvertisedSymmetric,
                           uint32_t AdvertisedAsymmetric, uint32_t PartnerSymmetric, uint32_t PartnerAsymmetric);
bool tolva_device_supports_autoneg_fc(tolva_hw* hw);
// With transmit pause, every class with a high water mark needs a low one below it: -13
// otherwise (the caller's name in the message).
int32_t tolva_fc_check_water_marks(tolva_hw* hw, const char* Function);
// The four pause-time registers and the refresh threshold from fc.pause_time.
void tolva_fc_write_pause_time(tolva_hw* hw);
