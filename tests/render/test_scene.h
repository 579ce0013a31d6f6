/*
 * Builds flat six-vertex quads and everything they need for drawing: vertex bytes, constant
 * blocks, one-texel images and the descriptor slots that point at them. The TestScene constructor
 * first fills four shared slots, and each Add then packs a quad for its kind and takes further
 * slots from the same rising counter. The renderer later calls Quad::Draw, which binds the stored
 * slots and issues the draw without touching the scene. The scene owns all buffers, images and
 * quads, so it must stay alive as long as its quads are drawn, and the device must outlive it.
 */
#pragma once
// Simple drawables for the renderer's tests and benchmark: flat quads of each vertex kind
// with one-texel textures, placed by their corners in normalised device coordinates of a
// camera at the origin looking down -z.
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "render/gfx/gfx.h"
#include "render/renderer.h"
#include "render/shader_interface.h"

namespace vyn_test {

// The kind fixes the byte layout of a vertex in Add. Character quads also get a material block of
// their own and patch topology, while Stage and Shadow quads share one material.
enum class QuadKind { Character, Stage, Shadow };

// Not every field counts for every kind: vertexColor is read only for Stage and outlineFactor only
// for Character. Without a box the quad reports no bounds.
struct QuadDesc {
    QuadKind kind = QuadKind::Stage;
    float x0 = -1, y0 = -1, x1 = 1, y1 = 1;  // NDC corners
    float z = -5;                            // view depth (negative: in front)
    std::array<float, 4> vertexColor{1, 1, 1, 1};
    std::array<uint8_t, 4> texel{255, 255, 255, 255};
    float outlineFactor = 0;  // characters
    std::optional<render::AxisAlignedBox> box;
};

// Owns the GPU resources of the test drawables and hands out heap slots from `firstSlot`.
class TestScene {
public:
    // Takes four slots from `firstSlot` on, in the order object, stage material, white, black. The
    // caller must leave room for these plus two for each Character quad and one for each other
    // quad.
    TestScene(gfx::Device& device, gfx::DescriptorHandle firstSlot)
        : device_(device), next_(firstSlot) {
        // The shared per-object block: identity matrices everywhere (bones, stage world,
        // shadow lights and bones) - 4096 bytes is enough for each reading.
        std::vector<float> identities(4096 / 4, 0.0f);
        // 1024 floats make 64 matrices. The step of 5 walks the diagonal, so matrix 1 gets its
        // ones at 16, 21, 26 and 31.
        for (size_t m = 0; m < identities.size() / 16; ++m)
            for (int i = 0; i < 4; ++i) identities[16 * m + 5 * i] = 1.0f;
        objectSlot_ = ConstantBlock(identities.data(), 4096, "identities");
        std::array<uint8_t, render::kMaterialBlockBytes> stageMaterial{};
        const render::StageMaterialConstants stageConstants;  // no offset, scale 1
        std::memcpy(stageMaterial.data(), &stageConstants, sizeof(stageConstants));
        stageMaterialSlot_ =
            ConstantBlock(stageMaterial.data(), render::kMaterialBlockBytes, "stage material");
        whiteSlot_ = Texture({255, 255, 255, 255});
        blackSlot_ = Texture({0, 0, 0, 255});
    }

    class Quad final : public render::Drawable {
    public:
        // Sets no pipeline, so it relies on the one bound before the call. The six vertices match
        // the corner table in Add.
        void Draw(gfx::CommandList& list, render::VYNRenderer&) override {
            ++draws;
            list.SetPrimitiveTopology(topology);
            list.SetGraphicsRootDescriptorTables(render::kRootObject, {object, material});
            list.SetGraphicsRootDescriptorTables(render::kRootTexture0, textures);
            list.SetVertexBuffer(0, *vertices);
            list.Draw(6, 1);
        }
        // Null means no bounds were given. Otherwise the pointer leads into this quad and lives as
        // long as it does.
        const render::AxisAlignedBox* GetBoundingBox() override { return box ? &*box : nullptr; }

        std::unique_ptr<gfx::Buffer> vertices;
        gfx::Topology topology = gfx::Topology::TriangleList;
        gfx::DescriptorHandle object, material;
        std::array<gfx::DescriptorHandle, 3> textures;
        std::optional<render::AxisAlignedBox> box;
        // Counts the Draw calls, which lets a test see whether the renderer drew this quad or
        // skipped it.
        int draws = 0;
    };

