/*
 * Turns strands of bones into chains of bodies, and finds such strands from joint names.
 * BuildChains works in three passes: bodies strand by strand, then joints along each strand, then
 * optional joints across neighbouring strands. The passes share strandBodies, whose entry k is the
 * body at place k of its strand. Results gather in the builder until MoveInto hands them to a
 * BodySet. GroupNamedChains stands apart and yields groups of joint indices in the same strand
 * layout.
 */
#include "physics/chain_body_builder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <tuple>

#include "platform/log.h"

namespace physics {

// The mean distance from this bone to the bones at the same place in the strands on either side,
// so distances of 2 and 4 give 3. The first and last strands are not treated as neighbours here,
// and a missing bone simply drops out of the mean. The result is 0 when nothing can be measured,
// and also outside BuildChains, which alone sets group_.
float ChainBodyBuilder::PlateWidth(std::size_t si, std::size_t j) const {
    if (!group_ || si >= group_->size() || j >= (*group_)[si].size()) return 0;
    const ChainGroup& g = *group_;
    Vec3 here;
    if (!(*factory->head)(here, g[si][j])) return 0;
    float sum = 0;
    int count = 0;
    auto add = [&](std::size_t other) {
        Vec3 there;
        if (j < g[other].size() && (*factory->head)(there, g[other][j])) {
            sum += Length(there - here);
            ++count;
        }
    };
    if (si > 0) add(si - 1);
    if (si + 1 < g.size()) add(si + 1);
    return count ? sum / float(count) : 0.0f;
}

void ChainBodyBuilder::BuildChains(const ChainGroup& group) {
    group_ = &group;
    RigidBodyFactory& f = *factory;
    // Plates need at least five strands; a smaller group is built from sticks even in plate mode.
    const bool plateRun = plateMode && group.size() > 4;
    if (plateRun) {
        f.kind = 1;
        f.bone_z = 0.5f;
    }
    strandBodies.assign(group.size(), {});
    for (std::size_t si = 0; si < group.size(); ++si) {
        const Strand& s = group[si];
        for (std::size_t j = 0; j < s.size(); ++j) {
            const int next = j + 1 < s.size() ? s[j + 1] : -1;
            std::shared_ptr<RegisterdBody> body;
            if (j == 0) {
                // The anchor is a stick in every run.
                f.kind = 0;
                body = f.CreateKinematicBody(s[j], next);
                // Back to plates for the rest of the strand, since the anchor switched the factory
                // to sticks.
                if (plateRun) f.kind = 1;
                if (body) kinematicBodies.push_back(body);
            } else {
                body = f.CreateDynamicBody(s[j], next, plateRun ? PlateWidth(si, j) : 0.0f);
                if (body) dynamicBodies.push_back(body);
            }
            if (!body) {
                // What lies beyond a refused body would hang from nothing.
                platform::Log()->warn("physics: strand {} stops at bone {} (place {} of {})", si,
                                      s[j], j, s.size());
                // Stopping, rather than skipping the bone, keeps strandBodies free of gaps, so the
                // passes below can pair bodies by place.
                break;
            }
            // A plain pointer: the body is kept alive by kinematicBodies or dynamicBodies.
            strandBodies[si].push_back(body.get());
        }
    }
    for (const auto& bodies : strandBodies) {
        for (std::size_t k = 1; k < bodies.size(); ++k) {
            Vec3 p;
            (*f.head)(p, bodies[k]->boneId);
            // The joint sits at the head of the lower bone, where the two bodies meet.
            CreateJointPair(*alongJoints, bodies[k - 1]->actor, bodies[k]->actor, p, joints);
        }
    }
    if (crossLink && group.size() >= 2) {
        // A ring: the last strand joins the first, so two strands are joined twice.
        for (std::size_t si = 0; si < strandBodies.size(); ++si) {
            const auto& a = strandBodies[si];
            const auto& b = strandBodies[(si + 1) % strandBodies.size()];
            // The shorter strand sets the number of links: 3 and 5 bodies give 3, anchors
            // included.
            for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
                const Vec3 p = (a[k]->initialPose.p + b[k]->initialPose.p) * 0.5f;
                CreateJointPair(*acrossJoints, a[k]->actor, b[k]->actor, p, joints);
            }
        }
    }
    // The group belongs to the caller and may be gone after this call.
    group_ = nullptr;
}

