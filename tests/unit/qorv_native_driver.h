// A small module-5 native driver on the NVM channel of the simulated host, for tests: the
// status byte and feature block, admin commands submitted as descriptor + data and run by
// a firmware (its write-backs read back, by opcode for NVM-write commands), and, once a
// flash is given, the flat flash behind module 0 with the write-transaction states and the
// checksum commit. Every request is recorded; all other callbacks reach the simulated host.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "adapters/module5/qorv_adminq_cmd.h"
#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "kel/src/pci_i.h"
#include "sim/sim_platform.h"
#include "sim/sim_session.h"

namespace qorvtest {

constexpr int32_t DriverBusy = -16;  // EBUSY
constexpr int32_t DriverInvalid = -22;
constexpr int32_t DriverIo = -5;
constexpr uint64_t Millisecond = 1000000;

inline uint64_t HostNowNs() { return sim::CurrentSession()->Host.VirtualNanoseconds; }

// One callback-19 request as the driver saw it.
struct Request {
    uint32_t Command;
    uint32_t Transaction;
    uint32_t Module;
    uint32_t Offset;
    uint32_t Length;
};

// The checksum rule of the Shadow RAM: 0xBABA minus every word but 0x3F and the two areas.
inline uint16_t ShadowRamChecksum(const uint8_t* Bytes, uint32_t Words)
{
    const auto word = [&](uint32_t index) { return static_cast<uint16_t>(Bytes[2 * index] | Bytes[2 * index + 1] << 8); };
    const uint32_t vpd = word(0x2F);
    const uint32_t alternate = word(0x3E);
    uint16_t sum = 0;
    for (uint32_t index = 0; index < Words; index++) {
        if (index == 0x3F || (index >= vpd && index < vpd + 512) || (index >= alternate && index < alternate + 512)) {
            continue;
        }
        sum = static_cast<uint16_t>(sum + word(index));
    }
    return static_cast<uint16_t>(0xBABA - sum);
}

struct FakeQorvDriver {
    // ---- the status byte and the admin commands ----
    std::deque<uint8_t> Statuses;  // answered in turn; then 2 while writing, else idle
    bool StatusFails = false;
    uint32_t SendBusy = 0;  // submissions answered busy before one is taken
    std::function<void(qorv_aq_desc&, std::vector<uint8_t>&)> Firmware;  // null: Standard
    std::vector<Request> Requests;
    std::vector<std::vector<uint8_t>> Submitted;
    std::vector<uint16_t> Opcodes;  // of the submitted commands, in order
    std::vector<uint8_t> Pending;   // a submission still being assembled
    uint32_t PendingBase = 0;
    std::vector<uint8_t> WriteBack;
    std::map<uint32_t, std::vector<uint8_t>> NvmWriteBacks;

    // ---- the standard firmware ----
    uint16_t FwMajor = 7;
    uint16_t FwMinor = 2;
    uint16_t ApiMajor = 1;
    uint16_t ApiMinor = 9;
    std::map<uint32_t, uint32_t> DebugRegisters;  // answered by 0xFF03
    uint64_t ForeignHoldUntilNs = 0;              // another owner holds the NVM resource until then
    bool Held = false;
    int FailingOpcode = -1;  // answered with return code 5
    int FeatureWriteFailures = 0;

    // ---- the flat flash behind module 0 ----
    uint16_t DeviceId = 0x1583;
    std::vector<uint8_t> Flash;  // empty: module-0 requests reach the simulated host
    uint32_t ShadowRamBytes = 0x10000;
    bool WriteOpen = false;
    uint32_t ReadBusy = 0;  // flash reads answered busy before one is taken
    int CommitFailures = 0;  // commits answered with an I/O error, word 0x3F untouched
    int BadCommits = 0;      // commits that write a wrong sum

    int32_t Answer(KEL_BASE_DRIVER_NVM_REQUEST& request)
    {
        const uint32_t transaction = request.Config & KEL_NVM_CONFIG_TRANSACTION_MASK;
        const uint32_t module = request.Config & KEL_NVM_CONFIG_MODULE_MASK;
        Requests.push_back({request.Command, transaction, module, request.Offset, request.Length});
        if (transaction != KEL_NVM_TRANSACTION_AQ_COMMAND && transaction != KEL_NVM_TRANSACTION_AQ_RESULT) {
            return AnswerFlash(request, transaction);
        }
        if (request.Command == KEL_NVM_COMMAND_WRITE) {
            return Submit(request);
        }
        if (transaction == KEL_NVM_TRANSACTION_AQ_COMMAND && module == QorvDriverStatusModule) {
            if (StatusFails) {
                return DriverInvalid;
            }
            request.Data[0] = !Statuses.empty() ? Statuses.front() : WriteOpen ? 2 : 0;
            if (!Statuses.empty()) {
                Statuses.pop_front();
            }
            return 0;
        }
        const std::vector<uint8_t>* source = nullptr;
        if (transaction == KEL_NVM_TRANSACTION_AQ_COMMAND) {
            source = &WriteBack;
        } else if (transaction == KEL_NVM_TRANSACTION_AQ_RESULT && NvmWriteBacks.count(request.Offset) != 0) {
            source = &NvmWriteBacks[request.Offset];
        }
        if (source == nullptr || source->empty()) {
            return DriverInvalid;  // nothing submitted
        }
        const uint32_t from = transaction == KEL_NVM_TRANSACTION_AQ_COMMAND ? request.Offset : 0;
        std::memset(request.Data, 0, request.Length);
        if (from < source->size()) {
            std::memcpy(request.Data, source->data() + from, std::min<size_t>(request.Length, source->size() - from));
        }
        return 0;
    }

