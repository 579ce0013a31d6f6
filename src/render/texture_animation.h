#pragma once
// Animations bound to stage materials: each frame the main loop updates them and, by the
// binding's kind, lets them write the material's constants or replace one of its textures.
#include <cstdint>
#include <memory>
#include <string>

#include "render/stage_material.h"

namespace VYN {

class TextureAnimation {
public:
    virtual ~TextureAnimation() = default;
    virtual void Start(uint32_t now) = 0;
    virtual void Update(uint32_t now) = 0;
    // Writes the animation's values into a material's constants; most write nothing.
    virtual void Apply(StageMaterialConstants* constants) {}
    // The view to show in place of a texture slot, or null when the animation has none.
    virtual const StageDescriptorHandle* GetTexture() { return nullptr; }
};

class TextureAnimationCanPause : public TextureAnimation {
public:
    virtual void Pause() = 0;
    virtual void Resume(uint32_t now) = 0;
};

// Stands in for an animation whose playback is not built yet: it keeps its clock and
// what it was made for, writes nothing and shows no texture, so the material keeps its
// own look.
class StillTextureAnimation final : public TextureAnimationCanPause {
public:
    explicit StillTextureAnimation(std::string description)
        : description_(std::move(description)) {}
    void Start(uint32_t now) override {
        startTime_ = now;
        ++starts_;
    }
    void Update(uint32_t now) override { lastUpdate_ = now; }
    void Pause() override { paused_ = true; }
    void Resume(uint32_t now) override {
        paused_ = false;
        startTime_ = now;
    }

    const std::string& Description() const { return description_; }
    uint32_t StartTime() const { return startTime_; }
    uint32_t Starts() const { return starts_; }
    uint32_t LastUpdate() const { return lastUpdate_; }
    bool Paused() const { return paused_; }

private:
    std::string description_;
    uint32_t startTime_ = 0;
    uint32_t starts_ = 0;
    uint32_t lastUpdate_ = 0;
    bool paused_ = false;
};

}  // namespace VYN
