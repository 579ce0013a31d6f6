// glTF and composite bodies of the host girl. A costume file that cannot be worn is logged
// (each line of its message) and refused; the girl then falls back as for a missing costume.
#include "characters/composite_gltf.h"
#include "characters/gltf_model.h"
#include "characters/host_girl.h"
#include "platform/log.h"
#include "render/gfx/gfx.h"

namespace VYNHostGirl {

namespace {

void WarnRefused(uint32_t hg, const GLTFCostumeError& e) {
    platform::Log()->warn("host girl {}: glTF costume refused", hg);
    for (const std::string& line : e.lines) platform::Log()->warn(line);
}

}  // namespace

std::unique_ptr<Extractor> MakeGltfBodyExtractor(HostGirl& girl) {
    try {
        auto e = std::make_unique<GLTFExtractor>(girl.gpu, girl.physics, girl.costume, girl.hg,
                                                 girl.hg_state);
        e->settings = girl.settings;
        return e;
    } catch (const GLTFCostumeError& e) {
        WarnRefused(girl.hg, e);
        return nullptr;
    }
}

std::shared_ptr<Extractor> MakeCompositeBodyExtractor(HostGirl& girl) {
    try {
        CompositeGLTFDesc desc;
        desc.costume = girl.costume;
        InitCompositeSkeleton(desc);
        for (const auto& file : girl.costume->gltf_files) LoadCompositePart(desc, file.string());
        auto e = MakeCompositeGLTFExtractor(desc, girl.gpu, girl.physics, girl.hg, girl.hg_state);
        e->settings = girl.settings;
        return e;
    } catch (const GLTFCostumeError& e) {
        WarnRefused(girl.hg, e);
        return nullptr;
    }
}

std::unique_ptr<Armature> CreateGltfBodyArmature(Extractor& extractor, bool motionIsVorl) {
    try {
        if (auto* g = dynamic_cast<GLTFExtractor*>(&extractor))
            return g->CreateArmature(motionIsVorl);
        if (auto* c = dynamic_cast<CompositeGLTFExtractor*>(&extractor))
            return c->CreateArmature(motionIsVorl);
    } catch (const GLTFCostumeError& e) {
        WarnRefused(extractor.hg, e);
    }
    return nullptr;
}

}  // namespace VYNHostGirl
