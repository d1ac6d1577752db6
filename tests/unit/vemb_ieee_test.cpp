// The IEEE 802.3 test modes through their four public entry points on nodes of simulated
// adapters in diagnostic-driver mode: a run held while the test looks at what the PHY or
// serial interface holds (from within the run's own waits, on one thread), then ended with
// the stop flag.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelphy.h"
#include "kel/src/pci_i.h"
#include "platform/platform.h"
#include "sim/sim_platform_override.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_phy.h"
#include "sim/gemra/gemra_phy_test_modes.h"
#include "sim/phy/mdio_phy.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_hardware_link.h"
#include "sim/qorv/qorv_mailbox_phy.h"
#include "sim/qorv/qorv_phy.h"
#include "sim/qorv/qorv_serial_test.h"
#include "sim/tolva/tolva_penkoem.h"
#include "sim/tolva/tolva_test_modes.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_phy_bus.h"
#include "vemb/src/vembtests.h"
#include "tests/unit/diag_node_fixture.h"
#include "vemb/src/ieee.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembsupport.h"

namespace vemb_ieee_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t TransmitReceive = 0x80000000;
constexpr KEL_STATUS NotImplemented = 0xC86A0003;

constexpr uint8_t FespoBus = 0x14;  // module 0, the M88 PHY 0x01410C00
constexpr uint8_t FetruBus = 0x15;  // module 0, the windowed PHY 0x015403A0
constexpr uint8_t JeskoBus = 0x1C;  // module 0, the vosh PHY 0x67C9DC00
constexpr uint8_t PavilBus = 0x12;  // module 3
constexpr uint8_t PemraBus = 0x13;  // module 3, the internal 10GBASE-T PHY
constexpr uint8_t UvoBus = 0x3B;    // module 7
constexpr uint8_t QorvBus = 0x5E;   // module 5
constexpr uint8_t InPhiBus = 0x6C;  // module 5, 0x37D3 (the qorv_phy host), its PHY on I2C at 0xBE
constexpr uint8_t PenkoEmBus = 0x1F;  // module 3, MAC type 0x30005 (device 1: 0x30006)
constexpr uint8_t PenkoBus = 0x1E;    // module 3, MAC type 0x30004
constexpr uint8_t PavekBus = 0x20;    // module 3, MAC type 0x30001
constexpr uint32_t LinkTest = 11;
constexpr uint32_t TestBits = 0x42B8;

// The host calls of a held run, each looked at before the backend answers it: the first one
// after the node shows the mode held (state 1) runs the look and raises the run's flag. A run
// that is never held still ends: after a bound of calls the flag goes up anyway.
class HeldLook {
public:
    HeldLook(VEMB_ADAPTER_NODE* Node, const std::function<void()>& While, uint32_t* Stop)
    {
        Node_ = Node;
        While_ = &While;
        Stop_ = Stop;
        Seen = false;
        Looking_ = false;
        Calls_ = 0;
        Table_ = *SimGetBuiltInPlatform();
        Table_.MgmtUserCallbackInvoke = [](vmk_MgmtUserHandle Handle, uint64_t Instance, uint32_t Callback, void* First,
                                           void* Second) {
            Look();
            return SimGetBuiltInPlatform()->MgmtUserCallbackInvoke(Handle, Instance, Callback, First, Second);
        };
        Table_.GetMonotonicNanoseconds = [](uint64_t* Nanoseconds) {
            Look();
            return SimGetBuiltInPlatform()->GetMonotonicNanoseconds(Nanoseconds);
        };
        Table_.BusyWait = [](uint64_t Nanoseconds) {
            Look();
            SimGetBuiltInPlatform()->BusyWait(Nanoseconds);
        };
        Table_.Sleep = [](uint64_t Nanoseconds) {
            Look();
            SimGetBuiltInPlatform()->Sleep(Nanoseconds);
        };
        VornSetPlatformForTesting(&Table_);
    }
    ~HeldLook() { VornSetPlatformForTesting(nullptr); }
    HeldLook(const HeldLook&) = delete;
    HeldLook& operator=(const HeldLook&) = delete;

    static inline bool Seen = false;  // the mode was held and looked at

private:
    static constexpr uint64_t CallLimit = 50'000'000;

    static void Look()
    {
        if (Looking_ || *Stop_ == 1) {
            return;
        }
        if (Node_->TestState == 1) {
            Looking_ = true;  // what the look asks of the host is not looked at again
            Seen = true;
            if (*While_) {
                (*While_)();
            }
            Looking_ = false;
            *Stop_ = 1;
        } else if (++Calls_ >= CallLimit) {
            *Stop_ = 1;
        }
    }

    static inline VEMB_ADAPTER_NODE* Node_ = nullptr;
    static inline const std::function<void()>* While_ = nullptr;
    static inline uint32_t* Stop_ = nullptr;
    static inline bool Looking_ = false;
    static inline uint64_t Calls_ = 0;
    static inline VORN_PLATFORM Table_{};
};

