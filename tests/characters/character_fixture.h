#pragma once
// A headless GPU wrapper with the validation layer on (any message fails the test), a
// working directory of its own, and character parts written by the demo data writers.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>

#include "characters/character_vertex.h"
#include "characters/tmd_model.h"
#include "demodata/demo_character.h"
#include "gamedata/gtf.h"
#include "render/gpu_wrapper.h"
#include "render/renderer.h"
#include "testing/gpu_fixture.h"
#include "testing/test_renderer.h"
#include "testing/work_dir.h"

namespace vyn_test {

// Where the vertex shader puts a vertex in this frame: its rest place through the
// armature's bone matrices, blended by its weights.
inline platform::Vector4 Skinned(const CharacterVertex& v,
                                 const VYNHostGirl::TMDArmature& armature) {
    platform::Vector4 out{0, 0, 0, 1};
    for (int k = 0; k < 4; ++k) {
        if (v.weight[k] == 0) continue;
        const platform::Vector4 p = platform::TransformPoint(
            {v.position[0], v.position[1], v.position[2], 1}, armature.SkinningMatrix(v.boneNo[k]));
        out.x += v.weight[k] * p.x, out.y += v.weight[k] * p.y, out.z += v.weight[k] * p.z;
    }
    return out;
}

// A part whose textures are the container's first texture set.
class TestPartExtractor final : public VYNHostGirl::TMDExtractor {
public:
    using TMDExtractor::TMDExtractor;
    std::unique_ptr<VYNHostGirl::PhysicsBody> GetPhysicsBody(VYNHostGirl::Armature*) override {
        return nullptr;
    }

protected:
    void LoadTextures(VYNHostGirl::TMDModel& model) override {
        if (tree.FindByMagic(gamedata::vyntree::kGtfMagic).empty()) return;
        gamedata::GTFFile set;
        const gamedata::vyntree::ByteView chunk = gamedata::vyntree::GetGTFChunk(tree, 0);
        set.bytes.assign(chunk.begin(), chunk.end());
        set.Parse();
        gpu->GetTextureLoader()->LoadContainerTextures(model.textures, set, nullptr, 0);
    }
    void FinishModel(VYNHostGirl::TMDModel&) override {}
};

class CharacterGpuTest : public ::testing::Test {
protected:
    static constexpr uint32_t kSize = 64;

    void SetUp() override {
        render::GpuWrapperDesc desc = vyn_test::ValidatedWrapperDesc(log, kSize, kSize);
        desc.scaleDownRate = 1.0f;
        gpu = std::make_unique<render::GpuWrapper>(desc);
        block = render::AllocateDescriptorBlock(256);
    }
    void TearDown() override {
        gpu->GetDevice().WaitIdle();
        extractors.clear();
        gpu.reset();
        vyn_test::ExpectNoValidationMessages(log);
    }

    // Writes `mesh` (with `textures` of side 4) to `name` and opens it as a part.
    TestPartExtractor& Part(const std::string& name, const demodata::TmdDesc& mesh,
                            const std::vector<demodata::Image>& textures = {},
                            bool smoothNormals = false) {
        dir.WriteBytes(name, demodata::WriteCharacterPart(mesh, textures, 4));
        auto e = std::make_unique<TestPartExtractor>(gpu.get(), nullptr, name, 0, 0, smoothNormals);
        e->descriptorBlock = &block;
        extractors.push_back(std::move(e));
        return *extractors.back();
    }

    static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

    // A desktop renderer of the test's size with neutral tone mapping and no composite
    // outlines against the empty background.
    std::unique_ptr<render::VYNRenderer> MakeRenderer() {
        return vyn_test::MakeTestRenderer(gpu->GetDevice(), kSize, kSize);
    }

    ScopedWorkDir dir{"vyn-characters"};
    ValidationLog log;
    std::unique_ptr<render::GpuWrapper> gpu;
    render::DescriptorBlock block;
    std::vector<std::unique_ptr<TestPartExtractor>> extractors;
};

}  // namespace vyn_test
