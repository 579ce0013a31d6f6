#pragma once
// What the scene renderer draws: drawables in six draw lists, culled once per frame.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "render/pipeline_desc.h"
#include "render/view_frustum.h"

namespace gfx {
class CommandList;
}

namespace render {

class VYNRenderer;

// Anything the scene renderer draws. Owners (models, stages, the shadow) keep their
// drawables alive while they sit in a draw list; the lists hold plain pointers.
class Drawable {
public:
    // Records the object's own state and draws; the pass has set the pipeline, the scene
    // constants, the targets and the viewport.
    virtual void Draw(gfx::CommandList& list, VYNRenderer& renderer) = 0;
    // World-space bounds for culling; null means never culled.
    virtual const AxisAlignedBox* GetBoundingBox() { return nullptr; }

    // -1 not yet decided this frame, 0 culled, 1 visible.
    int32_t cullState = -1;

protected:
    Drawable() = default;
    Drawable(const Drawable&) = default;
    Drawable& operator=(const Drawable&) = default;
    ~Drawable() = default;  // owners destroy their concrete types
};

using DrawList = std::vector<Drawable*>;

enum class DrawListIndex : int {
    Character = 0,        // geometry pass
    Stage = 1,            // geometry pass
    StageForward = 2,     // forward
    Shadow = 3,           // forward
    StageLight = 4,       // forward
    CharacterForward = 5  // forward
};
inline constexpr int kDrawListCount = kPipelineCount;
// The position of a list in arrays kept per list (the lists, the scene pipelines).
constexpr int Index(DrawListIndex list) {
    return static_cast<int>(list);
}
inline constexpr DrawListIndex kGeometryLists[] = {DrawListIndex::Character, DrawListIndex::Stage};
inline constexpr DrawListIndex kForwardLists[] = {DrawListIndex::StageForward,
                                                  DrawListIndex::Shadow, DrawListIndex::StageLight,
                                                  DrawListIndex::CharacterForward};

// The planes of a frame's culling frustums (one on the desktop, the left and the right eye's
// in VR), built once per frame rather than for every box.
class CullingPlanes {
public:
    static constexpr size_t kMaxFrustums = 2;
    CullingPlanes() = default;
    // Frustums past kMaxFrustums are ignored.
    explicit CullingPlanes(std::span<const ViewFrustum> frustums);
    std::span<const FrustumPlanes> Planes() const { return {planes_.data(), count_}; }

private:
    std::array<FrustumPlanes, kMaxFrustums> planes_{};
    size_t count_ = 0;
};

// Whether a drawable is to be drawn, deciding its cull state on the first visit of the frame.
// Visible means not disjoint from any of the frustums (the left and then the right eye in
// VR, so one decision serves both eyes).
bool DecideVisible(Drawable& drawable, const CullingPlanes& culling);

// The six draw lists.
class DrawLists {
public:
    DrawList& operator[](DrawListIndex list) { return lists_[Index(list)]; }
    const DrawList& operator[](DrawListIndex list) const { return lists_[Index(list)]; }

    void Clear();
    // Forgets every decision; done once per frame, before the first eye.
    void ResetCullStates();
    // The same for one list, or for the elements worker, worker + count, ... of it.
    void ResetCullStates(DrawListIndex list, uint32_t worker = 0, uint32_t count = 1);

    // Visits the elements worker, worker + count, ... of a list.
    template <class DrawFn>
    void VisitShare(DrawListIndex list, uint32_t worker, uint32_t count,
                    const CullingPlanes& culling, DrawFn&& draw) const {
        const DrawList& l = lists_[Index(list)];
        for (size_t j = worker; j < l.size(); j += count)
            if (DecideVisible(*l[j], culling)) draw(*l[j]);
    }

    template <class DrawFn>
    void VisitAll(DrawListIndex list, const CullingPlanes& culling, DrawFn&& draw) const {
        VisitShare(list, 0, 1, culling, draw);
    }

private:
    std::array<DrawList, kDrawListCount> lists_;
};

}  // namespace render
