// Module 3's link-encryption, IPsec and FCoE transmit offloads on the simulated ports over
// the diagnostic driver, by generation: frames marked by the offload descriptors leave
// protected (the tag and check value of link encryption, the IPsec association's check
// value and cipher, the FC CRC) and come back whole through the MAC loopback or across
// the cable with the receive side's status; a wrong key is refused or reported; the
// generations and functions without the feature refuse the descriptor and send nothing.
// The checksum offloads write the IP and UDP checksums the receive side then finds right;
// the segmentation offload cuts a TCP frame into segments of the MSS, each received whole
// with its own headers and checksums; the SCTP offload writes the packet's CRC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/tolva_ipsec.h"
#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "sim/core/frame_checksum.h"
#include "sim/tolva/tolva_hardware_lan.h"
#include "sim/tolva/tolva_knobs.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_security_offload_test {
namespace {

using namespace tolvatest;

constexpr uint32_t TxRxInit = 0x80000000;
constexpr uint8_t PavekBus = 0x20;
constexpr uint8_t PenkoBus = 0x1E;
constexpr uint8_t PenkoEmBus = 0x1F;
constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ModeLinkEncryption = 0x4000;
constexpr uint32_t ModeIpSec = 0x8000;
constexpr uint32_t ModeFcoeCrc = 0x800000;
constexpr KEL_STATUS NoResource = 0xC86A2014;
constexpr KEL_STATUS NotImplemented = 0xC86A0003;
constexpr uint32_t EndOfPacket = 1;
constexpr uint32_t FlagSecurity = 0x1000;   // link encryption or FCoE processed
constexpr uint32_t FlagCheckBad = 0x4000;   // check value or FC CRC wrong (the descriptor's bit 28)
constexpr uint32_t FlagIpSec = 0x10000;
constexpr uint32_t FlagBit28 = 0x400;
constexpr uint32_t ErrorFlags = 0x2 | 0x20 | 0x40 | 0x100 | 0x200 | 0x400 | 0x800;
constexpr uint32_t FlagL4Bad = 0x20;  // the L4 checksum's error flag, one of the two per-layer ones

std::vector<uint8_t> EthernetFrame(size_t Length, uint16_t EtherType, uint8_t Fill)
{
    std::vector<uint8_t> frame(Length);
    for (size_t i = 0; i < Length; i++) {
        frame[i] = static_cast<uint8_t>(Fill + 3 * i);
    }
    std::fill_n(frame.begin(), 6, 0xFF);
    frame[12] = static_cast<uint8_t>(EtherType >> 8);
    frame[13] = static_cast<uint8_t>(EtherType);
    return frame;
}

// An IPv4 ESP frame to Destination with SPI Spi, its header checksum right.
std::vector<uint8_t> EspFrame(uint32_t Destination, uint32_t Spi, size_t Length = 200)
{
    std::vector<uint8_t> frame = EthernetFrame(Length, 0x0800, 9);
    const std::vector<uint8_t> ip = {0x45, 0, static_cast<uint8_t>((Length - 14) >> 8), static_cast<uint8_t>(Length - 14),
                                     0, 0, 0, 0, 64, 50, 0, 0, 10, 0, 0, 9,
                                     static_cast<uint8_t>(Destination >> 24), static_cast<uint8_t>(Destination >> 16),
                                     static_cast<uint8_t>(Destination >> 8), static_cast<uint8_t>(Destination)};
    std::copy(ip.begin(), ip.end(), frame.begin() + 14);
    uint32_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) {
        sum += uint32_t{frame[14 + i]} << 8 | frame[15 + i];
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    const uint16_t checksum = static_cast<uint16_t>(~((sum & 0xFFFF) + (sum >> 16)));
    frame[24] = static_cast<uint8_t>(checksum >> 8);
    frame[25] = static_cast<uint8_t>(checksum);
    for (size_t i = 0; i < 4; i++) {
        frame[34 + i] = static_cast<uint8_t>(Spi >> (24 - 8 * i));
    }
    return frame;
}

// An IPv4 frame to Destination whose authentication header (SPI Spi, a 16-byte integrity
// field left zero) carries a TCP header and payload.
std::vector<uint8_t> AhFrame(uint32_t Destination, uint32_t Spi, size_t Length = 200)
{
    std::vector<uint8_t> frame = EspFrame(Destination, Spi, Length);
    frame[23] = 51;  // AH
    frame[24] = frame[25] = 0;
    uint32_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) {
        sum += uint32_t{frame[14 + i]} << 8 | frame[15 + i];
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    const uint16_t checksum = static_cast<uint16_t>(~((sum & 0xFFFF) + (sum >> 16)));
    frame[24] = static_cast<uint8_t>(checksum >> 8);
    frame[25] = static_cast<uint8_t>(checksum);
    const uint8_t ah[12] = {6, 5, 0, 0, static_cast<uint8_t>(Spi >> 24), static_cast<uint8_t>(Spi >> 16),
                            static_cast<uint8_t>(Spi >> 8), static_cast<uint8_t>(Spi), 0, 0, 0, 1};
    std::copy(std::begin(ah), std::end(ah), frame.begin() + 34);
    std::fill_n(frame.begin() + 46, 16, 0);
    return frame;
}

// An IPv4 frame carrying L4 as Protocol, its total length right and its checksums zero.
std::vector<uint8_t> Ipv4Frame(uint8_t Protocol, const std::vector<uint8_t>& L4, uint16_t Id)
{
    std::vector<uint8_t> frame = EthernetFrame(34, 0x0800, 7);
    const size_t total = 20 + L4.size();
    const std::vector<uint8_t> ip = {0x45, 0, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total),
                                     static_cast<uint8_t>(Id >> 8), static_cast<uint8_t>(Id), 0, 0, 64, Protocol, 0, 0,
                                     10, 0, 0, 9, 10, 0, 0, 1};
    std::copy(ip.begin(), ip.end(), frame.begin() + 14);
    frame.insert(frame.end(), L4.begin(), L4.end());
    return frame;
}

