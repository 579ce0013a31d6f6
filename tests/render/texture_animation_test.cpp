// The stage texture animations' playback, without a GPU: scrolling offsets over time, the
// monitor's fit and picture choice, and which frame the patterns show at known times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/gpu_wrapper.h"
#include "render/pattern_animation.h"
#include "render/texture_animation.h"
#include "testing/log_capture.h"

using namespace render;

namespace {

using VYN::TextureAnimationPattern;
using VYN::TextureAnimationPatternStageFloorLED;

// Views 1..n, standing for the frames of a texture set.
std::vector<StageDescriptorHandle> Views(uint32_t first, uint32_t count) {
    std::vector<StageDescriptorHandle> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back({first + i});
    return out;
}

uint32_t Shown(VYN::TextureAnimation& a) {
    const StageDescriptorHandle* view = a.GetTexture();
    return view ? view->index : 0;
}

bool Logged(const LogCapture& log, const std::string& level, const std::string& text) {
    for (const std::string& line : log.Lines())
        if (line.rfind(level, 0) == 0 && line.find(text) != std::string::npos) return true;
    return false;
}

TEST(TextureAnimationUVOffset, OffsetsGrowWithTheTimeSinceStart) {
    struct Case {
        float uSpeed, vSpeed;
        uint32_t start, now;
        float u, v;
    } cases[] = {
        {0.0f, 0.00012f, 5000, 15000, 0.0f, 1.2f},              // ten seconds
        {0.00015f, 0.0f, 100, 100, 0.0f, 0.0f},                 // at the start
        {0.0f, -0.00055f, 0, 2000, 0.0f, -1.1f},                // scrolling the other way
        {0.001f, 0.002f, 0xFFFFFF00u, 0x100u, 0.512f, 1.024f},  // across the clock's wrap
    };
    for (const Case& c : cases) {
        VYN::TextureAnimationUVOffset a(c.uSpeed, c.vSpeed);
        a.Start(c.start);
        a.Update(c.now);
        StageMaterialConstants constants;
        constants.parameter = 1.0f;
        constants.uScale = 2.0f;
        a.Apply(&constants);
        EXPECT_NEAR(constants.uOffset, c.u, 1e-5) << c.start << " " << c.now;
        EXPECT_NEAR(constants.vOffset, c.v, 1e-5) << c.start << " " << c.now;
        // Scale and the effect parameter belong to others.
        EXPECT_FLOAT_EQ(constants.parameter, 1.0f);
        EXPECT_FLOAT_EQ(constants.uScale, 2.0f);
        EXPECT_FLOAT_EQ(constants.vScale, 1.0f);
        EXPECT_EQ(a.GetTexture(), nullptr);
    }
}

TEST(TextureAnimationMonitor, FitCropsThePictureToTheMonitorsAspect) {
    const float wide = 16.0f / 9.0f;
    struct Case {
        uint32_t w, h;
        float aspect;
        bool vr;
        float vrScale;
        VYN::MonitorFit fit;
    } cases[] = {
        {1920, 1080, wide, false, 0, {0, 0, 1, 1}},
        {2560, 1080, wide, false, 0, {0.125f, 0, 0.75f, 1}},
        {1280, 1024, wide, false, 0, {0, 0.1484375f, 1, 0.703125f}},
        // The headset's picture is scaled toward its right edge and moved down.
        {1920, 1080, wide, true, 0.95f, {0.05f, 0.2f, 0.95f, 0.95f}},
        {1280, 1024, wide, true, 0.5f, {0.5f, 0.1484375f + 0.2f, 0.5f, 0.3515625f}},
    };
    for (const Case& c : cases) {
        const VYN::MonitorFit fit = VYN::FitMonitorPicture(c.w, c.h, c.aspect, c.vr, c.vrScale);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_NEAR(fit.uOffset, c.fit.uOffset, 1e-6) << what;
        EXPECT_NEAR(fit.vOffset, c.fit.vOffset, 1e-6) << what;
        EXPECT_NEAR(fit.uScale, c.fit.uScale, 1e-6) << what;
        EXPECT_NEAR(fit.vScale, c.fit.vScale, 1e-6) << what;
    }
}

TEST(TextureAnimationMonitor, ShowsThePictureBeforeTheOneBeingRendered) {
    using Slot = GpuWrapper::OwnSlot;
    // Desktop: the frame loop renders back buffers 0, 1, 2, 0, ...; between frames the
    // previous one is the last rendered.
    for (uint32_t previous = 0; previous < GpuWrapper::kBackBufferCount; ++previous)
        EXPECT_EQ(VYN::MonitorPictureSlot(false, previous, 0), Slot::kBackBuffers + previous);
    // VR: the frame index about to render is not the one shown; its left eye is.
    EXPECT_EQ(VYN::MonitorPictureSlot(true, 0, 0), Slot::EyeTarget(1, 0));
    EXPECT_EQ(VYN::MonitorPictureSlot(true, 0, 1), Slot::EyeTarget(0, 0));
    EXPECT_NE(Slot::EyeTarget(1, 0), Slot::EyeTarget(0, 0));
    EXPECT_LT(Slot::EyeTarget(1, 1), Slot::kCount);
}

class FakePictures final : public VYN::MonitorPictureSource {
public:
    VYN::MonitorPicture PreviousPicture() const override { return picture; }
    VYN::MonitorPicture picture;
};

TEST(TextureAnimationMonitor, EachMonitorWritesItsMaterialOnceForEachPictureSize) {
    auto pictures = std::make_shared<FakePictures>();
    pictures->picture = {{42}, 2560, 1080, false};
    VYN::TextureAnimationMonitor first(pictures, 16.0f / 9.0f, 0.95f);
    VYN::TextureAnimationMonitor second(pictures, 1.3139449f, 0.7f);
    StageMaterialConstants a, b;
    first.Apply(&a);
    EXPECT_FLOAT_EQ(a.uScale, 0.75f);
    EXPECT_FLOAT_EQ(a.picture, 1.0f);
    // The other monitor fits its own material although the size is the same.
    second.Apply(&b);
    EXPECT_NEAR(b.uScale, 1.3139449f * 1080 / 2560, 1e-6);

    // Unchanged size: nothing is written.
    a.uScale = 9.0f;
    first.Apply(&a);
    EXPECT_FLOAT_EQ(a.uScale, 9.0f);
    // A new size is fitted again; an empty picture (a minimised window) is left alone.
    pictures->picture = {{42}, 1920, 1080, false};
    first.Apply(&a);
    EXPECT_FLOAT_EQ(a.uScale, 1.0f);
    pictures->picture = {{42}, 0, 0, false};
    a.uScale = 9.0f;
    first.Apply(&a);
    first.Apply(nullptr);
    EXPECT_FLOAT_EQ(a.uScale, 9.0f);

    ASSERT_NE(first.GetTexture(), nullptr);
    EXPECT_EQ(first.GetTexture()->index, 42u);
    // No picture yet: the material keeps its own texture.
    pictures->picture.view = {};
    EXPECT_EQ(first.GetTexture(), nullptr);
}

TEST(TextureAnimationPattern, SwitchesAfterMoreThanItsIntervalAndLoops) {
    TextureAnimationPattern a(Views(10, 3), 3, "test");
    EXPECT_EQ(a.Interval(), 333u);
    a.Start(1000);
    EXPECT_EQ(Shown(a), 10u);
    a.Update(1333);  // exactly one interval: not yet
    EXPECT_EQ(Shown(a), 10u);
    a.Update(1334);
    EXPECT_EQ(Shown(a), 11u);
    a.Update(1668);  // the interval counts from the last switch
    EXPECT_EQ(Shown(a), 12u);
    a.Update(2100);  // past the last frame back to the first
    EXPECT_EQ(Shown(a), 10u);

    // A restart shows the first frame and counts from the new start.
    a.Update(2500);
    EXPECT_EQ(Shown(a), 11u);
    a.Start(3000);
    EXPECT_EQ(Shown(a), 10u);
    a.Update(3333);
    EXPECT_EQ(Shown(a), 10u);
    a.Update(3334);
    EXPECT_EQ(Shown(a), 11u);

    // Paused it holds; a resume keeps the last switch, so a long pause switches at once.
    a.Pause();
    a.Update(9000);
    EXPECT_EQ(Shown(a), 11u);
    a.Resume(9000);
    a.Update(9001);
    EXPECT_EQ(Shown(a), 12u);

    // Six images a second.
    EXPECT_EQ(TextureAnimationPattern(Views(1, 2), 6, "six").Interval(), 166u);
}

TEST(TextureAnimationPattern, RefusedRateStandsStillAndNoFramesShowTheMaterial) {
    for (int32_t rate : {0, -3}) {
        LogCapture log;
        TextureAnimationPattern a(Views(10, 3), rate, "refused");
        EXPECT_TRUE(a.Still());
        EXPECT_TRUE(Logged(log, "warning", "refused")) << rate;
        a.Start(0);
        for (uint32_t t : {1u, 1000u, 100000u, 0xFFFFFFFFu}) a.Update(t);
        EXPECT_EQ(Shown(a), 10u) << rate;
    }
    LogCapture log;
    TextureAnimationPattern empty({}, 6, "empty");
    EXPECT_TRUE(Logged(log, "warning", "no frames"));
    empty.Start(0);
    empty.Update(5000);
    EXPECT_EQ(empty.GetTexture(), nullptr);
}

TEST(TextureAnimationPatternStageFloorLED, IntervalsFromFrameCounts) {
    const std::pair<uint32_t, uint32_t> cases[] = {{4, 66}, {16, 266}, {20, 333}, {8, 133},
                                                   {2, 33}, {0, 0},    {60, 1000}};
    for (auto [frames, interval] : cases)
        EXPECT_EQ(TextureAnimationPatternStageFloorLED::IntervalFor(frames), interval) << frames;
}

TEST(TextureAnimationPatternStageFloorLED, EachPatternPlaysNineTimesThenTheNext) {
    TextureAnimationPatternStageFloorLED floor;
    EXPECT_EQ(floor.GetTexture(), nullptr);  // no pattern: the material's own texture
    floor.AddPattern(Views(10, 3), 2);       // 33 ms
    floor.AddPattern({}, 4);                 // nothing to show: left out
    floor.AddPattern(Views(20, 3), 4);       // 66 ms
    ASSERT_EQ(floor.Patterns().size(), 2u);
    EXPECT_EQ(floor.Patterns()[0].repeatCount, 8u);

    // Steps are taken 100 ms apart, more than either interval.
    uint32_t now = 500;
    floor.Start(now);
    std::vector<uint32_t> shown = {Shown(floor)};
    for (int step = 1; step <= 27 * 2 + 3; ++step) {
        now += 100;
        floor.Update(now);
        shown.push_back(Shown(floor));
    }
    for (int step = 0; step < 27; ++step) EXPECT_EQ(shown[step], 10u + step % 3) << step;
    for (int step = 27; step < 54; ++step) EXPECT_EQ(shown[step], 20u + step % 3) << step;
    for (int step = 54; step <= 57; ++step) EXPECT_EQ(shown[step], 10u + step % 3) << step;

    // An update within the current interval changes nothing; a restart begins again.
    floor.Update(now + 33);
    EXPECT_EQ(Shown(floor), shown.back());
    floor.Start(now + 50);
    EXPECT_EQ(floor.CurrentPattern(), 0u);
    EXPECT_EQ(Shown(floor), 10u);
    floor.Update(now + 83);  // 33 ms: not more than the interval
    EXPECT_EQ(Shown(floor), 10u);
    floor.Update(now + 84);
    EXPECT_EQ(Shown(floor), 11u);

    // Paused it holds; a resume restarts the interval from the resume.
    floor.Pause();
    floor.Update(now + 1000);
    EXPECT_EQ(Shown(floor), 11u);
    floor.Resume(now + 1000);
    floor.Update(now + 1033);
    EXPECT_EQ(Shown(floor), 11u);
    floor.Update(now + 1034);
    EXPECT_EQ(Shown(floor), 12u);
}

}  // namespace
