#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

TEST(UrlDecodeToAnsi, DecodesEscapes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"%41", "A"},
        {"%4a", "J"},  // hex digits in either case
        {"%4A", "J"},
        {"dress%2dred.png", "dress-red.png"},
        {"%e3%81%82.png", "\xE3\x81\x82.png"},
        {"%4g", std::string(1, '\x40')},  // a character that is no hex digit counts as 0
        {"%zz", std::string(1, '\0')},
        {"plain.png", "plain.png"},
        {"", ""},
        {"a%20b", "a b"},
        {"%E3%81%82", "\xE3\x81\x82"},  // UTF-8 text stays UTF-8
        {"end%4", "end%4"},             // too short an escape is kept as written
        {"end%", "end%"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::UrlDecodeToAnsi(c.in), c.out) << c.in;
}

TEST(Utf8ToAnsi, PassesValidTextAndReplacesInvalidBytes) {
    EXPECT_EQ(platform::Utf8ToAnsi("衣装 costume"), "衣装 costume");
    EXPECT_EQ(platform::Utf8ToAnsi("a\xFF"
                                   "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(platform::Utf8ToAnsi("\xE3\x81"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // truncated sequence
    std::string s = "\xC0\xAF";  // overlong form of '/'
    platform::Utf8ToAnsiInPlace(s);
    EXPECT_EQ(s, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(WideToOem, EncodesUtf8) {
    EXPECT_EQ(platform::WideToOem(L"Shader/VSMain.spv \u3042"), "Shader/VSMain.spv \xE3\x81\x82");
}

TEST(ShiftJisToUtf8, ConvertsIncludingVendorCharacters) {
    EXPECT_EQ(platform::ShiftJisToUtf8("\x83\x65\x83\x58\x83\x67"), "テスト");
    EXPECT_EQ(platform::ShiftJisToUtf8("\x87\x40"), "①");             // NEC extension, needs CP932
    EXPECT_EQ(platform::ShiftJisToUtf8("ab\x83"), "ab\xEF\xBF\xBD");  // truncated lead byte
}

}  // namespace
