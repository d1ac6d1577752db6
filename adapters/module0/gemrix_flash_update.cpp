// Image updates of jarko and jesko: the firmware (and jesko's secured module) is never
// written in place; a new module goes to the free area, the device's firmware is asked to
// authenticate it and moves its pointer there, and the free-area pointer and size words are
// set for the next update. On top: module reads out of a combo image, the protected image
// write, the shared write that adds the Shadow RAM bank, and the region writes that keep
// the first 8 KB and the running firmware.
#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "adapters/module0/gemrix_flash_modules.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelslotinstall.h"

namespace {

constexpr uint32_t MASK_FLASH = 0x80000;
constexpr uint32_t MASK_EEPROM_PORTION = 0xC0000;

constexpr uint32_t REG_EECD = 0x10;
constexpr uint32_t EECD_DUMP_DONE = 1u << 26;
constexpr uint32_t REG_FW_UPDATE = 0x12108;
constexpr uint32_t FW_UPDATE_DONE = 1u << 29;
constexpr uint32_t FW_UPDATE_REJECTED = 1u << 30;
constexpr uint32_t FW_UPDATE_START = 1u << 31;
constexpr uint32_t TRIGGER_WAIT_MILLISECONDS = 200;
constexpr uint32_t AUTHENTICATION_POLLS = 25;
constexpr uint32_t AUTHENTICATION_POLL_MILLISECONDS = 200;

constexpr uint32_t PROTECTED_FIRST_BYTES = 8192;
constexpr uint32_t SMALLEST_COMBO_IMAGE = 8192;
constexpr uint16_t IMAGE_FIRMWARE_AT_OPTION_ROM = 0x8002;
constexpr uint32_t MDNS_SIZE_BYTE = 0x52;  // word 0x29 of the firmware module
constexpr uint32_t SECURED_SIZE_SEARCH = 2048;

constexpr uint32_t FLAG_TAKE_MAC_ADDRESS = 1u << 1;
constexpr uint32_t FLAG_KEEP_OPTION_ROM = 1u << 2;

constexpr uint16_t DEVICE_RAW_WRITE[] = {0x1531, 0x15FD};

enum class PART { JARKO, JESKO };

const char* NameOf(PART Part, const char* Jarko, const char* Jesko) { return Part == PART::JARKO ? Jarko : Jesko; }

KEL_STATUS Reported(KEL_STATUS Status, const char* Format)
{
    if (Status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, Format, Status);
    }
    return Status;
}

uint16_t ImageWord(const uint8_t* Image, uint32_t Byte) { return static_cast<uint16_t>(Image[Byte] | Image[Byte + 1] << 8); }

// The FLSW writers take dwords; the caller's bytes need not be aligned for them.
std::vector<uint32_t> AsDwords(const uint8_t* Data, uint32_t Length)
{
    std::vector<uint32_t> dwords((uint64_t{Length} + 3) / 4, 0xFFFFFFFF);
    if (Length != 0) {
        std::memcpy(dwords.data(), Data, Length);
    }
    return dwords;
}

// ---- one module ------------------------------------------------------------------

// The firmware takes a new module only after its last update and the NVM dump behind it
// have ended; either unfinished refuses the module before anything is written.
KEL_STATUS PreviousUpdateEnded(KEL_ADAPTER_HANDLE Handle)
{
    if ((KelGetMacRegister32(Handle, REG_FW_UPDATE) & FW_UPDATE_DONE) == 0) {
        KelDebugPrint(MASK_FLASH, "Previous FW update not succeeded.\n");
        return KEL_STATUS_GEMRIX_PREVIOUS_UPDATE_FAILED;
    }
    KelDebugPrint(MASK_FLASH, "Previous FW update succeeded.\n");
    if ((KelGetMacRegister32(Handle, REG_EECD) & EECD_DUMP_DONE) == 0) {
        KelDebugPrint(MASK_FLASH, "Previous EEPROM dump not succeeded.\n");
        return KEL_STATUS_GEMRIX_PREVIOUS_UPDATE_FAILED;
    }
    KelDebugPrint(MASK_FLASH, "Previous EEPROM dump succeeded.\n");
    return KEL_SUCCESS;
}

