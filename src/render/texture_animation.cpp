/*
 * Works out the values that scroll a material's texture, or that fit the last rendered picture to
 * a monitor. Scrolling needs Start, then Update, then Apply: Update turns the elapsed time into
 * offsets and Apply copies them out. A monitor has no update step; its Apply and GetTexture each
 * ask the picture source anew, one for the size and the other for the view.
 */
#include "render/texture_animation.h"

#include "render/gpu_wrapper.h"

namespace VYN {

void TextureAnimationUVOffset::Update(uint32_t now) {
    // The offsets come from the whole time since Start, not from a sum of steps, so uneven frames
    // add no drift. Across the clock's wrap, a start of 0xFFFFFFF0 and a now of 0x10 give 32 ms.
    const float elapsed = static_cast<float>(static_cast<uint32_t>(now - start_));
    u_ = elapsed * uSpeed_;
    v_ = elapsed * vSpeed_;
}

void TextureAnimationUVOffset::Apply(render::StageMaterialConstants* constants) {
    if (!constants) return;
    constants->uOffset = u_;
    constants->vOffset = v_;
}

uint32_t MonitorPictureSlot(bool vr, uint32_t previousBackBuffer, uint32_t frameIndex) {
    using Slot = render::GpuWrapper::OwnSlot;
    if (vr) return Slot::EyeTarget((frameIndex + 1) % render::GpuWrapper::kFrameCount, 0);
    return Slot::kBackBuffers + previousBackBuffer % render::GpuWrapper::kBackBufferCount;
}

MonitorPicture WrapperMonitorSource::PreviousPicture() const {
    MonitorPicture picture;
    picture.vr = vr_;
    const gfx::DescriptorHandle view = gpu_.OwnBlockHandle(
        MonitorPictureSlot(vr_, gpu_.PreviousBackBufferIndex(), gpu_.GetFrameIndex()));
    // A slot that holds no view yet (no eye images before the headset renders) shows
    // nothing; the material keeps its own texture.
    if (gpu_.GetDevice().Descriptors().SetOf(view) != VK_NULL_HANDLE) picture.view = view;
    // The size is filled in even when the view stays null, so a material can be fitted before
    // there is a picture to show.
    picture.width = vr_ ? headsetWidth_ : gpu_.RenderWidth();
    picture.height = vr_ ? headsetHeight_ : gpu_.RenderHeight();
    return picture;
}

MonitorFit FitMonitorPicture(uint32_t width, uint32_t height, float aspect, bool vr,
                             float vrScale) {
    MonitorFit fit;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // The picture is wider than the monitor, so its sides are cropped: 1920x1080 at aspect 4/3
    // gives uScale 0.75 and uOffset 0.125.
    if (w / h > aspect) {
        fit.uScale = aspect * h / w;
        fit.uOffset = (1.0f - fit.uScale) * 0.5f;
    } else {
        // Here top and bottom are cropped: 1000x1000 at aspect 2 gives vScale 0.5 and vOffset
        // 0.25.
        fit.vScale = w / aspect / h;
        fit.vOffset = (1.0f - fit.vScale) * 0.5f;
    }
    if (vr) {
        fit.uScale *= vrScale;
        fit.vScale *= vrScale;
        // Replaces the centred offset, so the sampled range ends at u = 1: a uScale of 0.375
        // starts at 0.625.
        fit.uOffset = 1.0f - fit.uScale;
        fit.vOffset += 0.2f;
    }
    return fit;
}

void TextureAnimationMonitor::Apply(render::StageMaterialConstants* constants) {
    const MonitorPicture picture = source_->PreviousPicture();
    // An empty picture (a minimised window) has no shape to fit.
    if (!constants || picture.width == 0 || picture.height == 0 || !(aspect_ > 0.0f)) return;
    if (picture.width == writtenWidth_ && picture.height == writtenHeight_) return;
    // Remembered only after the checks above, so a call with null constants does not count as a
    // fit already written.
    writtenWidth_ = picture.width;
    writtenHeight_ = picture.height;
    const MonitorFit fit =
        FitMonitorPicture(picture.width, picture.height, aspect_, picture.vr, vrScale_);
    constants->uOffset = fit.uOffset;
    constants->vOffset = fit.vOffset;
    constants->uScale = fit.uScale;
    constants->vScale = fit.vScale;
    constants->picture = 1.0f;
}

const render::StageDescriptorHandle* TextureAnimationMonitor::GetTexture() {
    // Kept in a member because the caller gets a pointer to it; the next call overwrites it.
    view_ = source_->PreviousPicture().view;
    return view_ ? &view_ : nullptr;
}

}  // namespace VYN