class VembIeeeTest : public simtest::DiagNodeTest {
protected:
    // Releases the nodes and stops the host, so that the test may start another.
    void Restart()
    {
        CloseNodes();
        StopHost();
    }
    // Starts the host, with the module-0 PHY of a bus changed first when asked.
    void Start(uint8_t PhyBus = 0, uint32_t PhyId = 0)
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (PhyBus != 0 && function.Bus == PhyBus) {
                    function.Gemra.Present = true;  // the knob reaches the host's description
                    function.Gemra.PhyId = PhyId;
                }
            }
        });
    }
    VEMB_ADAPTER_NODE* Open(uint8_t Bus, uint8_t Function = 0, uint8_t DeviceNumber = 0)
    {
        KEL_DEVICE_LOCATION location{};
        std::array<KEL_DEVICE_LOCATION, 64> scanned{};
        uint32_t count = static_cast<uint32_t>(scanned.size());
        EXPECT_EQ(KelScanPciBus(scanned.data(), &count), KEL_SUCCESS);
        for (uint32_t index = 0; index < count; index++) {
            const KEL_DEVICE_LOCATION& at = scanned[index];
            if (at.Bus == Bus && KelLocationDevice(at) == DeviceNumber && KelLocationFunction(at) == Function) {
                location = at;
            }
        }
        EXPECT_EQ(location.Bus, Bus) << "no function " << int{Function} << " of device " << int{DeviceNumber};
        // The node carries the function's PCI header, as the adapter list's nodes do.
        KEL_PCI_DEVICE header{};
        KelReadPciDevice(location, reinterpret_cast<uint32_t*>(&header), sizeof(header) / sizeof(uint32_t));
        return OpenNodeAt(location, TransmitReceive, nullptr, &header);
    }
    // Runs the test type on the test's own thread; While runs once the mode is held, at the
    // run's first call to the host after that (a wait, the driver channel, the clock), then
    // the flag is raised. So what While sees, and what the run did before, never depends on
    // how the threads were scheduled. The run's status.
    KEL_STATUS Hold(VEMB_ADAPTER_NODE* Node, uint32_t Type, const std::function<void()>& While, bool UntilStopped = false,
                    uint32_t First = 0, uint32_t Second = 0)
    {
        uint32_t stop = 0;
        HeldLook look(Node, While, &stop);
        const KEL_STATUS status = UntilStopped ? VembRunIeeeTestUntilStopped(Node, Type, First, Second, &stop)
                                               : VembRunIeeeTest(Node, Type, 0, 0, 0, &stop);
        LastHeld = HeldLook::Seen;
        EXPECT_TRUE(HeldLook::Seen || !While) << "the run ended before its flag was raised";
        return status;
    }
    // A run with the flag up from the start.
    static KEL_STATUS Once(VEMB_ADAPTER_NODE* Node, uint32_t Type)
    {
        uint32_t stop = 1;
        return VembRunIeeeTest(Node, Type, 0, 0, 0, &stop);
    }
    uint16_t Phy(uint8_t Bus, uint8_t Register)
    {
        uint16_t value = 0;
        std::string error;
        EXPECT_TRUE(sim::GemraVisitDevice(Session(), Device(Bus), &error, [&](sim::SimDeviceVisit& V) {
            value = sim::GemraPhyRegister(V, 0, Register);
        })) << error;
        return value;
    }
    bool PhyLinkUp(uint8_t Bus)
    {
        bool up = false;
        std::string error;
        EXPECT_TRUE(sim::GemraVisitDevice(Session(), Device(Bus), &error, [&](sim::SimDeviceVisit& V) {
            up = sim::GemraPhyLinkOf(V).Up;
        })) << error;
        return up;
    }
    uint32_t TolvaRegister(uint8_t Bus, uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::TolvaAccessRegister(Session(), Device(Bus), false, Offset, &value));
        return value;
    }
    void SetTolvaRegister(uint8_t Bus, uint32_t Offset, uint32_t Value)
    {
        EXPECT_TRUE(sim::TolvaAccessRegister(Session(), Device(Bus), true, Offset, &Value));
    }
    // A word of the module-3 port's PHY by MMD and register.
    uint16_t TolvaPhy(uint8_t Bus, uint8_t Mmd, uint16_t Register)
    {
        uint16_t value = 0;
        std::string error;
        EXPECT_TRUE(sim::VisitTolvaDevice(
            Session(), Device(Bus),
            [&](sim::SimDeviceVisit& V) { EXPECT_TRUE(sim::TolvaPhyStored(V, sim::SimMdioKey(Mmd, Register), &value)); },
            &error))
            << error;
        return value;
    }
    // A register of the module-5 port's serial block.
    uint32_t Serial(uint32_t Address, uint8_t Bus = QorvBus)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::QorvVisit(Session(), Device(Bus),
                                   [&](sim::SimDeviceVisit& V) { value = sim::SimQorvSerialRegister(V, Address); }));
        return value;
    }
    // The module-5 port's sideband register of destination Port.
    uint32_t QorvSideband(uint8_t Bus, uint32_t Offset, uint32_t Port)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::QorvVisit(Session(), Device(Bus), [&](sim::SimDeviceVisit& V) {
            value = V.Get(sim::QorvSidebandRegister(Offset | Port << 28));
        }));
        return value;
    }
    // The write list of the module-5 board's I2C PHY.
    std::vector<std::pair<uint16_t, uint16_t>> I2cPhyWrites(uint8_t Bus)
    {
        std::vector<std::pair<uint16_t, uint16_t>> log;
        EXPECT_TRUE(sim::QorvVisit(Session(), Device(Bus), [&](sim::SimDeviceVisit& V) {
            const sim::SimQorvLinkBoard& link = sim::QorvBoard(Session().Host, V.Function).Link;
            if (auto* phy = dynamic_cast<sim::SimMailboxPhy*>(sim::SimQorvBoardPhy(V.State.Adapter->Directory, link, 0))) {
                log = phy->WriteLog();
            }
        }));
        return log;
    }
    bool LastHeld = false;  // whether the last Hold saw the mode held
};

// The four flags are bits 25-28 of 0x42B8 on module 3; module 0 has no such register and
// is refused with nothing written.
TEST_F(VembIeeeTest, ControlBitsAreBits25To28OnModuleThreeOnly)
{
    Start();
    VEMB_ADAPTER_NODE* pavil = Open(PavilBus);
    ASSERT_NE(pavil, nullptr);
    SetTolvaRegister(PavilBus, TestBits, 0x0C000001);  // bits 26 and 27 up, a bit outside the flags
    const uint32_t flags = 0x01000001;  // flags 0 and 3
    ASSERT_EQ(VembSetIeeeTestControlBits(&pavil->AdapterHandle, flags), KEL_SUCCESS);
    EXPECT_EQ(TolvaRegister(PavilBus, TestBits), 0x12000001u);
    uint8_t read[4] = {7, 7, 7, 7};
    ASSERT_EQ(VembGetIeeeTestControlBits(&pavil->AdapterHandle, read), KEL_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(read, read + 4), (std::vector<uint8_t>{1, 0, 0, 1}));
    // Any non-zero byte raises its flag: 0x02 in byte 2 is flag 2 alone.
    ASSERT_EQ(VembSetIeeeTestControlBits(&pavil->AdapterHandle, 0x00020000), KEL_SUCCESS);
    EXPECT_EQ(TolvaRegister(PavilBus, TestBits), 0x08000001u);

    VEMB_ADAPTER_NODE* fespo = Open(FespoBus);
    ASSERT_NE(fespo, nullptr);
    uint8_t untouched[4] = {9, 9, 9, 9};
    EXPECT_EQ(VembSetIeeeTestControlBits(&fespo->AdapterHandle, flags), NotImplemented);
    EXPECT_EQ(VembGetIeeeTestControlBits(&fespo->AdapterHandle, untouched), NotImplemented);
    EXPECT_EQ(untouched[0], 9);
    EXPECT_EQ(VembSetIeeeTestControlBits(nullptr, flags), KEL_INVALID_PARAMETER);
    uint32_t stop = 1;
    EXPECT_EQ(VembRunIeeeTest(nullptr, 16, 0, 0, 0, &stop), KEL_INVALID_PARAMETER);
}

