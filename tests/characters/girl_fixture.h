#pragma once
// Game-costume girls written into a working directory: skins, body costumes of both data
// sets with their morph and scale records, heads, hair, the microphone hand.
#include <filesystem>
#include <string>

#include "characters/part_extractors.h"
#include "demodata/demo_character.h"
#include "demodata/demo_set.h"
#include "demodata/girl_parts.h"
#include "demodata/record_writers.h"
#include "platform/data_roots.h"
#include "testing/costume_girl.h"  // also read by the benchmarks

namespace vyn_test {

inline std::vector<demodata::Image> FlatTextures(size_t count, uint32_t first) {
    std::vector<demodata::Image> images;
    for (size_t k = 0; k < count; ++k) images.push_back(demodata::Image(16, first + uint32_t(k)));
    return images;
}

// A body costume of the first (true) or second data set, with neutral morphs and scales.
inline demodata::Bytes GameBodyFile(bool firstSet, const demodata::FigureSkeleton& skeleton,
                                    float halfWidth = 0.03f) {
    demodata::GameBodyDesc d;
    d.mesh = demodata::FigureMesh(skeleton, halfWidth);
    d.textures = FlatTextures(2, 0xFFC08060);
    if (firstSet) {
        d.morph = demodata::WriteVorlMorph(std::vector<demodata::MorphGroupDesc>(13));
        d.scale = demodata::WriteVorlScale(std::vector<float>(13, 1.0f));
    } else {
        std::array<float, 10> ones;
        ones.fill(1.0f);
        d.morph = demodata::WriteTuloMorph({});
        d.scale = demodata::WriteTuloScale(ones);
        d.skinIndex = 0;
    }
    return demodata::WriteGameBody(d);
}

// Writes `bytes` to `relative` below `root`, creating folders.
inline void WriteUnder(const std::string& root, const std::string& relative,
                       const demodata::Bytes& bytes) {
    std::string error;
    demodata::WriteFile((std::filesystem::path(root) / relative).string(),
                        std::string(bytes.begin(), bytes.end()), &error);
}

// `skeleton` with every rest position times `unit`.
inline demodata::FigureSkeleton Scaled(demodata::FigureSkeleton skeleton, float unit) {
    for (auto& p : skeleton.rest)
        for (float& v : p) v *= unit;
    return skeleton;
}

// Skins of every girl, the microphone hand, and for girl `hg` her head and hair and a body
// costume of each data set, limbs `halfWidth` wide on either side; all below `root`. Every
// size is given for a figure 1.6 tall and written times `unit`.
inline void WriteGirlFiles(const std::string& root, int hg, float halfWidth = 0.03f,
                           float unit = 1.0f) {
    std::string error;
    demodata::WriteDemoCharacters(root, &error);
    const auto part = [unit](uint32_t bones, float step, uint32_t textures) {
        return demodata::WriteCharacterPart(
            demodata::FigureMesh(demodata::ChainSkeleton(bones, {0, 0, 0}, step * unit),
                                 0.08f * unit),
            FlatTextures(textures, 0xFF304050), 4);
    };
    WriteUnder(root, VYNHostGirl::MakeFacePath(hg), part(3, 0.1f, 5));
    WriteUnder(root, VYNHostGirl::MakeHairPath(hg), part(4, -0.06f, 2));
    for (bool tulo : {false, true})
        WriteUnder(root, VYNHostGirl::MakeMicPath(tulo), part(2, 0.1f, 1));
    WriteUnder(
        root, CostumePath(true),
        GameBodyFile(true, Scaled(demodata::FirstSetBodySkeleton(), unit), halfWidth * unit));
    WriteUnder(
        root, CostumePath(false),
        GameBodyFile(false, Scaled(demodata::SecondSetBodySkeleton(), unit), halfWidth * unit));
}

// The same below a test folder (anything with a Path()).
template <class Dir>
requires requires(const Dir& d) {
    d.Path().string();
}
inline void WriteGirlFiles(const Dir& dir, int hg, float halfWidth = 0.03f) {
    WriteGirlFiles(dir.Path().string(), hg, halfWidth);
}

}  // namespace vyn_test
