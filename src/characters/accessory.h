#pragma once
// Accessory containers: several TMD models, each hung on a body bone named in a text
// entry, with an offset matrix per model from records keyed by girl, and optional motions.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "characters/tmd_model.h"
#include "showdata/motion.h"

namespace VYNHostGirl {

struct AccessoryModelEntry {
    int32_t model = -1;    // TMD chunk of the container
    int32_t connect = -1;  // body bone id, numbered as the container's connectIsTulo says
};

struct AccessoryOffsetRecord {
    int32_t key0 = -1, key1 = -1;
    std::vector<platform::Matrix> offsets;  // one per model
};

// A number captured from an accessory text.
struct TaggedNumber {
    bool found = false;    // the pattern matched
    bool inRange = false;  // and its capture is an int
    int32_t value = -1;
};
// The first match of `pattern` in `text` (up to its first 0 byte); its first group read as
// a base-10 int. A capture too large for an int is logged as a warning naming `what`.
TaggedNumber FindTaggedNumber(std::string_view text, const char* pattern, const std::string& what);

// One offset record from its node bytes (little-endian). Empty for a "dumm" node, for one
// too short to hold `modelCount` matrices, and for one whose numbers are not finite (the
// last two with a warning naming `path`).
std::optional<AccessoryOffsetRecord> ParseAccessoryOffsetRecord(gamedata::vyntree::ByteView bytes,
                                                                int32_t modelCount,
                                                                const std::string& path);

class TMDExtractorAcce : public TMDExtractor {
public:
    // Reads the container and its count, offset and entry texts. A container that cannot
    // be read throws as TMDExtractor does; counts that are out of range leave `valid`
    // false after a warning, and the accessory must then be skipped.
    TMDExtractorAcce(render::GpuWrapper* gpu, physics::PhysicsWorld* physics,
                     const std::string& path, uint32_t hg);
    ~TMDExtractorAcce() override;

    std::unique_ptr<PhysicsBody> GetPhysicsBody(Armature* armature) override;

    // The container's motion n, looping; null when n is not below motionCount or the
    // container has no such motion.
    std::unique_ptr<showdata::VYNMotion> LoadMotion(int n) const;
    // Parses TMD chunk `model` into `mesh`; false (mesh unchanged) when there is no such
    // chunk or it does not parse.
    bool SelectModel(int32_t model);
    // The record for this girl: keys (hg, hg + 1) for the first data set, (hg, hg + 48)
    // for the second; else the first record; null when there is none.
    const AccessoryOffsetRecord* OffsetRecordFor(uint32_t girl) const;

    int32_t modelCount = 1;
    int32_t motionCount = 0;
    int32_t connectIsTulo = 0;
    std::vector<AccessoryOffsetRecord> offsetRecords;
    std::vector<AccessoryModelEntry> entries;
    bool valid = true;

    void ReadModelCount();
    void ReadOffsets();
    void ReadMotionCount();
    void ReadModelEntries();

protected:
    void LoadTextures(TMDModel& model) override;
    void FinishModel(TMDModel&) override {}
    void AdjustVertices(std::vector<CharacterVertex>& vertices) override;
};

}  // namespace VYNHostGirl
