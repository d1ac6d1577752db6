// The EEPROM-mailbox external PHY's EEPROM, reload, discovery over I2C or MDIO and
// firmware version. The mailbox registers go through the adapter's PHY register slots; a
// byte command is done when the status register shows bit 0.
#include "kel/src/kelmailboxphy.h"

#include <cstdio>
#include <cstring>

#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t MASK_ERROR = 0x180;
constexpr uint32_t MASK_TRACE = 0x10000;
constexpr uint32_t MASK_DETECT = 0x200;

constexpr uint16_t REG_IDENTITY = 0x0000;
constexpr uint16_t IDENTITY = 0x03E5;
constexpr uint16_t REG_RELOAD = 0x000D;
constexpr uint16_t RELOAD_KEY = 0xDEAD;
constexpr uint16_t REG_WRITE_MODE = 0x0011;
constexpr uint16_t REG_IMAGE_DONE = 0x0014;
constexpr uint16_t IMAGE_DONE_KEY = 0xD232;
constexpr uint16_t REG_FIRMWARE_VERSION = 0x0024;
constexpr uint16_t REG_LOADER_STATUS = 0x5001;
constexpr uint16_t LOADER_DONE = 0x1;
constexpr uint16_t LOADER_FAILED = 0x6;
constexpr uint16_t REG_COMMAND = 0x5005;
constexpr uint16_t REG_STATUS = 0x5006;
constexpr uint16_t REG_ADDRESS = 0x5007;
constexpr uint16_t REG_READ_DATA = 0x5008;
constexpr uint16_t REG_WRITE_DATA = 0x5009;
constexpr uint16_t COMMAND_READ = 1;
constexpr uint16_t COMMAND_WRITE = 2;
constexpr uint32_t COMMAND_POLLS = 501;
constexpr uint32_t RELOAD_READS = 10;
constexpr uint32_t RELOAD_STEP_MS = 100;
constexpr uint32_t OWNERSHIP_SPAN = 512;
constexpr uint32_t OWNERSHIP_PAUSE_MS = 5;
constexpr uint32_t IMAGE_COUNT_MAX = 0xFFFF;

void Enter(const char* Function) { KelDebugPrint(MASK_TRACE, "Entering: %s\n", Function); }

// Where the PHY answered, kept in the first bytes of the external-PHY area's firmware data
// (0: not found yet).
uint32_t FoundAddress(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t address = 0;
    std::memcpy(&address, Handle->ExternalPhy.FirmwareData, sizeof(address));
    return address;
}

uint8_t PhyAddress(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t address = FoundAddress(Handle);
    return address != 0 ? static_cast<uint8_t>(address) : KEL_MAILBOX_PHY_I2C_ADDRESS;
}

// One mailbox command, waited for; Failure when the PHY never shows it done.
KEL_STATUS RunCommand(KEL_ADAPTER_HANDLE Handle, uint16_t Command, KEL_STATUS Failure)
{
    KEL_STATUS status = KelWritePhyRegister(Handle, REG_COMMAND, Command);
    for (uint32_t poll = 0; poll < COMMAND_POLLS && status == KEL_SUCCESS; poll++) {
        uint16_t done = 0;
        status = KelReadPhyRegister(Handle, REG_STATUS, &done);
        if (status == KEL_SUCCESS && (done & 1) != 0) {
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(1);
    }
    return status != KEL_SUCCESS ? status : Failure;
}

// Gives ownership back for a moment after every span of bytes, so that the PHY's firmware
// may reach its EEPROM too.
KEL_STATUS Breathe(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    if (Index % OWNERSHIP_SPAN != 0) {
        return KEL_SUCCESS;
    }
    KelReleasePhyFlashOwnership(Handle);
    KelDelayMilliseconds(OWNERSHIP_PAUSE_MS);
    return KelAcquirePhyFlashOwnership(Handle);
}

void Report(KEL_PROGRESS_CALLBACK Progress, uint32_t Index, uint32_t Count)
{
    if (Progress != nullptr && (Index & 0xFF) == 0) {
        Progress(static_cast<uint32_t>(uint64_t{Index} * 100 / Count));
    }
}

void Found(KEL_ADAPTER_HANDLE Handle, uint32_t Address)
{
    std::memcpy(Handle->ExternalPhy.FirmwareData, &Address, sizeof(Address));
    const KEL_PHY_EEPROM_INFO info = {KEL_MAILBOX_PHY_EEPROM_SIZE, 0};
    std::memcpy(Handle->ExternalPhy.EepromDescription, &info, sizeof(info));
    Handle->ExternalPhy.EepromSize = KEL_MAILBOX_PHY_EEPROM_SIZE;
    Handle->ExternalPhy.EepromDetected = 1;
    KelDebugPrint(MASK_DETECT, "Detected Cortina PHY at address 0x%04X\n", Address);
}

}  // namespace

