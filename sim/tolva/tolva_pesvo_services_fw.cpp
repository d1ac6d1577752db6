// The simulated firmware of the newest module-3 model, its small services. The alternate
// RAM holds 2048 words; fuses are 256 bytes whose bits can only be set, and none after
// end of manufacturing; each certificate programmed adds its length and byte sum to its
// slot's counters, so that a test sees which bytes arrived.
#include "sim/tolva/tolva_pesvo_services_fw.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "sim/core/le_fields.h"
#include "sim/sim_session.h"
#include "sim/tolva/tolva_hardware_pesvo.h"
#include "sim/tolva/tolva_hardware_pesvo_services.h"
#include "sim/tolva/tolva_pesvo_command.h"

namespace sim {

namespace {

using Request = PesvoRequest;

// Both alternate RAM handlers test every address here before they touch a word. Words 0 to
// PESVO_ALT_RAM_WORDS - 1 pass.
bool InAltRam(uint32_t Word) { return Word < PESVO_ALT_RAM_WORDS; }

// The descriptor carries two address and data pairs: address at byte 16 with data at 20, address
// at 24 with data at 28. Both addresses are checked before the first Set, so a bad second address
// leaves the RAM unchanged. When both name the same word, the second value stays.
void AlternateWrite(Request& R)
{
    const uint32_t first = le::Get32(R.D, 16);
    const uint32_t second = le::Get32(R.D, 24);
    if (!InAltRam(first) || !InAltRam(second)) {
        R.Answer(PESVO_RC_RANGE);
        return;
    }
    R.V.Set(PesvoAltRamWords + first * 4, le::Get32(R.D, 20));
    R.V.Set(PesvoAltRamWords + second * 4, le::Get32(R.D, 28));
}

// Mirrors AlternateWrite: the addresses stay where the request put them and the data goes back
// into bytes 20 and 28. With either address out of range neither data field is filled.
void AlternateRead(Request& R)
{
    const uint32_t first = le::Get32(R.D, 16);
    const uint32_t second = le::Get32(R.D, 24);
    if (!InAltRam(first) || !InAltRam(second)) {
        R.Answer(PESVO_RC_RANGE);
        return;
    }
    le::Put32(R.D, 20, R.V.Get(PesvoAltRamWords + first * 4));
    le::Put32(R.D, 28, R.V.Get(PesvoAltRamWords + second * 4));
}

void AlternateWriteDone(Request& R) { R.D[16] = static_cast<uint8_t>(R.D[16] | 0x2); }

void AlternateClear(Request& R)
{
    for (uint32_t word = 0; word < PESVO_ALT_RAM_WORDS; word++) {
        R.V.Set(PesvoAltRamWords + word * 4, 0);
    }
}

void ProgramFuses(Request& R)
{
    const uint32_t address = le::Get32(R.D, 16);
    const uint32_t bits = le::Get32(R.D, 20);
    // Rounds up to whole bytes: 12 bits need 2 bytes from the buffer.
    const uint32_t bytes = (bits + 7) / 8;
    const bool endOfManufacturing = R.D[24] == 1;
    if (R.V.Get(PesvoFuseEom) != 0) {
        R.Answer(PESVO_RC_NOT_PERMITTED);
        return;
    }
    // The first test must come before the subtraction, which would wrap for an address past the
    // end. Comparing with the room left also avoids the overflow that address + bytes could have.
    if (address >= PESVO_FUSE_BYTES || bytes > PESVO_FUSE_BYTES - address || R.Buffer.size() < bytes) {
        R.Answer(PESVO_RC_INVALID);
        return;
    }
    for (uint32_t i = 0; i < bytes; i++) {
        const uint32_t left = bits - i * 8;
        // Only the last byte can be partial. For 12 bits, byte 0 has 12 left and takes mask 0xFF;
        // byte 1 has 4 left and takes 0x0F, so the buffer's upper four bits are ignored.
        const uint8_t mask = left >= 8 ? 0xFF : static_cast<uint8_t>((1u << left) - 1);
        const uint32_t at = PesvoFuseBytes + (address + i) * 4;
        R.V.Set(at, R.V.Get(at) | (R.Buffer[i] & mask));  // a blown fuse stays blown
    }
    // Set after the fuse bits, so the command that ends manufacturing still programs its own; each
    // later one is refused at the top.
    if (endOfManufacturing) {
        R.V.Set(PesvoFuseEom, 1);
    }
}

void ReadFuses(Request& R)
{
    const uint32_t address = le::Get32(R.D, 16);
    // This address is answered from the simulator's knob and not from the fuse store, so it must
    // be tested before the range check. It returns one byte, reported as 8 bits, and leaves
    // descriptor byte 24 alone.
    if (address == PESVO_FUSE_FLASH_SECURITY && R.Capacity != 0) {
        R.Buffer.assign(1, R.V.Function.Tolva.Pesvo.SecurityFuse);
        le::Put32(R.D, 20, 8);
        return;
    }
    if (address >= PESVO_FUSE_BYTES || R.Capacity == 0) {
        R.Answer(PESVO_RC_INVALID);
        R.Buffer.clear();
        return;
    }
    // A read near the end is shortened, not refused: with 256 fuse bytes, address 250 and room for
    // 16 give 6 bytes, reported below as 48 bits.
    const uint32_t bytes = std::min(R.Capacity, PESVO_FUSE_BYTES - address);
    R.Buffer.resize(bytes);
    for (uint32_t i = 0; i < bytes; i++) {
        R.Buffer[i] = static_cast<uint8_t>(R.V.Get(PesvoFuseBytes + (address + i) * 4));
    }
    le::Put32(R.D, 20, bytes * 8);
    // A 1 in byte 24 asks for the end-of-manufacturing state, and the answer replaces it in the
    // same byte.
    if (R.D[24] == 1) {
        R.D[24] = static_cast<uint8_t>(R.V.Get(PesvoFuseEom) != 0 ? 1 : 0);
    }
}

void CertUrl(Request& R)
{
    // The terminating zero is not part of the reply. A buffer that is too small gets an error and
    // no bytes, never a shortened URL.
    constexpr uint32_t length = sizeof(PESVO_CERT_URL) - 1;
    if (R.Capacity < length) {
        R.Answer(PESVO_RC_NO_MEMORY);
        R.Buffer.clear();
        return;
    }
    R.Buffer.assign(PESVO_CERT_URL, PESVO_CERT_URL + length);
}

void ProgramCert(Request& R)
{
    const uint8_t slot = R.D[16];
    if (slot >= PESVO_CERT_SLOTS || R.D[17] != 0 || R.Buffer.empty() || R.Buffer.size() > PESVO_CERT_MAX_BYTES) {
        R.Answer(PESVO_RC_INVALID);
        return;
    }
    char name[40];
    std::snprintf(name, sizeof(name), "tolva.pesvo.spdm.slot%u.bytes", slot);
    R.V.Session.Count(name, R.Buffer.size());
    std::snprintf(name, sizeof(name), "tolva.pesvo.spdm.slot%u.sum", slot);
    // The 64-bit start value makes the sum run in 64 bits. Bytes 01 02 03 sent to slot 2 count 3
    // under slot2.bytes and 6 under slot2.sum.
    R.V.Session.Count(name, std::accumulate(R.Buffer.begin(), R.Buffer.end(), uint64_t{0}));
}

// The last field is true for just the two commands whose handlers fill Buffer with a reply.
constexpr PesvoHandler Handlers[] = {
    {PESVO_OPC_ALTERNATE_WRITE, AlternateWrite, false},
    {PESVO_OPC_ALTERNATE_READ, AlternateRead, false},
    {PESVO_OPC_ALTERNATE_WRITE_DONE, AlternateWriteDone, false},
    {PESVO_OPC_ALTERNATE_CLEAR, AlternateClear, false},
    {PESVO_OPC_PROGRAM_FUSES, ProgramFuses, false},
    {PESVO_OPC_READ_FUSES, ReadFuses, true},
    {PESVO_OPC_CERT_URL, CertUrl, true},
    {PESVO_OPC_PROGRAM_CERT, ProgramCert, false},
};

}  // namespace

bool PesvoRunServiceCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                            uint32_t Capacity)
{
    return PesvoRunFromTable(Handlers, V, Descriptor, Buffer, Capacity);
}

}  // namespace sim
