// The simulated drivers' NVM: blank images until written, image files kept across
// saves, requests the drivers refuse, open transactions, and writes that survive a reload.
#include <cstring>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "sim/sim_drivers.h"
#include "tests/unit/sim_test_host.h"

namespace sim_nvm_test {
namespace {

// Send puts this in the upper half of the Config word. The "another device" case refuses a word
// that has 0x1583 there instead.
constexpr uint32_t DeviceId = 0x1592;
constexpr uint32_t Whole = sim::NVM_MODULE_WHOLE;

// A field of a packed record by value.
template <typename T>
T Copy(T Value)
{
    return Value;
}

// Open must run before Send, because it fills the Handle and Device that each request goes out
// with. After another host is selected, Open runs again so that both come from that host.
class SimNvmTest : public simtest::SimHostTest {
protected:
    // Opens uvon through the seam as the OS layer would, and finds 3b:00.0 (or the
    // function of that index).
    void Open(size_t Index = 0)
    {
        // The signature only points at this array, so it is static and outlives Open. Its length
        // must agree with numCallbacks. Open itself invokes callback 18, and Send invokes 19.
        static const vmk_MgmtCallbackInfo callbacks[] = {
            Callback(16, KEL_BASE_DRIVER_REGISTER_REQUEST_SIZE), Callback(17, KEL_BASE_DRIVER_INFO_REQUEST_SIZE),
            Callback(18, KEL_BASE_DRIVER_DEVICE_LIST_REQUEST_SIZE), Callback(19, KEL_BASE_DRIVER_NVM_REQUEST_SIZE)};
        vmk_MgmtApiSignature signature{};
        signature.version = KEL_BASE_DRIVER_SIGNATURE_VERSION;
        // The signature starts zeroed and each copy stops one byte short of its field, so both
        // strings end in a zero byte whatever their length.
        std::strncpy(signature.name, "uvon_DrvMgmtToKernel", sizeof(signature.name) - 1);
        std::strncpy(signature.vendor, KEL_BASE_DRIVER_VENDOR, sizeof(signature.vendor) - 1);
        signature.numCallbacks = 4;
        signature.callbacks = callbacks;
        ASSERT_EQ(Platform().MgmtUserInit(&signature, 0, &Handle), 0);
        KEL_BASE_DRIVER_DEVICE_LIST_REQUEST list{};
        uint64_t none = 0;
        ASSERT_EQ(Platform().MgmtUserCallbackInvoke(Handle, 0, 18, &none, &list), 0);
        // Index is not checked against the length of the list, so a caller must pass the index of
        // a function the host has.
        Device = list.Devices[Index].DeviceHandle;
    }

    static vmk_MgmtCallbackInfo Callback(uint32_t Id, uint32_t Size)
    {
        // Both parameters must match what the invocations pass: an 8-byte device handle going in,
        // then the request record. The record is in and out because the driver's answer comes back
        // in the same memory.
        return vmk_MgmtCallbackInfo{VMK_MGMT_CALLBACK_LOCATION_KERNEL,
                                    Id,
                                    2,
                                    {sizeof(uint64_t), Size},
                                    {VMK_MGMT_PARAM_DIRECTION_IN, VMK_MGMT_PARAM_DIRECTION_INOUT}};
    }

    // One request; its status, with the data left in Data.
    int32_t Send(uint32_t Command, uint32_t Bits, uint32_t Module, uint32_t Offset, uint32_t Length,
                 std::vector<uint8_t>* Data = nullptr, uint32_t Config = 0)
    {
        KEL_BASE_DRIVER_NVM_REQUEST request{};
        request.Command = Command;
        // A nonzero Config replaces the whole word, and Bits and Module are then ignored.
        // Otherwise the word is composed: device 0x1592 gives 0x15920000, with the transaction
        // bits and the module or-ed in below.
        request.Config = Config != 0 ? Config : DeviceId << 16 | Bits | Module;
        request.Offset = Offset;
        request.Length = Length;
        if (Data != nullptr) {
            // The vector's bytes go out with reads too, and anything beyond the record's data area
            // is cut off.
            std::memcpy(request.Data, Data->data(), std::min<size_t>(Data->size(), sizeof(request.Data)));
        }
        // The record was zeroed, and the tests take 0 for success, so the status is set to the
        // preset before the driver answers.
        request.Status = KEL_BASE_DRIVER_STATUS_PRESET;
        uint64_t device = Device;
        // Two results are kept apart: the invocation itself must return 0 even for a refused
        // request, and the refusal is in request.Status.
        EXPECT_EQ(Platform().MgmtUserCallbackInvoke(Handle, 0, 19, &device, &request), 0);
        if (Data != nullptr) {
            // Data takes the size of the request, capped at the record's data area, whatever size
            // it had before and also when the request was refused.
            Data->assign(request.Data, request.Data + std::min<uint32_t>(Length, sizeof(request.Data)));
        }
        return request.Status;
    }

