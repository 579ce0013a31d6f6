/*
 * Plays small synthetic motions through showdata::VYNMotion and compares the resulting bone
 * matrices with ones built by hand. Key tracks are padded to whole bones, written by
 * demodata::WriteMotion and wrapped in a VYNMotion; the tests then set startTime and loop where
 * needed and call Update with a clock in milliseconds. Positions count frames at 60 per second,
 * and a moving pose is a blend of two sampled neighbours, poseA and poseB. Some tests overwrite
 * computed poses with zeros to see whether Update writes them again.
 */
#include "showdata/motion.h"

#include <cmath>

#include <gtest/gtest.h>

#include "demodata/record_writers.h"
#include "showdata/karaoke.h"

using demodata::MotionTrackDesc;

namespace {

// Track values for a frame sequence: value(f) = base + f * step, frames 0..last.
MotionTrackDesc Ramp(int last, float base, float step) {
    // The last frame is inclusive, so a last of 0 still gives one key; a negative last gives an
    // empty track.
    MotionTrackDesc t;
    for (int f = 0; f <= last; ++f) t.keys.push_back({uint16_t(f), base + float(f) * step});
    return t;
}

std::shared_ptr<gamedata::vyntree::Motion> MakeMotion(std::vector<MotionTrackDesc> tracks) {
    // A bone owns nine consecutive tracks, so the list is rounded up with empty ones: 4 tracks
    // become 9, 13 become 18, and an empty list stays empty and gives no bones.
    tracks.resize((tracks.size() + 8) / 9 * 9);
    return std::make_shared<gamedata::vyntree::Motion>(demodata::WriteMotion(tracks));
}

// One bone whose rotation about X runs 0, 0.1, ... over frames 0..last.
std::shared_ptr<gamedata::vyntree::Motion> RotXMotion(int last) {
    std::vector<MotionTrackDesc> tracks(9);
    tracks[3] = Ramp(last, 0.0f, 0.1f);
    return MakeMotion(tracks);
}

void ExpectNear(const platform::Matrix& a, const platform::Matrix& b, float eps = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << r << "," << c;
}

// Mixes element by element, so a blend of two rotations is in general no longer a pure rotation.
// The expected poses need this form, not a rotation by the interpolated angle.
platform::Matrix Blend(const platform::Matrix& a, const platform::Matrix& b, float t) {
    platform::Matrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = a.m[r][c] * (1 - t) + b.m[r][c] * t;
    return out;
}

// Show time of motion position x (frames).
uint32_t At(double x) {
    // Rounding to whole milliseconds shifts the position slightly: 2.9 frames are 48.33 ms, become
    // 48 and play as position 2.88, still between the same two frames.
    return uint32_t(std::lround(x * 1000.0 / 60.0));
}

}  // namespace

