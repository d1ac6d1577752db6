// The one simulated wire of all four families, through the library's transmit and receive
// dispatchers on adapters opened for transmit/receive in diagnostic-driver mode: cables
// between ports of different families, each port's fault knobs and the host's counted
// ones, the capture file, and what each family's device does to the frames it sends and
// takes (VLAN tags, checksums, segments) as the library reads them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelslotrecords.h"
#include "sim/core/frame_checksum.h"
#include "sim/core/wire.h"
#include "sim/gemra/gemra_hardware_lan.h"
#include "sim/sim_json_fields.h"
#include "tests/unit/sim_adapter_fixture.h"

namespace sim_wire_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t TxRxInit = 0x80000000;

// The ports the tests use, one of each family in the mixed host.
enum class Family { Gemra, Tolva, Qorv, Uvo };
struct PortRow {
    Family Of;
    uint8_t Bus;
    const char* Address;
};
constexpr PortRow Fetru = {Family::Gemra, 0x15, "0000:15:00.0"};
constexpr PortRow Pemra = {Family::Tolva, 0x13, "0000:13:00.0"};
constexpr PortRow Qorv = {Family::Qorv, 0x5e, "0000:5e:00.0"};
constexpr PortRow Uvo = {Family::Uvo, 0x3b, "0000:3b:00.0"};
constexpr uint8_t UvoTenGigabitLane = 4;  // the module-7 firmware's lane speed code of 10 Gb/s

// A broadcast frame of Length bytes counting up from Fill, with a local EtherType.
std::vector<uint8_t> Frame(size_t Length, uint8_t Fill)
{
    std::vector<uint8_t> frame(Length);
    for (size_t i = 0; i < Length; i++) {
        frame[i] = static_cast<uint8_t>(Fill + i);
    }
    std::fill_n(frame.begin(), 6, 0xFF);
    frame[12] = 0x88;
    frame[13] = 0xB5;
    return frame;
}

// A broadcast IPv4 and TCP frame with Payload bytes after its headers, checksums zero.
std::vector<uint8_t> TcpFrame(size_t Payload)
{
    std::vector<uint8_t> frame = Frame(54 + Payload, 0x31);
    const uint8_t headers[] = {0x08, 0x00,                                                 // IPv4
                               0x45, 0, static_cast<uint8_t>((40 + Payload) >> 8), static_cast<uint8_t>(40 + Payload),
                               0x12, 0x34, 0x40, 0, 64, 6, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2,  // to 10.0.0.2
                               0x04, 0x01, 0x00, 0x50, 0, 0, 0x01, 0x00, 0, 0, 0, 0,        // sequence 256
                               0x50, 0x18, 0x80, 0x00, 0, 0, 0, 0};                        // PSH, ACK
    std::copy(std::begin(headers), std::end(headers), frame.begin() + 12);
    return frame;
}

uint32_t Sequence(const std::vector<uint8_t>& Frame)
{
    return uint32_t{Frame[38]} << 24 | uint32_t{Frame[39]} << 16 | uint32_t{Frame[40]} << 8 | Frame[41];
}

std::vector<uint8_t> Tagged(std::vector<uint8_t> Frame, uint16_t Tag)
{
    const uint8_t tag[] = {0x81, 0x00, static_cast<uint8_t>(Tag >> 8), static_cast<uint8_t>(Tag)};
    Frame.insert(Frame.begin() + 12, std::begin(tag), std::end(tag));
    return Frame;
}

class SimWireTest : public simtest::SimAdapterTest {
protected:
    void TearDown() override
    {
        for (KEL_ADAPTER_HANDLE handle : Handles) {
            KelReleaseAdapter(handle);
        }
        Handles.clear();
        SimAdapterTest::TearDown();
    }

