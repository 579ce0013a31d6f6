/*
 * Works out, per armature bone, the matrix that adapts a costume's body to the girl wearing it.
 * BuildBodyMorphScale rejects girls outside the table range, bundles its arguments in a Context
 * and runs at most one of four case functions, chosen by costume kind and by which set the girl
 * belongs to. Each case first tries to put a uniform body scale on bone 0, then adds per-bone
 * entries from the container's records or the figure table. Everything lands in the caller's map,
 * which is added to and not cleared. A bad record or bone costs only its own entry, because the
 * checks warn and let the rest go on.
 */
#include "characters/morph_scale.h"

#include "characters/figure_table.h"
#include "characters/part_extractors.h"
#include "gamedata/records.h"
#include "platform/log.h"
#include "render/gfx/gfx.h"

namespace VYNHostGirl {

namespace {

// Holds references only, so it must not outlive the call that builds it. The case functions write
// their results through `out`.
struct Context {
    int hg;
    const showdata::VYNCostume& costume;
    const gamedata::vyntree::VYNTree& tree;
    std::map<int, platform::Matrix>& out;
    const TMDArmatureBody& armature;

    std::string Name() const { return costume.file_path.string(); }

    // The index stays 64-bit and signed until it has passed this test, so a negative table entry
    // is refused before any cast to size_t or int could turn it into a plausible bone.
    bool HasBone(int64_t j, const char* what) const {
        if (j >= 0 && size_t(j) < armature.BoneCount()) return true;
        platform::Log()->warn("costume {}: {} for bone {}, which the body lacks; skipped", Name(),
                              what, j);
        return false;
    }

    // inverseBind x m x bind of bone j: m in the bone's own space.
    platform::Matrix InBoneSpace(int j, const platform::Matrix& m) const {
        return armature.inverseBind[size_t(j)] * m * armature.bind[size_t(j)];
    }

    // Assigns the entry of bone 0, replacing what was there. The case functions call it before
    // their bone records, so a later record for bone 0 meets this scale and not the other way
    // round.
    void Uniform(float s) {
        const float scale[3] = {s, s, s}, none[3] = {0, 0, 0};
        if (HasBone(0, "body scale")) out[0] = FigureAdjustment(armature, 0, scale, none);
    }

    void Figure(int j, const FigureBoneAdjust& e) {
        if (HasBone(j, "figure record")) out[j] = FigureAdjustment(armature, j, e.scale, e.offset);
    }

    // A record of the container at `path`, or none (with a warning) when it is missing or
    // malformed.
    template <class Record>
    std::optional<Record> Read(const gamedata::vyntree::IndexPath& path, const char* what) const {
        // Both the lookup of the node and the parsing in the record's constructor happen inside
        // the try, so either failure ends as an empty optional and the caller can go on with its
        // other records.
        try {
            return Record(tree.GetData(path));
        } catch (const std::exception& e) {
            platform::Log()->warn("costume {}: no {} for host girl {}: {}", Name(), what, hg,
                                  e.what());
            return std::nullopt;
        }
    }

