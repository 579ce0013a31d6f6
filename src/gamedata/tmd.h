#pragma once
// TMD mesh chunks (leading bytes "0dmt"): a 160-byte big-endian header and, at the offsets it
// gives, vertices, triangles, primitive groups, bone matrices, bones, draw commands and
// materials. Every count and offset is checked against the chunk; a chunk that does not hold
// what its header promises is refused with a vyntree::FormatError.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gamedata/record_vector.h"
#include "gamedata/vyntree.h"

namespace gamedata {

struct TMDHeader {
    char magic[4] = {};              // 0: "0dmt"
    uint16_t word4 = 0;              // 4
    uint16_t vertexFormat = 0;       // 6: kept in file byte order, see VertexFormatCode()
    uint8_t unread8[8] = {};         // 8
    uint32_t unread16[8] = {};       // 16
    uint32_t drawCommandOffset = 0;  // 48
    uint32_t drawCommandCount = 0;   // 52
    uint8_t unread56[8] = {};        // 56
    uint32_t unread64[2] = {};       // 64
    uint32_t materialOffset = 0;     // 72
    uint32_t materialCount = 0;      // 76
    uint32_t groupOffset = 0;        // 80
    uint32_t groupCount = 0;         // 84
    uint32_t triangleOffset = 0;     // 88
    uint32_t triangleCount = 0;      // 92
    uint32_t vertexCount = 0;        // 96
    uint32_t vertexOffset = 0;       // 100
    uint32_t unread104[4] = {};      // 104
    uint8_t unread120[12] = {};      // 120
    uint32_t boneMatrixOffset = 0;   // 132
    uint32_t boneMatrixCount = 0;    // 136
    uint32_t boneOffset = 0;         // 140
    uint32_t boneCount = 0;          // 144
    uint32_t unread148[2] = {};      // 148
    uint8_t unread156[4] = {};       // 156

    // The two format bytes as a number in file order (e.g. 0x09C7).
    uint16_t VertexFormatCode() const;
};
static_assert(sizeof(TMDHeader) == 160);

// The in-memory form of every character vertex (28 bytes).
struct TMDVertex {
    float position[3] = {};
    uint8_t weight[4] = {};  // / 255
    uint8_t bone[4] = {};
    uint8_t extra[4] = {};  // field A of the decoded formats; unconverted
    int16_t u = 0;          // u / 1024
    int16_t v = 0;          // (v + 1024) / 1024
};
static_assert(sizeof(TMDVertex) == 28);

struct TMDTriangle {
    uint16_t index[3] = {};
};
static_assert(sizeof(TMDTriangle) == 6);

// Draw as indices first * 3 ... (first + count) * 3.
struct TMDPrimitiveGroup {
    uint32_t count = 0;
    uint32_t first = 0;
};

using TMDMatrix = std::array<float, 16>;

struct TMDBone {
    uint32_t unread0 = 0;
    float tail[3] = {};
    int32_t parent = -1;  // -1 for a root
    uint32_t unread5 = 0;
};
static_assert(sizeof(TMDBone) == 24);

// 0x20 sets the material to `arg`, 0x30 draws group `arg`, 0x10 closes the current part.
struct TMDDrawCommand {
    uint8_t op = 0;
    uint8_t zero = 0;
    uint16_t arg = 0;
};

struct TMDTextureLayer {
    uint32_t unread0 = 0;
    int32_t texture = -1;  // index in the part's texture set, -1 for none
    uint32_t unread[4] = {};
};
static_assert(sizeof(TMDTextureLayer) == 24);

// 200 bytes: layer 0 base, 3 normal, 4 extra texture; colour red, green, blue.
struct TMDMaterial {
    uint32_t unread0 = 0;
    TMDTextureLayer layers[7];
    uint32_t unread43[2] = {};
    float color[3] = {};
    uint32_t unread48 = 0;
    uint32_t word49 = 0;
};
static_assert(sizeof(TMDMaterial) == 200);

// The parts shared by character meshes and the stage variants.
struct TMDCommon {
    TMDHeader header;
    RecordVector<TMDTriangle> triangles;
    RecordVector<TMDPrimitiveGroup> groups;
    RecordVector<TMDDrawCommand> drawCommands;
    RecordVector<TMDMaterial> materials;
};

class TMDMesh : public TMDCommon {
public:
    // Vertex formats by their bytes in file order.
    static constexpr uint16_t kFormat28 = 0x09C7;
    static constexpr uint16_t kFormat20a = 0x0165, kFormat20b = 0x01C7;
    static constexpr uint16_t kFormatPlanarA = 0x01BF, kFormatPlanarB = 0x01AF;
    static constexpr uint16_t kFormat24 = 0x00E7;