// Module 7 has no test-mode routine: both the set-up and the stop refuse, whether the run
// transmits or waits for its flag.
TEST_F(VembIeeeTest, ModuleSevenRefusesSetUpAndStop)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(UvoBus);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Once(node, 16), NotImplemented);
    uint32_t stop = 1;
    EXPECT_EQ(VembRunIeeeTestUntilStopped(node, 55, 0, 0, &stop), NotImplemented);
}

// Test modes 1-4 of 1000BASE-T hold register 9's mode bits with master/slave set by hand and
// both duplex modes advertised; the link is down while a mode is held, and the stop takes
// the mode bits out again.
TEST_F(VembIeeeTest, GigabitTestModesHoldRegisterNineAndTheLinkDown)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(FespoBus);
    ASSERT_NE(node, nullptr);
    struct Case {
        uint32_t Type;
        uint16_t Register9;  // bits 15:8
    };
    for (const Case c : {Case{16, 0x3B00}, Case{17, 0x5B00}, Case{18, 0x7300}, Case{19, 0x9B00}}) {
        SCOPED_TRACE(c.Type);
        const KEL_STATUS status = Hold(node, c.Type, [&] {
            EXPECT_EQ(Phy(FespoBus, 9) & 0xFF00, c.Register9);
            EXPECT_EQ(Phy(FespoBus, 9) >> 13, c.Type - 15u);
            EXPECT_FALSE(PhyLinkUp(FespoBus));
            std::string shown;
            EXPECT_TRUE(sim::GemraVisitDevice(Session(), Device(FespoBus), nullptr, [&](sim::SimDeviceVisit& V) {
                shown = sim::GemraPhyTestModeText(V);
            }));
            EXPECT_EQ(shown, "      test mode: 1000BASE-T mode " + std::to_string(c.Type - 15) + "\n");
        });
        EXPECT_EQ(status, KEL_SUCCESS);
        EXPECT_EQ(Phy(FespoBus, 9) & 0xE000, 0u);
    }
}

// Type 0 is the stop sequence: a mode left in the PHY is gone while the run waits.
TEST_F(VembIeeeTest, TypeZeroStopsWhatAnEarlierRunLeft)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(FespoBus);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(KelWritePhyRegister(node->AdapterHandle, 9, 0x7300), KEL_SUCCESS);
    EXPECT_EQ(Hold(node, 0, [&] { EXPECT_EQ(Phy(FespoBus, 9), 0x1300u); }), KEL_SUCCESS);
}

// The 10 and 100 Mb/s types force the link and feed frames until the flag is raised; a flag
// that is up from the start still lets one round send one frame.
TEST_F(VembIeeeTest, TransmitTypesForceTheLinkAndFeedFrames)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(FespoBus);
    ASSERT_NE(node, nullptr);
    const uint64_t before = Counter("gemra.lan.tx_frames");
    EXPECT_EQ(Once(node, 12), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.lan.tx_frames") - before, 1u);

    // The run without transmit holds the same type and sends nothing. The M88 PHY's own
    // 100 Mb/s sequence forces 100 Mb/s; type 1 forces 10 Mb/s half duplex.
    const uint64_t held = Counter("gemra.lan.tx_frames");
    EXPECT_EQ(Hold(node, 12, [&] { EXPECT_EQ(Phy(FespoBus, 0), 0x2000u); }, true), KEL_SUCCESS);
    EXPECT_TRUE(LastHeld);
    EXPECT_EQ(Counter("gemra.lan.tx_frames"), held);
    EXPECT_EQ(Hold(
                  node, 1,
                  [&] { EXPECT_EQ(Phy(FespoBus, 0) & 0x3140, 0x0000u) << "10 Mb/s half duplex, autonegotiation off"; },
                  true),
              KEL_SUCCESS);
    EXPECT_NE(Phy(FespoBus, 0) & 0x1000, 0u) << "autonegotiation back on after the stop";
}

// The windowed PHY family gets no generic settings: its transmit types send nothing, and
// type 7 is not offered.
TEST_F(VembIeeeTest, WindowedPhyTypesSendNothing)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(FetruBus);
    ASSERT_NE(node, nullptr);
    const uint64_t before = Counter("gemra.lan.tx_frames");
    for (const uint32_t type : {1u, 12u}) {
        EXPECT_EQ(Once(node, type), KEL_SUCCESS) << type;
    }
    EXPECT_EQ(Counter("gemra.lan.tx_frames"), before);
}

// The stop flag of a run that the driver channel raises once enough frames left the port,
// so that a run on the test's own thread feeds a known few frames.
struct FrameCountStop {
    static inline uint32_t Flag = 0;
    static inline uint64_t Until = 0;
    static inline VORN_PLATFORM Table{};
    static void Arm(uint64_t Frames)
    {
        Flag = 0;
        Until = Frames;
        Table = *SimGetBuiltInPlatform();
        Table.MgmtUserCallbackInvoke = [](vmk_MgmtUserHandle Handle, uint64_t Instance, uint32_t Callback, void* First,
                                          void* Second) {
            if (sim::CurrentSession()->Counters["gemra.lan.tx_frames"] >= Until) {
                Flag = 1;
            }
            return SimGetBuiltInPlatform()->MgmtUserCallbackInvoke(Handle, Instance, Callback, First, Second);
        };
        VornSetPlatformForTesting(&Table);
    }
    ~FrameCountStop() { VornSetPlatformForTesting(nullptr); }
};

// A random payload is built again after every frame sent; any other pattern sends the
// same buffer again.
TEST_F(VembIeeeTest, RandomPayloadIsRebuiltAfterEverySend)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) { Host.WireCapture = "ieee.capture"; });
    VEMB_ADAPTER_NODE* node = Open(FespoBus);
    ASSERT_NE(node, nullptr);
    for (const uint32_t type : {5u, 1u}) {
        SCOPED_TRACE(type);
        std::filesystem::remove(Directory / "ieee.capture");
        FrameCountStop stop;
        stop.Arm(Counter("gemra.lan.tx_frames") + 3);
        EXPECT_EQ(VembRunIeeeTest(node, type, 0, 0, 0, &FrameCountStop::Flag), KEL_SUCCESS);
        std::ifstream capture(Directory / "ieee.capture");
        std::vector<std::string> frames;
        for (std::string line; std::getline(capture, line);) {
            if (line.find(" tx ") != std::string::npos) {
                frames.push_back(line.substr(line.find(" tx ") + 4));
            }
        }
        ASSERT_GE(frames.size(), 3u);
        EXPECT_EQ(frames[0].size(), 2 * 1500u);
        for (size_t index = 1; index < frames.size(); index++) {
            if (type == 5) {
                EXPECT_NE(frames[index], frames[index - 1]) << index;
            } else {
                EXPECT_EQ(frames[index], frames[0]) << index;
            }
        }
    }
}