// The firmware's part of an update: the module goes to the free area, the firmware is
// triggered and polled, and the station address it may have lost is written back.
KEL_STATUS WriteThroughFirmware(KEL_ADAPTER_HANDLE Handle, uint32_t FlashOffset, const uint8_t* Data, uint32_t Length)
{
    KelDebugPrint(MASK_FLASH, "Upgrading EMP Image - redirecting writes to 1st free area\n");
    KEL_STATUS status = PreviousUpdateEnded(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KelDebugPrint(MASK_FLASH, "Storing current MAC address.\n");
    uint8_t mac[6] = {};
    status = KelReadMacAddressFromEeprom(Handle, 0, mac);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Cannot read MAC address!\n");
        return status;
    }
    KelDebugPrint(MASK_FLASH, "Writing new image to free area\n");
    status = KelWriteFlashRegion(Handle, Data, Length, FlashOffset, nullptr);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Writing flash region failed.\n");
        return status;
    }
    KelDebugPrint(MASK_FLASH, "Triggering the update\n");
    const uint32_t control = KelGetMacRegister32(Handle, REG_FW_UPDATE);
    KelWriteMacRegister32(Handle, REG_FW_UPDATE, (control & ~FW_UPDATE_DONE) | FW_UPDATE_START);
    KelDelayMilliseconds(TRIGGER_WAIT_MILLISECONDS);
    KelDebugPrint(MASK_FLASH, "Waiting for authentication\n");
    uint32_t value = KelGetMacRegister32(Handle, REG_FW_UPDATE);
    for (uint32_t poll = 1; (value & FW_UPDATE_DONE) == 0; poll++) {
        if (poll == AUTHENTICATION_POLLS) {
            KelDebugPrint(MASK_FLASH, "FW authentication timeout.\n");
            return KEL_STATUS_GEMRIX_AUTHENTICATION_TIMEOUT;
        }
        KelDelayMilliseconds(AUTHENTICATION_POLL_MILLISECONDS);
        value = KelGetMacRegister32(Handle, REG_FW_UPDATE);
    }
    KelDebugPrint(MASK_FLASH, "FW Image authentication finished.\n");
    if ((value & FW_UPDATE_REJECTED) != 0) {
        KelDebugPrint(MASK_FLASH, "Bad FW image!\n");
        return KEL_STATUS_GEMRIX_IMAGE_AUTHENTICATION_FAILED;
    }
    KelDebugPrint(MASK_FLASH, "FW image authenticated.\n");
    KelDebugPrint(MASK_FLASH, "Reverting MAC Address\n");
    status = KelWriteMacAddressToEeprom(Handle, 0, mac);
    const KEL_STATUS crcs = KelUpdateManageabilityCrcsAndChecksum(Handle);
    return status != KEL_SUCCESS ? status : crcs;
}

KEL_STATUS WriteModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t FlashOffset, const uint8_t* Data,
                       uint32_t* Length)
{
    if (Data == nullptr || Length == nullptr || !KelIsFlashModuleSupported(Handle, Module)) {
        KelDebugPrint(MASK_FLASH, "Flash module not supported.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Module == GEMRIX_MODULE_FIRMWARE || Module == GEMRIX_MODULE_SECURED) {
        return WriteThroughFirmware(Handle, FlashOffset, Data, *Length);
    }
    const KEL_STATUS status = KelWriteFlashRegion(Handle, Data, *Length, FlashOffset, nullptr);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Writing flash region failed.\n");
    }
    return status;
}

KEL_STATUS UpdateModule(KEL_ADAPTER_HANDLE Handle, PART Part, uint32_t Module, uint32_t Offset, const uint8_t* Data,
                        uint32_t Length)
{
    const bool supported = Part == PART::JARKO ? _KelJarkoIsFlashModuleSupported(Handle, Module)
                                               : _KelJeskoIsFlashModuleSupported(Handle, Module);
    if (!supported || Data == nullptr) {
        KelDebugPrint(MASK_FLASH, "Error: Flash module not supported.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Offset != 0 && Offset >= Length) {
        KelDebugPrint(MASK_FLASH, "Error: Requested Offset is bigger than BufferSize.\n");
        return KEL_INVALID_PARAMETER;
    }
    // The data goes into its own buffer; with an offset, into the module as it is now, and
    // the whole module is written back: the region write erases whole sectors, so a shorter
    // write would lose the module's bytes behind the data.
    std::vector<uint8_t> buffer;
    try {
        if (Offset == 0) {
            buffer.assign(Data, Data + Length);
        } else {
            uint32_t size = 0;
            KelGetFlashModuleSize(Handle, Module, &size);
            buffer.assign(std::max(size, Offset + Length), 0xFF);
            KelReadFlashModule(Handle, Module, 0, buffer.data(), size);
            std::memcpy(buffer.data() + Offset, Data, Length);
        }
    } catch (const std::bad_alloc&) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    uint32_t length = static_cast<uint32_t>(buffer.size());
    const bool throughFreeArea = Module == GEMRIX_MODULE_FIRMWARE || (Part == PART::JESKO && Module == GEMRIX_MODULE_SECURED);
    uint32_t target = 0;
    KEL_STATUS status = (Part == PART::JARKO ? _KelJarkoGetFlashModuleOffset : _KelJeskoGetFlashModuleOffset)(
        Handle, throughFreeArea ? GEMRIX_MODULE_FREE_AREA : Module, &target);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Could not get flash module offset.\n");
        return status;
    }
    status = _KelJarkoWriteFlashModule(Handle, Module, target, buffer.data(), &length);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error writing module %d.\n", static_cast<int>(Module));
    }
    return status;
}

// ---- combo images ----------------------------------------------------------------

