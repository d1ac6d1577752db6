// The IEEE 802.3 compliance test modes: an adapter's copper PHY or serial interface held in
// a test mode or transmit pattern until the caller raises a stop flag, the transmit engine
// that feeds it frames, the module-3 test control bits and the serial-link quality figure.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembstatus.h"

// The settings of one run: zeroed by the entry point, filled by the set-up, read by the
// transmit engine.
struct VEMB_IEEE_TEST_SETTINGS {
    uint32_t SpeedDuplex;     // link-settings code of the forced link
    uint32_t PacketSize;      // frame length; replaced by the length of the frame built
    uint32_t PacketType;      // the packet builder's packet type
    uint32_t PayloadPattern;  // the packet builder's payload pattern (1 random)
    uint16_t PayloadDataLength;
    const uint8_t* PayloadData;
    uint32_t PhyOptionA;  // per-PHY control bits: 0 leave, 1 set, 2 clear
    uint32_t PhyOptionB;
    uint32_t PhyOptionC;
    uint32_t PhyOptionD;
    uint32_t AutoNegControl;  // 0 leave, 1 off, 2 on and restarted
    uint32_t TransmitMode;    // 2 transmit unit on, 3 frames continuously, 4 receive unit on
    uint32_t RequestedLinkMode;
    uint32_t TestType;
    uint32_t UserPattern[6];
    uint32_t UserPatternLength;
    uint8_t InPhiAddress;
};

// Test types with a meaning of their own in several routines.
constexpr uint32_t IEEE_TEST_NONE = 0;

// The entry points. Stop is written to 1 by another thread of the caller; every poll reads
// it afresh. The three further values of IeeeRunTest are not used.
KEL_STATUS IeeeRunTest(VEMB_ADAPTER_NODE* Node, uint32_t TestMode, uint32_t* Stop, uint64_t First, uint64_t Second,
                       uint64_t Third);
KEL_STATUS IeeeRunTestUntilStopped(VEMB_ADAPTER_NODE* Node, uint32_t TestMode, uint32_t First, uint32_t Second,
                                   uint32_t* Stop);
// Bits 25-28 of the module-3 register 0x42B8 as four one-byte flags: read into an array,
// set from a word whose byte i (bits 8i to 8i+7) is the flag of bit 25+i.
KEL_STATUS IeeeGetTestControlBits(KEL_ADAPTER_HANDLE* Handle, uint8_t* Bits);
KEL_STATUS IeeeSetTestControlBits(KEL_ADAPTER_HANDLE* Handle, uint32_t Flags);

KEL_STATUS IeeeSetupTest(VEMB_ADAPTER_NODE* Node, uint32_t TestType, VEMB_IEEE_TEST_SETTINGS* Settings);
KEL_STATUS IeeeStopTest(VEMB_ADAPTER_NODE* Node);
KEL_STATUS IeeeTransmitReceive(VEMB_ADAPTER_NODE* Node, VEMB_IEEE_TEST_SETTINGS* Settings, uint32_t* Stop);
KEL_STATUS GenericSetupIeeeTest(VEMB_ADAPTER_NODE* Node, uint32_t TestType, VEMB_IEEE_TEST_SETTINGS* Settings);

// The 10 and 100 Mb/s transmit tests of the module-0 PHYs as a pair of their own.
KEL_STATUS IeeeSetupFastEthernetTest(VEMB_ADAPTER_NODE* Node, uint32_t TestType, VEMB_IEEE_TEST_SETTINGS* Settings);
KEL_STATUS IeeeStopFastEthernetTest(VEMB_ADAPTER_NODE* Node);

// The sideband port-2 test bits of device 0x15AA; returns 0.
KEL_STATUS IeeeAkvistoSetTestBits(KEL_ADAPTER_HANDLE* Handle, uint32_t TestType);

// The serial link's signal quality in decibels (module 3): 0xC86A2008 without link on a
// serial connection, 0xC86A2006 when the sampler counted nothing.
KEL_STATUS IeeeGetSerialLinkQuality(VEMB_ADAPTER_NODE* Node, double* Quality);
// The logarithm the quality figure uses, computed without the system math library.
double IeeeLog10(double Value);