    int32_t Submit(KEL_BASE_DRIVER_NVM_REQUEST& request)
    {
        if (SendBusy > 0) {
            SendBusy--;
            return DriverBusy;
        }
        // The first chunk of a submission starts at its base (0, or an NVM-write opcode).
        if (request.Offset == 0 || request.Offset == qorv_aqc_opc_nvm_erase ||
            request.Offset == qorv_aqc_opc_nvm_update) {
            Pending.clear();
            PendingBase = request.Offset;
        }
        Pending.insert(Pending.end(), request.Data, request.Data + request.Length);
        qorv_aq_desc desc;
        if (Pending.size() < sizeof(desc)) {
            return 0;
        }
        std::memcpy(&desc, Pending.data(), sizeof(desc));
        if (Pending.size() < sizeof(desc) + desc.datalen) {
            return 0;
        }
        Submitted.push_back(Pending);
        Opcodes.push_back(desc.opcode);
        std::vector<uint8_t> data(Pending.begin() + sizeof(desc), Pending.end());
        if (Firmware) {
            Firmware(desc, data);
        } else {
            Standard(desc, data);
        }
        std::vector<uint8_t> reply(sizeof(desc));
        std::memcpy(reply.data(), &desc, sizeof(desc));
        reply.insert(reply.end(), data.begin(), data.begin() + std::min<size_t>(desc.datalen, data.size()));
        (PendingBase == 0 ? WriteBack : NvmWriteBacks[PendingBase]) = reply;
        Pending.clear();
        return 0;
    }

    // The firmware as the bring-up and the NVM road need it.
    void Standard(qorv_aq_desc& desc, std::vector<uint8_t>&)
    {
        if (desc.opcode == FailingOpcode) {
            desc.retval = 5;
            return;
        }
        switch (desc.opcode) {
        case qorv_aqc_opc_get_version:
            desc.params.get_version.fw_build = 0x1234;
            desc.params.get_version.fw_major = FwMajor;
            desc.params.get_version.fw_minor = FwMinor;
            desc.params.get_version.api_major = ApiMajor;
            desc.params.get_version.api_minor = ApiMinor;
            break;
        case qorv_aqc_opc_list_dev_capabilities:
        case qorv_aqc_opc_list_func_capabilities:
            desc.datalen = 0;  // no elements: every capability stays off
            break;
        case qorv_aqc_opc_debug_read_reg:
            desc.params.debug_reg.value_high = 0;
            desc.params.debug_reg.value_low = DebugRegisters[desc.params.debug_reg.address];
            break;
        case qorv_aqc_opc_request_resource:
            if (HostNowNs() < ForeignHoldUntilNs) {
                desc.retval = QORV_AQ_RC_EBUSY;
                desc.params.resource.timeout = static_cast<uint32_t>((ForeignHoldUntilNs - HostNowNs()) / Millisecond);
            } else if (Held) {
                desc.retval = QORV_AQ_RC_EACCES;
            } else {
                Held = true;
                desc.params.resource.timeout = 18000;
            }
            break;
        case qorv_aqc_opc_release_resource:
            Held = false;
            break;
        case qorv_aqc_opc_nvm_config_write:
            if (FeatureWriteFailures > 0) {
                FeatureWriteFailures--;
                desc.retval = 5;
            }
            break;
        default:
            break;
        }
    }

