// The protected flash of the darvi and dasol parts, which the hardware programs from the
// Shadow RAM: its ID and size from the NVM's settings or the opcode register when the
// JEDEC identification finds nothing, and, without usable settings, by trial: a test
// Shadow RAM committed with each maker's opcodes until one of them erases the flash.
#include <memory>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_flash.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10200;
constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t REG_EECD = 0x10;
constexpr uint32_t REG_FLOP = 0x103C;
constexpr uint32_t EECD_SIZE_SHIFT = 11;
constexpr uint32_t EECD_COMMIT = 1u << 19;
constexpr uint32_t EECD_FLASH_BIT20 = 1u << 20;
constexpr uint32_t EECD_WRITABLE = 1u << 25;
constexpr KEL_STATUS ID_UNKNOWN = 0x086A200E;
constexpr KEL_STATUS RESOURCE_UNAVAILABLE = 0xC86A2014;
constexpr uint32_t TRIAL_SIZE = 0x100000;
constexpr uint32_t SHARED_SIZE = 0x80000;
constexpr uint32_t TEST_IMAGE_BYTES = 4096;
constexpr uint32_t TEST_IMAGE_WORDS = 2048;
constexpr uint32_t PROBE_BYTES[] = {0x46, 0x1046};

// The test Shadow RAM's first 80 words; the rest are all ones.
constexpr uint16_t TEST_IMAGE[80] = {
    0x8888, 0x8888, 0x8887, 0x0B30, 0xFFFF, 0x00AB, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x226B, 0x0000, 0x8086, 0x108B,
    0x8086, 0x9D5E, 0x0001, 0x2000, 0x7E14, 0x0000, 0x0000, 0x0008, 0x0000, 0x0700, 0x6CC9, 0x3150, 0x070E, 0x040B,
    0x0984, 0x0000, 0xC100, 0x0706, 0x1000, 0x0000, 0x0F04, 0xFFFF, 0x4D01, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0100, 0x4000, 0x0001, 0x4007, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x8000, 0x8000, 0x108D, 0x108F, 0x108E, 0x0000,
    0x0000, 0x0000, 0x00F0, 0x0EC0, 0x6000, 0x0000, 0xE000, 0x0000, 0x0701, 0x000C,
};

// A code of one register field to a flash ID; 0 when no row names it.
struct ID_ROW {
    uint8_t Code;
    uint16_t Id;
};
constexpr ID_ROW CONFIGURED_IDS[] = {{0x60, 0xBF86}, {0x62, 0x1F86}, {0xC7, 0x9D86}, {0x00, 0x2086}};
constexpr ID_ROW SHARED_IDS[] = {{0x20, 0xBF00}, {0xD7, 0x9D00}, {0xDB, 0x2000}};
template <size_t N>
uint16_t IdOf(const ID_ROW (&Rows)[N], uint32_t Code)
{
    for (const ID_ROW& row : Rows) {
        if (row.Code == Code) {
            return row.Id;
        }
    }
    return 0;
}

// The trial's makers, in their order.
struct TRIAL {
    uint16_t Id;
    uint8_t ChipErase;
    uint8_t SectorErase;
    uint32_t Sector;
    uint32_t Flag;
};
constexpr TRIAL TRIALS[] = {
    {0xBF86, 0x60, 0x20, 4096, 0},
    {0x9D86, 0xC7, 0xD7, 4096, 1},
    {0x2086, 0x00, 0xDB, 256, 1},
};

uint32_t Read(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset) { return KelGetMacRegister32(Adapter, Offset); }
void Write(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint32_t Value) { KelWriteMacRegister32(Adapter, Offset, Value); }

// A probe byte through the provisional window that the identification maps: the flash
// slots and window helpers in force ask for the flash size, which is still being found.
// Outside the window a read gives 0 (no erase seen) and a write is dropped.
uint8_t ReadProbe(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset)
{
    const KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    if (flash.MappedAddress == nullptr || Offset >= flash.FlashSize) {
        return 0;
    }
    return KelReadRegister8Ex(Adapter, static_cast<uint8_t*>(flash.MappedAddress) + Offset);
}
void WriteProbe(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint8_t Value)
{
    const KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    if (flash.MappedAddress != nullptr && Offset < flash.FlashSize) {
        KelWriteRegister8Ex(Adapter, static_cast<uint8_t*>(flash.MappedAddress) + Offset, Value);
    }
}

KEL_STATUS SetupFromTable(KEL_ADAPTER_STRUCTURE* Adapter, uint16_t Id, uint32_t Size)
{
    const KEL_FLASH_PART* part = nullptr;
    _KelFindFlashPart(&Id, &part);
    return _KelSetupSerialFlash(Adapter, part, Size);
}

