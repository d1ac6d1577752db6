/*
 * Fails unless the platform linked into the tests names itself exactly "sim".
 */
#include <gtest/gtest.h>
#include "platform/platform.h"
namespace smoke_test {

TEST(Platform, Named) { EXPECT_STREQ(VornGetPlatform()->Name, "sim"); }

}  // namespace smoke_test