    // The mixed host with its preset cables out and A and B joined, the host changed by
    // Change after that. Module 7's port runs 10 Gb/s lanes, a speed the module-5 and
    // module-3 ports advertise too (its 100 Gb/s lanes share a speed with neither).
    void StartCabled(const PortRow& A, const PortRow& B, const std::function<void(sim::SimHost&)>& Change = {})
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Wire.Cable.clear();
            }
            sim::SimUvoDescription& board = Port(Host, Uvo.Address).Uvo;
            board.PortOptions[board.ActiveOption].Lanes[0] = UvoTenGigabitLane;
            ASSERT_TRUE(sim::SimWirePlug(Host, Port(Host, A.Address), B.Address));
            if (Change) {
                Change(Host);
            }
        });
    }
    static sim::SimFunction& Port(sim::SimHost& Of, std::string_view Address)
    {
        return *std::find_if(Of.Functions.begin(), Of.Functions.end(),
                             [&](const sim::SimFunction& F) { return F.Address() == Address; });
    }
    static sim::SimFunction Port(const sim::SimHost& Of, std::string_view Address)
    {
        return Port(const_cast<sim::SimHost&>(Of), Address);
    }
    sim::SimWireKnobs& Knobs(const PortRow& Row) { return Port(Session().Host, Row.Address).Wire; }

    // The port opened for transmit/receive as its family's callers open it, started, with
    // its receive side on (legacy descriptors on modules 0 and 3 unless Advanced).
    KEL_ADAPTER_HANDLE Open(const PortRow& Row, bool Advanced = false)
    {
        const uint32_t flags = Row.Of == Family::Qorv ? 0xF0001000u : Row.Of == Family::Uvo ? TxRxInit | 0x800 : TxRxInit;
        KEL_DEVICE_LOCATION location{};
        EXPECT_TRUE(qorvtest::ScanForFunction(Row.Bus, 0, &location));
        KEL_ADAPTER_HANDLE handle = nullptr;
        EXPECT_EQ(KelInitializeAdapter(location, nullptr, &handle, flags), KEL_SUCCESS);
        if (handle == nullptr) {
            return nullptr;
        }
        Handles.push_back(handle);
        if (Row.Of != Family::Uvo) {  // the module-7 engine starts at initialisation
            EXPECT_EQ(KelStartAdapter(handle), KEL_SUCCESS);
        }
        if (Row.Of == Family::Gemra || Row.Of == Family::Tolva) {
            EXPECT_EQ(KelSetRxDescriptorType(handle, Advanced ? 1 : 0), KEL_SUCCESS);
            EXPECT_EQ(KelSetTxDescriptorType(handle, Advanced ? 1 : 0), KEL_SUCCESS);
            EXPECT_EQ(KelSetCurrentTxQueue(handle, 0), KEL_SUCCESS);
            EXPECT_EQ(KelSetTransmitUnit(handle, true), KEL_SUCCESS);
            EXPECT_EQ(KelSetReceiveUnit(handle, true), KEL_SUCCESS);
        }
        return handle;
    }
    // A port's frames turned round at its MAC: module 0 by its receive control, module 5 by
    // its board's loopback, the others by a link reset into MAC loopback.
    void MacLoopback(const PortRow& Row, KEL_ADAPTER_HANDLE Handle)
    {
        if (Row.Of == Family::Qorv) {
            sim::SimQorvDescription& board = Port(Session().Host, Row.Address).Qorv;
            ASSERT_TRUE(board.Present);
            board.Loopback = 1;
            return;
        }
        if (Row.Of == Family::Gemra) {
            uint32_t control = 0;
            ASSERT_EQ(KelReadMacRegister32(Handle, sim::GEMRA_RCTL, &control), KEL_SUCCESS);
            ASSERT_EQ(KelWriteMacRegister32(Handle, sim::GEMRA_RCTL,
                                            control | sim::GEMRA_RCTL_LOOPBACK_MAC << sim::GEMRA_RCTL_LOOPBACK_SHIFT),
                      KEL_SUCCESS);
            return;
        }
        KEL_LINK_SETTINGS settings{};
        ASSERT_EQ(KelGetLinkSettings(Handle, &settings), KEL_SUCCESS);
        settings.LoopbackMode = 1;
        KEL_LINK_STATE state{};
        ASSERT_EQ(KelResetLink(Handle, &settings, &state), KEL_SUCCESS);
    }
    static void Send(KEL_ADAPTER_HANDLE From, const std::vector<uint8_t>& Frame, const uint32_t* Flags = nullptr)
    {
        ASSERT_EQ(KelTransmitData(From, Frame.data(), static_cast<uint32_t>(Frame.size()), Flags), KEL_SUCCESS);
    }
    // Every frame waiting on the port's receive queue, in order.
    static std::vector<std::vector<uint8_t>> Drain(KEL_ADAPTER_HANDLE On, std::vector<uint32_t>* Flags = nullptr)
    {
        std::vector<std::vector<uint8_t>> frames;
        for (;;) {
            KEL_STATUS status = 0;
            uint32_t flags = 0;
            std::vector<uint8_t> frame = Receive(On, &status, &flags);
            if (status != KEL_SUCCESS) {
                return frames;  // nothing more waits
            }
            frames.push_back(std::move(frame));
            if (Flags != nullptr) {
                Flags->push_back(flags);
            }
        }
    }
    // The packet context of a TCP frame (or of a UDP one) behind an Ethernet and IPv4 header.
    void SetOffloads(KEL_ADAPTER_HANDLE Handle, uint32_t Mode, uint32_t Mss, uint16_t Payload, bool Udp = false)
    {
        KEL_PACKET_CONTEXT_INFO packet{};
        packet.Flags = 0x0003 | 0x0010;
        packet.MacHeaderLength = 14;
        packet.IpHeaderLength = 20;
        packet.IpType = 1;
        packet.L4HeaderLength = Udp ? 8 : 20;
        packet.L4Type = Udp ? 0 : 1;
        packet.TcpHeaderOffset = 34;
        packet.TcpChecksumOffset = Udp ? 40 : 50;
        packet.FixedWord = 10;
        packet.SegmentSize = Mss;
        packet.PayloadLength = Payload;
        ASSERT_EQ(KelUpdatePacketContextInfo(Handle, &packet), KEL_SUCCESS);
        ASSERT_EQ(KelSetOffloadMode(Handle, Mode), KEL_SUCCESS);
    }

    std::vector<KEL_ADAPTER_HANDLE> Handles;
};

