// MSI and MSI-X support of the interrupt tests, the IOV test, and the time-to-link,
// wake-up, EEE, flash-security and cable (TDR) tests.
#include <algorithm>
#include <cstring>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pci_i.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembfeature_i.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtiming.h"

using namespace vembengine;
using namespace vembfeature;

// ---- MSI and MSI-X ----

namespace {

constexpr uint32_t MsiEnable = 1u << 16;
constexpr uint32_t MsixEnable = 1u << 31;
constexpr uint32_t VerifiedWrites = 5;
constexpr uint32_t CauseWait = 10;  // milliseconds
constexpr uint32_t TableWait = 1;   // microseconds between table dwords

uint32_t MsixCapability(const VEMB_ADAPTER_NODE* Node)
{
    return Node->InterruptTest.MsixPresent != 0 ? Node->InterruptTest.MsixCapabilityOffset : 0;
}
uint32_t MsiCapability(const VEMB_ADAPTER_NODE* Node)
{
    return Node->InterruptTest.MsiPresent != 0 ? Node->InterruptTest.MsiCapabilityOffset : 0;
}

// A configuration write that is read back and repeated up to five times.
void VerifiedWrite(VEMB_ADAPTER_NODE* Node, uint32_t Dword, uint32_t Value, uint32_t Line)
{
    for (uint32_t attempt = 0; attempt < VerifiedWrites; attempt++) {
        KelWritePciConfig32(Node->Location, Dword, Value);
        uint32_t read = 0;
        KelReadPciConfig32(Node->Location, Dword, &read);
        if (read == Value) {
            return;
        }
        KelDebugPrint(MaskError, " MsgControl word didnt write line %d attempt %d, trying again\n", Line, attempt);
    }
}

// Saves the capability's first dword and writes it with the enable bit set or cleared.
void SetEnable(VEMB_ADAPTER_NODE* Node, uint32_t Capability, uint32_t Bit, bool On, uint32_t* Saved, uint32_t Line)
{
    const uint32_t dword = Capability / 4;
    uint32_t value = 0;
    KelReadPciConfig32(Node->Location, dword, &value);
    if (Saved != nullptr) {
        *Saved = value;
    }
    VerifiedWrite(Node, dword, On ? value | Bit : value & ~Bit, Line);
}

}  // namespace

