// The EEPROM-mailbox PHY model: registers by number (the MMD is not decoded), the mailbox
// commands run at once on the EEPROM, a reload that the loader status shows done after a
// few reads (failed when EEPROM byte 0 marks no image), and the I2C slave that speaks the
// combined protocol at address 0xBE on the port's bit-banged lines.
#include "sim/qorv/qorv_mailbox_phy.h"

#include <array>
#include <map>

namespace sim {

namespace {

constexpr uint16_t REG_IDENTITY = 0x0000;
constexpr uint16_t IDENTITY = 0x03E5;
constexpr uint16_t REG_RELOAD = 0x000D;
// Another value written to the reload register is stored but starts no reload.
constexpr uint16_t RELOAD_KEY = 0xDEAD;
constexpr uint16_t REG_FIRMWARE_VERSION = 0x0024;
constexpr uint16_t REG_LOADER_STATUS = 0x5001;
constexpr uint16_t LOADER_DONE = 0x1;
constexpr uint16_t LOADER_FAILED = 0x2;
constexpr uint16_t REG_MAILBOX_COMMAND = 0x5005;
constexpr uint16_t REG_MAILBOX_STATUS = 0x5006;
constexpr uint16_t REG_MAILBOX_ADDRESS = 0x5007;
constexpr uint16_t REG_MAILBOX_READ = 0x5008;
constexpr uint16_t REG_MAILBOX_WRITE = 0x5009;
constexpr uint16_t COMMAND_READ = 1;
constexpr uint16_t COMMAND_WRITE = 2;
constexpr uint16_t MAILBOX_DONE = 0x1;

// A checksum is the inverted sum of the bytes before it, so an intact frame adds up to 0xFF: 0x21
// and 0x05 sum to 0x26, the checksum is 0xD9.
constexpr uint8_t CHECKSUM_GOOD = 0xFF;  // the sum of a frame's bytes and its checksum
constexpr uint8_t WRITE_ACCEPTED = 0xFF;
constexpr uint8_t WRITE_REJECTED = 0xFE;
// These bytes fold to 0x53 and not 0xFF, so a master that checks the sum can tell a refusal from a
// register value.
constexpr std::array<uint8_t, 3> REFUSAL = {0xBA, 0xDA, 0xBD};
// Longer than the longest valid frame of 5 bytes, so an overlong frame keeps a count that matches
// no valid form.
constexpr size_t FRAME_MAX = 8;

// AckOut is the ninth clock of a byte the device received, AckIn that of a byte it sent.
enum class Phase : uint8_t { Idle, Receive, AckOut, Transmit, AckIn };

// Direct access and the I2C slave share one register map: a complete I2C frame ends in the same
// Read and Write that direct callers use, with the same side effects. On the lines, rising clock
// edges sample and falling edges change what the device drives, so data stays steady while the
// clock is high.
class MailboxPhy final : public SimMailboxPhy {
public:
    MailboxPhy(SimPhyStorage& Eeprom, const SimMailboxPhyConfig& Config) : Eeprom_(Eeprom), Config_(Config) {}

    bool Read(uint8_t, uint16_t Register, uint16_t& Value) override
    {
        switch (Register) {
        case REG_IDENTITY: Value = IDENTITY; return true;
        case REG_FIRMWARE_VERSION: Value = Config_.FirmwareVersion; return true;
        case REG_LOADER_STATUS: Value = LoaderStatus(); return true;
        // A register never written reads as 0.
        default: Value = Registers_[Register]; return true;
        }
    }

    bool Write(uint8_t, uint16_t Register, uint16_t Value) override
    {
        // Logged before the read-only test, so writes that change nothing appear too, as do
        // accepted I2C writes.
        Writes_.emplace_back(Register, Value);
        if (Register == REG_IDENTITY || Register == REG_FIRMWARE_VERSION) {
            return true;  // read-only
        }
        Registers_[Register] = Value;
        // The command runs within this call, so the mailbox address and any write data must be in
        // their registers beforehand.
        if (Register == REG_MAILBOX_COMMAND) {
            RunMailbox(Value);
        } else if (Register == REG_RELOAD && Value == RELOAD_KEY) {
            Reloading_ = true;
            // A second key during a reload starts the count of reads over.
            ReloadReads_ = 0;
        }
        return true;
    }

    const std::vector<std::pair<uint16_t, uint16_t>>& WriteLog() const override { return Writes_; }