// The windowed PHYs: the common window steps and the type's own, and the stop that clears
// each identifier's set-up addresses a+1 and c+1 again; an identifier without addresses is
// refused without a window write.
TEST_F(VembIeeeTest, WindowedPhysTakeTheirSequenceThroughTheWindow)
{
    auto window = [&](uint16_t Address) {
        uint16_t value = 0;
        std::string error;
        EXPECT_TRUE(sim::GemraVisitDevice(Session(), Device(FetruBus), &error, [&](sim::SimDeviceVisit& V) {
            value = sim::GemraPhyWindowRegister(V, Address);
        })) << error;
        return value;
    };
    Start();
    VEMB_ADAPTER_NODE* node = Open(FetruBus);
    ASSERT_NE(node, nullptr);
    // a 0x280E, b 0x2810, c 0x888A, s 0x2817.
    EXPECT_EQ(Hold(node, 1,
                   [&] {
                       EXPECT_EQ(window(0x280E), 1u);
                       EXPECT_EQ(window(0x2810), 1u);
                       EXPECT_EQ(window(0x280F), 4u);
                       EXPECT_EQ(window(0x2817), 0x05CAu);
                       EXPECT_EQ(window(0x888A), 0u);
                       EXPECT_EQ(window(0x940E), 1u);
                       EXPECT_EQ(window(0x9410), 3u);
                   }),
              KEL_SUCCESS);
    EXPECT_EQ(window(0x280F), 0u);
    EXPECT_EQ(Hold(node, 10, [&] { EXPECT_EQ(window(0x888B), 3u); }), KEL_SUCCESS);
    EXPECT_EQ(window(0x888B), 0u);
    Restart();

    Start(FetruBus, 0x015403B0);
    node = Open(FetruBus);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Hold(node, 10, [&] { EXPECT_EQ(window(0x38B5), 3u); }), KEL_SUCCESS);
    EXPECT_EQ(window(0x38B5), 0u);
    EXPECT_EQ(window(0x180F), 0u);
    EXPECT_EQ(window(0), 0u) << "the stop writes no address of its own";
    Restart();

    Start(FetruBus, 0x015400B0);
    node = Open(FetruBus);
    ASSERT_NE(node, nullptr);
    const uint64_t writes = Counter("gemra.phy.window_writes");
    EXPECT_EQ(Once(node, 10), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.phy.window_writes"), writes);
}

// Type 7 is refused after the common steps on the MDI-control and windowed families: no
// frame is fed although the generic settings ask for them.
TEST_F(VembIeeeTest, TypeSevenIsRefusedOnTwoFamilies)
{
    for (const uint32_t id : {0x004DD040u, 0x015403A0u}) {
        SCOPED_TRACE(id);
        Start(FespoBus, id);
        VEMB_ADAPTER_NODE* node = Open(FespoBus);
        ASSERT_NE(node, nullptr);
        const uint64_t frames = Counter("gemra.lan.tx_frames");
        EXPECT_EQ(Once(node, 7), KEL_SUCCESS);
        EXPECT_EQ(Counter("gemra.lan.tx_frames"), frames);
        Restart();
    }
}

// The vosh PHY's transmit tests go through MMD device 31, each register by the four writes
// of registers 13 and 14 with 10 ms after each.
TEST_F(VembIeeeTest, VoshPhyTakesItsTransmitTestThroughMmdWrites)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(JeskoBus);
    ASSERT_NE(node, nullptr);
    const uint64_t start = KelGetTimeNanoseconds();
    EXPECT_EQ(Hold(
                  node, 1,
                  [&] {
                      // Seven registers of four writes, 10 ms each, and the generic settings' 250 ms.
                      EXPECT_GE(KelGetTimeNanoseconds() - start, (7 * 4 * 10 + 250) * 1000000ull);
                      EXPECT_EQ(Phy(JeskoBus, 0), 0x0100u);
                      EXPECT_EQ(Phy(JeskoBus, 13), 0x401Fu) << "device 31 with the data function";
                      EXPECT_EQ(Phy(JeskoBus, 14), 1u) << "the last register's value";
                  },
                  true),
              KEL_SUCCESS);
    EXPECT_NE(Phy(JeskoBus, 0) & 0x1000, 0u) << "autonegotiation back on after the stop";
}

// The wosk PHY takes its own register-18 step before the 1000BASE-T mode.
TEST_F(VembIeeeTest, WoskPhyHoldsItsGigabitMode)
{
    Start(FespoBus, 0x02A80380);
    VEMB_ADAPTER_NODE* node = Open(FespoBus);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Hold(node, 17, [&] { EXPECT_EQ(Phy(FespoBus, 9) & 0xFF00, 0x5B00u); }), KEL_SUCCESS);
    EXPECT_EQ(Phy(FespoBus, 9) & 0xE000, 0u);
}

