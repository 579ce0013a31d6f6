#pragma once
// Per-vertex normals and tangent frames of indexed triangle lists. Character meshes always
// get fresh ones before they become vertices (the stored normals of the game data are not
// used). Results are HRESULT-style codes; on any failure nothing is written to the outputs.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vertex_frames {

using Float2 = std::array<float, 2>;
using Float3 = std::array<float, 3>;
using Float4 = std::array<float, 4>;

inline constexpr uint32_t kOk = 0x00000000;
inline constexpr uint32_t kInvalidArgument = 0x80070057;
inline constexpr uint32_t kArithmeticOverflow = 0x80070216;
inline constexpr uint32_t kOutOfMemory = 0x8007000E;
inline constexpr uint32_t kUnexpected = 0x8000FFFF;

// Flags of ComputeNormals: the weighting (angle by default) and the winding.
inline constexpr uint32_t kWeightByAngle = 0;
inline constexpr uint32_t kWeightByArea = 1;
inline constexpr uint32_t kWeightEqual = 2;
inline constexpr uint32_t kWindClockwise = 4;  // the final normals are negated

// A triangle holding the skip value of its index type (65535, 4294967295) is left out.
uint32_t ComputeNormals(const uint16_t* indices, size_t faceCount, const Float3* positions,
                        size_t vertexCount, uint32_t flags, Float3* normals);
uint32_t ComputeNormals(const uint32_t* indices, size_t faceCount, const Float3* positions,
                        size_t vertexCount, uint32_t flags, Float3* normals);

// Tangents and bitangents (either may be null, not both) from positions, normals and
// texture coordinates, made orthonormal to the normal.
uint32_t ComputeTangentFrame(const uint16_t* indices, size_t faceCount, const Float3* positions,
                             const Float3* normals, const Float2* texcoords, size_t vertexCount,
                             Float3* tangents, Float3* bitangents);
uint32_t ComputeTangentFrame(const uint32_t* indices, size_t faceCount, const Float3* positions,
                             const Float3* normals, const Float2* texcoords, size_t vertexCount,
                             Float3* tangents, Float3* bitangents);

// The polynomial arc cosine of the angle weighting, per component.
Float4 VectorArcCos(const Float4& x);

}  // namespace vertex_frames
