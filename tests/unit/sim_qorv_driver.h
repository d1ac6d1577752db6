// A small test-side driver of the simulated module-5 adapter, as a hardware layer drives
// it: its registers, the PF and Tools admin rings over the DMA pool (set up, one command
// sent and polled to completion, events taken at the receive head), and the native
// driver's admin pass-through through management callback 19. The demo host's module-5
// adapter (bus 5e) runs on the virtual clock.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/sim_drivers.h"
#include "tests/unit/sim_test_host.h"

namespace simtest {

using QorvDescriptor = sim::SimDescriptor;

inline QorvDescriptor QorvCommand(uint16_t Opcode, uint16_t Flags = 0x2000, uint16_t Datalen = 0)
{
    QorvDescriptor descriptor{};
    sim::le::Put16(descriptor, sim::SimDescFlags, Flags);
    sim::le::Put16(descriptor, sim::SimDescOpcode, Opcode);
    sim::le::Put16(descriptor, sim::SimDescDatalen, Datalen);
    return descriptor;
}
inline uint16_t Field16(const QorvDescriptor& Descriptor, size_t At) { return sim::le::Get16(Descriptor, At); }
inline uint32_t Field32(const QorvDescriptor& Descriptor, size_t At) { return sim::le::Get32(Descriptor, At); }
inline uint16_t Retval(const QorvDescriptor& Descriptor) { return Field16(Descriptor, sim::SimDescRetval); }

class QorvHostTest : public SimHostTest {
protected:
    // The demo host's first two adapters, changed by Change, on the virtual clock.
    void Use(const std::function<void(sim::SimHost&)>& Change = {})
    {
        UseHost("demo", [&](sim::SimHost& Host) {
            Host.VirtualClock = true;
            if (Change) {
                Change(Host);
            }
        });
    }
    static sim::SimQorvDescription& Board(sim::SimHost& Host)
    {
        sim::SimQorvDescription& board = Host.Functions[Pf0].Qorv;
        board.Present = true;
        return board;
    }

    sim::SimSession& Session() { return *sim::CurrentSession(); }
    const sim::SimFunction& Pf(size_t Index) { return Session().Host.Functions[Pf0 + Index]; }
    uint64_t Counter(const std::string& Name) { return Session().Counters[Name]; }
    void Advance(uint64_t Microseconds) { Session().Host.VirtualNanoseconds += Microseconds * 1000; }

