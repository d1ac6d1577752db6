// Module 3's flash services of the external PHYs: the 10GBASE-T PHY's own flash read and
// written page by page through its NVR registers while the port holds the PHY semaphore,
// and the ownership that arbitrates the EEPROM-mailbox PHY's EEPROM through the NVM's.
#pragma once

#include "kel/src/kelops.h"
#include "kel/src/keltypes.h"

// Reads Length bytes from the start of the PHY's flash, four per command; the semaphore is
// given up for 50 ms after every kilobyte so that the firmware reaches the PHY too.
KEL_STATUS _KelTolvaReadAquantiaPhyFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Length,
                                              KEL_PROGRESS_CALLBACK Progress);
// One 256-byte page from Start of the image, programmed at the offset already set; bytes
// at or beyond End go out as 0xFF.
KEL_STATUS _KelTolvaWriteAquantiaPhyFlashPage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t End,
                                              uint32_t Start);
// The detections in the slots' form: the dispatcher hands out the description it stored.
KEL_STATUS _KelTolvaDetectPhyFlash(KEL_ADAPTER_HANDLE Handle, KEL_PHY_FLASH_INFO* Info);
KEL_STATUS _KelTolvaDetectI2CPhyEeprom(KEL_ADAPTER_HANDLE Handle, KEL_PHY_EEPROM_INFO* Info);
KEL_STATUS _KelTolvaDetectMdioPhyEeprom(KEL_ADAPTER_HANDLE Handle, KEL_PHY_EEPROM_INFO* Info);
KEL_STATUS _KelTolvaAcquirePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaReleasePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle);
