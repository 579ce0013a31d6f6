/*
 * Turns the text of costume_list.json into a catalogue of selectors by name and by tag, and later
 * picks the costume that a selector means for a given girl number. Loading goes through the groups
 * first and the shortcuts second, because a shortcut may refer to names the groups have
 * registered. An entry may overlay another one, so building an entry can recurse. Malformed
 * content ends the load with a FatalError naming the place. Loading only forms paths; whether the
 * files can be opened is asked separately, per costume.
 */
#include "showdata/costume.h"

#include <fstream>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/fatal_error.h"
#include "platform/json.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using nlohmann::json;
using platform::FatalError;

namespace showdata {

namespace {

constexpr const char* kInvalidEntry = "costume_list.json invalid entry";
constexpr const char* kInvalidShortcut = "costume_list.json invalid shortcut entry";

// A name from the file as a path component: ANSI, with Windows separators.
fs::path FilePath(const std::string& utf8) {
    return fs::path(platform::NormalizePath(platform::Utf8ToAnsi(utf8)));
}

// A missing or non-array "tags" gives an empty list. An element that is not a string throws a
// json::exception, which LoadGroup reports with the group's name, and the costume's for an entry.
std::vector<std::string> ReadTags(const json& object) {
    std::vector<std::string> tags;
    auto it = object.find("tags");
    if (it == object.end() || !it->is_array()) return tags;
    for (const auto& tag : *it) tags.push_back(tag.get<std::string>());
    return tags;
}

// Assigns over existing keys, so on an overlay the entry's own replacements win over those of the
// costume it refers to.
void ApplyTextureRemap(const json& entry, VYNCostume& costume) {
    auto it = entry.find("texture_remap");
    if (it == entry.end() || !it->is_object()) return;
    for (const auto& [name, value] : it->items())
        costume.texture_remap[platform::Utf8ToAnsi(name)] =
            platform::Utf8ToAnsi(value.get<std::string>());
}

using Combination = std::vector<std::pair<std::string, std::string>>;

// Every combination of one replacement per texture name: the first name varies fastest.
std::vector<Combination> BuildCombinations(const json& group) {
    // Ordered by converted name, which fixes the order of the combinations. Names that convert to
    // the same bytes share one slot, and the later one replaces the earlier.
    std::map<std::string, std::vector<std::string>> table;
    auto it = group.find("variation");
    if (it != group.end() && it->is_object()) {
        for (const auto& [name, value] : it->items()) {
            if (!value.is_array()) continue;
            std::vector<std::string> replacements{""};  // "" keeps the texture
            for (const auto& r : value)
                replacements.push_back(platform::Utf8ToAnsi(r.get<std::string>()));
            table[platform::Utf8ToAnsi(name)] = std::move(replacements);
        }
    }
    // Names A with {a1} and B with {b1} become {"", a1} and {"", b1}, giving four results in this
    // order: neither, a1, b1, a1 with b1. The count is the product of the list sizes, so it grows
    // quickly with more names. No usable "variation" leaves the result empty.
    std::vector<Combination> combinations;
    bool first = true;
    for (const auto& [name, replacements] : table) {
        std::vector<Combination> next;
        for (const auto& replacement : replacements) {
            // The first name has nothing to extend yet, so it seeds the list; without this the
            // loop below would run over an empty vector and produce nothing.
            if (first) {
                next.push_back({{name, replacement}});
                continue;
            }
            for (Combination combination : combinations) {
                combination.emplace_back(name, replacement);
                next.push_back(std::move(combination));
            }
        }
        combinations = std::move(next);
        first = false;
    }
    return combinations;
}

// Serves one load. It keeps only a reference to the parsed document, which must outlive it.
class Loader {
public:
    explicit Loader(const json& root) : root_(root) {}