// Frames cross cables between ports of different families both ways, byte for byte, and
// nothing comes back to the sender. Each pair shares a speed (module 0's 1 Gb/s port
// shares none with module 7).
TEST_F(SimWireTest, FramesCrossCablesBetweenFamilies)
{
    struct Pair {
        PortRow A;
        PortRow B;
    };
    for (const Pair& pair : {Pair{Qorv, Uvo}, Pair{Fetru, Pemra}, Pair{Uvo, Pemra}, Pair{Pemra, Qorv}}) {
        SCOPED_TRACE(std::string(pair.A.Address) + " - " + pair.B.Address);
        StartCabled(pair.A, pair.B);
        KEL_ADAPTER_HANDLE a = Open(pair.A);
        KEL_ADAPTER_HANDLE b = Open(pair.B);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
            const std::vector<std::vector<uint8_t>> sent = {Frame(60, 1), Frame(1514, 2)};
            for (const std::vector<uint8_t>& frame : sent) {
                Send(from, frame);
            }
            EXPECT_EQ(Drain(to), sent);
            EXPECT_TRUE(Drain(from).empty()) << "the sender does not see its own frames";
        }
        EXPECT_EQ(Counter("wire.frames.cabled"), 4u);
        EXPECT_EQ(Counter("wire.frames.delivered"), 4u);
        TearDown();
        SetUp();
    }
}

// A module-5 port's link follows the far end of its cable whatever its family: down when
// that port has no link or its cable is out, and its frames are then lost.
TEST_F(SimWireTest, AModule5LinkFollowsAFarEndOfAnotherFamily)
{
    StartCabled(Qorv, Uvo);
    KEL_ADAPTER_HANDLE qorv = Open(Qorv);
    KEL_ADAPTER_HANDLE uvo = Open(Uvo);
    ASSERT_NE(uvo, nullptr);
    auto linkUp = [&] {
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        EXPECT_EQ(KelGetLinkState(qorv, &state), KEL_SUCCESS);
        return state.LinkEstablished != 0;
    };
    EXPECT_TRUE(linkUp());
    sim::SimFunction& far = Port(Session().Host, Uvo.Address);
    for (const auto& [what, change] : std::vector<std::pair<const char*, std::function<void(bool)>>>{
             {"no link", [&](bool Down) { far.LinkUp = !Down; }},
             {"unplugged", [&](bool Down) { far.Wire.Unplugged = Down; }}}) {
        SCOPED_TRACE(what);
        change(true);
        EXPECT_FALSE(linkUp());
        const uint64_t lost = Counter("qorv.lan.tx_no_link");
        Send(qorv, Frame(80, 3));
        EXPECT_TRUE(Drain(uvo).empty());
        EXPECT_EQ(Counter("qorv.lan.tx_no_link"), lost + 1);
        change(false);
        EXPECT_TRUE(linkUp());
    }
}