uint32_t _KelGetExternalPhyAddress(KEL_ADAPTER_HANDLE Handle)
{
    KEL_PHY_EEPROM_INFO info{};
    KelDetectPhyEeprom(Handle, &info);  // a PHY not found leaves no address: 0 says so
    return FoundAddress(Handle);
}

KEL_STATUS _KelCortinaReadPhyRegisterI2C(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t* Value)
{
    return KelReadI2CCombined(Handle, static_cast<uint16_t>(Register), Value, PhyAddress(Handle));
}

KEL_STATUS _KelCortinaWritePhyRegisterI2C(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t Value)
{
    return KelWriteI2CCombined(Handle, static_cast<uint16_t>(Register), Value, PhyAddress(Handle));
}

namespace {

// The address the PHY was found at; until it is found, the current one stays.
void SelectFoundAddress(KEL_ADAPTER_HANDLE Handle)
{
    if (const uint32_t address = FoundAddress(Handle); address != 0) {
        KelSetPhyAddress(Handle, address);
    }
}

}  // namespace

KEL_STATUS _KelCortinaReadPhyRegisterMdio(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t* Value)
{
    SelectFoundAddress(Handle);
    return KelReadPhyRegister16Ex(Handle, 0, Register, Value);
}

KEL_STATUS _KelCortinaWritePhyRegisterMdio(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t Value)
{
    SelectFoundAddress(Handle);
    return KelWritePhyRegister16Ex(Handle, 0, Register, Value);
}

KEL_STATUS _KelCortinaReadPhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t, uint32_t Register, uint16_t* Value)
{
    return _KelCortinaReadPhyRegisterI2C(Handle, Register, Value);
}

KEL_STATUS _KelCortinaWritePhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t, uint32_t Register, uint16_t Value)
{
    return _KelCortinaWritePhyRegisterI2C(Handle, Register, Value);
}

KEL_STATUS _KelCortinaReadPhyEeprom8Unlocked(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Value)
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KelWritePhyRegister(Handle, REG_ADDRESS, static_cast<uint16_t>(Address));
    if (status == KEL_SUCCESS) {
        status = RunCommand(Handle, COMMAND_READ, KEL_STATUS_MAILBOX_READ_FAILED);
    }
    uint16_t data = 0;
    if (status == KEL_SUCCESS && (status = KelReadPhyRegister(Handle, REG_READ_DATA, &data)) == KEL_SUCCESS) {
        *Value = static_cast<uint8_t>(data);
    }
    return status;
}

KEL_STATUS _KelCortinaWritePhyEeprom8Unlocked(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t Value)
{
    KEL_STATUS status = KelWritePhyRegister(Handle, REG_ADDRESS, static_cast<uint16_t>(Address));
    if (status == KEL_SUCCESS) {
        status = KelWritePhyRegister(Handle, REG_WRITE_DATA, Value);
    }
    return status == KEL_SUCCESS ? RunCommand(Handle, COMMAND_WRITE, KEL_STATUS_MAILBOX_WRITE_FAILED) : status;
}