// Module 3's serial patterns: the test control, test bits and the two pattern registers,
// written back together; the stop takes the pattern out of 0x42A0 and 0x42B8 again.
TEST_F(VembIeeeTest, ModuleThreeSerialPatternsFillTheTestRegisters)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(PavilBus);
    ASSERT_NE(node, nullptr);
    struct Case {
        uint32_t Type;
        uint32_t Bits;  // 0x42B8 bits 31:29
        uint32_t Low, High;
    };
    for (const Case c : {Case{53, 7, 0, 0}, Case{54, 6, 0, 0}, Case{55, 4, 0x307C1F07, 0x307},
                         Case{64, 4, 0x00FFFFFF, 0xFFF}, Case{67, 4, 0x0FAC14FA, 0x305}}) {
        SCOPED_TRACE(c.Type);
        SetTolvaRegister(PavilBus, 0x42C4, 0);
        SetTolvaRegister(PavilBus, 0x42C8, 0);
        EXPECT_EQ(Hold(node, c.Type,
                       [&] {
                           EXPECT_EQ(TolvaRegister(PavilBus, 0x42A0) & 1, 1u);
                           EXPECT_EQ(TolvaRegister(PavilBus, TestBits) >> 29, c.Bits);
                           EXPECT_EQ(TolvaRegister(PavilBus, 0x42C4), c.Low);
                           EXPECT_EQ(TolvaRegister(PavilBus, 0x42C8), c.High);
                       }),
                  KEL_SUCCESS);
        EXPECT_EQ(TolvaRegister(PavilBus, 0x42A0) & 1, 0u);
        EXPECT_EQ(TolvaRegister(PavilBus, TestBits) >> 29, 0u);
    }
    // The caller's pattern words of type 68.
    EXPECT_EQ(Hold(
                  node, 68,
                  [&] {
                      EXPECT_EQ(TolvaRegister(PavilBus, 0x42C4), 0x12345678u);
                      EXPECT_EQ(TolvaRegister(PavilBus, 0x42C8), 0x9Au);
                  },
                  true, 0x12345678, 0x9A),
              KEL_SUCCESS);
}

// The 10GBASE-T test modes: the rate-select fields first, then the mode ORed into 1.0x84;
// the stop keeps only its low bits. Types 1-9 are not offered: the run without transmit
// stops at once.
TEST_F(VembIeeeTest, ModuleThreeTenGigabitModesSetRateSelectThenMode)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(PemraBus);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Hold(node, 31,
                   [&] {
                       EXPECT_EQ(TolvaPhy(PemraBus, 7, 0xC400) & 0x0C00, 0x0400u);
                       EXPECT_EQ(TolvaPhy(PemraBus, 1, 0xC412) & 0xC000, 0x8000u);
                       EXPECT_EQ(TolvaPhy(PemraBus, 1, 0x84) & 0xE000, 0x2000u);
                   }),
              KEL_SUCCESS);
    EXPECT_EQ(TolvaPhy(PemraBus, 1, 0x84) & 0xFC00, 0u);
    for (const uint32_t type : {30u, 41u, 52u}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Hold(node, type, [&] { EXPECT_EQ(TolvaPhy(PemraBus, 1, 0x84) & 0xFC00, 0xE000u); }), KEL_SUCCESS);
    }
    EXPECT_EQ(Hold(node, 47, [&] {
                  EXPECT_EQ(TolvaPhy(PemraBus, 7, 0xC400) & 0x0C00, 0x0800u);
                  EXPECT_EQ(TolvaPhy(PemraBus, 1, 0xC412) & 0xC000, 0x4000u);
              }),
              KEL_SUCCESS);
    EXPECT_EQ(Hold(node, 24,
                   [&] {
                       std::string shown;
                       std::string error;
                       EXPECT_TRUE(sim::VisitTolvaDevice(
                           Session(), Device(PemraBus),
                           [&](sim::SimDeviceVisit& V) { shown = sim::TolvaTestModeText(V); }, &error));
                       EXPECT_EQ(shown, "      test mode: 10GBASE-T 1.0x84 = 0x8800\n");
                   }),
              KEL_SUCCESS);
    // 1000BASE-T mode 2 through 29.0xC501.
    EXPECT_EQ(Hold(node, 17, [&] { EXPECT_EQ(TolvaPhy(PemraBus, 29, 0xC501) >> 13, 2u); }), KEL_SUCCESS);
    EXPECT_EQ(TolvaPhy(PemraBus, 29, 0xC501) >> 13, 0u);

    EXPECT_EQ(Hold(node, 5, {}, true), KEL_SUCCESS);
    EXPECT_FALSE(LastHeld);
    // Types 10-14 write the rate select and are still refused on this generation.
    EXPECT_EQ(Hold(node, 12, {}, true), KEL_SUCCESS);
    EXPECT_FALSE(LastHeld);
    EXPECT_EQ(TolvaPhy(PemraBus, 29, 0xC501) & 3, 0u) << "the stop takes the rate select out again";
}

// Module 5's serial block: a fixed pattern's length, words and load bits, a PRBS selection,
// the port-control patterns; the stop clears pattern, lane enable and port control again.
TEST_F(VembIeeeTest, ModuleFiveSerialPatternsLoadTheBlockBehindTheWindow)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(QorvBus);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Hold(node, 55,
                   [&] {
                       EXPECT_EQ(Serial(0x989C) >> 12 & 0xF, 5u);
                       const std::vector<uint32_t> words = {Serial(0x980C), Serial(0x9810), Serial(0x9814),
                                                            Serial(0x9818), Serial(0x981C), Serial(0x9820)};
                       EXPECT_EQ(words, (std::vector<uint32_t>{0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07,
                                                               0xC1F07C1F, 0}));
                       EXPECT_EQ(Serial(0x9838) & 0x41, 0x40u) << "fixed words, generator off";
                       EXPECT_EQ(Serial(0x98A0) & 0x7, 1u);
                       EXPECT_EQ(Serial(0x9808) & 0xFF, 0xFFu);
                       std::string shown;
                       EXPECT_TRUE(sim::QorvVisit(Session(), Device(QorvBus), [&](sim::SimDeviceVisit& V) {
                           shown = sim::SimQorvSerialPatternText(V);
                       }));
                       EXPECT_EQ(shown, "      serial pattern: fixed, 5 words 07c1f07c 1f07c1f0 7c1f07c1 f07c1f07 "
                                        "c1f07c1f\n");
                   }),
              KEL_SUCCESS);
    EXPECT_EQ(Serial(0x989C) >> 12 & 0xF, 0u);
    EXPECT_EQ(Serial(0x9808) & 0xFFFFFF, 0u);
    EXPECT_EQ(Serial(0x98A0) & 1, 0u);

    EXPECT_EQ(Hold(node, 60, [&] { EXPECT_EQ(Serial(0x9838) & 0xFD, 0x45u) << "PRBS selection 1, bits 7:5 = 2"; }),
              KEL_SUCCESS);
    EXPECT_EQ(Serial(0x9838) & 0xE1, 0u);
    EXPECT_EQ(Hold(node, 53, [&] { EXPECT_EQ(Serial(0xC100) >> 24, 0xE0u); }), KEL_SUCCESS);
    EXPECT_EQ(Serial(0xC100) >> 29, 0u);

    // Type 68 from the run without transmit has no pattern length: only the words and the
    // port control are cleared.
    EXPECT_EQ(Hold(
                  node, 68,
                  [&] {
                      EXPECT_EQ(Serial(0x980C), 0u);
                      EXPECT_EQ(Serial(0x989C) >> 12 & 0xF, 0u);
                      EXPECT_EQ(Serial(0x9838) & 0x40, 0u);
                  },
                  true, 0x11111111, 0x22222222),
              KEL_SUCCESS);
    EXPECT_TRUE(LastHeld);
}

