// The simulated module-5 NVM's flash modules: the Shadow RAM words that point at them and
// give their partitions' sizes, where the image puts them, their signed headers and the
// minimal security revisions.
#pragma once

#include <cstdint>

namespace sim {

enum : uint16_t {
    QorvSrModule1Pointer = 0x03,   // a signed 8 KB module
    QorvSrModule2Pointer = 0x04,   // another
    QorvSrEmpFlatPointer = 0x05,   // the main firmware module (signed)
    QorvSrModule3Pointer = 0x09,   // unsigned 8 KB modules
    QorvSrModule5Pointer = 0x0E,
    QorvSrModule6Pointer = 0x0F,
    QorvSrModule11Pointer = 0x3D,
    QorvSrNvmBankPointer = 0x42,   // a flat NVM's NVM bank (+1: its size in 4 KB units)
    QorvSrPfa = 0x6800,            // a flat NVM's PFA (word 0x40 names it)
    QorvSrEmpPointer = 0x0B,       // the EMP image
    QorvSrFpaEmpPointer = 0x40,    // the EMP image's partition (+1: its size in 4 KB units)
    QorvSrFpaMetadataPointer = 0x44,  // the configuration metadata's partition (+1: its size)
    QorvSrFpaSmallPointer = 0x46,  // the small modules' partition (+1: its size)
    QorvSrRulesPointer = 0x70,     // the Preservation Rules module (+1: its partition), unset here
    QorvSrMinSecurityRevision = 0x60,  // low and high words of modules 1, 2, 7 and 21 in turn
};

constexpr uint16_t QorvPointerUnset = 0xFFFF;

// Flash bytes of the modules and partitions.
constexpr uint32_t QorvEmpOffset = 0x500000;
constexpr uint32_t QorvEmpSize = 0x122000;
constexpr uint32_t QorvFpaEmpOffset = 0x640000;
constexpr uint32_t QorvMainModuleOffset = 0x040000;
constexpr uint32_t QorvMainModuleSize = 0x122000;
constexpr uint32_t QorvFpaMetadataOffset = 0x170000;
constexpr uint32_t QorvFpaMetadataSize = 0x20000;
constexpr uint32_t QorvSmallModuleOffset = 0x780000;  // 8 KB modules in the order of their table
constexpr uint32_t QorvSmallModuleSize = 8192;
constexpr uint32_t QorvFpaSmallOffset = 0x790000;
constexpr uint32_t QorvFpaSmallSize = 0x4000;
constexpr uint32_t QorvNvmBankOffset = 0x200000;  // a flat NVM only
constexpr uint32_t QorvNvmBankSize = 0x80000;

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
// 0x0702's length that erases a whole partition.
constexpr uint16_t QorvEraseWholePartition = 0xFFFF;

// The capability whose number's bit 0 tells that the firmware skips the security-revision check.
constexpr uint16_t QorvCapNvmManagement = 0x80;
constexpr uint32_t QorvNvmManagementNoSecurityCheck = 0x1;

}  // namespace sim