TEST(VYNMotion, FrameCountRules) {
    // The length is the highest last key frame among tracks 3 to 8 of the bones, or -1 if no track
    // counts. A lone key counts at frame 10 but not at 11, while a second key in the track makes
    // 11 count.
    struct Case {
        const char* what;
        std::vector<MotionTrackDesc> tracks;
        int32_t expected;
    };
    MotionTrackDesc single10, single11, two11, longTranslation;
    single10.keys = {{10, 1.0f}};
    single11.keys = {{11, 1.0f}};
    two11.keys = {{0, 0.0f}, {11, 1.0f}};
    longTranslation = Ramp(50, 0.0f, 1.0f);
    const std::vector<Case> cases = {
        {"single key at 10 counts", {{}, {}, {}, single10}, 10},
        {"single key at 11 does not", {{}, {}, {}, {}, single11}, -1},
        {"two keys always count", {{}, {}, {}, {}, {}, two11}, 11},
        {"unused tracks 6-8 count", {{}, {}, {}, {}, {}, {}, {}, {}, Ramp(7, 0, 1)}, 7},
        {"translation does not lengthen", {longTranslation, {}, {}, Ramp(5, 0, 1)}, 5},
        {"largest of every bone",
         {{}, {}, {}, Ramp(3, 0, 1), {}, {}, {}, {}, {}, {}, {}, {}, Ramp(9, 0, 1)},
         9},
        {"no keys at all", {}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(showdata::VYNMotion(MakeMotion(c.tracks)).frameCount, c.expected) << c.what;
}

TEST(VYNMotion, SampleFrameComposesRotationsThenTranslation) {
    std::vector<MotionTrackDesc> tracks(18);
    tracks[0] = Ramp(2, 1.0f, 1.0f);   // x: 1, 2, 3
    tracks[1] = Ramp(0, 2.0f, 0.0f);   // y: 2
    tracks[2] = Ramp(1, -1.0f, 0.5f);  // z: -1, -0.5
    tracks[3] = Ramp(3, 0.1f, 0.1f);
    tracks[4] = Ramp(3, 0.2f, 0.1f);
    tracks[5] = Ramp(3, 0.3f, 0.1f);
    tracks[15] = Ramp(3, 5.0f, 1.0f);  // bone 1, track 6: never sampled
    showdata::VYNMotion motion(MakeMotion(tracks));
    ASSERT_EQ(motion.pose.size(), 2u);

    // Frame 1 takes the second key of the ramps, but track 1 has just one key, so y stays 2. Bone
    // 0 gets the angles 0.2, 0.3 and 0.4 and the offset (2, 2, -0.5).
    std::vector<platform::Matrix> out(2);
    motion.SampleFrame(1, out);
    ExpectNear(out[0], platform::Matrix::RotationX(0.2f) * platform::Matrix::RotationY(0.3f) *
                           platform::Matrix::RotationZ(0.4f) *
                           platform::Matrix::Translation(2.0f, 2.0f, -0.5f));
    EXPECT_EQ(out[1], platform::Matrix::Identity());

    // Past a track's last key the track holds its last value.
    motion.SampleFrame(100, out);
    ExpectNear(out[0], platform::Matrix::RotationX(0.4f) * platform::Matrix::RotationY(0.5f) *
                           platform::Matrix::RotationZ(0.6f) *
                           platform::Matrix::Translation(3.0f, 2.0f, -0.5f));
}

TEST(VYNMotion, PlaysOnceAndFinishesAfterItsLastFrame) {
    showdata::VYNMotion motion(RotXMotion(3));
    ASSERT_EQ(motion.frameCount, 3);
    for (const auto& m : motion.pose) EXPECT_EQ(m, platform::Matrix{});  // zeros until played
    motion.startTime = 1000;

    motion.Update(1000 + 25);  // position 1.5
    EXPECT_EQ(motion.frameA, 1);
    EXPECT_EQ(motion.frameB, 2);
    ExpectNear(motion.pose[0],
               Blend(platform::Matrix::RotationX(0.1f), platform::Matrix::RotationX(0.2f), 0.5f));
    EXPECT_FALSE(motion.finished);

    // Frames 2 and 3 both exist here, so being on the last stretch does not yet count as finished.
    motion.Update(1000 + At(2.9));
    EXPECT_FALSE(motion.finished);
    motion.Update(1000 + 50);  // position 3: the next frame lies past the end
    EXPECT_TRUE(motion.finished);
    motion.Update(1000 + 5000);
    EXPECT_TRUE(motion.finished);
    ExpectNear(motion.pose[0], platform::Matrix::RotationX(0.3f));  // holds the last pose
}

TEST(VYNMotion, LoopWrapsIntoFrameZeroAndNeverFinishes) {
    showdata::VYNMotion motion(RotXMotion(2));
    motion.loop = true;
    motion.startTime = 500;
    motion.Update(500 + 25);  // position 1.5 = n - 0.5 with n = 2
    EXPECT_EQ(motion.frameA, 1);
    EXPECT_EQ(motion.frameB, 0);
    ExpectNear(motion.pose[0],
               Blend(platform::Matrix::RotationX(0.1f), platform::Matrix::RotationX(0.0f), 0.5f));
    // 100000 ms is position 6000, which has to fold back into the two-frame loop instead of
    // running past the keys.
    motion.Update(500 + 100000);
    EXPECT_FALSE(motion.finished);
    EXPECT_LT(motion.frameA, 2);
}

TEST(VYNMotion, StillMotionIsSampledOnceAndNeverFinishes) {
    std::vector<MotionTrackDesc> tracks(9);
    tracks[3].keys = {{0, 0.5f}};
    showdata::VYNMotion motion(MakeMotion(tracks));
    ASSERT_EQ(motion.frameCount, 0);
    motion.Update(123);
    ExpectNear(motion.pose[0], platform::Matrix::RotationX(0.5f));
    EXPECT_TRUE(motion.sampled);
    // Zeroing the pose reveals a second sampling, which would bring back the 0.5 rotation.
    motion.pose[0] = platform::Matrix{};
    motion.Update(100000);  // nothing changes any more
    EXPECT_EQ(motion.pose[0], platform::Matrix{});
    EXPECT_FALSE(motion.finished);
    EXPECT_EQ(motion.frameA, -1);
}

TEST(VYNMotion, EdgeTimesAndUncountedMotions) {
    // No counted track: frameCount -1, finished at the first update, still blending.
    std::vector<MotionTrackDesc> tracks(9);
    tracks[0] = Ramp(5, 0.0f, 1.0f);
    showdata::VYNMotion uncounted(MakeMotion(tracks));
    ASSERT_EQ(uncounted.frameCount, -1);
    uncounted.Update(25);
    EXPECT_TRUE(uncounted.finished);
    // Row 3 of the matrix holds the translation. 25 ms is position 1.5, between the keys 1 and 2,
    // hence x = 1.5.
    EXPECT_FLOAT_EQ(uncounted.pose[0].m[3][0], 1.5f);

    // A clock before the start wraps to a huge elapsed time.
    showdata::VYNMotion early(RotXMotion(3));
    early.startTime = 1000;
    early.Update(999);
    EXPECT_TRUE(early.finished);
}

TEST(VYNMotion, UpdateWithinTheSameFramesOnlyBlends) {
    showdata::VYNMotion motion(RotXMotion(10));
    // The two updates come at 37 ms and 43 ms, positions 2.22 and 2.58. Both lie between frames 2
    // and 3, so the sampled pair is kept and the blend of two zero matrices is zero.
    motion.Update(At(2.2));
    motion.poseA[0] = platform::Matrix{};  // a resample would overwrite this
    motion.poseB[0] = platform::Matrix{};
    motion.Update(At(2.6));
    EXPECT_EQ(motion.poseA[0], platform::Matrix{});
    EXPECT_EQ(motion.pose[0], platform::Matrix{});
}

TEST(VYNMotion, PlayingOnGivesThePoseOfAFreshStart) {
    std::vector<MotionTrackDesc> tracks(18);
    for (int t : {0, 2, 3, 4, 5, 12, 14}) tracks[t] = Ramp(30, 0.05f * float(t), 0.07f);
    const auto record = MakeMotion(tracks);
    showdata::VYNMotion playing(record);
    playing.loop = true;
    // A step of 7 ms is 0.42 frames, so some updates reuse the sampled pair and others need a new
    // one. 1500 ms cover about 90 frames, three rounds of the 30-frame loop. The exact comparison
    // demands the same arithmetic with and without reuse.
    for (uint32_t now = 0; now < 1500; now += 7) {
        playing.Update(now);
        showdata::VYNMotion fresh(record);
        fresh.loop = true;
        fresh.Update(now);
        for (size_t b = 0; b < 2; ++b) ASSERT_EQ(playing.pose[b], fresh.pose[b]) << now;
    }
}

TEST(VYNMotion, DancesTellTheirSkeletonNumbering) {
    auto motion = RotXMotion(1);
    // Both dances share one motion record and are asked through the base type, so the numbering
    // must survive the conversion to Dance.
    std::shared_ptr<showdata::VYNKaraoke::Dance> vorl =
        std::make_shared<showdata::VYNKaraoke::VORLDance>(motion);
    std::shared_ptr<showdata::VYNKaraoke::Dance> tulo =
        std::make_shared<showdata::VYNKaraoke::TULODance>(motion);
    EXPECT_TRUE(vorl->IsFirstSeries());
    EXPECT_FALSE(vorl->IsSecondSeries());
    EXPECT_FALSE(tulo->IsFirstSeries());
    EXPECT_TRUE(tulo->IsSecondSeries());
    EXPECT_EQ(vorl->frameCount, 1);
}