// Each knob of the sending port acts once on the frame it names, on a cable and on a MAC
// loopback alike; without a knob the frames arrive as they were sent. A stray frame comes
// after the frame its knob names.
TEST_F(SimWireTest, EachPortKnobActsOnceOnTheFramesItSends)
{
    const std::vector<std::vector<uint8_t>> sent = {Frame(100, 1), Frame(200, 2), Frame(300, 3)};
    auto flipped = [&](size_t Index, size_t Byte) {
        std::vector<uint8_t> frame = sent[Index];
        frame[Byte] = static_cast<uint8_t>(~frame[Byte]);
        return frame;
    };
    auto stranger = [](bool Broadcast) {
        std::vector<uint8_t> frame(60, 0);
        const uint8_t head[] = {0x02, 0x00, 0x5E, 0x57, 0x00, 0x02, 0x02, 0x00, 0x5E, 0x57, 0x00, 0x01, 0x88, 0xB5};
        std::copy(std::begin(head), std::end(head), frame.begin());
        if (Broadcast) {
            std::fill_n(frame.begin(), 6, 0xFF);
        }
        std::memcpy(frame.data() + 14, "STRAY FRAME", 11);
        return frame;
    };
    struct Case {
        const char* Name;
        std::function<void(sim::SimWireKnobs&)> Set;
        std::vector<std::vector<uint8_t>> Expected;
    };
    const std::vector<Case> cases = {
        {"none", [](sim::SimWireKnobs&) {}, sent},
        {"drop_frame=2", [](sim::SimWireKnobs& K) { K.DropFrame = 2; }, {sent[0], sent[2]}},
        {"corrupt_frame=2:20", [](sim::SimWireKnobs& K) { K.CorruptFrame = 2, K.CorruptByte = 20; },
         {sent[0], flipped(1, 20), sent[2]}},
        {"corrupt_frame=1:5000", [](sim::SimWireKnobs& K) { K.CorruptFrame = 1, K.CorruptByte = 5000; }, sent},
        {"duplicate", [](sim::SimWireKnobs& K) { K.Duplicate = true; },
         {sent[0], sent[0], sent[1], sent[1], sent[2], sent[2]}},
        {"inject_foreign_after=1", [](sim::SimWireKnobs& K) { K.InjectForeignAfter = 1; },
         {sent[0], stranger(false), sent[1], sent[2]}},
        {"inject_broadcast_after=3", [](sim::SimWireKnobs& K) { K.InjectBroadcastAfter = 3; },
         {sent[0], sent[1], sent[2], stranger(true)}},
        {"drop and foreign", [](sim::SimWireKnobs& K) { K.DropFrame = 2, K.InjectForeignAfter = 2; },
         {sent[0], stranger(false), sent[2]}},
    };
    // Cabled from module 5 to module 7, whose port takes frames for any station; looped at
    // module 7's MAC.
    for (bool looped : {false, true}) {
        SCOPED_TRACE(looped ? "looped" : "cabled");
        StartCabled(Qorv, Uvo);
        const PortRow& sender = looped ? Uvo : Qorv;
        KEL_ADAPTER_HANDLE to = Open(Uvo);
        KEL_ADAPTER_HANDLE from = looped ? to : Open(Qorv);
        ASSERT_NE(from, nullptr);
        if (looped) {
            MacLoopback(Uvo, to);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            c.Set(Knobs(sender));
            for (const std::vector<uint8_t>& frame : sent) {
                Send(from, frame);
            }
            EXPECT_EQ(Drain(to), c.Expected);
            const sim::SimWireKnobs after = Knobs(sender);
            EXPECT_EQ(after.DropFrame + after.CorruptFrame + after.CorruptByte + after.InjectForeignAfter +
                          after.InjectBroadcastAfter,
                      0u)
                << "each counted knob acted once";
            Knobs(sender).Duplicate = false;
        }
        TearDown();
        SetUp();
    }
}

