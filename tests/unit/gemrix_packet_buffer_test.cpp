// Module 0's packet-buffer partitions and dword access, and the indirect register access,
// on the simulated fespo (its packet buffer behind the line register).
#include <gtest/gtest.h>

#include "adapters/module0/gemrix_packet_buffer.h"
#include "kel/src/kelregisters.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_packet_buffer_test {
namespace {

using namespace gemrixtest;

class GemrixPacketBufferTest : public GemrixHostTest {
protected:
    void SetUp() override
    {
        GemrixHostTest::SetUp();
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(FespoBus, 0, 0), KEL_SUCCESS);
        SetDeviceRegister(FespoBus, 0, 0x2404, 0x22);
        SetDeviceRegister(FespoBus, 0, 0x3404, 0x14);
    }
};

// 34 KB of receive partition then 20 KB of transmit: 54 KB; the types not there sit at
// their place with no room.
TEST_F(GemrixPacketBufferTest, PartitionsLieOneAfterTheOther)
{
    EXPECT_EQ(_KelGemrixGetFifoSize(Handle), 54u * 1024);
    struct Case {
        uint32_t Type, Start, End;
    };
    const Case cases[] = {{0, 0, 8704}, {4, 8704, 8704}, {1, 8704, 13824}, {3, 13824, 13824}, {2, 13824, 13824}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        uint32_t start = 1;
        uint32_t end = 1;
        EXPECT_EQ(_KelGemrixGetFifoPartition(Handle, c.Type, &start, &end), KEL_SUCCESS);
        EXPECT_EQ(start, c.Start);
        EXPECT_EQ(end, c.End);
    }
}

// A dword goes through its line and its data register; one outside the buffer touches
// nothing.
TEST_F(GemrixPacketBufferTest, DwordsThroughTheLineRegister)
{
    EXPECT_EQ(_KelGemrixWriteFifo32(Handle, 5, 0xCAFEF00D), KEL_SUCCESS);
    SetDeviceRegister(FespoBus, 0, 0x3114, 0);  // the read loads the line from the buffer again
    uint32_t value = 0;
    EXPECT_EQ(_KelGemrixReadFifo32(Handle, 5, &value), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, 0x3100), 0x40000010u);
    EXPECT_EQ(value, 0xCAFEF00Du);
    EXPECT_EQ(_KelGemrixWriteFifo32(Handle, 13823, 0x12345678), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, 0x311C), 0x12345678u);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, 0x3100), 0x80000000u | ((13823u * 4) & 0x3FFF0));
    SetDeviceRegister(FespoBus, 0, 0x3100, 0);
    EXPECT_EQ(_KelGemrixReadFifo32(Handle, 13824, &value), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelGemrixWriteFifo32(Handle, 13824, 1), KEL_INVALID_PARAMETER);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, 0x3100), 0u);
}

// Outside the chipset-integrated parts the indirect access is the plain one.
TEST_F(GemrixPacketBufferTest, IndirectAccessIsDirectOutsideTheChipsetParts)
{
    EXPECT_EQ(_KelGemrixWriteRegisterIndirect(Handle, 0x5404, 0x00001234), KEL_SUCCESS);
    uint32_t value = 0;
    EXPECT_EQ(_KelGemrixReadRegisterIndirect(Handle, 0x5404, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x00001234u);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, 0x5B60), 0u);  // the window was not used
}

}  // namespace
}  // namespace gemrix_packet_buffer_test
