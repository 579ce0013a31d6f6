#pragma once
// The costume catalogue: costume names (and shortcut names) from costume_list.json to the
// costumes they stand for, and tags to the costumes registered under them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace showdata {

enum class CostumeKind : uint32_t {
    SeriesFirst = 0,    // game costume of the first data set
    SeriesSecond = 1,   // game costume of the second data set
    Gltf = 2,           // one glTF file
    CompositeGltf = 3,  // several glTF files on the standard skeleton
};

struct VYNCostume {
    std::filesystem::path file_path;  // game costume container (game costumes only)
    std::filesystem::path gltf_path;  // glTF costume, or a glTF model laid over a game costume
    std::vector<std::filesystem::path> gltf_files;  // the files of a composite costume
    CostumeKind kind = CostumeKind::SeriesFirst;
    int32_t orig_hg_num = -1;  // host girl the costume was made for; -1 when not given
    std::unordered_map<std::string, std::string> texture_remap;
};

enum class CostumeSelectorKind : uint32_t {
    Single = 0,       // `costume`
    BySeries = 1,     // variants: first data set, second data set
    BySizeClass = 2,  // variants: S, M, L
    PerHostGirl = 3,  // variants: one per host girl 0-22
};

struct CostumeSelector {
    CostumeSelectorKind kind = CostumeSelectorKind::Single;
    std::shared_ptr<VYNCostume> costume;
    std::vector<std::shared_ptr<VYNCostume>> variants;
};

enum class SizeClass : int32_t { S = 0, M = 1, L = 2 };

inline constexpr int32_t kHostGirlCount = 23;
inline constexpr int32_t kFirstSecondSeriesGirl = 13;

// Body size class of host girls 0-22; M for any other number.
SizeClass GetSizeClass(int32_t hgNumber);

// The costume `selector` gives host girl `hgNumber`; empty when none.
std::shared_ptr<VYNCostume> ResolveCostume(const CostumeSelector& selector, int32_t hgNumber);

// The first file of the costume that cannot be opened for reading; none when all can.
std::optional<std::filesystem::path> MissingCostumeFile(const VYNCostume& costume);
// True when every file of the costume can be opened for reading.
bool CostumeFilesExist(const VYNCostume& costume);

// The catalogue's uniforms a girl falls back to: the first data set's, the second data set's
// when the first is not installed, and the catalogue's own when it lacks those.
inline constexpr const char* kFirstSetUniform = "uni01";
inline constexpr const char* kSecondSetUniform = "uni15";
inline constexpr const char* kOriginalUniform = "original_uniform";

class CostumeCatalog {
public:
    // The process-wide catalogue, loaded from costume_list.json in the working directory on
    // the first call; a missing or defective file throws platform::FatalError.
    static CostumeCatalog& Instance();

    // Builds a catalogue from the text of a costume_list.json. Throws platform::FatalError
    // with the lines to log when the content is defective.
    static CostumeCatalog FromText(const std::string& text);
    // The same from a file; a missing file is a FatalError with a message box.
    static CostumeCatalog FromFile(const std::string& path);

    std::unordered_map<std::string, CostumeSelector> costumes;
    std::unordered_map<std::string, std::vector<CostumeSelector>> tags;
};

}  // namespace showdata