KEL_STATUS ModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, PART Part, uint32_t Module, void* Image, uint32_t Length,
                                void** ModuleData, uint32_t* ModuleSize)
{
    const bool supported = Part == PART::JARKO ? _KelJarkoIsFlashModuleSupported(Handle, Module)
                                               : _KelJeskoIsFlashModuleSupported(Handle, Module);
    if (Image == nullptr || ModuleData == nullptr || ModuleSize == nullptr || !supported) {
        return KEL_INVALID_PARAMETER;
    }
    const auto* image = static_cast<const uint8_t*>(Image);
    *ModuleData = nullptr;
    KEL_STATUS status = KelGetFlashModuleSizeFromBuffer(Handle, Module, image, Length, ModuleSize);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Module == GEMRIX_MODULE_SHADOW_RAM && Length < SMALLEST_COMBO_IMAGE) {
        KelDebugPrint(MASK_FLASH, "Given image is too small!\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    uint32_t offset = 0;
    const bool deviceOffset = (Part == PART::JARKO && Module == GEMRIX_MODULE_OPTION_ROM) ||
                              (Part == PART::JESKO && Module == GEMRIX_MODULE_FIRMWARE);
    if (deviceOffset) {
        status = KelGetFlashModuleOffset(Handle, Module, &offset);
        if (status != KEL_SUCCESS) {
            return status;
        }
        // The firmware starting where the option ROM would: the image has no option ROM.
        if (Length > 2u * GEMRIX_WORD_FIRMWARE_POINTER + 1 &&
            ImageWord(image, 2 * GEMRIX_WORD_FIRMWARE_POINTER) == IMAGE_FIRMWARE_AT_OPTION_ROM) {
            status = KEL_STATUS_FLASH_REGION_EMPTY;
        }
    } else {
        status = (Part == PART::JARKO ? _KelJarkoGetModuleOffsetFromBuffer : _KelJeskoGetModuleOffsetFromBuffer)(
            Handle, Module, image, Length, &offset);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if (uint64_t{offset} + *ModuleSize > Length) {
        *ModuleSize = 0;
        KelDebugPrint(MASK_FLASH, "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    if (Part == PART::JESKO && offset >= Length) {
        KelDebugPrint(MASK_FLASH, "Corrupted image detected! ModuleOffset exceeds buffer size\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    *ModuleData = static_cast<uint8_t*>(Image) + offset;
    return status;
}

// Where the firmware (jesko: the secured module) comes from in the image and where it
// goes: straight to the image's lower area unless the running one lies there.
struct PLACEMENT {
    uint32_t Device;    // D: the running module
    uint32_t Lower;     // P: the lower of the image's module and free area
    uint32_t Size;      // S: the image's module
    uint32_t Target;    // N: where the new module goes
};

KEL_STATUS PlaceNewModule(KEL_ADAPTER_HANDLE Handle, PART Part, uint32_t Module, const uint8_t* Image, uint32_t Length,
                          const uint8_t* ModuleData, PLACEMENT* Place)
{
    if (KelGetFlashModuleOffset(Handle, Module, &Place->Device) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Could not get flash module offset.\n");
        return KEL_STATUS_FLASH_REGION_EMPTY;
    }
    const auto fromImage = Part == PART::JARKO ? _KelJarkoGetModuleOffsetFromBuffer : _KelJeskoGetModuleOffsetFromBuffer;
    uint32_t imageModule = 0;
    uint32_t imageFreeArea = 0;
    KEL_STATUS status = fromImage(Handle, Module, Image, Length, &imageModule);
    if (status == KEL_SUCCESS) {
        status = fromImage(Handle, GEMRIX_MODULE_FREE_AREA, Image, Length, &imageFreeArea);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Could not get flash module offset from buffer.\n");
        return status;
    }
    Place->Lower = std::min(imageModule, imageFreeArea);
    if (Place->Device - Place->Lower >= Place->Size) {
        Place->Target = Place->Lower;
        return KEL_SUCCESS;
    }
    uint32_t running = 0;
    status = KelGetFlashModuleSize(Handle, Module, &running);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Could not get flash module size.\n");
        return status;
    }
    Place->Target = std::max(Place->Device + running, Place->Lower + Place->Size);
    uint32_t flashSize = 0;
    status = KelGetFlashSize(Handle, &flashSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Could not get correct flash size\n");
        return status;
    }
    uint32_t mdns = 0;
    if (Part == PART::JARKO) {
        mdns = Place->Size > MDNS_SIZE_BYTE + 1 ? ImageWord(ModuleData, MDNS_SIZE_BYTE) : 0xFFFF;
        if (_KelGemrixIsEmptyPointer(static_cast<uint16_t>(mdns))) {
            KelDebugPrint(MASK_FLASH, "mDNS size is incorrect\n");
            mdns = 0;
        }
    }
    if (flashSize < uint64_t{Place->Target} + mdns + Place->Size) {
        KelDebugPrint(MASK_FLASH, "Flash device too small\n");
        return KEL_STATUS_FLASH_TOO_SMALL;
    }
    return KEL_SUCCESS;
}

KEL_STATUS FreeAreaPointerWord(KEL_ADAPTER_HANDLE Handle, PART Part, uint16_t* Word)
{
    if (Part == PART::JESKO) {
        return _KelJeskoGetFlashModulePointerLocation(Handle, GEMRIX_MODULE_FREE_AREA, Word);
    }
    uint8_t word = 0;
    const KEL_STATUS status = KelGetFlashModulePointerOffset(Handle, GEMRIX_MODULE_FREE_AREA, &word);
    *Word = word;
    return status;
}

// Steps shared by both parts once the new module is found: the free-area pointer names
// the target, the module goes there through the firmware, and the pointer and size name
// the area the next update will use.
KEL_STATUS MoveModule(KEL_ADAPTER_HANDLE Handle, PART Part, uint32_t Module, const uint8_t* Image, uint32_t Length,
                      const uint8_t* ModuleData, uint32_t ModuleSize)
{
    PLACEMENT place{};
    place.Size = ModuleSize;
    KEL_STATUS status = PlaceNewModule(Handle, Part, Module, Image, Length, ModuleData, &place);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // A module the device would refuse leaves the pointer words as they are.
    status = PreviousUpdateEnded(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KelDebugPrint(MASK_FLASH, "New FW pointer: %x\n", place.Target);
    uint16_t word = 0;
    status = FreeAreaPointerWord(Handle, Part, &word);
    if (status == KEL_SUCCESS) {
        status = KelWriteEeprom16(Handle, word, _KelGemrixOffsetToPointer(place.Target));
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "New FPA pointer write failed.\n");
        return status;
    }
    status = UpdateModule(Handle, Part, Module, 0, ModuleData, ModuleSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Problem updating module %x\n", Module);
        return status;
    }
    uint32_t next = place.Lower;
    if (place.Target == place.Lower) {
        next += place.Size;
    }
    KelDebugPrint(MASK_FLASH, "New FPA pointer: %x\n", next);
    status = KelWriteEeprom16(Handle, word, _KelGemrixOffsetToPointer(next));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Writing FPA pointer failed.\n");
        return status;
    }
    status = KelWriteEeprom16(Handle, GEMRIX_WORD_FREE_AREA_SIZE, static_cast<uint16_t>(place.Size >> 12));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Writing new FPA size failed.\n");
    }
    return status;
}

KEL_STATUS JarkoProtectedWrite(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length, uint32_t Flags,
                               KEL_PROGRESS_CALLBACK Progress)
{
    _KelReportProgress(Progress, 0);
    auto* image = const_cast<uint8_t*>(Image);  // the combo-image slot hands out pointers into it
    bool deferred = false;
    void* optionRom = nullptr;
    uint32_t optionRomSize = 0;
    if (KelIsFlashModuleSupported(Handle, GEMRIX_MODULE_OPTION_ROM) && (Flags & FLAG_KEEP_OPTION_ROM) == 0) {
        KEL_STATUS status =
            KelGetModuleFromComboImage(Handle, GEMRIX_MODULE_OPTION_ROM, image, Length, &optionRom, &optionRomSize);
        if (status == KEL_STATUS_FLASH_REGION_EMPTY) {
            KelDebugPrint(MASK_FLASH, "Warning: Empty module pointer %x\n", GEMRIX_MODULE_OPTION_ROM);
        } else if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Error: Problem getting module %x from combo image\n", GEMRIX_MODULE_OPTION_ROM);
            return status;
        } else {
            uint32_t area = 0;
            status = KelGetFlashModuleSize(Handle, GEMRIX_MODULE_OPTION_ROM, &area);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "Error: Could not get module size: %x\n", GEMRIX_MODULE_OPTION_ROM);
                return status;
            }
            // One that fits goes now; a larger one only after the firmware has moved.
            deferred = area < optionRomSize;
            if (!deferred) {
                status = _KelJarkoUpdateFlashModule(Handle, GEMRIX_MODULE_OPTION_ROM, 0,
                                                    static_cast<uint8_t*>(optionRom), optionRomSize);
                if (status != KEL_SUCCESS) {
                    KelDebugPrint(MASK_FLASH, "Error: Problem updating module %x\n", GEMRIX_MODULE_OPTION_ROM);
                    return status;
                }
            }
        }
    }
    if (!deferred) {
        _KelReportProgress(Progress, 30);
    }
    void* firmware = nullptr;
    uint32_t firmwareSize = 0;
    KEL_STATUS status = KelGetModuleFromComboImage(Handle, GEMRIX_MODULE_FIRMWARE, image, Length, &firmware, &firmwareSize);
    if (status == KEL_STATUS_FLASH_REGION_EMPTY) {
        KelDebugPrint(MASK_FLASH, "Warning: Empty module pointer %x\n", GEMRIX_MODULE_FIRMWARE);
        return KEL_SUCCESS;
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Problem getting module %x from combo image\n", GEMRIX_MODULE_FIRMWARE);
        return status;
    }
    status = MoveModule(Handle, PART::JARKO, GEMRIX_MODULE_FIRMWARE, Image, Length, static_cast<uint8_t*>(firmware),
                        firmwareSize);
    if (status != KEL_SUCCESS) {
        return status;
    }
    _KelReportProgress(Progress, deferred ? 40 : 70);
    if (!deferred) {
        return KEL_SUCCESS;
    }
    status = _KelJarkoUpdateFlashModule(Handle, GEMRIX_MODULE_OPTION_ROM, 0, static_cast<uint8_t*>(optionRom),
                                        optionRomSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Problem updating module %x\n", GEMRIX_MODULE_OPTION_ROM);
        return status;
    }
    _KelReportProgress(Progress, 70);
    return KEL_SUCCESS;
}

