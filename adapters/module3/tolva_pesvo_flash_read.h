// The newest module-3 model's whole-flash read over its firmware, page by page.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"
#include "kel/src/kelops.h"

KEL_STATUS _KelPesvoReadFlashImageByPages(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                                          KEL_PROGRESS_CALLBACK Progress);
