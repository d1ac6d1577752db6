// The newest module-3 model's whole-flash read through its firmware, page by page, on the
// simulated two-port adapter of the mixed host: what the flash holds, a buffer too small,
// the progress reports, a page the firmware keeps answering busy, and the NVM and Tools
// ACI given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pesvo_flash_read_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ToolsFlags = 0x60000000;
constexpr uint32_t FlashBytes = 0x200000;

class PesvoFlashReadTest : public TolvaSimTest {};

TEST_F(PesvoFlashReadTest, WholeFlashByPages)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(PesvoBus, 0, ToolsFlags), KEL_SUCCESS);
    std::vector<uint8_t> flash;
    std::string error;
    ASSERT_TRUE(sim::ReadTolvaFlash(Session(), Device(PesvoBus), &flash, &error)) << error;

    std::vector<uint8_t> buffer(FlashBytes, 0);
    uint32_t size = FlashBytes - 1;
    EXPECT_EQ(KelReadFlashImage(Handle, buffer.data(), &size, nullptr), 0xC86A0002u);
    EXPECT_EQ(size, FlashBytes);

    static std::vector<uint32_t>* seen = nullptr;
    std::vector<uint32_t> percents;
    seen = &percents;
    const uint64_t reads = Counter("tolva.pesvo.aci.0x0701");
    EXPECT_EQ(KelReadFlashImage(Handle, buffer.data(), &size, [](uint32_t Percent) { seen->push_back(Percent); }),
              KEL_SUCCESS);
    EXPECT_EQ(buffer, flash);
    EXPECT_EQ(Counter("tolva.pesvo.aci.0x0701") - reads, FlashBytes / 4096);
    EXPECT_EQ(percents, std::vector<uint32_t>{0});  // only offset 0 is a multiple of 10000 here
    Release();
    EXPECT_EQ(Counter("tolva.pesvo.nvm.owner_taken"), Counter("tolva.pesvo.nvm.owner_freed"));
    EXPECT_EQ(Counter("tolva.pesvo.tools.owner_taken"), Counter("tolva.pesvo.tools.owner_freed"));
}

// A page answered busy is read again after the NVM was given back, four times at most: one
// busy answer fewer than the whole read takes and the image comes through.
TEST_F(PesvoFlashReadTest, BusyPageReadAgainUntilTheAttemptsRunOut)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(PesvoBus, 0, ToolsFlags), KEL_SUCCESS);
    std::vector<uint8_t> buffer(FlashBytes, 0);
    uint32_t size = 0;
    ASSERT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);  // found once, before the firmware turns busy
    ASSERT_EQ(size, FlashBytes);
    constexpr uint32_t Plenty = 10000;
    uint32_t& busy = Session().Host.Faults.PesvoNvmReadBusy;
    busy = Plenty;
    const uint64_t reads = Counter("tolva.pesvo.aci.0x0701");
    const uint64_t others = Counter("tolva.pesvo.aci.0x0008");
    EXPECT_EQ(KelReadFlashImage(Handle, buffer.data(), &size, nullptr), 0xC86A0A02u);
    const uint32_t taken = Plenty - busy;
    EXPECT_EQ(Counter("tolva.pesvo.aci.0x0701") - reads, taken) << "every read of the page answered busy";
    EXPECT_EQ(taken % 5, 0u) << "the page and its four re-reads took the same busy retries each";
    EXPECT_EQ(Counter("tolva.pesvo.aci.0x0008") - others, 5u) << "the NVM taken again for each re-read";
    EXPECT_EQ(Counter("tolva.pesvo.nvm.owner_taken"), Counter("tolva.pesvo.nvm.owner_freed"));

    busy = taken - 1;
    EXPECT_EQ(KelReadFlashImage(Handle, buffer.data(), &size, nullptr), KEL_SUCCESS);
    EXPECT_EQ(busy, 0u);
    std::vector<uint8_t> flash;
    std::string error;
    ASSERT_TRUE(sim::ReadTolvaFlash(Session(), Device(PesvoBus), &flash, &error)) << error;
    EXPECT_EQ(buffer, flash);
    Release();
    EXPECT_EQ(Counter("tolva.pesvo.nvm.owner_taken"), Counter("tolva.pesvo.nvm.owner_freed"));
    EXPECT_EQ(Counter("tolva.pesvo.tools.owner_taken"), Counter("tolva.pesvo.tools.owner_freed"));
}

}  // namespace
}  // namespace tolva_pesvo_flash_read_test
