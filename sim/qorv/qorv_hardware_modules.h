// The simulated module-5 NVM's flash modules: the Shadow RAM words that point at them and
// give their partitions' sizes, where the image puts them, their signed headers and the
// minimal security revisions.
#pragma once

#include <cstdint>

#include "sim/qorv/qorv_hardware.h"

namespace sim {

enum : uint16_t {
    QorvSrModule1Pointer = 0x03,   // a signed 8 KB module (MAC type 1)
    QorvSrModule2Pointer = 0x04,   // another (MAC type 1); module 16 on MAC type 3
    QorvSrEmpFlatPointer = 0x05,   // the main firmware module (signed)
    QorvSrModule3Pointer = 0x09,   // unsigned 8 KB modules
    QorvSrModule8Pointer = 0x0C,   // MAC type 3: a signed module of the main module's size
    QorvSrModule5Pointer = 0x0E,
    QorvSrModule6Pointer = 0x0F,
    QorvSrModule11Pointer = 0x3D,
    QorvSrNvmBankPointer = 0x42,   // a flat NVM's NVM bank (+1: its size in 4 KB units)
    QorvSrModule9Pointer = 0x4F,   // module 9 on devices 0x158A and 0x158B
    QorvSrFpa34Pointer = 0x50,     // module 9's partition on the switch devices (+1: its size)
    QorvSrSwitchModule9Pointer = 0x52,  // module 9 on the switch devices 0x15FF, 0x101F and 0x0DD2
    QorvSrModule10Pointer = 0x53,  // MAC type 3: unsigned 8 KB
    QorvSrModule17Pointer = 0x54,  // MAC type 3: signed 8 KB, as 18 and 19
    QorvSrModule18Pointer = 0x56,
    QorvSrModule19Pointer = 0x57,
    QorvSrPfa = 0x6800,            // a flat NVM's PFA (word 0x40 names it)
    QorvSrEmpPointer = 0x0B,       // the EMP image
    QorvSrFpaEmpPointer = 0x40,    // the EMP image's partition (+1: its size in 4 KB units)
    QorvSrFpaMetadataPointer = 0x44,  // the configuration metadata's partition (+1: its size)
    QorvSrFpaSmallPointer = 0x46,  // the small modules' partition (+1: its size)
    QorvSrRulesPointer = 0x70,     // the Preservation Rules module
    QorvSrFpaRulesPointer = 0x71,  // its partition (+1: its size)
    QorvSrMinSecurityRevision = 0x60,  // low and high words of modules 1, 2 or 8, 7, 21, 16, 17, 18, 19 in turn
};
constexpr uint16_t QorvPointerUnset = 0xFFFF;

// Flash bytes of the modules and partitions: the main module, the EMP image, module 8 and the
// EMP image's partition take the main size of their MAC type.
constexpr uint32_t QorvEmpOffset = 0x500000;
constexpr uint32_t QorvEmpSize = 0x122000;
constexpr uint32_t QorvBigModuleSizeType3 = 0x138000;  // MAC type 3
constexpr uint32_t QorvFpaEmpOffset = 0x640000;
constexpr uint32_t QorvMainModuleOffset = 0x040000;
constexpr uint32_t QorvMainModuleSize = 0x122000;
constexpr uint32_t QorvFpaMetadataOffset = 0x180000;
constexpr uint32_t QorvFpaMetadataSize = 0x20000;
constexpr uint32_t QorvSmallModuleOffset = 0x780000;  // 8 KB modules in the order of their table
constexpr uint32_t QorvSmallModuleSize = 8192;
constexpr uint32_t QorvFpaSmallOffset = 0x7A0000;
constexpr uint32_t QorvFpaSmallSize = 0x4000;
constexpr uint32_t QorvNvmBankOffset = 0x200000;  // a flat NVM only
constexpr uint32_t QorvNvmBankSize = 0x80000;
constexpr uint32_t QorvModule9Size = 0x20000;       // 0x40000 on the switch devices
constexpr uint32_t QorvSwitchModule9Size = 0x40000;
constexpr uint32_t QorvRulesSize = 4096;            // the Preservation Rules module and its partition

constexpr uint32_t QorvBigModuleSize(uint8_t MacType)
{
    return MacType == QORV_MAC_RUPSI ? QorvBigModuleSizeType3 : QorvMainModuleSize;
}

// Where a layout puts the modules and partitions (the places above are the 8 MB part's); 0 for
// a module the layout has no room for.
struct SimQorvFlashMap {
    uint32_t MainModule;
    uint32_t SmallModules;
    uint32_t FpaSmall;
    uint32_t FpaMetadata;
    uint32_t Emp;
    uint32_t FpaEmp;
    uint32_t NvmBank;
    uint32_t Module8;
    uint32_t Module9;
    uint32_t Fpa34;
    uint32_t Rules;
    uint32_t FpaRules;
    uint32_t BigModules;  // the largest main size the layout holds
};
constexpr SimQorvFlashMap QorvFlashMap8Mb = {QorvMainModuleOffset,  QorvSmallModuleOffset, QorvFpaSmallOffset,
                                             QorvFpaMetadataOffset, QorvEmpOffset,         QorvFpaEmpOffset,
                                             QorvNvmBankOffset,     0x300000,              0x440000,
                                             0x7C0000,              0x7B0000,              0x7B1000,
                                             QorvBigModuleSizeType3};
// A 4 MB part holds the modules of MAC type 1 one after the other: the main module, the small
// modules and their partition, the Preservation Rules module and its partition, the metadata's
// partition, the EMP image and its partition, module 9 of the 0x158A devices. A flat NVM's bank
// (two halves) takes the EMP partition's place, past the larger EMP image of MAC type 3: a flat
// NVM has no EMP partition (word 0x40 names its PFA), and a structured one no NVM bank. MAC type 3's structured modules (7, 8, 21 and the EMP
// partition at 0x138000 bytes each) would need 0x4E0000 bytes: a 4 MB part of that type holds
// the flat NVM only, and the switch devices' module 9 with its partition finds no room.
constexpr SimQorvFlashMap QorvFlashMap4Mb = {0x040000, 0x162000, 0x176000, 0x17C000, 0x19C000, 0x2BE000, 0x2D4000,
                                             0,        0x3E0000, 0,        0x17A000, 0x17B000, QorvMainModuleSize};
constexpr uint32_t QorvSmallModules = 10;

// The map of a flash of Bytes, or null for a flash too small for the modules.
constexpr const SimQorvFlashMap* SimQorvFlashMapOf(uint32_t FlashBytes)
{
    return FlashBytes >= (8u << 20) ? &QorvFlashMap8Mb : FlashBytes >= (4u << 20) ? &QorvFlashMap4Mb : nullptr;
}

// A module's header: at byte 0 of the EMP image, else at the module's size − 660.
constexpr uint32_t QorvModuleHeaderBytes = 660;
enum : uint32_t {
    QorvHeaderSize = 24,
    QorvHeaderSecurityRevision = 40,
    QorvHeaderLadId = 60,
    QorvHeaderKey = 128,  // 260 bytes
    QorvHeaderDeviceId = 644,
};
constexpr uint32_t QorvHeaderKeyBytes = 260;
constexpr uint32_t QorvEmpFirmwareVersion = 968;  // the EMP image's version: minor << 16 | major
constexpr uint32_t QorvModuleSecurityRevision = 1;
constexpr uint16_t QorvMinRevisionPairs = 8;  // words 0x60-0x6F
// Byte 16 of an NVM bank module update's completion event: the reset level the new half needs
// (the firmware's code 0 or 1; the library keeps them as its levels 1 and 2).
constexpr uint8_t QorvNvmBankResetLevel = 1;
// 0x0702's length that erases a whole partition.
constexpr uint16_t QorvEraseWholePartition = 0xFFFF;

// The capability whose number's bit 0 tells that the firmware skips the security-revision check.
constexpr uint16_t QorvCapNvmManagement = 0x80;
constexpr uint32_t QorvNvmManagementNoSecurityCheck = 0x1;

}  // namespace sim
