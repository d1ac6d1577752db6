// The newest module-3 model's device identity: the serial number of the PCIe capability
// at dword 82 of its extended configuration space, and the blank-flash adapter MAC slots,
// which go to the LAN address (type 0) of the MAC-address services.
#include "adapters/module3/tolva_pesvo_device_info.h"

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/pciexp_i.h"

namespace {

constexpr uint32_t MASK_ID = 0x800000;
constexpr uint32_t MASK_MAC = 0x80000;
constexpr uint32_t SERIAL_CAPABILITY_DWORD = 82;
constexpr uint32_t SERIAL_CAPABILITY_ID = 3;
constexpr uint32_t LAN_ADDRESS = 0;

}  // namespace

KEL_STATUS _KelPesvoReadDeviceSerialNumber(KEL_ADAPTER_HANDLE Handle, uint64_t* SerialNumber)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_ID, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (SerialNumber == nullptr) {
        KelDebugPrint(MASK_ID, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t header = 0;
    KEL_STATUS status = KelReadPciExConfigDword(Handle->Location, SERIAL_CAPABILITY_DWORD, &header);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((header & 0xFFFF) != SERIAL_CAPABILITY_ID) {
        KelDebugPrint(MASK_ID, "Incorrect capability ID for Serial Number\n");
        return KEL_STATUS_PCI_CAPABILITY_NOT_FOUND;
    }
    uint32_t low = 0;
    uint32_t high = 0;
    status = KelReadPciExConfigDword(Handle->Location, SERIAL_CAPABILITY_DWORD + 1, &low);
    if (status == KEL_SUCCESS) {
        status = KelReadPciExConfigDword(Handle->Location, SERIAL_CAPABILITY_DWORD + 2, &high);
    }
    if (status == KEL_SUCCESS) {
        *SerialNumber = uint64_t{high} << 32 | low;
    }
    return status;
}

KEL_STATUS _KelPesvoSetAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint32_t, uint8_t* MacAddress)
{
    KelDebugPrint(MASK_MAC, "Entering %s\n", "_KelPesvoSetAdapterMacAddress");
    return KelWriteMacAddressToEeprom(Handle, LAN_ADDRESS, MacAddress);
}

KEL_STATUS _KelPesvoReadAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* MacAddress)
{
    KelDebugPrint(MASK_MAC, "Entering %s\n", "_KelPesvoReadAdapterMacAddress");
    return KelReadMacAddressFromEeprom(Handle, LAN_ADDRESS, MacAddress);
}