KEL_STATUS JeskoProtectedWrite(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                               KEL_PROGRESS_CALLBACK Progress)
{
    _KelReportProgress(Progress, 0);
    uint32_t imageSize = 0;
    uint32_t deviceSize = 0;
    KEL_STATUS status = KelGetFlashModuleSizeFromBuffer(Handle, GEMRIX_MODULE_SECURED, Image,
                                                        std::min(Length, SECURED_SIZE_SEARCH), &imageSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Could not get secured module size from buffer.\n");
        return status;
    }
    status = KelGetFlashModuleSize(Handle, GEMRIX_MODULE_SECURED, &deviceSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Could not get module size: %x\n", GEMRIX_MODULE_SECURED);
        return status;
    }
    if (imageSize != deviceSize) {
        KelDebugPrint(MASK_FLASH,
                      "Error: Secured module size from buffer does not match Current secured module size\n");
        return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    _KelReportProgress(Progress, 30);
    void* secured = nullptr;
    uint32_t securedSize = 0;
    status = KelGetModuleFromComboImage(Handle, GEMRIX_MODULE_SECURED, const_cast<uint8_t*>(Image), Length, &secured,
                                        &securedSize);
    if (status == KEL_STATUS_FLASH_REGION_EMPTY) {
        KelDebugPrint(MASK_FLASH, "Warning: Empty module pointer %x\n", GEMRIX_MODULE_SECURED);
        return KEL_STATUS_GEMRIX_MODULE_UPDATE_FAILED;
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Problem getting module %x from combo image\n", GEMRIX_MODULE_SECURED);
        return status;
    }
    status = MoveModule(Handle, PART::JESKO, GEMRIX_MODULE_SECURED, Image, Length, static_cast<uint8_t*>(secured),
                        securedSize);
    if (status == KEL_SUCCESS) {
        _KelReportProgress(Progress, 70);
    }
    return status;
}

KEL_STATUS SharedWrite(KEL_ADAPTER_HANDLE Handle, PART Part, const uint8_t* Image, uint32_t Length, uint32_t Flags,
                       KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle) || Image == nullptr) {
        KelDebugPrint(MASK_FLASH, "Invalid input\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = Part == PART::JARKO ? _KelJarkoWriteProtectedFlashImageEx(Handle, Image, Length, Flags, Progress)
                                            : _KelJeskoWriteProtectedFlashImageEx(Handle, Image, Length, Flags, Progress);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH,
                      NameOf(Part, "_KelJarkoWriteProtectedFlashImageEx failed - %08X\n",
                             "_KelJeskoWriteProtectedFlashImageEx failed - %08X\n"),
                      status);
        return status;
    }
    void* bank = nullptr;
    uint32_t bankSize = 0;
    status = KelGetModuleFromComboImage(Handle, GEMRIX_MODULE_SHADOW_RAM, const_cast<uint8_t*>(Image), Length, &bank,
                                        &bankSize);
    if (status == KEL_STATUS_FLASH_REGION_EMPTY) {
        KelDebugPrint(MASK_FLASH, "Warning: Empty module pointer %x\n", GEMRIX_MODULE_SHADOW_RAM);
        return KEL_SUCCESS;
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Problem updating module %x\n", GEMRIX_MODULE_SHADOW_RAM);
        return status;
    }
    std::vector<uint16_t> words;
    try {
        words.resize(bankSize / 2);
    } catch (const std::bad_alloc&) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    const auto* bytes = static_cast<const uint8_t*>(bank);
    for (uint32_t i = 0; i < words.size(); i++) {
        words[i] = ImageWord(bytes, 2 * i);
    }
    // The free-area pointer and size the protected write has just set stay, and so do the
    // pointers the firmware has just moved to the new modules: the image's name where the
    // image placed them, which need not be where they went.
    uint16_t secured = GEMRIX_WORD_FIRMWARE_POINTER;
    if (Part == PART::JESKO) {
        _KelJeskoGetFlashModulePointerLocation(Handle, GEMRIX_MODULE_SECURED, &secured);
    }
    for (const uint16_t word :
         {GEMRIX_WORD_FIRMWARE_POINTER, secured, GEMRIX_WORD_FREE_AREA_POINTER, GEMRIX_WORD_FREE_AREA_SIZE}) {
        if (word < words.size()) {
            KelReadEeprom16(Handle, word, &words[word]);
        }
    }
    KelDebugPrint(MASK_EEPROM_PORTION, "Writing EEPROM portion of shared flash image.\n");
    status = KelWriteEepromImage(Handle, words.data(), static_cast<uint32_t>(words.size()),
                                 (Flags & FLAG_TAKE_MAC_ADDRESS) != 0 ? 1 : 0, nullptr);
    if (status != KEL_SUCCESS) {
        if (Part == PART::JARKO) {
            KelDebugPrint(MASK_FLASH, "Error: Problem updating module %x Status %08X\n", GEMRIX_MODULE_SHADOW_RAM, status);
        } else {
            KelDebugPrint(MASK_FLASH, "Error: Problem updating module %x\n", GEMRIX_MODULE_SHADOW_RAM);
        }
        return status;
    }
    _KelReportProgress(Progress, 100);
    return KEL_SUCCESS;
}

