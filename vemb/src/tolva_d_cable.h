// Module 3's cable checks: time-domain reflectometry by the copper PHY (the TN PHY's own
// registers, or the 10GBASE-T PHYs' through the library's TDR) or by the newest model's
// firmware, and a quality figure from the serial link's signal.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembtxrx.h"

// The cable-quality slot's operations: quality 9 for a good cable, 0 when a fault was found
// (the record tells the nearest one, the faulty pairs and each pair's finding); 0xC86B6010
// when the test cannot be run or does not complete.
KEL_STATUS _VembTolvaGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);
KEL_STATUS _VembTolvaGetCableQualityAq(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);
// Quality 0-5 from the serial link's figure in decibels, by the port's PHY types; the
// record (when given) gets fault type 5.
KEL_STATUS _VembTolvaGetCableQualitySerialLink(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);
// The firmware's test; 3 when the adapter reset or the test fails.
KEL_STATUS _VembPesvoGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);

// One TDR run of the TN PHY: true when it completed, with each pair's length in tenths of
// a metre and whether no pair has a fault.
bool _VembTolvaReadTdrPairLengths(VEMB_ADAPTER_NODE* Node, uint32_t* Lengths, bool* Good);
// One firmware TDR run: each pair's termination code and length in metres.
KEL_STATUS _VembPesvoPerformTdrCheck(VEMB_ADAPTER_NODE* Node, uint8_t* TerminationCodes, uint8_t* Lengths);
