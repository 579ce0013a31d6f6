/*
 * Reads an accessory's container tree into counts, placement matrices and model entries, then
 * serves meshes and motions from it on request. The constructor does the tree reading in a fixed
 * order, because the size of an offset record depends on the model count. Numbers come out of the
 * text nodes through FindTaggedNumber, matrices out of binary nodes through
 * ParseAccessoryOffsetRecord. Meshes and motions are parsed when SelectModel or LoadMotion asks
 * for them, and a chunk that cannot be read is logged instead of ending the load.
 */
#include "characters/accessory.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <regex>

#include "characters/part_extractors.h"
#include "gamedata/format_error.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "render/gfx/gfx.h"

namespace VYNHostGirl {

namespace {

constexpr size_t kOffsetFloats = 12;  // translation, rotation angles, scale, 3 unused
constexpr size_t kOffsetBytes = kOffsetFloats * 4;
constexpr size_t kKeyBlockBytes = 16;

// The view ends at the first zero byte, or at the end of the data when there is none. It copies
// nothing, so the tree's bytes must outlive it.
std::string_view TextOf(gamedata::vyntree::ByteView data) {
    const auto* chars = reinterpret_cast<const char*>(data.data());
    const size_t end = std::find(data.begin(), data.end(), uint8_t(0)) - data.begin();
    return {chars, end};
}

// Assembling the bits byte by byte makes the result independent of the host's byte order and of
// the alignment of p.
float LittleFloat(const uint8_t* p) {
    uint32_t bits =
        uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t LittleU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Roll about Z first, then pitch about X, then yaw about Y.
platform::Matrix RollPitchYaw(float pitch, float yaw, float roll) {
    return platform::Matrix::RotationZ(roll) * platform::Matrix::RotationX(pitch) *
           platform::Matrix::RotationY(yaw);
}

}  // namespace

// Takes the first capture group of the first match, so the pattern needs a group. The two flags
// keep "no such tag" apart from "tag with an unusable number": "99999999999;" against "([0-9]+);"
// gives found without inRange, and value keeps its default.
TaggedNumber FindTaggedNumber(std::string_view text, const char* pattern, const std::string& what) {
    text = text.substr(0, text.find('\0'));
    const std::regex re(pattern);
    std::match_results<std::string_view::const_iterator> match;
    TaggedNumber n;
    if (!std::regex_search(text.begin(), text.end(), match, re) || match.size() < 2) return n;
    n.found = true;
    const char* first = text.data() + (match[1].first - text.begin());
    const char* last = first + match[1].length();
    int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last) {
        platform::Log()->warn("accessory {}: number {} is out of range", what,
                              std::string(first, last));
        return n;
    }
    n.inRange = true;
    n.value = value;
    return n;
}

std::optional<AccessoryOffsetRecord> ParseAccessoryOffsetRecord(gamedata::vyntree::ByteView bytes,
                                                                int32_t modelCount,
                                                                const std::string& path) {
    // A "dumm" node holds no record and is skipped without a warning.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "dumm", 4) == 0) return std::nullopt;
    // An "AO10" record has 16 bytes in front of its key block. With two models it needs 16 + 16 +
    // 2 * 48 = 128 bytes, without that header 112.
    const size_t b = bytes.size() >= 4 && std::memcmp(bytes.data(), "AO10", 4) == 0 ? 16 : 0;
    // A negative count would become huge as a size_t, so it is held at zero; the record then has
    // keys but no offsets.
    const size_t count = size_t(std::max(modelCount, 0));
    if (bytes.size() < b + kKeyBlockBytes + kOffsetBytes * count) {
        platform::Log()->warn("accessory {}: an offset record of {} bytes cannot hold {} offsets",
                              path, bytes.size(), count);
        return std::nullopt;
    }
    AccessoryOffsetRecord record;
    record.key0 = LittleU16(bytes.data() + b + 2);
    record.key1 = LittleU16(bytes.data() + b + 6);
    for (size_t i = 0; i < count; ++i) {
        float v[kOffsetFloats];
        const uint8_t* p = bytes.data() + b + kKeyBlockBytes + kOffsetBytes * i;
        for (size_t k = 0; k < kOffsetFloats; ++k) v[k] = LittleFloat(p + 4 * k);
        // The three unused floats are not checked. One bad value among the first nine rejects the
        // whole record, so a returned record has one matrix for each model.
        for (size_t k = 0; k < 9; ++k)
            if (!std::isfinite(v[k])) {
                platform::Log()->warn("accessory {}: offset {} of record ({}, {}) is not finite",
                                      path, i, record.key0, record.key1);
                return std::nullopt;
            }
        // The factors apply from left to right: scale, then rotate, then translate, so the
        // translation is neither scaled nor turned.
        record.offsets.push_back(platform::Matrix::Scaling(v[6], v[7], v[8]) *
                                 RollPitchYaw(v[3], v[4], v[5]) *
                                 platform::Matrix::Translation(v[0], v[1], v[2]));
    }
    return record;
}

TMDExtractorAcce::TMDExtractorAcce(render::GpuWrapper* gpu, physics::PhysicsWorld* world,
                                   const std::string& p, uint32_t girl)
    : TMDExtractor(gpu, world, p, girl, 0, true) {
    // Must run before ReadOffsets, which uses modelCount to size its records.
    ReadModelCount();
    ReadOffsets();
    ReadMotionCount();
    ReadModelEntries();
}

TMDExtractorAcce::~TMDExtractorAcce() = default;

void TMDExtractorAcce::ReadModelCount() {
    if (auto data = tree.FindData({0, 0})) {
        // Just one digit may stand between the tag and the semicolon; "<Num_Model>12;" does not
        // match and leaves modelCount unchanged.
        const TaggedNumber n = FindTaggedNumber(TextOf(*data), "<Num_Model>([0-9]);", path);
        if (n.inRange) modelCount = n.value;
    }
}

void TMDExtractorAcce::ReadMotionCount() {
    if (auto data = tree.FindData({1, 0})) {
        const TaggedNumber n = FindTaggedNumber(TextOf(*data), "([0-9]+);", path);
        if (n.inRange) motionCount = n.value;
        // A count too large for an int: nothing else in the container can be trusted.
        if (n.found && !n.inRange) valid = false;
    }
}

void TMDExtractorAcce::ReadOffsets() {
    const gamedata::vyntree::TreeNode* n3 = tree.FindNode({3});
    if (!n3) return;
    std::vector<gamedata::vyntree::ByteView> nodes;
    // Two layouts exist. In the nested one the second child has children of its own: the first
    // child's data is read, then theirs, and connectIsTulo is set. In the flat one each child of
    // node 3 is a record.
    if (n3->children.size() > 1 && !n3->children[1].children.empty()) {
        connectIsTulo = 1;
        nodes.push_back(n3->children[0].data);
        for (const gamedata::vyntree::TreeNode& c : n3->children[1].children)
            nodes.push_back(c.data);
    } else {
        for (const gamedata::vyntree::TreeNode& c : n3->children) nodes.push_back(c.data);
    }
    // Rejected nodes leave no gap, so an index into offsetRecords need not equal the node's index.
    // Records are looked up by their keys.
    for (gamedata::vyntree::ByteView bytes : nodes)
        if (auto record = ParseAccessoryOffsetRecord(bytes, modelCount, path))
            offsetRecords.push_back(std::move(*record));
}

void TMDExtractorAcce::ReadModelEntries() {
    const gamedata::vyntree::TreeNode* n2 = tree.FindNode({2});
    if (!n2) return;
    std::vector<gamedata::vyntree::ByteView> texts;
    for (const gamedata::vyntree::TreeNode& c : n2->children) texts.push_back(c.data);
    // The first child is not a model entry, so child i becomes entries[i - 1]. An entry is added
    // even when a tag is missing, which keeps that relation intact.
    for (size_t i = 1; i < texts.size(); ++i) {
        const std::string_view text = TextOf(texts[i]);
        AccessoryModelEntry entry;
        entry.model = FindTaggedNumber(text, "<Model>([0-9]+);", path).value;
        entry.connect = FindTaggedNumber(text, "<Connect>([0-9]+);", path).value;
        entries.push_back(entry);
    }
}

std::unique_ptr<PhysicsBody> TMDExtractorAcce::GetPhysicsBody(Armature* armature) {
    return std::make_unique<PhysicsBody>(physics, armature);
}

std::unique_ptr<showdata::VYNMotion> TMDExtractorAcce::LoadMotion(int n) const {
    // An index outside the declared count returns null silently; one that is declared but has no
    // chunk in the tree is logged below.
    if (n < 0 || n >= motionCount) return nullptr;
    if (size_t(n) >= tree.FindByMagic(gamedata::vyntree::kMotionMagic).size()) {
        platform::Log()->warn("accessory {}: no motion {}", path, n);
        return nullptr;
    }
    std::unique_ptr<showdata::VYNMotion> motion;
    platform::TryOrWarn(
        [&] {
            motion =
                std::make_unique<showdata::VYNMotion>(std::make_shared<gamedata::vyntree::Motion>(
                    gamedata::vyntree::GetMotionChunk(tree, n)));
            motion->loop = true;
        },
        [&](const std::exception& e) {
            platform::Log()->warn("accessory {}: motion {} cannot be read: {}", path, n, e.what());
        });
    return motion;
}

// Replaces mesh with the chosen chunk. Parsing comes before the assignment, so when it throws the
// previous mesh stays in place.
bool TMDExtractorAcce::SelectModel(int32_t model) {
    if (model < 0 || size_t(model) >= tree.FindByMagic(gamedata::vyntree::kTmdMagic).size())
        return false;
    return platform::TryOrWarn(
        [&] { mesh = gamedata::TMDMesh(gamedata::vyntree::GetTmdChunk(tree, model)); },
        [&](const std::exception& e) {
            platform::Log()->warn("accessory {}: model {} cannot be read: {}", path, model,
                                  e.what());
        });
}

// Looks for the record keyed by the girl and her second key, 1 higher up to girl 12 and 48 higher
// above that: 12 pairs with 13, 13 with 61. Without a match the first record serves, and null
// means there are none. The pointer is into offsetRecords and lasts until that vector changes.
const AccessoryOffsetRecord* TMDExtractorAcce::OffsetRecordFor(uint32_t girl) const {
    const int32_t key1 = int32_t(girl) + (girl <= 12 ? 1 : 48);
    for (const AccessoryOffsetRecord& r : offsetRecords)
        if (r.key0 == int32_t(girl) && r.key1 == key1) return &r;
    return offsetRecords.empty() ? nullptr : &offsetRecords.front();
}

void TMDExtractorAcce::LoadTextures(TMDModel& model) {
    LoadPartTextures(*this, model.textures);
}

void TMDExtractorAcce::AdjustVertices(std::vector<CharacterVertex>& vertices) {
    // With no motions, just the first weight of each vertex is kept; its value is not rescaled.
    if (motionCount >= 1) return;
    for (CharacterVertex& v : vertices) v.weight[1] = v.weight[2] = v.weight[3] = 0.0f;
}

}  // namespace VYNHostGirl
