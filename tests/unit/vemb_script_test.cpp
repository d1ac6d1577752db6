// Register scripts parsed and run over a recording adapter's registers, EEPROM and PHY,
// the register-table walker, and the FIFO and memory pattern tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/unit/vemb_test_node.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembsupport.h"

namespace vemb_script_test {
namespace {

std::map<uint32_t, uint32_t> Registers;
std::map<uint32_t, uint16_t> Eeprom;
std::map<uint32_t, uint32_t> Fifo;
uint32_t StuckBit = 0;  // a register bit that never sets

class VembScriptTest : public vembtestfixture::VembNodeTest {
protected:
    void SetUp() override
    {
        VembNodeTest::SetUp();
        StartHost();
        Node = MakeNode();
        Registers.clear();
        Eeprom.clear();
        Fifo.clear();
        StuckBit = 0;
        KEL_ADAPTER_OPERATIONS& ops = Node->AdapterHandle->Operations;
        ops.KelReadMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t* Value) {
            *Value = Registers[Offset] & ~StuckBit;
            return KEL_SUCCESS;
        };
        ops.KelWriteMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t Value) {
            Registers[Offset] = Value;
            return KEL_SUCCESS;
        };
        ops.KelReadEeprom16 = [](KEL_ADAPTER_HANDLE, uint32_t Word, uint16_t* Value) {
            *Value = Eeprom[Word];
            return KEL_SUCCESS;
        };
        ops.KelWriteEeprom16 = [](KEL_ADAPTER_HANDLE, uint32_t Word, uint16_t Value) {
            Eeprom[Word] = Value;
            return KEL_SUCCESS;
        };
        ops.KelReadFifo32 = [](KEL_ADAPTER_HANDLE, uint32_t Index, uint32_t* Value) {
            *Value = Fifo[Index];
            return KEL_SUCCESS;
        };
        ops.KelWriteFifo32 = [](KEL_ADAPTER_HANDLE, uint32_t Index, uint32_t Value) {
            Fifo[Index] = Value;
            return KEL_SUCCESS;
        };
        ops.KelGetFifoSize = [](KEL_ADAPTER_HANDLE) { return 4096u; };
    }
    // Parses the text as a script file.
    KEL_STATUS Parse(const std::string& Text, uint32_t* Line)
    {
        FILE* file = std::tmpfile();
        std::fputs(Text.c_str(), file);
        std::rewind(file);
        const KEL_STATUS status = _VembParseRegisterScript(Node, file, Line);
        std::fclose(file);
        return status;
    }
    uint32_t Lines()
    {
        uint32_t n = 0;
        for (auto* line = static_cast<VEMB_SCRIPT_LINE*>(Node->RegisterScript); line != nullptr; line = line->Next) {
            n++;
        }
        return n;
    }
    VEMB_ADAPTER_NODE* Node = nullptr;
};

