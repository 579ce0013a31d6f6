/*
 * Answers the stage code's requests for animations by writing the arguments of a request into one
 * string and returning an object that keeps it. The factory hands objects out as the base class,
 * so a test must cast back to the recording type to read them. Later calls change only the
 * object's own counters and times, and nothing is shared between two animations.
 */
#pragma once
// Animations for the stage-set tests: they record what they were made for and when they
// were started, write nothing and show no texture.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <fmt/format.h>

#include "app/stage_set.h"
#include "render/texture_animation.h"

namespace vyn_test {

class RecordingAnimation final : public VYN::TextureAnimationCanPause {
public:
    explicit RecordingAnimation(std::string description) : description_(std::move(description)) {}
    void Start(uint32_t now) override {
        startTime_ = now;
        ++starts_;
    }
    void Update(uint32_t now) override { lastUpdate_ = now; }
    void Pause() override { paused_ = true; }
    // Resuming moves the start time without counting as a start: after Start(100) and Resume(500),
    // StartTime() is 500 and Starts() is still 1.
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

class RecordingAnimationFactory final : public app::StageAnimationFactory {
public:
    // The text is what tests compare, so its wording and argument order matter: speeds 0.5 and
    // 0.25 give "uv offset 0.5 0.25".
    std::shared_ptr<VYN::TextureAnimation> UVOffset(float uSpeed, float vSpeed) override {
        return Make(fmt::format("uv offset {} {}", uSpeed, vSpeed));
    }
    std::shared_ptr<VYN::TextureAnimation> Monitor(float aspect, float vrFactor) override {
        return Make(fmt::format("monitor {} {}", aspect, vrFactor));
    }
    std::shared_ptr<VYN::TextureAnimation> FloorLights(
        const std::string& path, std::span<const app::FloorPatternDesc> patterns) override {
        // Patterns are appended in the order given, so a reordered list yields a different text;
        // texture set 2 with 8 frames adds " 2:8", and an empty span leaves just the path.
        std::string text = "floor lights " + path;
        for (const app::FloorPatternDesc& p : patterns)
            text += fmt::format(" {}:{}", p.textureSet, p.frames);
        return Make(text);
    }
    std::shared_ptr<VYN::TextureAnimation> LightPattern(const std::string& path,
                                                        uint32_t textureSet,
                                                        int32_t rate) override {
        return Make(fmt::format("light pattern {} {} {}", path, textureSet, rate));
    }

private:
    static std::shared_ptr<VYN::TextureAnimation> Make(std::string text) {
        return std::make_shared<RecordingAnimation>(std::move(text));
    }
};

}  // namespace vyn_test