// A knob set in the host file counts down with the frames sent, and the host is written
// back with what is left, so that a later run goes on from there.
TEST_F(SimWireTest, AKnobCountsDownInTheHostFile)
{
    StartCabled(Qorv, Uvo, [](sim::SimHost& Host) { Port(Host, Qorv.Address).Wire.DropFrame = 2; });
    KEL_ADAPTER_HANDLE from = Open(Qorv);
    KEL_ADAPTER_HANDLE to = Open(Uvo);
    ASSERT_NE(to, nullptr);
    const std::vector<uint8_t> frame = Frame(90, 8);
    ASSERT_EQ(Port(SavedHost(), Qorv.Address).Wire.DropFrame, 2u) << "opening the ports sent nothing";
    Send(from, frame);
    EXPECT_EQ(Drain(to).size(), 1u);
    EXPECT_EQ(Port(SavedHost(), Qorv.Address).Wire.DropFrame, 1u);
    Send(from, frame);
    EXPECT_TRUE(Drain(to).empty()) << "the second frame is lost";
    EXPECT_EQ(Port(SavedHost(), Qorv.Address).Wire.DropFrame, 0u);
}

// A management controller sharing the port announces itself after the named frame: an
// ARP broadcast from its own address, which no station's own frame resembles.
TEST_F(SimWireTest, AStrayManagementFrameIsTheControllersArpBroadcast)
{
    StartCabled(Qorv, Uvo);
    KEL_ADAPTER_HANDLE from = Open(Qorv);
    KEL_ADAPTER_HANDLE to = Open(Uvo);
    ASSERT_NE(to, nullptr);
    Knobs(Qorv).InjectManagementAfter = 1;
    const std::vector<uint8_t> frame = Frame(128, 7);
    Send(from, frame);
    Send(from, frame);
    const std::vector<std::vector<uint8_t>> got = Drain(to);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], frame);
    EXPECT_EQ(got[2], frame);
    const std::vector<uint8_t>& stray = got[1];
    ASSERT_EQ(stray.size(), 60u);
    const uint8_t head[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x5E, 0x57, 0x00, 0x03, 0x08, 0x06,
                            0x00, 0x01, 0x08, 0x00, 6,    4,    0x00, 0x01, 0x02, 0x00, 0x5E, 0x57, 0x00, 0x03,
                            192,  168,  0,    254};
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), stray.begin())) << "an ARP request from the controller";
    EXPECT_EQ(Counter("wire.frames.injected"), 1u);
}

// The host's counted knobs reach modules 5 and 7 now that they share the wire: a lost
// frame never arrives, and one with a bad CRC stops at the receiving MAC.
TEST_F(SimWireTest, CountedFaultsReachModules5And7)
{
    StartCabled(Qorv, Uvo);
    KEL_ADAPTER_HANDLE qorv = Open(Qorv);
    KEL_ADAPTER_HANDLE uvo = Open(Uvo);
    ASSERT_NE(uvo, nullptr);
    const std::vector<uint8_t> frame = Frame(200, 4);
    Session().Host.Faults.WireDropFrames = 1;
    Send(qorv, frame);
    EXPECT_TRUE(Drain(uvo).empty()) << "lost on the wire";
    Session().Host.Faults.WireBadCrcFrames = 2;
    Send(qorv, frame);
    Send(uvo, frame);
    EXPECT_TRUE(Drain(uvo).empty());
    EXPECT_TRUE(Drain(qorv).empty());
    EXPECT_EQ(Counter("uvo.lan.rx_bad_crc_dropped"), 1u);
    EXPECT_EQ(Counter("qorv.lan.rx_bad_crc_dropped"), 1u);
    Send(qorv, frame);
    EXPECT_EQ(Drain(uvo), std::vector<std::vector<uint8_t>>{frame}) << "the knobs are spent";
}

