// Module 3's MAC addresses in the EEPROM of the generations before the newest, by type:
// the port's LAN section, the SAN address, the serial address behind word 6 and the
// word-55 block; and the port number with the LAN-function swap bit.
#include <array>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_eeprom.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelnvm.h"

namespace {

using namespace tolva_eeprom_words;

constexpr uint32_t MASK_MAC = 0x40000;
constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr KEL_STATUS KEL_STATUS_MAC_TYPE_NOT_SUPPORTED = 0xC86A2026;
constexpr KEL_STATUS KEL_STATUS_IMAGE_TOO_SHORT = 0xC86A0006;

constexpr uint16_t WORD_SWAP = 1;
constexpr uint16_t WORD_SERIAL_POINTER = 6;
constexpr uint16_t WORD_SAN_SECOND_POINTER = 39;
constexpr uint16_t SWAP_WORD_OFFSET = 5;
constexpr uint16_t SERIAL_OFFSET_PAVIL = 17;
constexpr uint16_t SERIAL_OFFSET_PENKO = 4;

constexpr uint32_t TYPE_LAN = 0;
constexpr uint32_t TYPE_SAN = 1;
constexpr uint32_t TYPE_SERIAL = 5;
constexpr uint32_t TYPE_BLOCK = 6;

using MAC = std::array<uint8_t, 6>;

tolva_hw* HwOf(KEL_ADAPTER_HANDLE Handle) { return &_KelTolvaGetInterface(Handle)->Hardware; }

// The pointer word's value when it is a valid pointer whose three address words lie
// inside the EEPROM; an unset pointer would aim the access at the control words.
KEL_STATUS PointerTo(KEL_ADAPTER_HANDLE Handle, uint16_t Word, uint16_t Offset, uint16_t* At)
{
    uint16_t pointer = 0;
    const KEL_STATUS status = KelReadEeprom16(Handle, Word, &pointer);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!ValidPointer(pointer) || uint32_t{pointer} + Offset + MAC_WORDS > Handle->EepromInfo.Size) {
        return KEL_STATUS_TOLVA_EEPROM_READ_FAILED;
    }
    *At = static_cast<uint16_t>(pointer + Offset);
    return KEL_SUCCESS;
}

KEL_STATUS ReadAddress(KEL_ADAPTER_HANDLE Handle, uint16_t At, uint8_t* Address)
{
    for (uint16_t i = 0; i < MAC_WORDS; i++) {
        uint16_t value = 0;
        const KEL_STATUS status = KelReadEeprom16(Handle, At + i, &value);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_MAC, "ERROR: Failed to read EEPROM from address %X.\n", At + i);
            return status;
        }
        Address[2 * i] = static_cast<uint8_t>(value & 0xFF);
        Address[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    return KEL_SUCCESS;
}

KEL_STATUS WriteAddress(KEL_ADAPTER_HANDLE Handle, uint16_t At, const uint8_t* Address)
{
    KEL_STATUS status = KEL_SUCCESS;
    for (uint16_t i = 0; i < MAC_WORDS && status == KEL_SUCCESS; i++) {
        status = KelWriteEeprom16(Handle, At + i, static_cast<uint16_t>(Address[2 * i] | Address[2 * i + 1] << 8));
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_MAC, "ERROR: Failed to write EERPOM at address %X.\n", At + i);
        }
    }
    return status;
}

bool IsLanFunctionSwapped(KEL_ADAPTER_HANDLE Handle)
{
    uint16_t value = 0;
    if (Handle->MacType >= KEL_TOLVA_MAC_PENKO) {
        return KelReadEeprom16(Handle, WORD_SWAP, &value) == KEL_SUCCESS && (value & 0x8000) != 0;
    }
    uint16_t at = 0;
    if (PointerTo(Handle, WORD_SERIAL_POINTER, SWAP_WORD_OFFSET, &at) != KEL_SUCCESS ||
        KelReadEeprom16(Handle, at, &value) != KEL_SUCCESS) {
        return false;
    }
    const uint16_t bit = Handle->MacType == KEL_TOLVA_MAC_PAVEK ? 1u << 10 : 1u << 3;
    return (value & bit) != 0;
}

uint16_t LanPointerWord(KEL_ADAPTER_HANDLE Handle) { return WORD_LAN_POINTER[_KelTolvaGetPortNumber(Handle) == 1 ? 1 : 0]; }

// The word-55 block's slot of this function (0 for function 0), or of the other port.
uint16_t BlockSlot(KEL_ADAPTER_HANDLE Handle, bool OtherPort)
{
    const bool second = HwOf(Handle)->bus.func != 0;
    return (second != OtherPort) ? MAC_WORDS : 0;
}

}  // namespace

