/*
 * Keeps the body proportions of each girl as JSON text and turns them into matrices that adjust
 * single bones. The text is parsed once, on first use, into a table that holds every bone entry in
 * three numberings. FigureRow hands out the entries in the first-set or second-set numbering,
 * while MakeFigureAdjustments takes the standard one and fills a map from armature bone to matrix.
 * A girl's number is the position of her row, so the order of the rows must not change.
 */
#include "characters/figure_table.h"

#include <fmt/format.h>

#include "characters/armature.h"
#include "platform/fatal_error.h"
#include "render/gfx/gfx.h"

namespace VYNHostGirl {

namespace {

// One record per key, with its bone in the first-set, second-set and standard numberings.
struct FigureKey {
    const char* key;
    // The position in this array is the first index of FigureTable::rows: FigureRow reads 0 and 1,
    // MakeFigureAdjustments reads 2.
    std::array<int32_t, FigureTable::kNumberings> bones;
};
// The bone keys a row may use. Any key besides these, "Note" and "scale" ends the program with an
// error, so a new key in the text needs a record here.
constexpr FigureKey kFigureKeys[] = {{"legR", {77, 61, 57}},
                                     {"legL", {84, 65, 61}},
                                     {"breastR", {55, 59, 55}},
                                     {"breastL", {56, 60, 56}},
                                     {"body", {6, 6, 6}}};

// A bone entry is a pair of triples, first the offset, then the scale: "body" of girl 3 moves by
// (0, 1, 0) and keeps its size. A key left out means no adjustment of that bone, as with the legs
// of girl 0. "Note" is for readers only; the position of the row counts.
constexpr char kBuiltinFigureJson[] = R"json([
    {"Note": "girl 0", "scale": 1.0, "breastR": [[0, 0.5, 0], [0.68, 0.75, 0.58]], "breastL": [[0, 0.5, 0], [0.68, 0.75, 0.58]], "body": [[0, -1, 0], [1, 1, 1]]},
    {"Note": "girl 1", "scale": 0.95, "breastR": [[0, 0, 0], [1, 1, 1]], "breastL": [[0, 0, 0], [1, 1, 1]], "legR": [[0, 0, 0], [1.05, 1, 1.05]], "legL": [[0, 0, 0], [1.05, 1, 1.05]]},
    {"Note": "girl 2", "scale": 0.9, "breastR": [[0, 0.5, -1], [0.6, 0.6, 0.5]], "breastL": [[0, 0.5, -1], [0.6, 0.6, 0.5]]},
    {"Note": "girl 3", "scale": 1.0, "breastR": [[0, 0.5, 0], [0.8, 0.85, 0.7]], "breastL": [[0, 0.5, 0], [0.8, 0.85, 0.7]], "legR": [[0, 0, 0], [1.05, 1, 1.05]], "legL": [[0, 0, 0], [1.05, 1, 1.05]], "body": [[0, 1, 0], [1, 1, 1]]},
    {"Note": "girl 4", "scale": 1.0, "breastR": [[0, 0.5, 0], [0.65, 0.7, 0.55]], "breastL": [[0, 0.5, 0], [0.65, 0.7, 0.55]], "body": [[0, -0.5, 0], [1, 1, 1]]},
    {"Note": "girl 5", "scale": 1.04, "breastR": [[0, 0, 0], [1, 1, 1]], "breastL": [[0, 0, 0], [1, 1, 1]]},
    {"Note": "girl 6", "scale": 1.0, "breastR": [[0, 0, 0], [1, 1, 1]], "breastL": [[0, 0, 0], [1, 1, 1]]},
    {"Note": "girl 7", "scale": 1.0, "breastR": [[0, 0.5, -0.5], [0.63, 0.65, 0.53]], "breastL": [[0, 0.5, -0.5], [0.63, 0.65, 0.53]]},
    {"Note": "girl 8", "scale": 0.95, "breastR": [[0, 0.5, 0], [0.8, 0.85, 0.7]], "breastL": [[0, 0.5, 0], [0.8, 0.85, 0.7]]},
    {"Note": "girl 9", "scale": 1.0, "breastR": [[0, 0.5, 0], [0.75, 0.8, 0.65]], "breastL": [[0, 0.5, 0], [0.75, 0.8, 0.65]]},
    {"Note": "girl 10", "scale": 1.0, "breastR": [[0, 0.5, -1], [0.6, 0.6, 0.5]], "breastL": [[0, 0.5, -1], [0.6, 0.6, 0.5]]},
    {"Note": "girl 11", "scale": 0.95, "breastR": [[0, 0.5, 0], [0.8, 0.85, 0.7]], "breastL": [[0, 0.5, 0], [0.8, 0.85, 0.7]]},
    {"Note": "girl 12", "scale": 1.04, "breastR": [[0, 0, 0], [0.9, 0.85, 0.85]], "breastL": [[0, 0, 0], [0.9, 0.85, 0.85]]},
    {"Note": "girl 13", "scale": 1.0, "breastR": [[0, 0.4, 0], [0.8, 0.8, 0.7]], "breastL": [[0, 0.4, 0], [0.8, 0.8, 0.7]], "body": [[0, 0.5, 0], [0.975, 0.975, 0.975]]},
    {"Note": "girl 14", "scale": 1.01, "body": [[0, 0.5, 0], [0.975, 0.975, 0.975]]},
    {"Note": "girl 15", "scale": 0.93, "breastR": [[0, 0.5, -1], [0.6, 0.6, 0.5]], "breastL": [[0, 0.5, -1], [0.6, 0.6, 0.5]], "body": [[0, 0.5, 0], [1.03, 1.03, 1.03]]},
    {"Note": "girl 16", "scale": 1.03, "body": [[0, 0.5, 0], [0.965, 0.965, 0.965]]},
    {"Note": "girl 17", "scale": 1.0, "breastR": [[0, 0.4, -0.3], [0.7, 0.7, 0.6]], "breastL": [[0, 0.4, -0.3], [0.7, 0.7, 0.6]], "body": [[0, 0.5, 0], [0.975, 0.975, 0.975]]},
    {"Note": "girl 18", "scale": 1.05, "body": [[0, 0.5, 0], [0.93, 0.93, 0.93]]},
    {"Note": "girl 19", "scale": 0.98, "breastR": [[0, 0.4, -0.3], [0.7, 0.7, 0.6]], "breastL": [[0, 0.4, -0.3], [0.7, 0.7, 0.6]], "body": [[0, 0.5, 0], [1, 1, 1]]},
    {"Note": "girl 20", "scale": 0.95, "breastR": [[0, 0.5, -1], [0.6, 0.6, 0.5]], "breastL": [[0, 0.5, -1], [0.6, 0.6, 0.5]], "body": [[0, 0.5, 0], [1, 1, 1]]},
    {"Note": "girl 21", "scale": 1.04, "breastR": [[0, 0.4, 0], [0.8, 0.8, 0.7]], "breastL": [[0, 0.4, 0], [0.8, 0.8, 0.7]], "body": [[0, 0.5, 0], [0.975, 0.975, 0.975]]},
    {"Note": "girl 22", "scale": 1.02, "breastR": [[0, 0.5, -1], [0.6, 0.6, 0.5]], "breastL": [[0, 0.5, -1], [0.6, 0.6, 0.5]], "body": [[0, 0.5, 0], [1, 1, 1]]}
]
)json";

}  // namespace

