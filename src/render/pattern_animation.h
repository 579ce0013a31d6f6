#pragma once
// Flip-book animations of stage materials: a light pattern that shows the images of one
// texture set at a fixed rate, and the floor lights that play a sequence of such patterns,
// each repeated several times. Frames come from GTF sets of the game's container files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/descriptor_heap.h"
#include "render/texture_animation.h"
#include "render/texture_loader.h"

namespace gamedata::vyntree {
class VYNTree;
}

namespace VYN {

// The textures of one GTF set of a container and a view of each, written into `block` as
// far as it has room. A set the container lacks, or one whose images cannot be read, gives
// fewer frames (none at worst); every shortfall is logged as a warning under `what`.
struct PatternFrames {
    std::vector<render::TextureLoader::Texture> textures;
    std::vector<render::StageDescriptorHandle> views;
};
PatternFrames LoadPatternFrames(render::GpuWrapper& gpu, const gamedata::vyntree::VYNTree& tree,
                                const std::string& path, uint32_t index,
                                render::DescriptorBlock& block, const std::string& what);

// One texture set played at `rate` images per second, looping.
class TextureAnimationPattern final : public TextureAnimationCanPause {
public:
    // Frames: GTF set `index` of the container at `path`. An unreadable container or set
    // leaves no frames (logged). A rate of zero or below is refused (logged): the
    // animation then stands on its first frame.
    TextureAnimationPattern(render::GpuWrapper& gpu, const std::string& path, uint32_t index,
                            int32_t rate);
    // Frames whose views are made elsewhere and outlive the animation.
    TextureAnimationPattern(std::vector<render::StageDescriptorHandle> frames, int32_t rate,
                            const std::string& name);

    void Start(uint32_t now) override;
    // Advances one frame at the first update more than an interval after the last switch.
    void Update(uint32_t now) override;
    // The current frame; null without frames, so the material keeps its own texture.
    const render::StageDescriptorHandle* GetTexture() override;
    void Pause() override { paused_ = true; }
    // The last switch stays: after a long pause the next update switches.
    void Resume(uint32_t now) override;

    uint32_t Interval() const { return interval_; }
    bool Still() const { return still_; }
    size_t CurrentFrame() const { return current_; }
    size_t FrameCount() const { return frames_.size(); }

private:
    void SetRate(int32_t rate, const std::string& name);
    void CheckFrames(const std::string& name) const;

    uint32_t start_ = 0;
    std::vector<render::TextureLoader::Texture> textures_;
    std::vector<render::StageDescriptorHandle> frames_;
    size_t current_ = 0;
    uint32_t interval_ = 0;
    uint32_t lastSwitch_ = 0;
    bool paused_ = false;
    bool still_ = false;  // refused rate: never switches
    render::DescriptorBlock block_;
};

struct FloorLEDPattern {
    std::vector<render::StageDescriptorHandle> frames;
    uint32_t interval = 0;     // ms between frames
    uint32_t repeatCount = 8;  // extra plays before the next pattern: 9 in a row
};

// The LED floor: patterns played in order, each nine times in a row, then again from the
// first.
class TextureAnimationPatternStageFloorLED final : public TextureAnimationCanPause {
public:
    static constexpr uint32_t kDescriptorCount = 37;
    static constexpr uint32_t kRepeatCount = 8;

    // Carves the block of 37 views that every pattern's frames share.
    explicit TextureAnimationPatternStageFloorLED(render::GpuWrapper& gpu);
    // Without a GPU: patterns come with their views made elsewhere.
    TextureAnimationPatternStageFloorLED() = default;

    // Appends a pattern of GTF set `index` of the container at `path`, switching frames
    // every `frames` sixtieths of a second. Consecutive patterns of one container read it
    // once. A pattern that gets no frames is left out (logged); frames past the block's
    // room are dropped (logged).
    void AddPattern(const std::string& path, uint32_t index, uint32_t frames);
    void AddPattern(std::vector<render::StageDescriptorHandle> views, uint32_t frames);
    static uint32_t IntervalFor(uint32_t frames);

    void Start(uint32_t now) override;
    void Update(uint32_t now) override;
    // The current frame; null without patterns.
    const render::StageDescriptorHandle* GetTexture() override;
    void Pause() override { paused_ = true; }
    void Resume(uint32_t now) override;

    const std::vector<FloorLEDPattern>& Patterns() const { return patterns_; }
    size_t CurrentPattern() const { return pattern_; }
    size_t CurrentFrame() const { return frame_; }
    uint32_t ContainerReads() const { return containerReads_; }

private:
    render::GpuWrapper* gpu_ = nullptr;
    uint32_t start_ = 0;
    std::vector<render::TextureLoader::Texture> textures_;
    std::vector<FloorLEDPattern> patterns_;
    uint32_t lastSwitch_ = 0;
    bool paused_ = false;
    size_t frame_ = 0;
    size_t pattern_ = 0;
    uint32_t repeats_ = 0;
    render::DescriptorBlock block_;
    // The container of the previous AddPattern, kept for the next one.
    std::string treePath_;
    std::shared_ptr<gamedata::vyntree::VYNTree> tree_;
    uint32_t containerReads_ = 0;
};

// Move a built animation into a new shared pointer of its class.
std::shared_ptr<TextureAnimationPatternStageFloorLED> MakeSharedFloorLEDAnimation(
    TextureAnimationPatternStageFloorLED&& animation);
std::shared_ptr<TextureAnimationPattern> MakeSharedPatternAnimation(
    TextureAnimationPattern&& animation);

}  // namespace VYN
