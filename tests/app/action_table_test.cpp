/*
 * Checks the action table by calling its handlers directly on a fake context that records calls,
 * dirty marks and parameter values. Two case tables together name every action: one holds those
 * that ask something of the context or do nothing, the other those that step a rendering value.
 * Each case builds its own Rig, so nothing recorded for one action shows up in the next. Two
 * smaller tests set the context's state before firing, to cover a show that is still loading and a
 * missing renderer.
 */
#include "app/action_table.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/fake_action_context.h"
#include "app/input_dispatcher.h"

using namespace app;

namespace {

using Calls = std::vector<std::string>;

// A fresh context and a dispatcher for the handlers to be called with.
struct Rig {
    Rig() : dispatcher(nullptr, nullptr, context, DisplayMode::Desktop) {}
    // Calls the handler straight from the table, so the interval plays no part and repeated
    // firings add up in the same context. An unknown action name makes at() throw.
    void Fire(const std::string& action, int times = 1) {
        const VYN::ActionEntry& entry = VYN::ActionTable().at(action);
        for (int i = 0; i < times; ++i) entry.handler(dispatcher, context);
    }
    // Must stay declared before the dispatcher: members are built in declaration order, and the
    // dispatcher's constructor is handed this context.
    FakeActionContext context;
    VYN::InputDispatcher dispatcher;
};

// Every action that calls into the context, with its interval and the call it makes.
TEST(ActionTable, EveryActionHasItsIntervalAndEffect) {
    struct Case {
        const char* action;
        uint32_t interval;
        Calls calls;  // what one firing asks of the context
    } cases[] = {
        {"Application.Camera.Up", 0, {"move 0 1 0"}},
        {"Application.Camera.Down", 0, {"move 0 -1 0"}},
        {"Application.Camera.Left", 0, {"move -1 0 0"}},
        {"Application.Camera.Right", 0, {"move 1 0 0"}},
        {"Application.Camera.Forward", 0, {"move 0 0 -1"}},
        {"Application.Camera.Backward", 0, {"move 0 0 1"}},
        {"Application.Camera.Rotate.Up", 0, {"turn 1 0 0"}},
        {"Application.Camera.Rotate.Down", 0, {"turn -1 0 0"}},
        {"Application.Camera.Rotate.Left", 0, {"turn 0 1 0"}},
        {"Application.Camera.Rotate.Right", 0, {"turn 0 -1 0"}},
        {"Application.Camera.Homeing.Enable", 0, {"hold homing"}},
        {"Application.Camera.Homeing.Toggle", 150, {"toggle homing"}},
        {"Application.Camera.VR.Rotate.Left", 150, {"turn -30 0 0"}},
        {"Application.Camera.VR.Rotate.Right", 150, {"turn 30 0 0"}},
        {"Application.Camera.VR.Rotate.Up", 150, {"turn 0 -30 0"}},
        {"Application.Camera.VR.Rotate.Down", 150, {"turn 0 30 0"}},
        {"Application.Camera.Next", 150, {"next preset"}},
        {"Application.Camera.Prev", 150, {"prev preset"}},
        {"Application.Show.Reset", 1000, {"show reset"}},
        {"Application.Show.Next", 1000, {"show next"}},
        {"Application.Show.Prev", 1000, {"show prev"}},
        {"Application.Show.Pause", 1000, {"pause"}},
        {"Application.Show.NextFrame", 150, {"step 16"}},
        {"Application.Show.PrevFrame", 150, {"step -16"}},
        {"Application.Render.DebugPrint", 1000, {"print"}},
        {"Application.Test.CaptureImage", 0, {"capture"}},
        // Bound and fired, but the stage's ambient light has no parameter.
        {"Application.Render.Ambient.Stage.Up", 0, {}},
        {"Application.Render.Ambient.Stage.Down", 0, {}},
    };
    for (const Case& c : cases) {
        // The assertion ends the test with the action's name, where at() on the next line would
        // throw.
        ASSERT_TRUE(VYN::ActionTable().contains(c.action)) << c.action;
        EXPECT_EQ(VYN::ActionTable().at(c.action).interval, c.interval) << c.action;
        Rig rig;
        rig.Fire(c.action);
        EXPECT_EQ(rig.context.calls, c.calls) << c.action;
        // These actions must leave the rendering state alone: no mark for a push, and parameters
        // byte for byte equal to a default set.
        EXPECT_EQ(rig.context.dirtyMarks, 0) << c.action;
        EXPECT_EQ(std::memcmp(rig.context.params.values, render::RendererParam{}.values,
                              sizeof(render::RendererParam::values)),
                  0)
            << c.action << " changed a rendering parameter";
    }
    // The 28 actions above and the 16 different names in the rendering test make 44. A new action
    // fails here until the count is raised, which is the reminder to give it a case as well.
    EXPECT_EQ(VYN::ActionTable().size(), 44u);
}

// The show actions leave a loading show alone (it belongs to the loader thread).
TEST(ActionTable, ShowActionsDoNothingWhileAShowLoads) {
    for (const char* action :
         {"Application.Show.Reset", "Application.Show.Next", "Application.Show.Prev",
          "Application.Show.Pause", "Application.Show.NextFrame", "Application.Show.PrevFrame"}) {
        Rig rig;
        rig.context.loading = true;
        rig.Fire(action);
        EXPECT_EQ(rig.context.calls, Calls{}) << action;
    }
}

// The rendering actions: each changes its one value by its step, within its bound, marks
// the parameters for the next push, and fires in every frame held (interval 0).
TEST(ActionTable, RenderingActionsStepTheirValueWithinItsBounds) {
    // The enumerators index the `values` array in the loop below, so both must keep the same
    // order.
    enum Target { Ambient, SpecVal, SpecRate, Gamma, Exposure, Saturation, Bleach, Defog };
    // `expected` is the start plus or minus `times` steps, cut off at the bound. Gamma: 2.2 + 4 x
    // 0.0025 = 2.21. Specular value: ten steps of 0.05 down from 0.12 would give -0.38, so it
    // stops at 0.00001. Specular rate: five steps of 0.01 down from 0.015 stop at 0.
    struct Case {
        const char* action;
        Target target;
        float start;
        int times;
        float expected;
    } cases[] = {
        {"Application.Render.Ambient.HostGirl.Up", Ambient, 0.5f, 3, 0.503f},
        // No bound here: the frame loop raises a negative ambient to 0.
        {"Application.Render.Ambient.HostGirl.Down", Ambient, 0.001f, 2, -0.001f},
        {"Application.Render.Specular.Val.Up", SpecVal, 15.0f, 3, 15.15f},
        {"Application.Render.Specular.Val.Down", SpecVal, 15.0f, 1, 14.95f},
        {"Application.Render.Specular.Val.Down", SpecVal, 0.12f, 10, 0.00001f},
        {"Application.Render.Specular.Val.Down", SpecVal, 0.05f, 1, 0.00001f},
        {"Application.Render.Specular.Val.Up", SpecVal, 0.00001f, 1, 0.05001f},
        {"Application.Render.Specular.Rate.Up", SpecRate, 0.0f, 2, 0.02f},
        {"Application.Render.Specular.Rate.Down", SpecRate, 0.035f, 1, 0.025f},
        {"Application.Render.Specular.Rate.Down", SpecRate, 0.015f, 5, 0.0f},
        {"Application.Render.Tonemap.Gamma.Up", Gamma, 2.2f, 4, 2.21f},
        {"Application.Render.Tonemap.Gamma.Down", Gamma, 2.2f, 4, 2.19f},
        {"Application.Render.Tonemap.Exposure.Up", Exposure, 1.0f, 2, 1.005f},
        {"Application.Render.Tonemap.Exposure.Down", Exposure, 0.0f, 2, -0.005f},
        {"Application.Render.Tonemap.Saturation.Up", Saturation, 1.0f, 1, 1.0025f},
        {"Application.Render.Tonemap.Saturation.Down", Saturation, 1.0f, 1, 0.9975f},
        {"Application.Render.Tonemap.Bleach.Up", Bleach, 0.0f, 1, 0.0025f},
        {"Application.Render.Tonemap.Bleach.Down", Bleach, 0.0f, 1, -0.0025f},
        {"Application.Render.Tonemap.Defog.Up", Defog, 0.0f, 1, 0.0025f},
        {"Application.Render.Tonemap.Defog.Down", Defog, 0.0f, 1, -0.0025f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VYN::ActionTable().at(c.action).interval, 0u) << c.action;
        Rig rig;
        FakeActionContext& ctx = rig.context;
        // Pointers into this case's own context, in the order of Target, so one loop body can set
        // and read any of the eight values.
        float* const values[] = {&ctx.params[3],        &ctx.params[13],
                                 &ctx.params[14],       &ctx.tonemap.Gamma,
                                 &ctx.tonemap.Exposure, &ctx.tonemap.Saturation,
                                 &ctx.tonemap.Bleach,   &ctx.tonemap.Defog};
        *values[c.target] = c.start;
        // Copied after the start value is written, so that putting the start value back later must
        // restore these exact bytes.
        const render::RendererParam paramsBefore = ctx.params;
        const render::TonemapParams tonemapBefore = ctx.tonemap;
        rig.Fire(c.action, c.times);
        EXPECT_NEAR(*values[c.target], c.expected, 1e-5f) << c.action;
        // The tolerance above is as large as this floor, so a value of 0 could pass it; the floor
        // has to be checked as strictly positive.
        if (c.expected == 0.00001f) {
            EXPECT_GT(*values[c.target], 0.0f) << c.action << " reached 0";
        }
        // Likewise, a tiny negative value would pass the tolerance, so the lower bound of 0 is
        // compared exactly.
        if (c.expected == 0.0f) {
            EXPECT_EQ(*values[c.target], 0.0f) << c.action << " went below 0";
        }
        // One mark for each firing, including those that find the value already at its bound.
        EXPECT_EQ(ctx.dirtyMarks, c.times) << c.action;
        EXPECT_EQ(ctx.calls, Calls{}) << c.action;
        // Nothing else moved.
        *values[c.target] = c.start;
        // With the stepped value back at its start, any byte that still differs was changed by the
        // handler without leave.
        EXPECT_EQ(std::memcmp(&ctx.params, &paramsBefore, sizeof(render::RendererParam)), 0)
            << c.action;
        EXPECT_EQ(std::memcmp(&ctx.tonemap, &tonemapBefore, sizeof(render::TonemapParams)), 0)
            << c.action;
    }
}

// Without a renderer the tone-mapping actions still mark the parameters and touch nothing.
TEST(ActionTable, TonemapActionsWithoutARendererAreHarmless) {
    Rig rig;
    rig.context.hasRenderer = false;
    rig.Fire("Application.Render.Tonemap.Gamma.Up", 2);
    EXPECT_EQ(rig.context.dirtyMarks, 2);
    // Two steps would have moved gamma by 0.005, far more than this comparison forgives.
    EXPECT_FLOAT_EQ(rig.context.tonemap.Gamma, render::TonemapParams{}.Gamma);
}

}  // namespace
