/*
 * Loads a costume's glTF text into a tinygltf model and turns parts of that model into the game's
 * own vertices, indices, matrices and bone chains. LoadGltf runs first: it takes the images out of
 * the document, lets tinygltf read buffers through callbacks tied to the costume's folder, puts
 * the images back and checks the node tree. The other readers work on the finished model and
 * mostly name things by glTF index. Buffer bytes are reached through ResolveAccessor, whose bounds
 * check the plain pointer reads after it rely on. Malformed data ends in a GLTFCostumeError, while
 * a primitive that is merely not drawable is logged and skipped.
 */
#include "characters/gltf_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>

#include "characters/vertex_frames.h"
#include "physics/chain_body_builder.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace VYNHostGirl {

namespace {

// Each GLTFCostumeError thrown here opens with one of these texts, followed by lines with the path
// and the English detail. kManySkins is the exception: it is only logged, and loading goes on with
// the first skin.
constexpr const char* kLoadFailed = "GLTFの初期化に失敗しました";
constexpr const char* kNoSkin = "GLTFにアーマチュアが存在しません。";
constexpr const char* kManySkins = "GLTFに複数のアーマチュアが存在します。[0]を使用します";
constexpr const char* kInverseBindNotFloat = "アーマチュアの逆バインド行列がfloatではありません。";
constexpr const char* kInverseBindNotMat4 = "アーマチュアの逆バインド行列がMAT4ではありません。";
constexpr const char* kJointNotVec4 = "GLTFのJOINTがTINYGLTF_TYPE_VEC4でないため未対応";
constexpr const char* kJointComponent = "GLTFのJOINTのコンポーネントタイプが未対応";
constexpr const char* kBadPrimitive = "GLTFのプリミティブが読み込めません。";
constexpr const char* kNoMaterial = "GLTFのマテリアルが存在しましせん。";

// tinygltf joins every buffer URI onto the base folder it is given, then onto ".". We give
// it this marker as the base, so that a path starting with it is a URI of the costume and
// anything else (the working-directory fallback) is refused.
const std::string kCostumeBase = "\x01costume";

// What the file-system callbacks of one load share (their user data).
struct LoadContext {
    // Borrowed from LoadGltf's parameter; the context lives on that function's stack and is used
    // only while the loader runs.
    const GltfFileAccess* files;
    std::string folder;                // the costume's folder
    std::set<std::string> expanded;    // files handed out by ExpandCallback: the only reads
    std::vector<std::string> refused;  // URIs that lead outside the folder
};

// Turns the path tinygltf has joined into a real one: with the folder "data/a", the marker
// followed by "/body.bin" gives "data/a/body.bin". An empty result means refused; since it is
// never put into `expanded`, ExistsCallback answers no for it.
std::string ExpandCallback(const std::string& path, void* user) {
    auto* c = static_cast<LoadContext*>(user);
    // The slash is part of the comparison, so a longer name that merely begins with the marker
    // does not match. Paths without the marker are dropped silently; only URIs that leave the
    // folder go into `refused`.
    if (path.compare(0, kCostumeBase.size() + 1, kCostumeBase + "/") != 0) return {};
    const std::string uri = path.substr(kCostumeBase.size() + 1);
    std::string file = CostumeFilePath(c->folder, uri);
    if (file.empty()) {
        c->refused.push_back(uri);
        return {};
    }
    // Recorded before anyone knows whether the file exists. The two callbacks below look up this
    // exact string, so what is returned must be the same text as what is stored.
    c->expanded.insert(file);
    return file;
}
// Both conditions are needed: the name must have come out of ExpandCallback, and the file access
// must know the file.
bool ExistsCallback(const std::string& path, void* user) {
    auto* c = static_cast<LoadContext*>(user);
    return c->expanded.count(path) && c->files->exists(path);
}
// A path that was not handed out fails in the same way as a file that cannot be read, and the
// reason is appended to tinygltf's error text, which LoadGltf passes on in its exception.
bool ReadCallback(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                  void* user) {
    auto* c = static_cast<LoadContext*>(user);
    auto bytes = c->expanded.count(path) ? c->files->read(path) : std::nullopt;
    if (!bytes) {
        if (err) *err += "cannot read " + path + "\n";
        return false;
    }
    out->assign(bytes->begin(), bytes->end());
    return true;
}
// Fills the write slot of the callback table; it reports failure so that a write could not pass
// unnoticed.
bool WriteCallback(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "costume files are never written\n";
    return false;
}
// Images never reach tinygltf (LoadGltf takes them out of the document first); should one
// come through anyway, its bytes are not kept.
bool KeepImageUndecoded(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                        const unsigned char*, int, void*) {
    // True counts as success, so an image that does arrive here does not fail the whole load.
    return true;
}

// The images of the document as the materials read them: name, URI (data URIs included),
// media type and buffer view.
std::vector<tinygltf::Image> ImagesOf(const nlohmann::json& images) {
    std::vector<tinygltf::Image> out;
    // Covers a document without images too: LoadGltf then passes a null value, which is not an
    // array.
    if (!images.is_array()) return out;
    for (const nlohmann::json& j : images) {
        tinygltf::Image image;
        if (j.is_object()) {
            // A missing key or a value that is not a string leaves the field as tinygltf
            // initialises it, instead of failing the load.
            auto text = [&](const char* key, std::string& to) {
                auto it = j.find(key);
                if (it != j.end() && it->is_string()) to = it->get<std::string>();
            };
            text("name", image.name);
            text("uri", image.uri);
            text("mimeType", image.mimeType);
            auto view = j.find("bufferView");
            if (view != j.end() && view->is_number_integer())
                image.bufferView = platform::JsonToInt32(*view, -1);
        }
        // Added even when the entry was not an object. Textures refer to images by position, so
        // dropping a bad entry would shift every later image by one.
        out.push_back(std::move(image));
    }
    return out;
}

// Every node under at most one parent and no node its own ancestor: the joints' hierarchy
// is then a forest, which every walk over it visits in linear time.
void CheckNodeHierarchy(const tinygltf::Model& model, const std::string& path) {
    // Works in two passes: the first records each node's parent and refuses a second one, the
    // second counts what can be reached from the roots. The second relies on the first, because
    // only single parents guarantee that no node is queued twice.
    const size_t n = model.nodes.size();
    std::vector<int> parent(n, -1);
    for (size_t i = 0; i < n; ++i)
        for (int c : model.nodes[i].children) {
            if (c < 0 || size_t(c) >= n)
                throw GLTFCostumeError({kLoadFailed, path,
                                        "node " + std::to_string(i) + " names child node " +
                                            std::to_string(c) + " of " + std::to_string(n)});
            // If nodes 0 and 1 both list node 2, the throw comes at i = 1, where parent[2] is
            // already 0. A node listed twice by the same parent is refused by the same test, and a
            // node listing itself by the second half of the condition.
            if (parent[size_t(c)] >= 0 || size_t(c) == i)
                throw GLTFCostumeError(
                    {kLoadFailed, path,
                     "node " + std::to_string(c) + " (" + model.nodes[size_t(c)].name +
                         ") is a child of two parents: nodes " +
                         std::to_string(parent[size_t(c)] >= 0 ? parent[size_t(c)] : int(i)) +
                         " and " + std::to_string(i)});
            parent[size_t(c)] = int(i);
        }
    // With one parent each, a node that no root reaches lies on a cycle.
    std::vector<int> pending;
    // Example: with 0 -> 1 and 2 -> 3 -> 2, only node 0 has no parent. The walk reaches 0 and 1,
    // so reached is 2 out of 4 and the load is refused.
    size_t reached = 0;
    for (size_t i = 0; i < n; ++i)
        if (parent[i] < 0) pending.push_back(int(i));
    // An explicit stack, so a very long chain of nodes does not use up the call stack. It ends
    // even when there is a cycle, since a cycle's nodes all have parents inside it and are never
    // pushed.
    while (!pending.empty()) {
        const int node = pending.back();
        pending.pop_back();
        ++reached;
        for (int c : model.nodes[size_t(node)].children) pending.push_back(c);
    }
    if (reached != n)
        throw GLTFCostumeError({kLoadFailed, path, "the node hierarchy holds a cycle"});
}

std::string Where(const std::string& path, int mesh, int primitive) {
    return path + " mesh " + std::to_string(mesh) + " primitive " + std::to_string(primitive);
}

// Copies with memcpy because the bytes of a buffer need not be aligned for the type. Normalised
// integers map their full range onto 0 to 1, so byte 255 becomes 1.0 and byte 51 becomes 0.2.
// Other component types give 0; callers rule them out with Attribute::Check first.
float ReadComponent(const uint8_t* p, int componentType, bool normalized) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized ? float(*p) / 255.0f : float(*p);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? float(v) / 65535.0f : float(v);
        }
        default:
            return 0.0f;
    }
}

