// What the files of module 7's diagnostic family share: debug categories, statuses, test
// ids, init flags and the module-7 context of a node.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_i.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"

namespace uvod {

// Debug categories of the family's messages.
constexpr uint32_t MaskTrace = 0x10000;
constexpr uint32_t MaskDiag = 0x100000;
constexpr uint32_t MaskFail = 0x800000;
constexpr uint32_t MaskDiagFail = 0x900000;
constexpr uint32_t MaskLink = 0x2000;
constexpr uint32_t MaskFlash = 0x80000;

constexpr KEL_STATUS StatusStatusNotSet = 0xC86A0008;

// Test ids of the supported-test list.
constexpr uint32_t TestEeprom = 1;
constexpr uint32_t TestRegister = 3;
constexpr uint32_t TestInterrupt = 4;
constexpr uint32_t TestMacLoopback = 5;
constexpr uint32_t TestExternalLoopback = 8;
constexpr uint32_t TestLink = 11;
constexpr uint32_t TestNetwork = 12;
constexpr uint32_t TestTxChecksumOffload = 20;
constexpr uint32_t TestRxChecksumOffload = 21;
constexpr uint32_t TestVlan = 22;
constexpr uint32_t TestWakeUpFilters = 46;

// Init flags of the node the lists and tests read.
constexpr uint32_t InitTransmitReceive = 0x80000000;
constexpr uint32_t InitNvm = 0x20000000;

constexpr uint32_t LoopbackNone = 0;
constexpr uint32_t LoopbackMac = 1;
constexpr uint32_t LoopbackSwitch = 6;

// The module-7 context of the node's adapter, or null.
inline uvo_module_context* ContextOf(VEMB_ADAPTER_NODE* Node)
{
    return Node != nullptr ? _KelUvoGetContext(Node->AdapterHandle) : nullptr;
}

}  // namespace uvod
