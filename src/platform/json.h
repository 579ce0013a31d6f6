#pragma once
// JSON as every file of the viewer reads it: comments allowed, nesting bounded, integers
// range-checked.
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// Deeper documents are refused: the library copies and compares values recursively, so an
// untrusted file nested a hundred thousand levels would overflow the stack.
inline constexpr int kMaxJsonDepth = 256;

// Parses one document with both comment forms allowed. Syntax faults throw the library's
// json::parse_error (with its byte position); so does nesting deeper than `maxDepth`
// arrays and objects, at the bracket that goes too deep.
nlohmann::json ParseJson(std::string_view text, int maxDepth = kMaxJsonDepth);

// A JSON number as a 32-bit integer: booleans count 0 or 1 and fractions are cut off;
// a value outside the range (where the library's own conversion is undefined) gives
// nullopt. Any other type throws the library's type error.
std::optional<int32_t> JsonInt32(const nlohmann::json& value);

// The same with `outOfRange` standing in for a value outside the range.
inline int32_t JsonToInt32(const nlohmann::json& value, int32_t outOfRange) {
    return JsonInt32(value).value_or(outOfRange);
}

}  // namespace platform
