// The simulated GNSS receiver: UBX frames gathered from its input and answered on its
// output, both queues kept in the function's register file.
#include "sim/core/gnss_receiver.h"

#include <algorithm>
#include <string_view>

#include "sim/core/le_fields.h"
#include "sim/core/register_bytes.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

// Bytes written to the receiver queue up until they form whole UBX frames; each one is checked and
// handled, and the answers queue up for later reads. Write drives Receive, which appends through
// Answer, and Read drains what Answer left. The queues and their lengths live in registers, so
// each call loads the lengths first and stores them back when done.
constexpr uint32_t GnssLimit = 0x1000;
constexpr uint8_t ClassAck = 0x05;
constexpr uint8_t ClassCfg = 0x06;
constexpr uint8_t ClassMon = 0x0A;
constexpr uint8_t IdAck = 0x01;
constexpr uint8_t IdVersion = 0x04;
constexpr uint8_t IdValueSet = 0x8A;
constexpr uint8_t IdRf = 0x38;
constexpr uint32_t RfMonitorKey = 0x20910359;

std::vector<uint8_t> Bytes(const SimRegisterFile& R, uint32_t Base, uint32_t Length)
{
    std::vector<uint8_t> bytes(Length);
    for (uint32_t n = 0; n < Length; n++) {
        bytes[n] = SimRegisterByte(R, Base, n);
    }
    return bytes;
}

std::vector<uint8_t> UbxFrame(uint8_t Class, uint8_t Id, const std::vector<uint8_t>& Payload)
{
    // Eight bytes surround the payload: two sync bytes, class, ID, a length with its low byte
    // first, and two checksum bytes. The checksum must come last, as it covers the fields set
    // before it.
    std::vector<uint8_t> frame(8 + Payload.size());
    frame[0] = 0xB5;
    frame[1] = 0x62;
    frame[2] = Class;
    frame[3] = Id;
    frame[4] = static_cast<uint8_t>(Payload.size());
    frame[5] = static_cast<uint8_t>(Payload.size() >> 8);
    std::copy(Payload.begin(), Payload.end(), frame.begin() + 6);
    SimUbxChecksum(frame, &frame[frame.size() - 2], &frame[frame.size() - 1]);
    return frame;
}

// The RF information: two blocks, the first with antenna status 2 (OK), power 1 (on),
// noise 85; the second status 3, power 0, noise 120. A short message claims a third.
std::vector<uint8_t> RfInformation(bool Short)
{
    std::vector<uint8_t> payload(4 + 2 * 24);
    // Only the block count lies in the short form: the UBX length still says 52 bytes and the
    // checksum matches, so the mismatch shows only to a reader that compares the count with the
    // length.
    payload[1] = Short ? 3 : 2;
    const uint8_t blocks[2][3] = {{2, 1, 85}, {3, 0, 120}};
    for (size_t n = 0; n < 2; n++) {
        uint8_t* block = payload.data() + 4 + 24 * n;
        block[0] = static_cast<uint8_t>(n);
        block[2] = blocks[n][0];
        block[3] = blocks[n][1];
        block[12] = blocks[n][2];
    }
    return UbxFrame(ClassMon, IdRf, payload);
}

// The receiver's answer joins what waits to be read.
void Answer(SimRegisterFile& R, const SimGnssLayout& L, const std::vector<uint8_t>& Frame)
{
    uint32_t length = R.Get(L.OutLength);
    if (R.Get(L.OutRead) == length) {  // everything was read: start over
        length = 0;
        R.Set(L.OutRead, 0);
    }
    for (uint8_t byte : Frame) {
        // Bytes beyond 4096 are dropped, so an answer may be cut short; room returns once the
        // reader has caught up and the queue starts over.
        if (length < GnssLimit) {
            SimSetRegisterByte(R, L.Out, length++, byte);
        }
    }
    R.Set(L.OutLength, length);
}

