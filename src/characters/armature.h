#pragma once
// The bones of a character part and their per-frame skinning matrices, written straight
// into two persistently mapped constant buffers (one per frame index).
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"
#include "render/descriptor_heap.h"

namespace render {
class GpuWrapper;
}  // namespace render
namespace gfx {
class Buffer;
class CommandList;
}  // namespace gfx

namespace VYNHostGirl {

class Armature {
public:
    virtual ~Armature() = default;
    // Binds the bone buffer of the current frame at root table 1.
    virtual void BindBones(gfx::CommandList& list) = 0;
    // Starts a frame (index 0 or 1): every local matrix becomes the identity.
    virtual void BeginFrame(int frame) = 0;
    // Applies `m`, a transform in the bone's own space relative to its rest pose.
    virtual void TransformBone(uint32_t bone, const platform::Matrix& m) = 0;
    virtual void ApplyPose(const std::vector<platform::Matrix>& pose) = 0;
    // Overwrites the skinning matrix of a bone with its world matrix `w` (physics write-back,
    // after Update of the same frame).
    virtual void SetBoneWorldMatrix(uint32_t bone, const platform::Matrix& w) = 0;
    // Adjustments, hierarchy, then the matrices into the bone buffer of the frame.
    virtual void Update() = 0;
    // The bone's current matrix in model space.
    virtual void GetBoneMatrix(int bone, platform::Matrix& out) = 0;
    virtual int GetParentBone(int bone) = 0;
    // The armature's bone for a standard skeleton id; -1 for armatures without numbering.
    virtual int GetBoneIndex(uint32_t /*id*/) { return -1; }
};

class TMDArmature : public Armature {
public:
    // Spare matrices after the bones, for the control bones of body armatures.
    static constexpr uint32_t kSpareBones = 4;

    explicit TMDArmature(render::GpuWrapper* gpu) : gpu(gpu) {}
    ~TMDArmature() override;

    // (64 x (bones + 4) + 64) bytes rounded up to 256.
    static uint64_t BoneBufferSize(size_t boneCount);

    // Sizes the frame matrices and makes both bone buffers, their views taken from `block`.
    void CreateBoneBuffers(render::DescriptorBlock& block);
    // Takes `buffer` as the bone buffer of `frame`. A buffer that is not mapped is fatal
    // (platform::FatalError).
    void AdoptBoneBuffer(int frame, std::unique_ptr<gfx::Buffer> buffer,
                         render::DescriptorBlock& block);
    void SetBoneAdjustments(const std::map<int, platform::Matrix>& a) { adjustments = a; }

    void BindBones(gfx::CommandList& list) override;
    void BeginFrame(int frame) override;
    void TransformBone(uint32_t bone, const platform::Matrix& m) override;
    void ApplyPose(const std::vector<platform::Matrix>& pose) override;
    void SetBoneWorldMatrix(uint32_t bone, const platform::Matrix& w) override;
    void Update() override;
    void GetBoneMatrix(int bone, platform::Matrix& out) override;
    int GetParentBone(int bone) override;

    size_t BoneCount() const { return inverseBind.size(); }
    // The skinning matrix of bone b as it stands in the mapped buffer of the current frame.
    platform::Matrix SkinningMatrix(uint32_t bone) const;

    render::GpuWrapper* gpu;
    std::vector<platform::Matrix> inverseBind;  // model space into the bone's space
    std::vector<platform::Matrix> bind;         // the bone's rest matrix in model space
    std::vector<std::vector<int>> children;
    std::vector<int> parents;
    std::array<std::vector<platform::Matrix>, 2> frameMatrices;
    std::array<std::unique_ptr<gfx::Buffer>, 2> boneBuffers;
    std::array<uint8_t*, 2> mappedBones{};
    std::array<gfx::DescriptorHandle, 2> boneBufferViews{};
    std::map<int, platform::Matrix> adjustments;
    int frame = 0;
    // Who the armature belongs to, for the log, and the flag of its one warning about
    // non-finite matrices (shared by every armature of a girl).
    std::string owner;
    std::shared_ptr<std::atomic<bool>> nonFiniteWarned = std::make_shared<std::atomic<bool>>(false);

protected:
    void WarnNonFinite(uint32_t bone);
    void ApplyAdjustments();
    // Each bone's local matrix times its parent's, from the root down; every bone once.
    void ResolveHierarchy();
    platform::Matrix* SkinningSlot(uint32_t bone) const;

private:
    // Reused every frame, so that resolving allocates nothing once sized.
    std::vector<uint8_t> resolved_;
    std::vector<int> pending_;
};

}  // namespace VYNHostGirl