// A TCP header (ports 12345 to 1234, no options) followed by Payload.
std::vector<uint8_t> TcpSegment(uint32_t Sequence, uint8_t Flags, std::span<const uint8_t> Payload)
{
    const uint8_t header[] = {0x30, 0x39, 0x04, 0xD2, static_cast<uint8_t>(Sequence >> 24),
                              static_cast<uint8_t>(Sequence >> 16), static_cast<uint8_t>(Sequence >> 8),
                              static_cast<uint8_t>(Sequence), 0, 0, 0, 0, 0x50, Flags, 0xFF, 0xFF, 0, 0, 0, 0};
    std::vector<uint8_t> tcp(sizeof(header) + Payload.size());
    std::copy(std::begin(header), std::end(header), tcp.begin());
    std::copy(Payload.begin(), Payload.end(), tcp.begin() + sizeof(header));
    return tcp;
}

struct Generation {
    const char* Name;
    uint8_t Bus;
};
constexpr Generation Generations[] = {
    {"pavil", PavilBus}, {"Pemra", PemraBus}, {"Penko", PenkoBus}, {"PenkoEM", PenkoEmBus}, {"Pesvo", PesvoBus}};

class TolvaSecurityOffloadTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
    }
    // The port open for transmit/receive with advanced descriptors, frames looped back at
    // the MAC when asked, and offload settings that let the module build offload descriptors.
    void Bring(uint8_t Bus, uint8_t Function = 0, bool Loopback = true)
    {
        ASSERT_EQ(Initialize(Bus, Function, TxRxInit), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetRxDescriptorType(Handle, 1), KEL_SUCCESS);
        ASSERT_EQ(KelSetTxDescriptorType(Handle, 1), KEL_SUCCESS);
        if (Loopback) {
            const uint32_t hlreg0 = KelGetMacRegister32(Handle, sim::TOLVA_HLREG0);
            ASSERT_EQ(KelWriteMacRegister32(Handle, sim::TOLVA_HLREG0, hlreg0 | sim::TOLVA_HLREG0_LOOPBACK), KEL_SUCCESS);
        }
        ASSERT_EQ(KelSetCurrentTxQueue(Handle, 0), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
        SetSettings(Handle, 0x40, 0);
    }
    // Header-kind flags, MAC 14 and IPv4 20 bytes, and an FCoE frame length.
    static void SetSettings(KEL_ADAPTER_HANDLE On, uint16_t Kinds, uint16_t FcoeLength)
    {
        uint8_t* b = On->TransmitOffloadSettings;
        b[0] = static_cast<uint8_t>(Kinds);
        b[1] = static_cast<uint8_t>(Kinds >> 8);
        b[2] = 14;
        b[4] = 20;
        b[6] = 1;
        b[30] = static_cast<uint8_t>(FcoeLength);
        b[31] = static_cast<uint8_t>(FcoeLength >> 8);
    }
    std::vector<uint8_t> Receive(KEL_ADAPTER_HANDLE On, KEL_STATUS* Status, uint32_t* Flags)
    {
        std::vector<uint8_t> buffer(16384);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        *Flags = 0;
        *Status = KelReceiveData(On, buffer.data(), &size, Flags);
        buffer.resize(*Status == KEL_SUCCESS ? size : 0);
        return buffer;
    }
    KEL_STATUS Send(KEL_ADAPTER_HANDLE On, const std::vector<uint8_t>& Frame)
    {
        return KelTransmitData(On, Frame.data(), static_cast<uint32_t>(Frame.size()), nullptr);
    }
    // Raw sent under Mode with header kinds Kinds comes back as Expected, whole and without
    // an error in its receive flags.
    void ExpectOffloaded(uint16_t Kinds, uint32_t Mode, const std::vector<uint8_t>& Raw,
                         const std::vector<uint8_t>& Expected)
    {
        SetSettings(Handle, Kinds, 0);
        ASSERT_EQ(KelSetOffloadMode(Handle, Mode), KEL_SUCCESS);
        ASSERT_EQ(Send(Handle, Raw), KEL_SUCCESS);
        KEL_STATUS status = 0;
        uint32_t flags = 0;
        EXPECT_EQ(Receive(Handle, &status, &flags), Expected);
        EXPECT_EQ(status, KEL_SUCCESS);
        EXPECT_EQ(flags & (EndOfPacket | ErrorFlags), EndOfPacket) << std::hex << flags;
    }
    // Raw sent with no offload mode comes back as it was; its receive flags.
    uint32_t FlagsSentPlain(const std::vector<uint8_t>& Raw)
    {
        Handle->OffloadModes = 0;
        EXPECT_EQ(Send(Handle, Raw), KEL_SUCCESS);
        KEL_STATUS status = 0;
        uint32_t flags = 0;
        EXPECT_EQ(Receive(Handle, &status, &flags), Raw);
        return flags;
    }
    // One association for Destination and Spi, current, its tables programmed.
    void ProgramAssociation(uint32_t Destination, uint32_t Spi, uint32_t Protocol)
    {
        std::vector<KEL_IPSEC_SA> table(KelGetIpSecSaTableSize(Handle));
        KEL_TOLVA_IPSEC_ENTRY entry{};
        entry.Key[0] = 0x01020304;
        entry.Key[1] = 0x55AA;
        entry.Key[3] = 0x99;
        entry.Salt = 0x77;
        entry.Address[0] = Destination;
        entry.Spi = Spi;
        entry.Protocol = Protocol;
        std::memcpy(table.data(), &entry, sizeof(entry));
        KEL_IPSEC_CONFIGURATION config{};
        config.Associations = table.data();
        config.Flags[0] = 1;
        config.Flags[1] = 1;
        config.Reserved[0] = 1;  // tables cleared first
        ASSERT_EQ(KelSetIpSecConfiguration(Handle, &config), KEL_SUCCESS);
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeIpSec), KEL_SUCCESS);
    }
};

