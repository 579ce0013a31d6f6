/*
 * Decides which drawables are seen and keeps that decision in each drawable until it is reset.
 * ResetCullStates must therefore run before a new frame's visits, or they would reuse the old
 * results.
 */
#include "render/draw_list.h"

#include <algorithm>

namespace render {

CullingPlanes::CullingPlanes(std::span<const ViewFrustum> frustums)
    : count_(std::min(frustums.size(), kMaxFrustums)) {
    for (size_t i = 0; i < count_; ++i) planes_[i] = WorldPlanes(frustums[i]);
}

bool DecideVisible(Drawable& drawable, const CullingPlanes& culling) {
    const AxisAlignedBox* box = drawable.GetBoundingBox();
    if (!box) return true;
    if (drawable.cullState == -1) {
        bool visible = false;
        for (const FrustumPlanes& planes : culling.Planes()) {
            if (BoxContainedByPlanes(*box, planes) != ContainmentType::Disjoint) {
                visible = true;
                break;
            }
        }
        drawable.cullState = visible ? 1 : 0;
    }
    return drawable.cullState == 1;
}

void DrawLists::Clear() {
    for (DrawList& l : lists_) l.clear();
}

void DrawLists::ResetCullStates() {
    for (int k = 0; k < kDrawListCount; ++k) ResetCullStates(DrawListIndex(k));
}

// With count 3, worker 1 resets elements 1, 4, 7 and so on, so workers 0 to 2 never share an
// element. count must be at least 1, or the loop would not advance.
void DrawLists::ResetCullStates(DrawListIndex list, uint32_t worker, uint32_t count) {
    const DrawList& l = lists_[Index(list)];
    for (size_t j = worker; j < l.size(); j += count) l[j]->cullState = -1;
}

}  // namespace render