// ---- region writes ---------------------------------------------------------------

KEL_STATUS WriteRegion(KEL_ADAPTER_HANDLE Handle, PART Part, const uint8_t* Data, uint32_t Length, uint32_t Offset,
                       KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    bool protectedRegion = Offset < PROTECTED_FIRST_BYTES;
    if (!protectedRegion) {
        uint32_t start = 0;
        uint32_t size = 0;
        if ((Part == PART::JARKO ? _KelJarkoGetFlashModuleOffset : _KelJeskoGetFlashModuleOffset)(
                Handle, GEMRIX_MODULE_FIRMWARE, &start) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Error reading FLASH module offset");
            protectedRegion = true;
        } else if ((Part == PART::JARKO ? _KelJarkoGetFlashModuleSize : _KelJeskoGetFlashModuleSize)(
                       Handle, GEMRIX_MODULE_FIRMWARE, &size) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Error reading FLASH module size");
            protectedRegion = true;
        } else {
            const uint64_t end = uint64_t{start} + size - 1;
            const uint64_t last = uint64_t{Offset} + Length - 1;
            KelDebugPrint(MASK_FLASH, "Protected module Start 0x%x, End 0x%x\n", start, static_cast<uint32_t>(end));
            KelDebugPrint(MASK_FLASH, "Tried to write from 0x%x to 0x%x\n", Offset, static_cast<uint32_t>(last));
            protectedRegion = !(last < start || Offset > end);
            if (protectedRegion) {
                KelDebugPrint(MASK_FLASH, "Tried to write to protected region!\n");
            }
        }
    }
    if (protectedRegion) {
        KelDebugPrint(MASK_FLASH, "ERROR: Trying to write to protected region\n");
        return KEL_STATUS_FLASH_REGION_PROTECTED;
    }
    const std::vector<uint32_t> dwords = AsDwords(Data, Data != nullptr ? Length : 0);
    return _KelFlswWriteFlashRegion(Handle, Data != nullptr ? dwords.data() : nullptr, Length, Offset, Progress);
}