    uint32_t Read(uint32_t Offset, size_t Function = 0)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::QorvAccessRegister(Session(), Pf(Function), false, Offset, &value)) << std::hex << Offset;
        return value;
    }
    void Write(uint32_t Offset, uint32_t Value, size_t Function = 0)
    {
        EXPECT_TRUE(sim::QorvAccessRegister(Session(), Pf(Function), true, Offset, &Value)) << std::hex << Offset;
    }

    // ---- a ring pair, set up in the hardware layer's register order ----

    struct Rings {
        sim::QorvQueueSet Registers{};
        size_t Function = 0;
        uint32_t Count = 0;
        uint64_t Send = 0, Receive = 0;          // ring physical addresses
        std::vector<uint64_t> SendBuffers, ReceiveBuffers;
        uint32_t NextToUse = 0, NextToClean = 0;
    };

    Rings SetUpRings(const sim::QorvQueueSet& Registers, size_t Function = 0, uint32_t Count = 32,
                     uint16_t ReceiveBuffer = 4096)
    {
        sim::SimDmaPool& pool = Session().Kernel.Pool;
        Rings rings;
        rings.Registers = Registers;
        rings.Function = Function;
        rings.Count = Count;
        rings.Send = pool.Allocate(Count * 32, 4096, sim::PoolKind::DeviceDma, 0)->Physical;
        rings.Receive = pool.Allocate(Count * 32, 4096, sim::PoolKind::DeviceDma, 0)->Physical;
        for (uint32_t slot = 0; slot < Count; slot++) {
            rings.SendBuffers.push_back(pool.Allocate(4096, 4096, sim::PoolKind::DeviceDma, 0)->Physical);
            rings.ReceiveBuffers.push_back(pool.Allocate(ReceiveBuffer, 4096, sim::PoolKind::DeviceDma, 0)->Physical);
            Arm(rings, slot, ReceiveBuffer);
        }
        for (const sim::SimRingRegisters* ring : {&Registers.Send, &Registers.Receive}) {
            const uint64_t base = ring == &Registers.Send ? rings.Send : rings.Receive;
            for (uint32_t offset : {ring->Length, ring->BaseHigh, ring->BaseLow, ring->Head, ring->Tail}) {
                Write(offset, 0, Function);
            }
            Write(ring->BaseLow, static_cast<uint32_t>(base), Function);
            Write(ring->BaseHigh, static_cast<uint32_t>(base >> 32), Function);
            Write(ring->Length, Count | sim::QORV_QUEUE_LENGTH_ENABLE, Function);
        }
        Write(Registers.Receive.Tail, Count - 1, Function);
        return rings;
    }

    uint8_t* Slot(uint64_t Ring, uint32_t Index) { return Session().Kernel.Pool.AtPhysical(Ring + Index * 32, 32).data(); }
    uint8_t* Bytes(uint64_t Physical, size_t Length) { return Session().Kernel.Pool.AtPhysical(Physical, Length).data(); }

    void Arm(Rings& R, uint32_t Index, uint16_t Size)
    {
        QorvDescriptor armed = QorvCommand(0, static_cast<uint16_t>(sim::QORV_FLAG_BUF | (Size > 512 ? 0x200 : 0)), Size);
        sim::le::Put32(armed, sim::SimDescAddressHigh, static_cast<uint32_t>(R.ReceiveBuffers[Index] >> 32));
        sim::le::Put32(armed, sim::SimDescAddressLow, static_cast<uint32_t>(R.ReceiveBuffers[Index]));
        std::memcpy(Slot(R.Receive, Index), armed.data(), 32);
    }

    // Sends one command: the descriptor into the slot, data into its buffer, the tail
    // written; true when the head reached the tail (the write-back copied out then).
    bool Send(Rings& R, QorvDescriptor& Descriptor, std::vector<uint8_t>* Data = nullptr)
    {
        const uint32_t slot = R.NextToUse;
        QorvDescriptor put = Descriptor;
        if (Data != nullptr) {
            std::memcpy(Bytes(R.SendBuffers[slot], 4096), Data->data(), Data->size());
            sim::le::Put16(put, sim::SimDescDatalen, static_cast<uint16_t>(Data->size()));
            sim::le::Put32(put, sim::SimDescAddressHigh, static_cast<uint32_t>(R.SendBuffers[slot] >> 32));
            sim::le::Put32(put, sim::SimDescAddressLow, static_cast<uint32_t>(R.SendBuffers[slot]));
        }
        std::memcpy(Slot(R.Send, slot), put.data(), 32);
        R.NextToUse = (R.NextToUse + 1) % R.Count;
        Write(R.Registers.Send.Tail, R.NextToUse, R.Function);
        if (Read(R.Registers.Send.Head, R.Function) != R.NextToUse) {
            return false;
        }
        std::memcpy(Descriptor.data(), Slot(R.Send, slot), 32);
        if (Data != nullptr) {
            std::memcpy(Data->data(), Bytes(R.SendBuffers[slot], 4096), Data->size());
        }
        return true;
    }

    // Takes the event at next-to-clean when the firmware posted one, re-arming its slot.
    bool Receive(Rings& R, QorvDescriptor* Event, std::vector<uint8_t>* Data = nullptr, uint16_t Size = 4096)
    {
        if ((Read(R.Registers.Receive.Head, R.Function) & 0x3FF) == R.NextToClean) {
            return false;
        }
        std::memcpy(Event->data(), Slot(R.Receive, R.NextToClean), 32);
        if (Data != nullptr) {
            const uint16_t length = Field16(*Event, sim::SimDescDatalen);
            const uint8_t* from = Bytes(R.ReceiveBuffers[R.NextToClean], length);
            Data->assign(from, from + length);
        }
        Arm(R, R.NextToClean, Size);
        Write(R.Registers.Receive.Tail, R.NextToClean, R.Function);
        R.NextToClean = (R.NextToClean + 1) % R.Count;
        return true;
    }

    // ---- the native driver's channel (callback 19 of qorvn) ----

    void OpenDriver()
    {
        static const vmk_MgmtCallbackInfo callbacks[] = {
            {VMK_MGMT_CALLBACK_LOCATION_KERNEL, 16, 2, {8, KEL_BASE_DRIVER_REGISTER_REQUEST_SIZE},
             {VMK_MGMT_PARAM_DIRECTION_IN, VMK_MGMT_PARAM_DIRECTION_INOUT}},
            {VMK_MGMT_CALLBACK_LOCATION_KERNEL, 17, 2, {8, KEL_BASE_DRIVER_INFO_REQUEST_SIZE},
             {VMK_MGMT_PARAM_DIRECTION_IN, VMK_MGMT_PARAM_DIRECTION_INOUT}},
            {VMK_MGMT_CALLBACK_LOCATION_KERNEL, 18, 2, {8, KEL_BASE_DRIVER_DEVICE_LIST_REQUEST_SIZE},
             {VMK_MGMT_PARAM_DIRECTION_IN, VMK_MGMT_PARAM_DIRECTION_INOUT}},
            {VMK_MGMT_CALLBACK_LOCATION_KERNEL, 19, 2, {8, KEL_BASE_DRIVER_NVM_REQUEST_SIZE},
             {VMK_MGMT_PARAM_DIRECTION_IN, VMK_MGMT_PARAM_DIRECTION_INOUT}},
        };
        vmk_MgmtApiSignature signature{};
        signature.version = KEL_BASE_DRIVER_SIGNATURE_VERSION;
        std::strncpy(signature.name, "qorvn_DrvMgmtToKernel", sizeof(signature.name) - 1);
        std::strncpy(signature.vendor, KEL_BASE_DRIVER_VENDOR, sizeof(signature.vendor) - 1);
        signature.numCallbacks = 4;
        signature.callbacks = callbacks;
        ASSERT_EQ(Platform().MgmtUserInit(&signature, 0, &DriverHandle), 0);
        KEL_BASE_DRIVER_DEVICE_LIST_REQUEST list{};
        uint64_t none = 0;
        ASSERT_EQ(Platform().MgmtUserCallbackInvoke(DriverHandle, 0, 18, &none, &list), 0);
        ASSERT_EQ(list.Count, 2);
        DeviceHandle = list.Devices[0].DeviceHandle;
    }

    // One request of at most one chunk: its driver status; Data in and out.
    int32_t Channel(uint32_t Command, uint32_t Transaction, uint32_t Module, uint32_t Offset, std::vector<uint8_t>& Data)
    {
        KEL_BASE_DRIVER_NVM_REQUEST request{};
        request.Command = Command;
        request.Config = uint32_t{Pf(0).DeviceId} << 16 | Transaction | Module;
        request.Offset = Offset;
        request.Length = static_cast<uint32_t>(Data.size());
        std::memcpy(request.Data, Data.data(), Data.size());
        uint64_t device = DeviceHandle;
        EXPECT_EQ(Platform().MgmtUserCallbackInvoke(DriverHandle, 0, 19, &device, &request), 0);
        std::memcpy(Data.data(), request.Data, Data.size());
        return request.Status;
    }

    // A whole record sent as the library sends it: chunks of at most 4096 bytes.
    int32_t ChannelRecord(uint32_t Command, uint32_t Transaction, uint32_t Offset, std::vector<uint8_t>& Record)
    {
        for (size_t done = 0; done < Record.size();) {
            const size_t chunk = std::min<size_t>(Record.size() - done, KEL_BASE_DRIVER_NVM_CHUNK_MAX);
            std::vector<uint8_t> piece(Record.begin() + done, Record.begin() + done + chunk);
            const int32_t status = Channel(Command, Transaction, 0, Offset + static_cast<uint32_t>(done), piece);
            if (status != sim::DRIVER_STATUS_OK) {
                return status;
            }
            std::copy(piece.begin(), piece.end(), Record.begin() + done);
            done += chunk;
        }
        return sim::DRIVER_STATUS_OK;
    }

    // The native road: descriptor and data submitted, then the write-back read (32 bytes,
    // then 32 + datalen), at the opcode through 0xE00 for an NVM-write command.
    int32_t Native(QorvDescriptor& Descriptor, std::vector<uint8_t>* Data = nullptr)
    {
        const uint16_t opcode = Field16(Descriptor, sim::SimDescOpcode);
        const bool nvmWrite = opcode == 0x0702 || opcode == 0x0703;
        std::vector<uint8_t> record(Descriptor.begin(), Descriptor.end());
        if (Data != nullptr) {
            sim::le::Put16(record, sim::SimDescDatalen, static_cast<uint16_t>(Data->size()));
            record.insert(record.end(), Data->begin(), Data->end());
        }
        const uint32_t id = nvmWrite ? opcode : 0;
        int32_t status = ChannelRecord(KEL_NVM_COMMAND_WRITE, sim::QORV_CHANNEL_AQ, id, record);
        if (status != sim::DRIVER_STATUS_OK) {
            return status;
        }
        const uint32_t result = nvmWrite ? sim::QORV_CHANNEL_AQ_RESULT : sim::QORV_CHANNEL_AQ;
        std::vector<uint8_t> back(32);
        status = ChannelRecord(KEL_NVM_COMMAND_READ, result, id, back);
        const uint16_t datalen = sim::le::Get16(back, sim::SimDescDatalen);
        if (status == sim::DRIVER_STATUS_OK && datalen != 0 && Data != nullptr && datalen <= Data->size()) {
            back.resize(32 + datalen);
            status = ChannelRecord(KEL_NVM_COMMAND_READ, result, id, back);
            std::copy(back.begin() + 32, back.end(), Data->begin());
        }
        std::memcpy(Descriptor.data(), back.data(), 32);
        return status;
    }

    static constexpr size_t Pf0 = 2;  // the demo's module-5 functions follow the module-7 adapter's two
    vmk_MgmtUserHandle DriverHandle = 0;
    uint64_t DeviceHandle = 0;
};

}  // namespace simtest
