// The three-register PHY firmware version through the adapter's PHY register slot (MMD 30):
// the version word 0x0020 (major, minor), the build word 0xC885 (two nibbles) and the fifth
// field 0xC88F.
#include "kel/src/kelumrosel.h"

#include <cstdio>

#include "kel/src/kelapi.h"
#include "kel/src/kelmailboxphy.h"

namespace {

constexpr uint32_t MASK_TRACE = 0x10000;
constexpr uint32_t MMD_VENDOR = 30;
constexpr uint16_t REG_VERSION = 0x0020;
constexpr uint16_t REG_BUILD = 0xC885;
constexpr uint16_t REG_FIFTH = 0xC88F;

}  // namespace

KEL_STATUS _KelUmroselReadPhyFirmwareVersion(KEL_ADAPTER_HANDLE Handle, uint32_t Kind,
                                             KEL_PHY_FIRMWARE_VERSION_EX* Version, KEL_UMROSEL_READ Read)
{
    KelDebugPrint(MASK_TRACE, "Entering: %s\n", __func__);
    if (Kind != 0 || Version == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t words[3] = {};
    constexpr uint16_t registers[3] = {REG_VERSION, REG_BUILD, REG_FIFTH};
    for (uint32_t i = 0; i < 3; i++) {
        if (const KEL_STATUS status = Read(Handle, MMD_VENDOR, registers[i], &words[i]); status != KEL_SUCCESS) {
            return status;
        }
    }
    const uint32_t parts[5] = {uint32_t{words[0]} >> 8, words[0] & 0xFFu, (words[1] >> 4) & 0xFu, words[1] & 0xFu,
                               words[2] & 0xFFu};
    for (uint32_t part = 0; part < 5; part++) {
        Version->Parts[part] = parts[part] | KEL_PHY_VERSION_PART_PRESENT;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUmroselPhyFirmwareVersionText(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, char* Buffer, uint32_t Size,
                                             KEL_STATUS (*Get)(KEL_ADAPTER_HANDLE, uint32_t,
                                                               KEL_PHY_FIRMWARE_VERSION_EX*))
{
    return _KelPhyFirmwareVersionText(Handle, Kind, Buffer, Size, Get,
                                      [](char* Text, uint32_t Length, const KEL_PHY_FIRMWARE_VERSION_EX& Version) {
                                          std::snprintf(Text, Length, "%X.%X.%X.%X.%X", _KelPhyVersionPart(Version, 0),
                                                        _KelPhyVersionPart(Version, 1), _KelPhyVersionPart(Version, 2),
                                                        _KelPhyVersionPart(Version, 3), _KelPhyVersionPart(Version, 4));
                                      });
}

KEL_STATUS _KelUmroselGetPhyFirmwareVersionEx(KEL_ADAPTER_HANDLE Handle, uint32_t Kind,
                                              KEL_PHY_FIRMWARE_VERSION_EX* Version)
{
    return _KelUmroselReadPhyFirmwareVersion(Handle, Kind, Version, KelReadPhyRegister16Ex);
}

KEL_STATUS _KelUmroselGetPhyFirmwareVersionExString(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, char* Buffer,
                                                    uint32_t Size)
{
    return _KelUmroselPhyFirmwareVersionText(Handle, Kind, Buffer, Size, _KelUmroselGetPhyFirmwareVersionEx);
}