    CostumeCatalog Load() {
        CostumeCatalog catalog;
        for (const auto& [groupName, group] : root_.items()) {
            // Root members that are not objects with a "costume" key are passed over without an
            // error.
            if (!group.is_object() || !group.contains("costume")) continue;
            LoadGroup(catalog, groupName, group);
        }
        auto shortcuts = root_.find("shortcut");
        if (shortcuts != root_.end()) {
            if (!shortcuts->is_object()) throw FatalError(1, {kInvalidShortcut, "key:shortcut"});
            // Shortcuts share the map with costumes, so one with the same name as a costume
            // replaces it.
            for (const auto& [name, value] : shortcuts->items())
                catalog.costumes[name] = BuildShortcut(catalog, name, value);
        }
        return catalog;
    }

private:
    void LoadGroup(CostumeCatalog& catalog, const std::string& groupName, const json& group) {
        std::vector<std::string> groupTags;
        std::vector<Combination> combinations;
        try {
            groupTags = ReadTags(group);
            combinations = BuildCombinations(group);
            // `operator[]` on a const object requires the key to exist; Load checked that before
            // calling.
            if (!group["costume"].is_object())
                throw FatalError(1, {kInvalidEntry, fmt::format("group:{}", groupName)});
        } catch (const json::exception& e) {
            throw FatalError(1, {kInvalidEntry, fmt::format("group:{}", groupName), e.what()});
        }
        // Group tags and entry tags are both applied, so a tag listed in both places receives the
        // selector twice.
        const auto registerUnderTags = [&](const CostumeSelector& selector,
                                           const std::vector<std::string>& entryTags) {
            for (const auto& tag : groupTags) catalog.tags[tag].push_back(selector);
            for (const auto& tag : entryTags) catalog.tags[tag].push_back(selector);
        };
        for (const auto& [costumeName, entry] : group["costume"].items()) {
            std::shared_ptr<VYNCostume> costume;
            std::vector<std::string> entryTags;
            try {
                // The entry is looked up again by name because references take the same route
                // through BuildEntry. Its FatalErrors pass through as they are; only JSON errors
                // are wrapped here.
                costume = BuildEntry(groupName, costumeName);
                if (entry.is_object()) entryTags = ReadTags(entry);
            } catch (const json::exception& e) {
                throw FatalError(
                    1, {kInvalidEntry, fmt::format("group:{}, costume:{}", groupName, costumeName),
                        e.what()});
            }
            if (combinations.empty()) {
                CostumeSelector selector{CostumeSelectorKind::Single, costume, {}};
                catalog.costumes[costumeName] = selector;
                registerUnderTags(selector, entryTags);
                continue;
            }
            for (const auto& combination : combinations) {
                // Each combination gets its own copy, since the replacements are written into the
                // costume. An empty replacement leaves in place whatever the entry's own
                // texture_remap set.
                auto copy = std::make_shared<VYNCostume>(*costume);
                for (const auto& [texture, replacement] : combination)
                    if (!replacement.empty()) copy->texture_remap[texture] = replacement;
                CostumeSelector selector{CostumeSelectorKind::Single, copy, {}};
                // Every combination is assigned to the same name, so the name ends up with the
                // last one, while the tags collect them all.
                catalog.costumes[costumeName] = selector;
                registerUnderTags(selector, entryTags);
            }
        }
    }

    // Returns a pointer into the document, or null when any level is absent or of the wrong type.
    // It uses `find` throughout because references carry names that nobody has checked yet.
    const json* FindEntry(const std::string& groupName, const std::string& costumeName) const {
        auto group = root_.find(groupName);
        if (group == root_.end() || !group->is_object()) return nullptr;
        auto costumes = group->find("costume");
        if (costumes == group->end() || !costumes->is_object()) return nullptr;
        auto entry = costumes->find(costumeName);
        return entry == costumes->end() ? nullptr : &*entry;
    }

