// Module 3's NVM tests before the newest model: the EEPROM test (checksum, size word,
// signature, presence, and a write-and-restore of one word on the EEPROM type that takes
// writes) and the Shadow RAM test (two commits, watching the flash bank switch).
#include <cstdint>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_eeprom.h"
#include "adapters/module3/tolva_pemra.h"
#include "adapters/module3/tolva_penko.h"
#include "adapters/module3/tolva_type.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembtests.h"

namespace {

constexpr uint32_t MASK_PROGRESS = 0x100000;
constexpr uint32_t MASK_TEST_FAILURE = 0x900000;
constexpr uint32_t MASK_ENTRY = 0x110000;
constexpr uint32_t EEC_PRESENT = 1u << 8;
constexpr uint32_t EEC_SHADOW_BANK = 1u << 25;
constexpr uint32_t WRITABLE_EEPROM_TYPE = 2;
constexpr uint32_t TEST_WORD = 0x30;
constexpr uint16_t TEST_PATTERN = 0xDEAD;
constexpr uint16_t SIGNATURE_MASK = 0xC0;
constexpr uint16_t SIGNATURE = 0x40;

uint32_t ReadEepromControl(VEMB_ADAPTER_NODE* Node)
{
    const tolva_hw* hw = _VembTolvaHardware(Node);
    uint32_t value = 0;
    if (hw != nullptr && hw->mvals != nullptr) {
        KelReadMacRegister32(Node->AdapterHandle, (*hw->mvals)[TOLVA_MVAL_EEC], &value);
    }
    return value;
}

uint16_t ReadWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word)
{
    uint16_t value = 0;
    KelReadEeprom16(Handle, Word, &value);
    return value;
}

// Writes the word, rewrites the checksum and reads the word back after the part settled.
uint16_t WriteAndReadBack(KEL_ADAPTER_HANDLE Handle, uint16_t Value)
{
    KelWriteEeprom16(Handle, TEST_WORD, Value);
    KelUpdateEepromChecksum(Handle);
    KelDelayMilliseconds(100);
    return ReadWord(Handle, TEST_WORD);
}

// The failure exit of the EEPROM test: its status unless the description is missing.
KEL_STATUS Failed(KEL_ADAPTER_HANDLE Handle, KEL_STATUS Status)
{
    if (KelGetEepromInfo(Handle) == nullptr) {
        KelDebugPrint(MASK_TEST_FAILURE, "Failed to read EEPROM info\n");
        return VEMB_STATUS_EEPROM_TEST_FAILED;
    }
    return Status;
}

bool BankOne(VEMB_ADAPTER_NODE* Node) { return (ReadEepromControl(Node) & EEC_SHADOW_BANK) != 0; }

}  // namespace

KEL_STATUS _VembTolvaTestEepromWrite(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelDebugPrint(MASK_ENTRY, "Entering _VembTolvaTestEepromWrite to test EEPROM writes for Qnim\n");
    const uint16_t saved = ReadWord(handle, TEST_WORD);
    KEL_STATUS result = KEL_SUCCESS;
    const uint16_t first = WriteAndReadBack(handle, TEST_PATTERN);
    if (first != TEST_PATTERN) {
        KelDebugPrint(MASK_TEST_FAILURE, "Eeprom write test failed. Wrote 0x%04x and read 0x%04x\n", TEST_PATTERN,
                      first);
        result = VEMB_STATUS_EEPROM_TEST_FAILED;
    }
    // The word goes back whatever the first read-back showed.
    const uint16_t restored = WriteAndReadBack(handle, saved);
    if (restored != saved) {
        KelDebugPrint(MASK_TEST_FAILURE,
                      "Eeprom write test failed. Wrote 0x%04x and read 0x%04x. Eeprom PXE word 0x%04x may be "
                      "corrupted.\n",
                      saved, restored, TEST_WORD);
        return VEMB_STATUS_EEPROM_TEST_FAILED;
    }
    return result;
}

