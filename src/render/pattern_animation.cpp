/*
 * Loads texture sets from a container into flip-book animations and picks the frame to show for a
 * given millisecond clock. Loading turns one set into textures, then writes a view of each into a
 * descriptor block while there is room; failures become warnings and leave fewer frames, down to
 * none. The playing side works on those views alone: Start sets the clock base, Update moves the
 * position when the interval has run out, and GetTexture returns the view at that position. The
 * floor animation adds two counters above the frame, one for repeats and one for the pattern, and
 * shares one block among its patterns.
 */
#include "render/pattern_animation.h"

#include <fmt/format.h>

#include "gamedata/gtf.h"
#include "gamedata/vyntree.h"
#include "platform/log.h"
#include "render/gpu_wrapper.h"
#include "render/texture_set.h"

namespace VYN {

namespace {

// The textures of GTF set `index` of `tree`, as far as they can be read.
std::vector<render::TextureLoader::Texture> LoadSetTextures(render::GpuWrapper& gpu,
                                                            const gamedata::vyntree::VYNTree& tree,
                                                            const std::string& path, uint32_t index,
                                                            const std::string& what) {
    // Stays 0 when the chunk lookup or the parse throws, so the shortfall check below can't add a
    // second warning for a set that was never read.
    size_t images = 0;
    std::vector<render::TextureLoader::Texture> textures = render::LoadTextureSetOrWarn(
        *gpu.GetTextureLoader(),
        [&](gamedata::GTFFile& set) {
            const gamedata::vyntree::ByteView chunk =
                gamedata::vyntree::GetGTFChunk(tree, static_cast<int32_t>(index));
            set.bytes.assign(chunk.begin(), chunk.end());
            set.Parse();
            images = set.entries.size();
        },
        path, index,
        [&](const std::exception& e) {
            platform::Log()->warn("{}: {} has no texture set {} ({})", what, path, index, e.what());
        });
    // A set of 12 images of which 10 load gets here with 10 < 12; the animation then plays the 10,
    // without gaps for the missing ones.
    if (textures.size() < images)
        platform::Log()->warn("{}: only {} of the {} images of texture set {} of {} load", what,
                              textures.size(), images, index, path);
    return textures;
}

// One view per texture, as far as the block has room.
std::vector<render::StageDescriptorHandle> WriteViews(
    const std::vector<render::TextureLoader::Texture>& textures, render::DescriptorBlock& block,
    const std::string& what) {
    std::vector<render::StageDescriptorHandle> views;
    for (const render::TextureLoader::Texture& t : textures) {
        // `used` counts what earlier calls took from the same block. With 30 of 37 places taken, a
        // set of 10 textures gets 7 views and the warning reports 3 left out.
        if (block.used >= block.capacity) {
            platform::Log()->warn("{}: room for {} frames only; {} more left out", what,
                                  block.capacity, textures.size() - views.size());
            break;
        }
        views.push_back(block.TakeShaderResourceView(*t));
    }
    return views;
}

}  // namespace

// Textures can outnumber views when the block fills up. Both are returned because the views refer
// to the textures, so the caller has to hold on to them for as long as it shows the views.
PatternFrames LoadPatternFrames(render::GpuWrapper& gpu, const gamedata::vyntree::VYNTree& tree,
                                const std::string& path, uint32_t index,
                                render::DescriptorBlock& block, const std::string& what) {
    PatternFrames frames;
    frames.textures = LoadSetTextures(gpu, tree, path, index, what);
    frames.views = WriteViews(frames.textures, block, what);
    return frames;
}

TextureAnimationPattern::TextureAnimationPattern(render::GpuWrapper& gpu, const std::string& path,
                                                 uint32_t index, int32_t rate) {
    const std::string name = fmt::format("light pattern {} set {}", path, index);
    try {
        // Needed only while the textures load, so the container is released at the end of this
        // block. If reading throws, `textures_` stays empty and the steps below run with zero
        // frames.
        const gamedata::vyntree::VYNTree tree(path);
        textures_ = LoadSetTextures(gpu, tree, path, index, name);
    } catch (const std::exception& e) {
        platform::Log()->warn("{}: the container cannot be read ({})", name, e.what());
    }
    // One view per frame, in set order.
    block_ = render::AllocateDescriptorBlock(static_cast<uint32_t>(textures_.size()));
    frames_ = WriteViews(textures_, block_, name);
    SetRate(rate, name);
    CheckFrames(name);
}

TextureAnimationPattern::TextureAnimationPattern(std::vector<render::StageDescriptorHandle> frames,
                                                 int32_t rate, const std::string& name)
    : frames_(std::move(frames)) {
    SetRate(rate, name);
    CheckFrames(name);
}

// The early return also guards the division against zero. Whole milliseconds are kept: 30 images
// per second give 33 ms, and a rate above 1000 gives 0, which switches at any update where the
// clock has moved.
void TextureAnimationPattern::SetRate(int32_t rate, const std::string& name) {
    if (rate <= 0) {
        platform::Log()->warn("{}: a rate of {} images per second is refused; it stands still",
                              name, rate);
        still_ = true;
        return;
    }
    interval_ = static_cast<uint32_t>(1000 / rate);
}

void TextureAnimationPattern::CheckFrames(const std::string& name) const {
    if (frames_.empty())
        platform::Log()->warn("{}: no frames; the material keeps its own texture", name);
}

// Rewinds to the first frame but leaves `paused_` alone, so a paused animation still needs Resume.
void TextureAnimationPattern::Start(uint32_t now) {
    start_ = lastSwitch_ = now;
    current_ = 0;
}

void TextureAnimationPattern::Update(uint32_t now) {
    if (paused_ || still_ || frames_.empty()) return;
    // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. The
    // comparison is strict, so with an interval of 33 a switch needs at least 34 ms.
    if (static_cast<uint32_t>(now - lastSwitch_) <= interval_) return;
    // Takes the present time, not the time the switch was due, so a late update advances one frame
    // and doesn't catch up on missed ones. With updates every 16 ms and an interval of 33,
    // switches come 48 ms apart.
    lastSwitch_ = now;
    current_ = (current_ + 1) % frames_.size();
}

const render::StageDescriptorHandle* TextureAnimationPattern::GetTexture() {
    return frames_.empty() ? nullptr : &frames_[current_];
}

void TextureAnimationPattern::Resume(uint32_t now) {
    paused_ = false;
    start_ = now;
}

TextureAnimationPatternStageFloorLED::TextureAnimationPatternStageFloorLED(render::GpuWrapper& gpu)
    : gpu_(&gpu), block_(render::AllocateDescriptorBlock(kDescriptorCount)) {}

// One frame gives 16 ms, two give 33 and three give 50.
uint32_t TextureAnimationPatternStageFloorLED::IntervalFor(uint32_t frames) {
    // Frames of the game's 60 Hz clock, truncated to whole milliseconds.
    return static_cast<uint32_t>(static_cast<double>(frames) * 16.666666666666668);
}

void TextureAnimationPatternStageFloorLED::AddPattern(const std::string& path, uint32_t index,
                                                      uint32_t frames) {
    const std::string name = fmt::format("floor lights {} set {}", path, index);
    if (!gpu_) {
        platform::Log()->warn("{}: no GPU to load it on; left out", name);
        return;
    }
    // A different path replaces the kept container, so patterns should be added grouped by
    // container: the order A, B, A reads A twice.
    if (!tree_ || path != treePath_) {
        try {
            tree_ = std::make_shared<gamedata::vyntree::VYNTree>(path);
            treePath_ = path;
            ++containerReads_;
        } catch (const std::exception& e) {
            platform::Log()->warn("{}: the container cannot be read ({}); left out", name,
                                  e.what());
            // Drops the previous container too, so the next call reads its own again whatever its
            // path.
            tree_.reset();
            treePath_.clear();
            return;
        }
    }
    PatternFrames loaded = LoadPatternFrames(*gpu_, *tree_, path, index, block_, name);
    // Textures of all patterns gather here, to live as long as the animation whose frames view
    // them.
    textures_.insert(textures_.end(), loaded.textures.begin(), loaded.textures.end());
    if (loaded.views.empty())
        platform::Log()->warn("{}: no frames; the pattern is left out", name);
    else
        AddPattern(std::move(loaded.views), frames);
}

void TextureAnimationPatternStageFloorLED::AddPattern(
    std::vector<render::StageDescriptorHandle> views, uint32_t frames) {
    // An empty pattern would have nothing to show while it plays.
    if (views.empty()) return;
    patterns_.push_back({std::move(views), IntervalFor(frames), kRepeatCount});
}

void TextureAnimationPatternStageFloorLED::Start(uint32_t now) {
    start_ = lastSwitch_ = now;
    pattern_ = 0;
    frame_ = 0;
    repeats_ = 0;
}

// Counts like an odometer: frame, then repeat, then pattern. A pattern of 4 frames with a repeat
// count of 8 wraps its frame every 4 switches; the first eight wraps bring `repeats_` to 8 and
// stay, the ninth makes it 9 and moves on, after 36 switches. A single pattern wraps back to
// itself.
void TextureAnimationPatternStageFloorLED::Update(uint32_t now) {
    if (paused_ || patterns_.empty()) return;
    const FloorLEDPattern& current = patterns_[pattern_];
    if (static_cast<uint32_t>(now - lastSwitch_) <= current.interval) return;
    lastSwitch_ = now;
    if (++frame_ < current.frames.size()) return;
    frame_ = 0;
    if (++repeats_ <= current.repeatCount) return;
    repeats_ = 0;
    pattern_ = (pattern_ + 1) % patterns_.size();
}

const render::StageDescriptorHandle* TextureAnimationPatternStageFloorLED::GetTexture() {
    if (patterns_.empty()) return nullptr;
    // In range because Update wraps both indices and resets the frame to 0 before it changes the
    // pattern.
    return &patterns_[pattern_].frames[frame_];
}

// Restarts the switch timer as well, so the frame on show gets a full interval after the pause,
// unlike in the light pattern. Frame, repeat and pattern stay where they were.
void TextureAnimationPatternStageFloorLED::Resume(uint32_t now) {
    paused_ = false;
    start_ = lastSwitch_ = now;
}

// The position and clock values carry over, so an animation already started goes on without
// another Start.
std::shared_ptr<TextureAnimationPatternStageFloorLED> MakeSharedFloorLEDAnimation(
    TextureAnimationPatternStageFloorLED&& animation) {
    return std::make_shared<TextureAnimationPatternStageFloorLED>(std::move(animation));
}

std::shared_ptr<TextureAnimationPattern> MakeSharedPatternAnimation(
    TextureAnimationPattern&& animation) {
    return std::make_shared<TextureAnimationPattern>(std::move(animation));
}

}  // namespace VYN