// ---- slot shapes over the FLSW and module functions --------------------------------

KEL_STATUS FlswWriteRegion(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length, uint32_t Offset,
                           KEL_PROGRESS_CALLBACK Progress)
{
    const std::vector<uint32_t> dwords = AsDwords(Data, Data != nullptr ? Length : 0);
    return _KelFlswWriteFlashRegion(Handle, Data != nullptr ? dwords.data() : nullptr, Length, Offset, Progress);
}

KEL_STATUS FlswReadImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size, KEL_PROGRESS_CALLBACK Progress)
{
    if (Buffer == nullptr || Size == nullptr) {
        return _KelFlswReadFlashImage(Handle, nullptr, Size, Progress);
    }
    std::vector<uint32_t> dwords((uint64_t{*Size} + 3) / 4);
    const KEL_STATUS status = _KelFlswReadFlashImage(Handle, dwords.data(), Size, Progress);
    if (status == KEL_SUCCESS) {
        std::memcpy(Buffer, dwords.data(), *Size);
    }
    return status;
}

KEL_STATUS WriteImageTakingMac(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                               KEL_PROGRESS_CALLBACK Progress)
{
    return _KelJarkoWriteFlashImage(Handle, Image, Length, FLAG_TAKE_MAC_ADDRESS, Progress);
}

KEL_STATUS JarkoVerifyNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t*,
                          uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress)
{
    return _KelJarkoVerifyFlash(Handle, 0, Image, Size, FailingOffset, Progress);
}

KEL_STATUS JeskoVerifyNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t*,
                          uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress)
{
    return _KelJeskoVerifyFlash(Handle, 0, Image, Size, FailingOffset, Progress);
}

// ---- the overrides, as slot rows ---------------------------------------------------

