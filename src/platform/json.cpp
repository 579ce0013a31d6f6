#include "platform/json.h"

#include <cmath>
#include <limits>
#include <string>

namespace platform {

using nlohmann::json;

namespace {

constexpr size_t kNotTooDeep = std::string_view::npos;

// Index of the first bracket that opens level maxDepth + 1, or kNotTooDeep. Strings and
// comments are skipped the way the parser skips them; where the text stops being valid
// JSON the parser's own error comes first (see ParseJson), so a disagreement there
// does not matter.
size_t FirstTooDeep(std::string_view text, int maxDepth) {
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case '"':
                for (++i; i < text.size() && text[i] != '"'; ++i)
                    if (text[i] == '\\') ++i;
                break;
            case '/':
                if (i + 1 < text.size() && text[i + 1] == '/') {
                    i += 2;
                    while (i < text.size() && text[i] != '\n' && text[i] != '\r' && text[i] != '\0')
                        ++i;
                } else if (i + 1 < text.size() && text[i + 1] == '*') {
                    const size_t end = text.find("*/", i + 2);
                    if (end == std::string_view::npos) return kNotTooDeep;
                    i = end + 1;
                }
                break;
            case '[':
            case '{':
                if (++depth > maxDepth) return i;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return kNotTooDeep;
}

json Parse(std::string_view text) {
    return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                       /*ignore_comments=*/true);
}

}  // namespace

json ParseJson(std::string_view text, int maxDepth) {
    const size_t deep = FirstTooDeep(text, maxDepth);
    if (deep == kNotTooDeep) return Parse(text);
    // The text before the deep bracket is at most maxDepth levels deep. A syntax fault in
    // it is reported as such; otherwise the parser runs out of input right at the bracket.
    try {
        Parse(text.substr(0, deep));
    } catch (const json::parse_error& e) {
        if (e.byte <= deep) throw;
    }
    throw json::parse_error::create(101, deep + 1,
                                    "syntax error while parsing value - nested deeper than " +
                                        std::to_string(maxDepth) + " arrays and objects",
                                    nullptr);
}

std::optional<int32_t> JsonInt32(const json& value) {
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        if (d >= kMin && d <= kMax) return static_cast<int32_t>(d);
        return std::nullopt;
    }
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        if (u <= static_cast<uint64_t>(kMax)) return static_cast<int32_t>(u);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        const int64_t i = value.get<int64_t>();
        if (i >= kMin && i <= kMax) return static_cast<int32_t>(i);
        return std::nullopt;
    }
    return value.get<int32_t>();
}

}  // namespace platform
