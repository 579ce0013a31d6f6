#pragma once
// Writers of the physics definition chunks of both data sets.
#include <cstdint>
#include <vector>

#include "demodata/be_writer.h"

namespace demodata {

// Records, each a list of strands (or hair segments), each a list of bone numbers.
using NestedPhysicsDesc = std::vector<std::vector<std::vector<uint16_t>>>;

// Record count, 4 bytes, the record offsets from byte 8, then each record: its sub-record
// count, the sub-records and its tail.
Bytes WriteHairPhysicsNested(const NestedPhysicsDesc& records);
Bytes WriteBodyPhysicsNestedA(const NestedPhysicsDesc& records);  // at most 6 bones a strand
Bytes WriteBodyPhysicsNestedB(const NestedPhysicsDesc& records);  // at most 10

// The three flat lists: per group its number of strands, per strand its number of bones,
// and the bone numbers.
struct FlatPhysicsDesc {
    std::vector<uint16_t> groupStrands;
    std::vector<uint8_t> strandBones;
    std::vector<uint32_t> bones;
};

// Six words (count and offset of groups, strands, bones), then the three lists.
Bytes WriteHairPhysicsFlat(const FlatPhysicsDesc& def);  // 36-byte groups, 12-byte strands
Bytes WriteBodyPhysicsFlat(const FlatPhysicsDesc& def);  // 44-byte groups, 8-byte strands

// The same from records: groups of strands of bones.
FlatPhysicsDesc FlatFromGroups(const std::vector<std::vector<std::vector<uint32_t>>>& groups);

}  // namespace demodata
