/*
 * Turns a description of meshes, joints, nodes and materials into a glTF 2.0 document with its
 * binary buffer, and also writes PNG images and box geometry to go with it. Builder appends
 * vertex, index and matrix bytes to one shared buffer, and each append records a buffer view and
 * an accessor whose array index is what the JSON refers to. The buffer's length and contents enter
 * the document last, once nothing more is added. The PNG writer is independent of this and stores
 * its pixels uncompressed, so it needs no compression library.
 */
#include "demodata/gltf_writer.h"

#include <cstring>
#include <map>

namespace demodata {

using nlohmann::ordered_json;

namespace {

template <typename T>
void Append(Bytes& out, T value) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));  // glTF buffers are little-endian, as this host
    out.insert(out.end(), b, b + sizeof(T));
}

// Three bytes become four digits of six bits each, and a short last group is filled up with '='.
// The single byte 0x01 gives "AQ==", and empty input gives an empty string.
std::string Base64(const Bytes& bytes) {
    static const char* const kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

size_t ComponentBytes(int type) {
    return type == kGltfU8 ? 1 : type == kGltfU16 ? 2 : 4;
}

// Holds a reference to the description, which must outlive it. Build appends to the buffer, views
// and accessors without clearing them, so one Builder serves for one document.
class Builder {
public:
    explicit Builder(const GltfDesc& d) : desc_(d) {}

    // A view holding `data` after the accessor padding; returns its index.
    int View(const Bytes& data, size_t stride, int target) {
        while (buffer_.size() % 4) buffer_.push_back(0);
        // The view's offset is taken after this padding but before the accessor padding, which
        // counts as part of the view. With 10 bytes in the buffer, viewPadding 4, accessorOffset 8
        // and 12 bytes of data, the view starts at 16, is 20 bytes long and has its data at 24.
        buffer_.insert(buffer_.end(), desc_.viewPadding, 0);
        ordered_json v = {{"buffer", 0},
                          {"byteOffset", buffer_.size()},
                          {"byteLength", desc_.accessorOffset + data.size()}};
        if (stride) v["byteStride"] = stride;
        if (target) v["target"] = target;
        buffer_.insert(buffer_.end(), desc_.accessorOffset, 0);
        buffer_.insert(buffer_.end(), data.begin(), data.end());
        views_.push_back(v);
        return int(views_.size() - 1);
    }
    int Accessor(int view, size_t offset, int componentType, size_t count, const char* type,
                 bool normalized = false) {
        // Repeats the accessorOffset that View put ahead of the data, so that `offset` can count
        // from the first data byte.
        ordered_json a = {{"bufferView", view},
                          {"byteOffset", desc_.accessorOffset + offset},
                          {"componentType", componentType},
                          {"count", count},
                          {"type", type}};
        if (normalized) a["normalized"] = true;
        accessors_.push_back(a);
        return int(accessors_.size() - 1);
    }
    ordered_json& LastAccessor() { return accessors_.back(); }

    ordered_json Primitive(const GltfPrimitiveDesc& p) {
        struct Attr {
            const char* name;
            const char* type;
            int componentType;
            size_t size;
        };
        // The order here is also the byte order within an interleaved vertex. Each size must match
        // what `element` writes for that name, as the offsets and the stride are computed from it.
        std::vector<Attr> attrs = {{"POSITION", "VEC3", kGltfFloat, 12},
                                   {"NORMAL", "VEC3", kGltfFloat, 12},
                                   {"TEXCOORD_0", "VEC2", kGltfFloat, 8}};
        if (p.texcoord1) attrs.push_back({"TEXCOORD_1", "VEC2", kGltfFloat, 8});
        attrs.push_back({"JOINTS_0", "VEC4", p.jointType, 4 * ComponentBytes(p.jointType)});
        attrs.push_back({"WEIGHTS_0", "VEC4", kGltfFloat, 16});
        auto element = [&](const GltfVertex& v, const std::string& name, Bytes& out) {
            if (name == "POSITION")
                for (float f : v.position) Append(out, f);
            else if (name == "NORMAL")
                for (float f : v.normal) Append(out, f);
            else if (name == "TEXCOORD_0")
                for (float f : v.uv0) Append(out, f);
            else if (name == "TEXCOORD_1")
                for (float f : v.uv1) Append(out, f);
            else if (name == "JOINTS_0")
                for (uint16_t j : v.joints)
                    p.jointType == kGltfU8 ? Append(out, uint8_t(j)) : Append(out, j);
            else
                for (float f : v.weights) Append(out, f);
            while (out.size() % 4) out.push_back(0);  // elements start on 4 bytes
        };
        ordered_json attributes = ordered_json::object();
        const size_t n = p.vertices.size();
        if (desc_.interleaved) {
            size_t stride = 0;
            std::vector<size_t> offsets;
            // Offsets are running sums of the sizes rounded up to 4. With 8-bit joints and no
            // second UV set they are 0, 12, 24, 32 and 36 with a stride of 52; 16-bit joints and a
            // second UV set make the stride 64.
            for (const Attr& a : attrs) offsets.push_back(stride), stride += (a.size + 3) / 4 * 4;
            Bytes data;
            for (const GltfVertex& v : p.vertices)
                for (const Attr& a : attrs) element(v, a.name, data);
            const int view = View(data, stride, 34962);
            for (size_t k = 0; k < attrs.size(); ++k)
                attributes[attrs[k].name] =
                    Accessor(view, offsets[k], attrs[k].componentType, n, attrs[k].type);
        } else {
            // Here each attribute gets a tightly packed view of its own, so no stride is written.
            for (const Attr& a : attrs) {
                Bytes data;
                for (const GltfVertex& v : p.vertices) element(v, a.name, data);
                attributes[a.name] = Accessor(View(data, 0, 34962), 0, a.componentType, n, a.type);
            }
        }
        // POSITION carries its bounds, as glTF asks.
        std::array<float, 3> lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (const GltfVertex& v : p.vertices)
            for (int c = 0; c < 3; ++c)
                lo[c] = std::min(lo[c], v.position[c]), hi[c] = std::max(hi[c], v.position[c]);
        // Without vertices the bounds would still be the 1e30 start values, so they are left out.
        // `pos` points into accessors_ and has to be used before the index accessor below is
        // added, as that can move the elements.
        if (n) {
            ordered_json& pos = accessors_[size_t(attributes["POSITION"].get<int>())];
            pos["min"] = lo;
            pos["max"] = hi;
        }
        Bytes indices;
        // Indices are cut to the chosen type without a check, so an 8-bit primitive must stay
        // below vertex 256. They are packed without gaps; three 8-bit indices leave the buffer one
        // byte short of a multiple of 4, which the next View call fills.
        for (uint32_t i : p.indices) {
            if (p.indexType == kGltfU8)
                Append(indices, uint8_t(i));
            else if (p.indexType == kGltfU16)
                Append(indices, uint16_t(i));
            else
                Append(indices, i);
        }
        const int indexAccessor =
            Accessor(View(indices, 0, 34963), 0, p.indexType, p.indices.size(), "SCALAR");
        return {{"attributes", attributes},
                {"indices", indexAccessor},
                {"material", p.material},
                {"mode", 4}};
    }

    GltfFiles Build() {
        ordered_json doc;
        doc["asset"] = {{"version", "2.0"}, {"generator", "vyn demodata"}};
        ordered_json meshes = ordered_json::array();
        for (const auto& mesh : desc_.meshes) {
            ordered_json primitives = ordered_json::array();
            for (const auto& p : mesh) primitives.push_back(Primitive(p));
            meshes.push_back({{"primitives", primitives}});
        }
        ordered_json skins = ordered_json::array();
        if (!desc_.joints.empty()) {
            const auto rest = GltfRestPositions(desc_);
            Bytes matrices;
            // Given matrices are used first, and joints beyond the end of that list get one
            // derived from the rest pose. That pose has translations only, so the inverse is the
            // negated position in elements 12 to 14, where column-major glTF keeps the
            // translation. Each joint must be a valid node index.
            for (size_t k = 0; k < desc_.joints.size(); ++k) {
                std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                if (k < desc_.inverseBinds.size()) {
                    m = desc_.inverseBinds[k];
                } else {
                    const auto& r = rest[size_t(desc_.joints[k])];
                    m[12] = -r[0], m[13] = -r[1], m[14] = -r[2];
                }
                for (float f : m) Append(matrices, f);
            }
            const int view = View(matrices, 0, 0);
            skins.push_back({{"joints", desc_.joints},
                             {"inverseBindMatrices",
                              Accessor(view, 0, kGltfFloat, desc_.joints.size(), "MAT4")}});
        }
        ordered_json nodes = ordered_json::array();
        // Nodes that no other node lists as a child become the roots of the scene. This is known
        // only after the whole loop, since a parent may come after its children.
        std::vector<bool> isChild(desc_.nodes.size(), false);
        for (const GltfNodeDesc& n : desc_.nodes) {
            ordered_json node = {{"name", n.name}};
            if (n.translation != std::array<float, 3>{0, 0, 0}) node["translation"] = n.translation;
            if (!n.children.empty()) node["children"] = n.children;
            for (int c : n.children)
                if (c >= 0 && size_t(c) < isChild.size()) isChild[size_t(c)] = true;
            if (n.mesh >= 0) {
                node["mesh"] = n.mesh;
                if (!desc_.joints.empty()) node["skin"] = 0;
            }
            nodes.push_back(node);
        }
        ordered_json roots = ordered_json::array();
        for (size_t i = 0; i < isChild.size(); ++i)
            if (!isChild[i]) roots.push_back(i);
        ordered_json images = ordered_json::array(), textures = ordered_json::array(),
                     materials = ordered_json::array();
        std::map<std::string, int> textureOf;
        // Each distinct URI gets one image and one texture, so materials that name the same file
        // share a texture index.
        auto texture = [&](const std::string& uri) {
            auto it = textureOf.find(uri);
            if (it != textureOf.end()) return it->second;
            images.push_back({{"uri", uri}});
            textures.push_back({{"source", images.size() - 1}});
            return textureOf[uri] = int(textures.size() - 1);
        };
        for (const GltfMaterialDesc& m : desc_.materials) {
            ordered_json material = {{"name", "material" + std::to_string(materials.size())}};
            ordered_json pbr = {{"metallicFactor", 0.0}};
            if (!m.baseImage.empty()) pbr["baseColorTexture"] = {{"index", texture(m.baseImage)}};
            material["pbrMetallicRoughness"] = pbr;
            if (!m.normalImage.empty())
                material["normalTexture"] = {{"index", texture(m.normalImage)}};
            if (!m.extras.is_null()) material["extras"] = m.extras;
            materials.push_back(material);
        }
        GltfFiles files;
        // Meshes and skins must have been built by now, as they are what fills the buffer. Without
        // a bufferUri the bytes are embedded as base64 and files.buffer stays untouched; otherwise
        // the caller gets them there, to be stored under that name.
        ordered_json buffer = {{"byteLength", buffer_.size()}};
        if (desc_.bufferUri.empty()) {
            buffer["uri"] = "data:application/octet-stream;base64," + Base64(buffer_);
        } else {
            buffer["uri"] = desc_.bufferUri;
            files.buffer = buffer_;
        }
        doc["scene"] = 0;
        doc["scenes"] = ordered_json::array({{{"nodes", roots}}});
        doc["nodes"] = nodes;
        doc["meshes"] = meshes;
        if (!skins.empty()) doc["skins"] = skins;
        doc["materials"] = materials;
        if (!textures.empty()) doc["textures"] = textures;
        if (!images.empty()) doc["images"] = images;
        doc["accessors"] = accessors_;
        doc["bufferViews"] = views_;
        doc["buffers"] = ordered_json::array({buffer});
        files.document = std::move(doc);
        return files;
    }

private:
    const GltfDesc& desc_;
    Bytes buffer_;
    ordered_json views_ = ordered_json::array(), accessors_ = ordered_json::array();
};

// The CRC-32 that PNG uses, one bit at a time. Subtracting the low bit from 0 gives a mask of all
// ones or all zeros, so the polynomial is applied only when that bit is set. The inversions at
// both ends cancel out if an earlier result is passed as `crc`, which continues the sum over
// further data.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PngChunk(Bytes& out, const char* type, const Bytes& data) {
    BeWriter w;
    w.U32(uint32_t(data.size())).Text(type).Raw(data);
    // The checksum covers type and data but not the length, hence the skip of 4 bytes.
    w.U32(Crc32(w.bytes.data() + 4, w.bytes.size() - 4));
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
}

}  // namespace