// Anything that is not an 8 or 16 bit type is read as four bytes, so the component type has to be
// checked before the call, as ReadPrimitive does.
uint32_t ReadIndex(const uint8_t* p, int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return *p;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// One vertex attribute of a primitive, checked for its form and its element count.
class Attribute {
public:
    // An attribute the primitive does not list is no error here and merely stays absent. One that
    // is listed but whose accessor does not resolve throws at once, even if the attribute is
    // optional.
    Attribute(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
              const std::string& name, const std::string& where)
        : name_(name), where_(where) {
        auto it = primitive.attributes.find(name);
        if (it == primitive.attributes.end()) return;
        std::string why;
        if (!ResolveAccessor(model, it->second, data_, why)) Fail(why);
        present_ = true;
    }
    bool Present() const { return present_; }
    const AccessorData& Data() const { return data_; }

    // Has to be called for mandatory attributes, because Check lets an absent one pass.
    void Require() const {
        if (!present_) Fail("missing");
    }
    // `type` with one of the component types; normalised integers only where allowed.
    void Check(int type, std::initializer_list<int> componentTypes, bool integersNormalized,
               size_t vertexCount) const {
        // An optional attribute that is absent has nothing to check; callers ask Present() before
        // they call Get.
        if (!present_) return;
        if (data_.type != type) Fail("has type " + std::to_string(data_.type));
        const bool known = std::find(componentTypes.begin(), componentTypes.end(),
                                     data_.componentType) != componentTypes.end();
        if (!known)
            Fail("has the unsupported component type " + std::to_string(data_.componentType));
        // Without the normalized flag a byte of 255 would be read as 255.0 rather than 1.0, which
        // makes no sense as a texture coordinate or a weight.
        if (integersNormalized && data_.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT &&
            !data_.normalized)
            Fail("holds integers that are not normalized");
        // Get does no bounds check of its own. An equal count is what lets ReadPrimitive use one
        // vertex index for all the attributes.
        if (data_.count != vertexCount)
            Fail("has " + std::to_string(data_.count) + " elements for " +
                 std::to_string(vertexCount) + " vertices");
    }
    // Component c of element i as a float.
    float Get(size_t i, int c) const {
        // Example: floats with a stride of 32 put component 2 of element 3 at 3 * 32 + 2 * 4 = 104
        // bytes after the first element.
        const uint8_t* p =
            data_.first + i * data_.stride + size_t(c) * ComponentSize(data_.componentType);
        return ReadComponent(p, data_.componentType, data_.normalized);
    }
    [[noreturn]] void Fail(const std::string& why) const {
        throw GLTFCostumeError({kBadPrimitive, where_ + ": " + name_ + " " + why});
    }

private:
    std::string name_, where_;
    // Holds a raw pointer into one of the model's buffers, so an Attribute must not outlive the
    // model or a change to that buffer.
    AccessorData data_;
    bool present_ = false;
};

// Fresh normals for counter-clockwise front faces, evened out between vertices at one
// position as the game's meshes are, then the tangent frames. Only vertices that the file
// gives the same normal (or none) are evened out: an exporter splits the vertices of a
// hard edge so that each side keeps its own normal, and averaging across such an edge
// tilted every corner of a box, which the toon step then cut into dark triangles along
// the faces' diagonals. On a failure the vertices keep the file's normals.
template <typename Index>
void ComputeFrames(const std::vector<Index>& indices, std::vector<CharacterVertex>& vertices) {
    // The smoothing reads the file's normals, which the vertices hold until the frames are
    // written back.
    const auto smooth = [&vertices](const vertex_frames::Float3*, vertex_frames::Float3* normals,
                                    size_t n) {
        // Position and file normal, bit for bit (+0 for -0).
        std::map<std::array<uint32_t, 6>, std::vector<size_t>> alike;
        // Groups the vertices by three position words and three normal words. Comparing bits gives
        // the map a strict order even for NaN, which would break the ordering of float keys.
        for (size_t i = 0; i < n; ++i) {
            std::array<uint32_t, 6> key;
            for (int c = 0; c < 3; ++c) {
                key[size_t(c)] = std::bit_cast<uint32_t>(vertices[i].position[c] + 0.0f);
                key[size_t(c) + 3] = std::bit_cast<uint32_t>(vertices[i].normal[c] + 0.0f);
            }
            alike[key].push_back(i);
        }
        for (const auto& [key, group] : alike) {
            // A vertex that shares its key with no other keeps the normal computed for it.
            if (group.size() < 2) continue;
            vertex_frames::Float3 mean{0, 0, 0};
            // What is averaged is the newly computed normals; the file's normals only decide which
            // vertices belong together.
            for (size_t v : group)
                for (int c = 0; c < 3; ++c) mean[size_t(c)] += normals[v][size_t(c)];
            // Example: (1,0,0) and (0,1,0) give (0.5,0.5,0), whose length is about 0.71 and stays
            // so.
            for (float& c : mean) c /= float(group.size());  // not made unit again, as the game's
            for (size_t v : group) normals[v] = mean;
        }
    };
    ComputeVertexFrames(indices, vertices, 0, smooth);
}

// Has to run before ComputeFrames, which gets the same indices and vertices. With n vertices the
// highest index accepted is n - 1.
template <typename Index>
void CheckIndices(const std::vector<Index>& indices, size_t vertexCount, const std::string& where) {
    for (Index i : indices)
        if (i >= vertexCount)
            throw GLTFCostumeError({kBadPrimitive, where + ": index " + std::to_string(i) +
                                                       " past the " + std::to_string(vertexCount) +
                                                       " vertices"});
}

}  // namespace

