// A test's own platform table, consulted before the simulated host's.
#pragma once

#include "platform/platform.h"

const VORN_PLATFORM* SimGetPlatformOverride();
// The simulated host's own table, for tests that wrap it and change one entry.
const VORN_PLATFORM* SimGetBuiltInPlatform();
