#include "render/draw_list.h"

bool DecideVisible(Drawable& drawable, std::span<const ViewFrustum> frustums) {
    const AxisAlignedBox* box = drawable.GetBoundingBox();
    if (!box) return true;
    if (drawable.cullState == -1) {
        bool visible = false;
        for (const ViewFrustum& f : frustums) {
            if (FrustumContainsBox(f, *box) != Disjoint) {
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
    for (DrawList& l : lists_)
        for (Drawable* d : l) d->cullState = -1;
}
