// A log of what the library asks the simulated host's native drivers, for tests: the
// register requests (callback 16) and the NVM channel's requests (callback 19) in order,
// each passed on unchanged to the simulated host, which answers them. A test may arm the
// host's fault knobs from a hook that sees each NVM request before the host does.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "kel/src/pci_i.h"
#include "sim/sim_platform.h"
#include "sim/sim_platform_override.h"
#include "sim/sim_session.h"

namespace qorvtest {

constexpr uint32_t DriverStatusModule = 15;  // the NVM channel's module of the driver's status byte
constexpr uint64_t Millisecond = 1000000;

inline uint64_t HostNowNs() { return sim::CurrentSession()->Host.VirtualNanoseconds; }
inline uint64_t HostNowMs() { return HostNowNs() / Millisecond; }

// One callback-19 request as it went out (its data for a write), and its driver status.
struct Request {
    uint32_t Command = 0;
    uint32_t Transaction = 0;
    uint32_t Module = 0;
    uint32_t Offset = 0;
    uint32_t Length = 0;
    std::vector<uint8_t> Data;
    int32_t Status = 0;

    bool Write() const { return Command == KEL_NVM_COMMAND_WRITE; }
    bool AdminQueue() const
    {
        return Transaction == KEL_NVM_TRANSACTION_AQ_COMMAND || Transaction == KEL_NVM_TRANSACTION_AQ_RESULT;
    }
    bool StatusRead() const
    {
        return !Write() && Transaction == KEL_NVM_TRANSACTION_AQ_COMMAND && Module == DriverStatusModule;
    }
    // The first piece of an admin submission (at 0, or at an NVM-write command's opcode).
    bool Submission() const
    {
        return Write() && Transaction == KEL_NVM_TRANSACTION_AQ_COMMAND && Data.size() >= 4 &&
               (Offset == 0 || Offset == static_cast<uint32_t>(Data[2] | Data[3] << 8));
    }
    uint16_t Opcode() const { return static_cast<uint16_t>(Data[2] | Data[3] << 8); }
    // A flash request: module 0 outside the admin road, and not a register transaction.
    bool Flash() const
    {
        return !AdminQueue() && !(Transaction == KEL_NVM_TRANSACTION_FIRST && Module == 0 && Length == 4);
    }
};

struct ChannelLog {
    std::vector<Request> Requests;
    std::vector<uint32_t> RegisterReads;  // BAR 0 offsets of callback 16's reads, in order
    std::function<void(const Request&, sim::SimFaults&)> BeforeRequest;

    void Clear()
    {
        Requests.clear();
        RegisterReads.clear();
    }
    std::vector<uint16_t> Opcodes() const
    {
        std::vector<uint16_t> opcodes;
        for (const Request& r : Requests) {
            if (r.Submission()) {
                opcodes.push_back(r.Opcode());
            }
        }
        return opcodes;
    }
    // The submissions of an opcode (their first pieces), in order.
    std::vector<Request> Sent(uint16_t Opcode) const
    {
        std::vector<Request> found;
        std::copy_if(Requests.begin(), Requests.end(), std::back_inserter(found),
                     [&](const Request& r) { return r.Submission() && r.Opcode() == Opcode; });
        return found;
    }
    std::vector<Request> FlashRequests() const
    {
        std::vector<Request> found;
        std::copy_if(Requests.begin(), Requests.end(), std::back_inserter(found), [](const Request& r) { return r.Flash(); });
        return found;
    }
    size_t Count(uint32_t Command, uint32_t Transaction) const
    {
        return static_cast<size_t>(std::count_if(Requests.begin(), Requests.end(), [&](const Request& r) {
            return r.Flash() && r.Command == Command && r.Transaction == Transaction;
        }));
    }
    size_t StatusReads() const
    {
        return static_cast<size_t>(
            std::count_if(Requests.begin(), Requests.end(), [](const Request& r) { return r.StatusRead(); }));
    }
};

inline ChannelLog*& CurrentLog()
{
    static ChannelLog* log = nullptr;
    return log;
}

inline int InvokeLogged(vmk_MgmtUserHandle Handle, uint64_t Instance, uint32_t CallbackId, void* Parameter1,
                        void* Parameter2)
{
    ChannelLog* log = CurrentLog();
    const VORN_PLATFORM* host = SimGetBuiltInPlatform();
    if (log == nullptr || Parameter2 == nullptr) {
        return host->MgmtUserCallbackInvoke(Handle, Instance, CallbackId, Parameter1, Parameter2);
    }
    if (CallbackId == KEL_BASE_DRIVER_CALLBACK_REGISTER) {
        const auto* request = static_cast<const KEL_BASE_DRIVER_REGISTER_REQUEST*>(Parameter2);
        if (request->Type == 3 && request->Register.Operation == 9) {
            log->RegisterReads.push_back(request->Register.Offset);
        }
        return host->MgmtUserCallbackInvoke(Handle, Instance, CallbackId, Parameter1, Parameter2);
    }
    if (CallbackId != KEL_BASE_DRIVER_CALLBACK_NVM) {
        return host->MgmtUserCallbackInvoke(Handle, Instance, CallbackId, Parameter1, Parameter2);
    }
    auto* request = static_cast<KEL_BASE_DRIVER_NVM_REQUEST*>(Parameter2);
    Request seen;
    seen.Command = request->Command;
    seen.Transaction = request->Config & KEL_NVM_CONFIG_TRANSACTION_MASK;
    seen.Module = request->Config & KEL_NVM_CONFIG_MODULE_MASK;
    seen.Offset = request->Offset;
    seen.Length = request->Length;
    if (seen.Write()) {
        seen.Data.assign(request->Data, request->Data + std::min<uint32_t>(request->Length, KEL_BASE_DRIVER_NVM_CHUNK_MAX));
    }
    if (log->BeforeRequest) {
        log->BeforeRequest(seen, sim::CurrentSession()->Host.Faults);
    }
    const int result = host->MgmtUserCallbackInvoke(Handle, Instance, CallbackId, Parameter1, Parameter2);
    seen.Status = request->Status;
    log->Requests.push_back(std::move(seen));
    return result;
}

// Routes the platform's management calls through the log while it lives.
class LoggedPlatform {
public:
    explicit LoggedPlatform(ChannelLog& Log) : Table(*SimGetBuiltInPlatform())
    {
        CurrentLog() = &Log;
        Table.MgmtUserCallbackInvoke = InvokeLogged;
        VornSetPlatformForTesting(&Table);
    }
    ~LoggedPlatform()
    {
        VornSetPlatformForTesting(nullptr);
        CurrentLog() = nullptr;
    }
    LoggedPlatform(const LoggedPlatform&) = delete;
    LoggedPlatform& operator=(const LoggedPlatform&) = delete;

private:
    VORN_PLATFORM Table;
};

// The scanned location of a function of the simulated host; false when the scan has none.
inline bool ScanForFunction(uint8_t Bus, uint8_t Function, KEL_DEVICE_LOCATION* Location)
{
    std::array<KEL_DEVICE_LOCATION, 64> scanned{};
    uint32_t count = static_cast<uint32_t>(scanned.size());
    if (KelScanPciBus(scanned.data(), &count) != KEL_SUCCESS) {
        return false;
    }
    for (uint32_t index = 0; index < count; index++) {
        if (scanned[index].Bus == Bus && KelLocationFunction(scanned[index]) == Function) {
            *Location = scanned[index];
            return true;
        }
    }
    return false;
}

}  // namespace qorvtest
