// The module-7 native driver's register pass-through: the driver side of the NVM access
// protocol through which a tool reads or writes one of a short list of device registers,
// or asks for the protocol's features. Everything else is refused before the device sees it.
// (A read or write of a listed register takes the short way of uvo_pass_through.h.)
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "sim/sim_drivers.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_pass_through.h"

namespace sim {

namespace {

struct AccessRequest {
    uint32_t Command;
    uint32_t Config;
    uint32_t Offset;
    uint32_t DataSize;

    uint32_t Module() const { return Config & UVO_ACCESS_MODULE_MASK; }
    uint32_t Flags() const { return (Config & UVO_ACCESS_FLAGS_MASK) >> UVO_ACCESS_FLAGS_SHIFT; }
    uint32_t Adapter() const { return Config >> UVO_ACCESS_ADAPTER_SHIFT; }
};

// A register access must be module 0, flags 1, four bytes, to a register of the list.
int Validate(const AccessRequest& Request)
{
    if (Request.Module() != UVO_ACCESS_REGISTER_MODULE || Request.Flags() != UVO_ACCESS_REGISTER_FLAGS ||
        Request.DataSize != UVO_ACCESS_REGISTER_SIZE) {
        return UVO_ACCESS_BAD_PARAMETER;
    }
    return UvoPassThroughReadable(Request.Offset) ? UVO_ACCESS_OK : UVO_ACCESS_OUT_OF_RANGE;
}

int Features(const AccessRequest& Request, uint8_t* Data)
{
    if (Request.DataSize < sizeof(UvoAccessFeaturesRecord)) {
        return UVO_ACCESS_NO_MEMORY;
    }
    std::memset(Data, 0, Request.DataSize);
    UvoAccessFeaturesRecord features{};
    features.Major = UVO_ACCESS_MAJOR;
    features.Minor = UVO_ACCESS_MINOR;
    features.Size = sizeof(UvoAccessFeaturesRecord);
    features.Features[0] = UVO_ACCESS_FEATURE_REGISTERS;
    std::memcpy(Data, &features, sizeof(features));
    return UVO_ACCESS_OK;
}

// The device behind the protocol: a failed access is reported as an I/O failure.
struct Device {
    SimSession& Session;
    const SimFunction& Function;
    bool Failed = false;

    uint32_t Read(uint32_t Offset)
    {
        uint32_t value = 0;
        Session.Count(Session.Kernel.RegisterCounters.Reads);
        Failed = !UvoAccessRegister(Session, Function, false, Offset, &value);
        return value;
    }
    void Write(uint32_t Offset, uint32_t Value)
    {
        Session.Count(Session.Kernel.RegisterCounters.Writes);
        Failed = !UvoAccessRegister(Session, Function, true, Offset, &Value);
    }
};

int Handle(Device& Target, const AccessRequest& Request, uint8_t* Data)
{
    if ((Request.Config & UVO_ACCESS_ZERO_MASK) != 0 || Request.Adapter() != Target.Function.DeviceId) {
        return UVO_ACCESS_BAD_PARAMETER;
    }
    const bool write = Request.Command == UVO_ACCESS_WRITE;
    if (!write) {
        if (Request.Command != UVO_ACCESS_READ) {
            return UVO_ACCESS_BAD_PARAMETER;
        }
        if (Request.Module() == UVO_ACCESS_FEATURES_MODULE && Request.Flags() == UVO_ACCESS_FEATURES_FLAGS &&
            Request.Offset == 0) {
            return Features(Request, Data);
        }
        if (Request.DataSize == sizeof(uint32_t)) {
            std::memset(Data, 0, sizeof(uint32_t));  // the register's four bytes, without a call
        } else {
            std::memset(Data, 0, Request.DataSize);
        }
    }
    int status = Validate(Request);
    if (status == UVO_ACCESS_OK && write && UvoPassThroughReadOnly(Request.Offset)) {
        status = UVO_ACCESS_OUT_OF_RANGE;
    }
    if (status != UVO_ACCESS_OK) {
        return status;
    }
    if (write) {
        uint32_t value = 0;
        std::memcpy(&value, Data, sizeof(value));
        Target.Write(Request.Offset, value);
    } else {
        const uint32_t value = Target.Read(Request.Offset);
        std::memcpy(Data, &value, sizeof(value));
    }
    return UVO_ACCESS_OK;
}

}  // namespace

int32_t UvoPassThroughRegister(SimSession& Session, const SimFunction& Function, uint32_t Command, uint32_t Config,
                               uint32_t Offset, uint32_t Length, uint8_t* Data)
{
    Device target{Session, Function};
    switch (Handle(target, AccessRequest{Command, Config, Offset, Length}, Data)) {
    case UVO_ACCESS_OK:
        return target.Failed ? DRIVER_STATUS_IO : DRIVER_STATUS_OK;
    case UVO_ACCESS_OUT_OF_RANGE:
        Session.Count(Session.Kernel.RegisterCounters.Refused);
        return DRIVER_STATUS_ACCESS;
    default:
        Session.Count(Session.Kernel.RegisterCounters.Refused);
        return DRIVER_STATUS_INVALID;
    }
}

}  // namespace sim