    // The costume of one entry, built afresh. `visiting` holds the entries whose overlay
    // reference is being followed, so that a cycle of references is refused.
    std::shared_ptr<VYNCostume> BuildEntry(const std::string& groupName,
                                           const std::string& costumeName) {
        const std::pair<std::string, std::string> key{groupName, costumeName};
        const FatalError invalid(
            1, {kInvalidEntry, fmt::format("group:{}, costume:{}", groupName, costumeName)});
        const json* found = FindEntry(groupName, costumeName);
        if (!found || !found->is_object()) throw invalid;
        const json& entry = *found;
        // Indexing is allowed here because FindEntry has just shown that the group exists.
        const json& group = root_[groupName];

        int32_t origHgNum = -1;
        if (auto it = entry.find("orig_hg_num"); it != entry.end())
            origHgNum = platform::JsonToInt32(*it, -1);
        // A missing "base_dir" makes `at` throw a json::exception, which the callers turn into a
        // FatalError; the same holds for "series" below.
        const fs::path base = FilePath(group.at("base_dir").get<std::string>());

        auto gltf = entry.find("gltf");
        if (gltf != entry.end() && gltf->is_string()) {
            const fs::path gltfPath = base / FilePath(gltf->get<std::string>());
            std::shared_ptr<VYNCostume> costume;
            // With both keys present the entry is an overlay: the referenced costume is built and
            // given this entry's glTF path, keeping its own kind and orig_hg_num. BuildEntry
            // returns a new object each time, so changing it does not touch the referenced entry.
            if (entry.contains("costume") && entry.contains("group")) {
                const std::string refGroup = entry["group"].get<std::string>();
                const std::string refCostume = entry["costume"].get<std::string>();
                // If A refers to B and B back to A, the second visit to A fails to insert and
                // throws. The check has to come before the recursion, which would otherwise not
                // end.
                if (!visiting_.insert(key).second) throw invalid;
                try {
                    costume = BuildEntry(refGroup, refCostume);
                } catch (const FatalError&) {
                    // A missing entry or a cycle further down is reported on this entry.
                    visiting_.erase(key);
                    throw invalid;
                }
                visiting_.erase(key);
                // A path already set means that the referenced entry is a single glTF or an
                // overlay itself, so overlays go one level deep. A composite costume keeps its
                // files in `gltf_files` and passes.
                if (!costume->gltf_path.empty())
                    throw FatalError(
                        1, {kInvalidEntry,
                            fmt::format("group:{} costume:{}", platform::Utf8ToAnsi(groupName),
                                        platform::Utf8ToAnsi(costumeName)),
                            "gltf costume to gltf costume referenced."});
                costume->gltf_path = gltfPath;
            } else {
                costume = std::make_shared<VYNCostume>();
                costume->kind = CostumeKind::Gltf;
                costume->gltf_path = gltfPath;
                costume->orig_hg_num = origHgNum;
            }
            ApplyTextureRemap(entry, *costume);
            return costume;
        }
        auto costume = std::make_shared<VYNCostume>();
        costume->orig_hg_num = origHgNum;
        // An array means several glTF files for one costume, each relative to the group's base
        // directory.
        if (gltf != entry.end() && gltf->is_array()) {
            costume->kind = CostumeKind::CompositeGltf;
            for (const auto& file : *gltf)
                costume->gltf_files.push_back(base / FilePath(file.get<std::string>()));
            ApplyTextureRemap(entry, *costume);
            return costume;
        }
        // Reached only when "gltf" is absent or neither a string nor an array. The kind comes from
        // the group, not the entry: "VORL" selects the first series and any other string the
        // second.
        if (auto file = entry.find("file_name"); file != entry.end()) {
            costume->file_path = base / FilePath(file->get<std::string>());
            costume->kind = group.at("series").get<std::string>() == "VORL"
                                ? CostumeKind::SeriesFirst
                                : CostumeKind::SeriesSecond;
            return costume;
        }
        throw invalid;
    }

    // Builds the costume straight from its entry, so the group's "variation" combinations do not
    // apply to it. The shortcut's key is put ahead of the entry's own error lines, so the message
    // shows both where the reference stands and what it hit.
    std::shared_ptr<VYNCostume> BuildReference(const std::string& shortcutName, const json& ref) {
        const std::string group = ref.at("group").get<std::string>();
        const std::string costume = ref.at("costume").get<std::string>();
        try {
            return BuildEntry(group, costume);
        } catch (const FatalError& e) {
            std::vector<std::string> lines{kInvalidShortcut, fmt::format("key:{}", shortcutName)};
            lines.insert(lines.end(), e.lines.begin(), e.lines.end());
            throw FatalError(1, std::move(lines));
        }
    }

