#pragma once
// The headset as the GPU side of a VR frame sees it: the runtime that paces the frame,
// tells where the eyes are and takes the finished eye images. The VR device implements it.
#include <cstdint>

namespace gfx {
class Image;
}

namespace render {

// One eye's matrices in the row-vector layout of SceneConstants.
struct EyeView {
    float view[16];
    float projection[16];
};

struct HeadsetFrame {
    bool render = false;  // false: the runtime shows nothing of this frame
    EyeView eyes[2];
    float cameraPosition[3];  // the head in the world
    float viewDirection[3];   // the head's +z axis in the world (it looks along -z)
};

class HeadsetCompositor {
public:
    virtual uint32_t EyeWidth() const = 0;
    virtual uint32_t EyeHeight() const = 0;
    // Waits for the runtime's frame timing and locates the head and the eyes. False when
    // no frame was begun (no headset): the wait then stands in for the frame pacing.
    virtual bool BeginFrame(HeadsetFrame* frame) = 0;
    // The runtime's image for an eye, in the RenderTarget state, to be written by a copy
    // and left in that state; null when there is none this frame.
    virtual const gfx::Image* AcquireEyeImage(uint32_t eye) = 0;
    // Ends the frame begun: the acquired images are released and, when `submitted`, shown.
    virtual void EndFrame(bool submitted) = 0;

protected:
    ~HeadsetCompositor() = default;
};

}  // namespace render
