#pragma once
// Body armatures on the CPU only: bones at given rest positions (no rotation), their
// hierarchy, and host memory standing in for the two mapped bone buffers.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "characters/armature.h"
#include "render/gfx/gfx.h"

namespace vyn_test {

struct RestBone {
    float x = 0, y = 0, z = 0;
};

// Fills bones (rest matrix = translation to the bone's position), children and parents,
// and maps both frames to `buffers` with room for the four spare places.
inline void FillCpuArmature(VYNHostGirl::TMDArmature& a, const std::vector<RestBone>& bones,
                            const std::vector<std::vector<int>>& children,
                            std::array<std::vector<platform::Matrix>, 2>& buffers) {
    const size_t n = bones.size();
    a.inverseBind.clear();
    a.bind.clear();
    for (const RestBone& b : bones) {
        a.bind.push_back(platform::Matrix::Translation(b.x, b.y, b.z));
        a.inverseBind.push_back(platform::Matrix::Translation(-b.x, -b.y, -b.z));
    }
    a.children = children;
    a.children.resize(n);
    a.parents.assign(n, -1);
    for (size_t p = 0; p < n; ++p)
        for (int c : a.children[p]) a.parents[size_t(c)] = int(p);
    for (int f = 0; f < 2; ++f) {
        a.frameMatrices[f].assign(n + VYNHostGirl::TMDArmature::kSpareBones,
                                  platform::Matrix::Identity());
        buffers[f].assign(n + VYNHostGirl::TMDArmature::kSpareBones + 1, platform::Matrix{});
        a.mappedBones[f] = reinterpret_cast<uint8_t*>(buffers[f].data());
    }
}

// Where the rest-pose point (x, y, z) of `bone` is after the last Update.
inline void ExpectPosed(VYNHostGirl::TMDArmature& a, int bone, RestBone rest, RestBone want,
                        const char* what) {
    const platform::Vector4 got =
        platform::TransformPoint({rest.x, rest.y, rest.z, 1}, a.SkinningMatrix(bone));
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

}  // namespace vyn_test
