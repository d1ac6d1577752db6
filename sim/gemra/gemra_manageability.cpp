// The module-0 manageability firmware's host interface: HICR answers enabled while the
// firmware runs, a command is taken at once (its checksum decides status valid), and the
// cookie sits at the RAM's end as the firmware left it. A firmware reset puts the ROM in
// image-load mode: it counts the image's words as they come through HIBBA's windows and
// starts the new firmware at the next command. A stuck firmware takes no command at all,
// a hanging one none after its first few; one caught in a reset loop moves FWSM's reset
// counter once a second.
#include "sim/gemra/gemra_manageability.h"

#include <algorithm>

#include "sim/gemra/gemra_hardware_mng.h"

namespace sim {

namespace {

constexpr std::string_view CommandCounter = "gemra.host_if.commands";
constexpr std::string_view RefusedCounter = "gemra.host_if.bad_checksum";
constexpr std::string_view ImageWordCounter = "gemra.host_if.image_words";
constexpr std::string_view ImageStartedCounter = "gemra.host_if.images_started";
constexpr uint32_t LoadingState = 0x80310000;  // not 0 while the ROM waits for an image
// Host-interface commands the firmware took since the hang knob last changed, and the
// knob's value then.
constexpr uint32_t CommandsTaken = 0x80310004;
constexpr uint32_t HangLimitSeen = 0x80310008;
constexpr uint32_t RamWords = GEMRA_HOST_IF_BYTES / 4;

bool Loading(const SimDeviceVisit& V) { return V.Get(LoadingState) != 0; }
bool FirmwarePresent(const SimDeviceVisit& V) { return V.Function.Gemra.ManageabilityMode != 0; }

uint8_t RamByte(const SimDeviceVisit& V, uint32_t Byte)
{
    return static_cast<uint8_t>(V.Get(GEMRA_HOST_IF_RAM + (Byte & ~3u)) >> (Byte % 4 * 8));
}

// The bytes the checksum covers: a one-byte command's first four; DHCP information's
// header with the data behind it (its length in header bytes 6-7).
bool ChecksumHolds(const SimDeviceVisit& V)
{
    constexpr uint32_t HeaderBytes = 8;
    uint32_t bytes = 4;
    if (RamByte(V, 0) == GEMRA_MNG_DHCP_COMMAND) {
        const uint32_t length = RamByte(V, 6) | uint32_t{RamByte(V, 7)} << 8;
        bytes = std::min(HeaderBytes + length, GEMRA_HOST_IF_BYTES);
    }
    uint8_t sum = 0;
    for (uint32_t byte = 0; byte < bytes; byte++) {
        sum = static_cast<uint8_t>(sum + RamByte(V, byte));
    }
    return sum == 0;
}

}  // namespace

uint32_t GemraFirmwareModeBits(const SimDeviceVisit& V)
{
    const uint32_t mode = Loading(V) ? GEMRA_FWSM_MODE_IMAGE_LOAD : V.Function.Gemra.ManageabilityMode;
    return mode == 0 ? 0 : mode << GEMRA_FWSM_MODE_SHIFT | GEMRA_FWSM_VALID;
}

uint32_t GemraFirmwareStateBits(const SimDeviceVisit& V)
{
    if (!FirmwarePresent(V)) {
        return 0;
    }
    const uint64_t restarts = V.Function.Gemra.GemraFirmwareResetLoop
                                  ? HostClockNanoseconds(V.Session) / GEMRA_FW_RESET_LOOP_NS
                                  : 0;
    return GEMRA_FWSM_STATE_RUNNING |
           static_cast<uint32_t>(restarts & GEMRA_FWSM_RESET_COUNT_MASK) << GEMRA_FWSM_RESET_COUNT_SHIFT;
}

bool GemraManageabilityRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (Offset == GEMRA_MNG_CLOCK && FirmwarePresent(V) && !V.Function.Gemra.GemraFirmwareClockStopped) {
        *Value = static_cast<uint32_t>(HostClockNanoseconds(V.Session) / 1'000'000);
        return true;
    }
    if (Offset == GEMRA_MNG_CAPABILITY && FirmwarePresent(V)) {
        *Value = V.Get(Offset) | GEMRA_MNG_CAPABILITY_FIRMWARE;
        return true;
    }
    return false;
}

