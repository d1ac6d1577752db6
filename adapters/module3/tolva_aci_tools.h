// The module-layer side of the newest model's ACI: Tools-ACI ownership, the firmware's
// recovery and flash modes, the flash information read at initialisation, the ACI
// return codes' texts and the flash-controller reads used while the flash is blank.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"

constexpr KEL_STATUS KEL_STATUS_TOLVA_ACI_FAILED = 0xC86A0A02;
constexpr KEL_STATUS KEL_STATUS_TOLVA_ACI_HW_ERROR = 0xC86A0A03;
constexpr KEL_STATUS KEL_STATUS_TOLVA_ACI_TIMEOUT = 0xC86A0A04;
constexpr KEL_STATUS KEL_STATUS_TOLVA_ACI_API_VERSION = 0xC86A0A05;
constexpr KEL_STATUS KEL_STATUS_TOLVA_RECOVERY_PF_CONTEXT = 0xC86A205D;
constexpr KEL_STATUS KEL_STATUS_TOLVA_RECOVERY_MODE = 0xC86A2059;
constexpr KEL_STATUS KEL_STATUS_TOLVA_NOT_SET = 0xC86A0008;
constexpr KEL_STATUS KEL_STATUS_TOLVA_NO_EVENT = 0xC86A2023;
constexpr KEL_STATUS KEL_STATUS_TOLVA_FEATURE_NOT_ENABLED = 0xC86A0005;
constexpr KEL_STATUS KEL_STATUS_TOLVA_FLASH_READ_FAILED = 0xC86A2052;

// NVM modes of the newest model as KelGetNvmMode reports them.
constexpr uint32_t PESVO_NVM_MODE_BLANK_CONTROLLER = 4;
constexpr uint32_t PESVO_NVM_MODE_BLANK_BIT_BANG = 5;

KEL_STATUS _KelTolvaAcquireToolsAci(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaReleaseToolsAci(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaRefreshToolsAci(KEL_ADAPTER_HANDLE Handle);
bool _KelPesvoIsRecoveryMode(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoGetFwRecoveryMode(KEL_ADAPTER_HANDLE Handle, uint32_t* Mode);
uint32_t _KelPesvoGetFlashMode(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoReadDebugFlashInfo(KEL_ADAPTER_HANDLE Handle);
const char* _KelTolvaGetAciStatusString(uint32_t Code);
const char* _KelTolvaGetLastAciStatusString(KEL_ADAPTER_HANDLE Handle);

// Waits until the flash controller is idle: 0 as soon as its busy bit reads clear, 1 after
// Total microseconds (0: 500 ms in 10 ms steps).
uint32_t _KelPesvoSpiWaitForIdle(KEL_ADAPTER_HANDLE Handle, uint32_t TotalUs, uint32_t StepUs);
// Whole dwords through the flash controller, within one 64-byte block.
KEL_STATUS _KelPesvoSpiReadFlashDwords(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Buffer, uint32_t Count);

// Holds the Tools ACI for a scope: released on every path when the acquire succeeded.
class PESVO_TOOLS_ACI_HOLD {
public:
    explicit PESVO_TOOLS_ACI_HOLD(KEL_ADAPTER_HANDLE Handle) : Handle_(Handle), Status_(_KelTolvaAcquireToolsAci(Handle)) {}
    ~PESVO_TOOLS_ACI_HOLD()
    {
        if (Status_ == KEL_SUCCESS) {
            _KelTolvaReleaseToolsAci(Handle_);
        }
    }
    PESVO_TOOLS_ACI_HOLD(const PESVO_TOOLS_ACI_HOLD&) = delete;
    PESVO_TOOLS_ACI_HOLD& operator=(const PESVO_TOOLS_ACI_HOLD&) = delete;
    KEL_STATUS Status() const { return Status_; }

private:
    KEL_ADAPTER_HANDLE Handle_;
    KEL_STATUS Status_;
};
