#pragma once
// A host girl in the uniform of either data set, as the game's costume files dress her.
#include <cstdint>
#include <memory>
#include <string>

#include "characters/host_girl.h"
#include "platform/data_roots.h"
#include "render/descriptor_heap.h"
#include "showdata/karaoke.h"

namespace vyn_test {

// The costume path of a girl's body in the working directory.
inline std::string CostumePath(bool firstSet) {
    return (firstSet ? platform::GetVorlDataRoot() + "/chr/uni/uni01.cat"
                     : platform::GetTuloDataRoot() + "/chr/uni/uni15.cat");
}

// Girl `hg` dressed in the body costume of the first (true) or second data set, not yet
// built; `world` may be null for a girl without physics.
inline std::unique_ptr<VYNHostGirl::HostGirl> MakeCostumeGirl(render::GpuWrapper* gpu,
                                                              physics::PhysicsWorld* world,
                                                              uint32_t hg, bool firstSet) {
    auto girl = std::make_unique<VYNHostGirl::HostGirl>(
        gpu, world, render::AllocateDescriptorBlock(VYNHostGirl::HostGirl::kDescriptorCount));
    girl->hg = hg;
    auto costume = std::make_shared<showdata::VYNCostume>();
    costume->file_path = CostumePath(firstSet);
    costume->kind =
        firstSet ? showdata::CostumeKind::SeriesFirst : showdata::CostumeKind::SeriesSecond;
    costume->orig_hg_num = int32_t(hg);
    girl->SetCostume(costume);
    return girl;
}

// A dance of the first (true) or second data set holding all of its `count` bones still.
inline std::shared_ptr<showdata::VYNKaraoke::Dance> StillDance(bool firstSet, size_t count = 88) {
    std::shared_ptr<showdata::VYNKaraoke::Dance> dance;
    if (firstSet)
        dance = std::make_shared<showdata::VYNKaraoke::VORLDance>(nullptr);
    else
        dance = std::make_shared<showdata::VYNKaraoke::TULODance>(nullptr);
    dance->pose.assign(count, platform::Matrix::Identity());
    return dance;
}

}  // namespace vyn_test