// The I2C PHY of a platform serial interface takes the type's write list; its stop reloads
// it. Each ownership flag the accesses skip is put back right after, so later PHY accesses
// of the adapter take the firmware's ownership again.
TEST_F(VembIeeeTest, I2cPhyTakesItsWriteListAndTheOwnershipFlagsComeBack)
{
    StartHost(DiagnosticOsFlags, {}, "qorv_phy");
    VEMB_ADAPTER_NODE* node = Open(InPhiBus);
    ASSERT_NE(node, nullptr);
    const KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
    const size_t before = I2cPhyWrites(InPhiBus).size();
    const std::vector<std::pair<uint16_t, uint16_t>> type59 = {
        {0x12B4, 0x0259}, {0x1298, 0x0B84}, {0x1298, 0x0B04}, {0x1892, 0x0022}, {0x1896, 0x2040},
        {0x1896, 0x2041}, {0x188E, 0x0018}, {0x188E, 0x0019}, {0x1892, 0x0022}};
    EXPECT_EQ(Hold(node, 59,
                   [&] {
                       const auto log = I2cPhyWrites(InPhiBus);
                       ASSERT_GE(log.size(), before);
                       EXPECT_EQ(std::vector(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()), type59);
                   }),
              KEL_SUCCESS);
    const auto log = I2cPhyWrites(InPhiBus);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), (std::pair<uint16_t, uint16_t>{0x000D, 0xDEAD}));
    EXPECT_EQ(handle->ExternalPhy.FlashOwned, 0);
    EXPECT_EQ(handle->ExternalPhy.InterfaceOwnership, 0);
}

// Without a PHY at either I2C address the set-up takes the next choice: the sideband set-up
// of the platform serial interface (set A, port 0 for function 0).
TEST_F(VembIeeeTest, WithoutAnI2cPhyTheSidebandSetUpRuns)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == InPhiBus) {
                function.Qorv.Link.ExternalPhy = 0;
            }
        }
    }, "qorv_phy");
    VEMB_ADAPTER_NODE* node = Open(InPhiBus);
    ASSERT_NE(node, nullptr);
    Hold(node, 55, [&] {
        EXPECT_EQ(QorvSideband(InPhiBus, 0x420C, 0), 0x40048400u);
        EXPECT_NE(QorvSideband(InPhiBus, 0x4224, 0) & 0x00400000, 0u);
        EXPECT_EQ(QorvSideband(InPhiBus, 0x4E50, 0) & 0x2914, 0x2900u);
        EXPECT_EQ(QorvSideband(InPhiBus, 0x4EA8, 0), 0x07C1F07Cu);
        EXPECT_EQ(QorvSideband(InPhiBus, 0x4EB8, 0), 0xC1F07C1Fu);
        EXPECT_EQ(QorvSideband(InPhiBus, 0x4EBC, 0), 0u);
    });
}

// Devices 0x15AA: the stop takes back what the sideband set-up writes on its set (test
// bits of R4, RA bit 24, RB, L bit 8, M, the pattern words, R1 bit 21) and clears the
// port-2 test bits, leaving the sets' other bits alone.
TEST_F(VembIeeeTest, Device15AAStopUndoesTheSidebandSetUp)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == PenkoEmBus && function.Device == 0) {
                function.DeviceId = 0x15AA;
            }
        }
    });
    VEMB_ADAPTER_NODE* node = Open(PenkoEmBus);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->PciDevice.DeviceID, 0x15AA);
    const sim::SimFunction& port = Device(PenkoEmBus);
    auto visit = [&](const std::function<void(sim::SimDeviceVisit&)>& Do) {
        std::string error;
        EXPECT_TRUE(sim::VisitTolvaDevice(Session(), port, Do, &error)) << error;
    };
    struct Word {
        uint32_t Target, Register, Before, After;
    };
    const Word words[] = {
        {0, 0x4E50, 0x2917 | 0x40, 0x40},    // R4: test bits out, bit 6 kept
        {0, 0x4E08, 0x01000003, 0x00000003},  // RA bit 24
        {0, 0x4E3C, 0x0000017F, 0x00000100},  // RB's low seven bits
        {0, 0x4264, 0x00000101, 0x00000001},  // L bit 8
        {0, 0x4294, 0x00120100, 0},           // M
        {0, 0x4EA8, 0x07C1F07C, 0},           // the first pattern word
        {0, 0x4224, 0x00200001, 0x00000001},  // R1 bit 21
        {2, 0x0104, 0x8F000800, 0},           // the port-2 test bits
        {2, 0x010C, 0xF00003FF, 0},
        {2, 0x006C, 1, 0},
    };
    visit([&](sim::SimDeviceVisit& V) {
        for (const Word& word : words) {
            sim::SetPenkoEmInternalPhyRegister(V, word.Target, word.Register, word.Before);
        }
    });
    uint32_t stop = 1;
    EXPECT_EQ(VembRunIeeeTestUntilStopped(node, 0, 0, 0, &stop), KEL_SUCCESS);
    visit([&](sim::SimDeviceVisit& V) {
        for (const Word& word : words) {
            EXPECT_EQ(sim::PenkoEmInternalPhyRegister(V, word.Target, word.Register), word.After)
                << std::hex << word.Target << " " << word.Register;
        }
    });
}

// What a port holds of the test modes, as its simulated device and the public reads show
// it: the registers the set-ups write and the show lines of a held mode or pattern.
struct PortState {
    std::vector<uint32_t> Words;
    std::string Shown;
    bool operator==(const PortState&) const = default;
};
std::ostream& operator<<(std::ostream& Out, const PortState& State)
{
    Out << std::hex;
    for (const uint32_t word : State.Words) {
        Out << word << " ";
    }
    return Out << "'" << State.Shown << "'";
}

// Which registers a port's set-up reaches.
enum class Reach { CopperPhy, SerialAndPhy, Retimer, Sideband, SerialBlock };

