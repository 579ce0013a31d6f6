#pragma once
// Game-costume girls written into a working directory: skins, body costumes of both data
// sets with their morph and scale records, heads, hair, the microphone hand.
#include <string>

#include "characters/part_extractors.h"
#include "demodata/demo_character.h"
#include "demodata/girl_parts.h"
#include "demodata/record_writers.h"
#include "platform/data_roots.h"
#include "testing/work_dir.h"

namespace vyn_test {

inline std::vector<demodata::Image> FlatTextures(size_t count, uint32_t first) {
    std::vector<demodata::Image> images;
    for (size_t k = 0; k < count; ++k) images.push_back(demodata::Image(16, first + uint32_t(k)));
    return images;
}

// A body costume of the first (true) or second data set, with neutral morphs and scales.
inline demodata::Bytes GameBodyFile(bool firstSet, const demodata::FigureSkeleton& skeleton) {
    demodata::GameBodyDesc d;
    d.mesh = demodata::FigureMesh(skeleton, 0.03f);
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

// The costume path of a girl's body in `dir`.
inline std::string CostumePath(bool firstSet) {
    return (firstSet ? GetVorlDataRoot() + "/chr/uni/uni01.cat"
                     : GetTuloDataRoot() + "/chr/uni/uni15.cat");
}

// Skins of every girl, the microphone hand, and for girl `hg` her head and hair and a body
// costume of each data set.
inline void WriteGirlFiles(const TempDir& dir, int hg) {
    std::string error;
    demodata::WriteDemoCharacters(dir.Path().string(), &error);
    const auto part = [](uint32_t bones, float step, uint32_t textures) {
        return demodata::WriteCharacterPart(
            demodata::FigureMesh(demodata::ChainSkeleton(bones, {0, 0, 0}, step), 0.08f),
            FlatTextures(textures, 0xFF304050), 4);
    };
    dir.WriteBytes(VYNHostGirl::MakeFacePath(hg), part(3, 0.1f, 5));
    dir.WriteBytes(VYNHostGirl::MakeHairPath(hg), part(4, -0.08f, 2));
    for (bool tulo : {false, true})
        dir.WriteBytes(VYNHostGirl::MakeMicPath(tulo), part(2, 0.1f, 1));
    dir.WriteBytes(CostumePath(true), GameBodyFile(true, demodata::FirstSetBodySkeleton()));
    dir.WriteBytes(CostumePath(false), GameBodyFile(false, demodata::SecondSetBodySkeleton()));
}

}  // namespace vyn_test
