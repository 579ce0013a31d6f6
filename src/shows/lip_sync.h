#pragma once
// Facial lip sync: a script of timed one-character codes becomes two key tracks of whole-face
// poses (expression and mouth), blended every frame into the head's bone matrices.
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gamedata/vyntree.h"
#include "platform/math.h"

namespace showdata {
class VYNKaraoke;
}

namespace shows {

// Codes of the game's lip-sync scripts.
const std::unordered_map<int32_t, int32_t>& FaceExpressionMap();  // letter -> face pose
const std::unordered_map<int32_t, int32_t>& MouthShapeMap();      // digit -> first pose of a shape
const std::unordered_map<int32_t, int32_t>& MouthOpenMap();       // -, l, m, n -> open state
const std::unordered_map<int32_t, int32_t>& VowelMap();           // a, e, i, o, u -> -1

// 4 bytes in the game data; the frame is big-endian there and swapped on reading.
struct LipSyncScriptEntry {
    uint16_t frame = 0;  // 60 frames a second
    uint8_t code = 0;
    uint8_t unread = 0;
};
static_assert(sizeof(LipSyncScriptEntry) == 4);

struct LipSyncKey {
    uint32_t time = 0;  // ms
    int32_t pose = 0;   // one of the 43 poses
};

// One face container per host girl (the 43 one-frame pose motions), loaded when a girl first
// needs it and kept for the life of the table.
class FaceMotionTable {
public:
    static constexpr int32_t kGirlCount = 23;

    // `vorlRoot` and `tuloRoot` are the data-set roots the containers are found under.
    FaceMotionTable(std::string vorlRoot, std::string tuloRoot);
    // The process-wide table over the working directory's data sets.
    static FaceMotionTable& Instance();

    // The girl's face container; null (with a warning, once) when it cannot be read.
    std::shared_ptr<const gamedata::vyntree::VYNTree> Get(int32_t hg);
    // The container's path for girl hg (0-12 first data set, 13-22 second).
    std::string PathOf(int32_t hg) const;

private:
    std::string vorlRoot_, tuloRoot_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<const gamedata::vyntree::VYNTree>> faces_;
    std::vector<bool> tried_;
};

class VYNLipSync {
public:
    static constexpr int32_t kPoseCount = 43;
    static constexpr int32_t kBoneCount = 85;

    // One pose: a matrix per bone, present where the pose motion has a key for the bone.
    struct Pose {
        std::vector<platform::Matrix> bones =
            std::vector<platform::Matrix>(kBoneCount, platform::Matrix::Identity());
        std::bitset<kBoneCount> present;
    };

    // Fills `poses`, `faceKeys` and `mouthKeys` from `faceMotion` and `script`.
    void BuildPoses();
    // Puts both cursors on their first key: the show's start.
    void Start(uint32_t startTime);
    // Writes `results` for the show time `now`.
    void Update(uint32_t now);

    const std::vector<LipSyncScriptEntry>* script = nullptr;  // only while building
    std::shared_ptr<const gamedata::vyntree::VYNTree> faceMotion;
    std::vector<Pose> poses;
    uint32_t startTime = 0;
    // Sized and set to identity from the start, so that a warm-up may read them.
    std::vector<platform::Matrix> results =
        std::vector<platform::Matrix>(kBoneCount, platform::Matrix::Identity());
    std::vector<LipSyncKey> faceKeys;
    size_t faceCursor = 0;
    std::vector<LipSyncKey> mouthKeys;
    size_t mouthCursor = 0;
    bool muted = false;

private:
    void BuildKeys();
    // The matrix of bone b for a track at show time e: the cursor's pose, the blend towards
    // the next key, or none. Moves the cursor on by at most one key.
    void Track(const std::vector<LipSyncKey>& keys, size_t& cursor, uint32_t e, bool multiply);
};

// A lip sync of girl hg from a script; `faces` defaults to the process-wide table.
std::shared_ptr<VYNLipSync> CreateLipSync(const std::vector<LipSyncScriptEntry>& script, int32_t hg,
                                          bool muted, FaceMotionTable* faces = nullptr);

// The script the song holds for girl hg (borrowing girl `alternative`'s where the song is of
// the other data set), as a lip sync with the girl's own poses. Unreadable script data gives
// an empty script and a warning.
std::shared_ptr<VYNLipSync> LoadLipSync(const showdata::VYNKaraoke& song, int32_t hg,
                                        int32_t alternative, bool muted,
                                        FaceMotionTable* faces = nullptr);

// The entries of a song's script data: a big-endian count and that many 4-byte entries; a
// count beyond the data is cut to what the data holds.
std::vector<LipSyncScriptEntry> ParseLipSyncScript(const uint8_t* data, size_t size);

}  // namespace shows
