// The newest module-3 model's flash while no firmware runs (blank flash): single reads,
// program blocks, sector erases and reads through the flash controller, the whole-image
// write and erase, a MAC address written in place, the Shadow RAM bank and its checksum,
// and the Shadow RAM word reader every NVM service of the model uses.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"
#include "kel/src/kelflash_controller.h"
#include "kel/src/kelops.h"

// What the model gives the shared flash-controller driver.
extern const KEL_FLASH_CONTROLLER_FAMILY PESVO_FLASH_CONTROLLER;

KEL_STATUS _KelPesvoSpiReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelPesvoSpiReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelPesvoSpiReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelPesvoSpiGetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
KEL_STATUS _KelPesvoSpiWriteFlashBlock(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const uint8_t* Data, uint32_t Count);
KEL_STATUS _KelPesvoSpiWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const uint8_t* Data);
KEL_STATUS _KelPesvoSpiEraseFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector);
KEL_STATUS _KelPesvoSpiReadFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, uint8_t* Buffer, uint32_t* Length);
KEL_STATUS _KelPesvoSpiWriteFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, const uint8_t* Data, uint32_t Length);
KEL_STATUS _KelPesvoSpiWriteFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                         uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelPesvoSpiWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                       KEL_PROGRESS_CALLBACK Progress);
// The shared-image write in blank mode 4: the image flags are the update flags' low bits.
KEL_STATUS _KelPesvoSpiWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelPesvoSpiEraseFlashImage(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoSpiWriteMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Mac,
                                              uint32_t Index);
KEL_STATUS _KelPesvoSpiGetShadowRamValidBankOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset);
KEL_STATUS _KelPesvoSpiCalculateChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum);
KEL_STATUS _KelPesvoSpiUpdateChecksum(KEL_ADAPTER_HANDLE Handle);
// The port's own MAC address (type 0) while the flash is blank.
KEL_STATUS _KelPesvoSetAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Mac);
KEL_STATUS _KelPesvoReadAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* Mac);
// A Shadow RAM word: from the image when one is given, else from the device (through the
// valid bank of the flash in blank mode 4).
KEL_STATUS _KelPesvoReadImageOrDeviceWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value,
                                          const uint16_t* Image, uint32_t ImageWords);