void ChainBodyBuilder::MoveInto(BodySet& set) {
    auto append = [](auto& to, auto& from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()),
                  std::make_move_iterator(from.end()));
        from.clear();
    };
    append(set.kinematicBodies, kinematicBodies);
    append(set.dynamicBodies, dynamicBodies);
    append(set.joints, joints);
    // These pointers refer to bodies that now belong to the set, so they must not outlive the
    // handover.
    strandBodies.clear();
}

namespace {

// The leftmost phys_<n>_<n>_<n> in a name with its optional _L or _R, as texts. Matched by
// hand: a regular expression engine recurses per character, and a long name from a costume
// file would exhaust the stack.
bool MatchChainName(const std::string& name, std::array<std::string, 4>& parts) {
    // A failed match resumes one character further on, so "phys_x_phys_1_2_3_L" still yields 1, 2,
    // 3 and "_L". Texts left in parts by a failed try are overwritten by the one that succeeds.
    for (size_t at = name.find("phys_"); at != std::string::npos; at = name.find("phys_", at + 1)) {
        size_t i = at + 5;
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            if (k) ok = i < name.size() && name[i++] == '_';
            const size_t start = i;
            while (ok && i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
            ok = ok && i > start;
            if (ok) parts[size_t(k)] = name.substr(start, i - start);
        }
        if (!ok) continue;
        // What follows the letter is not checked: "_Left" counts as "_L" too.
        const bool side =
            i + 1 < name.size() && name[i] == '_' && (name[i + 1] == 'L' || name[i + 1] == 'R');
        parts[3] = side ? name.substr(i, 2) : "";
        return true;
    }
    return false;
}

}  // namespace

std::vector<NamedChainGroup> GroupNamedChains(std::span<const std::string> jointNames) {
    struct Entry {
        std::string key;
        int strand, index, joint;
    };
    std::vector<Entry> entries;
    for (std::size_t j = 0; j < jointNames.size(); ++j) {
        std::array<std::string, 4> m;
        if (!MatchChainName(jointNames[j], m)) continue;
        int numbers[3];
        bool fits = true;
        for (int k = 0; k < 3; ++k) {
            const std::string& text = m[size_t(k)];
            const auto r = std::from_chars(text.data(), text.data() + text.size(), numbers[k]);
            // Digits alone can still exceed an int, which from_chars reports through ec.
            fits = fits && r.ec == std::errc() && r.ptr == text.data() + text.size();
        }
        if (!fits) {
            platform::Log()->warn("physics: joint \"{}\" has a chain number too large; left out",
                                  jointNames[j].substr(0, 80));
            continue;
        }
        // "phys_1_0_2_L" gives key "1_L", strand 0, index 2. The key stays text, so "01" and "1"
        // are different groups.
        entries.push_back({m[0] + m[3], numbers[1], numbers[2], int(j)});
    }
    // Sorting brings each group and strand together, so one pass can cut them apart. Strand and
    // index compare as numbers, 2 before 10, while keys compare as text. The joint number settles
    // ties, and joints with equal numbers all stay.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.key, a.strand, a.index, a.joint) <
               std::tie(b.key, b.strand, b.index, b.joint);
    });
    std::vector<NamedChainGroup> groups;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (groups.empty() || groups.back().key != e.key) groups.push_back({e.key, {}});
        ChainGroup& strands = groups.back().strands;
        // A strand begins wherever key or number changes, so gaps close up: strands numbered 0 and
        // 2 land at positions 0 and 1.
        if (strands.empty() || i == 0 || entries[i - 1].key != e.key ||
            entries[i - 1].strand != e.strand)
            strands.emplace_back();
        strands.back().push_back(e.joint);
    }
    return groups;
}

}  // namespace physics