    CostumeSelector BuildShortcut(const CostumeCatalog& catalog, const std::string& name,
                                  const json& value) {
        // The order of insertion is the index that ResolveCostume later uses, so every branch must
        // keep to its fixed order.
        std::vector<std::shared_ptr<VYNCostume>> variants;
        try {
            const auto has = [&](const char* key) { return value.contains(key); };
            if (value.is_object() && has("VORL") && has("Tulo.")) {
                variants.push_back(BuildReference(name, value["VORL"]));
                variants.push_back(BuildReference(name, value["Tulo."]));
            } else if (value.is_array() && value.size() == kHostGirlCount) {
                for (const auto& element : value) {
                    const std::string costumeName = element.get<std::string>();
                    // This form shares the catalogue's costume object instead of building a new
                    // one, so it carries the combination stored under that name.
                    auto it = catalog.costumes.find(costumeName);
                    if (it == catalog.costumes.end())
                        throw FatalError(1, {"costume_list.json undefined costume",
                                             fmt::format("key:{} costume:{}", name, costumeName)});
                    // Shortcuts handled earlier in the same loop are already in the map. Refusing
                    // them keeps every variant a plain costume, so resolving takes one step.
                    if (it->second.kind != CostumeSelectorKind::Single)
                        throw FatalError(
                            1, {"costume_list.json invalid shortcut entry. shortcut to shortcut",
                                fmt::format("key:{} costume:{}", name, costumeName)});
                    variants.push_back(it->second.costume);
                }
            } else if (value.is_object() && has("S") && has("M") && has("L")) {
                // ResolveCostume indexes the variants by the numeric value of SizeClass, so this
                // order and the enum's have to agree.
                for (const char* size : {"S", "M", "L"})
                    variants.push_back(BuildReference(name, value[size]));
            } else {
                throw FatalError(1, {kInvalidShortcut, fmt::format("key:{}", name)});
            }
        } catch (const json::exception& e) {
            throw FatalError(1, {kInvalidShortcut, fmt::format("key:{}", name), e.what()});
        }
        CostumeSelector selector;
        // The kind is derived from the number of variants alone. That works as long as
        // kHostGirlCount is neither 2 nor 3.
        selector.kind = variants.size() == 2   ? CostumeSelectorKind::BySeries
                        : variants.size() == 3 ? CostumeSelectorKind::BySizeClass
                                               : CostumeSelectorKind::PerHostGirl;
        selector.variants = std::move(variants);
        return selector;
    }

