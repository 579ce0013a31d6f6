#include "showdata/motion.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace showdata {

namespace {

// The last frame a bone's rotation and unused tracks (3-8) reach. A lone key only counts
// near the start, since single-key tracks later in a motion hold a still value.
int32_t CountFrames(const gamedata::vyntree::Motion& motion) {
    int32_t frameCount = -1;
    for (const auto& bone : motion.bones) {
        for (int track = 3; track <= 8; ++track) {
            const auto& keys = bone.tracks[track];
            if (keys.count < 1 || !keys.keys) continue;
            const int32_t last = static_cast<int16_t>(keys.keys[keys.count - 1].frame);
            if (keys.count == 1 && last > 10) continue;
            frameCount = std::max(frameCount, last);
        }
    }
    return frameCount;
}

// Value of a track at `frame`: keys are one per frame from frame 0, past the end the last.
bool TrackValue(const gamedata::vyntree::MotionTrackKeys& track, int64_t frame, float* value) {
    if (track.count < 1 || !track.keys) return false;
    *value = track.keys[std::min<int64_t>(frame, track.count - 1)].value;
    return true;
}

}  // namespace

VYNMotion::VYNMotion(std::shared_ptr<gamedata::vyntree::Motion> motionIn)
    : motion(std::move(motionIn)) {
    const size_t bones = motion ? motion->bones.size() : 0;
    pose.assign(bones, platform::Matrix{});
    poseA.assign(bones, platform::Matrix{});
    poseB.assign(bones, platform::Matrix{});
    if (motion) frameCount = CountFrames(*motion);
}

void VYNMotion::SampleFrame(int64_t frame, std::vector<platform::Matrix>& out) const {
    std::fill(out.begin(), out.end(), platform::Matrix::Identity());
    if (!motion) return;
    frame = std::max<int64_t>(frame, 0);
    const size_t bones = std::min(out.size(), motion->bones.size());
    for (size_t i = 0; i < bones; ++i) {
        const auto& tracks = motion->bones[i].tracks;
        // Rx * Ry * Rz written out; a track without keys is a rotation by 0.
        float sx = 0, cx = 1, sy = 0, cy = 1, sz = 0, cz = 1, v = 0;
        if (TrackValue(tracks[3], frame, &v)) platform::ScalarSinCos(&sx, &cx, v);
        if (TrackValue(tracks[4], frame, &v)) platform::ScalarSinCos(&sy, &cy, v);
        if (TrackValue(tracks[5], frame, &v)) platform::ScalarSinCos(&sz, &cz, v);
        platform::Matrix& m = out[i];
        m.m[0][0] = cy * cz;
        m.m[0][1] = cy * sz;
        m.m[0][2] = -sy;
        m.m[1][0] = sx * sy * cz - cx * sz;
        m.m[1][1] = sx * sy * sz + cx * cz;
        m.m[1][2] = sx * cy;
        m.m[2][0] = cx * sy * cz + sx * sz;
        m.m[2][1] = cx * sy * sz - sx * cz;
        m.m[2][2] = cx * cy;
        // The translation, multiplied on the right, only fills the fourth row.
        for (int axis = 0; axis < 3; ++axis)
            if (TrackValue(tracks[axis], frame, &v)) m.m[3][axis] = v;
    }
}

void VYNMotion::LerpPose(float t) {
    const float s = 1.0f - t;
    for (size_t i = 0; i < pose.size(); ++i)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                pose[i].m[r][c] = poseA[i].m[r][c] * s + poseB[i].m[r][c] * t;
}

void VYNMotion::Update(uint32_t now) {
    if (frameCount == 0) {
        // A still pose: sampled once, never blended, never finished.
        if (!sampled) {
            SampleFrame(0, pose);
            sampled = true;
        }
        return;
    }
    const float elapsed = static_cast<float>(static_cast<uint32_t>(now - startTime));
    const float x = static_cast<float>(static_cast<double>(elapsed) / kFrameMs);
    int64_t cur = static_cast<int64_t>(std::floor(x));
    int64_t next = cur + 1;
    const float t = x - static_cast<float>(cur);
    if (loop) {
        cur %= frameCount;
        next %= frameCount;
    }
    if (frameA != cur) {
        // Playing forward, the new earlier frame is usually the old later one: reuse it.
        if (frameB == cur) {
            std::swap(poseA, poseB);
            std::swap(frameA, frameB);
        } else {
            SampleFrame(cur, poseA);
            frameA = cur;
        }
    }
    if (frameB != next) {
        SampleFrame(next, poseB);
        frameB = next;
    }
    LerpPose(t);
    if (next > frameCount) finished = true;
}

}  // namespace showdata