class VembIeeeStopTest : public VembIeeeTest {
protected:
    PortState StateOf(Reach What, VEMB_ADAPTER_NODE* Node, const sim::SimFunction& At)
    {
        PortState state;
        std::vector<uint32_t>& words = state.Words;
        const KEL_ADAPTER_HANDLE h = Node->AdapterHandle;
        std::string error;
        if (What == Reach::CopperPhy) {
            EXPECT_TRUE(sim::GemraVisitDevice(Session(), At, &error, [&](sim::SimDeviceVisit& V) {
                for (const uint8_t reg : {0, 4, 9, 16, 26}) {
                    words.push_back(sim::GemraPhyRegister(V, 0, reg));
                }
                state.Shown = sim::GemraPhyTestModeText(V);
            })) << error;
            KEL_LINK_SETTINGS link{};
            link.Size = sizeof(link);
            EXPECT_EQ(KelGetLinkSettings(h, &link), KEL_SUCCESS);
            words.insert(words.end(), {link.AutoNegEnabled, link.AutoNegAdvertisedSpeedDuplex, link.ForcedSpeedDuplex,
                                       link.LoopbackMode});
            return state;
        }
        if (What == Reach::SerialBlock) {
            std::vector<uint32_t> addresses = {0x9808, 0x9838, 0x989C, 0x98A0, 0xC100};
            for (uint32_t word = 0; word < 10; word++) {
                addresses.push_back(0x980C + 4 * word);
            }
            for (uint32_t lane = 0; lane < 8; lane++) {
                addresses.insert(addresses.end(), {lane * 0x1000 + 0xA04, lane * 0x1000 + 0x814});
            }
            EXPECT_TRUE(sim::QorvVisit(Session(), At, [&](sim::SimDeviceVisit& V) {
                for (const uint32_t address : addresses) {
                    words.push_back(sim::SimQorvSerialRegister(V, address));
                }
                state.Shown = sim::SimQorvSerialPatternText(V);
            }));
            uint16_t mode = 0;
            EXPECT_EQ(KelReadPhyRegister16Ex(h, 1, 0x84, &mode), KEL_SUCCESS);
            words.push_back(mode);
            return state;
        }
        // Module 3: the test and pattern registers, the serial block's paged registers, the
        // PHY's test-mode registers where it has a PHY, the retimer or the side-band set.
        for (const uint32_t offset : {0x42A0u, 0x42B8u, 0x42C4u, 0x42C8u, 0x42F0u}) {
            uint32_t value = 0;
            EXPECT_TRUE(sim::TolvaAccessRegister(Session(), At, false, offset, &value));
            words.push_back(value);
        }
        for (const auto& [page, reg] : {std::pair{3u, 0x00u}, {1u, 0x03u}, {2u, 0x13u}, {1u, 0x1Eu}}) {
            uint8_t value = 0;
            KelReadPagedRegister(h, page, reg, &value);
            words.push_back(value);
        }
        EXPECT_TRUE(sim::VisitTolvaDevice(
            Session(), At,
            [&](sim::SimDeviceVisit& V) {
                for (const auto& [mmd, reg] : {std::pair<uint8_t, uint16_t>{1, 0x84}, {7, 0xC400}, {1, 0xC412},
                                               {29, 0xC501}, {30, 0x013B}}) {
                    uint16_t value = 0;
                    words.push_back(sim::TolvaPhyStored(V, sim::SimMdioKey(mmd, reg), &value) ? value : 0xFFFFFFFF);
                }
                if (What == Reach::Retimer) {
                    for (const uint16_t reg : {0x12B4, 0x1298, 0x1892, 0x1896, 0x1898, 0x1899, 0x189A, 0x189B, 0x189C,
                                               0x188E}) {
                        words.push_back(sim::PenkoEmRetimerRegister(V, reg));
                    }
                } else if (What == Reach::Sideband) {
                    std::vector<uint32_t> set = {0x420C, 0x4224, 0x4264, 0x4294, 0x4E08, 0x4E3C, 0x4E50};
                    for (uint32_t word = 0; word < 11; word++) {
                        set.push_back(0x4EA8 + 4 * word);
                    }
                    for (const uint32_t reg : set) {
                        words.push_back(sim::PenkoEmInternalPhyRegister(V, 0, reg));
                    }
                }
                state.Shown = sim::TolvaTestModeText(V);
            },
            &error))
            << error;
        return state;
    }
};

// A test mode ends with the port as the set-up found it: the copper PHY's registers and the
// link it forced, the serial patterns of Penko and of a TN PHY's port, the retimer of 0x15AC,
// the side-band sets of the embedded boards without a retimer and module 5's serial block;
// while the mode is held the port differs, and after the stops a link test passes.
TEST_F(VembIeeeStopTest, TheStopPutsThePortBackAsTheSetUpFoundIt)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint8_t DeviceNumber;
        uint16_t DeviceId;  // 0: the host's own
        Reach What;
        std::vector<uint32_t> Types;
    };
    const Case cases[] = {
        {"module 0, the M88 PHY", FespoBus, 0, 0, Reach::CopperPhy, {1, 12, 16}},
        {"Penko", PenkoBus, 0, 0, Reach::SerialAndPhy, {55, 59, 62, 16, 21, 12}},
        {"a TN PHY's port", PavekBus, 0, 0x10C8, Reach::SerialAndPhy, {55, 60, 16, 21}},
        {"0x15AC, its retimer", PenkoEmBus, 0, 0, Reach::Retimer, {57, 59, 62}},
        {"0x15C4, a 0x30006 board", PenkoEmBus, 1, 0x15C4, Reach::Sideband, {55, 57, 60}},
        {"0x15AB, a 0x30005 board", PenkoEmBus, 0, 0x15AB, Reach::Sideband, {56, 57, 59}},
        {"module 5", QorvBus, 0, 0, Reach::SerialBlock, {21, 55, 60, 53}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (c.DeviceId != 0 && function.Bus == c.Bus && function.Device == c.DeviceNumber) {
                    function.DeviceId = c.DeviceId;
                }
            }
        });
        VEMB_ADAPTER_NODE* node = Open(c.Bus, 0, c.DeviceNumber);
        ASSERT_NE(node, nullptr);
        const sim::SimFunction& at = *Session().Host.FindFunction(0, c.Bus, c.DeviceNumber, 0);
        for (const uint32_t type : c.Types) {
            SCOPED_TRACE(type);
            const PortState before = StateOf(c.What, node, at);
            PortState held;
            EXPECT_EQ(Hold(node, type, [&] { held = StateOf(c.What, node, at); }, true), KEL_SUCCESS);
            EXPECT_TRUE(LastHeld);
            EXPECT_NE(held, before) << "the type changes the port";
            EXPECT_EQ(StateOf(c.What, node, at), before);
        }
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, LinkTest, &result, nullptr, nullptr), KEL_SUCCESS);
        Restart();
    }
}

