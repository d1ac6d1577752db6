// The tool's column printer: printf-like, with suppressed conversions ('!') and text
// columns of a fixed width ("%#29s", "%#11@-,@s") that wrap onto further lines while the
// other columns of those lines stay blank.
#pragma once

#include <cstdarg>
#include <cstdio>

// The format is not a printf format ('!', '#' and '@' mean other things), so the compiler
// cannot check it: integer conversions take an int, 's' a text, 'c' a character.
void VornPrintMessage(FILE* Stream, const char* Format, ...);
void VornPrintMessageToStdout(const char* Format, ...);
void VornPrintMessageV(FILE* Stream, const char* Format, va_list Arguments);
// Removes trailing characters 9 to 13 and blanks, in place.
void VornTrimTrailingWhitespace(char* Text);
