// Pattern animations loading their frames from a container on lavapipe: one view per image
// of the set, a container read once for consecutive floor patterns, and what a missing or
// oversized set gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "demodata/container_writer.h"
#include "demodata/demo_stage.h"
#include "render/gpu_wrapper.h"
#include "render/pattern_animation.h"
#include "testing/gpu_fixture.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

using namespace render;

namespace {

using demodata::ContainerNode;

// A container of texture sets with 2, 3 and 40 images.
void WriteSets(const TempDir& dir, const std::string& name) {
    auto set = [](size_t count) {
        return ContainerNode::Leaf(demodata::WriteImageSet(
            std::vector<demodata::Image>(count, demodata::Image(4 * 4, 0xFF102030)), 4));
    };
    dir.WriteBytes(name, demodata::WriteContainer(ContainerNode::Table({set(2), set(3), set(40)})));
}

class PatternGpu : public ::testing::Test {
protected:
    void SetUp() override {
        gpu = std::make_unique<GpuWrapper>(vyn_test::ValidatedWrapperDesc(validation, 8, 8));
        WriteSets(dir, "a.cat");
        WriteSets(dir, "b.cat");
    }
    void TearDown() override {
        gpu.reset();
        vyn_test::ExpectNoValidationMessages(validation);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    static bool Warned(const LogCapture& log, const std::string& text) {
        for (const std::string& line : log.Lines())
            if (line.rfind("warning", 0) == 0 && line.find(text) != std::string::npos) return true;
        return false;
    }

    vyn_test::ValidationLog validation;
    std::unique_ptr<GpuWrapper> gpu;
    TempDir dir{"pattern_gpu"};
};

TEST_F(PatternGpu, LightPatternHasOneViewPerImageOrNoneWhenTheSetIsMissing) {
    VYN::TextureAnimationPattern pattern(*gpu, Path("a.cat"), 1, 6);
    EXPECT_EQ(pattern.FrameCount(), 3u);
    pattern.Start(0);
    const gfx::DescriptorHandle first = *pattern.GetTexture();
    pattern.Update(167);
    EXPECT_EQ(pattern.GetTexture()->index, first.index + 1);
    EXPECT_NE(gpu->GetDevice().Descriptors().SetOf(first), VkDescriptorSet{VK_NULL_HANDLE});

    for (auto [path, set] : {std::pair{Path("a.cat"), 7u}, {Path("missing.cat"), 0u}}) {
        LogCapture log;
        VYN::TextureAnimationPattern none(*gpu, path, set, 6);
        EXPECT_EQ(none.FrameCount(), 0u);
        none.Start(0);
        none.Update(1000);
        EXPECT_EQ(none.GetTexture(), nullptr);
        EXPECT_TRUE(Warned(log, "no frames")) << path;
    }
}

TEST_F(PatternGpu, FloorReadsAContainerOnceForConsecutivePatterns) {
    LogCapture log;
    VYN::TextureAnimationPatternStageFloorLED floor(*gpu);
    floor.AddPattern(Path("a.cat"), 0, 4);
    floor.AddPattern(Path("a.cat"), 1, 16);
    EXPECT_EQ(floor.ContainerReads(), 1u);
    floor.AddPattern(Path("b.cat"), 0, 20);
    floor.AddPattern(Path("a.cat"), 0, 8);
    EXPECT_EQ(floor.ContainerReads(), 3u);
    // A set the container lacks gives no pattern.
    floor.AddPattern(Path("a.cat"), 9, 2);
    ASSERT_EQ(floor.Patterns().size(), 4u);
    EXPECT_EQ(floor.Patterns()[1].frames.size(), 3u);
    EXPECT_EQ(floor.Patterns()[2].interval, 333u);
    EXPECT_TRUE(Warned(log, "left out"));
    // 2 + 3 + 2 + 2 views so far; 28 more fit the block of 37, the rest are dropped.
    floor.AddPattern(Path("a.cat"), 2, 2);
    ASSERT_EQ(floor.Patterns().size(), 5u);
    EXPECT_EQ(floor.Patterns()[4].frames.size(), 37u - 9u);
    EXPECT_TRUE(Warned(log, "room for 37 frames"));
    // The frames' views are all distinct slots of the block.
    std::vector<uint32_t> slots;
    for (const auto& p : floor.Patterns())
        for (const auto& f : p.frames) slots.push_back(f.index);
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(std::adjacent_find(slots.begin(), slots.end()), slots.end());
}

}  // namespace
