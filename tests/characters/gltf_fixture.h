#pragma once
// glTF costume files made by the demo data writer, kept in memory or written to the test's
// working directory.
#include <map>
#include <string>

#include "characters/gltf_reader.h"
#include "demodata/gltf_writer.h"

namespace vyn_test {

// Files in memory, for the reader alone.
class MemoryFiles {
public:
    void Put(const std::string& path, const std::string& bytes) { files_[path] = bytes; }
    // `name`.gltf and its buffer, with the document changed by `edit` first.
    template <typename Edit>
    std::string PutGltf(const std::string& name, const demodata::GltfDesc& desc, Edit&& edit) {
        demodata::GltfFiles f = demodata::WriteGltf(desc);
        edit(f.document);
        Put(name + ".gltf", f.document.dump());
        if (!desc.bufferUri.empty())
            Put(desc.bufferUri, std::string(f.buffer.begin(), f.buffer.end()));
        return name + ".gltf";
    }
    std::string PutGltf(const std::string& name, const demodata::GltfDesc& desc) {
        return PutGltf(name, desc, [](nlohmann::ordered_json&) {});
    }
    VYNHostGirl::GltfFileAccess Access() const {
        return {[this](const std::string& p) { return files_.count(p) > 0; },
                [this](const std::string& p) -> std::optional<std::vector<uint8_t>> {
                    auto it = files_.find(p);
                    if (it == files_.end()) return std::nullopt;
                    return std::vector<uint8_t>(it->second.begin(), it->second.end());
                }};
    }

private:
    std::map<std::string, std::string> files_;
};

// A skeleton of named joints in a chain under the first, one node each (joint k = node k),
// each one unit above its parent, and a mesh node after them.
inline demodata::GltfDesc ChainSkeleton(const std::vector<std::string>& names) {
    demodata::GltfDesc d;
    for (size_t k = 0; k < names.size(); ++k) {
        d.nodes.push_back({names[k], {0, k ? 1.0f : 0.0f, 0}, {}, -1});
        if (k) d.nodes[k - 1].children.push_back(int(k));
        d.joints.push_back(int(k));
    }
    d.nodes.push_back({"mesh", {0, 0, 0}, {}, 0});
    return d;
}

// One box on joint `joint` as primitive of the first mesh, with material 0.
inline demodata::GltfPrimitiveDesc BoxPrimitive(uint16_t joint, int indexType = demodata::kGltfU16,
                                                float size = 0.5f) {
    demodata::GltfPrimitiveDesc p;
    p.indexType = indexType;
    demodata::AddGltfBox(p, {0, float(joint), 0}, {size, size, size}, joint);
    return p;
}

}  // namespace vyn_test