    std::filesystem::path ImageFile() { return Directory / "nvm" / "0000-3b-00.0.bin"; }

    vmk_MgmtUserHandle Handle = 0;
    uint64_t Device = 0;
};

TEST_F(SimNvmTest, ImagesAreBlankUntilWrittenAndKeepWhatWasWritten)
{
    // Only function 1 gets its own sizes. Function 0 keeps the defaults, so the reads below cover
    // both.
    UseHost("demo", [](sim::SimHost& host) {
        host.Functions[1].NvmSize = 0x10000;
        host.Functions[1].ShadowRamSize = 0x1000;
    });
    const sim::SimHost saved = SavedHost();
    EXPECT_EQ(saved.Functions[1].NvmSize, 0x10000u) << "the sizes are part of the description";
    EXPECT_EQ(saved.Functions[1].ShadowRamSize, 0x1000u);

    // Until something is written, each function's image is the blank one of its sizes (the
    // Shadow RAM zeros, the rest erased), and reading it writes no file.
    const std::vector<uint8_t> zeros(4, 0x00), erased(4, 0xFF);
    const struct {
        size_t Index;
        uint32_t NvmSize;
        uint32_t ShadowRamSize;
    } functions[] = {{0, sim::DefaultNvmSize, sim::DefaultShadowRamSize}, {1, 0x10000, 0x1000}};
    for (const auto& function : functions) {
        Open(function.Index);
        const std::pair<uint32_t, const std::vector<uint8_t>*> reads[] = {
            {0, &zeros}, {function.ShadowRamSize - 4, &zeros}, {function.ShadowRamSize, &erased},
            {function.NvmSize - 4, &erased}};
        // The offsets sit on both sides of each boundary. For function 1 they are 0, 0xFFC, 0x1000
        // and 0xFFFC: the last Shadow RAM bytes are still zeros and the next four are already
        // erased.
        for (const auto& [offset, expected] : reads) {
            // The 0x5A filling is neither zeros nor erased bytes, so a read that left the buffer
            // alone would fail the comparison.
            std::vector<uint8_t> bytes(4, 0x5A);
            ASSERT_EQ(Send(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_SINGLE, Whole, offset, 4, &bytes), 0);
            EXPECT_EQ(bytes, *expected) << function.Index << " at " << offset;
        }
    }
    SavedCounters();
    EXPECT_FALSE(std::filesystem::exists(Directory / "nvm"));

    // A write lands in the image file and stays there when the host is saved again.
    Open();
    std::vector<uint8_t> data = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_EQ(Send(KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_SINGLE, Whole, 0x100000, 4, &data), 0);
    SavedCounters();
    std::string error;
    // This description was taken before the write and knows nothing of the new bytes, so saving it
    // must leave the image file as it is.
    ASSERT_TRUE(sim::SaveHost(Directory, saved, &error)) << error;
    const std::string image = simtest::ReadText(ImageFile());
    ASSERT_EQ(image.size(), sim::DefaultNvmSize);
    // The first byte that is not zero must be the first one after the Shadow RAM, which shows that
    // the whole Shadow RAM was stored as zeros.
    EXPECT_EQ(image.find_first_not_of('\0'), sim::DefaultShadowRamSize);
    EXPECT_EQ(image.substr(0x100000, 4), "\xDE\xAD\xBE\xEF");
    // The search starts right behind the four written bytes, so everything from there to the end
    // must still be erased.
    EXPECT_EQ(image.find_first_not_of('\xFF', 0x100004), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Directory / "nvm" / "0000-3b-00.1.bin")) << "written only where changed";