// Link encryption through the MAC loopback on every generation that has it, encrypted and
// integrity only: the frame comes back whole with the processed status.
TEST_F(TolvaSecurityOffloadTest, LinkEncryptedFramesComeBackWholeByGeneration)
{
    for (const Generation& g : Generations) {
        for (uint32_t mode : {1u, 2u}) {
            SCOPED_TRACE(std::string(g.Name) + " transmit mode " + std::to_string(mode));
            Bring(g.Bus);
            Handle->Configuration.Cruvosk.Modes.TransmitMode = mode;
            Handle->Configuration.Cruvosk.TransmitSciFlag = mode == 2 ? 1 : 0;
            ASSERT_EQ(KelSetOffloadMode(Handle, ModeLinkEncryption), KEL_SUCCESS);
            for (size_t length : {60u, 1514u}) {
                const std::vector<uint8_t> frame = EthernetFrame(length, 0x88B5, static_cast<uint8_t>(length));
                ASSERT_EQ(Send(Handle, frame), KEL_SUCCESS);
                KEL_STATUS status = 0;
                uint32_t flags = 0;
                EXPECT_EQ(Receive(Handle, &status, &flags), frame);
                EXPECT_EQ(flags, EndOfPacket | FlagSecurity);
            }
            Release();
        }
    }
}

