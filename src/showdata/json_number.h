#pragma once
// Integers read from the show lists. The JSON library's own conversion is undefined for
// values out of the target's range; here they become `outOfRange` instead.
#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace showdata {

// Booleans count 0 or 1 and fractions are cut off; any other type is the library's type
// error.
inline int32_t JsonToInt32(const nlohmann::json& value, int32_t outOfRange) {
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        return d >= kMin && d <= kMax ? static_cast<int32_t>(d) : outOfRange;
    }
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        return u <= static_cast<uint64_t>(kMax) ? static_cast<int32_t>(u) : outOfRange;
    }
    if (value.is_number_integer()) {
        const int64_t i = value.get<int64_t>();
        return i >= kMin && i <= kMax ? static_cast<int32_t>(i) : outOfRange;
    }
    return value.get<int32_t>();
}

}  // namespace showdata