KEL_STATUS _KelCortinaReadPhyEeprom8(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Value)
{
    Enter(__func__);
    const KEL_STATUS taken = KelAcquirePhyFlashOwnership(Handle);
    if (taken != KEL_SUCCESS) {
        return taken;
    }
    const KEL_STATUS status = _KelCortinaReadPhyEeprom8Unlocked(Handle, Address, Value);
    KelReleasePhyFlashOwnership(Handle);
    return status;
}

KEL_STATUS _KelCortinaWritePhyEeprom8(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t Value)
{
    Enter(__func__);
    const KEL_STATUS taken = KelAcquirePhyFlashOwnership(Handle);
    if (taken != KEL_SUCCESS) {
        return taken;
    }
    const KEL_STATUS status = _KelCortinaWritePhyEeprom8Unlocked(Handle, Address, Value);
    KelReleasePhyFlashOwnership(Handle);
    return status;
}

KEL_STATUS _KelCortinaErasePhyEeprom(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    return _KelCortinaWritePhyEeprom8(Handle, 0, 0);
}

KEL_STATUS _KelCortinaReloadPhyEeprom(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    KelDelayMilliseconds(RELOAD_STEP_MS);
    KEL_STATUS status = KelWritePhyRegister(Handle, REG_RELOAD, RELOAD_KEY);
    for (uint32_t read = 0; read < RELOAD_READS && status == KEL_SUCCESS; read++) {
        KelDelayMilliseconds(RELOAD_STEP_MS);
        uint16_t loader = 0;
        status = KelReadPhyRegister(Handle, REG_LOADER_STATUS, &loader);
        if (status != KEL_SUCCESS) {
            if (status == KEL_STATUS_MAILBOX_TIMEOUT) {
                KelDebugPrint(MASK_ERROR, "Reload PHY timeout after %dms.\n", RELOAD_STEP_MS * (read + 1));
                return status;
            }
            break;
        }
        if ((loader & LOADER_FAILED) != 0) {
            KelDebugPrint(MASK_ERROR, "Reload PHY failed.\n");
            return KEL_STATUS_MAILBOX_READ_FAILED;
        }
        if ((loader & LOADER_DONE) != 0) {
            KelDebugPrint(MASK_ERROR, "Reload PHY successful after %dms.\n", RELOAD_STEP_MS * read);
            return KEL_SUCCESS;
        }
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_ERROR, "Reload PHY failed.\n");
        return status;
    }
    KelDebugPrint(MASK_ERROR, "Reload PHY timeout after %dms.\n", RELOAD_STEP_MS * RELOAD_READS);
    return KEL_STATUS_MAILBOX_TIMEOUT;
}

KEL_STATUS _KelCortinaReadImageBytes(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Count,
                                     KEL_PROGRESS_CALLBACK Progress, bool Breathing)
{
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t index = 0; index < Count && status == KEL_SUCCESS; index++) {
        status = _KelCortinaReadPhyEeprom8Unlocked(Handle, index, &Buffer[index]);
        Report(Progress, index, Count);
        if (status == KEL_SUCCESS && Breathing) {
            status = Breathe(Handle, index);
        }
    }
    return status;
}

KEL_STATUS _KelCortinaWriteImageBytes(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                      KEL_PROGRESS_CALLBACK Progress, bool Breathing)
{
    _KelCortinaWritePhyEeprom8Unlocked(Handle, 0, 0);  // no image until the last byte is in
    KEL_STATUS failed = KEL_SUCCESS;
    for (uint32_t index = 1; index < Length && failed == KEL_SUCCESS; index++) {
        failed = _KelCortinaWritePhyEeprom8Unlocked(Handle, index, Image[index]);
        Report(Progress, index, Length);
        if (failed == KEL_SUCCESS && Breathing) {
            failed = Breathe(Handle, index);
        }
    }
    return failed;
}