// Across the cable, pavil to Pemra: what the wire carries is protected; a receive key that
// differs is refused under strict validation and reported under checking; a receiver
// without link encryption takes the protected frame as it came.
TEST_F(TolvaSecurityOffloadTest, CableCarriesProtectedFramesAndTheReceiverChecksThem)
{
    Bring(PemraBus, 0, false);
    KEL_ADAPTER_HANDLE far = Handle;
    Handle = nullptr;
    Bring(PavilBus, 1, false);
    ASSERT_EQ(KelSetOffloadMode(Handle, ModeLinkEncryption), KEL_SUCCESS);
    const std::vector<uint8_t> frame = EthernetFrame(300, 0x88B5, 4);
    KEL_STATUS status = 0;
    uint32_t flags = 0;

    ASSERT_EQ(Send(Handle, frame), KEL_SUCCESS);
    const std::vector<uint8_t> wire = Receive(far, &status, &flags);
    ASSERT_EQ(status, KEL_SUCCESS);
    EXPECT_EQ(flags, EndOfPacket) << "no link encryption at the receiver";
    ASSERT_EQ(wire.size(), frame.size() + 8 + 16) << "tag and check value added";
    EXPECT_EQ(wire[12], 0x88);
    EXPECT_EQ(wire[13], 0xE5);
    EXPECT_NE(std::vector<uint8_t>(wire.begin() + 20, wire.begin() + 40),
              std::vector<uint8_t>(frame.begin() + 12, frame.begin() + 32))
        << "the payload is encrypted";

    ASSERT_EQ(KelSetOffloadMode(far, ModeLinkEncryption), KEL_SUCCESS);
    ASSERT_EQ(Send(Handle, frame), KEL_SUCCESS);
    EXPECT_EQ(Receive(far, &status, &flags), frame);
    EXPECT_EQ(flags, EndOfPacket | FlagSecurity);

    struct Case {
        const char* Name;
        uint32_t Validation;
        KEL_STATUS Status;
        uint32_t Flags;
    };
    const Case cases[] = {{"strict", 2, NoResource, 0}, {"check", 1, KEL_SUCCESS, EndOfPacket | FlagBit28 | FlagCheckBad}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        far->Configuration.Cruvosk.ReceiveKey[1] ^= 1;
        far->Configuration.Cruvosk.Modes.ReceiveValidationMode = c.Validation;
        ASSERT_EQ(KelSetOffloadMode(far, 0), KEL_SUCCESS);
        ASSERT_EQ(KelSetOffloadMode(far, ModeLinkEncryption), KEL_SUCCESS);
        ASSERT_EQ(Send(Handle, frame), KEL_SUCCESS);
        Receive(far, &status, &flags);
        EXPECT_EQ(status, c.Status);
        EXPECT_EQ(flags, c.Flags);
        far->Configuration.Cruvosk.ReceiveKey[1] ^= 1;
    }
    EXPECT_EQ(Counter("tolva.lan.rx_security_dropped"), 1u);
    KelReleaseAdapter(far);
}

// IPsec through the MAC loopback by kind: the frame to the association's address comes back
// with the IPsec status and its payload as sent (the check value in its last 16 bytes); an
// address without an association passes unprocessed.
TEST_F(TolvaSecurityOffloadTest, IpSecFramesCarryTheAssociationsCheck)
{
    constexpr uint32_t Address = 0x0A000001;  // 10.0.0.1
    constexpr uint32_t Spi = 0x1234;
    for (const Generation& g : {Generations[0], Generations[2]}) {
        for (uint32_t protocol : {0u, 1u, 2u}) {
            SCOPED_TRACE(std::string(g.Name) + " protocol " + std::to_string(protocol));
            Bring(g.Bus);
            ProgramAssociation(Address, Spi, protocol);
            const std::vector<uint8_t> frame = EspFrame(Address, Spi);
            ASSERT_EQ(Send(Handle, frame), KEL_SUCCESS);
            KEL_STATUS status = 0;
            uint32_t flags = 0;
            const std::vector<uint8_t> got = Receive(Handle, &status, &flags);
            ASSERT_EQ(got.size(), frame.size());
            EXPECT_EQ(flags, EndOfPacket | FlagIpSec);
            EXPECT_TRUE(std::equal(frame.begin(), frame.end() - 16, got.begin())) << "restored up to the check value";
            EXPECT_NE(std::vector<uint8_t>(got.end() - 16, got.end()), std::vector<uint8_t>(frame.end() - 16, frame.end()));

            const std::vector<uint8_t> other = EspFrame(0x0A000002, Spi);
            ASSERT_EQ(Send(Handle, other), KEL_SUCCESS);
            Receive(Handle, &status, &flags);
            EXPECT_EQ(flags, EndOfPacket) << "no association for the address";
            Release();
        }
    }
}