namespace {
// Builds the one-line text for what(): "a" and "b" become "a / b". The separator depends on the
// text gathered so far, so empty lines at the start add nothing, while an empty line in the middle
// leaves two separators in a row.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += (out.empty() ? "" : " / ") + line;
    return out;
}
}  // namespace

// The base class is initialised before the member, so JoinLines still sees the full list before it
// is moved into `lines`.
GLTFCostumeError::GLTFCostumeError(std::vector<std::string> l)
    : std::runtime_error(JoinLines(l)), lines(std::move(l)) {}

// The two lambdas are matched to GltfFileAccess by position, the existence test first and the read
// second.
GltfFileAccess DiskFileAccess() {
    return {[](const std::string& path) { return platform::FileExists(path); },
            [](const std::string& path) {
                return platform::ReadWholeFile(platform::ResolvePath(path));
            }};
}

// Resolves the URI purely as text, without touching the disk, and returns an empty string for
// anything refused. With the folder "data/a", "tex/../b.bin" pushes "tex", pops it again and ends
// as "data/a/b.bin".
std::string CostumeFilePath(const std::string& folder, const std::string& uri) {
    const std::string path = platform::NormalizePath(uri);
    // An absolute path, a scheme (file:, http:) or a drive names something elsewhere.
    if (path.empty() || path[0] == '/' || path.find(':') != std::string::npos) return {};
    std::vector<std::string> parts;
    // `at` becomes one past the end after the last part, which ends the loop. A trailing slash
    // yields one more empty part, which is skipped.
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Refused as soon as the path climbs above the folder, even if later parts would lead
            // back into it, as in "../a/b.bin".
            if (parts.empty()) return {};  // above the folder
            parts.pop_back();
            continue;
        }
        // File functions that take C strings would stop at the NUL and open a different name from
        // the one checked here.
        if (part.find('\0') != std::string::npos) return {};
        parts.push_back(part);
    }
    // A URI such as "." or "tex/.." names the folder itself, not a file in it.
    if (parts.empty()) return {};
    std::string out = folder;
    // An empty folder, as for a costume file given without a directory, adds no leading slash, so
    // the result stays relative instead of turning into an absolute path.
    for (const std::string& part : parts) out += (out.empty() ? "" : "/") + part;
    return out;
}

