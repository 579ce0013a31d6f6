/*
 * Loads a stage of dancing girls, settles their physics and advances them frame by frame. Load
 * fills `girls` from a fixed pool of slots, and each girl points at a dance and perhaps a lip sync
 * that the show keeps alive. Start must follow Load: it warms the bodies up from the rest pose,
 * sets the start times and then starts the voices. After that, Update poses the dances and runs
 * one task per girl, and StepPhysics steps the worlds and writes the results back to the bones.
 * The `starting_` flag decides which thread pool these batches use.
 */
#include "shows/dance_show.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

#include "characters/girl_physics.h"
#include "characters/host_girl.h"
#include "gamedata/vyntree.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/quit.h"
#include "platform/thread_priority.h"
#include "render/descriptor_heap.h"
#include "render/gpu_wrapper.h"
#include "render/stage_shadow.h"
#include "showdata/costume.h"
#include "showdata/show_selector.h"
#include "shows/lip_sync.h"
#include "shows/show_costume.h"
#include "shows/show_physics.h"
#include "shows/voice_choice.h"

namespace VYN {

namespace {
// A wanted count of 0 means half the hardware threads: 8 give 4. hardware_concurrency may return 0
// when it does not know, and the lower bound turns that into one thread.
uint32_t WarmUpThreadCount(uint32_t wanted) {
    return wanted ? wanted : std::max(1u, std::thread::hardware_concurrency() / 2);
}

// With 0 wanted, one usable processor is left over for the thread that runs the batches: 6 give 5
// workers.
uint32_t ShowWorkerCount(uint32_t wanted) {
    return wanted ? wanted : std::max(1u, platform::UsableProcessors() - 1);
}

// The priority is lowered inside the new thread because the call acts on the thread that makes it;
// the creator keeps its own.
std::thread StartBackgroundThread(std::function<void()> body) {
    return std::thread([body = std::move(body)] {
        platform::LowerThisThreadPriority();
        body();
    });
}
}  // namespace

// Takes every cue that is due, so after a long frame the last due one decides: with cues at 0, 500
// and 1000 and 1200 ms elapsed, the cursor ends at 3. Events must be sorted by time, and the
// cursor only moves forward. `now` must not lie before startTime, or the unsigned difference wraps
// to a huge value and takes every cue.
void TakeCues(showdata::VYNKaraoke& song, uint32_t now) {
    song.now = now;
    const uint32_t elapsed = now - song.startTime;
    while (song.cursor < song.events.size() && song.events[song.cursor].time <= elapsed) {
        song.stageEffectOn = song.events[song.cursor].on != 0;
        ++song.cursor;
    }
}

DanceShow::DanceShow(const DanceShowSetup& setup)
    : voices(setup.audio),
      setup_(setup),
      workers(ShowWorkerCount(setup.workerCount)),
      warmUpWorkers_(WarmUpThreadCount(setup.warmUpWorkerCount), StartBackgroundThread) {
    if (!setup_.catalog) setup_.catalog = &showdata::CostumeCatalog::Instance();
    if (!setup_.faces) setup_.faces = &shows::FaceMotionTable::Instance();
    if (setup_.gpu)
        shadow = std::make_unique<render::StageShadow>(*setup_.gpu, setup_.stageHeight,
                                                       render::ShadowDataRoot(setup_.dataSets));
    // Every slot's girl is made once, here, and reused by each Load, so descriptor blocks are
    // allocated per slot and not per show. Without a GPU the block stays empty.
    for (size_t i = 0; i < kMaxGirls; ++i) {
        render::DescriptorBlock block;
        if (setup_.gpu)
            block = render::AllocateDescriptorBlock(VYNHostGirl::HostGirl::kDescriptorCount);
        girlPool[i] =
            std::make_shared<VYNHostGirl::HostGirl>(setup_.gpu, nullptr, std::move(block));
        girlPool[i]->settings = setup_.characterSettings;
    }
}

DanceShow::~DanceShow() {
    // The pool goes first (it is the last member); the voices stop before their samples go.
    voices.Clear();
}

void DanceShow::Load(const DanceShowSelector& selector) {
    Load(selector.hgSettings, selector.karaoke);
}

void DanceShow::Load(const std::vector<showdata::HgSetting>& entries,
                     std::shared_ptr<showdata::VYNKaraoke> song) {
    voices.Clear();
    // The name goes with the voices: voice 0 no longer exists, so no track may count as loaded.
    loadedBackingTrack_.clear();
    karaoke = std::move(song);
    for (auto& g : girls) g->ReleaseParts();
    // This empties the list but destroys no girl, since girlPool still holds them. The list goes
    // before the lip syncs and free dances its girls point at.
    girls.clear();
    girlLipSyncs_.clear();
    lipSyncs.clear();
    freeDances.clear();

    size_t count = entries.size();
    // The limit counts entries, not girls who reach the stage: an entry beyond it is not tried
    // even if an earlier girl is dropped.
    if (count > kMaxGirls) {
        platform::Log()->warn("the show has {} girls; the first {} dance", count, kMaxGirls);
        count = kMaxGirls;
    }
    for (size_t i = 0; i < count; ++i) {
        // A quit stops the build between girls; the show is dropped with the process.
        if (platform::QuitRaised()) break;
        LoadGirl(entries[i]);
    }
    // Attached once all girls are in, because the call covers just the voices that exist at that
    // moment.
    voices.AddReverbChains();
    if (shadow) shadow->SetInstanceCount(static_cast<int32_t>(girls.size()));
}

// Builds one entry in the next free slot, which is the current length of `girls`. The list grows
// only on success, so a failed girl leaves no gap: if the second of three entries fails, the third
// takes slot 1.
void DanceShow::LoadGirl(const showdata::HgSetting& entry) {
    const size_t slot = girls.size();
    VYNHostGirl::HostGirl& g = *girlPool[slot];
    // A slot's world is made when a show first needs the slot.
    if (!worlds_[slot]) worlds_[slot] = std::make_unique<physics::PhysicsWorld>(setup_.physics);
    // The girl borrows the world; worlds_ owns it and keeps it for later shows that use the slot.
    g.physics = worlds_[slot].get();
    g.physics->SetLabel("girl " + std::to_string(entry.hg_number));
    g.hg = static_cast<uint32_t>(entry.hg_number);
    g.SetCostume(
        shows::ChooseCostume(entry, entry.hg_number, *setup_.catalog, setup_.dataSets.vorl));
    if (!g.costume) {
        platform::Log()->warn("girl {} has no costume and stays off the stage", entry.hg_number);
        return;
    }
    g.rootMatrix = platform::Matrix::Translation(
        entry.position[0], entry.position[1] + setup_.stageHeight, entry.position[2]);
    g.hg_state = static_cast<uint32_t>(entry.hg_state);
    g.cast_off = entry.cast_off;
    // The slot may hold values from an earlier show or a failed entry, so they are reset before
    // anything can fail.
    g.hasMic = false;
    g.dance = nullptr;
    g.lipSync = nullptr;
    // The mark to roll back to. If 3 voices exist and this girl adds a fourth, dropping her
    // truncates to 3 and leaves the others alone.
    const size_t voicesBefore = voices.Count();
    // A girl who stays off the stage does not sing either, nor bring the backing track.
    const auto dropGirl = [&] {
        g.ReleaseParts();
        g.dance = nullptr;
        g.lipSync = nullptr;
        voices.Truncate(voicesBefore);
        // With no voices before her, the backing track was hers and has just been destroyed.
        // Clearing the name stops the next girl from taking it as loaded.
        if (voicesBefore == 0) loadedBackingTrack_.clear();
    };
    platform::TryOrWarn(
        [&] {
            shows::VYNLipSync* lip = karaoke ? LoadSongGirl(g, entry) : LoadFreeDance(g, entry);
            // A null dance is the sign of failure. A null lip sync is not: a free dancer without
            // face codes has none.
            if (!g.dance) {
                dropGirl();
                return;
            }
            g.lipSync = lip ? &lip->results : nullptr;
            // Both lists grow together, because the update task reads girlLipSyncs_ at the girl's
            // own index.
            girls.push_back(girlPool[girls.size()]);
            girlLipSyncs_.push_back(lip);
        },
        [&](const std::exception& e) {
            // One girl's unreadable files cost that girl, not the show.
            platform::Log()->warn("girl {} cannot be built and stays off the stage: {}",
                                  entry.hg_number, e.what());
            dropGirl();
        });
}

// Builds the parts, then the armatures, which need the parts. Only a costume failure earns a
// second try, and only one; any other failure goes straight to the release at the end, so a false
// result leaves nothing half built.
bool DanceShow::BuildGirl(VYNHostGirl::HostGirl& g) {
    if (!setup_.gpu) return true;  // no GPU: the girl keeps her settings, dance and face
    VYNHostGirl::BuildStatus status = g.BuildParts();
    if (status == VYNHostGirl::BuildStatus::Built) status = g.BuildArmatures();
    if (status == VYNHostGirl::BuildStatus::CostumeFailed) {
        // The costume's files would not build: the uniform instead.
        std::shared_ptr<showdata::VYNCostume> c = shows::ResolveFallbackCostume(
            *setup_.catalog, static_cast<int32_t>(g.hg), setup_.dataSets.vorl);
        // Without the comparison, a girl already in the fallback costume would fail on the same
        // files twice.
        if (c && c != g.costume) {
            platform::Log()->warn("girl {} wears the uniform instead", g.hg);
            g.ReleaseParts();
            g.SetCostume(std::move(c));
            status = g.BuildParts();
            if (status == VYNHostGirl::BuildStatus::Built) status = g.BuildArmatures();
        }
    }
    if (status == VYNHostGirl::BuildStatus::Built) return true;
    g.ReleaseParts();
    return false;
}

// Gives a girl her own looping dance from her motion file. The exceptions thrown here are caught
// in LoadGirl and cost only this girl. Null is returned both for a failed build and for a girl
// without face codes; g.dance tells the two apart.
shows::VYNLipSync* DanceShow::LoadFreeDance(VYNHostGirl::HostGirl& g,
                                            const showdata::HgSetting& entry) {
    g.dance = nullptr;
    if (entry.motion_file.empty()) throw std::runtime_error("she has no song and no motion file");
    if (!platform::FileExists(entry.motion_file))
        throw std::runtime_error("her motion file " + entry.motion_file + " is missing");
    const gamedata::vyntree::VYNTree tree(platform::ResolvePath(entry.motion_file));
    auto motion = std::make_shared<gamedata::vyntree::Motion>(
        gamedata::vyntree::GetMotionChunk(tree, entry.motion_no));
    std::shared_ptr<showdata::VYNKaraoke::Dance> dance;
    if (entry.motion_is_vorl)
        dance = std::make_shared<showdata::VYNKaraoke::VORLDance>(std::move(motion));
    else
        dance = std::make_shared<showdata::VYNKaraoke::TULODance>(std::move(motion));
    dance->loop = true;
    g.dance = dance.get();
    if (!BuildGirl(g)) {
        // The dance is still owned by the local pointer alone and is destroyed on return, so the
        // girl must not keep its address.
        g.dance = nullptr;
        return nullptr;
    }
    freeDances.push_back(std::move(dance));
    if (entry.face_look.empty()) return nullptr;
    std::vector<shows::LipSyncScriptEntry> script;
    // Only the low byte of each code is used: 300 becomes 44.
    for (int32_t code : entry.face_look)
        script.push_back({0, static_cast<uint8_t>(code & 0xff), 0});
    lipSyncs.push_back(shows::CreateLipSync(script, entry.hg_number, false, setup_.faces));
    return lipSyncs.back().get();
}

// Gives a girl the dance she shares with the whole song, along with her voice and lip sync. The
// voice is assigned before the build, so when the build fails LoadGirl has to take the added
// voices away again.
shows::VYNLipSync* DanceShow::LoadSongGirl(VYNHostGirl::HostGirl& g,
                                           const showdata::HgSetting& entry) {
    const shows::VoiceAssignment voice =
        shows::AssignVoice(voices, *karaoke, entry.hg_number, loadedBackingTrack_);
    g.hasMic = voice.hasMic;
    if (voice.hasMic) g.micBoneId = voice.micBoneId;
    g.dance = karaoke->dance.get();
    if (!g.dance || !BuildGirl(g)) {
        g.dance = nullptr;
        return nullptr;
    }
    lipSyncs.push_back(shows::LoadLipSync(*karaoke, entry.hg_number,
                                          entry.alternative_face_pattern_number, voice.muted,
                                          setup_.faces));
    return lipSyncs.back().get();
}

bool DanceShow::LoadWav(const std::string& path) {
    return voices.LoadWav(path);
}

void DanceShow::SetReverb(const shows::ReverbParameters& params) {
    voices.SetReverb(params);
}

// The song's dance is listed once however many girls share it, so callers that loop over this list
// sample and blend it once. The pointers are borrowed and last until the next Load.
std::vector<showdata::VYNKaraoke::Dance*> DanceShow::Dances() const {
    std::vector<showdata::VYNKaraoke::Dance*> out;
    if (karaoke && karaoke->dance) out.push_back(karaoke->dance.get());
    for (const auto& d : freeDances) out.push_back(d.get());
    return out;
}

// Start may call this twice, before and after the warm-up, so it must give a clean start each
// time.
void DanceShow::SetStartTimes(uint32_t now) {
    for (showdata::VYNKaraoke::Dance* d : Dances()) {
        d->startTime = now;
        d->finished = false;
    }
    for (auto& lip : lipSyncs) lip->Start(now);
    for (auto& g : girls)
        for (auto& a : g->accessories)
            if (a.motion) {
                // Their pose exists before the first attachment reads it.
                a.motion->startTime = now;
                a.motion->Update(now);
            }
}

void DanceShow::Start(uint32_t now) {
    starting_ = true;
    const std::vector<showdata::VYNKaraoke::Dance*> dances = Dances();
    SetStartTimes(now);
    for (showdata::VYNKaraoke::Dance* d : dances) {
        // LerpPose blends from poseA to poseB: A is the rest pose and B is frame 0 of the dance.
        std::fill(d->pose.begin(), d->pose.end(), platform::Matrix::Identity());
        std::fill(d->poseA.begin(), d->poseA.end(), platform::Matrix::Identity());
        d->SampleFrame(0, d->poseB);
    }
    // The bones take the rest pose before the physics bodies are fetched for their armatures.
    RunAttachmentTasks();
    for (auto& g : girls) {
        if (!g->HasParts()) continue;
        if (VYNHostGirl::Extractor* e = g->BodyExtractor())
            g->body.physicsBody = e->GetPhysicsBody(g->body.armature.get());
        if (g->hairExtractor)
            g->hair.physicsBody = g->hairExtractor->GetPhysicsBody(g->hair.armature.get());
    }
    // Warm-up: from the rest pose into the first frame in tenths, the bodies settling.
    for (int i = 1; i <= kWarmUpSteps && !platform::QuitRaised(); ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(kWarmUpSteps);
        for (showdata::VYNKaraoke::Dance* d : dances) d->LerpPose(t);
        // Bones move first and the kinematic bodies follow them; then the worlds step, so the
        // other bodies react to the new pose.
        RunAttachmentTasks();
        StepWorlds(kWarmUpStepSeconds, VYNHostGirl::kWarmUpSubSteps);
    }
    // The warm-up takes a while: the show begins when its voices do, so that the picture
    // and the sound start together.
    if (setup_.clock) {
        // If Start was called at 1000 and the warm-up took 400 ms, the show counts from 1400.
        // Without a clock the caller's time stands.
        now = setup_.clock();
        SetStartTimes(now);
    }
    // The dances sample afresh from the first frame that plays.
    for (showdata::VYNKaraoke::Dance* d : dances) d->frameA = d->frameB = -1;
    if (karaoke) {
        karaoke->startTime = now;
        karaoke->now = now;
        karaoke->cursor = 0;
        karaoke->stageEffectOn = false;
        // Cues at time 0 apply from the first picture instead of waiting for the next TakeCues.
        while (karaoke->cursor < karaoke->events.size() &&
               karaoke->events[karaoke->cursor].time == 0) {
            karaoke->stageEffectOn = karaoke->events[karaoke->cursor].on != 0;
            ++karaoke->cursor;
        }
    }
    voices.StartAll();
    startTime = now;
    // The first physics step is measured from here, so it does not include the time the warm-up
    // took.
    lastTime = now;
    paused = false;
    starting_ = false;
}

void DanceShow::Update(uint32_t now) {
    // The frame's batches begin; the workers learn when to expect the next frame's.
    if (!starting_) workers.FrameBegins();
    // Dances are posed here, on the calling thread, before the batch: several girls may read the
    // same dance, and their tasks must not see it change.
    if (karaoke && karaoke->dance) karaoke->dance->Update(now);
    for (auto& d : freeDances) d->Update(now);
    RunGirlUpdateTasks(now);
}

// Runs `task` for each index and returns when all have ended, since get() waits; this is why tasks
// may hold references to the caller's data. An exception is logged and counted here and goes no
// further, so one failing girl does not stop the others. The futures vector is the caller's, so
// its storage can be reused each frame.
void DanceShow::RunBatch(std::vector<std::future<void>>& futures, size_t count, const char* what,
                         const std::function<void(size_t)>& task) {
    platform::ThreadPool& pool = starting_ ? warmUpWorkers_ : workers;
    platform::RunOnPoolAndCaller(pool, count, task, futures);
    // Every future is read, so that a task that threw is reported rather than lost.
    for (size_t i = 0; i < futures.size(); ++i) {
        try {
            futures[i].get();
        } catch (const std::exception& e) {
            ++failedTasks;
            platform::Log()->error("{} of girl {} failed: {}", what, i, e.what());
        } catch (...) {
            ++failedTasks;
            platform::Log()->error("{} of girl {} failed", what, i);
        }
    }
}

int DanceShow::FrameIndex() const {
    // A show being started (on the loader thread) is not drawn yet: it poses frame 0 and
    // leaves the frame index to the main thread.
    if (starting_ || !setup_.gpu) return 0;
    return static_cast<int>(setup_.gpu->GetFrameIndex());
}

void DanceShow::RunGirlUpdateTasks(uint32_t now) {
    // Read once before the batch, so that all tasks write to the same frame's data.
    const int frame = FrameIndex();
    RunBatch(updateFutures_, girls.size(), "the update", [this, now, frame](size_t i) {
        // Each task touches only the girl, lip sync and shadow of its own index, which lets them
        // run side by side.
        VYNHostGirl::HostGirl& g = *girls[i];
        if (shows::VYNLipSync* lip = girlLipSyncs_[i]) lip->Update(now);
        for (auto& a : g.accessories)
            if (a.motion) a.motion->Update(now);
        if (g.HasParts()) {
            // The shadow reads bone matrices, so it comes after the attachments have been updated.
            g.UpdateAttachments(frame);
            UpdateShadow(i);
        }
        // Her kinematic bodies to her new bones, in her own world: beside the others.
        FollowBones(g);
    });
}

// The warm-up's shorter form of the girl update: the pose comes from LerpPose and not from a time,
// so lip syncs, accessory motions and shadows are left alone.
void DanceShow::RunAttachmentTasks() {
    const int frame = FrameIndex();
    RunBatch(attachmentFutures_, girls.size(), "the attachment", [this, frame](size_t i) {
        if (girls[i]->HasParts()) girls[i]->UpdateAttachments(frame);
        FollowBones(*girls[i]);
    });
}

// One kind of costume has fixed indices; the others look their two bones up in the skeleton.
// Without an armature the lookup gives -1, which UpdateShadow treats as no bone.
std::array<int32_t, 2> ShadowBoneIndices(showdata::CostumeKind costumeKind,
                                         VYNHostGirl::Armature* body) {
    switch (costumeKind) {
        case showdata::CostumeKind::SeriesFirst:
            return {78, 85};
        case showdata::CostumeKind::SeriesSecond:
            return {body ? body->GetBoneIndex(62) : -1, body ? body->GetBoneIndex(66) : -1};
        default:
            return {body ? body->GetBoneIndex(58) : -1, body ? body->GetBoneIndex(62) : -1};
    }
}

void DanceShow::UpdateShadow(size_t i) {
    VYNHostGirl::HostGirl& g = *girls[i];
    VYNHostGirl::Armature* body = g.BodyArmature();
    if (!shadow || !body || !g.costume) return;
    // The lookup result is kept in the girl, and -1 in the first entry means it has not been found
    // yet. A skeleton without that bone is asked again on each update.
    if (g.shadowBones[0] == -1) g.shadowBones = ShadowBoneIndices(g.costume->kind, body);
    for (size_t k = 0; k < 2; ++k) {
        // A bone the skeleton lacks leaves the shadow at the girl's feet.
        platform::Matrix bone = g.rootMatrix;
        if (g.shadowBones[k] >= 0) body->GetBoneMatrix(g.shadowBones[k], bone);
        g.shadowMatrices[k] = bone;
    }
    shadow->Update(static_cast<uint32_t>(i), g.shadowMatrices.data());
}

void DanceShow::FollowBones(VYNHostGirl::HostGirl& g) {
    show_physics::FollowBones(g.body.physicsBody.get());
    show_physics::FollowBones(g.hair.physicsBody.get());
}

void DanceShow::StepWorlds(float seconds, int maxSubSteps) {
    std::vector<physics::PhysicsWorld*>& worlds = stepWorlds_;
    worlds.clear();
    for (auto& g : girls)
        if (g->physics) worlds.push_back(g->physics);
    // The worlds are stepped through RunBatch, so the pool choice and the error handling are the
    // same as for the girls.
    physics::StepWorlds(
        worlds, seconds,
        [this](size_t count, const std::function<void(size_t)>& task) {
            RunBatch(worldFutures_, count, "the physics step", task);
        },
        maxSubSteps, int(std::min(setup_.physicsWorkers, workers.ThreadCount()) + 1));
}

void DanceShow::StepPhysics(uint32_t now) {
    // The unsigned difference survives a wrap of the counter: from 4294967286 to 6 is 16 ms, or
    // 0.016 s. lastTime is only read here; it has to be moved on after the step, or the next one
    // counts this span again.
    const float dt = static_cast<float>(static_cast<uint32_t>(now - lastTime)) / 1000.0f;
    StepWorlds(dt);
    // Started only when every world has finished its step, since this batch reads the bodies the
    // step moves.
    RunBatch(writeBackFutures_, girls.size(), "the physics write-back", [this](size_t i) {
        show_physics::ApplyToBones(girls[i]->body.physicsBody.get());
        show_physics::ApplyToBones(girls[i]->hair.physicsBody.get());
    });
}

void DanceShow::TogglePause() {
    paused = !paused;
    if (paused) pauseCursor = lastTime;
}

// A negative delta steps back, because the unsigned addition wraps: 1000 plus -33 gives 967.
// Outside a pause the cursor moves without effect, as the next pause sets it anew. Poses are
// updated but the physics is not stepped.
void DanceShow::StepFrame(int32_t deltaMs) {
    pauseCursor += static_cast<uint32_t>(deltaMs);
    if (paused) Update(pauseCursor);
}

bool DanceShow::SongFinished() const {
    if (!karaoke || !karaoke->dance || !karaoke->dance->finished) return false;
    // The song ends with its music: the backing track is heard to its last sample.
    const std::optional<shows::VoiceSet::Position> backing = voices.PositionOf(0);
    // With no backing track, the end of the dance alone ends the song. A dance that finishes 2 s
    // before its track keeps the show going for those 2 s.
    return !backing || !backing->playing;
}

// A show of free dancers has no song and its dances loop, so it never ends by this test while
// girls are on the stage.
bool DanceShow::Over() const {
    if (SongFinished()) return true;
    // Nothing to see or hear: the stage is not held empty for ever.
    return girls.empty() && voices.Count() == 0 && lastTime - startTime >= kEmptyShowMs;
}

std::optional<uint32_t> DanceShow::BackingTrackMs() const {
    const std::optional<shows::VoiceSet::Position> backing = voices.PositionOf(0);
    // Once the track has played out the caller gets nothing, not a position that stands still at
    // the end.
    if (!backing || !backing->playing) return std::nullopt;
    return backing->playedMs;
}

}  // namespace VYN