// An authentication header keeps its check value in its own integrity field: the frame
// comes back with only those 16 bytes written and the transport behind them as sent; a
// check value spoilt on the way is reported.
TEST_F(TolvaSecurityOffloadTest, AuthenticationHeaderCarriesItsOwnCheckValue)
{
    constexpr uint32_t Address = 0x0A000001;  // 10.0.0.1
    constexpr uint32_t Spi = 0x1234;
    constexpr size_t CheckAt = 46;  // behind the AH's fixed 12 bytes
    for (const Generation& g : {Generations[0], Generations[1], Generations[2]}) {
        SCOPED_TRACE(g.Name);
        Bring(g.Bus);
        ProgramAssociation(Address, Spi, 0);
        const std::vector<uint8_t> frame = AhFrame(Address, Spi);
        ASSERT_EQ(Send(Handle, frame), KEL_SUCCESS);
        KEL_STATUS status = 0;
        uint32_t flags = 0;
        const std::vector<uint8_t> got = Receive(Handle, &status, &flags);
        ASSERT_EQ(got.size(), frame.size());
        EXPECT_EQ(flags, EndOfPacket | FlagIpSec);
        EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + CheckAt, got.begin()));
        EXPECT_TRUE(std::equal(frame.begin() + CheckAt + 16, frame.end(), got.begin() + CheckAt + 16))
            << "the transport goes unchanged";
        EXPECT_NE(std::vector<uint8_t>(got.begin() + CheckAt, got.begin() + CheckAt + 16), std::vector<uint8_t>(16, 0));

        for (const sim::SimFunction& function : Session().Host.Functions) {
            if (function.Bus == g.Bus && function.Function == 0) {
                sim::SetTolvaKnobs(function.Address(), {.IpSecCheckFails = true});
            }
        }
        EXPECT_EQ(Send(Handle, frame), KEL_SUCCESS);
        Receive(Handle, &status, &flags);
        EXPECT_EQ(flags, EndOfPacket | FlagBit28 | FlagIpSec * 4) << "the check error, not the processed status";
        sim::ClearTolvaKnobs();
        Release();
    }
}

// The FC CRC: written by the offload and accepted by the receiver; an FCoE frame sent
// without the offload arrives with a CRC error.
TEST_F(TolvaSecurityOffloadTest, FcoeCrcWrittenAndChecked)
{
    for (const Generation& g : Generations) {
        SCOPED_TRACE(g.Name);
        Bring(g.Bus);
        const std::vector<uint8_t> frame = EthernetFrame(100, 0x8906, 1);
        KEL_STATUS status = 0;
        uint32_t flags = 0;
        ASSERT_EQ(Send(Handle, frame), KEL_SUCCESS);
        Receive(Handle, &status, &flags);
        EXPECT_EQ(flags, EndOfPacket | FlagBit28 | FlagCheckBad);

        SetSettings(Handle, 0x40, 100);
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeFcoeCrc), KEL_SUCCESS);
        ASSERT_EQ(Send(Handle, frame), KEL_SUCCESS);
        const std::vector<uint8_t> got = Receive(Handle, &status, &flags);
        EXPECT_EQ(flags, EndOfPacket | FlagSecurity);
        ASSERT_EQ(got.size(), frame.size());
        EXPECT_TRUE(std::equal(frame.begin(), frame.end() - 8, got.begin()));
        Release();
    }
}