constexpr KEL_SLOT_ROW FLSW_SLOTS[] = {
    KEL_SLOT_ROW_OF(KelReadFlash32, _KelFlswReadFlash32),
    KEL_SLOT_ROW_OF(KelReadFlash16, _KelFlswReadFlash16),
    KEL_SLOT_ROW_OF(KelReadFlash8, _KelFlswReadFlash8),
    KEL_SLOT_ROW_OF(KelWriteFlash8, _KelFlswWriteFlash8),
    KEL_SLOT_ROW_OF(KelWriteFlash16, _KelFlswWriteFlash16),
    KEL_SLOT_ROW_OF(KelWriteFlash32, _KelFlswWriteFlash32),
    KEL_SLOT_ROW_OF(KelEnableFlashWrites, _KelGenericEnableFlashWrites),
    KEL_SLOT_ROW_OF(KelDisableFlashWrites, _KelGenericDisableFlashWrites),
    KEL_SLOT_ROW_OF(KelEraseFlashImage, _KelJarkoEraseFlashmage),
    KEL_SLOT_ROW_OF(KelEraseFlashRegion, KelFlswEraseFlashRegion),
    KEL_SLOT_ROW_OF(KelReadFlashImage, FlswReadImage),
    KEL_SLOT_ROW_OF(KelWriteFlashImage, WriteImageTakingMac),
    KEL_SLOT_ROW_OF(KelWriteFlashRegion, FlswWriteRegion),
    KEL_SLOT_ROW_OF(KelVerifyNvmModule, _KelGenericVerifyNvmModule),
    KEL_SLOT_ROW_OF(KelGetFlashModulePointerOffset, _KelGemrixGetFlashModulePointerOffset),
    KEL_SLOT_ROW_OF(KelAcquireFlashOwnership, _KelJarkoAcquireFlashOwnership),
    KEL_SLOT_ROW_OF(KelReleaseFlashOwnership, _KelJarkoReleaseFlashOwnership),
};
constexpr KEL_SLOT_ROW JARKO_SLOTS[] = {
    KEL_SLOT_ROW_OF(KelWriteSharedFlashImageEx, _KelJarkoWriteSharedFlashImageEx),
    KEL_SLOT_ROW_OF(KelVerifyFlash, _KelJarkoVerifyFlash),
    KEL_SLOT_ROW_OF(KelVerifyNvm, JarkoVerifyNvm),
    KEL_SLOT_ROW_OF(KelIsFlashModuleSupported, _KelJarkoIsFlashModuleSupported),
    KEL_SLOT_ROW_OF(KelIsFlashModuleSigned, _KelJarkoIsFlashModuleSigned),
    KEL_SLOT_ROW_OF(KelGetFlashModuleSize, _KelJarkoGetFlashModuleSize),
    KEL_SLOT_ROW_OF(KelGetFlashModuleSizeFromBuffer, _KelJarkoGetFlashModuleSizeFromBuffer),
    KEL_SLOT_ROW_OF(KelGetFlashModuleOffset, _KelJarkoGetFlashModuleOffset),
    KEL_SLOT_ROW_OF(KelReadFlashModule, _KelJarkoReadFlashModule),
    KEL_SLOT_ROW_OF(KelUpdateFlashModule, _KelJarkoUpdateFlashModule),
};
constexpr KEL_SLOT_ROW JESKO_SLOTS[] = {
    KEL_SLOT_ROW_OF(KelWriteSharedFlashImageEx, _KelJeskoWriteSharedFlashImageEx),
    KEL_SLOT_ROW_OF(KelVerifyFlash, _KelJeskoVerifyFlash),
    KEL_SLOT_ROW_OF(KelVerifyNvm, JeskoVerifyNvm),
    KEL_SLOT_ROW_OF(KelIsFlashModuleSupported, _KelJeskoIsFlashModuleSupported),
    KEL_SLOT_ROW_OF(KelGetFlashModuleSize, _KelJeskoGetFlashModuleSize),
    KEL_SLOT_ROW_OF(KelGetFlashModuleSizeFromBuffer, _KelJeskoGetFlashModuleSizeFromBuffer),
    KEL_SLOT_ROW_OF(KelGetFlashModulePointerLocation, _KelJeskoGetFlashModulePointerLocation),
    KEL_SLOT_ROW_OF(KelGetFlashModuleOffset, _KelJeskoGetFlashModuleOffset),
    KEL_SLOT_ROW_OF(KelReadFlashModule, _KelJeskoReadFlashModule),
    KEL_SLOT_ROW_OF(KelUpdateFlashModule, _KelJeskoUpdateFlashModule),
};
// Without a flash (NVM mode 2): no flash access at all ...
constexpr KEL_SLOT_ROW NO_FLASH_ACCESS[] = {
    KEL_EMPTY_SLOT_ROW(KelReadFlash32),       KEL_EMPTY_SLOT_ROW(KelReadFlash16),
    KEL_EMPTY_SLOT_ROW(KelReadFlash8),        KEL_EMPTY_SLOT_ROW(KelWriteFlash8),
    KEL_EMPTY_SLOT_ROW(KelWriteFlash16),      KEL_EMPTY_SLOT_ROW(KelWriteFlash32),
    KEL_EMPTY_SLOT_ROW(KelEnableFlashWrites), KEL_EMPTY_SLOT_ROW(KelDisableFlashWrites),
    KEL_EMPTY_SLOT_ROW(KelEraseFlashImage),   KEL_EMPTY_SLOT_ROW(KelEraseFlashRegion),
    KEL_EMPTY_SLOT_ROW(KelWriteFlashImage),   KEL_EMPTY_SLOT_ROW(KelWriteSharedFlashImageEx),
    KEL_EMPTY_SLOT_ROW(KelWriteFlashRegion),
};
// ... and (also on the raw-image devices) no modules.
constexpr KEL_SLOT_ROW NO_MODULES[] = {
    KEL_EMPTY_SLOT_ROW(KelIsFlashModuleSupported), KEL_EMPTY_SLOT_ROW(KelGetFlashModuleSize),
    KEL_EMPTY_SLOT_ROW(KelReadFlashModule),        KEL_EMPTY_SLOT_ROW(KelUpdateFlashModule),
    KEL_EMPTY_SLOT_ROW(KelVerifyFlash),            KEL_EMPTY_SLOT_ROW(KelVerifyNvm),
    KEL_EMPTY_SLOT_ROW(KelVerifyNvmModule),
};
constexpr KEL_SLOT_ROW RAW_SHARED_WRITE[] = {KEL_SLOT_ROW_OF(KelWriteSharedFlashImageEx, _KelJarkoWriteFlashImage)};
// The flash behind FLSW alone (NVM mode 0): only region writes, which keep the firmware.
constexpr KEL_SLOT_ROW NO_RAW_IMAGE[] = {KEL_EMPTY_SLOT_ROW(KelEraseFlashImage), KEL_EMPTY_SLOT_ROW(KelWriteFlashImage)};
constexpr KEL_SLOT_ROW JARKO_REGION[] = {KEL_SLOT_ROW_OF(KelWriteFlashRegion, _KelJarkoWriteFlashRegion)};
constexpr KEL_SLOT_ROW JESKO_REGION[] = {KEL_SLOT_ROW_OF(KelWriteFlashRegion, _KelJeskoWriteFlashRegion)};

void Put(KEL_ADAPTER_STRUCTURE& Adapter, std::span<const KEL_SLOT_ROW> Rows)
{
    for (const KEL_SLOT_ROW& row : Rows) {
        row.Put(Adapter);
    }
}

