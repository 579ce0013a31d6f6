#include "render/frame_renderer.h"

#include <algorithm>
#include <cstring>

OutputSize WindowOutput(int32_t clientWidth, int32_t clientHeight, int32_t renderScale) {
    const int32_t scale = renderScale > 0 ? renderScale : 1;
    return {static_cast<uint32_t>(std::max(1, clientWidth * scale)),
            static_cast<uint32_t>(std::max(1, clientHeight * scale)), 1};
}

ViewFrustum CullingFrustumOf(const SceneConstants& constants) {
    platform::Matrix view, projection;
    std::memcpy(view.m, constants.view, sizeof(view.m));
    std::memcpy(projection.m, constants.projection, sizeof(projection.m));
    return CullingFrustum(view, projection);
}