uint32_t GemraHostInterfaceControlRead(const SimDeviceVisit& V)
{
    return V.Get(GEMRA_HICR) | (FirmwarePresent(V) ? GEMRA_HICR_EN | GEMRA_HICR_MEMORY_BASE_EN : 0);
}

void GemraHostInterfaceControlWritten(SimDeviceVisit& V, uint32_t Value)
{
    constexpr uint32_t Reset = GEMRA_HICR_FW_RESET_ENABLE | GEMRA_HICR_FW_RESET;
    if (FirmwarePresent(V) && (Value & Reset) == Reset) {
        V.Set(LoadingState, 1);
        V.Set(GEMRA_HICR, Value & ~(GEMRA_HICR_EN | GEMRA_HICR_C | Reset));
        return;
    }
    // Without a firmware, or with one that is stuck, nobody takes the command: its bit
    // stays set.
    const uint32_t limit = V.Function.Gemra.GemraHostInterfaceHangsAfter;
    if (limit != V.Get(HangLimitSeen)) {
        V.Set(HangLimitSeen, limit);
        V.Set(CommandsTaken, 0);
    }
    const bool hung = V.Function.Gemra.HostInterfaceStuck || (limit != 0 && V.Get(CommandsTaken) >= limit);
    if ((Value & GEMRA_HICR_C) != 0 && hung) {
        V.Set(GEMRA_HICR, Value & ~GEMRA_HICR_EN);
        return;
    }
    // The command that follows an image starts it.
    if (Loading(V) && (Value & GEMRA_HICR_C) != 0) {
        V.Session.Count(ImageStartedCounter);
        V.Set(LoadingState, 0);
        V.Set(GEMRA_HICR, Value & ~(GEMRA_HICR_EN | GEMRA_HICR_C));
        return;
    }
    if ((Value & GEMRA_HICR_C) == 0 || V.Function.Gemra.ManageabilityMode == 0) {
        V.Set(GEMRA_HICR, Value & ~GEMRA_HICR_EN);
        return;
    }
    V.Session.Count(CommandCounter);
    V.Set(CommandsTaken, V.Get(CommandsTaken) + 1);
    const bool valid = ChecksumHolds(V);
    if (!valid) {
        V.Session.Count(RefusedCounter);
    } else if (RamByte(V, 0) == GEMRA_MNG_SELF_TEST_COMMAND && !V.Function.Gemra.SelfTestSilent) {
        const uint32_t held = V.Get(GEMRA_MNG_SELF_TEST_RESULT) & 0xFFFF0000u;
        V.Set(GEMRA_MNG_SELF_TEST_RESULT, held | GEMRA_MNG_SELF_TEST_PASSED);
    }
    V.Set(GEMRA_HICR, (Value & ~(GEMRA_HICR_EN | GEMRA_HICR_C | GEMRA_HICR_SV)) | (valid ? GEMRA_HICR_SV : 0));
}

bool GemraFirmwareLoadRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (Offset != GEMRA_FW_NOTIFY || !Loading(V)) {
        return false;
    }
    *Value = V.Get(Offset) | GEMRA_FW_NOTIFY_ROM_READY;
    return true;
}

bool GemraFirmwareLoadWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    const bool ram = Offset >= GEMRA_HOST_IF_RAM && Offset < GEMRA_HOST_IF_RAM + 4 * RamWords;
    if (!Loading(V) || !ram) {
        return false;
    }
    // The ROM takes each word of the window HIBBA names; the RAM keeps the last one.
    if (V.Get(GEMRA_HIBBA) >= GEMRA_HIBBA_FIRST) {
        V.Session.Count(ImageWordCounter);
    }
    V.Set(Offset, Value);
    return true;
}

void GemraWriteManageabilityCookie(SimDeviceVisit& V)
{
    uint32_t words[GEMRA_MNG_COOKIE_WORDS] = {GEMRA_MNG_COOKIE_SIGNATURE, 0, 0, 0};
    uint8_t sum = 0;
    for (const uint32_t word : words) {
        for (uint32_t byte = 0; byte < 4; byte++) {
            sum = static_cast<uint8_t>(sum + (word >> (8 * byte)));
        }
    }
    words[3] = uint32_t{static_cast<uint8_t>(0u - sum)} << 24;  // the checksum is the cookie's last byte
    for (uint32_t i = 0; i < GEMRA_MNG_COOKIE_WORDS; i++) {
        V.Set(GEMRA_MNG_COOKIE + 4 * i, words[i]);
    }
}

}  // namespace sim
