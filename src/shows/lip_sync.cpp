/*
 * Builds a girl's lip sync from a song's script and turns it into head bone matrices for a given
 * time. LoadLipSync picks the script and hands it to CreateLipSync, which fetches the face
 * container and has BuildPoses sample the poses and then build the keys. After that, Start rewinds
 * both cursors and Update writes the results, the expression track first and the mouth track
 * multiplied onto it. The face table is shared between lip syncs and guarded by a mutex.
 */
#include "shows/lip_sync.h"

#include <cstdio>
#include <exception>

#include "gamedata/records.h"
#include "platform/data_roots.h"
#include "platform/log.h"
#include "showdata/karaoke.h"
#include "showdata/motion.h"

namespace shows {

namespace {

using CodeMap = std::unordered_map<int32_t, int32_t>;

// Milliseconds of a frame count at 60 frames a second, cut toward 0; as the show clock
// counts, a negative time wraps.
uint32_t FrameMs(int32_t frames) {
    // The product is a double, so large counts cannot overflow an int. 3 frames give 50 ms; -1
    // gives -16, which wraps to 4294967280.
    return static_cast<uint32_t>(static_cast<int64_t>(frames * 1000.0 / 60.0));
}

// The pose of mouth shape `shape` in open state `state` (0-3).
int32_t MouthVariant(int32_t shape, int32_t state) {
    // States 0, 1, 2, 3 pick offsets 2, 1, 0, 1, so stepping through them swings the mouth there
    // and back. Shape '1' is pose 24 in state 0 and pose 22 in state 2.
    static constexpr int32_t kOffset[4] = {2, 1, 0, 1};
    return MouthShapeMap().at(shape) + kOffset[state & 3];
}

}  // namespace

const CodeMap& FaceExpressionMap() {
    static const CodeMap map = {{'A', 1},  {'B', 3},  {'C', 5},  {'D', 7},  {'E', 9},
                                {'F', 11}, {'G', 13}, {'H', 15}, {'I', 17}, {'J', 18}};
    return map;
}

const CodeMap& MouthShapeMap() {
    // Each shape owns three consecutive poses, so the last one reaches 40 + 2 = 42. Track indexes
    // poses unchecked, so a new entry must stay below kPoseCount.
    static const CodeMap map = {{'0', 19}, {'1', 22}, {'2', 25}, {'3', 28},
                                {'4', 31}, {'5', 34}, {'6', 37}, {'7', 40}};
    return map;
}

const CodeMap& MouthOpenMap() {
    static const CodeMap map = {{'-', 0}, {'l', 2}, {'m', 1}, {'n', 0}};
    return map;
}

const CodeMap& VowelMap() {
    // BuildKeys only tests whether a code is in this map and ignores the value.
    static const CodeMap map = {{'a', -1}, {'e', -1}, {'i', -1}, {'o', -1}, {'u', -1}};
    return map;
}

FaceMotionTable::FaceMotionTable(std::string vorlRoot, std::string tuloRoot)
    : vorlRoot_(std::move(vorlRoot)),
      tuloRoot_(std::move(tuloRoot)),
      faces_(kGirlCount),
      tried_(kGirlCount, false) {}

FaceMotionTable& FaceMotionTable::Instance() {
    static FaceMotionTable table(platform::GetVorlDataRoot(), platform::GetTuloDataRoot());
    return table;
}

std::string FaceMotionTable::PathOf(int32_t hg) const {
    char name[64];
    // Girl 0 gives /mot/f01.cat under the first root, girl 13 gives /chr/hg15/15.cmf under the
    // second.
    if (hg < 13)
        std::snprintf(name, sizeof name, "/mot/f%02d.cat", hg + 1);
    else
        std::snprintf(name, sizeof name, "/chr/hg%02d/%02d.cmf", hg + 2, hg + 2);
    return (hg < 13 ? vorlRoot_ : tuloRoot_) + name;
}

std::shared_ptr<const gamedata::vyntree::VYNTree> FaceMotionTable::Get(int32_t hg) {
    if (hg < 0 || hg >= kGirlCount) return nullptr;
    // Held through the load as well, so two threads asking for one girl cannot read her container
    // twice.
    std::lock_guard lock(mutex_);
    if (!tried_[hg]) {
        // Set before the attempt, so a container that failed stays null and is not read or warned
        // about again.
        tried_[hg] = true;
        const std::string path = PathOf(hg);
        try {
            faces_[hg] = std::make_shared<const gamedata::vyntree::VYNTree>(path);
        } catch (const std::exception& e) {
            platform::Log()->warn("face motions of girl {} cannot be read: {} ({})", hg, path,
                                  e.what());
        }
    }
    return faces_[hg];
}

void VYNLipSync::BuildPoses() {
    poses.assign(kPoseCount, Pose{});
    size_t missing = 0;
    // Without a container the loop never runs: all 43 poses exist but hold no bones, which keeps
    // Track's size check satisfied.
    for (int32_t p = 0; p < kPoseCount && faceMotion; ++p) {
        std::shared_ptr<gamedata::vyntree::Motion> motion;
        try {
            const auto data = faceMotion->GetData({p});
            motion = std::make_shared<gamedata::vyntree::Motion>(
                gamedata::vyntree::Bytes(data.begin(), data.end()));
        } catch (const std::exception&) {
            ++missing;
            continue;
        }
        // A pose holds 85 bones; bones past them are not read.
        std::vector<platform::Matrix> sample(std::min<size_t>(motion->bones.size(), kBoneCount));
        showdata::VYNMotion(motion).SampleFrame(0, sample);
        Pose& pose = poses[p];
        for (size_t b = 0; b < sample.size(); ++b) {
            bool keyed = false;
            // Only a bone with at least one key counts as present; the others stay out of the pose
            // so that it leaves them alone.
            for (const auto& track : motion->bones[b].tracks) keyed |= track.count > 0;
            if (!keyed) continue;
            pose.bones[b] = sample[b];
            pose.present.set(b);
        }
    }
    if (missing)
        platform::Log()->warn("lip sync: {} of the {} face poses are missing", missing, kPoseCount);
    BuildKeys();
}

void VYNLipSync::BuildKeys() {
    int32_t previousFrame = -1;
    int32_t facePose = 1;
    int32_t shape = '0';
    int32_t state = 0;
    int32_t lastShapeFrame = INT32_MIN;  // none
    // Both tracks begin with a key at 0 ms, so even an empty script gives Track something to hold:
    // poses 1 and 21.
    faceKeys = {{0, 1}};
    mouthKeys = {{0, MouthVariant('0', 0)}};
    if (!script) return;
    for (const LipSyncScriptEntry& entry : *script) {
        // Read as signed, so frame 40000 becomes -25536 and is dropped below, as is an entry that
        // steps back in time.
        const int32_t f = static_cast<int16_t>(entry.frame);
        const int32_t c = entry.code;
        if (f < previousFrame) continue;
        previousFrame = f;
        if (auto face = FaceExpressionMap().find(c); face != FaceExpressionMap().end()) {
            // The first key holds the old pose up to the change, so the blend lasts only 3 frames.
            // 'B' at frame 60 after the initial pose gives pose 1 at 1000 ms and pose 3 at 1050
            // ms.
            faceKeys.push_back({FrameMs(f), facePose});
            faceKeys.push_back({FrameMs(f + 3), face->second});
            facePose = face->second;
        } else if (MouthShapeMap().count(c)) {
            // Same pattern over 6 frames: '1' at frame 60 from the initial mouth gives pose 21 at
            // 1000 ms and pose 24 at 1100 ms.
            mouthKeys.push_back({FrameMs(f), MouthVariant(shape, state)});
            shape = c;
            mouthKeys.push_back({FrameMs(f + 6), MouthVariant(shape, state)});
            lastShapeFrame = f;
        } else if (muted) {
            continue;
        } else if (auto open = MouthOpenMap().find(c); open != MouthOpenMap().end()) {
            // An open code on the frame of a shape replaces that shape's target key and keeps its
            // hold key, so the mouth goes straight to the new shape and state. With 'l' after the
            // '1' above, pose 24 at 1100 ms becomes pose 22.
            if (f == lastShapeFrame) {
                mouthKeys.pop_back();
            } else {
                mouthKeys.push_back({FrameMs(f), MouthVariant(shape, state)});
            }
            state = open->second;
            mouthKeys.push_back({FrameMs(f + 6), MouthVariant(shape, state)});
        } else if (VowelMap().count(c)) {
            mouthKeys.push_back({FrameMs(f), MouthVariant(shape, state)});
            state = (state + 1) % 4;
            mouthKeys.push_back({FrameMs(f + 6), MouthVariant(shape, state)});
        }
    }
}

void VYNLipSync::Start(uint32_t time) {
    startTime = time;
    faceCursor = 0;
    mouthCursor = 0;
    results.assign(kBoneCount, platform::Matrix::Identity());
}

void VYNLipSync::Track(const std::vector<LipSyncKey>& keys, size_t& cursor, uint32_t e,
                       bool multiply) {
    if (keys.empty() || poses.size() != kPoseCount) return;
    if (cursor >= keys.size()) cursor = keys.size() - 1;
    if (cursor + 1 < keys.size() && e > keys[cursor + 1].time) ++cursor;
    const LipSyncKey& a = keys[cursor];
    const Pose& poseA = poses[a.pose];
    // At the last key, or between two keys of one pose, the pose is simply held. Bones it lacks
    // keep what results already has.
    const bool blend = cursor + 1 < keys.size() && keys[cursor + 1].pose != a.pose;
    if (!blend) {
        for (int32_t b = 0; b < kBoneCount; ++b)
            if (poseA.present[b])
                results[b] = multiply ? results[b] * poseA.bones[b] : poseA.bones[b];
        return;
    }
    const LipSyncKey& next = keys[cursor + 1];
    const Pose& poseB = poses[next.pose];
    const uint32_t span = next.time - a.time;
    // Two keys at one time: the later one holds (no division by zero).
    const float t = span ? static_cast<float>(e - a.time) / static_cast<float>(span) : 1.0f;
    for (int32_t b = 0; b < kBoneCount; ++b) {
        const bool inA = poseA.present[b], inB = poseB.present[b];
        platform::Matrix m = platform::Matrix::Identity();
        // Bones in both poses are blended element by element: at 1025 ms between keys at 1000 and
        // 1050, t is 0.5. A bone in just one pose takes that matrix in full for the whole blend.
        if (inA && inB) {
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 4; ++col)
                    m.m[r][col] =
                        poseA.bones[b].m[r][col] * (1.0f - t) + poseB.bones[b].m[r][col] * t;
        } else if (inA) {
            m = poseA.bones[b];
        } else if (inB) {
            m = poseB.bones[b];
        } else if (multiply) {
            continue;  // nothing of the mouth moves this bone
        }
        results[b] = multiply ? results[b] * m : m;
    }
}