// The capture file takes every frame a port sends and every one that arrives, one a line
// with the port and the direction, a bad CRC marked; a relative name is the host
// directory's.
TEST_F(SimWireTest, TheCaptureFileTakesEveryFrameSentAndReceived)
{
    StartCabled(Qorv, Uvo, [](sim::SimHost& Host) { Host.WireCapture = "capture.txt"; });
    KEL_ADAPTER_HANDLE qorv = Open(Qorv);
    KEL_ADAPTER_HANDLE uvo = Open(Uvo);
    ASSERT_NE(uvo, nullptr);
    const std::filesystem::path capture = Directory / "capture.txt";
    std::filesystem::remove(capture);  // what the set-up itself sent
    const std::vector<uint8_t> frame = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 1, 0x88, 0xB5,
                                        0xAB, 0xCD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0x7E};
    std::string hex;
    for (uint8_t byte : frame) {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02x", byte);
        hex += digits;
    }
    Send(qorv, frame);
    Session().Host.Faults.WireBadCrcFrames = 1;
    Send(uvo, frame);
    Drain(uvo);
    EXPECT_EQ(simtest::ReadText(capture), "0000:5e:00.0 tx " + hex + "\n0000:3b:00.0 rx " + hex + "\n" +
                                              "0000:3b:00.0 tx " + hex + "\n0000:5e:00.0 rx " + hex + " bad_crc\n");
}

// Module 0 in VLAN mode takes the tag off into the legacy descriptor, which the library
// reports in the flags' upper half, and its filter table keeps out the VLANs it clears.
TEST_F(SimWireTest, Module0StripsAndFiltersVlanTags)
{
    StartHost(DiagnosticOsFlags);
    KEL_ADAPTER_HANDLE handle = Open(Fetru);
    ASSERT_NE(handle, nullptr);
    MacLoopback(Fetru, handle);
    const std::vector<uint8_t> frame = Frame(120, 5);
    const uint32_t vlan100 = 0x0064u << 16 | 0x4 | 0x1;
    Send(handle, frame, &vlan100);
    std::vector<uint32_t> flags;
    EXPECT_EQ(Drain(handle, &flags), std::vector<std::vector<uint8_t>>{Tagged(frame, 0x0064)}) << "tag in the frame";
    EXPECT_EQ(flags, std::vector<uint32_t>{1});

    ASSERT_EQ(KelSetupVlanFiltering(handle, true), KEL_SUCCESS);
    flags.clear();
    Send(handle, frame, &vlan100);
    EXPECT_EQ(Drain(handle, &flags), std::vector<std::vector<uint8_t>>{frame}) << "the tag stripped";
    EXPECT_EQ(flags, std::vector<uint32_t>{0x00640001});
    const uint32_t vlan40 = 0x0028u << 16 | 0x4 | 0x1;
    Send(handle, frame, &vlan40);
    EXPECT_TRUE(Drain(handle).empty()) << "VLAN 40 is filtered out";
    EXPECT_EQ(Counter("gemra.lan.rx_vlan_filtered"), 1u);
}

// The extended (MAC codes 20 to 62) and advanced forms of module 0 cut a TCP frame into
// segments of the context's size, each with its headers moved on and its checksums good.
TEST_F(SimWireTest, Module0CutsSegmentsInBothForms)
{
    struct Case {
        const char* Name;
        PortRow Row;
    };
    for (const Case& c : {Case{"fetru advanced", Fetru}, Case{"drel extended", {Family::Gemra, 0x19, "0000:19:00.0"}}}) {
        SCOPED_TRACE(c.Name);
        StartHost(DiagnosticOsFlags);
        KEL_ADAPTER_HANDLE handle = Open(c.Row, true);
        ASSERT_NE(handle, nullptr);
        MacLoopback(c.Row, handle);
        SetOffloads(handle, 0x2005, 1000, 2500);
        Send(handle, TcpFrame(2500));
        const std::vector<std::vector<uint8_t>> got = Drain(handle);
        ASSERT_EQ(got.size(), 3u);
        for (size_t n = 0; n < got.size(); n++) {
            SCOPED_TRACE(n);
            EXPECT_EQ(got[n].size(), 54u + (n < 2 ? 1000 : 500));
            EXPECT_EQ(sim::SimFrameChecksumErrors(got[n]), 0u);
            EXPECT_EQ(Sequence(got[n]), 256 + 1000 * n);
            EXPECT_EQ(got[n][18] << 8 | got[n][19], 0x1234 + static_cast<int>(n)) << "identification";
            EXPECT_EQ(got[n][47] & 0x08, n < 2 ? 0 : 0x08) << "PSH on the last segment only";
        }
        EXPECT_EQ(Counter("gemra.lan.tx_segmented"), 1u);
        TearDown();
        SetUp();
    }
}

