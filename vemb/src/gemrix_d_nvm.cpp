// Module 0's NVM tests: the EEPROM checksum, size word and signature bits per generation with
// the client chipsets' write test and flash configuration check, and the Shadow RAM commit
// test of the generations whose NVM lives in a two-sector flash.
#include <cstdint>
#include <vector>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemrix_chipset_flash.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pci_i.h"
#include "vemb/src/gemrix_d.h"
#include "vemb/src/vembscript.h"

namespace {

constexpr uint32_t MaskLog = 0x100000;
constexpr uint32_t MaskError = 0x900000;
constexpr uint32_t MaskEntry = 0x110000;

constexpr uint32_t RegCtrl = 0x0000;
constexpr uint32_t RegEec = 0x0010;
constexpr uint32_t RegRal0 = 0x5400;
constexpr uint32_t RegJarkoNvmControl = 0x12010;
constexpr uint32_t EecNvmValid = 0x100;
constexpr uint32_t JarkoFlashDetected = 0x40;
constexpr uint32_t JarkoCommitRunning = 0x400000;
constexpr uint32_t JarkoActiveSector = 25;
constexpr uint32_t CtrlDeviceReset = 0x04000000;
constexpr uint32_t SectorBytes = 4096;
constexpr uint32_t CommitPolls = 500;
constexpr uint16_t BorrowedWord = 0x30;
constexpr uint16_t TestWord = 0xDEAD;
constexpr uint32_t EepromTypeFlash = 2;

constexpr uint16_t LpcVendor = 0x8086;
constexpr uint16_t LpcDeviceIds[] = {0x2810, 0x2811, 0x2815, 0x2910, 0x2911, 0x2914, 0x2916, 0x2918,
                                     0x3A10, 0x3A14, 0x3A16, 0x3A18, 0x3A1A, 0x3A1E};
constexpr uint32_t SpiBarDword = 0x3C;  // a dword index: byte 0xF0 of the bridge's configuration
constexpr uint32_t SpiWindowBytes = 0x4000;
constexpr uint32_t RegVscc = 0x30E0;
constexpr uint32_t RegLvscc = 0x38C4;
constexpr uint32_t RegUvscc = 0x38C8;
constexpr uint32_t NoVscc = 0xFFFFFFFF;

uint32_t MacOf(VEMB_ADAPTER_NODE* Node) { return static_cast<uint32_t>(KelGetMacType(Node->AdapterHandle)); }

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

uint16_t Word(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint16_t value = 0;
    KelReadEeprom16(Handle, Offset, &value);
    return value;
}

bool IsLpcBridge(const KEL_DEVICE& Device)
{
    if (Device.VendorID != LpcVendor) {
        return false;
    }
    if (Device.DeviceID >= 0x3B00 && Device.DeviceID <= 0x3B1F) {
        return true;
    }
    for (uint16_t id : LpcDeviceIds) {
        if (Device.DeviceID == id) {
            return true;
        }
    }
    return false;
}

// Signature bits 15-14 of a configuration word.
KEL_STATUS CheckSignature(KEL_ADAPTER_HANDLE Handle, uint16_t Offset, uint16_t Expected, const char* Failure)
{
    if ((Word(Handle, Offset) >> 14) == Expected) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MaskError, "%s", Failure);
    return VEMB_STATUS_EEPROM_UNCONFIGURED;
}

// Writes the word, commits it and reads it back after the NVM settled.
bool WriteAndVerify(KEL_ADAPTER_HANDLE Handle, uint16_t Offset, uint16_t Value, uint16_t* Read)
{
    KelWriteEeprom16(Handle, Offset, Value);
    KelUpdateEepromChecksum(Handle);
    KelDelayMilliseconds(100);
    *Read = Word(Handle, Offset);
    return *Read == Value;
}

