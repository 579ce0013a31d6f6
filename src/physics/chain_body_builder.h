#pragma once
// Strands of bones made into bodies and joints: the first body of each strand is a
// kinematic anchor that follows its bone, the rest hang from it on joints along the strand
// and, when asked, across to the neighbouring strands (a ring). Groups of more than four
// strands can be built from plates.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "physics/body_set.h"
#include "physics/joint_factory.h"
#include "physics/rigid_body_factory.h"

namespace physics {

// Bone indices from the chain's root outwards.
using Strand = std::vector<int>;
// Strands side by side.
using ChainGroup = std::vector<Strand>;

class ChainBodyBuilder {
public:
    ChainBodyBuilder(RigidBodyFactory& factory, const JointFactory& alongJoints,
                     const JointFactory& acrossJoints, bool crossLink, bool plateMode)
        : alongJoints(&alongJoints),
          acrossJoints(&acrossJoints),
          crossLink(crossLink),
          plateMode(plateMode),
          factory(&factory) {}

    void BuildChains(const ChainGroup& group);
    // Full width of the plate at position j of strand si: the mean distance to the heads
    // of the bones at j in the strands beside it (0 with none).
    float PlateWidth(std::size_t si, std::size_t j) const;
    // Moves the bodies and joints made so far into `set`.
    void MoveInto(BodySet& set);

    const JointFactory* alongJoints;
    const JointFactory* acrossJoints;
    bool crossLink;
    bool plateMode;
    RigidBodyFactory* factory;  // shared with the caller; a plate run changes it
    std::vector<std::vector<RegisterdBody*>> strandBodies;
    std::vector<std::shared_ptr<RegisterdBody>> kinematicBodies;
    std::vector<std::shared_ptr<RegisterdBody>> dynamicBodies;
    std::vector<std::shared_ptr<Joint>> joints;

private:
    const ChainGroup* group_ = nullptr;
};

// Chains named in a skin's joint names: "phys_G_S_I" with an optional "_L" or "_R" after
// it, anywhere in the name. G with the side is the group key, S the strand, I the place in
// the strand; the value is the joint's index. Groups come in byte order of their keys,
// strands by number, bones by place. A number too large for an int drops its joint with a
// warning.
struct NamedChainGroup {
    std::string key;
    ChainGroup strands;
};
std::vector<NamedChainGroup> GroupNamedChains(std::span<const std::string> jointNames);

}  // namespace physics