    // The returned reference stays valid across later calls: quads_ holds pointers, so its growth
    // moves those and not the quads.
    Quad& Add(const QuadDesc& quad) {
        auto q = std::make_unique<Quad>();
        q->object = objectSlot_;
        q->box = quad.box;
        // Undoes a 45 degree vertical field of view: at z = -5, h is 5 * 0.4142 = 2.07, so y1 = 1
        // lands on the top edge. x uses the same h, so the corners are exact only for a square
        // target.
        const float h = std::fabs(quad.z) * std::tan(3.14159265f / 8.0f);  // half height at z
        const float xs[2] = {quad.x0 * h, quad.x1 * h}, ys[2] = {quad.y0 * h, quad.y1 * h};
        // Both triangles turn the same way, counter-clockwise with y up when x0 < x1 and y0 < y1.
        // Swapping one pair of corners reverses the winding.
        const int corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
        std::vector<uint8_t> bytes;
        auto put = [&bytes](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            bytes.insert(bytes.end(), b, b + n);
        };
        for (const auto& c : corners) {
            const float pos[3] = {xs[c[0]], ys[c[1]], quad.z};
            const float uv[2] = {0.5f, 0.5f};
            put(pos, 12);
            // The fields are packed without padding, so their order and sizes must match the
            // vertex layout of the pipeline. With the position a vertex takes 88 bytes for
            // Character, 36 for Stage and 24 for Shadow.
            switch (quad.kind) {
                case QuadKind::Character: {
                    const float zeros[4] = {0, 0, 0, 0};
                    const uint16_t bones[4] = {0, 0, 0, 0};
                    const float normal[3] = {0, 0, 1};
                    put(zeros, 16);  // no weights: the vertex stays put
                    put(bones, 8);
                    put(normal, 12);
                    put(uv, 8);
                    put(zeros, 8);
                    put(zeros, 12);  // no tangent frame: no normal map
                    put(zeros, 12);
                    break;
                }
                case QuadKind::Stage:
                    put(quad.vertexColor.data(), 16);
                    put(uv, 8);
                    break;
                case QuadKind::Shadow: {
                    const uint8_t numbers[4] = {0, 0, 0, 0};
                    put(uv, 8);
                    put(numbers, 4);
                    break;
                }
            }
        }
        q->vertices = std::make_unique<gfx::Buffer>(
            device_, gfx::BufferDesc{bytes.size(), gfx::MemoryUsage::Upload, gfx::kBufferVertices,
                                     "quad vertices"});
        std::memcpy(q->vertices->Mapped(), bytes.data(), bytes.size());
        const gfx::DescriptorHandle texture = Texture(quad.texel);
        if (quad.kind == QuadKind::Character) {
            std::array<float, render::kMaterialFloatCount> material{};
            material[render::kMaterialAmbient] = 1.0f;  // full ambient: the colour is the texture's
            material[render::kMaterialOutlineFactor] = quad.outlineFactor;
            // A separate block for each character, because the outline factor may differ from quad
            // to quad.
            q->material =
                ConstantBlock(material.data(), render::kMaterialBlockBytes, "character material");
            q->textures = {texture, whiteSlot_, whiteSlot_};
            q->topology = gfx::Topology::PatchList;
        } else {
            q->material = stageMaterialSlot_;
            q->textures = {texture, blackSlot_, whiteSlot_};
        }
        quads_.push_back(std::move(q));
        return *quads_.back();
    }

private:
    // Copies `size` bytes, so `data` must hold at least that many. The buffer is kept in buffers_
    // because the view in the slot refers to its memory.
    gfx::DescriptorHandle ConstantBlock(const void* data, size_t size, const char* name) {
        buffers_.push_back(std::make_unique<gfx::Buffer>(
            device_, gfx::BufferDesc{size, gfx::MemoryUsage::Upload, gfx::kBufferConstants, name}));
        std::memcpy(buffers_.back()->Mapped(), data, size);
        const gfx::DescriptorHandle slot = next_;
        next_ = next_ + 1;
        device_.Descriptors().WriteConstantBufferView(slot, *buffers_.back(), 0, size);
        return slot;
    }

    // The texel is one row of four bytes in R, G, B, A order. The upload also moves the image into
    // the state in which shaders read it, before its view is written.
    gfx::DescriptorHandle Texture(const std::array<uint8_t, 4>& texel) {
        gfx::ImageDesc d;
        d.format = VK_FORMAT_R8G8B8A8_UNORM;
        d.name = "texel";
        images_.push_back(std::make_unique<gfx::Image>(device_, d));
        gfx::SubresourceData level{texel.data(), 4, 0, 0};
        gfx::UploadImage(device_, *images_.back(), {&level, 1}, gfx::ResourceState::Undefined,
                         gfx::ResourceState::ShaderResource);
        const gfx::DescriptorHandle slot = next_;
        next_ = next_ + 1;
        device_.Descriptors().WriteShaderResourceView(slot, *images_.back());
        return slot;
    }

    gfx::Device& device_;
    // The next unused slot. It only moves forward, so no slot is handed out twice.
    gfx::DescriptorHandle next_;
    gfx::DescriptorHandle objectSlot_, stageMaterialSlot_, whiteSlot_, blackSlot_;
    std::vector<std::unique_ptr<gfx::Buffer>> buffers_;
    std::vector<std::unique_ptr<gfx::Image>> images_;
    std::vector<std::unique_ptr<Quad>> quads_;
};

}  // namespace vyn_test
