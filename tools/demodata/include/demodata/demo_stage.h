#pragma once
// The demo stage files of both data sets: small meshes with a few materials, GTF texture
// sets and texture-mapping nodes, laid out at the paths and indices the viewer's stage set
// reads, the effect textures (com/effect_tex.gtf, the character shadow among them), plus
// the files by which the viewer finds each data set.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "demodata/be_writer.h"
#include "demodata/tmd_writer.h"

namespace demodata {

// A vertex colour.
struct StageColour {
    uint8_t r = 255, g = 255, b = 255, a = 255;
};

// Builds a stage mesh from quads. Each quad is one primitive group of two triangles drawn
// with its material; parts end where EndPart is called.
class StageMeshBuilder {
public:
    using Point = std::array<float, 3>;
    using Colour = StageColour;

    // Compact meshes store 20-byte vertices, the others 24-byte ones. Positions are given
    // in steps of `unit` and written times it.
    explicit StageMeshBuilder(bool compact, float unit = 1.0f);

    // Appends a material whose layer-0 texture is `texture` (-1: none); returns its index.
    uint32_t Material(int32_t texture);
    // Corners in order around the quad; the texture spans (0,0)-(uRepeat,vRepeat), v down.
    void Quad(uint32_t material, const std::array<Point, 4>& corners, float uRepeat = 1.0f,
              float vRepeat = 1.0f, Colour colour = {});
    // An upright quad facing +z from (x0, y0) to (x1, y1) at depth z.
    void Panel(uint32_t material, float x0, float y0, float x1, float y1, float z,
               float uRepeat = 1.0f, float vRepeat = 1.0f, Colour colour = {});
    // A box without its bottom: four sides and the top.
    void Box(uint32_t material, const Point& lo, const Point& hi, Colour colour = {});
    void EndPart();

    size_t MaterialCount() const { return def_.materials.size(); }
    const TmdDesc& Desc() const { return def_; }

private:
    TmdDesc def_;
    float unit_ = 1.0f;
    int64_t currentMaterial_ = -1;
};

// Texels 0xAARRGGBB, row by row.
using Image = std::vector<uint32_t>;
// A GTF set of square images of side `side` (a power of two), stored swizzled.
Bytes WriteImageSet(const std::vector<Image>& images, uint32_t side);

// Writes both data sets' stage files and probe files under `dir`.
bool WriteDemoStages(const std::string& dir, std::string* error);

}  // namespace demodata
