// The UTF-8 / UTF-16 conversions of the Windows system boundary; plain code, tested on every system.
#include <gtest/gtest.h>

#include "core/platform/utf16.h"

namespace {

struct TextCase {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Exact both ways.
const TextCase kRoundTrips[] = {
    {"Ascii", "photo.png", u"photo.png"},
    {"LatinAccents", "caf\xC3\xA9 d\xC3\xA9j\xC3\xA0", u"caf\u00E9 d\u00E9j\u00E0"},
    {"Cyrillic", "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE", u"\u0444\u043E\u0442\u043E"},
    {"Cjk", "\xE5\x86\x99\xE7\x9C\x9F", u"\u5199\u771F"},
    {"BeyondTheBasicPlane", "\xF0\x9F\x93\xB7", u"\U0001F4F7"},
    {"LoneHighSurrogate", "a\xED\xA0\x80z", std::u16string{u'a', char16_t(0xD800), u'z'}},
    {"LoneLowSurrogate", "\xED\xBF\xBF", std::u16string{char16_t(0xDFFF)}},
    {"Empty", "", u""},
};

class Utf16RoundTrip : public ::testing::TestWithParam<TextCase> {};

TEST_P(Utf16RoundTrip, BothWays) {
  EXPECT_EQ(platform::utf8_to_utf16(GetParam().utf8), GetParam().utf16);
  EXPECT_EQ(platform::utf16_to_utf8(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf16RoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes that are no UTF-8 never reach the system as something else: each bad sequence is one
// U+FFFD, and what follows it is read normally.
const TextCase kBadInput[] = {
    {"StrayContinuation", "a\x80z", u"a\uFFFDz"},
    {"CutOffAtTheEnd", "a\xE5\x86", u"a\uFFFD"},
    {"CutOffByAnotherLead", "\xE5\x86z", u"\uFFFDz"},
    {"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD"},
    {"AboveTheLastCodePoint", "\xF4\x90\x80\x80", u"\uFFFD"},
    {"Latin1Byte", "caf\xE9", u"caf\uFFFD"},
};

class Utf16BadInput : public ::testing::TestWithParam<TextCase> {};

TEST_P(Utf16BadInput, BecomesTheReplacementCharacter) {
  EXPECT_EQ(platform::utf8_to_utf16(GetParam().utf8), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf16BadInput, ::testing::ValuesIn(kBadInput),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