void VYNLipSync::Update(uint32_t now) {
    // The reset must come first, because Track skips bones and would leave the last frame's
    // matrices in them. The face track then overwrites and the mouth track multiplies, so their
    // order matters.
    results.assign(kBoneCount, platform::Matrix::Identity());
    const uint32_t e = now - startTime;
    Track(faceKeys, faceCursor, e, false);
    Track(mouthKeys, mouthCursor, e, true);
}

std::shared_ptr<VYNLipSync> CreateLipSync(const std::vector<LipSyncScriptEntry>& script, int32_t hg,
                                          bool muted, FaceMotionTable* faces) {
    FaceMotionTable& table = faces ? *faces : FaceMotionTable::Instance();
    auto lipSync = std::make_shared<VYNLipSync>();
    lipSync->faceMotion = table.Get(hg);
    lipSync->muted = muted;
    // Script and muted must be set before BuildPoses, which also builds the keys. The pointer is
    // cleared afterwards because the script may be a caller's local, as in LoadLipSync.
    lipSync->script = &script;
    lipSync->BuildPoses();
    lipSync->script = nullptr;
    return lipSync;
}

std::vector<LipSyncScriptEntry> ParseLipSyncScript(const uint8_t* data, size_t size) {
    std::vector<LipSyncScriptEntry> entries;
    if (size < 4) return entries;
    const uint32_t count = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 |
                           uint32_t(data[2]) << 8 | uint32_t(data[3]);
    // A count of 10 in 24 bytes gives (24 - 4) / 4 = 5 entries; a trailing partial entry is
    // ignored.
    const size_t fits = std::min<size_t>(count, (size - 4) / 4);
    entries.reserve(fits);
    for (size_t i = 0; i < fits; ++i) {
        const uint8_t* e = data + 4 + 4 * i;
        entries.push_back({static_cast<uint16_t>(e[0] << 8 | e[1]), e[2], e[3]});
    }
    return entries;
}

