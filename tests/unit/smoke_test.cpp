#include <gtest/gtest.h>
#include "platform/platform.h"
TEST(Platform, Named) { EXPECT_STREQ(VornGetPlatform()->Name, "sim"); }
