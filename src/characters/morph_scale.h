#pragma once
// Bone adjustments of a game-data body for the girl who wears it: the container's own morph
// and scale records when girl and costume share a data set, the figure table otherwise.
#include <map>

#include "characters/body_armature.h"
#include "gamedata/vyntree.h"
#include "platform/math.h"
#include "showdata/costume.h"

namespace VYNHostGirl {

class TMDExtractorBody;

// Fills `out` (bone index of the armature -> adjustment) for girl `hg` in `costume`, whose
// container is `tree`. Records that are missing or malformed, a group or table index beyond
// the records and bones the armature lacks are skipped with a warning; whatever else
// applies still applies.
void BuildBodyMorphScale(int hg, const showdata::VYNCostume& costume,
                         const gamedata::vyntree::VYNTree& tree,
                         std::map<int, platform::Matrix>& out, const TMDArmatureBody& armature);
void BuildBodyMorphScale(const TMDExtractorBody& extractor, std::map<int, platform::Matrix>& out,
                         const TMDArmatureBody& armature);

}  // namespace VYNHostGirl