// Module 0 gives a UDP frame its checksum context under the IP and TCP/UDP checksum
// modes, and under segmentation without the TCP checksum; only segmentation with the TCP
// checksum leaves it without one, and the frame then leaves with the sums it had.
TEST_F(SimWireTest, Module0InsertsUdpChecksumsUnlessSegmenting)
{
    std::vector<uint8_t> udp = Frame(54 + 100, 0x31);
    const uint8_t headers[] = {0x08, 0x00, 0x45, 0, 0, 128, 0x12, 0x34, 0x40, 0, 64, 17, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2,
                               0x04, 0x01, 0x00, 0x35, 0, 108, 0, 0};  // 108 bytes of UDP to port 53
    std::copy(std::begin(headers), std::end(headers), udp.begin() + 12);
    udp.resize(14 + 128);
    struct Case {
        uint32_t Mode;
        bool Inserted;
    };
    for (const Case c : {Case{0x1 | 0x4, true}, Case{0x1 | 0x4 | 0x2000, false}, Case{0x1 | 0x2000, true}}) {
        SCOPED_TRACE(c.Mode);
        StartHost(DiagnosticOsFlags);
        KEL_ADAPTER_HANDLE handle = Open(Fetru, true);
        ASSERT_NE(handle, nullptr);
        MacLoopback(Fetru, handle);
        SetOffloads(handle, c.Mode, 1000, 100, true);
        Send(handle, udp);
        const std::vector<std::vector<uint8_t>> got = Drain(handle);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(sim::SimFrameChecksumErrors(got[0]) == 0, c.Inserted);
        EXPECT_EQ((got[0][40] | got[0][41]) != 0, c.Inserted) << "the UDP checksum";
        TearDown();
        SetUp();
    }
}

// Module 5 inserts the checksums its data descriptor asks for, cuts the frame after a
// segmentation context, and inserts the VLAN tag into each segment after the offloads.
TEST_F(SimWireTest, Module5InsertsChecksumsAndCutsSegments)
{
    StartHost(DiagnosticOsFlags);
    KEL_ADAPTER_HANDLE handle = Open(Qorv);
    ASSERT_NE(handle, nullptr);
    MacLoopback(Qorv, handle);
    SetOffloads(handle, 0x1 | 0x4, 1000, 2500);
    const std::vector<uint8_t> small = TcpFrame(100);
    Send(handle, small);
    std::vector<std::vector<uint8_t>> got = Drain(handle);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(sim::SimFrameChecksumErrors(got[0]), 0u);
    EXPECT_TRUE(std::equal(small.begin() + 54, small.end(), got[0].begin() + 54));

    // The segment size and payload length travel in the record the builder hands over.
    KEL_PACKET_CONTEXT_INFO packet{};
    packet.Flags = 0x0003 | 0x0010;
    packet.MacHeaderLength = 14;
    packet.IpHeaderLength = 20;
    packet.IpType = 1;
    packet.L4HeaderLength = 20;
    packet.L4Type = 1;
    packet.SegmentSize = 1000;
    packet.PayloadLength = 2500;
    ASSERT_EQ(KelUpdatePacketContextInfo(handle, &packet), KEL_SUCCESS);
    ASSERT_EQ(KelSetOffloadMode(handle, 0x2005), KEL_SUCCESS);
    const uint32_t tagged = 0x0123u << 16 | 0x4 | 0x1;
    Send(handle, TcpFrame(2500), &tagged);
    std::vector<uint32_t> flags;
    got = Drain(handle, &flags);
    ASSERT_EQ(got.size(), 3u);
    for (size_t n = 0; n < got.size(); n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(got[n].size(), 54u + (n < 2 ? 1000 : 500)) << "the tag taken off again";
        EXPECT_EQ(flags[n] >> 16, 0x0123u);
        EXPECT_EQ(sim::SimFrameChecksumErrors(got[n]), 0u);
        EXPECT_EQ(Sequence(got[n]), 256 + 1000 * n);
    }
    EXPECT_EQ(Counter("qorv.lan.tx_segmented"), 1u);
}

