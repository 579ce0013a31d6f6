#pragma once
// Animations bound to stage materials: each frame the main loop updates them and, by the
// binding's kind, lets them write the material's constants or replace one of its textures.
// Times are milliseconds of the viewer's u32 clock; differences are taken in u32
// arithmetic, so they survive the clock's wrap-around.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "render/stage_material.h"

namespace render {

class GpuWrapper;

}  // namespace render

namespace VYN {

class TextureAnimation {
public:
    virtual ~TextureAnimation() = default;
    virtual void Start(uint32_t now) = 0;
    virtual void Update(uint32_t now) = 0;
    // Writes the animation's values into a material's constants; most write nothing.
    virtual void Apply(render::StageMaterialConstants* constants) {}
    // The view to show in place of a texture slot, or null when the animation has none
    // (the material then keeps its own texture).
    virtual const render::StageDescriptorHandle* GetTexture() { return nullptr; }
};

class TextureAnimationCanPause : public TextureAnimation {
public:
    virtual void Pause() = 0;
    virtual void Resume(uint32_t now) = 0;
};

// Scrolls a material's texture: the offsets grow with the time since Start.
class TextureAnimationUVOffset final : public TextureAnimation {
public:
    // Speeds in texture units per millisecond.
    TextureAnimationUVOffset(float uSpeed, float vSpeed) : uSpeed_(uSpeed), vSpeed_(vSpeed) {}
    void Start(uint32_t now) override { start_ = now; }
    void Update(uint32_t now) override;
    // Writes the offsets; the scale and the effect parameter stay as they are.
    void Apply(render::StageMaterialConstants* constants) override;

    float U() const { return u_; }
    float V() const { return v_; }

private:
    float uSpeed_;
    float vSpeed_;
    uint32_t start_ = 0;
    float u_ = 0.0f;
    float v_ = 0.0f;
};

// The picture a monitor shows: the previous frame's final image (it is complete and no
// longer written while the next frame renders), its view and its size.
struct MonitorPicture {
    render::StageDescriptorHandle view;
    uint32_t width = 0;
    uint32_t height = 0;
    bool vr = false;  // the left-eye image of a headset frame
};

// Where the monitor finds that picture; asked between frames.
class MonitorPictureSource {
public:
    virtual ~MonitorPictureSource() = default;
    virtual MonitorPicture PreviousPicture() const = 0;
};

// The slot of the wrapper's own block that holds the previous picture, asked between
// frames. Desktop: the back buffer the last frame rendered into (the one before the next
// to render). VR: the left eye of the other frame index than the one about to render.
uint32_t MonitorPictureSlot(bool vr, uint32_t previousBackBuffer, uint32_t frameIndex);

// The previous picture of a GPU wrapper. VR mode reads the headset's render size.
class WrapperMonitorSource final : public MonitorPictureSource {
public:
    explicit WrapperMonitorSource(render::GpuWrapper& gpu) : gpu_(gpu) {}
    WrapperMonitorSource(render::GpuWrapper& gpu, uint32_t headsetWidth, uint32_t headsetHeight)
        : gpu_(gpu), vr_(true), headsetWidth_(headsetWidth), headsetHeight_(headsetHeight) {}
    MonitorPicture PreviousPicture() const override;

private:
    render::GpuWrapper& gpu_;
    bool vr_ = false;
    uint32_t headsetWidth_ = 0;
    uint32_t headsetHeight_ = 0;
};

// How a picture of width x height fits a monitor of aspect `aspect` (width / height): the
// picture is cropped to the monitor's shape around its centre; VR pictures are further
// scaled by `vrScale` toward the right and moved down.
struct MonitorFit {
    float uOffset = 0.0f, vOffset = 0.0f, uScale = 1.0f, vScale = 1.0f;
};
MonitorFit FitMonitorPicture(uint32_t width, uint32_t height, float aspect, bool vr, float vrScale);

// A stage monitor showing the rendered picture. Bound twice to its material: as kind 1 it
// shows the picture, as kind 0 it fits the picture to the monitor's aspect.
class TextureAnimationMonitor final : public TextureAnimation {
public:
    TextureAnimationMonitor(std::shared_ptr<const MonitorPictureSource> source, float aspect,
                            float vrScale)
        : source_(std::move(source)), aspect_(aspect), vrScale_(vrScale) {}
    void Start(uint32_t) override {}
    void Update(uint32_t) override {}
    // Writes the fit only when the picture's size changed since this monitor last wrote it.
    void Apply(render::StageMaterialConstants* constants) override;
    const render::StageDescriptorHandle* GetTexture() override;

private:
    std::shared_ptr<const MonitorPictureSource> source_;
    float aspect_;
    float vrScale_;
    // Each monitor remembers what it wrote itself: two monitors (or a monitor of a rebuilt
    // stage) each get their material fitted.
    uint32_t writtenWidth_ = 0;
    uint32_t writtenHeight_ = 0;
    render::StageDescriptorHandle view_;
};

}  // namespace VYN
