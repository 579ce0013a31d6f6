/*
 * Computes vertex normals and tangent frames for indexed triangle meshes. Both calculations check
 * their arguments, add each face's contribution to accumulators at its three corners, and then
 * normalise the sums per vertex. The public overloads for 16-bit and 32-bit indices forward to
 * shared templates, which differ only in the index type and its skip value. Results are written
 * after the last face has been accepted, so a call that returns an error leaves the output arrays
 * untouched.
 */
#include "characters/vertex_frames.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace vertex_frames {

namespace {

Float3 Sub(const Float3& a, const Float3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Float3 Scale(const Float3& a, float s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
float Dot(const Float3& a, const Float3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// The order of the arguments sets the sign: x cross y is z, and y cross x is -z.
Float3 Cross(const Float3& a, const Float3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Length(const Float3& a) {
    return std::sqrt(Dot(a, a));
}
// Zero stays zero; an infinite length gives not-a-number everywhere.
Float3 Normalize(const Float3& v) {
    // Working on the squared length narrows the range: a finite vector longer than about 1.8e19
    // already overflows to infinity, and one shorter than about 1e-23 counts as zero.
    const float squared = Dot(v, v);
    if (squared == 0.0f) return {0, 0, 0};
    if (std::isinf(squared)) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return {nan, nan, nan};
    }
    return Scale(v, 1.0f / std::sqrt(squared));
}
float ArcCos(float x) {
    return VectorArcCos({x, 0, 0, 0})[0];
}
// Rounding can push the dot product of two unit vectors slightly past 1, hence the clamp. A
// zero-length edge gives a dot product of 0 and so a quarter turn, which has no effect in Normals
// because that face's normal is zero too.
float AngleBetween(const Float3& a, const Float3& b) {
    return ArcCos(std::clamp(Dot(Normalize(a), Normalize(b)), -1.0f, 1.0f));
}

// The largest value of the index type, 65535 for 16-bit indices, marks a face to be skipped.
template <typename Index>
constexpr Index kSkip = std::numeric_limits<Index>::max();

// Shared argument checks: the counts, and face count x 3 fitting in 32 bits.
template <typename Index>
uint32_t CheckCounts(size_t faceCount, size_t vertexCount) {
    // The vertex count must stay below the skip value, so that no real vertex shares its number;
    // 16-bit meshes can have at most 65534 vertices.
    if (faceCount == 0 || vertexCount == 0 || vertexCount >= size_t(kSkip<Index>))
        return kInvalidArgument;
    // The product is formed in 64 bits so that it cannot wrap first. 1431655765 faces give exactly
    // 0xFFFFFFFF and are refused; one face fewer passes.
    if (uint64_t(faceCount) * 3 >= 0xFFFFFFFFull) return kArithmeticOverflow;
    return kOk;
}

// Accumulators of `perVertex` 4-float vectors; false when they cannot be had.
bool Allocate(std::vector<Float4>& out, size_t vertexCount, size_t perVertex) {
    // Total size is limited to what 32 bits can hold. At two 16-byte vectors per vertex, as
    // TangentFrame asks for, that allows 134217727 vertices.
    if (uint64_t(vertexCount) * perVertex * sizeof(Float4) > 0xFFFFFFFFull) return false;
    try {
        out.assign(vertexCount * perVertex, Float4{0, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void Add(Float4& acc, const Float3& v) {
    acc[0] += v[0];
    acc[1] += v[1];
    acc[2] += v[2];
}
Float3 Xyz(const Float4& v) {
    return {v[0], v[1], v[2]};
}

// Sums the unit normals of the faces around each vertex, weighted by corner angle unless a flag
// chooses otherwise. For the triangle (0,0,0), (1,0,0), (0,1,0) the face normal is (0,0,1), and
// the corner weights are about 1.571, 0.785 and 0.785.
template <typename Index>
uint32_t Normals(const Index* indices, size_t faceCount, const Float3* positions,
                 size_t vertexCount, uint32_t flags, Float3* normals) {
    if (!indices || !positions || !normals) return kInvalidArgument;
    if (uint32_t r = CheckCounts<Index>(faceCount, vertexCount); r != kOk) return r;
    std::vector<Float4> acc;
    if (!Allocate(acc, vertexCount, 1)) return kOutOfMemory;
    for (size_t f = 0; f < faceCount; ++f) {
        const Index i0 = indices[3 * f], i1 = indices[3 * f + 1], i2 = indices[3 * f + 2];
        // Must come before the range check, which would otherwise report the skip value as an
        // error.
        if (i0 == kSkip<Index> || i1 == kSkip<Index> || i2 == kSkip<Index>) continue;
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount) return kUnexpected;
        const Float3 &p0 = positions[i0], &p1 = positions[i1], &p2 = positions[i2];
        const Float3 u = Sub(p1, p0), v = Sub(p2, p0);
        // A triangle with no area has a zero cross product, stays zero here and adds nothing to
        // its corners.
        const Float3 n = Normalize(Cross(u, v));
        float w[3] = {1, 1, 1};
        // Area wins if both weight flags are set. Each cross product has twice the triangle's area
        // as its length, and the common factor disappears in the final normalisation.
        if (flags & kWeightByArea) {
            w[0] = Length(Cross(u, v));
            w[1] = Length(Cross(Sub(p2, p1), Sub(p0, p1)));
            w[2] = Length(Cross(Sub(p0, p2), Sub(p1, p2)));
        } else if (!(flags & kWeightEqual)) {
            w[0] = AngleBetween(u, v);
            w[1] = AngleBetween(Sub(p2, p1), Sub(p0, p1));
            w[2] = AngleBetween(Sub(p0, p2), Sub(p1, p2));
        }
        Add(acc[i0], Scale(n, w[0]));
        Add(acc[i1], Scale(n, w[1]));
        Add(acc[i2], Scale(n, w[2]));
    }
    const float sign = (flags & kWindClockwise) ? -1.0f : 1.0f;
    // A vertex that no face uses has a zero sum and gets a zero normal.
    for (size_t i = 0; i < vertexCount; ++i) normals[i] = Scale(Normalize(Xyz(acc[i])), sign);
    return kOk;
}

// A unit vector perpendicular to the normal b0, for vertices whose texture coordinates
// give no usable direction: the normal crossed with the axis it is least aligned with.
Float3 PerpendicularAxis(const Float3& b0) {
    // For the normal (0,0,1), x and y tie at 0 and the y axis is taken, which gives (-1,0,0).
    const float d0 = std::fabs(b0[0]), d1 = std::fabs(b0[1]), d2 = std::fabs(b0[2]);
    Float3 axis;
    if (d0 < d1)
        axis = d0 < d2 ? Float3{1, 0, 0} : Float3{0, 0, 1};
    else
        axis = d1 < d2 ? Float3{0, 1, 0} : Float3{0, 0, 1};
    return Cross(b0, axis);
}

// Finds the directions in which the two texture coordinates grow and makes them perpendicular to
// the given normals. Either output may be null, but not both.
template <typename Index>
uint32_t TangentFrame(const Index* indices, size_t faceCount, const Float3* positions,
                      const Float3* normals, const Float2* texcoords, size_t vertexCount,
                      Float3* tangents, Float3* bitangents) {
    if (!tangents && !bitangents) return kInvalidArgument;
    if (!indices || !positions || !normals || !texcoords) return kInvalidArgument;
    if (uint32_t r = CheckCounts<Index>(faceCount, vertexCount); r != kOk) return r;
    std::vector<Float4> acc;  // t1 and t2 of each vertex, side by side
    if (!Allocate(acc, vertexCount, 2)) return kOutOfMemory;
    for (size_t f = 0; f < faceCount; ++f) {
        const Index i[3] = {indices[3 * f], indices[3 * f + 1], indices[3 * f + 2]};
        if (i[0] == kSkip<Index> || i[1] == kSkip<Index> || i[2] == kSkip<Index>) continue;
        if (i[0] >= vertexCount || i[1] >= vertexCount || i[2] >= vertexCount) return kUnexpected;
        const Float2 &c0 = texcoords[i[0]], &c1 = texcoords[i[1]], &c2 = texcoords[i[2]];
        const float du1 = c1[0] - c0[0], dv1 = c1[1] - c0[1];
        const float du2 = c2[0] - c0[0], dv2 = c2[1] - c0[1];
        // This is the determinant of the system e1 = du1*T + dv1*B, e2 = du2*T + dv2*B, solved
        // below for T and B. If the texture coordinates run from 0 to 2 over edges of length 1, d
        // is 4 and T comes out with length 0.5.
        const float d = du1 * dv2 - dv1 * du2;
        // A determinant near zero would make the division blow up, so such faces use the undivided
        // vectors.
        const float r = std::fabs(d) <= 0.0001f ? 1.0f : 1.0f / d;
        const Float3 e1 = Sub(positions[i[1]], positions[i[0]]);
        const Float3 e2 = Sub(positions[i[2]], positions[i[0]]);
        const Float3 t = Scale(Sub(Scale(e1, dv2), Scale(e2, dv1)), r);
        const Float3 b = Scale(Sub(Scale(e2, du1), Scale(e1, du2)), r);
        for (Index k : i) {
            Add(acc[2 * size_t(k)], t);
            Add(acc[2 * size_t(k) + 1], b);
        }
    }
    for (size_t j = 0; j < vertexCount; ++j) {
        const Float3 t1 = Xyz(acc[2 * j]), t2 = Xyz(acc[2 * j + 1]);
        const Float3 b0 = Normalize(normals[j]);
        // Removes the part of the tangent that lies along the normal, so that the two become
        // perpendicular.
        Float3 b1 = Normalize(Sub(t1, Scale(b0, Dot(b0, t1))));
        // The bitangent comes from its own sum and not from a cross product, which preserves the
        // handedness of mirrored texture coordinates.
        Float3 b2 = Normalize(Sub(Sub(t2, Scale(b0, Dot(b0, t2))), Scale(b1, Dot(b1, t2))));
        const float l1 = Length(b1), l2 = Length(b2);
        // After Normalize a length is either about 1 or 0, so the thresholds only tell a usable
        // vector from a missing one. One survivor is enough to rebuild the other with a cross
        // product; with none, an axis is picked from the normal alone.
        if (l1 <= 0.0001f || l2 <= 0.0001f) {
            if (l1 > 0.5f) {
                b2 = Cross(b0, b1);
            } else if (l2 > 0.5f) {
                b1 = Cross(b2, b0);
            } else {
                b1 = PerpendicularAxis(b0);
                b2 = Cross(b0, b1);
            }
        }
        if (tangents) tangents[j] = b1;
        if (bitangents) bitangents[j] = b2;
    }
    return kOk;
}

}  // namespace

// The index type selects the skip value: 65535 in this overload, 4294967295 in the 32-bit one.
uint32_t ComputeNormals(const uint16_t* indices, size_t faceCount, const Float3* positions,
                        size_t vertexCount, uint32_t flags, Float3* normals) {
    return Normals(indices, faceCount, positions, vertexCount, flags, normals);
}
uint32_t ComputeNormals(const uint32_t* indices, size_t faceCount, const Float3* positions,
                        size_t vertexCount, uint32_t flags, Float3* normals) {
    return Normals(indices, faceCount, positions, vertexCount, flags, normals);
}

uint32_t ComputeTangentFrame(const uint16_t* indices, size_t faceCount, const Float3* positions,
                             const Float3* normals, const Float2* texcoords, size_t vertexCount,
                             Float3* tangents, Float3* bitangents) {
    return TangentFrame(indices, faceCount, positions, normals, texcoords, vertexCount, tangents,
                        bitangents);
}
uint32_t ComputeTangentFrame(const uint32_t* indices, size_t faceCount, const Float3* positions,
                             const Float3* normals, const Float2* texcoords, size_t vertexCount,
                             Float3* tangents, Float3* bitangents) {
    return TangentFrame(indices, faceCount, positions, normals, texcoords, vertexCount, tangents,
                        bitangents);
}

// Approximates the arc cosine of each lane with a polynomial in |x| times sqrt(1 - |x|). Negative
// inputs use acos(x) = pi - acos(-x), so 1 gives 0, 0 gives about 1.5708 and -1 gives about
// 3.1416.
Float4 VectorArcCos(const Float4& x) {
    Float4 out;
    for (int i = 0; i < 4; ++i) {
        const float a = std::fabs(x[i]);
        float r = -0.0012624911f;
        // Horner's scheme: the coefficients run from the highest power down to the constant term,
        // so their order matters.
        for (float c : {0.0066700899f, -0.0170881264f, 0.0308918804f, -0.0501743034f, 0.0889789909f,
                        -0.2145988047f, 1.5707962513f})
            r = r * a + c;
        // The max keeps the root real for inputs outside -1 to 1: 1.5 gives 0 and -1.5 gives pi.
        r *= std::sqrt(std::max(0.0f, 1.0f - a));
        out[i] = x[i] >= 0.0f ? r : 3.1415927f - r;
    }
    return out;
}

}  // namespace vertex_frames
