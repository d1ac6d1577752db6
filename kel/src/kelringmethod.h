// How a module's diagnostic rings count their free resources: the methods every module
// shares, what each module offers of them, and the checked choice with its trace.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"

// Default, descriptor write-back, head/tail arithmetic and transmit head write-back.
constexpr uint32_t KEL_RESOURCE_METHOD_DEFAULT = 0;
constexpr uint32_t KEL_RESOURCE_METHOD_WRITE_BACK = 1;
constexpr uint32_t KEL_RESOURCE_METHOD_HEAD_TAIL = 2;
constexpr uint32_t KEL_RESOURCE_METHOD_HEAD_WRITE_BACK = 4;

// What a module's rings offer: the word its traces give the write-back method, and
// whether its transmit rings may count by the head write-back.
struct KEL_RESOURCE_METHOD_OFFER {
    const char* WriteBackName;
    bool HeadWriteBack;
};

// Traces Method for the transmit or receive side and stores it in *Chosen; 1 and nothing
// stored for a method the side does not offer.
KEL_STATUS _KelChooseResourceMethod(uint32_t Method, bool Transmit, const KEL_RESOURCE_METHOD_OFFER& Offer,
                                    uint32_t* Chosen);
