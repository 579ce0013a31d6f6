/*
 * Small helpers between a frame's owner and its renderer: the output size of a window, and moving
 * camera data into and out of a scene constant block.
 */
#include "render/frame_renderer.h"

#include <algorithm>
#include <cstring>

namespace render {

OutputSize WindowOutput(int32_t clientWidth, int32_t clientHeight, int32_t renderScale) {
    const int32_t scale = renderScale > 0 ? renderScale : 1;
    // A 1280 x 720 client at scale 2 gives 2560 x 1440. A client size of 0 x 0 still gives 1 x 1,
    // so images made at this size stay valid.
    return {static_cast<uint32_t>(std::max(1, clientWidth * scale)),
            static_cast<uint32_t>(std::max(1, clientHeight * scale)), 1};
}

ViewFrustum CullingFrustumOf(const SceneConstants& constants) {
    platform::Matrix view, projection;
    std::memcpy(view.m, constants.view, sizeof(view.m));
    std::memcpy(projection.m, constants.projection, sizeof(projection.m));
    return CullingFrustum(view, projection);
}

void WriteCamera(const FrameCamera& camera, SceneConstants& constants) {
    std::memcpy(constants.view, camera.view.m, sizeof(constants.view));
    std::memcpy(constants.projection, camera.projection.m, sizeof(constants.projection));
    std::memcpy(constants.cameraPosition, camera.position.data(), sizeof(constants.cameraPosition));
    std::memcpy(constants.viewDirection, camera.direction.data(), sizeof(constants.viewDirection));
}

}  // namespace render
