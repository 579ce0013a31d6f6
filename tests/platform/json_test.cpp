/*
 * Checks how JSON text is parsed under a nesting limit and how JSON numbers are narrowed to 32
 * bits. The parsing tests build text with brackets at known positions and reduce the outcome to
 * one number, the byte of the parse error. Bytes count from 1, so editing a literal shifts the
 * expected values.
 */
#include "platform/json.h"

#include <string>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

std::string Nested(int depth, const std::string& inner = "1") {
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

// The byte of the parse error, or 0 when the text parses.
size_t ErrorByte(const std::string& text, int maxDepth = platform::kMaxJsonDepth) {
    // Only parse errors are caught; another exception, such as out_of_range, leaves the helper and
    // fails the test.
    try {
        platform::ParseJson(text, maxDepth);
    } catch (const json::parse_error& e) {
        return e.byte;
    }
    return 0;
}

TEST(ParseJson, RefusesNestingPastTheBoundAtTheDeepBracket) {
    EXPECT_EQ(platform::ParseJson(Nested(256)).dump(), Nested(256));
    EXPECT_EQ(ErrorByte(Nested(257)), 257u);
    EXPECT_EQ(ErrorByte(Nested(100000)), 257u);
    // Objects count like arrays, and the bound is per path, not per document.
    EXPECT_EQ(ErrorByte(R"({"a": {"b": [[1]]}})", 3), 14u);
    // Seven brackets open in total, but no more than three at once, so a limit of 3 accepts the
    // text.
    EXPECT_EQ(ErrorByte(R"([[[1]], [[2]], {"c": [3]}])", 3), 0u);

    try {
        platform::ParseJson(Nested(300));
        FAIL();
    } catch (const json::parse_error& e) {
        EXPECT_EQ(e.id, 101);
        EXPECT_NE(std::string(e.what()).find("parse error at byte 257: "), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("nested deeper than 256"), std::string::npos);
    }
}

TEST(ParseJson, BracketsInStringsAndCommentsDoNotCount) {
    const std::string brackets(400, '[');
    const json j = platform::ParseJson("// " + brackets + "\n{/* " + brackets + " */ \"k\": \"" +
                                       brackets + "\\\"" + brackets + "\"}");
    EXPECT_EQ(j.at("k").get<std::string>(), brackets + "\"" + brackets);
    // If the bracket inside the string closed a level, the one at byte 8 would be at depth 2 and
    // pass.
    EXPECT_EQ(ErrorByte("[\"]\", [[1]]]", 2), 8u);
}

TEST(ParseJson, EarlierSyntaxFaultsKeepTheirOwnPosition) {
    // A fault before the deep bracket is reported where it is.
    EXPECT_EQ(ErrorByte("[1,, " + Nested(300)), 4u);
    // A complete value followed by a deep one: the trailing text is the fault.
    EXPECT_EQ(ErrorByte("1 " + Nested(300)), 3u);
    // Empty text fails at byte 1, which keeps 0 free to mean success.
    EXPECT_EQ(ErrorByte(""), 1u);
    EXPECT_THROW(platform::ParseJson("[1e999]"), json::out_of_range);
}

// Fractions are cut toward zero and true counts as 1. 4294967297 is 2^32 + 1, which a plain
// narrowing would wrap to 1.
TEST(JsonInt32, RefusesValuesOutsideTheRange) {
    struct Case {
        const char* text;
        std::optional<int32_t> want;
    } cases[] = {
        {"7", 7},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"2147483648", std::nullopt},
        {"4294967297", std::nullopt},
        {"-2147483649", std::nullopt},
        {"1.9", 1},
        {"-1.9", -1},
        {"1e300", std::nullopt},
        {"true", 1},
        {"18446744073709551615", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::JsonInt32(json::parse(c.text)), c.want) << c.text;
    EXPECT_THROW(platform::JsonInt32(json("12")), json::type_error);
    // The second argument is what comes back when the value does not fit.
    EXPECT_EQ(platform::JsonToInt32(json(5000000000LL), -1), -1);
}

}  // namespace