void Override(KEL_ADAPTER_STRUCTURE& Adapter, PART Part)
{
    constexpr uint32_t ModeFlash = 0;
    constexpr uint32_t ModeNoFlash = 2;
    Put(Adapter, FLSW_SLOTS);
    Put(Adapter, Part == PART::JARKO ? std::span<const KEL_SLOT_ROW>(JARKO_SLOTS) : JESKO_SLOTS);
    const uint32_t mode = KelGetNvmMode(&Adapter);
    const bool rawWrite = std::find(std::begin(DEVICE_RAW_WRITE), std::end(DEVICE_RAW_WRITE), Adapter.DeviceID) !=
                          std::end(DEVICE_RAW_WRITE);
    if (mode == ModeNoFlash) {
        Put(Adapter, NO_FLASH_ACCESS);
        Put(Adapter, NO_MODULES);
    }
    if (rawWrite) {
        Put(Adapter, NO_MODULES);
        Put(Adapter, RAW_SHARED_WRITE);
    } else if (mode == ModeFlash) {
        Put(Adapter, NO_RAW_IMAGE);
        Put(Adapter, Part == PART::JARKO ? std::span<const KEL_SLOT_ROW>(JARKO_REGION) : JESKO_REGION);
    }
}

}  // namespace

// ======================================================================== one module

KEL_STATUS _KelJarkoWriteFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t FlashOffset,
                                     const uint8_t* Data, uint32_t* Length)
{
    return Reported(WriteModule(Handle, Module, FlashOffset, Data, Length),
                    "Error: _KelJarkoWriteFlashModule returned %x\n");
}

KEL_STATUS _KelJarkoUpdateFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                      const uint8_t* Data, uint32_t Length)
{
    return Reported(UpdateModule(Handle, PART::JARKO, Module, Offset, Data, Length),
                    "Error: _KelJarkoUpdateFlashModule returned %x\n");
}

KEL_STATUS _KelJeskoUpdateFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                      const uint8_t* Data, uint32_t Length)
{
    return Reported(UpdateModule(Handle, PART::JESKO, Module, Offset, Data, Length),
                    "Error: _KelJeskoUpdateFlashModule returned %x\n");
}

// ======================================================================== combo images

KEL_STATUS _KelJarkoGetModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, uint32_t Module, void* Image,
                                            uint32_t ImageSize, void** ModuleData, uint32_t* ModuleSize)
{
    return Reported(ModuleFromComboImage(Handle, PART::JARKO, Module, Image, ImageSize, ModuleData, ModuleSize),
                    "Error: _KelJarkoGetModuleFromComboImage returned %x\n");
}

KEL_STATUS _KelJeskoGetModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, uint32_t Module, void* Image,
                                            uint32_t ImageSize, void** ModuleData, uint32_t* ModuleSize)
{
    return Reported(ModuleFromComboImage(Handle, PART::JESKO, Module, Image, ImageSize, ModuleData, ModuleSize),
                    "Error: _KelJeskoGetModuleFromComboImage returned %x\n");
}

KEL_STATUS _KelJarkoWriteProtectedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    return Reported(JarkoProtectedWrite(Handle, Image, Length, Flags, Progress),
                    "Error: _KelJarkoWriteProtectedFlashImageEx returned %x\n");
}

KEL_STATUS _KelJeskoWriteProtectedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               uint32_t, KEL_PROGRESS_CALLBACK Progress)
{
    return Reported(JeskoProtectedWrite(Handle, Image, Length, Progress),
                    "Error: _KelJeskoWriteProtectedFlashImageEx returned %x\n");
}

KEL_STATUS _KelJarkoWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                            uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    return Reported(SharedWrite(Handle, PART::JARKO, Image, Length, Flags, Progress),
                    "Error: _KelJarkoWriteSharedFlashImageEx returned %x\n");
}

KEL_STATUS _KelJeskoWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                            uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    return Reported(SharedWrite(Handle, PART::JESKO, Image, Length, Flags, Progress),
                    "Error: _KelJeskoWriteSharedFlashImageEx returned %x\n");
}

// ======================================================================== region writes

KEL_STATUS _KelJarkoWriteFlashRegion(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length, uint32_t Offset,
                                     KEL_PROGRESS_CALLBACK Progress)
{
    return WriteRegion(Handle, PART::JARKO, Data, Length, Offset, Progress);
}

KEL_STATUS _KelJeskoWriteFlashRegion(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length, uint32_t Offset,
                                     KEL_PROGRESS_CALLBACK Progress)
{
    return WriteRegion(Handle, PART::JESKO, Data, Length, Offset, Progress);
}

// ======================================================================== overrides

void _KelJarkoOverrideFlashOperations(KEL_ADAPTER_STRUCTURE* Adapter) { Override(*Adapter, PART::JARKO); }

void _KelJeskoOverrideFlashOperations(KEL_ADAPTER_STRUCTURE* Adapter) { Override(*Adapter, PART::JESKO); }

void _KelGemrixOverrideFlashOperations(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter == nullptr) {
        return;
    }
    if (Adapter->MacType == KEL_GEMRIX_MAC_JARKO) {
        _KelJarkoOverrideFlashOperations(Adapter);
    } else if (Adapter->MacType == KEL_GEMRIX_MAC_JESKO) {
        _KelJeskoOverrideFlashOperations(Adapter);
    }
}