    const json& root_;
    // The overlay entries currently being followed, as group and costume names; empty again after
    // each BuildEntry call that succeeds.
    std::set<std::pair<std::string, std::string>> visiting_;
};

}  // namespace

SizeClass GetSizeClass(int32_t hgNumber) {
    static constexpr SizeClass kClasses[kHostGirlCount] = {
        SizeClass::M, SizeClass::L, SizeClass::S, SizeClass::M, SizeClass::M, SizeClass::L,
        SizeClass::L, SizeClass::S, SizeClass::M, SizeClass::M, SizeClass::S, SizeClass::M,
        SizeClass::L, SizeClass::M, SizeClass::L, SizeClass::S, SizeClass::L, SizeClass::M,
        SizeClass::L, SizeClass::M, SizeClass::S, SizeClass::M, SizeClass::S};
    // A number outside the table counts as M instead of failing; number 2, inside it, gives S.
    if (hgNumber < 0 || hgNumber >= kHostGirlCount) return SizeClass::M;
    return kClasses[hgNumber];
}

// Returns the shared object held by the selector, so changing it changes the costume for every
// other holder. Null means that the selector has no variant for this number.
std::shared_ptr<VYNCostume> ResolveCostume(const CostumeSelector& selector, int32_t hgNumber) {
    const auto variant = [&](int64_t index) -> std::shared_ptr<VYNCostume> {
        if (index < 0 || index >= static_cast<int64_t>(selector.variants.size())) return nullptr;
        return selector.variants[static_cast<size_t>(index)];
    };
    switch (selector.kind) {
        case CostumeSelectorKind::Single:
            return selector.costume;
        case CostumeSelectorKind::BySeries:
            // There is no range check on the number: -1 picks variant 0 here, whereas PerHostGirl
            // gives null for it.
            return variant(hgNumber >= kFirstSecondSeriesGirl ? 1 : 0);
        case CostumeSelectorKind::BySizeClass:
            // Checked before the call because GetSizeClass answers M for a number out of range,
            // which would hide the mistake.
            if (hgNumber < 0 || hgNumber >= kHostGirlCount) return nullptr;
            return variant(static_cast<int64_t>(GetSizeClass(hgNumber)));
        case CostumeSelectorKind::PerHostGirl:
            return variant(hgNumber);
        default:
            return nullptr;
    }
}

// Gives the first path that cannot be opened, in the form stored in the costume and not the
// resolved one, or nothing when all open.
std::optional<fs::path> MissingCostumeFile(const VYNCostume& costume) {
    // Only regular files: opening a FIFO or a device would block the loader.
    const auto opens = [](const fs::path& path) {
        const std::string resolved = platform::ResolvePath(path.string());
        std::error_code ec;
        // The error_code overload makes a failed file query count as missing instead of throwing.
        if (!fs::is_regular_file(resolved, ec)) return false;
        std::ifstream in(resolved, std::ios::binary);
        return static_cast<bool>(in);
    };
    if (costume.kind == CostumeKind::CompositeGltf)
        for (const auto& file : costume.gltf_files)
            if (!opens(file)) return file;
    if ((costume.kind == CostumeKind::SeriesFirst || costume.kind == CostumeKind::SeriesSecond) &&
        !opens(costume.file_path))
        return costume.file_path;
    // Tested whatever the kind, because an overlay needs both the files of its underlying costume
    // and its own glTF.
    if (!costume.gltf_path.empty() && !opens(costume.gltf_path)) return costume.gltf_path;
    return std::nullopt;
}

bool CostumeFilesExist(const VYNCostume& costume) {
    return !MissingCostumeFile(costume);
}

CostumeCatalog CostumeCatalog::FromText(const std::string& text) {
    json root;
    try {
        root = platform::ParseJson(text);
    } catch (const json::parse_error& e) {
        throw FatalError(1, {"costume_list.json parse error",
                             fmt::format("parse error at byte {}  {}", e.byte, e.what())});
    } catch (const json::exception& e) {
        // A number too large for any type is refused without a byte position.
        throw FatalError(
            1, {"costume_list.json parse error", fmt::format("parse error  {}", e.what())});
    }
    if (!root.is_object())
        throw FatalError(1, {"costume_list.json parse error", "the root is not an object"});
    // The loader's reference to `root` is valid for the whole call, and the returned catalogue
    // keeps no reference to the document.
    return Loader(root).Load();
}

CostumeCatalog CostumeCatalog::FromFile(const std::string& path) {
    bool missing = false;
    std::string reason;
    // `missing` separates an absent file, reported with the places searched, from one that exists
    // but fails to read, reported with the reason.
    auto bytes = platform::ReadWholeFile(path, &missing, &reason);
    if (!bytes && missing)
        throw FatalError(1, {"costume_list.jsonがありません", platform::WhereLooked()},
                         platform::MessageBoxText{"costume_list.jsonがありません", "エラー"});
    if (!bytes) {
        const std::string text = "costume_list.json cannot be read: " + reason;
        throw FatalError(1, {text}, platform::MessageBoxText{text, "エラー"});
    }
    return FromText(std::string(bytes->begin(), bytes->end()));
}

CostumeCatalog& CostumeCatalog::Instance() {
    // Loaded on the first call and shared from then on. If loading throws, the static stays
    // uninitialised and the next call tries again.
    static CostumeCatalog catalog = FromFile("costume_list.json");
    return catalog;
}

}  // namespace showdata
