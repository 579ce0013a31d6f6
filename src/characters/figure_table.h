#pragma once
// The figure table: per girl a uniform body scale and changes of scale and position of the
// breasts, legs and upper body, in each of the three bone numberings. It is built into the
// viewer as JSON text; the body armatures turn its rows into bone adjustments.
#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/math.h"

namespace VYNHostGirl {

class Armature;
class TMDArmature;

struct FigureBoneAdjust {
    int32_t bone = -1;  // in the numbering of the row that holds it
    float offset[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
};

struct FigureTable {
    static constexpr int kGirls = 23;
    static constexpr int kNumberings = 3;  // first set, second set, standard skeleton
    std::array<std::array<std::vector<FigureBoneAdjust>, kGirls>, kNumberings> rows;
    std::array<float, kGirls> scale{};
};

// Built once, on first use (thread safe).
const FigureTable& GetFigureTable();
// Builds a table from figure JSON text; an unknown key throws platform::FatalError (1), a
// value of the wrong form nlohmann::json's errors, and so does anything but 23 rows.
FigureTable BuildFigureTable(std::string_view text);
std::string_view BuiltinFigureJson();
nlohmann::json ParseBuiltinFigureJson();
// offset = value[0][0..2], scale = value[1][0..2].
FigureBoneAdjust ParseFigureBoneAdjust(const nlohmann::json& value, int32_t bone);
// The row of girl `girl` in the first-set (true) or second-set numbering; an empty row for
// a girl outside the table.
const std::vector<FigureBoneAdjust>& FigureRow(const FigureTable& table, int girl,
                                               bool firstSetNumbering);

// inverseBind x scale x translation x bind of bone j: scale, then move, in the bone's space.
// Identity for a bone the armature does not have.
platform::Matrix FigureAdjustment(const TMDArmature& armature, int j, const float scale[3],
                                  const float offset[3]);

// glTF and composite bodies: the uniform scale of girl `hg` on bone 0, then her records in
// the standard numbering on the armature's joints (records without a joint are skipped).
// A girl outside the table gets nothing.
void MakeFigureAdjustments(int hg, std::map<int, platform::Matrix>& out, TMDArmature& armature);

}  // namespace VYNHostGirl