KEL_STATUS _KelCortinaReadPhyEepromImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Count,
                                         KEL_PROGRESS_CALLBACK Progress)
{
    Enter(__func__);
    if (Buffer == nullptr || Count > IMAGE_COUNT_MAX) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KelAcquirePhyFlashOwnership(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = _KelCortinaReadImageBytes(Handle, Buffer, Count, Progress, true);
    KelReleasePhyFlashOwnership(Handle);
    return status;
}

KEL_STATUS _KelCortinaWritePhyEepromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                          uint8_t, KEL_PROGRESS_CALLBACK Progress)
{
    Enter(__func__);
    if (Image == nullptr || Length == 0 || Length > IMAGE_COUNT_MAX) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KelAcquirePhyFlashOwnership(Handle);
    if (status != KEL_SUCCESS) {
        KelReleasePhyFlashOwnership(Handle);
        return status;
    }
    if ((status = KelWritePhyRegister(Handle, REG_WRITE_MODE, 1)) != KEL_SUCCESS) {
        KelReleasePhyFlashOwnership(Handle);
        return status;
    }
    KEL_STATUS failed = _KelCortinaWriteImageBytes(Handle, Image, Length, Progress, true);
    if (failed == KEL_SUCCESS) {
        failed = _KelCortinaWritePhyEeprom8Unlocked(Handle, 0, Image[0]);
    }
    if (Progress != nullptr) {
        Progress(100);
    }
    if ((status = KelWritePhyRegister(Handle, REG_WRITE_MODE, 0)) != KEL_SUCCESS) {
        KelReleasePhyFlashOwnership(Handle);
        return status;
    }
    status = KelWritePhyRegister(Handle, REG_IMAGE_DONE, IMAGE_DONE_KEY);
    KelReleasePhyFlashOwnership(Handle);
    if (status == KEL_SUCCESS) {
        status = _KelCortinaReloadPhyEeprom(Handle);
    }
    return failed != KEL_SUCCESS ? failed : status;
}

KEL_STATUS _KelCortinaDetectI2CPhyEeprom(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    uint32_t id = 0;
    KelGetPhyId(Handle, &id);  // asked as the PHY expects; the answer is not needed
    uint16_t identity = 0;
    if (KelReadI2CCombined(Handle, REG_IDENTITY, &identity, KEL_MAILBOX_PHY_I2C_ADDRESS) == KEL_SUCCESS &&
        identity == IDENTITY) {
        Found(Handle, KEL_MAILBOX_PHY_I2C_ADDRESS);
        return KEL_SUCCESS;
    }
    for (uint32_t address = 0; address <= 0xFE; address += 2) {
        if (KelReadI2CCombined(Handle, REG_IDENTITY, &identity, static_cast<uint8_t>(address)) == KEL_SUCCESS &&
            identity == IDENTITY) {
            Found(Handle, address);
            return KEL_SUCCESS;
        }
    }
    if (FoundAddress(Handle) != 0) {
        KelDebugPrint(MASK_DETECT, "Detected Cortina PHY at address 0x%04X\n", FoundAddress(Handle));
    } else {
        KelDebugPrint(MASK_DETECT, "Unable to detect Cortina PHY!\n");
    }
    return KEL_STATUS_MAILBOX_NOT_FOUND;
}