void ResetDevice(KEL_ADAPTER_HANDLE Handle)
{
    KelWriteMacRegister32(Handle, RegCtrl, Read(Handle, RegCtrl) | CtrlDeviceReset);
    KelDelayMilliseconds(500);
}

}  // namespace

KEL_STATUS _VembGemrixTestEeprom(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(handle);
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t mac = MacOf(Node);
    uint32_t size = 0;
    KelGetEepromSize(handle, &size);
    KEL_STATUS result = KEL_SUCCESS;
    bool signaturesChecked = false;
    if (gemra_validate_nvm_checksum(&context->Hardware) != 0) {
        KelDebugPrint(MaskError, "EEPROM Checksum check failed\n");
        result = VEMB_STATUS_EEPROM_TEST_FAILED;
    } else {
        KelDebugPrint(MaskLog, "EEPROM Checksum check passed\n");
        KelDebugPrint(MaskLog, "Validating EEPROM size word and signature where applicable\n");
        const KEL_STATUS sizeWord = KelVerifyEepromSizeWord(handle);
        if (sizeWord != KEL_SUCCESS && sizeWord != KEL_STATUS_NOT_IMPLEMENTED) {
            KelDebugPrint(MaskError, "EEPROM configuration check failed (size word failed)\n");
            result = VEMB_STATUS_EEPROM_UNCONFIGURED;
        } else if (mac == 1) {
            KelDebugPrint(MaskLog, "EEPROM configuration check skipped on bogun adapters\n");
            return KEL_SUCCESS;
        } else if (mac >= 3 && mac <= 19) {
            result = CheckSignature(handle, 0x0A, 1,
                                    "EEPROM configuration check failed (word 0x0A had invalid siguature bits 15:14)\n");
            signaturesChecked = true;
        } else if (mac == 30 || mac == 31) {
            result = _VembGemrixCheckFlashEepromConfiguration(Node);
            signaturesChecked = true;
        } else if (mac >= 50 && mac <= 62) {
            // The client chipsets go to their write test whatever the signature says.
            result = CheckSignature(handle, 0x13, 2,
                                    "EEPROM configuration check failed (word 0x13 had invalid siguature bits 15:14)\n");
        } else {
            result = CheckSignature(handle, 0x12, 1,
                                    "EEPROM configuration check failed (word 0x12 had invalid siguature bits 15:14)\n");
            signaturesChecked = true;
        }
        if (signaturesChecked) {
            if (result != KEL_SUCCESS) {
                return result;
            }
            if (mac > 10 && (Read(handle, RegEec) & EecNvmValid) == 0) {
                KelDebugPrint(MaskError,
                              "Hardware does not believe EEPROM is present/valid in EEC bit 8. Failing test\n");
                return VEMB_STATUS_EEPROM_TEST_FAILED;
            }
            return result;
        }
    }
    if (mac >= 50 && mac <= 58) {
        const KEL_STATUS write = _VembGemrixTestEepromWrite(Node);
        if (write != KEL_SUCCESS) {
            _VembGemrixCheckFlashVscc(Node);
            return write;
        }
    }
    return result;
}

