// String helpers of the application library's OS layer: ASCII case, case-insensitive
// comparison, the wildcard matcher behind the directory filters, replacement and padding.
#include "zut/src/zutos_i.h"

#include <algorithm>
#include <cstring>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

int ZutToUpper(int Character)
{
    // Only the low byte decides; a byte outside a-z comes back as it was.
    if ((static_cast<unsigned>(Character & 0xFF) - 0x61u) < 26u) {
        return Character - 32;
    }
    return Character;
}

int ZutToLower(int Character)
{
    if ((static_cast<unsigned>(Character & 0xFF) - 0x41u) < 26u) {
        return Character + 32;
    }
    return Character;
}

void ZutStringToUpper(char* Text)
{
    if (Text == nullptr) {
        return;
    }
    for (; *Text != '\0'; ++Text) {
        *Text = static_cast<char>(ZutToUpper(static_cast<unsigned char>(*Text)));
    }
}

void ZutStringToLower(char* Text)
{
    if (Text == nullptr) {
        return;
    }
    for (; *Text != '\0'; ++Text) {
        *Text = static_cast<char>(ZutToLower(static_cast<unsigned char>(*Text)));
    }
}

void ZutReplaceCharacter(char* Text, char From, char To)
{
    if (Text == nullptr) {
        return;
    }
    for (; *Text != '\0'; ++Text) {
        if (static_cast<unsigned char>(*Text) == static_cast<unsigned char>(From)) {
            *Text = To;
        }
    }
}

void ZutBackslashesToSlashes(char* Text)
{
    ZutReplaceCharacter(Text, '\\', '/');
}

int ZutCompareStringNoCase(const char* Text1, const char* Text2)
{
    // A missing text never equals anything: callers only test for zero.
    if (Text1 == nullptr || Text2 == nullptr) {
        return 1;
    }
    const size_t length = std::max(strlen(Text1), strlen(Text2));
    int difference = 0;
    // The shorter text's terminator takes part at its position and always differs from
    // the other text's byte there, so the loop never passes either terminator.
    for (size_t i = 0; i < length; ++i) {
        difference = ZutToLower(static_cast<signed char>(Text1[i])) -
                     ZutToLower(static_cast<signed char>(Text2[i]));
        if (difference != 0) {
            break;
        }
    }
    return difference;
}

namespace {

// The byte at Index, or the zero byte at and past the end (Length is strlen(Text)).
char _ZutByteAt(const char* Text, size_t Length, size_t Index)
{
    return Index < Length ? Text[Index] : '\0';
}

bool _ZutBytesMatch(char Byte1, char Byte2, uint8_t CaseSensitive)
{
    if (CaseSensitive != 0) {
        return Byte1 == Byte2;
    }
    return ZutToLower(static_cast<signed char>(Byte1)) == ZutToLower(static_cast<signed char>(Byte2));
}

// The star at Pattern[0] absorbs 0..kmax bytes of Text: each trial replaces it by that many
// '?' and matches the rest, so later stars are tried by the recursive calls.
bool _ZutMatchStar(const char* Text, const char* Pattern, uint8_t CaseSensitive)
{
    const size_t textLength = strlen(Text);
    const size_t patternLength = strlen(Pattern);
    size_t stars = 0;
    for (size_t i = 0; i < patternLength; ++i) {
        stars += Pattern[i] == '*' ? 1 : 0;
    }
    const char* rest = Pattern + 1;
    const size_t restLength = patternLength - 1;
    const int64_t absorbable = static_cast<int64_t>(textLength) + static_cast<int64_t>(stars) -
                               static_cast<int64_t>(patternLength);
    const int64_t maximum = absorbable >= 0 ? absorbable : 0;

    for (int64_t j = 0; j <= maximum; ++j) {
        const size_t size = restLength + static_cast<size_t>(j) + 1;
        char* trial = static_cast<char*>(KEL_ALLOCATE(static_cast<uint32_t>(size)));
        if (trial == nullptr) {
            KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "Error: Out of memory!!");
            return j == 0 && absorbable >= 0;
        }
        memset(trial, 0, size);
        memset(trial, '?', static_cast<size_t>(j));
        memcpy(trial + j, rest, restLength);
        const int matched = _ZutWildcardMatch(Text, trial, CaseSensitive, 0);
        KEL_FREE(trial);
        if (matched != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int _ZutWildcardMatch(const char* Text, const char* Pattern, uint8_t CaseSensitive, uint8_t Negate)
{
    if (Text == nullptr || Pattern == nullptr) {
        return 0;
    }
    const size_t textLength = strlen(Text);
    const size_t patternLength = strlen(Pattern);
    const size_t length = std::max(textLength, patternLength);
    bool matched = true;

    for (size_t i = 0; matched && i < length; ++i) {
        const char patternByte = _ZutByteAt(Pattern, patternLength, i);
        if (patternByte == '?') {
            continue;  // any byte, the end of the text included
        }
        if (patternByte == '*') {
            // A '?' may have walked past the end of the text: what is left of it is then empty.
            const char* remaining = i <= textLength ? Text + i : Text + textLength;
            matched = _ZutMatchStar(remaining, Pattern + i, CaseSensitive);
            break;
        }
        matched = _ZutBytesMatch(patternByte, _ZutByteAt(Text, textLength, i), CaseSensitive);
    }
    if (Negate != 0) {
        matched = !matched;
    }
    return matched ? 1 : 0;
}

int ZutMatchPatternNoCase(const char* Text, const char* Pattern)
{
    if (Pattern != nullptr && Pattern[0] == '!') {
        return _ZutWildcardMatch(Text, Pattern + 1, 0, 1);
    }
    return _ZutWildcardMatch(Text, Pattern, 0, 0);
}

int ZutMatchPattern(const char* Text, const char* Pattern)
{
    if (Pattern != nullptr && Pattern[0] == '!') {
        return _ZutWildcardMatch(Text, Pattern + 1, 1, 1);
    }
    return _ZutWildcardMatch(Text, Pattern, 1, 0);
}

void ZutPadString(char* Text, uint32_t Length, char Character)
{
    if (Text == nullptr) {
        return;
    }
    const size_t current = strlen(Text);
    if (current >= Length) {
        return;  // never shortens
    }
    memset(Text + current, Character, Length - current);
    Text[Length] = '\0';
}
