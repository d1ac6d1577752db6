// Module 0's cable checks: the TDR each copper PHY kind runs itself and reports in its
// registers, the cable-quality figures and fault records made from those results, the TDR
// tests' texts, and the DSP-captured TDR of the Ucorvi PHY with its public thresholds,
// debug store and dump files.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembtxrx.h"


// Pair and fault codes of VEMB_CABLE_QUALITY.
constexpr uint32_t VEMB_CABLE_NO_FAULT = 0;
constexpr uint32_t VEMB_CABLE_SHORT = 1;
constexpr uint32_t VEMB_CABLE_OPEN = 2;
constexpr uint32_t VEMB_CABLE_TEST_ERROR = 3;
constexpr uint32_t VEMB_CABLE_MISMATCH = 4;

// ---- cable-quality operations (node, quality out, record out) ----

KEL_STATUS _VembM88GetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);
KEL_STATUS _VembGemrixGorpaGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);
KEL_STATUS _VembGemrixJvGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);
KEL_STATUS _VembWzLsiGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);
KEL_STATUS _VembWzAthGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);
KEL_STATUS _VembGemrixYaltGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);
KEL_STATUS _VembGemrixUcorviGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);

// ---- TDR tests (node, text of 80 bytes or null, stop flag) ----

constexpr uint32_t VEMB_TDR_TEXT_BYTES = 80;
KEL_STATUS _VembGemrixTdrTest(VEMB_ADAPTER_NODE* Node, char* Text, uint32_t* Stop);
KEL_STATUS _VembGemrixM88TdrTest(VEMB_ADAPTER_NODE* Node, char* Text, uint32_t* Stop);
KEL_STATUS _VembGemrixYaltTdrTest(VEMB_ADAPTER_NODE* Node, char* Text, uint32_t* Stop);

// ---- the PHYs' own checks ----

// Per-pair statuses and distances; true when the PHY produced a valid result.
bool _VembWzLsiPerformTdrCheck(VEMB_ADAPTER_NODE* Node, VEMB_CABLE_PAIR* Pairs, uint8_t* Good);
bool _VembWzLsiPerformTdrCheckIndirect(VEMB_ADAPTER_NODE* Node, VEMB_CABLE_PAIR* Pairs, uint8_t* Good);
bool _VembWzAthPerformTdrCheck(VEMB_ADAPTER_NODE* Node, VEMB_CABLE_PAIR* Pairs, uint8_t* Good);
// Four raw pair values; true when valid.
bool _VembGemrixPage5PerformTdr(VEMB_ADAPTER_NODE* Node, uint32_t* Values, uint8_t* Good);
bool _VembGemrixGorpaPerformTdr(VEMB_ADAPTER_NODE* Node, uint32_t* Values, uint8_t* Good);
// Four raw pair values; true when every pair is good. TimedOut (optional) tells a
// measurement that never ended from one that found bad pairs.
bool _VembM88PerformTdr(VEMB_ADAPTER_NODE* Node, uint32_t* Values, bool* TimedOut = nullptr);
bool _VembM88PerformTdrPage7(VEMB_ADAPTER_NODE* Node, uint32_t* Values, bool* TimedOut = nullptr);
KEL_STATUS _VembGemrixYaltCableProbe(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);

// ---- the Ucorvi PHY's DSP-captured TDR ----

struct VEMB_UCORVI_TDR_THRESHOLDS {
    uint32_t NearEndLimit;  // limit of the DC-corrected sum of the first five samples
    uint32_t Spare1;
    uint32_t Spare2;
    uint32_t Spare3;
    uint32_t ShortPercent;  // of the short-threshold table
    uint32_t OpenPercent;   // of the open-threshold table
};
static_assert(sizeof(VEMB_UCORVI_TDR_THRESHOLDS) == 24);

// One analysed capture: Status 1 no fault, 3 open, 4 short.
struct VEMB_UCORVI_TDR_CAPTURE {
    int32_t Distance;  // metres, truncated
    int32_t Status;
    int32_t SampleIndex;
    int32_t Amplitude;  // the deciding amplitude, DC removed
    int32_t Threshold;
    int32_t PeakAmplitude;
    int32_t ValleyAmplitude;
};
static_assert(sizeof(VEMB_UCORVI_TDR_CAPTURE) == 28);

// One pair's verdict: Status 0 undetermined, 1 good, 3 open, 4 short.
struct VEMB_UCORVI_CHANNEL {
    int32_t Distance;
    int32_t Status;
};

constexpr uint32_t VEMB_UCORVI_CAPTURES = 8;  // analysed captures per pair
constexpr uint32_t VEMB_UCORVI_DEBUG_ENTRIES = 32;
constexpr uint32_t VEMB_UCORVI_CAPTURE_BYTES = 256 * 1024;

KEL_STATUS _VembGemrixUcorviTdr(VEMB_ADAPTER_NODE* Node, VEMB_UCORVI_CHANNEL* Channel, uint32_t Pair);
KEL_STATUS _VembGemrixUcorviTdrSetup(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembGemrixUcorviWaitRegister17(VEMB_ADAPTER_NODE* Node, bool Set);
KEL_STATUS _VembGemrixUcorviTdrPulseAndExtract(VEMB_ADAPTER_NODE* Node, uint32_t Pair, uint32_t* Length,
                                               uint8_t* Buffer);
KEL_STATUS _VembGemrixUcorviTdrReceive(VEMB_ADAPTER_NODE* Node, uint32_t* Length, uint8_t* Buffer);
KEL_STATUS _VembGemrixUcorviTdrAnalyze(VEMB_UCORVI_TDR_CAPTURE* Result, uint32_t Length, const uint8_t* Buffer);
void _VembGemrixUcorviTdrGetAverageResults(const VEMB_UCORVI_TDR_CAPTURE* Captures, VEMB_UCORVI_CHANNEL* Channel);
void _VembGemrixUcorviTdrStoreResults(uint32_t Pair, const VEMB_UCORVI_TDR_CAPTURE* Captures);
// Step 3-5 of the cable-quality operation: the four pairs merged into the record.
KEL_STATUS _VembGemrixUcorviMergeChannels(const VEMB_UCORVI_CHANNEL* Channels, int32_t* Quality,
                                          VEMB_CABLE_QUALITY* Record, KEL_STATUS LastStatus);

// ---- public operations (process-wide thresholds and debug store) ----

// Null sets the defaults.
void VembGemrixSetTdrThresholds(const VEMB_UCORVI_TDR_THRESHOLDS* Thresholds);
void VembGemrixGetTdrThresholds(VEMB_UCORVI_TDR_THRESHOLDS* Thresholds);
// Count gets the captures per pair; each array takes 32 entries (pair x 8 + capture).
void VembGemrixGetTdrDebugResults(uint32_t* Count, int32_t* Statuses, int32_t* Distances, int32_t* SampleIndices,
                                  int32_t* PeakAmplitudes, int32_t* ValleyAmplitudes, int32_t* Thresholds);
void VembGemrixEnableTdrDebug();
void VembGemrixDisableTdrDebug();
uint8_t VembGemrixGetTdrDebug();
// Appends the DSP's registers to RegDump.txt in the current directory.
void VembGemrixDumpUcorviRegisters(KEL_ADAPTER_HANDLE* Handle);
