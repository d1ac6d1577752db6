// String helpers of the application library's OS layer: ASCII case, case-insensitive
// comparison, wildcard patterns, replacement and padding. Text is bytes: only A-Z and
// a-z have a case.
#pragma once

#include <cstdint>

int ZutToUpper(int Character);
int ZutToLower(int Character);
void ZutStringToUpper(char* Text);
void ZutStringToLower(char* Text);
void ZutReplaceCharacter(char* Text, char From, char To);
void ZutBackslashesToSlashes(char* Text);
int ZutCompareStringNoCase(const char* Text1, const char* Text2);
int ZutMatchPatternNoCase(const char* Text, const char* Pattern);
int ZutMatchPattern(const char* Text, const char* Pattern);
int _ZutWildcardMatch(const char* Text, const char* Pattern, uint8_t CaseSensitive, uint8_t Negate);
void ZutPadString(char* Text, uint32_t Length, char Character);
