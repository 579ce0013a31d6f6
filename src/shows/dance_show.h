#pragma once
// The show on stage: up to 23 girls with costumes, dances and lip syncs, the song with its
// voices and reverb, the girls' shadows, and the worker pool that updates them. Loaded
// again for every show from the selector's result, then started, then advanced per frame.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "characters/character_settings.h"
#include "physics/physics_world.h"
#include "platform/data_roots.h"
#include "platform/thread_pool.h"
#include "showdata/costume.h"
#include "showdata/karaoke.h"
#include "shows/audio.h"

namespace render {
class GpuWrapper;
class StageShadow;
}  // namespace render
namespace shows {
class VYNLipSync;
class FaceMotionTable;
}  // namespace shows
namespace showdata {
class CostumeCatalog;
struct HgSetting;
}  // namespace showdata
namespace VYNHostGirl {
class HostGirl;
class Armature;
}  // namespace VYNHostGirl

namespace VYN {

class DanceShowSelector;

struct DanceShowSetup {
    // The GPU the girls and the shadow are built on; without one the show keeps its songs,
    // dances, lip syncs and voices but builds no character parts.
    render::GpuWrapper* gpu = nullptr;
    std::shared_ptr<shows::AudioEngine> audio;    // null: a silent show
    showdata::CostumeCatalog* catalog = nullptr;  // null: the process-wide catalogue
    shows::FaceMotionTable* faces = nullptr;      // null: the process-wide face table
    platform::DataSetPresence dataSets;
    float stageHeight = 0.0f;
    physics::PhysicsWorldDesc physics;  // each girl simulates in a world of her own
    VYNHostGirl::CharacterSettings characterSettings;
    // The show's worker pool; 0: sized from the machine, one worker per processor the
    // process may use but one, since the show's thread runs a task of every batch itself.
    uint32_t workerCount = 0;
    // The settings' "num_threads": the worker threads that step the girls' worlds beside
    // the show's own thread (0: the show's thread alone). Never more than the pool holds.
    uint32_t physicsWorkers = 0;
    // The warm-up's workers (0: half the hardware threads). A show is started on the loader
    // thread while the stage is drawn: its warm-up runs on these, at background priority,
    // so that the frame keeps the cores it needs (a CPU renderer draws on them too).
    uint32_t warmUpWorkerCount = 0;
    // The clock the show starts by once its warm-up is done; null: the time given to Start.
    std::function<uint32_t()> clock;
};

// Takes the song's cues due at `now`: from `cursor`, every event whose time has come
// (`now` - startTime, unsigned) sets stageEffectOn to its on flag.
void TakeCues(showdata::VYNKaraoke& song, uint32_t now);

// The two body bones a girl's shadow follows, by the kind of her costume; -1 for a bone
// the skeleton lacks.
std::array<int32_t, 2> ShadowBoneIndices(showdata::CostumeKind costumeKind,
                                         VYNHostGirl::Armature* body);

class DanceShow {
public:
    static constexpr size_t kMaxGirls = 23;
    static constexpr int32_t kFrameStepMs = 16;
    static constexpr int kWarmUpSteps = 10;
    static constexpr float kWarmUpStepSeconds = 0.5f;
    static constexpr uint32_t kEmptyShowMs = 2000;

    explicit DanceShow(const DanceShowSetup& setup);
    ~DanceShow();
    DanceShow(const DanceShow&) = delete;
    DanceShow& operator=(const DanceShow&) = delete;

    // Rebuilds the show from the selector's girls and song. More than 23 girls: the first
    // 23, with a warning.
    void Load(const DanceShowSelector& selector);
    void Load(const std::vector<showdata::HgSetting>& entries,
              std::shared_ptr<showdata::VYNKaraoke> song);
    // Appends a voice for the WAV file at `path`; false when nothing was appended.
    bool LoadWav(const std::string& path);
    // The reverb of every voice but the backing track.
    void SetReverb(const shows::ReverbParameters& params);

