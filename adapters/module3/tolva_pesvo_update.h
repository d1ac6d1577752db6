// The newest module-3 model's NVM update side: write activation of what was written.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"

// Update flags this side reads.
constexpr uint32_t PESVO_UPDATE_EMPR_ALLOWED = 0x80;
constexpr uint32_t PESVO_UPDATE_PRESERVE_NONE = 0x200;
constexpr uint32_t PESVO_UPDATE_PRESERVE_SOME = 0x400;
constexpr uint32_t PESVO_UPDATE_ACTIVATE_NVM = 0x1000;
constexpr uint32_t PESVO_UPDATE_ACTIVATE_OROM = 0x2000;
constexpr uint32_t PESVO_UPDATE_ACTIVATE_NETLIST = 0x4000;
constexpr uint32_t PESVO_UPDATE_SKIP_ACTIVATION = 0x8000;
constexpr uint32_t PESVO_UPDATE_REVERT = 0x10000;

// The 0x0707 activation word the update flags ask for.
uint16_t _KelPesvoActivationWord(uint32_t UpdateFlags, bool* EmprAllowed);
KEL_STATUS _KelPesvoWriteActivate(KEL_ADAPTER_HANDLE Handle, uint32_t UpdateFlags);
