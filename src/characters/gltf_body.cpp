#include "characters/host_girl.h"
#include "platform/log.h"
#include "render/gfx/gfx.h"

namespace VYNHostGirl {

// glTF costumes are not built yet: such a costume is refused and the girl falls back.
std::unique_ptr<Extractor> MakeGltfBodyExtractor(HostGirl& girl) {
    platform::Log()->warn("host girl {}: glTF costume {} cannot be built", girl.hg,
                          girl.costume ? girl.costume->gltf_path.string() : std::string());
    return nullptr;
}

std::shared_ptr<Extractor> MakeCompositeBodyExtractor(HostGirl& girl) {
    platform::Log()->warn("host girl {}: composite glTF costume cannot be built", girl.hg);
    return nullptr;
}

std::unique_ptr<Armature> CreateGltfBodyArmature(Extractor&, bool) {
    return nullptr;
}

}  // namespace VYNHostGirl