// Set-ups called one after another before a stop: the stop still puts back what the first
// found, not what an earlier set-up left.
TEST_F(VembIeeeStopTest, SetUpsBeforeOneStopEndAsTheFirstFoundThePort)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(PenkoBus);
    ASSERT_NE(node, nullptr);
    const sim::SimFunction& at = Device(PenkoBus);
    const PortState before = StateOf(Reach::SerialAndPhy, node, at);
    for (const uint32_t type : {59u, 21u, 62u, 55u}) {
        VEMB_IEEE_TEST_SETTINGS settings{};
        EXPECT_EQ(IeeeSetupTest(node, type, &settings), KEL_SUCCESS) << type;
    }
    EXPECT_NE(StateOf(Reach::SerialAndPhy, node, at), before);
    EXPECT_EQ(IeeeStopTest(node), KEL_SUCCESS);
    EXPECT_EQ(StateOf(Reach::SerialAndPhy, node, at), before);
    uint32_t result = 0;
    EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, LinkTest, &result, nullptr, nullptr), KEL_SUCCESS);
}

// Each 10GBASE-T type holds its own value in 1.0x84, whatever type ran before it, on the
// PHYs outside the family whose stop always cleared it.
TEST_F(VembIeeeStopTest, TenGigabitModesDoNotAddUp)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
    };
    for (const Case& c : {Case{"a TN PHY's port", PavekBus, 0x10C8}, Case{"module 5", QorvBus, 0}}) {
        SCOPED_TRACE(c.Name);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (c.DeviceId != 0 && function.Bus == c.Bus) {
                    function.DeviceId = c.DeviceId;
                }
            }
        });
        VEMB_ADAPTER_NODE* node = Open(c.Bus);
        ASSERT_NE(node, nullptr);
        auto mode = [&] {
            uint16_t value = 0;
            EXPECT_EQ(KelReadPhyRegister16Ex(node->AdapterHandle, 1, 0x84, &value), KEL_SUCCESS);
            return value & 0xFC00u;
        };
        for (const auto& [type, value] : {std::pair{21u, 0x4000u}, {20u, 0x2000u}, {23u, 0x8400u}, {22u, 0x6000u}}) {
            SCOPED_TRACE(type);
            EXPECT_EQ(Hold(node, type, [&] { EXPECT_EQ(mode(), value); }, true), KEL_SUCCESS);
            EXPECT_EQ(mode(), 0u);
        }
        Restart();
    }
}

// The set-up, the transmit engine and the generic settings answer a missing node, adapter,
// settings record or stop flag with 1, as the stop does, and touch nothing; the port then
// runs a test as before.
TEST_F(VembIeeeTest, EntryPointsAnswerAMissingArgument)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(FespoBus);
    ASSERT_NE(node, nullptr);
    VEMB_ADAPTER_NODE released = *node;
    released.AdapterHandle = nullptr;
    VEMB_IEEE_TEST_SETTINGS settings{};
    settings.TransmitMode = 3;
    uint32_t stop = 1;
    const uint16_t control = Phy(FespoBus, 0);
    const uint64_t frames = Counter("gemra.lan.tx_frames");
    for (VEMB_ADAPTER_NODE* missing : {static_cast<VEMB_ADAPTER_NODE*>(nullptr), &released}) {
        EXPECT_EQ(IeeeSetupTest(missing, 1, &settings), KEL_INVALID_PARAMETER);
        EXPECT_EQ(IeeeTransmitReceive(missing, &settings, &stop), KEL_INVALID_PARAMETER);
        EXPECT_EQ(GenericSetupIeeeTest(missing, 1, &settings), KEL_INVALID_PARAMETER);
        EXPECT_EQ(IeeeSetupFastEthernetTest(missing, 1, &settings), KEL_INVALID_PARAMETER);
        EXPECT_EQ(IeeeStopFastEthernetTest(missing), KEL_INVALID_PARAMETER);
        EXPECT_EQ(IeeeStopTest(missing), KEL_INVALID_PARAMETER);
    }
    EXPECT_EQ(IeeeSetupTest(node, 1, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(IeeeTransmitReceive(node, nullptr, &stop), KEL_INVALID_PARAMETER);
    EXPECT_EQ(IeeeTransmitReceive(node, &settings, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(GenericSetupIeeeTest(node, 1, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(IeeeSetupFastEthernetTest(node, 1, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Phy(FespoBus, 0), control);
    EXPECT_EQ(Counter("gemra.lan.tx_frames"), frames);
    EXPECT_EQ(Hold(node, 16, [&] { EXPECT_EQ(Phy(FespoBus, 9) >> 13, 1u); }), KEL_SUCCESS);
}

// The serial link's quality figure: the sampler's count and amplitude of a port with link
// give 10 log10((5a)^2 / count / 6.25) back; without the sampler's count, or without link,
// there is no figure.
TEST_F(VembIeeeTest, SerialLinkQualityComesFromTheSampler)
{
    // a = 20 and a count of 10000 (the figure's own logarithm, to a hundredth).
    EXPECT_NEAR(10 * IeeeLog10(100.0 * 100.0 / 10000 / 6.25), -7.96, 0.01);
    struct Case {
        uint32_t Knob;
        bool Link;
        KEL_STATUS Status;
        double Figure;
    };
    for (const Case c : {Case{250, true, KEL_SUCCESS, 25.0}, Case{35, true, KEL_SUCCESS, 3.5},
                         Case{0, true, 0xC86A2006, 0}, Case{250, false, 0xC86A2008, 0}}) {
        SCOPED_TRACE(c.Knob);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == PavilBus) {
                    function.Tolva.Present = true;
                    function.Tolva.SerialLinkSnr = c.Knob;
                    function.LinkUp = c.Link;
                }
            }
        });
        VEMB_ADAPTER_NODE* node = Open(PavilBus);
        ASSERT_NE(node, nullptr);
        double figure = 0;
        EXPECT_EQ(IeeeGetSerialLinkQuality(node, &figure), c.Status);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_NEAR(figure, c.Figure, 0.05);
        }
        Restart();
    }
}

}  // namespace
}  // namespace vemb_ieee_test