KEL_STATUS _KelCortinaDetectMdioPhyEeprom(KEL_ADAPTER_HANDLE Handle)
{
    Enter(__func__);
    uint32_t id = 0;
    KelGetPhyId(Handle, &id);  // asked as the PHY expects; the answer is not needed
    uint16_t identity = 0;
    const KEL_STATUS first = KelReadPhyRegister16Ex(Handle, 0, REG_IDENTITY, &identity);
    if (first == KEL_SUCCESS && identity == IDENTITY) {
        Found(Handle, KelGetPhyAddress(Handle));
        return KEL_SUCCESS;
    }
    constexpr uint32_t MDIO_ADDRESSES = 32;
    for (uint32_t address = 0; address < MDIO_ADDRESSES; address++) {
        KelSetPhyAddress(Handle, address);
        if (KelReadPhyRegister16Ex(Handle, 0, REG_IDENTITY, &identity) == KEL_SUCCESS && identity == IDENTITY) {
            Found(Handle, address);
            return KEL_SUCCESS;
        }
    }
    // An MDIO address may be 0: the detected flag, not the address, says a PHY was found before.
    if (Handle->ExternalPhy.EepromDetected != 0) {
        KelDebugPrint(MASK_DETECT, "Detected Cortina PHY at address 0x%04X\n", FoundAddress(Handle));
        return first;
    }
    KelDebugPrint(MASK_DETECT, "Unable to detect Cortina PHY!\n");
    return KEL_STATUS_MAILBOX_NOT_FOUND;
}

KEL_STATUS _KelCortinaGetPhyFirmwareVersion(KEL_ADAPTER_HANDLE Handle, uint16_t* Version)
{
    Enter(__func__);
    if (Handle->Operations.KelDetectPhyEeprom == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Handle->Operations.KelDetectPhyEeprom(Handle, nullptr);
    const KEL_STATUS status = KelReadPhyRegister16Ex(Handle, 0, REG_FIRMWARE_VERSION, Version);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_ERROR, "ERROR: Can't read PHY global control 2 register.\n");
    }
    return status;
}

KEL_STATUS _KelCortinaGetPhyFirmwareVersionEx(KEL_ADAPTER_HANDLE Handle, uint32_t Kind,
                                              KEL_PHY_FIRMWARE_VERSION_EX* Version)
{
    Enter(__func__);
    if (Kind != 0 || Version == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t word = 0;
    const KEL_STATUS status = _KelCortinaGetPhyFirmwareVersion(Handle, &word);
    if (status != KEL_SUCCESS) {
        return status;
    }
    Version->Parts[0] = (uint32_t{word} >> 12) | KEL_PHY_VERSION_PART_PRESENT;
    Version->Parts[1] = ((uint32_t{word} >> 8) & 0xF) | KEL_PHY_VERSION_PART_PRESENT;
    Version->Parts[2] = (word & 0xFFu) | KEL_PHY_VERSION_PART_PRESENT;
    Version->Parts[3] &= ~KEL_PHY_VERSION_PART_PRESENT;
    Version->Parts[4] &= ~KEL_PHY_VERSION_PART_PRESENT;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPhyFirmwareVersionText(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, char* Buffer, uint32_t Size,
                                      KEL_PHY_VERSION_GETTER Get, KEL_PHY_VERSION_PRINTER Print)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_TRACE, "ERROR: Invalid adapter handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Size == 0) {
        KelDebugPrint(MASK_TRACE, "ERROR: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_PHY_FIRMWARE_VERSION_EX version{};
    const KEL_STATUS status = Get(Handle, Kind, &version);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_TRACE, "ERROR: Failed to get Phy Firmware version.\n");
        return status;
    }
    Print(Buffer, Size, version);
    return KEL_SUCCESS;
}

KEL_STATUS _KelCortinaGetPhyFirmwareVersionExString(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, char* Buffer,
                                                    uint32_t Size)
{
    return _KelPhyFirmwareVersionText(Handle, Kind, Buffer, Size, _KelCortinaGetPhyFirmwareVersionEx,
                                      [](char* Text, uint32_t Length, const KEL_PHY_FIRMWARE_VERSION_EX& Version) {
                                          std::snprintf(Text, Length, "%X.%X.%X", _KelPhyVersionPart(Version, 0),
                                                        _KelPhyVersionPart(Version, 1), _KelPhyVersionPart(Version, 2));
                                      });
}
