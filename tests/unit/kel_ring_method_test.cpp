// The shared choice of a ring side's resource calculation method: what each module's
// offer accepts or refuses, where the choice is stored, and the trace in the module's
// words.
#include <gtest/gtest.h>

#include <string>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelringmethod.h"
#include "tests/unit/kel_test_host.h"

namespace kel_ring_method_test {
namespace {

std::string& Printed()
{
    static std::string text;
    return text;
}
void Record(const char* Text) { Printed() += Text; }

TEST(KelRingMethod, OffersChoicesAndTracesInTheModulesWords)
{
    keltest::TestHost host;
    keltest::ScopedDebugPrint restore;
    KelSetDebugMask(0x18);
    KelSetDebugPrintToSyslog(1);
    _KelSetSyslogWriterForTesting(Record);

    constexpr KEL_RESOURCE_METHOD_OFFER Plain = {"writeback", false};
    constexpr KEL_RESOURCE_METHOD_OFFER WithHead = {"descriptor writeback", true};
    struct Case {
        const KEL_RESOURCE_METHOD_OFFER& Offer;
        uint32_t Method;
        bool Transmit;
        KEL_STATUS Status;
        const char* Trace;  // empty: none, nothing stored
    };
    const Case cases[] = {
        {Plain, 0, false, KEL_SUCCESS, "Setting receive resource calculation method to default"},
        {Plain, 1, true, KEL_SUCCESS, "Setting transmit resource calculation method to writeback"},
        {WithHead, 1, false, KEL_SUCCESS, "Setting receive resource calculation method to descriptor writeback"},
        {WithHead, 2, true, KEL_SUCCESS, "Setting transmit resource calculation method to head/tail math"},
        {WithHead, 4, true, KEL_SUCCESS, "Setting transmit resource calculation method to head writeback"},
        {WithHead, 4, false, KEL_INVALID_PARAMETER, ""},
        {Plain, 4, true, KEL_INVALID_PARAMETER, ""},
        {WithHead, 3, true, KEL_INVALID_PARAMETER, ""},
        {WithHead, 5, false, KEL_INVALID_PARAMETER, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Offer.WriteBackName) + " method " + std::to_string(c.Method) +
                     (c.Transmit ? " transmit" : " receive"));
        Printed().clear();
        uint32_t chosen = 99;
        EXPECT_EQ(_KelChooseResourceMethod(c.Method, c.Transmit, c.Offer, &chosen), c.Status);
        EXPECT_EQ(chosen, c.Status == KEL_SUCCESS ? c.Method : 99u);
        if (*c.Trace == '\0') {
            EXPECT_EQ(Printed(), "") << "a refusal traces nothing";
        } else {
            EXPECT_NE(Printed().find(c.Trace), std::string::npos) << Printed();
        }
    }
    _KelSetSyslogWriterForTesting(nullptr);
}

}  // namespace
}  // namespace kel_ring_method_test