KEL_STATUS _VembGemrixCheckFlashEepromConfiguration(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint16_t word12 = Word(handle, 0x12);
    if ((word12 & 0x7E00) != 0x7E00) {
        KelDebugPrint(MaskError, "EEPROM configuration check failed (word 0x12 had invalid siguature of 7E)\n");
        return VEMB_STATUS_EEPROM_UNCONFIGURED;
    }
    const KEL_EEPROM_INFO* eeprom = KelGetEepromInfo(handle);
    if (eeprom == nullptr || eeprom->Type != EepromTypeFlash) {
        return KEL_SUCCESS;
    }
    if (MacOf(Node) != 30 && (word12 & 0x80) == 0) {
        KelDebugPrint(MaskError, "EEPROM configuration check failed (word 0x12 must be set to load FLOP from NVM (bit "
                                 "7) for flash based EEPROMs.)\n");
        return VEMB_STATUS_EEPROM_UNCONFIGURED;
    }
    KEL_FLASH_INFO flash{};
    KelGetFlashInfoStructure(handle, &flash);
    const uint8_t opcode = static_cast<uint8_t>(Word(handle, 0x11) >> 8);
    if (opcode != flash.SmallEraseOpcode) {
        KelDebugPrint(MaskError,
                      "EEPROM configuration check failed (word 0x11 has incorrect sector erase opcode. Part requires "
                      "0x%02x, 11h has 0x%02x)\n",
                      flash.SmallEraseOpcode, opcode);
        return VEMB_STATUS_EEPROM_UNCONFIGURED;
    }
    const uint16_t sectorBits = (word12 >> 2) & 0x3;
    const bool mismatch = (flash.SmallSectorSize == 256 && sectorBits != 0) ||
                          (flash.SmallSectorSize == 4096 && sectorBits != 1);
    if (mismatch) {
        KelDebugPrint(MaskError, "EEPROM configuration check failed (Sector size not match. Sector size: %d, word 12h: "
                                 "0x%04x)\n",
                      flash.SmallSectorSize, word12);
        return VEMB_STATUS_EEPROM_UNCONFIGURED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixTestEepromWrite(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelDebugPrint(MaskEntry, "Entering _VembGemrixTestEepromWrite to test EEPROM writes for Veld\n");
    const uint16_t saved = Word(handle, BorrowedWord);
    KEL_STATUS result = KEL_SUCCESS;
    uint16_t read = 0;
    if (!WriteAndVerify(handle, BorrowedWord, TestWord, &read)) {
        KelDebugPrint(MaskError, "Eeprom write test failed. Wrote 0x%04x and read 0x%04x\n", TestWord, read);
        result = VEMB_STATUS_EEPROM_TEST_FAILED;
    }
    if (!WriteAndVerify(handle, BorrowedWord, saved, &read)) {
        KelDebugPrint(MaskError,
                      "Eeprom write test failed. Wrote 0x%04x and read 0x%04x. Eeprom PXE word 0x%04x may be "
                      "corrupted.\n",
                      saved, read, BorrowedWord);
        return VEMB_STATUS_EEPROM_TEST_FAILED;
    }
    return result;
}

uint32_t _VembGemrixReadChipsetVscc(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return NoVscc;
    }
    uint32_t count = KelGetDeviceCount();
    if (count == 0) {
        return NoVscc;
    }
    std::vector<KEL_DEVICE_LOCATION> locations(count);
    if (KelScanForDevices(locations.data(), &count) != KEL_SUCCESS || count == 0) {
        KelDebugPrint(MaskError, "No Supporting Adapter Found\n");
        return NoVscc;
    }
    const KEL_DEVICE_LOCATION* bridge = nullptr;
    KEL_DEVICE device{};
    for (uint32_t n = 0; n < count && n < locations.size(); n++) {
        if (KelGetDeviceInformation(locations[n], &device) == KEL_SUCCESS && IsLpcBridge(device)) {
            bridge = &locations[n];
            break;
        }
    }
    if (bridge == nullptr) {
        return NoVscc;
    }
    uint32_t base = 0;
    KelReadPciConfig32(*bridge, SpiBarDword, &base);
    base &= ~1u;
    if (base == 0) {
        KelDebugPrint(MaskError, "Velda SPIBAR not found - cannot read VSCC register\n");
        return NoVscc;
    }
    KelDebugPrint(MaskLog, "Found Velda - Mapping SPI BAR 0x%08X at DW offset 60 of Device 0x%04X: 0x%04X\n", base,
                  device.VendorID, device.DeviceID);
    KelDelayMilliseconds(1);
    void* window = nullptr;
    uint32_t length = SpiWindowBytes;
    if (KelMmapAddress(&window, base, &length) != KEL_SUCCESS || window == nullptr || length < SpiWindowBytes) {
        return NoVscc;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    auto* bytes = static_cast<uint8_t*>(window);
    const KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(handle);
    const uint32_t hwMac = context != nullptr ? context->Hardware.mac.type : 0;
    uint32_t value = NoVscc;
    if (hwMac == gemra_mac_velda) {
        value = KelReadRegister32Ex(handle, bytes + RegVscc) >> 8;
        KelDebugPrint(MaskLog, "\nVelda Raw VSCC Register Value: %8.8X\n", value);
    } else if (hwMac == gemra_mac_velda_b || hwMac == gemra_mac_velda_c) {
        value = KelReadRegister32Ex(handle, bytes + RegLvscc);
        KelDebugPrint(MaskLog, "\nVeldi Raw LVSCC Register Value: %8.8X\n", value);
        KelDebugPrint(MaskLog, "\nVeldi Raw UVSCC Register Value: %8.8X\n", KelReadRegister32Ex(handle, bytes + RegUvscc));
    } else if (hwMac < gemra_mac_trub || hwMac > gemra_mac_trub_g9) {
        KelDebugPrint(MaskError, "\nInvalid MAC Device Id\n");
    }
    KelUnmapAddress(window, base, length);
    return value;
}

KEL_STATUS _VembGemrixCheckFlashVscc(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(handle);
    const uint16_t flashStatus =
        context != nullptr ? gemra_read_flash_reg16(handle, context->Hardware.flash_address, 4) : 0;
    KelDebugPrint(MaskLog, "Flash Status Register Value: %4.4X\n", flashStatus);
    const uint32_t vscc = _VembGemrixReadChipsetVscc(Node);
    if (vscc == NoVscc) {
        KelDebugPrint(MaskLog, "VSCC register could not be read. Not doing Veld VSCC validation.\n");
        return KEL_SUCCESS;
    }
    if (vscc == 0) {
        KelDebugPrint(MaskError, "VSCC register is 0 and not programmed - failing due to misconfigured BIOS.\n");
        return VEMB_STATUS_VELD_FLASH_CONFIGURATION;
    }
    KEL_FLASH_INFO flash{};
    KelGetFlashInfoStructure(handle, &flash);
    uint16_t chipsetId = 0;
    _KelGemrixReadChipsetFlashId(handle, &chipsetId);
    const char* name = "Flash Unknown";
    const bool known = KelGetFlashPartName(chipsetId, &name) == KEL_SUCCESS;
    if (!known) {
        name = "Flash Unknown";
    }
    KelDebugPrint(MaskLog, "Flash Id: %4.4X - %s\n", chipsetId, name);
    KelDebugPrint(MaskLog, "Small Erase Opcode: %2.2X\n", flash.SmallEraseOpcode);
    KelDebugPrint(MaskLog, "Large Erase Opcode: %2.2X\n", flash.LargeEraseOpcode);
    const bool statusValid = (flashStatus & 0x4000) != 0;
    const uint8_t maker = static_cast<uint8_t>(chipsetId >> 8);
    if ((maker == 0xBF || maker == 0xC2) && (vscc & 0x8) == 0) {
        KelDebugPrint(MaskError, statusValid ? "SST Valid write status bit is not set.\n"
                                             : "Veld Flash status register error.\n");
        return VEMB_STATUS_VELD_FLASH_CONFIGURATION;
    }
    if (!statusValid) {
        KelDebugPrint(MaskError, "Veld Flash status register error.\n");
        return VEMB_STATUS_VELD_FLASH_CONFIGURATION;
    }
    if (!known) {
        KelDebugPrint(MaskLog, "Flash ID is unrecognized. Actual Flash Id = 0x%04x. SDK FlashInfo.FlashId = 0x%04x.\n",
                      chipsetId, flash.FlashId);
        KelDebugPrint(MaskLog, "Unable to validate opcodes - returning success by default.\n");
        return KEL_SUCCESS;
    }
    const uint8_t erase = static_cast<uint8_t>(vscc >> 8);
    if (erase == flash.SmallEraseOpcode || erase == flash.LargeEraseOpcode) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MaskError, "Flash ID is recognized but erase opcodes are not correct.\n");
    return VEMB_STATUS_VELD_FLASH_CONFIGURATION;
}

KEL_STATUS _VembJarkoTestShadowRam(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelDebugPrint(MaskLog, "Entering _VembJarkoTestShadowRam to test Shadow RAM related operations\n");
    const uint32_t before = Read(handle, RegJarkoNvmControl);
    if ((before & JarkoFlashDetected) == 0) {
        KelDebugPrint(MaskError, "Shadow RAM can't be committed because FLASH device is not detected\n");
        return VEMB_STATUS_SHADOW_RAM_TEST_FAILED;
    }
    uint16_t original = 0;
    if (KelReadEeprom16(handle, 0, &original) != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "Shadow RAM can't be read\n");
        return VEMB_STATUS_SHADOW_RAM_TEST_FAILED;
    }
    const uint16_t flipped = static_cast<uint16_t>(~original);
    const char* failure = nullptr;
    uint16_t read = 0;
    uint16_t flashWord = 0;
    uint32_t newSector = 0;
    if (KelWriteEeprom16(handle, 0, flipped) != KEL_SUCCESS) {
        failure = "Shadow RAM can't be written\n";
    } else if (KelReadEeprom16(handle, 0, &read) != KEL_SUCCESS || read != flipped) {
        failure = "Shadow RAM can't be read again\n";
    } else if (KelUpdateEepromChecksum(handle) != KEL_SUCCESS) {
        failure = "Committing Shadow RAM to Flash failed\n";
    }
    uint32_t after = before;
    if (failure == nullptr) {
        uint32_t polls = 0;
        for (after = Read(handle, RegJarkoNvmControl); (after & JarkoCommitRunning) != 0;
             after = Read(handle, RegJarkoNvmControl)) {
            if (polls++ == CommitPolls) {
                failure = "Shadow RAM commit timeout\n";
                break;
            }
            KelDelayMilliseconds(500);
        }
    }
    if (failure == nullptr) {
        newSector = (after >> JarkoActiveSector) & 1;
        if (newSector == ((before >> JarkoActiveSector) & 1)) {
            KelDebugPrint(MaskError, "Active sector didn't change after Shadow RAM commit and is: %d\n", newSector);
            failure = "";
        } else if (KelReadFlash16(handle, newSector * SectorBytes, &flashWord) != KEL_SUCCESS) {
            failure = "Flash read failed\n";
        } else if (flashWord != flipped) {
            KelDebugPrint(MaskError,
                          "Value written to Shadow RAM : %04X and the one read from FLASH: %04X doesn't match\n",
                          flipped, flashWord);
            failure = "";
        }
    }
    if (failure == nullptr) {
        ResetDevice(handle);
        if ((Read(handle, RegRal0) & 0xFFFF) != flipped) {
            failure = "RAL0 register content doesn't match value set in Shadow RAM\n";
        }
    }
    KEL_STATUS result = KEL_SUCCESS;
    if (failure != nullptr) {
        if (*failure != '\0') {
            KelDebugPrint(MaskError, "%s", failure);
        }
        result = VEMB_STATUS_SHADOW_RAM_TEST_FAILED;
    }
    // The first MAC address word goes back whatever happened.
    if (KelWriteEeprom16(handle, 0, original) != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "MAC address recovery failed on Shadow RAM write\n");
        return VEMB_STATUS_SHADOW_RAM_TEST_FAILED;
    }
    if (KelUpdateEepromChecksum(handle) != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "MAC address recovery failed on comitting Shadow RAM to Flash\n");
        return VEMB_STATUS_SHADOW_RAM_TEST_FAILED;
    }
    ResetDevice(handle);
    return result;
}
