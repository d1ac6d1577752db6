// The older module-0 generations as the simulated device knows them: which boards carry a
// copper PHY and which a fibre port, the Microwire EEPROM of each generation, the software-
// definable pins of device control that bit-bang MDIO and report the fibre signal, and the
// receive configuration word of the fibre ports.
#pragma once

#include <cstdint>

#include "sim/sim_host.h"

namespace sim {

// Device control: MDIO data (bit 20), MDC clock (21), MDIO driven by the host (24); pin 1
// (bit 19) the fibre signal input.
constexpr uint32_t GEMRA_CTRL_MDIO = 1u << 20;
constexpr uint32_t GEMRA_CTRL_MDC = 1u << 21;
constexpr uint32_t GEMRA_CTRL_MDIO_OUT = 1u << 24;
constexpr uint32_t GEMRA_CTRL_SIGNAL_PIN = 1u << 19;
// A second address of device control on the later bodra parts.
constexpr uint32_t GEMRA_CTRL_DUP = 0x00004;
// Receive configuration word: invalid symbols (bit 27), /C/ ordered sets received (bit
// 29), synchronised (bit 30).
constexpr uint32_t GEMRA_RXCW = 0x00180;
constexpr uint32_t GEMRA_RXCW_INVALID = 1u << 27;
constexpr uint32_t GEMRA_RXCW_CONFIGS = 1u << 29;
constexpr uint32_t GEMRA_RXCW_SYNCH = 1u << 30;

// The interconnect's control and status register: the interconnect register number in bits
// 16-20, read enable bit 21, data in bits 0-15. Interconnect register 31 reports in-band
// MDIO (bits 3:2 = 01).
constexpr uint32_t GEMRA_KMRNCTRLSTA = 0x00034;
constexpr uint32_t GEMRA_KMRN_OFFSET_SHIFT = 16;
constexpr uint32_t GEMRA_KMRN_READ = 1u << 21;
constexpr uint32_t GEMRA_KMRN_MODE = 31;
constexpr uint16_t GEMRA_KMRN_MODE_INBAND_MDIO = 0x0004;

// An MDIO frame: 32 preamble ones, start 01, opcode (01 write, 10 read), PHY address,
// register, turnaround, 16 data bits.
constexpr uint32_t GEMRA_MDIO_PREAMBLE = 32;
constexpr uint32_t GEMRA_MDIO_HEADER_BITS = 14;
constexpr uint32_t GEMRA_MDIO_FRAME_BITS = 32;
constexpr uint32_t GEMRA_MDIO_OP_WRITE = 1;
constexpr uint32_t GEMRA_MDIO_OP_READ = 2;

enum class GemraMedia : uint8_t { Copper, Fiber, Serdes };

// One board of an older generation: its medium, its EEPROM, how its fibre signal pin reads
// when there is light (the two oldest generations but bogun read it low). A copper board's
// PHY answers on the MDI control register and on the MDIO pins of device control alike.
struct GemraOlderBoard {
    uint16_t DeviceId;
    GemraMedia Media;
    SimEepromKind Eeprom;
    bool SignalPinLow;
    bool ControlAlias;  // device control answers at GEMRA_CTRL_DUP too
    bool HardwareFlash = false;  // the NVM is a flash behind the hardware (EECD bits 15-16)
    // The internal SerDes of the later bodra parts answers on the MDI control register with
    // the family's PHY registers (its amplitude in 26, its VCO words behind 29 and 30);
    // its link is the SerDes port's.
    bool SerdesOnMdi = false;
};
constexpr GemraOlderBoard GemraOlderBoards[] = {
    {0x1000, GemraMedia::Fiber, SimEepromKind::Microwire6, false, false},   // bogun
    {0x1001, GemraMedia::Fiber, SimEepromKind::Microwire6, true, false},    // bohak fibre
    {0x1004, GemraMedia::Copper, SimEepromKind::Microwire6, true, false},    // bohak copper
    {0x1008, GemraMedia::Copper, SimEepromKind::Microwire6, true, false},   // bojil copper
    {0x1009, GemraMedia::Fiber, SimEepromKind::Microwire6, true, false},    // bojil fibre
    {0x100E, GemraMedia::Copper, SimEepromKind::Microwire8, false, false},  // bodra
    {0x1010, GemraMedia::Copper, SimEepromKind::Microwire8, false, false},  // bolin, two ports
    {0x1026, GemraMedia::Copper, SimEepromKind::Microwire8, false, true},   // bokem's b type
    {0x1028, GemraMedia::Serdes, SimEepromKind::Microwire8, false, true, false, true},  // its internal SerDes (test-only)
    {0x1013, GemraMedia::Copper, SimEepromKind::Spi16, false, false},       // bofel
    {0x1076, GemraMedia::Copper, SimEepromKind::Spi16, false, false},       // bofel's b type
    {0x1019, GemraMedia::Copper, SimEepromKind::Spi16, false, false},       // bomov
    {0x1075, GemraMedia::Copper, SimEepromKind::Spi16, false, false},       // bomov's b type
    {0x1096, GemraMedia::Copper, SimEepromKind::Spi16, false, false},       // hemdozesmer
    {0x1098, GemraMedia::Serdes, SimEepromKind::Spi16, false, false},       // hemdozesmer's SerDes port
    {0x105E, GemraMedia::Copper, SimEepromKind::Spi16, false, false},       // dapro, two ports
    {0x10A4, GemraMedia::Copper, SimEepromKind::Spi16, false, false},       // dapro, quad-port copper
    {0x10A5, GemraMedia::Fiber, SimEepromKind::Spi16, false, false},        // dapro, quad-port fibre
    {0x1060, GemraMedia::Serdes, SimEepromKind::Spi16, false, false},       // dapro's SerDes ports
    {0x107D, GemraMedia::Copper, SimEepromKind::Spi16, false, false},       // dapro_b
    {0x107E, GemraMedia::Fiber, SimEepromKind::Spi16, false, false},        // dapro_b fibre
    {0x107F, GemraMedia::Serdes, SimEepromKind::Spi16, false, false},       // dapro_b SerDes
    {0x108B, GemraMedia::Copper, SimEepromKind::Spi16, false, false},       // darvi
    {0x10D3, GemraMedia::Copper, SimEepromKind::Spi16, false, false},       // dasol
    {0x150C, GemraMedia::Copper, SimEepromKind::Spi16, false, false},       // datek
    {0xF0F3, GemraMedia::Copper, SimEepromKind::Spi16, false, false},       // dasol's emulation part
    {0x108C, GemraMedia::Copper, SimEepromKind::Spi16, false, false, true}, // darvi, NVM in flash
    {0x10F6, GemraMedia::Copper, SimEepromKind::Spi16, false, false, true}, // dasol, NVM in flash
};

}  // namespace sim