// Accepts only base64 data URIs. On false the outputs may already have been changed: once the
// header is accepted the media type is set, and bytes decoded before a bad character stay in
// `bytes`.
bool DecodeDataUri(const std::string& uri, std::string& mediaType, std::vector<uint8_t>& bytes) {
    if (uri.compare(0, 5, "data:") != 0) return false;
    const size_t comma = uri.find(',');
    if (comma == std::string::npos) return false;
    const std::string header = uri.substr(5, comma - 5);
    constexpr std::string_view kBase64 = ";base64";
    if (header.size() < kBase64.size() ||
        header.compare(header.size() - kBase64.size(), kBase64.size(), kBase64) != 0)
        return false;
    // Cuts ";base64" and then any parameters: "image/png;charset=x;base64" becomes
    // "image/png;charset=x" and then "image/png".
    mediaType = header.substr(0, header.size() - kBase64.size());
    mediaType = mediaType.substr(0, mediaType.find(';'));
    bytes.clear();
    // Only an estimate to save reallocations; the vector grows if unpadded data needs a byte or
    // two more.
    bytes.reserve((uri.size() - comma) / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    size_t padding = 0;
    for (size_t i = comma + 1; i < uri.size(); ++i) {
        const char ch = uri[i];
        int v;
        // Takes the standard and the URL-safe alphabet alike, even mixed: '+' or '-' is 62, '/' or
        // '_' is 63. Any other character, white space included, ends the decoding with false.
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '+' || ch == '-')
            v = 62;
        else if (ch == '/' || ch == '_')
            v = 63;
        else if (ch == '=') {
            ++padding;
            continue;
        } else
            return false;
        if (padding) return false;  // data after the padding
        bits = (bits << 6) | uint32_t(v);
        if (++count == 4) {
            // Four characters of 6 bits make three bytes: "TWFu" has the values 19, 22, 5, 46,
            // which pack to 0x4D616E, the text "Man". The casts keep the low 8 bits of each shift.
            bytes.insert(bytes.end(), {uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)});
            bits = 0;
            count = 0;
        }
    }
    // One leftover character holds 6 bits, too few for a byte. Missing padding is accepted, since
    // only the leftover count decides how many bytes follow.
    if (count == 1 || padding > 2) return false;
    // Two characters carry 12 bits, of which the lowest 4 are filler: "TQ==" gives 19 * 64 + 16 =
    // 1232, and 1232 >> 4 is 77, the letter M.
    if (count == 2) bytes.push_back(uint8_t(bits >> 4));
    // Three characters carry 18 bits with 2 of filler, so "TWE=" yields the two bytes of "Ma".
    if (count == 3) bytes.insert(bytes.end(), {uint8_t(bits >> 10), uint8_t(bits >> 2)});
    return true;
}