// The checksum offloads: with the IP and UDP checksum modes a frame sent with both
// checksums zero comes back with both written and no error in its status; without them
// it comes back as sent, its header checksum reported wrong.
TEST_F(TolvaSecurityOffloadTest, ChecksumsInsertedByTheOffloadDescriptors)
{
    constexpr uint32_t ModeChecksums = 0x1 | 0x8;  // IP header and UDP
    constexpr uint16_t KindsIpUdp = 0x21;
    std::vector<uint8_t> raw = EthernetFrame(120, 0x0800, 4);
    const std::vector<uint8_t> headers = {0x45, 0,  0,  106, 0, 1, 0, 0, 64, 17, 0,  0,  10, 0,
                                          0,    9,  10, 0,   0, 1, 0x30, 0x39, 0x04, 0xD2, 0, 86, 0, 0};
    std::copy(headers.begin(), headers.end(), raw.begin() + 14);
    std::vector<uint8_t> expected = raw;
    sim::SimFrameInsertChecksums(expected, 14, 34, true, true);
    ASSERT_NE(expected, raw);
    ASSERT_EQ(sim::SimFrameChecksumErrors(expected), 0u);

    const Generation generations[] = {{"pavek", PavekBus}, Generations[0], Generations[2], Generations[4]};
    for (const Generation& g : generations) {
        SCOPED_TRACE(g.Name);
        Bring(g.Bus);
        ExpectOffloaded(KindsIpUdp, ModeChecksums, raw, expected);

        // Turning only checksums off calls no routine: the switch answers "no change" and
        // the mode stays, so the test clears it as a caller's earlier mode would be.
        EXPECT_EQ(KelSetOffloadMode(Handle, 0), 0xC86A2026u);
        EXPECT_NE(FlagsSentPlain(raw) & ErrorFlags, 0u) << "the header checksum 0 is wrong";
        Release();
    }
}

// Segmentation, by its own mode and by the coalescing mode that shares its descriptors, on
// every generation: a TCP frame of 1000 payload bytes with an MSS of 400 leaves as three
// segments (and one of 800 as two), each received whole with its total length, its
// identification and sequence number advanced, FIN and PSH only on the last, and both
// checksums right.
TEST_F(TolvaSecurityOffloadTest, SegmentationSendsSegmentsOfTheMss)
{
    constexpr uint32_t ModeSegmentation = 0x2000;
    constexpr uint32_t ModeCoalescing = 0x20000;
    constexpr uint16_t KindsTcp = 0x10;
    constexpr uint16_t Mss = 400;
    constexpr uint32_t Sequence = 0x10203040;
    constexpr uint8_t AckPshFin = 0x19;
    constexpr uint16_t Id = 0x0100;
    const Generation generations[] = {{"pavek", PavekBus}, Generations[0], Generations[1],
                                      Generations[2], Generations[3], Generations[4]};
    for (const Generation& g : generations) {
        for (uint32_t mode : {ModeSegmentation, ModeCoalescing}) {
            Bring(g.Bus);
            const uint64_t sentBefore = Counter("tolva.lan.tx_frames");
            for (size_t payload : {1000u, 800u}) {
                SCOPED_TRACE(std::string(g.Name) + " mode " + std::to_string(mode) + " payload " + std::to_string(payload));
                std::vector<uint8_t> data(payload);
                for (size_t i = 0; i < payload; i++) {
                    data[i] = static_cast<uint8_t>(i * 7 + 1);
                }
                SetSettings(Handle, KindsTcp, 0);
                uint8_t* b = Handle->TransmitOffloadSettings;
                b[8] = 20;  // TCP header length
                b[10] = 1;  // TCP
                b[20] = static_cast<uint8_t>(Mss);
                b[21] = static_cast<uint8_t>(Mss >> 8);
                b[24] = static_cast<uint8_t>(payload);
                b[25] = static_cast<uint8_t>(payload >> 8);
                const KEL_STATUS set = KelSetOffloadMode(Handle, mode);
                ASSERT_TRUE(set == KEL_SUCCESS || set == 0xC86A2026u) << std::hex << set;  // unchanged on the second size
                if (mode == ModeCoalescing) {
                    // The segments are checked as they left: the looped-back port's own
                    // coalescing of queue 0 goes off again.
                    ASSERT_EQ(KelWriteMacRegister32(Handle, 0x102C, KelGetMacRegister32(Handle, 0x102C) & ~1u), KEL_SUCCESS);
                }
                ASSERT_EQ(Send(Handle, Ipv4Frame(6, TcpSegment(Sequence, AckPshFin, data), Id)), KEL_SUCCESS);

                const size_t segments = (payload + Mss - 1) / Mss;
                for (size_t n = 0; n < segments; n++) {
                    SCOPED_TRACE("segment " + std::to_string(n));
                    const size_t at = n * Mss;
                    const std::span<const uint8_t> part(data.data() + at, std::min<size_t>(Mss, payload - at));
                    const uint8_t flags = n + 1 == segments ? AckPshFin : static_cast<uint8_t>(AckPshFin & ~0x09);
                    std::vector<uint8_t> expected =
                        Ipv4Frame(6, TcpSegment(Sequence + static_cast<uint32_t>(at), flags, part), static_cast<uint16_t>(Id + n));
                    sim::SimFrameInsertChecksums(expected, 14, 34, true, true);
                    KEL_STATUS status = 0;
                    uint32_t received = 0;
                    EXPECT_EQ(Receive(Handle, &status, &received), expected);
                    EXPECT_EQ(status, KEL_SUCCESS);
                    EXPECT_EQ(received & (EndOfPacket | ErrorFlags), EndOfPacket) << std::hex << received;
                }
                KEL_STATUS status = 0;
                uint32_t received = 0;
                EXPECT_TRUE(Receive(Handle, &status, &received).empty()) << "no more segments";
            }
            if (mode == ModeCoalescing && g.Bus != PavekBus) {
                EXPECT_EQ(KelGetMacRegister32(Handle, 0x12000) & 0x3, 0x1u) << "coalescing on for queue 0";
                EXPECT_NE(KelGetMacRegister32(Handle, 0x5480) & 0x110, 0u);
            }
            EXPECT_EQ(Counter("tolva.lan.tx_frames") - sentBefore, 5u) << "3 + 2 segments";
            Release();
        }
    }
}

