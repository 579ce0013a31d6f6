/*
 * Decides which costume a girl wears in a show. ChooseCostume takes either the entry's single
 * costume or merges its costume list into one composite glTF costume. Selectors are resolved per
 * girl and the files of each result are checked on disk; when something fails, a uniform from the
 * catalogue takes over, and the result is null if that does not resolve either.
 */
#include "shows/show_costume.h"

#include <string_view>

#include <fmt/format.h>

#include "platform/log.h"
#include "showdata/show_selector.h"

namespace shows {

namespace {
const showdata::CostumeSelector* Find(const showdata::CostumeCatalog& catalog, const char* name) {
    const auto it = catalog.costumes.find(name);
    return it == catalog.costumes.end() ? nullptr : &it->second;
}

std::shared_ptr<showdata::VYNCostume> Resolve(const showdata::CostumeSelector* selector,
                                              int32_t hg) {
    return selector ? showdata::ResolveCostume(*selector, hg) : nullptr;
}

std::shared_ptr<showdata::VYNCostume> ResolveOrWarn(const showdata::CostumeSelector* selector,
                                                    int32_t hg, std::string_view what) {
    std::shared_ptr<showdata::VYNCostume> c = Resolve(selector, hg);
    if (!c) platform::Log()->warn("girl {}: {} costume is not in the catalogue", hg, what);
    return c;
}

// The costume's name in the catalogue, quoted (the first in byte order when several names
// lead to it); a costume the script made itself has none.
std::string NameOf(const showdata::CostumeCatalog& catalog, const showdata::VYNCostume& c) {
    const std::string* found = nullptr;
    for (const auto& [name, s] : catalog.costumes) {
        // Matched by address, not content, so only the very object the catalogue holds, directly
        // or as a variant, finds a name.
        bool holds = s.costume.get() == &c;
        for (const auto& v : s.variants) holds = holds || v.get() == &c;
        if (holds && (!found || name < *found)) found = &name;
    }
    return found ? fmt::format("\"{}\"", *found) : std::string("(made by the script)");
}

// True when every file of `c` is there; otherwise a warning names the costume and the file.
bool FilesThere(const showdata::VYNCostume& c, const showdata::CostumeCatalog& catalog,
                int32_t hg) {
    const std::optional<std::filesystem::path> missing = showdata::MissingCostumeFile(c);
    if (missing)
        platform::Log()->warn("girl {}: costume {} cannot be worn: its file {} is missing", hg,
                              NameOf(catalog, c), missing->string());
    return !missing;
}

bool IsGltfKind(const showdata::VYNCostume& c) {
    return c.kind == showdata::CostumeKind::Gltf || c.kind == showdata::CostumeKind::CompositeGltf;
}
}  // namespace

const showdata::CostumeSelector* FallbackCostume(const showdata::CostumeCatalog& catalog,
                                                 bool vorlPresent) {
    // The uniform of the data set that is present comes first; the original uniform is used only
    // when the catalogue lacks that name. Null when it has neither.
    if (const showdata::CostumeSelector* s =
            Find(catalog, vorlPresent ? showdata::kFirstSetUniform : showdata::kSecondSetUniform))
        return s;
    return Find(catalog, showdata::kOriginalUniform);
}

std::shared_ptr<showdata::VYNCostume> ResolveFallbackCostume(
    const showdata::CostumeCatalog& catalog, int32_t hg, bool vorlPresent) {
    return Resolve(FallbackCostume(catalog, vorlPresent), hg);
}

std::shared_ptr<showdata::VYNCostume> ChooseCostume(const showdata::HgSetting& entry, int32_t hg,
                                                    const showdata::CostumeCatalog& catalog,
                                                    bool vorlPresent) {
    if (entry.hg_costume_list.empty()) {
        std::shared_ptr<showdata::VYNCostume> c = Resolve(entry.hg_costume, hg);
        if (c && FilesThere(*c, catalog, hg)) return c;
        // Only the unresolved case is logged here, since FilesThere has already warned about a
        // missing file.
        if (!c) platform::Log()->warn("girl {}: the selected costume resolves to none", hg);
        // The fallback's own files are not checked, and the result may be null, so callers must
        // handle both.
        return ResolveOrWarn(FallbackCostume(catalog, vorlPresent), hg, "the fallback");
    }
    auto composite = std::make_shared<showdata::VYNCostume>();
    composite->kind = showdata::CostumeKind::CompositeGltf;
    composite->orig_hg_num = -1;
    for (const showdata::CostumeSelector* selector : entry.hg_costume_list) {
        std::shared_ptr<showdata::VYNCostume> c = Resolve(selector, hg);
        // One unusable part gives up the whole composite, and the girl gets the original uniform
        // rather than the data set's fallback. FilesThere comes after the null test because it
        // dereferences the costume.
        if (!c || !FilesThere(*c, catalog, hg) || !IsGltfKind(*c))
            return ResolveOrWarn(Find(catalog, showdata::kOriginalUniform), hg,
                                 fmt::format("the \"{}\"", showdata::kOriginalUniform));
        // A part that is itself a composite is flattened in list order: a single file a followed
        // by a composite of b and c gives a, b, c.
        if (c->kind == showdata::CostumeKind::Gltf)
            composite->gltf_files.push_back(c->gltf_path);
        else
            composite->gltf_files.insert(composite->gltf_files.end(), c->gltf_files.begin(),
                                         c->gltf_files.end());
    }
    // The remap comes from the entry alone; those of the parts are not merged in.
    composite->texture_remap.insert(entry.costume_texture_map.begin(),
                                    entry.costume_texture_map.end());
    return composite;
}

}  // namespace shows
