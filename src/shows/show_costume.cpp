#include "shows/show_costume.h"

#include <string_view>

#include <fmt/format.h>

#include "platform/log.h"
#include "showdata/show_selector.h"

namespace {
const CostumeSelector* Find(const CostumeCatalog& catalog, const char* name) {
    const auto it = catalog.costumes.find(name);
    return it == catalog.costumes.end() ? nullptr : &it->second;
}

std::shared_ptr<VYNCostume> ResolveOrWarn(const CostumeSelector* selector, int32_t hg,
                                          std::string_view what) {
    std::shared_ptr<VYNCostume> c = selector ? ResolveCostume(*selector, hg) : nullptr;
    if (!c) platform::Log()->warn("girl {}: {} costume is not in the catalogue", hg, what);
    return c;
}

bool IsGltfKind(const VYNCostume& c) {
    return c.kind == CostumeKind::Gltf || c.kind == CostumeKind::CompositeGltf;
}
}  // namespace

const CostumeSelector* FallbackCostume(const CostumeCatalog& catalog, bool vorlPresent) {
    if (const CostumeSelector* s =
            Find(catalog, vorlPresent ? kFirstSetUniform : kSecondSetUniform))
        return s;
    return Find(catalog, kOriginalUniform);
}

std::shared_ptr<VYNCostume> ChooseCostume(const HgSetting& entry, int32_t hg,
                                          const CostumeCatalog& catalog, bool vorlPresent) {
    if (entry.hg_costume_list.empty()) {
        std::shared_ptr<VYNCostume> c =
            entry.hg_costume ? ResolveCostume(*entry.hg_costume, hg) : nullptr;
        if (c && CostumeFilesExist(*c)) return c;
        if (!c) platform::Log()->warn("girl {}: the selected costume resolves to none", hg);
        return ResolveOrWarn(FallbackCostume(catalog, vorlPresent), hg, "the fallback");
    }
    auto composite = std::make_shared<VYNCostume>();
    composite->kind = CostumeKind::CompositeGltf;
    composite->orig_hg_num = -1;
    for (const CostumeSelector* selector : entry.hg_costume_list) {
        std::shared_ptr<VYNCostume> c = selector ? ResolveCostume(*selector, hg) : nullptr;
        if (!c || !CostumeFilesExist(*c) || !IsGltfKind(*c))
            return ResolveOrWarn(Find(catalog, kOriginalUniform), hg,
                                 fmt::format("the \"{}\"", kOriginalUniform));
        if (c->kind == CostumeKind::Gltf)
            composite->gltf_files.push_back(c->gltf_path);
        else
            composite->gltf_files.insert(composite->gltf_files.end(), c->gltf_files.begin(),
                                         c->gltf_files.end());
    }
    composite->texture_remap.insert(entry.costume_texture_map.begin(),
                                    entry.costume_texture_map.end());
    return composite;
}