std::shared_ptr<VYNLipSync> LoadLipSync(const showdata::VYNKaraoke& song, int32_t hg,
                                        int32_t alternative, bool muted, FaceMotionTable* faces) {
    const bool firstGirl = hg >= 0 && hg <= 12;
    bool borrowed = false;
    int32_t n = hg;
    gamedata::vyntree::IndexPath path;
    if (song.firstSeries) {
        if (!firstGirl) {
            // An alternative outside the song's own set falls back to that set's first girl, here
            // 0 and below 13.
            n = alternative >= 0 && alternative <= 12 ? alternative : 0;
            borrowed = true;
        }
        path = {5, 2 * n, 0};
    } else {
        if (firstGirl) {
            n = alternative >= 13 && alternative <= 22 ? alternative : 13;
            borrowed = true;
        }
        // Girl 15 reads {3, 0, 4}.
        path = {3, 0, 2 * (n - 13)};
    }
    std::vector<LipSyncScriptEntry> script;
    // A girl out of range still gets a lip sync, with an empty script and no face container.
    if (song.lipSync && hg >= 0 && hg < FaceMotionTable::kGirlCount) {
        try {
            const auto data = song.lipSync->GetData(path);
            script = ParseLipSyncScript(data.data(), data.size());
        } catch (const std::exception& e) {
            platform::Log()->warn("lip sync script of girl {} cannot be read: {}", hg, e.what());
        }
    }
    // A borrowed script is muted too: it keeps its expressions and mouth shapes but loses the open
    // codes and vowels.
    return CreateLipSync(script, hg, muted || borrowed, faces);
}

}  // namespace shows
