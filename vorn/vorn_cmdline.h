// The tool's layer of the command line: its option table, the messages for parser
// errors, and the tool's own rules (allowed values, companion options, what the -set
// features need, the -location form). Every command-line error is status 11.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorn/vorn_status.h"

// Option texts are read back into buffers of this size (at most 255 characters).
constexpr size_t VORN_ARGUMENT_TEXT_SIZE = 256;

VORN_STATUS VornParseCommandLine(int Argc, const char* const* Argv);
bool VornIsCmdLineArgumentPresent(const char* Name);
VORN_STATUS VornGetNumberCmdLineArgument(const char* Name, uint32_t* Value);
// Copies the option's text. When the first word of the text contains "tx_balancing",
// "siov" or "max_pwr", the first word goes to Text and the second to OptionText (when
// given); otherwise the whole text goes to Text. 0 and nothing copied when the option
// was not given.
VORN_STATUS VornGetStringCmdLineArgument(const char* Name, char* Text, size_t TextSize, char* OptionText,
                                         size_t OptionTextSize);
// Flag := 1 when the first word of the -set text is exactly Feature.
VORN_STATUS VornIsSetFeatureRequested(const char* Feature, uint8_t* Flag);
// "Segment:Bus" with 1 to 3 decimal digits before the ':' and at most 3 after it.
bool VornIsLocationFormatValid(const char* Text);
// The value word of "max_pwr": digits, an optional leading '-' and at most one '.'.
bool VornIsPowerValueValid(const char* Text);