    int32_t AnswerFlash(KEL_BASE_DRIVER_NVM_REQUEST& request, uint32_t transaction)
    {
        const uint32_t module = request.Config & KEL_NVM_CONFIG_MODULE_MASK;
        if (module != 0 || uint64_t{request.Offset} + request.Length > Flash.size()) {
            return DriverInvalid;
        }
        uint8_t* at = Flash.data() + request.Offset;
        if (request.Command == KEL_NVM_COMMAND_READ) {
            if (ReadBusy > 0) {
                ReadBusy--;
                return DriverBusy;
            }
            std::memcpy(request.Data, at, request.Length);
            return 0;
        }
        switch (transaction) {
        case KEL_NVM_TRANSACTION_FIRST:
            WriteOpen = true;
            break;
        case KEL_NVM_TRANSACTION_CONTINUE:
            if (!WriteOpen) {
                return DriverInvalid;
            }
            break;
        case KEL_NVM_TRANSACTION_LAST:
            WriteOpen = false;
            break;
        case KEL_NVM_TRANSACTION_SINGLE:
            break;
        case KEL_NVM_TRANSACTION_ERASE:
            std::memset(at, 0xFF, request.Length);
            return 0;
        case KEL_NVM_TRANSACTION_LAST_DUMP:
            return Commit();
        default:
            return DriverInvalid;
        }
        std::memcpy(at, request.Data, request.Length);
        return 0;
    }

    // Word 0x3F recomputed and written; the one data byte is never written.
    int32_t Commit()
    {
        if (CommitFailures > 0) {
            CommitFailures--;
            return DriverIo;
        }
        WriteOpen = false;
        uint16_t sum = ShadowRamChecksum(Flash.data(), ShadowRamBytes / 2);
        if (BadCommits > 0) {
            BadCommits--;
            sum = static_cast<uint16_t>(sum + 1);
        }
        Flash[0x7E] = static_cast<uint8_t>(sum);
        Flash[0x7F] = static_cast<uint8_t>(sum >> 8);
        return 0;
    }

    // Requests other than the status byte (the readiness polls), in order.
    std::vector<Request> Traffic() const
    {
        std::vector<Request> traffic;
        std::copy_if(Requests.begin(), Requests.end(), std::back_inserter(traffic), [](const Request& r) {
            return !(r.Transaction == KEL_NVM_TRANSACTION_AQ_COMMAND && r.Module == QorvDriverStatusModule &&
                     r.Command == KEL_NVM_COMMAND_READ);
        });
        return traffic;
    }

    size_t Count(uint32_t Command, uint32_t Transaction, uint32_t Module = 0) const
    {
        return std::count_if(Requests.begin(), Requests.end(), [&](const Request& r) {
            return r.Command == Command && r.Transaction == Transaction && r.Module == Module;
        });
    }

    std::vector<std::vector<uint8_t>> SentWith(uint16_t Opcode) const
    {
        std::vector<std::vector<uint8_t>> found;
        for (const std::vector<uint8_t>& submission : Submitted) {
            qorv_aq_desc desc;
            std::memcpy(&desc, submission.data(), sizeof(desc));
            if (desc.opcode == Opcode) {
                found.push_back(submission);
            }
        }
        return found;
    }

    static constexpr uint32_t QorvDriverStatusModule = 15;
};

// The scanned location of a function of the simulated host; false when the scan has none.
inline bool ScanForFunction(uint8_t Bus, uint8_t Function, KEL_DEVICE_LOCATION* Location)
{
    std::array<KEL_DEVICE_LOCATION, 32> scanned{};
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

inline FakeQorvDriver*& CurrentDriver()
{
    static FakeQorvDriver* driver = nullptr;
    return driver;
}

// The platform's management call: the driver's requests reach the fake, the rest the host.
inline int InvokeFakeDriver(vmk_MgmtUserHandle Handle, uint64_t Instance, uint32_t CallbackId, void* Parameter1,
                            void* Parameter2)
{
    FakeQorvDriver* driver = CurrentDriver();
    auto* request = static_cast<KEL_BASE_DRIVER_NVM_REQUEST*>(Parameter2);
    if (CallbackId == KEL_BASE_DRIVER_CALLBACK_NVM && driver != nullptr && request != nullptr) {
        const uint32_t transaction = request->Config & KEL_NVM_CONFIG_TRANSACTION_MASK;
        const bool command = transaction == KEL_NVM_TRANSACTION_AQ_COMMAND || transaction == KEL_NVM_TRANSACTION_AQ_RESULT;
        const bool registerAccess = transaction == KEL_NVM_TRANSACTION_FIRST &&
                                    (request->Config & KEL_NVM_CONFIG_MODULE_MASK) == 0 && request->Length == 4;
        const bool flash = !driver->Flash.empty() && !registerAccess &&
                           (request->Config >> KEL_NVM_CONFIG_DEVICE_SHIFT) == driver->DeviceId;
        if (command || flash) {
            request->Status = driver->Answer(*request);
            return 0;
        }
    }
    return SimGetBuiltInPlatform()->MgmtUserCallbackInvoke(Handle, Instance, CallbackId, Parameter1, Parameter2);
}

}  // namespace qorvtest