// One commit of the test image with one maker's opcodes: the flash erased at either probe
// byte tells that the opcodes fit.
KEL_STATUS FillAndCommitShadowRam(KEL_ADAPTER_STRUCTURE* Adapter, const TRIAL& Trial)
{
    KelDebugPrint(MASK_ENTRY, "Entering _KelGemrixFillAndCommitShadowRam - Filling and committing shadow RAM with test "
                              "image\n");
    Write(Adapter, REG_FLOP, Trial.ChipErase | uint32_t{Trial.SectorErase} << 8 | uint32_t{Trial.Sector == 4096} << 16 |
                                 Trial.Flag << 18);
    KelWriteEeprom16(Adapter, 0x11, static_cast<uint16_t>(Trial.SectorErase << 8));
    KelWriteEeprom16(Adapter, 0x12, static_cast<uint16_t>(0x7E10 | (Trial.Sector == 4096 ? 0x4 : 0)));
    KelWriteEeprom16(Adapter, 0x4A, static_cast<uint16_t>(Trial.ChipErase << 8 | Trial.Flag << 5));
    Write(Adapter, REG_EECD, Read(Adapter, REG_EECD) | EECD_COMMIT);
    KelDelayMilliseconds(200);
    for (uint32_t at : PROBE_BYTES) {
        if (ReadProbe(Adapter, at) == 0xFF) {
            return KEL_SUCCESS;
        }
    }
    return ID_UNKNOWN;
}

}  // namespace

KEL_STATUS _KelGemrixGetConfiguredCavrelFlashIdAndSize(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KelDebugPrint(MASK_ENTRY, "Entering _KelGemrixGetConfiguredCavrelFlashIdAndSize - reading and setting flash ID and "
                              "size from the NVM\n");
    const uint32_t size = 128u << ((Read(Adapter, REG_EECD) >> EECD_SIZE_SHIFT) & 0xF);
    return SetupFromTable(Adapter, IdOf(CONFIGURED_IDS, Read(Adapter, REG_FLOP) & 0xFF), size);
}

KEL_STATUS _KelGemrixGetSharedCavrelFlashId(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint16_t id = IdOf(SHARED_IDS, (Read(Adapter, REG_FLOP) >> 8) & 0xFF);
    return id == 0 ? ID_UNKNOWN : SetupFromTable(Adapter, id, SHARED_SIZE);
}

KEL_STATUS _KelGemrixGetCavrelFlashIdAndSize(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KelDebugPrint(MASK_ENTRY, "Entering _KelGemrixGetCavrelFlashIdAndSize - using protected flash trial and error "
                              "mechanism to detect the flash\n");
    auto* image = static_cast<uint16_t*>(KEL_ALLOCATE(TEST_IMAGE_BYTES));
    if (image == nullptr) {
        return RESOURCE_UNAVAILABLE;
    }
    const std::unique_ptr<uint16_t, void (*)(uint16_t*)> owner(image, [](uint16_t* Words) { KEL_FREE(Words); });
    for (uint32_t i = 0; i < TEST_IMAGE_WORDS; i++) {
        image[i] = i < std::size(TEST_IMAGE) ? TEST_IMAGE[i] : 0xFFFF;
    }
    Write(Adapter, REG_EECD, Read(Adapter, REG_EECD) & ~EECD_FLASH_BIT20);
    // The probes go through the provisional window: while the part is being identified the
    // flash slots are still those of a flash without a window, whose lines the protected
    // part does not take.
    _KelGemrixEnableFlashWrites(Adapter);
    WriteProbe(Adapter, PROBE_BYTES[0], 0);
    KelDelayMilliseconds(100);
    WriteProbe(Adapter, PROBE_BYTES[1], 0);
    _KelGemrixDisableFlashWrites(Adapter);
    KelDelayMilliseconds(100);
    for (uint32_t word = 0; word < TEST_IMAGE_WORDS; word++) {
        KelWriteEeprom16(Adapter, word, image[word]);
    }
    KEL_STATUS status = ID_UNKNOWN;
    for (const TRIAL& trial : TRIALS) {
        status = FillAndCommitShadowRam(Adapter, trial);
        if (status == KEL_SUCCESS) {
            return SetupFromTable(Adapter, trial.Id, TRIAL_SIZE);
        }
    }
    // No size either: the identification then reports that there is no flash.
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    flash.FlashId = 0xFFFF;
    flash.FlashSize = 0;
    flash.ImageFlashSize = 0;
    flash.SerialFlashSize = 0;
    return status;
}

bool _KelGemrixIdentifyCavrelFlash(KEL_ADAPTER_STRUCTURE* Adapter, bool Identified)
{
    if (Identified) {
        if (!_KelGemrixIsEepromValid(Adapter)) {
            _KelGemrixSetFlashOpcodesInRegisterSet(Adapter);
        }
        return true;
    }
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    if ((Read(Adapter, REG_EECD) & EECD_WRITABLE) != 0) {
        flash.Unprotect = 1;
        _KelUnprotectSerialFlash(Adapter);
        const KEL_STATUS status = _KelGemrixIsEepromValid(Adapter) ? _KelGemrixGetConfiguredCavrelFlashIdAndSize(Adapter)
                                                                   : _KelGemrixGetCavrelFlashIdAndSize(Adapter);
        return status == KEL_SUCCESS;
    }
    flash.FlashSize = 0;
    flash.SerialFlashSetUp = 0;
    flash.FlashId = 0x8086;
    flash.ImageFlashSize = SHARED_SIZE;
    KelDebugPrint(MASK_INIT, "Shared and protected flash. Reading configuration data from register set\n");
    const KEL_STATUS status = _KelGemrixGetSharedCavrelFlashId(Adapter);
    uint32_t size = 0;
    KelGetEepromSize(Adapter, &size);
    KelDebugPrint(MASK_INIT, "Validating and correcting EEPROM checksum\n");
    gemra_validate_nvm_checksum(&_KelGemrixGetInterface(Adapter)->Hardware);
    return status == KEL_SUCCESS;
}