    // Also refuses a mesh whose numbers of bones and bone matrices differ.
    explicit TMDMesh(vyntree::ByteView chunk);

    RecordVector<TMDVertex> vertices;
    RecordVector<TMDMatrix> boneMatrices;
    RecordVector<TMDBone> bones;
};

// Stage vertex with colour (20 bytes).
struct StageVertexCompact {
    float position[3] = {};
    uint8_t color[4] = {};
    int16_t u = 0, v = 0;
};
static_assert(sizeof(StageVertexCompact) == 20);

// Stage vertex of the second data set (24 bytes); colour bytes A, R, G, B.
struct StageVertex {
    float position[3] = {};
    uint8_t unread[4] = {};
    uint8_t color[4] = {};
    int16_t u = 0, v = 0;
};
static_assert(sizeof(StageVertex) == 24);

class StageTMDCompact : public TMDCommon {
public:
    explicit StageTMDCompact(vyntree::ByteView chunk);
    RecordVector<StageVertexCompact> vertices;
};

namespace vyntree {
class StageTMDTulo : public TMDCommon {
public:
    StageTMDTulo() = default;
    explicit StageTMDTulo(ByteView chunk);
    RecordVector<StageVertex> vertices;
};
}  // namespace vyntree

// One draw of a group of triangles: indices firstIndex ... firstIndex + indexCount.
struct TMDDrawRange {
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t material = 0;
};

// What a draw command (0x30) names that the mesh does not hold. Every check is made that can
// be (the triangle checks need the group), so each reader may report in its own order.
struct TMDDrawFault {
    size_t command = 0;  // index in the command stream
    uint16_t group = 0;
    uint32_t material = 0;
    bool materialMissing = false;
    bool groupMissing = false;
    bool groupPastTriangles = false;  // first + count reaches past the triangles
    std::optional<uint16_t> vertex;   // the first index past the vertices, when they are checked
};

struct TMDDrawWalk {
    std::vector<std::vector<TMDDrawRange>> parts;
    std::vector<TMDDrawFault> faults;  // in stream order, whether or not a 0x10 follows
};

// What the walk checks the commands against; vertexCount left empty skips the check of the
// triangles' indices (for readers that mend those themselves).
struct TMDDrawLimits {
    std::span<const TMDPrimitiveGroup> groups;
    std::span<const TMDTriangle> triangles;
    size_t materialCount = 0;
    std::optional<size_t> vertexCount;
};

// Walks the draw-command stream: 0x20 sets the current material (0 until then), 0x30 draws
// primitive group `arg` with it, 0x10 closes the current part (empty parts too); draws after
// the last 0x10 are dropped, other ops ignored. A draw that fails a check is left out of the
// parts and listed in `faults`.
TMDDrawWalk WalkTMDDrawCommands(std::span<const TMDDrawCommand> commands,
                                const TMDDrawLimits& limits);

// The same mesh with every vertex widened: position, four bytes of 0, colour, u and v.
vyntree::StageTMDTulo ConvertStageTMDCompact(const StageTMDCompact& compact);

}  // namespace gamedata