// A whole frame written to the receiver: it answers as its configuration says.
void Receive(SimGnssReceiver& G, const std::vector<uint8_t>& Frame)
{
    // Write passes only frames of 8 bytes or more, which these indexes and the payload range
    // depend on.
    const uint8_t cls = Frame[2];
    const uint8_t id = Frame[3];
    const std::vector<uint8_t> payload(Frame.begin() + 6, Frame.end() - 2);
    uint8_t a = 0;
    uint8_t b = 0;
    SimUbxChecksum(Frame, &a, &b);
    if (a != Frame[Frame.size() - 2] || b != Frame.back()) {
        G.Session.Count(G.CounterPrefix + ".bad_checksum");
        return;
    }
    G.Session.Count(G.CounterPrefix + ".frames");
    if (cls == ClassMon && id == IdVersion && payload.empty()) {
        // The software version fills the first 30 bytes and the hardware version the last 10; the
        // zeroed vector pads both strings.
        std::vector<uint8_t> version(G.ShortVersion ? 28 : 40);
        constexpr std::string_view software = "ROM CORE 3.01 (107888)";
        constexpr std::string_view hardware = "00080000";
        std::copy(software.begin(), software.end(), version.begin());
        if (!G.ShortVersion) {
            std::copy(hardware.begin(), hardware.end(), version.begin() + 30);
        }
        Answer(G.Registers, G.Layout, UbxFrame(ClassMon, IdVersion, version));
        return;
    }
    if (cls != ClassCfg) {
        return;
    }
    // The acknowledgement is queued first, so a reader gets it before any RF information the same
    // message triggers.
    Answer(G.Registers, G.Layout, UbxFrame(ClassAck, IdAck, {cls, id}));
    // The key sits at payload bytes 4 to 7 and its value at byte 8, hence the minimum of 9.
    if (id == IdValueSet && payload.size() >= 9 && le::Get32(payload, 4) == RfMonitorKey && payload[8] == 1) {
        Answer(G.Registers, G.Layout, RfInformation(G.ShortRf));
    }
}

}  // namespace

// The register byte and the data bytes go on the input; each complete UBX frame there is
// taken, anything before a sync pair dropped.
void SimGnssReceiver::Write(uint8_t Register, std::span<const uint8_t> Data)
{
    SimRegisterFile& R = Registers;
    uint32_t length = R.Get(Layout.InLength);
    auto push = [&](uint8_t Byte) {
        if (length < GnssLimit) {
            SimSetRegisterByte(R, Layout.In, length++, Byte);
        }
    };
    // The register byte is itself part of the stream: a frame may start with 0xB5 as the register
    // and 0x62 as the first data byte.
    push(Register);
    std::for_each(Data.begin(), Data.end(), push);
    std::vector<uint8_t> input = Bytes(R, Layout.In, length);
    size_t at = 0;
    while (true) {
        // The scan stops at the last byte without dropping it, since it may be the first half of a
        // sync pair that the next write completes.
        while (at + 1 < input.size() && !(input[at] == 0xB5 && input[at + 1] == 0x62)) {
            at++;
        }
        if (at + 6 > input.size()) {
            break;
        }
        // Length bytes 0x04, 0x01 mean 0x0104 = 260 payload bytes, so a frame of 268.
        const size_t size = 8 + (input[at + 4] | size_t{input[at + 5]} << 8);
        if (at + size > input.size()) {
            break;
        }
        Receive(*this, std::vector<uint8_t>(input.begin() + at, input.begin() + at + size));
        at += size;
    }
    // The unfinished tail moves to the front of the queue, where the next write appends to it.
    const std::vector<uint8_t> rest(input.begin() + std::min(at, input.size()), input.end());
    for (size_t n = 0; n < rest.size(); n++) {
        SimSetRegisterByte(R, Layout.In, static_cast<uint32_t>(n), rest[n]);
    }
    R.Set(Layout.InLength, static_cast<uint32_t>(rest.size()));
}

void SimGnssReceiver::Read(uint16_t Register, uint8_t Count, std::span<uint8_t> Out)
{
    SimRegisterFile& R = Registers;
    const uint32_t length = R.Get(Layout.OutLength);
    uint32_t read = R.Get(Layout.OutRead);
    if (Register == SimGnssLengthRegister) {
        const uint32_t waiting = length - read;
        Out[0] = static_cast<uint8_t>(waiting >> 8);
        Out[1] = static_cast<uint8_t>(waiting);
        return;
    }
    for (uint8_t n = 0; n < Count && n < Out.size(); n++) {
        Out[n] = read < length ? SimRegisterByte(R, Layout.Out, read++) : 0xFF;  // an empty stream reads 0xFF
    }
    R.Set(Layout.OutRead, read);
}

void SimUbxChecksum(const std::vector<uint8_t>& Frame, uint8_t* A, uint8_t* B)
{
    *A = 0;
    *B = 0;
    // Skips the two sync bytes and the two checksum bytes. B adds up the running values of A, so
    // it depends on byte order: 1, 2 gives A = 3 and B = 1 + 3 = 4, while 2, 1 gives B = 5.
    for (size_t at = 2; at + 2 < Frame.size(); at++) {
        *A = static_cast<uint8_t>(*A + Frame[at]);
        *B = static_cast<uint8_t>(*B + *A);
    }
}

}  // namespace sim