std::string_view BuiltinFigureJson() {
    // The view points at static text, so it stays valid for the whole run.
    return kBuiltinFigureJson;
}

nlohmann::json ParseBuiltinFigureJson() {
    // The last two arguments make a syntax error throw and let the text contain comments.
    return nlohmann::json::parse(BuiltinFigureJson(), nullptr, true, true);
}

// Checked access throws when a triple is missing or too short; elements beyond the third are
// ignored.
FigureBoneAdjust ParseFigureBoneAdjust(const nlohmann::json& value, int32_t bone) {
    FigureBoneAdjust a;
    a.bone = bone;
    for (size_t k = 0; k < 3; ++k) {
        a.offset[k] = value.at(0).at(k).get<float>();
        a.scale[k] = value.at(1).at(k).get<float>();
    }
    return a;
}

// Turns the text into the table, one row per girl. Malformed JSON throws the parser's own
// exception, while a wrong row count or an unknown key raises FatalError.
FigureTable BuildFigureTable(std::string_view text) {
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, true, true);
    // The row number indexes the table directly, so the count must match exactly.
    if (!json.is_array() || json.size() != FigureTable::kGirls)
        throw platform::FatalError(
            1, {fmt::format("figure table: {} rows instead of {}",
                            json.is_array() ? json.size() : 0, FigureTable::kGirls)});
    FigureTable table;
    for (size_t r = 0; r < json.size(); ++r) {
        // The library's default object type iterates in key order, not as written, so the entries
        // of girl 3 arrive as body, breastL, breastR, legL, legR.
        for (const auto& [key, value] : json[r].items()) {
            if (key == "Note") continue;
            if (key == "scale") {
                table.scale[r] = value.get<float>();
                continue;
            }
            const FigureKey* known = nullptr;
            for (const FigureKey& k : kFigureKeys)
                if (key == k.key) known = &k;
            // The message says that figure.json has an invalid entry and names the key.
            if (!known)
                throw platform::FatalError(
                    1, {},
                    platform::MessageBoxText{"figure.jsonに不正なエントリーがあります。：" + key,
                                             "エラー"});
            // Stores the same offset and scale once per numbering; only the bone differs. For
            // "legR" these are bones 77, 61 and 57.
            for (size_t n = 0; n < FigureTable::kNumberings; ++n)
                table.rows[n][r].push_back(ParseFigureBoneAdjust(value, known->bones[n]));
        }
    }
    return table;
}