    bool Lines(bool Clock, bool Data) override
    {
        // Data that changes while the clock stays high is a start (falling) or a stop (rising),
        // not a bit. The test needs the previous levels, which is why they are stored only after
        // the handlers have run.
        if (Clock && Clock_ && Data != Data_) {
            Data ? StopCondition() : StartCondition();
        } else if (Clock && !Clock_) {
            RisingEdge(Data);
        } else if (!Clock && Clock_) {
            FallingEdge();
        }
        Clock_ = Clock;
        Data_ = Data;
        return PullLow_;
    }

private:
    uint16_t LoaderStatus()
    {
        if (!Reloading_) {
            return Registers_[REG_LOADER_STATUS];
        }
        // A reload advances by status reads, not by time. With ReloadReads at 2, the first two
        // reads return 0 and the third gives the result.
        if (ReloadReads_++ < Config_.ReloadReads) {
            return 0;
        }
        // The EEPROM is looked at here and not when the key is written, so a change to byte 0
        // during the reload counts. Later reads return the stored result.
        Reloading_ = false;
        // Byte 0 of 0 marks no image: the loader finds nothing to load.
        Registers_[REG_LOADER_STATUS] = Eeprom_.Read(0) == 0 ? LOADER_FAILED : LOADER_DONE;
        return Registers_[REG_LOADER_STATUS];
    }

    void RunMailbox(uint16_t Command)
    {
        // Addresses wrap at the EEPROM's size, which must not be 0.
        const uint32_t address = Registers_[REG_MAILBOX_ADDRESS] % Eeprom_.Size();
        if (Command == COMMAND_READ) {
            Registers_[REG_MAILBOX_READ] = Eeprom_.Read(address);
        } else if (Command == COMMAND_WRITE) {
            Eeprom_.Write(address, static_cast<uint8_t>(Registers_[REG_MAILBOX_WRITE]));
        }
        // Set for any command, including values that are neither read nor write.
        Registers_[REG_MAILBOX_STATUS] = MAILBOX_DONE;
    }

    // ---- the combined protocol on the lines ----

    void StartCondition()
    {
        // Count_ is left alone: after a repeated start, Answer still needs the frame written
        // before it.
        Phase_ = Phase::Receive;
        Bits_ = 0;
        Shift_ = 0;
        AddressNext_ = true;
        PullLow_ = false;
    }
    void StopCondition()
    {
        Phase_ = Phase::Idle;
        // Drops the collected frame. A write frame ended by a stop is never carried out, because
        // the write happens in Answer, when the master asks for the verdict.
        Count_ = 0;
        PullLow_ = false;
    }

    void RisingEdge(bool Data)
    {
        switch (Phase_) {
        case Phase::Receive:
            if (Bits_ < 8) {
                Shift_ = static_cast<uint8_t>(Shift_ << 1 | (Data ? 1 : 0));
                Bits_++;
            }
            break;
        case Phase::AckOut: AckClocked_ = true; break;
        case Phase::Transmit: Bits_++; break;
        case Phase::AckIn: MasterAcked_ = !Data; AckClocked_ = true; break;
        case Phase::Idle: break;
        }
    }

    void FallingEdge()
    {
        switch (Phase_) {
        case Phase::Receive:
            // The clock's first fall after a start comes with no bits collected and is passed
            // over; the byte is taken at the fall after its eighth bit.
            if (Bits_ == 8) {
                TakeByte(Shift_);
            }
            break;
        case Phase::AckOut:
            if (AckClocked_) {
                PullLow_ = false;
                // The bit count must be reset before Drive, which picks the bit by it. The first
                // bit goes out on this same edge, ready for the next rise.
                Bits_ = 0;
                Shift_ = 0;
                if (Reading_) {
                    Phase_ = Phase::Transmit;
                    Drive();
                } else {
                    Phase_ = Phase::Receive;
                }
            }
            break;
        case Phase::Transmit:
            if (Bits_ < 8) {
                Drive();
            } else {
                // Releases the data line so that the master can give its acknowledge.
                PullLow_ = false;
                Phase_ = Phase::AckIn;
                AckClocked_ = false;
            }
            break;
        case Phase::AckIn:
            if (AckClocked_) {
                OutIndex_++;
                Bits_ = 0;
                // The master ends a read by not acknowledging; after the last byte the device
                // stops even if acknowledged.
                if (MasterAcked_ && OutIndex_ < OutCount_) {
                    Phase_ = Phase::Transmit;
                    Drive();
                } else {
                    Phase_ = Phase::Idle;
                }
            }
            break;
        case Phase::Idle: break;
        }
    }

    // Sends the highest bit first. A 0 pulls the line low and a 1 lets it go, so 0x21 starts with
    // two pulls and a release.
    void Drive() { PullLow_ = ((Out_[OutIndex_] >> (7 - Bits_)) & 1) == 0; }

    void Acknowledge()
    {
        Phase_ = Phase::AckOut;
        AckClocked_ = false;
        PullLow_ = true;
    }

