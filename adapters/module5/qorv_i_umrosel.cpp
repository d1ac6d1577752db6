// Module 5's PHY firmware version of boards whose external PHY keeps it in three vendor
// registers (MMD 30): the version word, the build word and a fifth field, as a record of
// five parts and as the text "a.b.c.d.e".
#include <cstdio>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_extphy.h"
#include "adapters/module5/qorv_i_phy.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmailboxphy.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_TRACE = 0x10000;
constexpr uint32_t MMD_VENDOR = 30;
constexpr uint16_t REG_VERSION = 0x0020;
constexpr uint16_t REG_BUILD = 0xC885;
constexpr uint16_t REG_FIFTH = 0xC88F;

}  // namespace

KEL_STATUS _KelQorvUmroselGetPhyFirmwareVersionEx(KEL_ADAPTER_HANDLE Handle, uint32_t Kind,
                                                  KEL_PHY_FIRMWARE_VERSION_EX* Version)
{
    KelDebugPrint(MASK_TRACE, "Entering: %s\n", __func__);
    if (Kind != 0 || Version == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t version = 0;
    uint16_t build = 0;
    uint16_t fifth = 0;
    KEL_STATUS status = KEL_SUCCESS;
    if ((status = _KelQorvReadPhyRegisterSafe16Ex(Handle, MMD_VENDOR, REG_VERSION, &version)) != KEL_SUCCESS ||
        (status = _KelQorvReadPhyRegisterSafe16Ex(Handle, MMD_VENDOR, REG_BUILD, &build)) != KEL_SUCCESS ||
        (status = _KelQorvReadPhyRegisterSafe16Ex(Handle, MMD_VENDOR, REG_FIFTH, &fifth)) != KEL_SUCCESS) {
        return status;
    }
    const uint32_t parts[5] = {uint32_t{version} >> 8, version & 0xFFu, (build >> 4) & 0xFu, build & 0xFu,
                               fifth & 0xFFu};
    for (uint32_t part = 0; part < 5; part++) {
        Version->Parts[part] = parts[part] | KEL_PHY_VERSION_PART_PRESENT;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvUmroselGetPhyFirmwareVersionExString(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, char* Buffer,
                                                        uint32_t Size)
{
    return _KelPhyFirmwareVersionText(Handle, Kind, Buffer, Size, _KelQorvUmroselGetPhyFirmwareVersionEx,
                                      [](char* Text, uint32_t Length, const KEL_PHY_FIRMWARE_VERSION_EX& Version) {
                                          std::snprintf(Text, Length, "%X.%X.%X.%X.%X", _KelPhyVersionPart(Version, 0),
                                                        _KelPhyVersionPart(Version, 1), _KelPhyVersionPart(Version, 2),
                                                        _KelPhyVersionPart(Version, 3), _KelPhyVersionPart(Version, 4));
                                      });
}