KEL_STATUS _VembSwitchMsiMode(VEMB_ADAPTER_NODE* Node, uint8_t ToMsi, uint8_t Change, uint32_t* SavedMsi,
                              uint32_t* SavedMsix)
{
    if (Node == nullptr) {
        return KEL_SUCCESS;
    }
    const uint32_t msix = MsixCapability(Node);
    const uint32_t msi = MsiCapability(Node);
    if (Change == 0) {
        if (msix != 0 && SavedMsix != nullptr) {
            VerifiedWrite(Node, msix / 4, *SavedMsix, __LINE__);
            KelDebugPrint(MaskProgress, " Restored original MSIx in PCI Express\n");
        }
        if (msi != 0 && SavedMsi != nullptr) {
            VerifiedWrite(Node, msi / 4, *SavedMsi, __LINE__);
            KelDebugPrint(MaskProgress, " Restored original MSI in PCI Express\n");
        }
        return KEL_SUCCESS;
    }
    if (ToMsi != 0) {
        if (msix != 0) {
            SetEnable(Node, msix, MsixEnable, false, SavedMsix, __LINE__);
            KelDebugPrint(MaskProgress, " Disabled MSIx in PCI Express\n");
        }
        if (msi != 0) {
            SetEnable(Node, msi, MsiEnable, true, SavedMsi, __LINE__);
            KelDebugPrint(MaskProgress, " Enabled MSI in PCI Express\n");
        }
        return KEL_SUCCESS;
    }
    if (msi != 0) {
        SetEnable(Node, msi, MsiEnable, false, SavedMsi, __LINE__);
        KelDebugPrint(MaskProgress, " Disabled MSI in PCI Express\n");
    }
    if (msix != 0) {
        SetEnable(Node, msix, MsixEnable, true, SavedMsix, __LINE__);
        KelDebugPrint(MaskProgress, " Enabled MSIx in PCI Express\n");
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembGenericTestMsiInterrupt(VEMB_ADAPTER_NODE* Node, uint32_t IcrRegister, uint32_t IcsRegister,
                                        uint32_t ImcRegister, uint32_t ImsRegister, const uint8_t* Causes)
{
    KelDebugPrint(MaskProgress, "Entering Generic PCI-E MSI Interrupt Test\n");
    if (Node == nullptr || Causes == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const VEMB_INTERRUPT_TEST_CONTEXT& area = Node->InterruptTest;
    uint32_t savedMsi = 0;
    uint32_t savedMsix = 0;
    _VembSwitchMsiMode(Node, 1, 1, &savedMsi, &savedMsix);
    const uint32_t msi = MsiCapability(Node) / 4;
    uint32_t saved[3] = {};
    for (uint32_t d = 0; d < 3; d++) {
        KelReadPciConfig32(Node->Location, msi + 1 + d, &saved[d]);
    }
    KelWritePciConfig32(Node->Location, msi + 1, static_cast<uint32_t>(area.MsiPagePhysical));
    KelWritePciConfig32(Node->Location, msi + 2, static_cast<uint32_t>(area.MsiPagePhysical >> 32));
    KelWritePciConfig32(Node->Location, msi + 3, VEMB_MSI_TEST_MESSAGE);
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t bit = 0; bit < 32 && result == KEL_SUCCESS; bit++) {
        if (Causes[bit] == 0) {
            continue;
        }
        const uint32_t mask = 1u << bit;
        // An earlier message must not pass for this one.
        if (area.MsiPage != nullptr) {
            KelKMemset(area.MsiPage, 0, 2);
        }
        KelWriteMacRegister32(handle, ImcRegister, 0xFFFFFFFF);
        KelDelayMilliseconds(CauseWait);
        uint32_t icr = 0;
        KelReadMacRegister32(handle, IcrRegister, &icr);
        KelWriteMacRegister32(handle, ImsRegister, mask);
        KelDelayMicroseconds(1);
        KelDebugPrint(MaskProgress, " MSI Interrupt Test: Pass %d, Setting ICS for bit %x\n", bit, mask);
        KelWriteMacRegister32(handle, IcsRegister, mask);
        KelDelayMilliseconds(CauseWait);
        KelReadMacRegister32(handle, IcrRegister, &icr);
        KelDebugPrint(MaskProgress, " MSI Interrupt Test: Pass %d, Read ICR: %x\n", bit, icr);
        if ((icr & mask) == 0) {
            KelDebugPrint(MaskError,
                          " MSI Interrupt Test: Failed. The ICR did not respond to the ICS trigger for bit %d\n", mask);
            result = VEMB_STATUS_INTERRUPT_TEST_FAILED;
            break;
        }
        uint16_t message = 0;
        if (area.MsiPage != nullptr) {
            KelKtoUMemcpy(&message, area.MsiPage, sizeof(message));
        }
        if (message != VEMB_MSI_TEST_MESSAGE) {
            KelWriteMacRegister32(handle, ImcRegister, mask);
            KelDebugPrint(MaskError, " MSI Interrupt Test: Failed. Message Received/Expected %4.4X/%4.4X\n", message,
                          VEMB_MSI_TEST_MESSAGE);
            result = VEMB_STATUS_INTERRUPT_TEST_FAILED;
            break;
        }
        KelWriteMacRegister32(handle, ImcRegister, mask);
        KelDelayMilliseconds(CauseWait);
    }
    _VembSwitchMsiMode(Node, 1, 0, &savedMsi, &savedMsix);
    for (uint32_t d = 0; d < 3; d++) {
        KelWritePciConfig32(Node->Location, msi + 1 + d, saved[d]);
    }
    return result;
}

void _VembSetupMsixTable(VEMB_ADAPTER_NODE* Node, uint32_t* Save, uint8_t Redirect)
{
    if (Node == nullptr || Save == nullptr) {
        return;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const VEMB_INTERRUPT_TEST_CONTEXT& area = Node->InterruptTest;
    const uint32_t vectors = area.Vectors != nullptr ? area.VectorCount : 0;
    if (Redirect == 0) {
        // The vector control goes first, so that no vector fires at a half-written entry.
        for (uint32_t i = 0; i < vectors; i++) {
            for (const uint32_t word : {3u, 0u, 1u, 2u}) {
                KelWriteAuxRegister32(handle, 4 * i + word, Save[4 * i + word]);
                KelDelayMicroseconds(TableWait);
            }
        }
        return;
    }
    for (uint32_t i = 0; i < vectors; i++) {
        for (uint32_t word = 0; word < 4; word++) {
            KelReadAuxRegister32(handle, 4 * i + word, &Save[4 * i + word]);
            KelDelayMicroseconds(TableWait);
        }
    }
    for (uint32_t i = 0; i < vectors; i++) {
        const VEMB_INTERRUPT_VECTOR& v = area.Vectors[i];
        const uint32_t entry[4] = {static_cast<uint32_t>(v.MessageAddress),
                                   static_cast<uint32_t>(v.MessageAddress >> 32), v.Mask, 0};
        for (uint32_t word = 0; word < 4; word++) {
            KelWriteAuxRegister32(handle, 4 * i + word, entry[word]);
            KelDelayMicroseconds(TableWait);
        }
    }
    for (uint32_t i = 0; i < vectors; i++) {
        KelKMemset(reinterpret_cast<void*>(area.Vectors[i].PageAddress), 0, sizeof(uint32_t));
    }
}

// ---- IOV ----

KEL_STATUS _VembTestIovMailbox(VEMB_ADAPTER_NODE* PfNode, VEMB_ADAPTER_NODE* VfNode, uint32_t* Status)
{
    if (PfNode == nullptr || VfNode == nullptr || Status == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const auto slot = PfNode->FamilyFunctions.VembFuncIovMailbox;
    return slot != nullptr ? slot(PfNode, VfNode, Status) : KEL_STATUS_NOT_IMPLEMENTED;
}

KEL_STATUS _VembTestIovTwoVfTxRx(VEMB_ADAPTER_NODE* First, VEMB_ADAPTER_NODE* Second)
{
    constexpr uint32_t FrameSize = 1008;
    constexpr uint32_t Tries = 500;
    if (First == nullptr || Second == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Frame frame = AllocateFrame();
    Block<uint8_t> receive = AllocateBlock<uint8_t>(FrameSize);
    KelDebugPrint(MaskProgress, "\nEntering _VembTestIovTwoVfTxRx to test switch packet buffer\n");
    if (!frame || !receive) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    KEL_ADAPTER_HANDLE a = First->AdapterHandle;
    KEL_ADAPTER_HANDLE b = Second->AdapterHandle;
    KelResetAdapter(a);
    KelResetAdapter(b);
    const uint32_t length =
        std::min(VembBuildSimpleTestPacket(First, Second->MacAddress, 2, 0, FrameSize, nullptr, 0, frame.get()),
                 FrameSize);
    KelSetTransmitUnit(a, true);
    KelSetReceiveUnit(b, true);
    KelDebugPrint(MaskProgress, " _VembTestIovTwoVfTxRx: Transmitting packet from VF1 to VF2\n");
    KEL_STATUS status = KelTransmitDataAndConfirm(a, frame->Bytes, length, VEMB_CONFIRM_TIMEOUT, nullptr);
    std::memset(receive.get(), 0, FrameSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskError, " _VembTestIovTwoVfTxRx:Transmit failed code 0x%08x - %s\n", status,
                      StatusText(status));
    } else {
        for (uint32_t attempt = 0; attempt < Tries; attempt++) {
            KelDelayMilliseconds(1);
            uint32_t received = length;
            status = KelReceiveData(b, receive.get(), &received, nullptr);
            if (status != KEL_SUCCESS) {
                continue;
            }
            KelDebugPrint(MaskProgress, " _VembTestIovTwoVfTxRx:Packet received\n");
            if (std::memcmp(receive.get(), frame->Bytes, std::min(received, length)) == 0) {
                KelDebugPrint(MaskProgress, " _VembTestIovTwoVfTxRx:Packet validated correctly.\n");
                status = KEL_SUCCESS;
                break;
            }
            KelDebugPrint(MaskProgress,
                          " _VembTestIovTwoVfTxRx:Packet failed validation. Will see if another packet exists.\n");
            status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
        }
    }
    KelStopAdapter(a);
    KelStopAdapter(b);
    return status;
}

KEL_STATUS _VembGenericTestIov(VEMB_ADAPTER_NODE* Node, uint32_t* Status)
{
    constexpr uint32_t VirtualFunctions = 2;
    KelDebugPrint(MaskProgress, "Entering _VembGenericTestIov and enabling virtual functions\n");
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_STATUS result = KEL_SUCCESS;
    const auto finish = [&](KEL_STATUS Result) {
        KelDebugPrint(MaskProgress, "_VembGenericTestIov: returning code 0x%08x - %s\n", Result, StatusText(Result));
        return Result;
    };
    if (KelGetNumOfSupportedVfs(handle) < VirtualFunctions) {
        KelDebugPrint(MaskError, " _VembGenericTestIov: Error no supported VF's.\n");
        return finish(VEMB_STATUS_NOT_SUPPORTED);
    }
    KelDebugPrint(MaskProgress, " _VembGenericTestIov: Enabling %d VFs for testing.\n", VirtualFunctions);
    KelResetAdapter(handle);
    result = _VembResetLinkForLoopback(Node, nullptr);
    if (result != KEL_SUCCESS) {
        KelDebugPrint(MaskError, " _VembGenericTestIov: Could not setup loopback mode code 0x%08x - %s\n", result,
                      StatusText(result));
        return finish(result);
    }
    if (!VembWaitForValidLink(Node, Status, 0)) {
        result = VEMB_STATUS_ADAPTER_HAS_NO_LINK;
        KelDebugPrint(MaskError, " _VembGenericTestIov: Could establish link error code 0x%08x - %s\n", result,
                      StatusText(result));
        return finish(result);
    }
    result = KelEnableVirtualDevices(VembGetAdapterHandle(Node), VirtualFunctions, 1);
    if (result != KEL_SUCCESS) {
        KelDebugPrint(MaskError, " _VembGenericTestIov: Could not enable VFs error code 0x%08x - %s\n", result,
                      StatusText(result));
        return finish(result);
    }
    VEMB_ADAPTER_NODE* list = VembInitializeVfAdapters(Node, VirtualFunctions);
    if (list == nullptr) {
        KelDebugPrint(MaskError, " _VembGenericTestIov: VF adapter list not found.\n");
    }
    VEMB_ADAPTER_NODE* vfs[VirtualFunctions] = {};
    for (uint32_t k = 0; k < VirtualFunctions; k++) {
        vfs[k] = VembGetAdapterFromList(list, k);
        if (vfs[k] == nullptr) {
            KelDebugPrint(MaskError, " _VembGenericTestIov: VF[%X] not found.\n", k);
            result = VEMB_STATUS_NOT_SUPPORTED;
            continue;
        }
        result = VembTestIovTransmitAndReceive(vfs[k], Status);
        if (result != KEL_SUCCESS) {
            break;
        }
    }
    if (result == KEL_SUCCESS) {
        uint32_t local = 0;
        result = _VembTestIovMailbox(Node, vfs[0], Status != nullptr ? Status : &local);
        if (result == KEL_SUCCESS) {
            result = _VembTestIovTwoVfTxRx(vfs[0], vfs[1]);
        }
    }
    for (uint32_t k = 0; k < VirtualFunctions; k++) {
        if (vfs[k] != nullptr) {
            KelDebugPrint(MaskProgress, " _VembGenericTestIov: Releasing virtual adapter %d\n", k);
            VembReleaseAdapter(vfs[k]);
        }
    }
    VembFreeAdapterList(&list);
    KelDebugPrint(MaskProgress, " _VembGenericTestIov: Disabling virtual functions in config space\n");
    KelEnableVirtualDevices(VembGetAdapterHandle(Node), VirtualFunctions, 0);
    return finish(result);
}

// ---- time to link ----

int32_t _VembGenericTestTimeToLink(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t)
{
    constexpr uint32_t MainLoops = 5;
    constexpr uint32_t FlopChecks = 5;
    constexpr uint32_t FlopWait = 600;
    Block<KEL_LINK_SETTINGS> record = AllocateBlock<KEL_LINK_SETTINGS>(1);
    KelDebugPrint(MaskProgress, "\nBeginning Time To Link Test\n");
    uint32_t result = 0xFFFFFFFF;
    if (Node != nullptr && record) {
        uint32_t stop = 0;
        KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
        KelDebugPrint(MaskProgress, "Resetting Adapter\n");
        KelResetAdapter(handle);
        KEL_LINK_SETTINGS* settings = LinkSettings;
        if (settings == nullptr) {
            record->Size = sizeof(KEL_LINK_SETTINGS);
            KelGetLinkSettings(handle, record.get());
            settings = record.get();
        }
        const uint64_t start = KelGetTimeNanoseconds();
        KelDebugPrint(MaskProgress, "Resetting Link on Adapter\n");
        KelResetLink(handle, settings, nullptr);
        for (uint32_t loop = 1; loop <= MainLoops; loop++) {
            KelDebugPrint(MaskProgress, "Starting main TTL Loop %d of 5 max\n", loop);
            KelDebugPrint(MaskProgress, "Polling for valid link");
            const bool up = _VembPollForValidLink(Node, &stop, 0);
            const uint64_t linked = KelGetTimeNanoseconds();
            if (!up) {
                KelDebugPrint(MaskProgress, "No link obtained, failing test\n");
                break;
            }
            KelHasLinkChanged(handle);
            bool flopped = false;
            for (uint32_t check = 1; check <= FlopChecks && !flopped; check++) {
                KelDebugPrint(MaskProgress, "Starting Link Flop Check loop %d of 5.\n", check);
                if (KelHasLinkChanged(handle)) {
                    KelDebugPrint(MaskProgress, "Link Flopped, restarting link check\n");
                    flopped = true;
                } else {
                    KelDelayMilliseconds(FlopWait);
                }
            }
            if (!flopped) {
                KelDebugPrint(MaskProgress, "Link didn't flop, exiting with pass\n");
                const uint64_t ticks = std::max<uint64_t>(KelGetClockTicksPerMillisecond(), 1);
                result = static_cast<uint32_t>((linked - start) / ticks);
                break;
            }
        }
    }
    const auto milliseconds = static_cast<int32_t>(result);
    KelDebugPrint(MaskProgress, "Time To Link Test ending returning %d milliseconds\n", milliseconds);
    return milliseconds;
}

// ---- wake-up filters ----

KEL_STATUS VembTestWakeUpFilters(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr uint32_t FilterControl = 0xF00FF;
    struct Stage {
        uint64_t Format;
        bool ToNode;
        uint32_t Allowed;
        const char* Failure;
        const char* Pass;
    };
    static constexpr Stage Stages[] = {
        {0xFF37000E, false, 0x02 | 0x08 | 0x10, "VembTestWakeUpFilters: Error, filter check fail for MAG / MC / BC.\n",
         "VembTestWakeUpFilters: Filter check for MAG / MC / BC passed!\n"},
        {0xFF37000E, true, 0x02 | 0x04, "VembTestWakeUpFilters: Error, filter check fail for MAG / EX.\n",
         "VembTestWakeUpFilters: Filter check for MAG / EX passed!\n"},
        {0xFF370001, false, 0x08 | 0x10, "VembTestWakeUpFilters: Error, filter check fail for BC / MC.\n",
         "VembTestWakeUpFilters: Filter check for BC / MC passed!\n"},
    };
    KelDebugPrint(MaskProgress, "Running Wake Up Filters Test\n");
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    _VembStartAdapterForTest(Node, Parameters, nullptr, 1);
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, Status, 0, p.IgnoreLinkStatus);
    KEL_STATUS result = KEL_SUCCESS;
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    if (!transmit || !receive) {
        result = KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    for (const Stage& stage : Stages) {
        if (result != KEL_SUCCESS) {
            break;
        }
        p.PacketFormat = stage.Format;
        _VembClearPacketHeaders(Node);
        _VembAddPacketHeader(Node, VEMB_HEADER_TCP);
        _VembAddPacketHeader(Node, VEMB_HEADER_IPV4);
        _VembAddPacketHeader(Node, VEMB_HEADER_PTP);
        _VembAddPacketHeader(Node, VEMB_HEADER_ETHERNET);
        const uint32_t length = _VembBuildPacketFromHeaders(Node, Parameters, nullptr, 0, transmit.get());
        if (stage.ToNode) {
            std::memcpy(transmit->Bytes, Node->MacAddress, 6);
        }
        KelSetWakeUpFilterControl(handle, FilterControl);
        KelClearWakeUpStatus(handle);
        result = Send(Node, Parameters, transmit->Bytes, length);
        if (result != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "VembTestWakeUpFilters: Error, packet did not transmit.\n");
            break;
        }
        result = Receive(Node, Parameters, receive.get(), nullptr, Status);
        if (result == VEMB_STATUS_PACKET_NOT_RECEIVED) {
            KelDebugPrint(MaskError, "VembTestWakeUpFilters: Packet was not received.\n");
        } else if (result == VEMB_STATUS_PACKET_FAILED_VALIDATION) {
            KelDebugPrint(MaskError, "VembTestWakeUpFilters: Packet validation error.\n");
        }
        if (result != KEL_SUCCESS) {
            break;
        }
        KelDebugPrint(MaskProgress, "VembTestWakeUpFilters: Test successfully received packet.\n");
        uint32_t wakeUp = 0;
        result = KelGetWakeUpStatus(handle, &wakeUp);
        if (result != KEL_SUCCESS) {
            break;
        }
        if ((wakeUp & ~stage.Allowed) != 0) {
            KelDebugPrint(MaskError, "%s", stage.Failure);
            result = VEMB_STATUS_WAKE_UP_NOT_DETECTED;
            break;
        }
        KelDebugPrint(MaskProgress, "%s", stage.Pass);
    }
    transmit.reset();
    receive.reset();
    KEL_LINK_SETTINGS settings{};
    _VembGetDefaultLinkSettings(Node, &settings);
    settings.Size = sizeof(settings);
    settings.LoopbackMode = 0;
    KelResetLink(handle, &settings, nullptr);
    KelStopAdapter(handle);
    return result;
}

// ---- EEE ----

KEL_STATUS VembGenericTestEee(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr uint32_t ForceAutoNegotiation = 5;
    constexpr uint32_t LowPowerIdle = 7;
    constexpr uint32_t PhyLoopback = 2;
    constexpr uint32_t ExternalLoopback = 4;
    constexpr uint32_t TimerInterval = 250;
    KelDebugPrint(MaskProgress, "VembGenericTestEee: Running the EEE Test\n");
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t enables[3] = {};
    for (uint32_t n = 0; n < 3; n++) {
        KelGetEeeParameter(handle, n + 1, &enables[n]);
    }
    const bool savedEnable = enables[0] != 0 && enables[1] != 0 && enables[2] != 0;
    KelResetAdapter(handle);
    KEL_LINK_SETTINGS own{};
    KEL_LINK_SETTINGS* settings = LinkSettings;
    if (settings == nullptr) {
        own.Size = sizeof(own);
        KelGetLinkSettings(handle, &own);
        KelDebugPrint(MaskProgress, "VembGenericTestEee: Setting the PHY loopback.\n");
        own.LoopbackMode = PhyLoopback;
        settings = &own;
    }
    const bool forced = settings->LoopbackMode == PhyLoopback || settings->LoopbackMode == ExternalLoopback;
    KelDebugPrint(MaskProgress, "VembGenericTestEee: Setting the default values in the EEE Setup register.\n");
    KelSetEeeDefaults(handle);
    KelDebugPrint(MaskProgress, "VembGenericTestEee: Enabling the EEE support.\n");
    KelEnableEee(handle, true);
    VEMB_TXRX_PARAMETERS zeroed{};
    if (const uint32_t started = _VembStartAdapterForTest(Node, &zeroed, settings, 1); started != 0) {
        KelDebugPrint(MaskError, "VembGenericTestEee: Error, adapter did not start. Status code %d.\n", started);
        KelDebugPrint(MaskProgress, "VembGenericTestEee: Restoring initial state of EEE support.\n");
        KelEnableEee(handle, savedEnable);
        return started;
    }
    if (forced) {
        KelDebugPrint(MaskProgress, "VembGenericTestEee: Forcing the EEE autoneg.\n");
        KelSetEeeParameter(handle, ForceAutoNegotiation, 1);
    }
    KelDelayMilliseconds(1000);
    KelDelayMicroseconds(100);
    KEL_STATUS result = KEL_SUCCESS;
    uint32_t idle = 0;
    KelGetEeeParameter(handle, LowPowerIdle, &idle);
    if (idle == 0) {
        result = VEMB_STATUS_NO_LOW_POWER_IDLE;
        KelDebugPrint(MaskError, "VembGenericTestEee: Error, no LPI state before transmit.\n");
    }
    VEMB_EEE_CALLBACK_CONTEXT context{Node, stop, &result, 0, 0};
    // The caller's own progress timer is put back afterwards.
    const VEMB_PROGRESS_TIMER callers = Node->ProgressTimer;
    VembUnregisterAdapterTimerCallback(Node);
    VembRegisterAdapterTimerCallback(Node, VembEeeTestCallback, TimerInterval, &context);
    VEMB_TXRX_PARAMETERS traffic{};
    traffic.PacketsToSend = 0xFFFFFFFF;
    traffic.PacketFormat = 0xFF020000;
    traffic.DontResetAdapter = 1;
    VembTestTransmitAndReceive(Node, traffic, settings, stop);
    if (context.Done != 0) {
        *stop = 0;
    }
    KelDelayMicroseconds(500);
    KelGetEeeParameter(handle, LowPowerIdle, &idle);
    if (idle == 0) {
        result = VEMB_STATUS_NO_LOW_POWER_IDLE;
        KelDebugPrint(MaskError, "VembGenericTestEee: Error, no LPI state after transmit.\n");
    }
    VembUnregisterAdapterTimerCallback(Node);
    Node->ProgressTimer = callers;
    if (forced) {
        KelDebugPrint(MaskProgress, "VembGenericTestEee: Disabling the EEE autoneg.\n");
        KelSetEeeParameter(handle, ForceAutoNegotiation, 0);
    }
    settings->LoopbackMode = 0;
    KelResetLink(handle, settings, nullptr);
    KelStopAdapter(handle);
    KelDebugPrint(MaskProgress, "VembGenericTestEee: Restoring initial state of EEE support.\n");
    KelEnableEee(handle, savedEnable);
    return result;
}

// ---- flash security ----

KEL_STATUS VembGenericTestFlashSecurity(VEMB_ADAPTER_NODE* Node)
{
    constexpr uint32_t NoNvmMode = 3;
    KelDebugPrint(MaskProgress, "VembGenericTestFlashSecurity: Running FLASH security Test\n");
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t mode = KelGetNvmMode(Node->AdapterHandle);
    if (mode == 0) {
        return KEL_SUCCESS;
    }
    return mode == NoNvmMode ? VEMB_STATUS_NOT_SUPPORTED : VEMB_STATUS_FLASH_SECURITY_FAILED;
}

// ---- cable test by reflectometry ----

uint32_t _VembRunPhyTdr(VEMB_ADAPTER_NODE* Node, uint32_t* Distances, uint8_t* GoodCable)
{
    constexpr uint32_t Device = 30;
    constexpr uint32_t Control = 0xC470;
    constexpr uint16_t Start = 0x0010;
    constexpr uint32_t PairStatus = 0xC800;
    constexpr uint16_t PairFaults = 0x7777;
    constexpr uint32_t Polls = 200;
    constexpr uint32_t PollWait = 100;
    constexpr uint32_t Pairs[4] = {0xC801, 0xC803, 0xC805, 0xC807};  // A to D
    constexpr const char* Lines[4] = {"Distance for Pair A worst Reflection - %d meters\n",
                                      "Distance for Pair B worst Reflection - %d meters\n",
                                      "Distance for Pair C worst Reflection - %d meters\n",
                                      "Distance for Pair D worst Reflection - %d meters\n"};
    if (Node == nullptr || Distances == nullptr || GoodCable == nullptr) {
        return 0;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    *GoodCable = 0;
    std::fill(Distances, Distances + 4, 0u);
    KelResetAdapter(handle);
    KelDelayMilliseconds(50);
    KelWritePhyRegister16Ex(handle, Device, Control, Start);
    KelDelayMilliseconds(10);
    for (uint32_t poll = 0; poll < Polls; poll++) {
        uint16_t control = Start;
        KelReadPhyRegister16Ex(handle, Device, Control, &control);
        if ((control & Start) != 0) {
            KelDelayMilliseconds(PollWait);
            continue;
        }
        for (uint32_t pair = 0; pair < 4; pair++) {
            uint16_t value = 0;
            KelReadPhyRegister16Ex(handle, Device, Pairs[pair], &value);
            Distances[3 - pair] = value >> 8;
            KelDebugPrint(MaskProgress, Lines[pair], Distances[3 - pair]);
        }
        uint16_t faults = 0;
        KelReadPhyRegister16Ex(handle, Device, PairStatus, &faults);
        if ((faults & PairFaults) != 0) {
            KelDebugPrint(MaskProgress, "TDR results indicate bad cable\n");
        } else {
            *GoodCable = 1;
        }
        return 1;
    }
    KelDebugPrint(MaskError, "TDR function did not complete in 20 sec.\n");
    return 0;
}

bool _VembRecordPhyTdrPairs(uint16_t PairStatus, const uint32_t* Distances, int32_t* Quality,
                            VEMB_CABLE_QUALITY* Record)
{
    constexpr uint32_t Pairs = 4;
    constexpr uint32_t Short = 1;
    constexpr uint32_t Open = 2;
    constexpr uint32_t TestError = 3;
    // The PHY's code of each pair: 4 short, 7 open, 1-3 no verdict, the rest a good pair.
    auto statusOf = [](uint32_t Code) {
        return Code == 4 ? Short : Code == 7 ? Open : Code >= 1 && Code <= 3 ? TestError : 0u;
    };
    bool faultSeen = false;
    uint32_t faults = 0;
    for (uint32_t pair = 0; pair < Pairs; pair++) {
        VEMB_CABLE_PAIR& entry = Record->Pairs[pair];
        entry.Distance = Distances[Pairs - 1 - pair];  // pair A's distance is the last word
        entry.Status = statusOf(PairStatus >> (4 * pair) & 0x7);
        if (entry.Status == 0) {
            entry.Distance = 0;
        } else if (entry.Status != TestError) {
            if (entry.Distance < Record->FaultDistance) {
                Record->FaultDistance = entry.Distance;
                Record->FaultType = entry.Status;
                *Quality = VEMB_CABLE_QUALITY_FAULT;
            }
            faults++;
            faultSeen = true;
        } else if (!faultSeen) {
            Record->FaultDistance = entry.Distance;
            Record->FaultType = TestError;
            *Quality = VEMB_CABLE_QUALITY_FAULT;
            Record->FaultyPairCount = faults + 1;
            return false;
        }
    }
    if (!faultSeen) {
        Record->FaultType = 0;
        Record->FaultDistance = 0;
        *Quality = VEMB_CABLE_QUALITY_GOOD;
    }
    Record->FaultyPairCount = faults;
    return true;
}