TEST_F(VembScriptTest, ScriptLinesAndTheirSyntaxErrors)
{
    struct Case {
        const char* Text;
        KEL_STATUS Status;
        uint32_t Line;
        uint32_t Lines;
    };
    const Case cases[] = {
        {"# comment\n\n write csr 0x10 1\nwrite csr 0x5800 0x1 mask 0x1\ndelay 500\n", KEL_SUCCESS, 0, 2},
        {"delay\n", VEMB_STATUS_SCRIPT_SYNTAX_ERROR, 1, 0},
        {"write csr 0x10\n", VEMB_STATUS_SCRIPT_SYNTAX_ERROR, 1, 0},
        {"delay csr 0x10 1\n", VEMB_STATUS_SCRIPT_SYNTAX_ERROR, 1, 0},
        {"write disk 0x10 1\n", VEMB_STATUS_SCRIPT_SYNTAX_ERROR, 1, 0},
        {"read csr 0x10 0\nWRITE csr 0x10 1\n", VEMB_STATUS_SCRIPT_SYNTAX_ERROR, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        _VembFreeRegisterScript(Node);
        uint32_t line = 0;
        EXPECT_EQ(Parse(c.Text, &line), c.Status);
        EXPECT_EQ(line, c.Line);
        EXPECT_EQ(Lines(), c.Lines);
    }
    // A line of 300 characters is read as two.
    _VembFreeRegisterScript(Node);
    uint32_t line = 0;
    EXPECT_EQ(Parse("write csr 0x10 1" + std::string(239, ' ') + "write csr 0x20 2\n", &line), KEL_SUCCESS);
    EXPECT_EQ(Lines(), 2u);
    _VembFreeRegisterScript(Node);
}

TEST_F(VembScriptTest, ComparesAreExactOrMaskedAndMaskedWritesMergeWhatWasRead)
{
    Registers[0x100] = 0x0000F0F1;
    Eeprom[7] = 0xABCD;
    uint32_t line = 0;
    ASSERT_EQ(Parse("compare csr 0x100 0xF0F1\n"
                    "compare csr 0x100 0x1 mask 0x1\n"
                    "write eeprom 7 0x1234 mask 0x00FF\n"
                    "delay 5\n"
                    "compare csr 0x100 0x1\n",
                    &line),
              KEL_SUCCESS);
    uint32_t offset = 0;
    uint32_t value = 0;
    uint32_t failing = 0;
    EXPECT_EQ(_VembExecuteRegisterScript(Node, &offset, &value, &failing), VEMB_STATUS_REGISTER_TEST_FAILED);
    EXPECT_EQ(Eeprom[7], 0xAB34) << "the word read with its low byte replaced";
    EXPECT_EQ(failing, 5u) << "four items compare the whole register";
    EXPECT_EQ(offset, 0x100u);
    EXPECT_EQ(value, 0xF0F1u);
    _VembFreeRegisterScript(Node);
    EXPECT_EQ(Node->RegisterScript, nullptr);
}

TEST_F(VembScriptTest, TheTableWalkerVisitsEveryEntry)
{
    StuckBit = 0x10;
    VEMB_REGISTER_TEST_ENTRY rows[] = {
        {0x200, 0x0000FFFF, 0x0000FFEF, 0, 0x0000FFFF, 0, 0, 1, 0},  // writes Mask AND WriteMask
        {0x204, 0xFF, 0x22, 0, 0xFF, 0x22, 0, 1, 0},
        {0x208, 0xFF, 0x34, 0, 0xFF, 0x34, 0, 1, 0},  // bit 0x10 stuck: mismatch
        {0x20C, 0xFF, 0x01, 0, 0xFF, 0x01, 0, 1, 0},
    };
    uint32_t status = 0;
    EXPECT_EQ(_VembCheckRegisterValues(Node, rows, 4, &status), VEMB_STATUS_REGISTER_TEST_FAILED);
    EXPECT_EQ(Registers[0x200], 0x0000FFFFu);
    EXPECT_EQ(rows[0].Passed, 1);
    EXPECT_EQ(rows[1].Passed, 1);
    EXPECT_EQ(rows[2].Passed, 0);
    EXPECT_EQ(rows[2].ReadValue, 0x24u);
    EXPECT_EQ(rows[3].Passed, 1) << "the entry after a mismatch is visited";
}

TEST_F(VembScriptTest, PatternTests)
{
    uint32_t status = 0;
    uint32_t writes = 0;
    static uint32_t* counter;
    counter = &writes;
    Node->AdapterHandle->Operations.KelWriteFifo32 = [](KEL_ADAPTER_HANDLE, uint32_t Index, uint32_t Value) {
        Fifo[Index] = Value;
        (*counter)++;
        return KEL_SUCCESS;
    };
    EXPECT_EQ(_VembGenericTestFifo(Node, &status), KEL_SUCCESS);
    EXPECT_EQ(writes, 5u * 1024u) << "4096 bytes: five passes of 1024 dwords";
    EXPECT_EQ(Fifo.size(), 1024u);
    EXPECT_EQ(Fifo[1023], 0xFFFFFFFFu) << "the last pass";

    // A clean run is 50 passes: the first dword of the block is written once in each.
    static std::vector<uint32_t> first;
    first.clear();
    Node->AdapterHandle->Operations.KelWriteMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t Value) {
        Registers[Offset] = Value;
        if (Offset == 0x1000) {
            first.push_back(Value);
        }
        return KEL_SUCCESS;
    };
    EXPECT_EQ(_VembRunMemoryPatterns(Node, 0x1000, 0xFFFFFFFF, 0xFFFFFFFF, 8, &status), 0u);
    EXPECT_EQ(first.size(), 50u);
    StuckBit = 0x1;
    EXPECT_EQ(_VembRunMemoryPatterns(Node, 0x1000, 0xFFFFFFFF, 0xFFFFFFFF, 8, &status), 8u)
        << "0xA5A5A5A5 of the second pass";
}

}  // namespace
}  // namespace vemb_script_test