// Returns a model that has passed the node check or throws; parser and tinygltf exceptions are
// turned into GLTFCostumeError, so callers see the same kind of failure with the path in it.
std::shared_ptr<tinygltf::Model> LoadGltf(const std::string& path, const GltfFileAccess& files) {
    auto model = std::make_shared<tinygltf::Model>();
    std::string err, warn;
    const auto text = files.read(path);
    if (!text) throw GLTFCostumeError({kLoadFailed, "cannot read the file", path});
    if (text->size() > UINT32_MAX) throw GLTFCostumeError({kLoadFailed, "too large", path});
    // The images come out of the document before tinygltf sees it: it would read their
    // files itself, from anywhere. The materials load them through our texture loader.
    nlohmann::json document;
    try {
        document = platform::ParseJson(
            std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    } catch (const std::exception& e) {
        throw GLTFCostumeError({kLoadFailed, e.what(), path});
    }
    nlohmann::json images;
    std::string stripped;
    // A document that is not an object skips this step and is left for tinygltf to reject.
    if (document.is_object() && document.contains("images")) {
        images = std::move(document["images"]);
        // Moving the value out leaves a null under the key, so the key itself has to be erased as
        // well.
        document.erase("images");
    }
    try {
        stripped = document.dump();
    } catch (const std::exception& e) {  // text that is not UTF-8
        throw GLTFCostumeError({kLoadFailed, e.what(), path});
    }
    // Frees the parsed tree before tinygltf builds its own from the dumped text.
    document = nullptr;
    // Buffer URIs are resolved against the directory of the glTF file: "data/a/body.gltf" gives
    // "data/a", and a bare file name gives an empty folder.
    LoadContext context{&files,
                        std::filesystem::path(platform::NormalizePath(path)).parent_path().string(),
                        {},
                        {}};
    tinygltf::TinyGLTF loader;
    // Filled by position: exists, expand, read, write, then the user data that each callback casts
    // back to LoadContext.
    tinygltf::FsCallbacks fs{&ExistsCallback, &ExpandCallback, &ReadCallback, &WriteCallback,
                             &context};
    loader.SetFsCallbacks(fs);
    loader.SetImageLoader(&KeepImageUndecoded, nullptr);
    bool ok = false;
    try {
        // The marker is passed as the base folder, which is how ExpandCallback later recognises
        // the costume's own URIs. If the call throws, ok stays false and the exception's text
        // replaces err.
        ok = loader.LoadASCIIFromString(model.get(), &err, &warn, stripped.data(),
                                        static_cast<unsigned int>(stripped.size()), kCostumeBase);
    } catch (const std::exception& e) {
        err = e.what();
    }
    // Logged whether or not the load succeeded; on failure the same URIs are also added to the
    // exception below.
    for (const std::string& uri : context.refused)
        platform::Log()->warn("glTF {}: the buffer {} lies outside the costume's folder; refused",
                              path, uri);
    if (!ok) {
        std::vector<std::string> lines = {kLoadFailed, err, path};
        for (const std::string& uri : context.refused)
            lines.push_back("outside the costume's folder: " + uri);
        throw GLTFCostumeError(std::move(lines));
    }
    // Put back in the original order, so the source index of each texture finds its image again.
    model->images = ImagesOf(images);
    // Comes last because it needs the parsed nodes; code that walks the tree afterwards may count
    // on it having no cycles and no shared children.
    CheckNodeHierarchy(*model, path);
    return model;
}

// Returns 0 for an unknown type. ResolveAccessor multiplies this by ComponentSize, so a single
// zero from either function is enough for it to refuse the accessor.
size_t ComponentCount(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR:
            return 1;
        case TINYGLTF_TYPE_VEC2:
            return 2;
        case TINYGLTF_TYPE_VEC3:
            return 3;
        case TINYGLTF_TYPE_VEC4:
        case TINYGLTF_TYPE_MAT2:
            return 4;
        case TINYGLTF_TYPE_MAT3:
            return 9;
        case TINYGLTF_TYPE_MAT4:
            return 16;
        default:
            return 0;
    }
}

size_t ComponentSize(int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        default:
            return 0;
    }
}

// Follows accessor, buffer view and buffer, checking each index and range on the way. On failure
// `out` is untouched and `why` holds a phrase that callers put after a name, as in "POSITION
// accessor 7 is sparse".
bool ResolveAccessor(const tinygltf::Model& model, int index, AccessorData& out, std::string& why) {
    if (index < 0 || size_t(index) >= model.accessors.size()) {
        why = "names accessor " + std::to_string(index) + " of " +
              std::to_string(model.accessors.size());
        return false;
    }
    const tinygltf::Accessor& a = model.accessors[size_t(index)];
    const std::string self = "accessor " + std::to_string(index);
    // A sparse accessor replaces some elements from a second list, which a single pointer with a
    // stride cannot express.
    if (a.sparse.isSparse) {
        why = self + " is sparse";
        return false;
    }
    const size_t element = ComponentCount(a.type) * ComponentSize(a.componentType);
    if (element == 0) {
        why = self + " has an unknown type or component type";
        return false;
    }
    if (a.bufferView < 0 || size_t(a.bufferView) >= model.bufferViews.size()) {
        why = self + " names buffer view " + std::to_string(a.bufferView) + " of " +
              std::to_string(model.bufferViews.size());
        return false;
    }
    const tinygltf::BufferView& v = model.bufferViews[size_t(a.bufferView)];
    if (v.buffer < 0 || size_t(v.buffer) >= model.buffers.size()) {
        why = self + ": its view names buffer " + std::to_string(v.buffer) + " of " +
              std::to_string(model.buffers.size());
        return false;
    }
    const std::vector<unsigned char>& data = model.buffers[size_t(v.buffer)].data;
    // Written as a subtraction because offset + length could wrap around for huge values. The
    // first half ensures that size - offset does not go below zero.
    if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset) {
        why = self + ": its view (offset " + std::to_string(v.byteOffset) + ", length " +
              std::to_string(v.byteLength) + ") reaches past its buffer of " +
              std::to_string(data.size()) + " bytes";
        return false;
    }
    // A stride of 0 means that the elements follow each other without gaps.
    const size_t stride = v.byteStride ? v.byteStride : element;
    if (stride < element) {
        why =
            self + ": its view's stride " + std::to_string(stride) + " is smaller than an element";
        return false;
    }
    // The last element must end inside the view: offset + stride (count - 1) + element.
    const size_t count = a.count;
    // Example: a view of 100 bytes, offset 4, element 12, stride 16. The room is 96 and (96 - 12)
    // / 16 = 5, so up to 6 elements fit, the last ending at byte 96. Dividing instead of
    // multiplying keeps a huge count from overflowing. With no elements only the offset is
    // checked.
    bool inside = a.byteOffset <= v.byteLength;
    if (inside && count > 0) {
        const size_t room = v.byteLength - a.byteOffset;
        inside = room >= element && (count - 1) <= (room - element) / stride;
    }
    if (!inside) {
        why = self + " (offset " + std::to_string(a.byteOffset) + ", " + std::to_string(count) +
              " elements) reaches past its view of " + std::to_string(v.byteLength) + " bytes";
        return false;
    }
    // Points straight into the model's buffer and is valid only as long as that buffer is neither
    // changed nor freed.
    out.first = data.data() + v.byteOffset + a.byteOffset;
    out.count = count;
    out.stride = stride;
    out.componentType = a.componentType;
    out.type = a.type;
    out.normalized = a.normalized;
    out.elementSize = element;
    return true;
}