// The SCTP CRC offload on the generations after the first: an SCTP packet sent with its
// checksum zero comes back with its CRC written and no L4 error; sent with the mode off it
// comes back as it was, reported wrong. The first generation refuses and sends nothing.
TEST_F(TolvaSecurityOffloadTest, SctpCrcWrittenByTheOffload)
{
    constexpr uint32_t ModeSctp = 0x200000;
    constexpr uint16_t KindsSctp = 0x20;
    std::vector<uint8_t> sctp = {0x0B, 0xB8, 0x0B, 0xB9, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0,
                                 0, 3, 0, 20, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};  // a DATA chunk
    for (int i = 0; i < 4; i++) {
        sctp.push_back(static_cast<uint8_t>(0xA0 + i));
    }
    std::vector<uint8_t> raw = Ipv4Frame(132, sctp, 9);
    sim::SimFrameInsertChecksums(raw, 14, 34, true, false);
    ASSERT_TRUE(sim::SimFrameSctpCrcBad(raw));
    std::vector<uint8_t> expected = raw;
    sim::SimFrameInsertSctpCrc(expected, 14, 34);
    ASSERT_FALSE(sim::SimFrameSctpCrcBad(expected));
    ASSERT_NE(expected, raw);

    for (const Generation& g : Generations) {
        SCOPED_TRACE(g.Name);
        Bring(g.Bus);
        ExpectOffloaded(KindsSctp, ModeSctp, raw, expected);
        EXPECT_EQ(FlagsSentPlain(raw) & ErrorFlags, FlagL4Bad) << "the CRC 0 is wrong";
        Release();
    }
    Bring(PavekBus);
    SetSettings(Handle, KindsSctp, 0);
    Handle->OffloadModes = ModeSctp;  // as a caller on a later generation left it
    const uint64_t sentBefore = Counter("tolva.lan.tx_frames");
    EXPECT_EQ(Send(Handle, raw), NotImplemented);
    EXPECT_EQ(Counter("tolva.lan.tx_frames"), sentBefore);
    Release();
}

// Where the feature is missing the descriptor build refuses and nothing is sent: IPsec and
// the FCoE CRC on the first generation.
TEST_F(TolvaSecurityOffloadTest, RefusedWithoutTheFeature)
{
    struct Case {
        const char* Name;
        uint32_t Mode;
    };
    const Case cases[] = {{"IPsec", ModeIpSec}, {"FCoE CRC", ModeFcoeCrc}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bring(PavekBus);
        Handle->OffloadModes = c.Mode;  // as a caller on a later generation left it
        EXPECT_EQ(Send(Handle, EthernetFrame(64, 0x8906, 2)), NotImplemented);
        EXPECT_EQ(Counter("tolva.lan.tx_frames"), 0u);
        Release();
    }
}

}  // namespace
}  // namespace tolva_security_offload_test
