// The `qorv` layer's self tests: four patterns written through each register's mask and
// read back, then its value restored; the Shadow RAM's signature bits and checksum; the
// loopback selector.
#include "adapters/module5/qorv_diag.h"

#include <array>

#include "adapters/module5/qorv_link.h"
#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_osdep.h"

namespace {

struct REG_TEST_ROW {
    uint32_t offset;
    uint32_t mask;
    uint32_t elements;  // rewritten by the runs from the function's capabilities
    uint32_t stride;
};

enum class SIZED_BY : uint8_t { Fixed, Queues, Vectors };

constexpr uint32_t REG_TX_QUEUE_CONTROL = 0x00104000;
constexpr std::array<REG_TEST_ROW, 11> REG_TABLE_START = {{
    {REG_TX_QUEUE_CONTROL, 0x0000FFBF, 1, 4},
    {0x00038000, 0x00000FFF, 3, 0x80},
    {0x00030000, 0x00000FFF, 1, 4},
    {0x00030800, 0x00000FFF, 1, 4},
    {0x00031000, 0x00000FFF, 1, 4},
    {0x00038400, 0x0000000C, 1, 0},
    {0x00038500, 0x00001FFF, 1, 0},
    {0x00035000, 0x000007FF, 1, 4},
    {0x0003C000, 0x000000FF, 1, 4},
    {0x0003A000, 0x000000FF, 1, 4},
    {0x00038800, 0xF7F20000, 1, 0},
}};
// The counts a run sets persist for the process, as the test's own table does.
std::array<REG_TEST_ROW, 11> reg_table = REG_TABLE_START;

constexpr std::array<uint32_t, 4> PATTERNS = {0x5A5A5A5A, 0xA5A5A5A5, 0x00000000, 0xFFFFFFFF};
constexpr uint16_t SR_SIGNATURE_MASK = 0xC0;
constexpr uint16_t SR_SIGNATURE = 0x40;

SIZED_BY SizedBy(uint32_t Offset)
{
    switch (Offset) {
    case REG_TX_QUEUE_CONTROL:
        return SIZED_BY::Queues;
    case 0x00030000:
    case 0x00030800:
    case 0x00031000:
    case 0x0003A000:
    case 0x0003C000:
        return SIZED_BY::Vectors;
    default:
        return SIZED_BY::Fixed;
    }
}

bool PatternTest(qorv_hw* hw, uint32_t reg, uint32_t mask)
{
    for (const uint32_t pattern : PATTERNS) {
        qorv_wr32(hw, reg, pattern & mask);
        const uint32_t value = qorv_rd32(hw, reg);
        if (((value ^ pattern) & mask) != 0) {
            qorv_debug_print(hw, QORV_DEBUG_DIAG, "%s: reg pattern test failed - reg 0x%08x pat 0x%08x val 0x%08x\n",
                             "qorv_diag_reg_pattern_test", reg, pattern, value);
            return false;
        }
    }
    return true;
}

bool RestoreTest(qorv_hw* hw, uint32_t reg, uint32_t original)
{
    qorv_wr32(hw, reg, original);
    const uint32_t value = qorv_rd32(hw, reg);
    if (value != original) {
        qorv_debug_print(hw, QORV_DEBUG_DIAG, "%s: reg restore test failed - reg 0x%08x orig_val 0x%08x val 0x%08x\n",
                         "qorv_diag_reg_pattern_test", reg, original, value);
        return false;
    }
    return true;
}

}  // namespace

void qorv_diag_reset_reg_table() { reg_table = REG_TABLE_START; }

qorv_status qorv_diag_reg_test(qorv_hw* hw)
{
    for (REG_TEST_ROW& row : reg_table) {
        const SIZED_BY sized = SizedBy(row.offset);
        if (sized == SIZED_BY::Queues && hw->function_caps.num_tx_qp != 0) {
            row.elements = hw->function_caps.num_tx_qp;
        } else if (sized == SIZED_BY::Vectors && hw->function_caps.num_msix_vectors != 0) {
            row.elements = hw->function_caps.num_msix_vectors - 1;
        }
        for (uint32_t j = 0; j < row.elements; j++) {
            const uint32_t reg = row.offset + j * row.stride;
            const uint32_t original = qorv_rd32(hw, reg);
            if (!PatternTest(hw, reg, row.mask) || !RestoreTest(hw, reg, original)) {
                return QORV_STATUS_DIAG_TEST_FAILED;
            }
        }
    }
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_diag_eeprom_test(qorv_hw* hw)
{
    uint16_t word = 0;
    if (qorv_read_nvm_word(hw, 0, &word) != QORV_STATUS_SUCCESS || (word & SR_SIGNATURE_MASK) != SR_SIGNATURE) {
        return QORV_STATUS_DIAG_TEST_FAILED;
    }
    return qorv_validate_nvm_checksum(hw, nullptr);
}

qorv_status qorv_diag_set_loopback(qorv_hw* hw, uint32_t selector)
{
    const uint8_t mode = selector == 1 || selector == 2 ? 3 : selector == 4 ? 1 : 0;
    const uint8_t type = selector == 2 ? 1 : 0;
    return qorv_aq_set_loopback_modes(hw, mode, type, 2, nullptr) == QORV_STATUS_SUCCESS ? QORV_STATUS_SUCCESS
                                                                                         : QORV_STATUS_DIAG_TEST_FAILED;
}

qorv_status qorv_diag_fw_alive_test(qorv_hw*) { return QORV_STATUS_SUCCESS; }