    void TakeByte(uint8_t Byte)
    {
        if (AddressNext_) {
            AddressNext_ = false;
            // The lowest bit is the direction, so 0xBE (write) and 0xBF (read) both match. Another
            // address gets no acknowledge, and the device waits for the next start.
            if ((Byte >> 1) != (QorvMailboxI2cAddress >> 1)) {
                Phase_ = Phase::Idle;  // someone else's frame
                return;
            }
            Reading_ = (Byte & 1) != 0;
            if (Reading_) {
                // The answer must be ready before the acknowledge ends, as sending starts right
                // after it.
                Answer();
            } else {
                Count_ = 0;
            }
            Acknowledge();
            return;
        }
        // Bytes beyond the buffer are acknowledged but dropped.
        if (Count_ < FRAME_MAX) {
            Frame_[Count_++] = Byte;
        }
        Acknowledge();
    }

    // What the device says after the repeated start: the register and its checksum, or the
    // verdict on a write.
    void Answer()
    {
        OutIndex_ = 0;
        // The first byte holds the register's upper seven bits above a read flag. Reading 0x0024
        // takes the frame 01 24 DA, and with version 0x2105 the answer is 21 05 D9.
        const uint16_t reg = static_cast<uint16_t>((Frame_[0] >> 1) << 8 | Frame_[1]);
        if (Count_ == 3 && (Frame_[0] & 1) != 0) {
            const bool good = SimI2cChecksum({Frame_[0], Frame_[1], Frame_[2]}) == CHECKSUM_GOOD;
            uint16_t value = 0;
            if (!good || Config_.ReadsRefused) {
                Out_ = {REFUSAL[0], REFUSAL[1], REFUSAL[2]};
            } else {
                // A loader status read over I2C counts towards a running reload as well.
                Read(0, reg, value);
                const uint8_t high = static_cast<uint8_t>(value >> 8);
                const uint8_t low = static_cast<uint8_t>(value);
                Out_ = {high, low, static_cast<uint8_t>(~SimI2cChecksum({high, low}))};
            }
            OutCount_ = 3;
            return;
        }
        // A write frame is two register bytes, two value bytes (high first) and the checksum. What
        // is neither this nor a read frame, an empty frame included, gets the rejecting verdict.
        const bool good = Count_ == 5 && (Frame_[0] & 1) == 0 &&
                          SimI2cChecksum({Frame_[0], Frame_[1], Frame_[2], Frame_[3], Frame_[4]}) == CHECKSUM_GOOD;
        if (good && !Config_.WritesRejected) {
            Write(0, reg, static_cast<uint16_t>(Frame_[2] << 8 | Frame_[3]));
            Out_[0] = WRITE_ACCEPTED;
        } else {
            Out_[0] = WRITE_REJECTED;
        }
        OutCount_ = 1;
    }

    // Held by reference, so the caller must keep the EEPROM alive as long as the PHY.
    SimPhyStorage& Eeprom_;
    SimMailboxPhyConfig Config_;
    std::map<uint16_t, uint16_t> Registers_;
    std::vector<std::pair<uint16_t, uint16_t>> Writes_;
    bool Reloading_ = false;
    uint32_t ReloadReads_ = 0;

    // Both lines start high, as on an idle bus, so the first fall of data under a high clock is
    // seen as a start.
    bool Clock_ = true;
    bool Data_ = true;
    bool PullLow_ = false;
    Phase Phase_ = Phase::Idle;
    uint8_t Bits_ = 0;
    uint8_t Shift_ = 0;
    bool AddressNext_ = false;
    bool Reading_ = false;
    bool AckClocked_ = false;
    bool MasterAcked_ = false;
    std::array<uint8_t, FRAME_MAX> Frame_{};
    size_t Count_ = 0;
    std::array<uint8_t, 3> Out_{};
    size_t OutCount_ = 0;
    size_t OutIndex_ = 0;
};

}  // namespace

uint8_t SimI2cChecksum(std::initializer_list<uint8_t> Bytes)
{
    uint32_t sum = 0;
    for (uint8_t byte : Bytes) {
        sum += byte;
        // The carry goes back in at the low end: 0xBA + 0xDA = 0x194 becomes 0x95. The sum thus
        // stays within a byte after every step.
        sum = (sum & 0xFF) + (sum >> 8);
    }
    return static_cast<uint8_t>(sum);
}

std::unique_ptr<SimMailboxPhy> MakeSimMailboxPhy(SimPhyStorage& Eeprom, const SimMailboxPhyConfig& Config)
{
    return std::make_unique<MailboxPhy>(Eeprom, Config);
}

}  // namespace sim