    // Starts a freshly loaded show at `now`: the girls blend from their rest pose into the
    // dance's first frame over ten warm-up steps, then every voice starts at once. With a
    // clock in the setup the show's start time is taken from it after the warm-up.
    void Start(uint32_t now);
    // Dances, lip syncs, accessories, attachments and shadows at `now`.
    void Update(uint32_t now);
    // Simulates the time since `lastTime` and writes the simulated bones back.
    void StepPhysics(uint32_t now);
    void RunGirlUpdateTasks(uint32_t now);
    void RunAttachmentTasks();

    // Pause toggles the frozen picture; a frame step moves it by `deltaMs` while paused.
    void TogglePause();
    void StepFrame(int32_t deltaMs);

    // The song has played to its end, its backing track included (a show without song
    // never ends by itself).
    bool SongFinished() const;
    // The show is done with: its song has finished, or it has neither girl nor sound and
    // has stood for kEmptyShowMs.
    bool Over() const;
    // The backing track's play position while it plays; nothing without one or after it.
    std::optional<uint32_t> BackingTrackMs() const;
    size_t WorkerCount() const { return workers.ThreadCount(); }

    std::vector<std::shared_ptr<VYNHostGirl::HostGirl>> girls;
    std::array<std::shared_ptr<VYNHostGirl::HostGirl>, kMaxGirls> girlPool;
    std::vector<std::shared_ptr<shows::VYNLipSync>> lipSyncs;
    std::vector<std::shared_ptr<showdata::VYNKaraoke::Dance>> freeDances;
    std::shared_ptr<showdata::VYNKaraoke> karaoke;
    std::unique_ptr<render::StageShadow> shadow;  // null without a GPU
    shows::VoiceSet voices;
    uint32_t startTime = 0;  // when the voices started
    uint32_t lastTime = 0;
    bool paused = false;
    uint32_t pauseCursor = 0;
    // Tasks that threw, counted over the show's life (each is logged).
    size_t failedTasks = 0;

private:
    void SetStartTimes(uint32_t now);
    void LoadGirl(const showdata::HgSetting& entry);
    // Each gives the girl her dance and returns her lip sync (null for none); a girl left
    // without dance stays off the stage.
    shows::VYNLipSync* LoadFreeDance(VYNHostGirl::HostGirl& g, const showdata::HgSetting& entry);
    shows::VYNLipSync* LoadSongGirl(VYNHostGirl::HostGirl& g, const showdata::HgSetting& entry);
    // Parts and armatures; a costume that will not build is replaced by the uniform once.
    bool BuildGirl(VYNHostGirl::HostGirl& g);
    // `count` tasks on the pool (the warm-up's pool while starting), waited for in order; a
    // task that threw is logged.
    void RunBatch(std::vector<std::future<void>>& futures, size_t count, const char* what,
                  const std::function<void(size_t)>& task);
    void UpdateShadow(size_t i);
    // Moves a girl's kinematic bodies to her bones.
    static void FollowBones(VYNHostGirl::HostGirl& g);
    void StepWorlds(float seconds, int maxSubSteps = 0);
    int FrameIndex() const;
    std::vector<showdata::VYNKaraoke::Dance*> Dances() const;

    DanceShowSetup setup_;
    std::array<std::unique_ptr<physics::PhysicsWorld>, kMaxGirls> worlds_;
    std::filesystem::path loadedBackingTrack_;
    std::vector<shows::VYNLipSync*> girlLipSyncs_;  // same index as girls
    std::vector<physics::PhysicsWorld*> stepWorlds_;
    bool starting_ = false;
    std::vector<std::future<void>> updateFutures_, attachmentFutures_, writeBackFutures_,
        worldFutures_;
    // Last, so that they are stopped first: no task outlives what it touches.
    platform::ThreadPool workers;
    platform::ThreadPool warmUpWorkers_;
};

}  // namespace VYN
