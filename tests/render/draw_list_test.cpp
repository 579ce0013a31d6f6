#include "render/draw_list.h"

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

using namespace render;

namespace {

struct TestDrawable final : Drawable {
    explicit TestDrawable(int id_, std::optional<AxisAlignedBox> box_ = std::nullopt)
        : id(id_), box(box_) {}
    void Draw(gfx::CommandList&, VYNRenderer&) override {}
    const AxisAlignedBox* GetBoundingBox() override {
        ++boxQueries;
        return box ? &*box : nullptr;
    }
    int id;
    std::optional<AxisAlignedBox> box;
    int boxQueries = 0;
};

// Frustum of a camera at the origin looking down -z, with a 45 degree half angle.
ViewFrustum LookingDownMinusZ(float offsetX = 0) {
    ViewFrustum f;
    f.origin = {offsetX, 0, 0};
    f.rightSlope = -1, f.leftSlope = 1, f.topSlope = -1, f.bottomSlope = 1;
    f.nearZ = -100, f.farZ = -0.5f;
    return f;
}

AxisAlignedBox At(float x, float z) {
    return {{x, 0, z}, {0.5f, 0.5f, 0.5f}};
}

std::vector<int> Ids(const std::vector<Drawable*>& drawn) {
    std::vector<int> ids;
    for (Drawable* d : drawn) ids.push_back(static_cast<TestDrawable*>(d)->id);
    return ids;
}

}  // namespace

TEST(DrawLists, WorkersTakeEveryThirdElement) {
    std::vector<std::unique_ptr<TestDrawable>> items;
    DrawLists lists;
    for (int i = 0; i < 7; ++i) {
        items.push_back(std::make_unique<TestDrawable>(i));
        lists[DrawListIndex::Character].push_back(items.back().get());
    }
    const CullingPlanes f;  // nothing here has a box
    const std::vector<std::vector<int>> expected = {{0, 3, 6}, {1, 4}, {2, 5}};
    for (uint32_t w = 0; w < 3; ++w) {
        std::vector<Drawable*> drawn;
        lists.VisitShare(DrawListIndex::Character, w, 3, f,
                         [&](Drawable& d) { drawn.push_back(&d); });
        EXPECT_EQ(Ids(drawn), expected[w]) << "worker " << w;
    }
    // One worker takes everything, in list order.
    std::vector<Drawable*> all;
    lists.VisitShare(DrawListIndex::Character, 0, 1, f, [&](Drawable& d) { all.push_back(&d); });
    EXPECT_EQ(Ids(all), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(DrawLists, CullStateDecidedOncePerFrameAndReset) {
    const ViewFrustum frustum = LookingDownMinusZ();
    const CullingPlanes f({&frustum, 1});
    TestDrawable ahead(0, At(0, -10)), behind(1, At(0, 10)), unbounded(2);
    DrawLists lists;
    lists[DrawListIndex::Stage] = {&ahead, &behind, &unbounded};

    std::vector<Drawable*> drawn;
    lists.VisitAll(DrawListIndex::Stage, f, [&](Drawable& d) { drawn.push_back(&d); });
    EXPECT_EQ(Ids(drawn), (std::vector<int>{0, 2}));
    EXPECT_EQ(ahead.cullState, 1);
    EXPECT_EQ(behind.cullState, 0);
    EXPECT_EQ(unbounded.cullState, -1);  // never culled, never decided

    // A later pass of the same frame reuses the decision even if the box moved.
    behind.box = At(0, -10);
    drawn.clear();
    lists.VisitAll(DrawListIndex::Stage, f, [&](Drawable& d) { drawn.push_back(&d); });
    EXPECT_EQ(Ids(drawn), (std::vector<int>{0, 2}));

    // The next frame decides again.
    lists.ResetCullStates();
    EXPECT_EQ(ahead.cullState, -1);
    EXPECT_EQ(behind.cullState, -1);
    drawn.clear();
    lists.VisitAll(DrawListIndex::Stage, f, [&](Drawable& d) { drawn.push_back(&d); });
    EXPECT_EQ(Ids(drawn), (std::vector<int>{0, 1, 2}));
}

TEST(DrawLists, VrRightEyeReusesLeftEyeDecision) {
    // The right eye sits 4 units to the right: a box at x = 9, z = -5 is seen by it only.
    const ViewFrustum eyes[2] = {LookingDownMinusZ(0), LookingDownMinusZ(4)};
    TestDrawable rightOnly(0, At(8.5f, -5)), neither(1, At(0, 5));
    DrawLists lists;
    lists[DrawListIndex::StageForward] = {&rightOnly, &neither};
    lists.ResetCullStates();
    for (int eye = 0; eye < 2; ++eye) {
        std::vector<Drawable*> drawn;
        lists.VisitAll(DrawListIndex::StageForward, CullingPlanes(eyes),
                       [&](Drawable& d) { drawn.push_back(&d); });
        EXPECT_EQ(Ids(drawn), std::vector<int>{0}) << "eye " << eye;
    }
    // The left eye's visit decided for both eyes: each box was looked at once.
    EXPECT_EQ(FrustumContainsBox(eyes[0], At(8.5f, -5)), ContainmentType::Disjoint);
    EXPECT_EQ(rightOnly.boxQueries, 2);  // one box query per visit, one frustum decision
    EXPECT_EQ(rightOnly.cullState, 1);
    EXPECT_EQ(neither.cullState, 0);
}