// Returns nullopt for a primitive that is not drawn and throws for one that is broken. An empty
// jointRemap keeps the file's joint numbers. The mesh and primitive numbers go through at(), so a
// wrong one raises std::out_of_range instead of GLTFCostumeError.
std::optional<PrimitiveGeometry> ReadPrimitive(const tinygltf::Model& model, int mesh,
                                               int primitive, const std::string& path,
                                               size_t jointCount,
                                               const std::map<int, int>& jointRemap) {
    const std::string where = Where(path, mesh, primitive);
    const tinygltf::Primitive& p = model.meshes.at(size_t(mesh)).primitives.at(size_t(primitive));
    if (p.indices < 0) {
        platform::Log()->warn("{}: no indices, not drawn", where);
        return std::nullopt;
    }
    // A mode of -1, tinygltf's value for one not set, counts as triangles, which is glTF's
    // default.
    if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) {
        platform::Log()->warn("{}: mode {} is not a triangle list, not drawn", where, p.mode);
        return std::nullopt;
    }
    if (p.material < 0) throw GLTFCostumeError({kNoMaterial, where});
    if (size_t(p.material) >= model.materials.size())
        throw GLTFCostumeError({kNoMaterial, where + ": material " + std::to_string(p.material) +
                                                 " of " + std::to_string(model.materials.size())});

    const Attribute position(model, p, "POSITION", where), normal(model, p, "NORMAL", where),
        uv0(model, p, "TEXCOORD_0", where), uv1(model, p, "TEXCOORD_1", where),
        joints(model, p, "JOINTS_0", where), weights(model, p, "WEIGHTS_0", where);
    // NORMAL and TEXCOORD_1 are left out because they are optional; without them the fields keep
    // the values of a fresh CharacterVertex.
    for (const Attribute* a : {&position, &uv0, &joints, &weights}) a->Require();
    // POSITION sets the vertex count that every other attribute is held to.
    const size_t n = position.Data().count;
    if (n == 0) position.Fail("has no elements");
    constexpr int kFloat = TINYGLTF_COMPONENT_TYPE_FLOAT;
    constexpr int kU8 = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    constexpr int kU16 = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    position.Check(TINYGLTF_TYPE_VEC3, {kFloat}, false, n);
    normal.Check(TINYGLTF_TYPE_VEC3, {kFloat}, false, n);
    uv0.Check(TINYGLTF_TYPE_VEC2, {kFloat, kU8, kU16}, true, n);
    uv1.Check(TINYGLTF_TYPE_VEC2, {kFloat, kU8, kU16}, true, n);
    weights.Check(TINYGLTF_TYPE_VEC4, {kFloat, kU8, kU16}, true, n);
    // Type and component type are tested ahead of Check so that each gets its own message; for the
    // joints, Check then only has the element count left to compare.
    if (joints.Data().type != TINYGLTF_TYPE_VEC4) throw GLTFCostumeError({kJointNotVec4, where});
    if (joints.Data().componentType != kU8 && joints.Data().componentType != kU16)
        throw GLTFCostumeError({kJointComponent, where});
    joints.Check(TINYGLTF_TYPE_VEC4, {kU8, kU16}, false, n);
    // Normalised joints would be read as fractions: joint 3 stored in a byte would become about
    // 0.012 and be cut to 0.
    if (joints.Data().normalized) joints.Fail("is normalized");

    PrimitiveGeometry g;
    g.vertices.resize(n);
    for (size_t i = 0; i < n; ++i) {
        CharacterVertex& v = g.vertices[i];
        for (int c = 0; c < 3; ++c) {
            v.position[c] = position.Get(i, c);
            if (normal.Present()) v.normal[c] = normal.Get(i, c);
        }
        for (int c = 0; c < 2; ++c) {
            v.texcoord0[c] = uv0.Get(i, c);
            if (uv1.Present()) v.texcoord1[c] = uv1.Get(i, c);
        }
        for (int c = 0; c < 4; ++c) {
            v.weight[c] = weights.Get(i, c);
            const float j = joints.Get(i, c);  // an unsigned integer of at most 16 bits
            // Compares the file's own joint number, before any remapping, and does so for all four
            // slots, even those with zero weight. The detour through float loses nothing, since
            // floats hold integers exactly up to 2^24.
            if (size_t(j) >= jointCount)
                joints.Fail("names joint " + std::to_string(size_t(j)) + " of " +
                            std::to_string(jointCount) + " at vertex " + std::to_string(i));
            uint16_t bone = uint16_t(j);
            if (!jointRemap.empty()) {
                // A joint that is not in the map falls back to bone 0: with the map {5 -> 2},
                // joint 5 becomes 2 and joint 6 becomes 0.
                auto it = jointRemap.find(bone);
                bone = it == jointRemap.end() ? 0 : uint16_t(it->second);
            }
            v.boneNo[c] = bone;
        }
    }

    AccessorData indices;
    std::string why;
    if (!ResolveAccessor(model, p.indices, indices, why))
        throw GLTFCostumeError({kBadPrimitive, where + ": indices " + why});
    // ReadIndex treats every other type as 32 bits wide, so unsupported ones have to be stopped
    // here.
    if (indices.type != TINYGLTF_TYPE_SCALAR ||
        (indices.componentType != kU8 && indices.componentType != kU16 &&
         indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
        throw GLTFCostumeError(
            {kBadPrimitive, where + ": indices of type " + std::to_string(indices.type) +
                                " and component type " + std::to_string(indices.componentType)});
    // Only one of the two index lists gets filled, and this flag tells which. 8 bit indices are
    // widened into the 16 bit list.
    g.wideIndices = indices.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    for (size_t i = 0; i < indices.count; ++i) {
        const uint32_t index = ReadIndex(indices.first + i * indices.stride, indices.componentType);
        if (g.wideIndices)
            g.indices32.push_back(index);
        else
            g.indices16.push_back(uint16_t(index));
    }
    if (g.wideIndices) {
        CheckIndices(g.indices32, n, where);
        ComputeFrames(g.indices32, g.vertices);
    } else {
        CheckIndices(g.indices16, n, where);
        ComputeFrames(g.indices16, g.vertices);
    }
    return g;
}

// Returns a reference into the model, which must outlive it. Every joint of the skin is checked
// here, so callers can use its entries as node indices directly.
const tinygltf::Skin& FirstSkin(const tinygltf::Model& model, const std::string& path) {
    if (model.skins.empty()) throw GLTFCostumeError({kNoSkin, path});
    if (model.skins.size() > 1) {
        platform::Log()->warn(kManySkins);
        platform::Log()->warn(path);
    }
    const tinygltf::Skin& skin = model.skins[0];
    for (int node : skin.joints)
        if (node < 0 || size_t(node) >= model.nodes.size())
            throw GLTFCostumeError({kNoSkin, path,
                                    "joint node " + std::to_string(node) + " of " +
                                        std::to_string(model.nodes.size())});
    return skin;
}

// Gives 0 for a model without a skin; passed on to ReadPrimitive as jointCount, that refuses any
// joint number.
size_t JointCount(const tinygltf::Model& model) {
    return model.skins.empty() ? 0 : model.skins[0].joints.size();
}

// Reverses the skin's joint list: with five nodes and the joints {4, 2} the table is {-1, -1, 1,
// -1, 0}. Nodes that are not joints keep -1, and if a node is listed twice the later joint wins.
std::vector<int> NodeToJoint(const tinygltf::Model& model) {
    std::vector<int> table(model.nodes.size(), -1);
    if (model.skins.empty()) return table;
    const std::vector<int>& joints = model.skins[0].joints;
    for (size_t j = 0; j < joints.size(); ++j)
        if (joints[j] >= 0 && size_t(joints[j]) < table.size()) table[size_t(joints[j])] = int(j);
    return table;
}

std::vector<platform::Matrix> ReadInverseBindMatrices(const tinygltf::Model& model,
                                                      const tinygltf::Skin& skin,
                                                      const std::string& path) {
    const size_t n = skin.joints.size();
    // glTF defines missing inverse bind matrices as identity, one for each joint.
    if (skin.inverseBindMatrices < 0)
        return std::vector<platform::Matrix>(n, platform::Matrix::Identity());
    AccessorData data;
    std::string why;
    if (!ResolveAccessor(model, skin.inverseBindMatrices, data, why))
        throw GLTFCostumeError({kBadPrimitive, path + ": inverse bind matrices " + why});
    if (data.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
        throw GLTFCostumeError({kInverseBindNotFloat, path});
    if (data.type != TINYGLTF_TYPE_MAT4) throw GLTFCostumeError({kInverseBindNotMat4, path});
    // Surplus matrices are tolerated and ignored; too few would make the copy below read past the
    // accessor.
    if (data.count < n)
        throw GLTFCostumeError({kBadPrimitive, path + ": " + std::to_string(data.count) +
                                                   " inverse bind matrices for " +
                                                   std::to_string(n) + " joints"});
    // The 64 bytes copied per joint are one MAT4 of floats, 16 times 4 bytes, the element size
    // that ResolveAccessor measured; the source advances by the stride, which may be larger.
    std::vector<platform::Matrix> out(n);
    // glTF stores column vectors column by column: the same 16 floats are our row-vector
    // matrix row by row.
    for (size_t k = 0; k < n; ++k) std::memcpy(out[k].m, data.first + k * data.stride, 64);
    return out;
}

// The result is an identity matrix with only row 3 filled in. For a bind pose made of a rotation
// followed by a move to p, that row comes out as -p.
platform::Matrix InverseBindTranslation(const platform::Matrix& m) {
    // Rows 0-2 are the scaled rotation; normalising them leaves the rotation R, and the
    // translation t becomes t x R^-1.
    platform::Matrix r = platform::Matrix::Identity();
    for (int i = 0; i < 3; ++i) {
        const float len =
            std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
        // Written as a negated comparison so that NaN is caught as well. Such a row keeps its
        // identity values instead of being divided by nearly zero.
        if (!(len > 1e-12f) || !std::isfinite(len)) continue;
        for (int c = 0; c < 3; ++c) r.m[i][c] = m.m[i][c] / len;
    }
    const platform::Matrix inverse = platform::MatrixInverse(nullptr, r);
    platform::Matrix out = platform::Matrix::Identity();
    // Example: with the rows (0,1,0), (-1,0,0), (0,0,1) and t = (0,5,0), the inverse has (1,0,0)
    // as its second row, so the result is (5,0,0).
    for (int c = 0; c < 3; ++c) {
        float t = 0;
        for (int k = 0; k < 3; ++k) t += m.m[3][k] * inverse.m[k][c];
        // If the rows do not form an invertible matrix the sum may not be finite; zero keeps NaN
        // and infinity out of the bones.
        out.m[3][c] = std::isfinite(t) ? t : 0.0f;
    }
    return out;
}

// tinygltf leaves the list empty when the file gives no translation, and that counts as zero,
// glTF's default.
std::array<float, 3> NodeTranslation(const tinygltf::Node& node) {
    if (node.translation.size() < 3) return {0, 0, 0};
    return {float(node.translation[0]), float(node.translation[1]), float(node.translation[2])};
}

// Groups the skin's joints into chains by node name, then translates joint numbers into bone
// numbers through boneOfJoint. A model without a skin has no chains.
std::vector<PhysChainGroup> ParsePhysChains(const tinygltf::Model& model,
                                            const std::function<int(int joint)>& boneOfJoint) {
    if (model.skins.empty()) return {};
    std::vector<std::string> names;
    // Position in this list is the joint number that the grouping hands back, so a joint with a
    // bad node gets an empty name instead of being left out.
    for (int node : model.skins[0].joints)
        names.push_back(node >= 0 && size_t(node) < model.nodes.size()
                            ? model.nodes[size_t(node)].name
                            : std::string());
    std::vector<PhysChainGroup> groups;
    for (const auto& named : physics::GroupNamedChains(names)) {
        PhysChainGroup group;
        for (const auto& joints : named.strands) {
            std::vector<int> strand;
            // A negative bone drops the joint, and its neighbours close up: joints 7, 8, 9 without
            // a bone for 8 leave the bones of 7 and 9 next to each other.
            for (int joint : joints)
                if (const int bone = boneOfJoint(joint); bone >= 0) strand.push_back(bone);
            // Strands and groups left without bones are dropped, so the result holds no empty
            // lists, but its positions may differ from those of the named groups.
            if (!strand.empty()) group.push_back(std::move(strand));
        }
        if (!group.empty()) groups.push_back(std::move(group));
    }
    return groups;
}

// Takes two steps, from the texture to its source index and from there to the image, and gives
// null if either is out of range. The pointer leads into model.images and is lost if that list is
// replaced.
const tinygltf::Image* ImageOfTexture(const tinygltf::Model& model, int textureIndex) {
    if (textureIndex < 0 || size_t(textureIndex) >= model.textures.size()) return nullptr;
    const int source = model.textures[size_t(textureIndex)].source;
    if (source < 0 || size_t(source) >= model.images.size()) return nullptr;
    return &model.images[size_t(source)];
}

// Built from the image's URI, not its name field; a texture without a valid image gives an empty
// string.
std::string TextureImageName(const tinygltf::Model& model, int textureIndex) {
    const tinygltf::Image* image = ImageOfTexture(model, textureIndex);
    return image ? platform::UrlDecodeToAnsi(image->uri) : std::string();
}

// Elements after the third are ignored and the values are not clamped. On false, rgb may be partly
// overwritten: [1, 0.5, "x"] has already set the first two components when the third one fails.
bool ReadOutlineColor(const tinygltf::Value& extras, std::array<float, 3>& rgb) {
    if (!extras.IsObject() || !extras.Has("outlineColor")) return false;
    const tinygltf::Value& color = extras.Get("outlineColor");
    if (!color.IsArray() || color.ArrayLen() < 3) return false;
    for (int c = 0; c < 3; ++c) {
        const tinygltf::Value& v = color.Get(c);
        if (!v.IsNumber()) return false;
        rgb[size_t(c)] = float(v.GetNumberAsDouble());
    }
    return true;
}

}  // namespace VYNHostGirl