// Module 7 leaves an inserted tag in the frame until its VSI's VLAN mode strips it (the
// VLAN filtering set-up does); the tag goes in after the checksums, which stay good.
TEST_F(SimWireTest, Module7StripsTheTagOnceItsVsiSaysSo)
{
    StartHost(DiagnosticOsFlags);
    KEL_ADAPTER_HANDLE handle = Open(Uvo);
    ASSERT_NE(handle, nullptr);
    MacLoopback(Uvo, handle);
    SetOffloads(handle, 0x1 | 0x4, 1000, 100);
    const std::vector<uint8_t> frame = TcpFrame(100);
    const uint32_t tagged = 0x0123u << 16 | 0x4 | 0x1;
    Send(handle, frame, &tagged);
    std::vector<uint32_t> flags;
    std::vector<std::vector<uint8_t>> got = Drain(handle, &flags);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), frame.size() + 4) << "the tag left in";
    EXPECT_EQ(flags[0] >> 16, 0x0123u);
    EXPECT_EQ(sim::SimFrameChecksumErrors(got[0]), 0u);

    // Filtering on: the VSI's VLAN mode strips (switched off again, the VSI would take
    // untagged frames only).
    ASSERT_EQ(KelSetupVlanFiltering(handle, true), KEL_SUCCESS);
    flags.clear();
    Send(handle, frame, &tagged);
    got = Drain(handle, &flags);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), frame.size()) << "stripped";
    EXPECT_EQ(flags[0] >> 16, 0x0123u);
    EXPECT_EQ(sim::SimFrameChecksumErrors(got[0]), 0u);
    ASSERT_EQ(KelSetupVlanFiltering(handle, false), KEL_SUCCESS);
}

// What host.json keeps of a port's end of the wire comes back as it was, and the cables
// that hosts made before the shared wire kept apart for modules 5 and 7 load onto it.
TEST(SimWireHostFileTest, KnobsRoundTripAndOldCableKeysLoadOntoTheWire)
{
    sim::SimWireKnobs knobs;
    knobs.Cable = "0000:3b:00.0";
    knobs.DropFrame = 3;
    knobs.CorruptFrame = 2;
    knobs.CorruptByte = 44;
    knobs.Duplicate = true;
    knobs.InjectForeignAfter = 1;
    knobs.InjectBroadcastAfter = 4;
    knobs.InjectManagementAfter = 5;
    const nlohmann::json saved = sim::SimWireKnobsToJson(knobs);
    EXPECT_EQ(sim::SimWireKnobsFromJson(sim::ObjectAt(saved, "wire")), knobs);
    EXPECT_EQ(sim::SimWireFaultsText(knobs),
              " duplicate drop_frame=3 inject_foreign_after=1 inject_broadcast_after=4 inject_management_after=5 "
              "corrupt_frame=2:44");

    sim::SimHost host;
    host.Functions.resize(2);
    host.Functions[0].Bus = 0x5e;
    host.Functions[1].Bus = 0x3b;
    host.WireCapture = "/tmp/wire.txt";
    nlohmann::json document = nlohmann::json::parse(sim::HostToJson(host));
    document["functions"][0]["qorv_cable"] = "0000:3b:00.0";
    document["functions"][1]["uvo"] = {{"cable", "0000:5e:00.0"}};
    sim::SimHost loaded;
    std::string error;
    ASSERT_TRUE(sim::HostFromJson(document.dump(), &loaded, &error)) << error;
    EXPECT_EQ(loaded.Functions[0].Wire.Cable, "0000:3b:00.0");
    EXPECT_EQ(loaded.Functions[1].Wire.Cable, "0000:5e:00.0");
    EXPECT_EQ(loaded.WireCapture, "/tmp/wire.txt");
}

}  // namespace
}  // namespace sim_wire_test
