// A girl's game data on arbitrary bytes: an accessory container (its texts, offset records,
// models and motions) and a body container's morph and scale records for girls of both
// data sets in costumes of either.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "characters/accessory.h"
#include "characters/morph_scale.h"
#include "gamedata/format_error.h"
#include "platform/log.h"
#include "render/gfx/gfx.h"

namespace {

// A body of 88 bones at rest, numbered like the first data set or, with every id on bone
// 0's first children, like the second.
VYNHostGirl::TMDArmatureBody& Body(bool firstSet) {
    static VYNHostGirl::TMDArmatureBody bodies[2] = {VYNHostGirl::TMDArmatureBody(nullptr),
                                                     VYNHostGirl::TMDArmatureBody(nullptr)};
    static bool made = false;
    if (!made) {
        for (int k = 0; k < 2; ++k) {
            auto& b = bodies[k];
            b.inverseBind.assign(88, platform::Matrix::Translation(0, -1, 0));
            b.bind.assign(88, platform::Matrix::Translation(0, 1, 0));
            b.children.assign(88, {});
            for (int i = 1; i < 88; ++i) b.children[size_t(i - 1)].push_back(i);
            b.bodyIsVorl = k == 0;
            b.BuildBoneIdTable("fuzz");
        }
        made = true;
    }
    return bodies[firstSet ? 0 : 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/vyn_fuzz_accessory_" + std::to_string(::getpid());
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    for (uint32_t hg : {3u, 20u}) {
        try {
            VYNHostGirl::TMDExtractorAcce e(nullptr, nullptr, path, hg);
            e.OffsetRecordFor(hg);
            for (const auto& entry : e.entries) e.SelectModel(entry.model);
            for (int n = 0; n < 3; ++n) e.LoadMotion(n);
        } catch (const gamedata::vyntree::FormatError&) {
        } catch (const std::filesystem::filesystem_error&) {
        }
    }
    VYNHostGirl::ParseAccessoryOffsetRecord(gamedata::vyntree::ByteView(data, size), 3, path);
    try {
        const auto tree =
            gamedata::vyntree::VYNTree::FromBytes(gamedata::vyntree::Bytes(data, data + size));
        for (int hg : {0, 5, 14, 20})
            for (showdata::CostumeKind kind :
                 {showdata::CostumeKind::SeriesFirst, showdata::CostumeKind::SeriesSecond})
                for (int owner : {-1, 2, 7, 30}) {
                    showdata::VYNCostume costume;
                    costume.kind = kind;
                    costume.orig_hg_num = owner;
                    std::map<int, platform::Matrix> out;
                    VYNHostGirl::BuildBodyMorphScale(
                        hg, costume, tree, out, Body(kind == showdata::CostumeKind::SeriesFirst));
                }
    } catch (const gamedata::vyntree::FormatError&) {
    }
    return 0;
}