    // Index i of a scale record, or none (with a warning) past its values.
    template <class Scale>
    std::optional<float> ScaleAt(const Scale& scale, size_t i) const {
        if (i < scale.values.size()) return scale.Scale(i);
        platform::Log()->warn("costume {}: scale record holds {} values, index {} is needed",
                              Name(), scale.values.size(), i);
        return std::nullopt;
    }
};

// Case: second-set girl in a second-set costume.
void TuloGirlTuloCostume(Context& c) {
    // Records of this set count from the first second-set girl, who has index 0. The subtraction
    // relies on the caller having checked that the girl is in that set; a smaller number would
    // wrap around.
    const size_t index = size_t(c.hg - showdata::kFirstSecondSeriesGirl);
    // Scale and morph are independent: without a usable scale the morph records still apply, and
    // without morph records the scale stays.
    if (auto scale = c.Read<gamedata::vyntree::TULOScale>({0, 3}, "scale record"))
        if (auto s = c.ScaleAt(*scale, index)) c.Uniform(*s);
    const auto morph = c.Read<gamedata::vyntree::TULOMorph>({0, 2}, "morph record");
    if (!morph) return;
    if (index >= morph->tables.size()) {
        platform::Log()->warn("costume {}: no morph table {}", c.Name(), index);
        return;
    }
    for (const gamedata::vyntree::MorphTableRecord& r : morph->tables[index]) {
        int32_t id;
        // Translates the record's bone number into an id for boneIdTable. 59 and 60 change places,
        // 8 becomes 6, and records for other bones are dropped without a warning.
        switch (r.bone) {
            case 59:
                id = 60;
                break;
            case 60:
                id = 59;
                break;
            case 8:
                id = 6;
                break;
            default:
                continue;
        }
        // The id is not yet an armature index. The table gives that index, and the skeleton may
        // lack the bone, hence the check before it is used.
        const int64_t j = c.armature.boneIdTable[size_t(id)];
        if (!c.HasBone(j, "morph record")) continue;
        // Kind 0 reads x, y, z as a translation; any other kind reads the same three values as
        // scale factors.
        const platform::Matrix m = r.kind == 0 ? platform::Matrix::Translation(r.x, r.y, r.z)
                                               : platform::Matrix::Scaling(r.x, r.y, r.z);
        const platform::Matrix a = c.InBoneSpace(int(j), m);
        // Records for one bone accumulate: the first is stored and later ones are multiplied on
        // the right, so A followed by B gives A * B and the record order matters. An entry already
        // in the map, such as the body scale on bone 0, is extended too.
        auto [it, fresh] = c.out.try_emplace(int(j), a);
        if (!fresh) it->second = it->second * a;
    }
}

// Case: first-set girl in a second-set costume.
void VorlGirlTuloCostume(Context& c, const FigureTable& table) {
    c.Uniform(table.scale[size_t(c.hg)]);
    for (const FigureBoneAdjust& e : FigureRow(table, c.hg, false)) {
        // Here the row's bone is an id for boneIdTable, unlike in TuloGirlVorlCostume, where it is
        // used as the armature index directly. The range test protects the table read.
        if (e.bone < 0 || size_t(e.bone) >= TMDArmatureBody::kBoneIdCount) continue;
        c.Figure(int(c.armature.boneIdTable[size_t(e.bone)]), e);
    }
}

// Case: first-set girl in a first-set costume.
void VorlGirlVorlCostume(Context& c) {
    const int g = c.hg, o = c.costume.orig_hg_num;
    const auto morph = c.Read<gamedata::vyntree::VORLMorph>({0, 2}, "morph record");
    if (auto scale = c.Read<gamedata::vyntree::VORLScale>({0, 3}, "scale record"))
        if (auto s = c.ScaleAt(*scale, size_t(g))) c.Uniform(*s);
    // The owner in her own costume needs no morph, only the body scale set above.
    if (o == g || !morph) return;
    // The groups leave out the owner, so wearers after her move down by one. With owner 3, wearer
    // 5 uses group 4 and wearer 2 uses group 2. A negative owner shifts nothing.
    const size_t group = size_t(o >= 0 && o < g ? g - 1 : g);
    if (group >= morph->groups.size()) {
        platform::Log()->warn("costume {}: no morph group {} ({} groups)", c.Name(), group,
                              morph->groups.size());
        return;
    }
    // GetSizeClass is asked only about a valid owner. The M used otherwise has no effect, since
    // the size rules below also require ownerKnown.
    const bool ownerKnown = o >= 0 && o < showdata::kHostGirlCount;
    const showdata::SizeClass co = ownerKnown ? showdata::GetSizeClass(o) : showdata::SizeClass::M,
                              cg = showdata::GetSizeClass(g);
    for (const gamedata::vyntree::MorphBoneRecord& r : morph->groups[group]) {
        int bone;
        // Maps the record's part number straight to an armature bone index, without boneIdTable.
        // Other parts are skipped silently.
        switch (r.part) {
            case 80:
                bone = 55;
                break;
            case 82:
                bone = 56;
                break;
            case 6:
                bone = 6;
                break;
            case 110:
                bone = 77;
                break;
            case 119:
                bone = 84;
                break;
            default:
                continue;
        }
        // The record's z translation changes sign; the scale is taken as it is.
        float t[3] = {r.translation[0], r.translation[1], -r.translation[2]};
        float s[3] = {r.scale[0], r.scale[1], r.scale[2]};
        // Bones 55 and 56 get special treatment for two size pairs. From L to S the translation
        // shrinks, so 1.0 becomes 0.7. From S to L it is replaced by 0.2 along z, already in the
        // flipped sign, and owner 2 also gets a fixed scale.
        if ((bone == 55 || bone == 56) && ownerKnown) {
            if (co == showdata::SizeClass::L && cg == showdata::SizeClass::S) {
                for (float& v : t) v = float(double(v) * 0.7);
            } else if (co == showdata::SizeClass::S && cg == showdata::SizeClass::L) {
                t[0] = 0.0f, t[1] = 0.0f, t[2] = 0.2f;
                if (o == 2) s[0] = 1.51f, s[1] = 1.51f, s[2] = 1.45f;
            }
        }
        // Plain assignment: if two records name the same bone the last one wins, where the
        // second-set records would be multiplied.
        if (c.HasBone(bone, "morph record")) c.out[bone] = FigureAdjustment(c.armature, bone, s, t);
    }
}

// Case: second-set girl in a first-set costume of owner o.
void TuloGirlVorlCostume(Context& c, const FigureTable& table) {
    const int g = c.hg, o = c.costume.orig_hg_num;
    c.Uniform(table.scale[size_t(g)]);
    const auto& wearerRow = FigureRow(table, g, true);
    // With no valid owner there is nothing to compare against, so the wearer's row is applied as
    // it stands. A negative owner is accepted quietly; one past the last girl is warned about.
    if (o < 0 || o >= showdata::kHostGirlCount) {
        if (o >= showdata::kHostGirlCount)
            platform::Log()->warn("costume {}: owner girl {} is not a host girl", c.Name(), o);
        for (const FigureBoneAdjust& e : wearerRow) c.Figure(e.bone, e);
        return;
    }
    const FigureBoneAdjust none;
    // Joins both rows by bone, so that a bone named in just one of them is still handled, with a
    // default adjustment on the other side.
    std::map<int, std::pair<FigureBoneAdjust, FigureBoneAdjust>> pairs;  // owner, wearer
    for (const FigureBoneAdjust& e : FigureRow(table, o, true)) pairs[e.bone] = {e, none};
    for (const FigureBoneAdjust& e : wearerRow) {
        auto [it, fresh] = pairs.try_emplace(e.bone, none, e);
        if (!fresh) it->second.second = e;
    }
    const showdata::SizeClass co = showdata::GetSizeClass(o), cg = showdata::GetSizeClass(g);
    auto setScale = [](FigureBoneAdjust& a, float x, float y, float z) {
        a.scale[0] = x, a.scale[1] = y, a.scale[2] = z;
    };
    auto setOffset = [](FigureBoneAdjust& a, float x, float y, float z) {
        a.offset[0] = x, a.offset[1] = y, a.offset[2] = z;
    };
    // operator[] creates these two entries when neither row names the bones, so the size rules
    // have something to write to and both bones take part in the final loop.
    auto& right = pairs[55];
    auto& left = pairs[56];
    // These overrides must precede the division below. The first two rules change the wearer's
    // side, the numerator; the last two change the owner's side, the denominator. From S to L, a
    // wearer scale of 1 over an owner scale of 0.65 gives about 1.54, and an owner offset of -0.3
    // adds 0.3 to the wearer's. Other size pairs keep the table values.
    if (co == showdata::SizeClass::L && cg == showdata::SizeClass::S) {
        setScale(right.second, 0.63f, 0.63f, 0.63f);
        setScale(left.second, 0.63f, 0.63f, 0.63f);
    } else if (co == showdata::SizeClass::S && cg == showdata::SizeClass::S) {
        setScale(right.second, 0.61f, 0.61f, 0.53f);
        setScale(left.second, 0.61f, 0.61f, 0.53f);
    } else if (co == showdata::SizeClass::S && cg == showdata::SizeClass::L) {
        setOffset(right.first, 0, 0, -0.3f);
        setOffset(left.first, 0, 0, -0.2f);
        setScale(right.first, 0.65f, 0.65f, 0.665f);
        setScale(left.first, 0.65f, 0.65f, 0.665f);
    } else if (co == showdata::SizeClass::S && cg == showdata::SizeClass::M) {
        setOffset(right.first, 0, 0.3f, -0.3f);
        setOffset(left.first, 0, 0.3f, -0.2f);
        setScale(right.first, 0.61f, 0.61f, 0.55f);
        setScale(left.first, 0.61f, 0.61f, 0.55f);
    }
    for (const auto& [bone, pair] : pairs) {
        const auto& [owner, wearer] = pair;
        FigureBoneAdjust change;
        for (int k = 0; k < 3; ++k) {
            // The costume already fits its owner, so only the difference is applied: wearer 1.2
            // over owner 0.8 gives 1.5, and offsets are subtracted. Owner scales must not be zero.
            change.scale[k] = wearer.scale[k] / owner.scale[k];
            change.offset[k] = wearer.offset[k] - owner.offset[k];
        }
        c.Figure(bone, change);
    }
}

}  // namespace

void BuildBodyMorphScale(int hg, const showdata::VYNCostume& costume,
                         const gamedata::vyntree::VYNTree& tree,
                         std::map<int, platform::Matrix>& out, const TMDArmatureBody& armature) {
    // Guards the case functions, which index the figure table and ask for size classes with this
    // number unchecked.
    if (hg < 0 || hg >= showdata::kHostGirlCount) {
        platform::Log()->warn("costume {}: host girl {} has no figure", costume.file_path.string(),
                              hg);
        return;
    }
    Context c{hg, costume, tree, out, armature};
    // The four conditions exclude each other. A costume of neither kind adds nothing to the map.
    const bool tuloGirl = hg >= showdata::kFirstSecondSeriesGirl;
    if (costume.kind == showdata::CostumeKind::SeriesSecond && tuloGirl) TuloGirlTuloCostume(c);
    if (costume.kind == showdata::CostumeKind::SeriesSecond && !tuloGirl)
        VorlGirlTuloCostume(c, GetFigureTable());
    if (costume.kind == showdata::CostumeKind::SeriesFirst && !tuloGirl) VorlGirlVorlCostume(c);
    if (costume.kind == showdata::CostumeKind::SeriesFirst && tuloGirl)
        TuloGirlVorlCostume(c, GetFigureTable());
}

void BuildBodyMorphScale(const TMDExtractorBody& e, std::map<int, platform::Matrix>& out,
                         const TMDArmatureBody& armature) {
    BuildBodyMorphScale(int(e.hg), e.costume, e.tree, out, armature);
}

}  // namespace VYNHostGirl