KEL_STATUS _VembTolvaTestEeprom(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t size = 0;
    KelGetEepromSize(handle, &size);
    KelDebugPrint(MASK_PROGRESS, "Verifying EEPROM Checksum\n");
    const bool valid = _KelTolvaIsEepromChecksumValid(handle);
    KelUpdateManageabilityCrcsEx(handle, nullptr, 0);
    if (!valid) {
        return VEMB_STATUS_EEPROM_TEST_FAILED;
    }
    KelDebugPrint(MASK_PROGRESS, "EEPROM Checksum check passed\n");
    KelDebugPrint(MASK_PROGRESS, "Validating EEPROM size word and signature where applicable\n");
    const KEL_STATUS sizeWord = KelVerifyEepromSizeWord(handle);
    if (sizeWord != KEL_SUCCESS && sizeWord != KEL_STATUS_NOT_IMPLEMENTED) {
        KelDebugPrint(MASK_TEST_FAILURE, "EEPROM configuration check failed (size word failed)\n");
        return Failed(handle, VEMB_STATUS_EEPROM_UNCONFIGURED);
    }
    if ((ReadWord(handle, 0) & SIGNATURE_MASK) != SIGNATURE) {
        KelDebugPrint(MASK_TEST_FAILURE,
                      "EEPROM configuration check failed (word 0x0A had invalid siguature bits 15:14)\n");
        return Failed(handle, VEMB_STATUS_EEPROM_UNCONFIGURED);
    }
    if ((ReadEepromControl(Node) & EEC_PRESENT) == 0) {
        KelDebugPrint(MASK_PROGRESS, "Hardware does not believe EEPROM is present/valid in EEC bit 8.\n");
        KelDebugPrint(MASK_PROGRESS,
                      "Delaying and rereading the EEC register again in case other port is in EEPROM autoload.\n");
        KelDelayMicroseconds(100);
        if ((ReadEepromControl(Node) & EEC_PRESENT) == 0) {
            KelDebugPrint(MASK_TEST_FAILURE,
                          "Hardware does not believe EEPROM is present/valid in EEC bit 8. Failing test\n");
            return Failed(handle, VEMB_STATUS_EEPROM_TEST_FAILED);
        }
    }
    const KEL_EEPROM_INFO* info = KelGetEepromInfo(handle);
    if (info == nullptr) {
        KelDebugPrint(MASK_TEST_FAILURE, "Failed to read EEPROM info\n");
        return VEMB_STATUS_EEPROM_TEST_FAILED;
    }
    return info->Type == WRITABLE_EEPROM_TYPE ? _VembTolvaTestEepromWrite(Node) : KEL_SUCCESS;
}

KEL_STATUS _VembTolvaTestShadowRam(VEMB_ADAPTER_NODE* Node)
{
    tolva_hw* hw = _VembTolvaHardware(Node);
    if (hw == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const bool penko = KelGetMacType(handle) >= KEL_TOLVA_MAC_PENKO;
    if (!penko) {
        if (tolva_poll_flash_update_done_Pemra(hw) != 0) {
            KelDebugPrint(MASK_TEST_FAILURE, "Shadow RAM test failed: Previous ShadowRAM commit failed!\n");
            return VEMB_STATUS_FLASH_TEST_FAILED;
        }
    } else {
        KelDebugPrint(MASK_PROGRESS, "Shadow RAM test: Verifying firmware status.");
        uint32_t status = 1;
        if (KelGetFirmwareStatus(handle, &status) != KEL_SUCCESS || status != 0) {
            KelDebugPrint(MASK_TEST_FAILURE, "Shadow RAM test failed: Flash not present or not valid!\n");
            return VEMB_STATUS_FLASH_TEST_FAILED;
        }
    }
    const auto commit = [hw, penko]() { return penko ? tolva_update_flash_Penko(hw) : tolva_update_flash_Pemra(hw); };
    const bool b0 = BankOne(Node);
    KelDebugPrint(MASK_PROGRESS, "Shadow RAM test: Commiting Shadow RAM for the first time.\n");
    if (commit() != 0) {
        KelDebugPrint(MASK_TEST_FAILURE, "Shadow RAM test failed: First Shadow RAM commit failed!\n");
        return VEMB_STATUS_FLASH_TEST_FAILED;
    }
    if (BankOne(Node) == b0) {
        KelDebugPrint(MASK_TEST_FAILURE,
                      "Shadow RAM test warning: Shadow RAM bank haven't changed for first commit!\n");
    }
    KelDebugPrint(MASK_PROGRESS, "Shadow RAM test: Commiting Shadow RAM for the second time.\n");
    if (commit() != 0) {
        KelDebugPrint(MASK_TEST_FAILURE, "Shadow RAM test failed: Second Shadow RAM commit failed!\n");
        return VEMB_STATUS_FLASH_TEST_FAILED;
    }
    if (BankOne(Node) != b0) {
        KelDebugPrint(MASK_TEST_FAILURE,
                      "Shadow RAM test warning: Shadow RAM bank haven't changed for second commit!\n");
    }
    return KEL_SUCCESS;
}