GltfFiles WriteGltf(const GltfDesc& desc) {
    return Builder(desc).Build();
}

// Adds up translations from each node to its root, so a node at y 0.5 under a parent at y 1 rests
// at 1.5. Child indices out of range are ignored, and if two nodes list the same child, the later
// one counts as its parent. The step limit ends the walk if the children form a loop.
std::vector<std::array<float, 3>> GltfRestPositions(const GltfDesc& desc) {
    std::vector<int> parent(desc.nodes.size(), -1);
    for (size_t i = 0; i < desc.nodes.size(); ++i)
        for (int c : desc.nodes[i].children)
            if (c >= 0 && size_t(c) < parent.size()) parent[size_t(c)] = int(i);
    std::vector<std::array<float, 3>> rest(desc.nodes.size());
    for (size_t i = 0; i < desc.nodes.size(); ++i) {
        std::array<float, 3> p{0, 0, 0};
        size_t steps = 0;
        for (int n = int(i); n >= 0 && steps <= desc.nodes.size(); n = parent[size_t(n)], ++steps)
            for (int c = 0; c < 3; ++c) p[c] += desc.nodes[size_t(n)].translation[c];
        rest[i] = p;
    }
    return rest;
}

// Expects width * height texels with red in the lowest byte and alpha in the highest: 0xFF0000FF
// is opaque red and is written as FF 00 00 FF.
Bytes WritePng(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    BeWriter header;
    header.U32(width).U32(height).U8(8).U8(6).U8(0).U8(0).U8(0);  // 8-bit RGBA
    PngChunk(out, "IHDR", header.bytes);
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t t = texels[size_t(y) * width + x];
            raw.insert(raw.end(),
                       {uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(t >> 24)});
        }
    }
    // zlib stream of stored blocks, then the Adler-32 of the raw bytes.
    Bytes z = {0x78, 0x01};
    // A stored block has a 16-bit length, so longer data is split: 70000 bytes become blocks of
    // 65535 and 4465. Each block starts with its last-block flag, the length and the length's
    // complement. The exit test comes after the write, so empty data still gets the one final
    // block the stream needs.
    for (size_t at = 0;;) {
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        const bool last = at + n == raw.size();
        z.insert(z.end(),
                 {uint8_t(last), uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        at += n;
        if (last) break;
    }
    uint32_t a = 1, b = 0;
    // Taking the remainder at each byte keeps both sums below 65521, so b fits the upper half of
    // the result. A single zero byte gives 0x00010001.
    for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
    BeWriter adler;
    adler.U32((b << 16) | a);
    z.insert(z.end(), adler.bytes.begin(), adler.bytes.end());
    PngChunk(out, "IDAT", z);
    PngChunk(out, "IEND", {});
    return out;
}

// Appends a box with centre c and half extents h, bound fully to one joint. Faces share no
// vertices, since each needs its own normal and UVs, so a box adds 24 vertices and 36 indices.
// Indices start from the vertices already present, which lets several boxes go into one primitive;
// with 8-bit indices ten of them fit.
void AddGltfBox(GltfPrimitiveDesc& p, std::array<float, 3> c, std::array<float, 3> h,
                uint16_t joint) {
    // Each face: its normal axis and sign, and the two axes across it.
    struct Face {
        int axis;
        float sign;
        int u, v;
    };
    static const Face kFaces[] = {{0, 1, 2, 1},  {0, -1, 2, 1}, {1, 1, 0, 2},
                                  {1, -1, 0, 2}, {2, 1, 0, 1},  {2, -1, 0, 1}};
    for (const Face& f : kFaces) {
        const auto first = uint32_t(p.vertices.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& k : corners) {
            GltfVertex v;
            v.position = c;
            v.position[f.axis] += f.sign * h[f.axis];
            v.position[f.u] += k[0] * h[f.u];
            v.position[f.v] += k[1] * h[f.v];
            v.normal = {0, 0, 0};
            v.normal[f.axis] = f.sign;
            // The v coordinate runs downwards, as in glTF images: corner (-1, -1) gets (0, 1) and
            // corner (1, 1) gets (1, 0).
            v.uv0 = {(k[0] + 1) / 2, (1 - k[1]) / 2};
            v.joints = {joint, 0, 0, 0};
            v.weights = {1, 0, 0, 0};
            p.vertices.push_back(v);
        }
        // The corners run counter-clockwise seen from outside when u x v points outwards;
        // the triangles are wound counter-clockwise seen from outside either way, as glTF
        // front faces are.
        const bool counterClockwise = (f.axis == 2 ? f.sign : -f.sign) > 0;
        // For the +x face u is z and v is y, and z cross y points to -x, into the box, so the
        // second order is used. For the +z face x cross y points outwards, and the corners are
        // taken as they come.
        if (counterClockwise)
            p.indices.insert(p.indices.end(),
                             {first, first + 1, first + 2, first, first + 2, first + 3});
        else
            p.indices.insert(p.indices.end(),
                             {first, first + 2, first + 1, first, first + 3, first + 2});
    }
}

}  // namespace demodata