    // A reload reads it back; an image of the wrong size is not used.
    Select(Directory);
    Open();
    std::vector<uint8_t> back(4);
    ASSERT_EQ(Send(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_SINGLE, Whole, 0x100000, 4, &back), 0);
    EXPECT_EQ(back, data);
    // The session is flushed before the file is replaced, so that changes it still holds do not
    // land on top of the short image.
    ASSERT_TRUE(sim::FlushSession());
    ASSERT_TRUE(sim::WriteFileAtomically(ImageFile(), "short", &error)) << error;
    Select(Directory);
    Open();
    // The four bytes asked for would fit in the five of the file, so it is the size of the image
    // as a whole that makes the read fail.
    EXPECT_EQ(Send(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_SINGLE, Whole, 0, 4), sim::DRIVER_STATUS_IO);
    EXPECT_EQ(simtest::ReadText(ImageFile()), "short") << "a broken image is left for its owner to look at";
}

TEST_F(SimNvmTest, DescriptionsWithImpossibleNvmSizesAreRefused)
{
    // Each pair differs in one number from 0x10000/0x1000, which the test above uses: half that
    // NVM size, 4096 bytes over 64 MiB, one byte more, no Shadow RAM, an odd Shadow RAM size, and
    // a Shadow RAM twice as large as the NVM.
    const std::pair<uint32_t, uint32_t> bad[] = {{0x8000, 0x1000}, {(64u << 20) + 4096, 0x1000}, {0x10001, 0x1000},
                                                 {0x10000, 0},      {0x10000, 0x801},             {0x10000, 0x20000}};
    for (const auto& [size, shadowRam] : bad) {
        // Each pair gets a newly built host, so an earlier pair's sizes cannot cause the refusal.
        sim::SimHost host = sim::FindPreset("demo")->Build();
        host.Functions[0].NvmSize = size;
        host.Functions[0].ShadowRamSize = shadowRam;
        std::string error;
        EXPECT_FALSE(sim::ValidateHost(host, &error)) << size << "/" << shadowRam;
    }
}

TEST_F(SimNvmTest, RequestsTheDriversRefuse)
{
    UseHost();
    Open();
    struct Case {
        const char* What;
        uint32_t Command;
        uint32_t Bits;
        uint32_t Module;
        uint32_t Offset;
        uint32_t Length;
        uint32_t Config;
        int32_t Status;
    };
    const uint32_t shadowRam = sim::DefaultShadowRamSize;
    // Two cases turn on arithmetic. Eight bytes from shadowRam - 4 end four bytes past the Shadow
    // RAM. 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would look like an end inside the NVM if
    // the sum were allowed to wrap.
    const Case cases[] = {
        {"further request with nothing open", KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_CONTINUE, Whole, 0, 8, 0, -22},
        {"last request with nothing open", KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_LAST, Whole, 0, 8, 0, -22},
        {"erase as a read", KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_ERASE, Whole, 0, 8, 0, -22},
        {"unknown transaction", KEL_NVM_COMMAND_READ, 0x500, Whole, 0, 8, 0, -22},
        {"unknown command", 0x0D, KEL_NVM_TRANSACTION_SINGLE, Whole, 0, 8, 0, -22},
        {"past the Shadow RAM", KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_SINGLE, 0, shadowRam - 4, 8, 0, -22},
        {"offset past the NVM", KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_SINGLE, Whole, 0xFFFFFFF0, 0x20, 0, -22},
        {"empty chunk", KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_SINGLE, Whole, 0, 0, 0, -22},
        {"chunk over 4096", KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_SINGLE, Whole, 0, 4097, 0, -22},
        {"another device", KEL_NVM_COMMAND_READ, 0, 0, 0, 8, 0x15830000u | KEL_NVM_TRANSACTION_SINGLE | Whole, -22},
        {"reserved bits", KEL_NVM_COMMAND_READ, 0, 0, 0, 8, 0x15924000u | KEL_NVM_TRANSACTION_SINGLE | Whole, -22},
        {"a module not kept", KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_SINGLE, 13, 0, 8, 0, -3},
        {"admin command", KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_AQ_COMMAND, 0, 0, 32, 0, -3},
    };
    // All cases share one opened driver. None may leave a transaction open, and the first two need
    // that nothing is open yet.
    for (const Case& item : cases) {
        EXPECT_EQ(Send(item.Command, item.Bits, item.Module, item.Offset, item.Length, nullptr, item.Config),
                  item.Status)
            << item.What;
    }
    const sim::SimCounters counters = SavedCounters();
    // Eleven of the thirteen cases answer -22 and are counted here. The two that answer -3 are
    // not, so a new case changes this number only if it expects -22.
    EXPECT_EQ(counters.at("nvm.refused"), 11u);
    // A counter that was not touched has no entry, so this asks count(), where at() would throw.
    EXPECT_EQ(counters.count("nvm.read"), 0u);
}

TEST_F(SimNvmTest, OpenTransactionsAndChunkedRecords)
{
    UseHost();
    Open();
    // A read transaction: a one-shot read of the same direction waits until it is closed,
    // another module cannot continue it; writes are a direction of their own.
    EXPECT_EQ(Send(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_FIRST, Whole, 0, 8), 0);
    EXPECT_EQ(Send(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_SINGLE, Whole, 0x100, 8), -22);
    EXPECT_EQ(Send(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_CONTINUE, 0, 0x100, 8), -22);
    std::vector<uint8_t> data(8, 0x5C);
    EXPECT_EQ(Send(KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_SINGLE, Whole, 0x200, 8, &data), 0);
    // The two refusals above left the read transaction open, and so did the write in between, so
    // it can still be continued.
    EXPECT_EQ(Send(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_CONTINUE, Whole, 0x100, 8), 0);
    EXPECT_EQ(Send(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_LAST, Whole, 0x200, 8, &data), 0);
    EXPECT_EQ(data, std::vector<uint8_t>(8, 0x5C));
    // The last request ended at 0x208, so a request at 0x300 does not directly follow it and
    // cannot pass as its next chunk.
    EXPECT_EQ(Send(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_LAST, Whole, 0x300, 8), -22) << "closed";

    // One record longer than a chunk comes as chunks with the same word: the chunk that
    // directly follows a last request continues it.
    EXPECT_EQ(Send(KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_FIRST, Whole, 0x1000, 4096), 0);
    EXPECT_EQ(Send(KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_LAST, Whole, 0x2000, 4096), 0);
    // The chunk before covers 0x2000 to 0x2FFF, so this one starts exactly where it ended. It ends
    // at 0x3064 itself, which is why 0x4000 is refused next.
    EXPECT_EQ(Send(KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_LAST, Whole, 0x3000, 100), 0);
    EXPECT_EQ(Send(KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_LAST, Whole, 0x4000, 100), -22) << "not adjacent";

    // Busy answers spoil a request without moving its transaction.
    sim::CurrentSession()->Host.Faults.Busy = 1;
    // This uses up the single busy answer. The next request is refused with -22 instead of -16,
    // because the spoiled first request opened nothing to continue.
    EXPECT_EQ(Send(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_FIRST, Whole, 0, 8), -16);
    EXPECT_EQ(Send(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_CONTINUE, Whole, 8, 8), -22);

    const sim::SimCounters counters = SavedCounters();
    // The read and the write opened by a first request count, while the one-shot write and the
    // request answered busy do not.
    EXPECT_EQ(counters.at("nvm.opened"), 2u);
    // The chunk at 0x3000 carries the last-request bits too, but it continues a closed record and
    // is not counted as another close.
    EXPECT_EQ(counters.at("nvm.closed"), 2u);
    // These are the one-shot write and the three accepted chunks at 0x1000, 0x2000 and 0x3000.
    EXPECT_EQ(counters.at("nvm.write"), 4u);
    EXPECT_EQ(counters.at("faults.busy"), 1u);
}

}  // namespace
}  // namespace sim_nvm_test
