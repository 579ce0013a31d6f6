#pragma once
// The viewer's projection for tests: right-handed, 45 degrees vertical, depth 0 to 1.
#include <cmath>

#include "platform/math.h"

namespace vyn_test {

inline platform::Matrix Perspective(float aspect, float nearZ = 0.45f, float farZ = 2000.0f) {
    const float cot = 1.0f / std::tan(3.14159265f / 8.0f);
    platform::Matrix p;
    p.m[0][0] = cot / aspect;
    p.m[1][1] = cot;
    p.m[2][2] = farZ / (nearZ - farZ);
    p.m[2][3] = -1.0f;
    p.m[3][2] = nearZ * farZ / (nearZ - farZ);
    return p;
}

}  // namespace vyn_test