const FigureTable& GetFigureTable() {
    // The static local is built by the first caller, even with several threads, and the reference
    // stays valid afterwards. If building throws, the next call tries again.
    static const FigureTable table = BuildFigureTable(BuiltinFigureJson());
    return table;
}

const std::vector<FigureBoneAdjust>& FigureRow(const FigureTable& table, int girl,
                                               bool firstSetNumbering) {
    // Static, so that the reference returned for a number out of range stays valid.
    static const std::vector<FigureBoneAdjust> kNone;
    if (girl < 0 || girl >= FigureTable::kGirls) return kNone;
    return table.rows[firstSetNumbering ? 0 : 1][size_t(girl)];
}

platform::Matrix FigureAdjustment(const TMDArmature& armature, int j, const float scale[3],
                                  const float offset[3]) {
    // The list of bind matrices is checked on its own, as it may be shorter than the bone count.
    // Identity leaves the bone as it is.
    if (j < 0 || size_t(j) >= armature.BoneCount() || size_t(j) >= armature.bind.size())
        return platform::Matrix::Identity();
    return armature.inverseBind[size_t(j)] *
           platform::Matrix::Scaling(scale[0], scale[1], scale[2]) *
           platform::Matrix::Translation(offset[0], offset[1], offset[2]) *
           armature.bind[size_t(j)];
}

// Adds to the map or replaces entries in it without clearing it; for a number out of range it
// stays as it was. The armature needs its bind and inverse bind matrices beforehand.
void MakeFigureAdjustments(int hg, std::map<int, platform::Matrix>& out, TMDArmature& armature) {
    if (hg < 0 || hg >= FigureTable::kGirls) return;
    const FigureTable& table = GetFigureTable();
    const float s = table.scale[size_t(hg)];
    const float uniform[3] = {s, s, s}, none[3] = {0, 0, 0};
    // Bone 0 carries the overall size, for example 0.9 in all directions for girl 2, and gets an
    // entry even when the scale is 1.
    out[0] = FigureAdjustment(armature, 0, uniform, none);
    for (const FigureBoneAdjust& e : table.rows[2][size_t(hg)]) {
        const int j = armature.GetBoneIndex(uint32_t(e.bone));
        // A bone this armature lacks is skipped, and the other entries still apply.
        if (j < 0 || size_t(j) >= armature.BoneCount()) continue;
        out[j] = FigureAdjustment(armature, j, e.scale, e.offset);
    }
}

}  // namespace VYNHostGirl
