#pragma once
// Playback of a game motion: show time becomes a frame position at 60 frames a second, the
// two whole frames around it are sampled into per-bone matrices and blended.
#include <cstdint>
#include <memory>
#include <vector>

#include "gamedata/records.h"
#include "platform/math.h"

namespace showdata {

class VYNMotion {
public:
    // Milliseconds of one frame at 60 frames a second.
    static constexpr double kFrameMs = 16.666666666666668;

    explicit VYNMotion(std::shared_ptr<gamedata::vyntree::Motion> motion);
    virtual ~VYNMotion() = default;

    // Advances to the show time `now` (ms of the show clock) and writes `pose`.
    virtual void Update(uint32_t now);
    // The sample of one whole frame, one matrix per bone: Rx * Ry * Rz * T of the bone's
    // tracks, each track clamped to its last key.
    void SampleFrame(int64_t frame, std::vector<platform::Matrix>& out) const;
    // pose = poseA * (1 - t) + poseB * t, element by element.
    void LerpPose(float t);

    std::shared_ptr<gamedata::vyntree::Motion> motion;
    int64_t frameA = -1;
    int64_t frameB = -1;
    uint32_t startTime = 0;
    std::vector<platform::Matrix> pose;
    std::vector<platform::Matrix> poseA;
    std::vector<platform::Matrix> poseB;
    int32_t frameCount = -1;  // last frame of the motion; -1 when no rotation track counts
    bool finished = false;
    bool loop = false;
    bool sampled = false;  // the still pose of a motion with frameCount 0 is in `pose`
};

}  // namespace showdata