KEL_STATUS _KelTolvaGetSerialMacAddressLocation(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t Count,
                                                uint16_t* Location)
{
    uint16_t offset = 0;
    if (Handle->MacType == KEL_TOLVA_MAC_PAVIL || Handle->MacType == KEL_TOLVA_MAC_PEMRA) {
        offset = SERIAL_OFFSET_PAVIL;
    } else if (Handle->MacType == KEL_TOLVA_MAC_PENKO) {
        offset = SERIAL_OFFSET_PENKO;
    } else {
        return KEL_STATUS_MAC_TYPE_NOT_SUPPORTED;
    }
    if (Image == nullptr) {
        return PointerTo(Handle, WORD_SERIAL_POINTER, offset, Location);
    }
    if (Count <= WORD_SERIAL_POINTER - 1u) {
        return KEL_STATUS_IMAGE_TOO_SHORT;
    }
    const uint16_t pointer = Image[WORD_SERIAL_POINTER];
    if (!ValidPointer(pointer) || uint32_t{pointer} + offset + MAC_WORDS > Count) {
        return KEL_STATUS_TOLVA_EEPROM_READ_FAILED;
    }
    *Location = static_cast<uint16_t>(pointer + offset);
    return KEL_SUCCESS;
}

namespace {

// The checks and the location that reading and writing the serial address share.
KEL_STATUS SerialLocation(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t Count, const uint8_t* Address,
                          uint16_t* At)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_MAC, "ERROR: Invalid adapter handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Address == nullptr) {
        KelDebugPrint(MASK_MAC, "ERROR: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = _KelTolvaGetSerialMacAddressLocation(Handle, Image, Count, At);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_MAC, "ERROR: Failed to get serial MAC address location.\n");
    }
    return status;
}

}  // namespace

KEL_STATUS _KelITolvaReadSerialMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* Address)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    uint16_t at = 0;
    const KEL_STATUS status = SerialLocation(Handle, nullptr, 0, Address, &at);
    return status == KEL_SUCCESS ? ReadAddress(Handle, at, Address) : status;
}

KEL_STATUS _KelTolvaWriteSerialMacAddress(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count,
                                          const uint8_t* Address)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s.\n", __func__);
    uint16_t at = 0;
    const KEL_STATUS status = SerialLocation(Handle, Image, Count, Address, &at);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Image == nullptr) {
        return WriteAddress(Handle, at, Address);
    }
    for (uint16_t i = 0; i < MAC_WORDS; i++) {
        Image[at + i] = static_cast<uint16_t>(Address[2 * i] | Address[2 * i + 1] << 8);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaReadMacAddressFromEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Address)
{
    uint16_t at = 0;
    KEL_STATUS status = KEL_SUCCESS;
    switch (Type) {
    case TYPE_LAN:
        status = PointerTo(Handle, LanPointerWord(Handle), 1, &at);
        return status == KEL_SUCCESS ? ReadAddress(Handle, at, Address) : status;
    case TYPE_SAN:
        return tolva_get_san_mac_addr(HwOf(Handle), Address) == TOLVA_SUCCESS ? KEL_SUCCESS
                                                                             : KEL_STATUS_MAC_TYPE_NOT_SUPPORTED;
    case TYPE_SERIAL:
        return _KelITolvaReadSerialMacAddress(Handle, Address);
    case TYPE_BLOCK:
        status = PointerTo(Handle, WORD_MAC_BLOCK_POINTER, BlockSlot(Handle, false), &at);
        return status == KEL_SUCCESS ? ReadAddress(Handle, at, Address) : status;
    default:
        return KEL_STATUS_MAC_TYPE_NOT_SUPPORTED;
    }
}

KEL_STATUS _KelTolvaWriteMacAddressToEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Address)
{
    uint16_t at = 0;
    switch (Type) {
    case TYPE_SERIAL:
        return _KelTolvaWriteSerialMacAddress(Handle, nullptr, 0, Address);
    case TYPE_SAN: {
        if (tolva_set_san_mac_addr(HwOf(Handle), Address) != TOLVA_SUCCESS) {
            return KEL_STATUS_MAC_TYPE_NOT_SUPPORTED;
        }
        const uint16_t slot = HwOf(Handle)->bus.func == 1 ? 4 : 1;
        return PointerTo(Handle, WORD_SAN_SECOND_POINTER, slot, &at) == KEL_SUCCESS ? WriteAddress(Handle, at, Address)
                                                                                    : KEL_SUCCESS;
    }
    case TYPE_LAN: {
        KEL_STATUS status = PointerTo(Handle, LanPointerWord(Handle), 1, &at);
        if (status == KEL_SUCCESS) {
            status = WriteAddress(Handle, at, Address);
        }
        if (status != KEL_SUCCESS || Handle->MacType == KEL_TOLVA_MAC_PAVEK) {
            return status;
        }
        if (Handle->MacType == KEL_TOLVA_MAC_PAVIL && _KelTolvaGetPortNumber(Handle) == 0) {
            _KelTolvaWriteSerialMacAddress(Handle, nullptr, 0, Address);
        }
        if (PointerTo(Handle, WORD_MAC_BLOCK_POINTER, BlockSlot(Handle, IsLanFunctionSwapped(Handle)), &at) ==
            KEL_SUCCESS) {
            WriteAddress(Handle, at, Address);
        }
        return status;
    }
    default:
        return KEL_STATUS_MAC_TYPE_NOT_SUPPORTED;
    }
}

uint32_t _KelTolvaGetPortNumber(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t function = HwOf(Handle)->bus.func;
    if (!IsLanFunctionSwapped(Handle)) {
        return function;
    }
    return function == 0 ? 1 : 0;
}
