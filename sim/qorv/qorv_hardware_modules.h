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

// Where a layout puts the modules and partitions (the places above are the 8 MB part's).
struct SimQorvFlashMap {
    uint32_t MainModule;
    uint32_t SmallModules;
    uint32_t FpaSmall;
    uint32_t FpaMetadata;
    uint32_t Emp;
    uint32_t FpaEmp;
    uint32_t NvmBank;
};
constexpr SimQorvFlashMap QorvFlashMap8Mb = {QorvMainModuleOffset,  QorvSmallModuleOffset, QorvFpaSmallOffset,
                                             QorvFpaMetadataOffset, QorvEmpOffset,         QorvFpaEmpOffset,
                                             QorvNvmBankOffset};
// A 4 MB part holds the same modules and partitions one after the other: the main module, the
// small modules and their partition, the metadata's partition, the EMP image and its partition.
// Each module keeps the 0x122000 bytes the 8 MB image gives it: the 0x138000 bytes that the map
// names for types 7, 8 and 21 on MAC type 3 would need 0x418000 bytes with their partitions.
// A flat NVM's bank (two halves) takes the EMP partition's place: a flat NVM has none (word 0x40
// names its PFA), and a structured one no NVM bank.
constexpr SimQorvFlashMap QorvFlashMap4Mb = {0x040000, 0x162000, 0x16E000, 0x172000, 0x192000, 0x2B4000, 0x2B4000};
constexpr uint32_t QorvSmallModules = 6;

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
// Byte 16 of an NVM bank module update's completion event: the reset level the new half needs
// (the firmware's code 0 or 1; the library keeps them as its levels 1 and 2).
constexpr uint8_t QorvNvmBankResetLevel = 1;
// 0x0702's length that erases a whole partition.
constexpr uint16_t QorvEraseWholePartition = 0xFFFF;

// The capability whose number's bit 0 tells that the firmware skips the security-revision check.
constexpr uint16_t QorvCapNvmManagement = 0x80;
constexpr uint32_t QorvNvmManagementNoSecurityCheck = 0x1;

}  // namespace sim
