#include "characters/armature.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "platform/fatal_error.h"
#include "platform/log.h"
#include "render/gfx/gfx.h"
#include "render/gpu_wrapper.h"
#include "render/shader_interface.h"

namespace VYNHostGirl {

namespace {
// Bytes 0-63 of a bone buffer are never written; bone b starts at 64 + 64 b.
constexpr size_t kFirstBoneOffset = 64;

// a x b, row by row as four-float vectors: the per-frame work is these products.
platform::Matrix Mul(const platform::Matrix& a, const platform::Matrix& b) {
#if defined(__SSE__)
    platform::Matrix r;
    const __m128 b0 = _mm_load_ps(b.m[0]), b1 = _mm_load_ps(b.m[1]), b2 = _mm_load_ps(b.m[2]),
                 b3 = _mm_load_ps(b.m[3]);
    for (int i = 0; i < 4; ++i) {
        __m128 row = _mm_mul_ps(_mm_set1_ps(a.m[i][0]), b0);
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(a.m[i][1]), b1));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(a.m[i][2]), b2));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(a.m[i][3]), b3));
        _mm_store_ps(r.m[i], row);
    }
    return r;
#else
    return platform::MatrixMultiply(a, b);
#endif
}
}  // namespace

static bool IsFinite(const platform::Matrix& m) {
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

TMDArmature::~TMDArmature() = default;

void TMDArmature::WarnNonFinite(uint32_t bone) {
    if (nonFiniteWarned->exchange(true)) return;
    platform::Log()->warn("non-finite matrix for bone {} of {}; such bones keep their pose", bone,
                          owner.empty() ? std::string("a character") : owner);
}

uint64_t TMDArmature::BoneBufferSize(size_t boneCount) {
    return render::GpuWrapper::UploadBufferSize(64 * (boneCount + kSpareBones) + kFirstBoneOffset);
}

void TMDArmature::CreateBoneBuffers(render::DescriptorBlock& block) {
    for (int f = 0; f < 2; ++f)
        AdoptBoneBuffer(f, gpu->CreateUploadBuffer(BoneBufferSize(BoneCount()), "bone buffer"),
                        block);
}

void TMDArmature::AdoptBoneBuffer(int f, std::unique_ptr<gfx::Buffer> buffer,
                                  render::DescriptorBlock& block) {
    if (!buffer || !buffer->Mapped())
        throw platform::FatalError(1, {"内部エラー。boneResource->Mapに失敗。"});
    frameMatrices[f].assign(BoneCount() + kSpareBones, platform::Matrix::Identity());
    mappedBones[f] = buffer->Mapped();
    boneBufferViews[f] = block.TakeConstantBufferView(*buffer, 0, buffer->Size());
    boneBuffers[f] = std::move(buffer);
}

void TMDArmature::BindBones(gfx::CommandList& list) {
    list.SetGraphicsRootDescriptorTable(render::kRootObject, boneBufferViews[frame]);
}

void TMDArmature::BeginFrame(int f) {
    frame = f & 1;
    std::fill(frameMatrices[frame].begin(), frameMatrices[frame].end(),
              platform::Matrix::Identity());
}

void TMDArmature::TransformBone(uint32_t bone, const platform::Matrix& m) {
    if (bone >= BoneCount() || bone >= frameMatrices[frame].size()) return;
    platform::Matrix& local = frameMatrices[frame][bone];
    local = Mul(Mul(Mul(inverseBind[bone], m), bind[bone]), local);
}

void TMDArmature::ApplyPose(const std::vector<platform::Matrix>& pose) {
    const size_t n = std::min(pose.size(), BoneCount());
    for (size_t i = 0; i < n; ++i) TransformBone(uint32_t(i), pose[i]);
}

platform::Matrix* TMDArmature::SkinningSlot(uint32_t bone) const {
    // The buffer holds one matrix per local matrix of the frame (bones and spare places);
    // bodies that take their spare places as control bones count them as bones.
    if (!mappedBones[frame] || bone >= frameMatrices[frame].size()) return nullptr;
    return reinterpret_cast<platform::Matrix*>(mappedBones[frame] + kFirstBoneOffset) + bone;
}

void TMDArmature::SetBoneWorldMatrix(uint32_t bone, const platform::Matrix& w) {
    platform::Matrix* slot = SkinningSlot(bone);
    if (!slot || bone >= BoneCount()) return;
    const auto adjustment = adjustments.find(int(bone));
    const platform::Matrix s = Mul(inverseBind[bone], w);
    const platform::Matrix skinning =
        adjustment == adjustments.end() ? s : Mul(adjustment->second, s);
    // A body that physics lost (a NaN from a degenerate joint) leaves the bone as animated.
    if (!IsFinite(skinning)) return WarnNonFinite(bone);
    *slot = skinning;
}

void TMDArmature::Update() {
    ApplyAdjustments();
    if (!frameMatrices[frame].empty()) ResolveHierarchy();
    // Nothing non-finite reaches the GPU: such a bone stays at its rest pose.
    for (size_t b = 0; b < frameMatrices[frame].size(); ++b)
        if (!IsFinite(frameMatrices[frame][b])) {
            frameMatrices[frame][b] = platform::Matrix::Identity();
            WarnNonFinite(uint32_t(b));
        }
    if (platform::Matrix* first = SkinningSlot(0))
        std::memcpy(first, frameMatrices[frame].data(),
                    frameMatrices[frame].size() * sizeof(platform::Matrix));
}

void TMDArmature::ApplyAdjustments() {
    std::vector<platform::Matrix>& local = frameMatrices[frame];
    for (const auto& [bone, a] : adjustments)
        if (bone >= 0 && size_t(bone) < local.size()) local[bone] = Mul(a, local[bone]);
}

void TMDArmature::ResolveHierarchy() {
    // Depth first from the root with a list of its own. A bone listed under a second
    // parent (or under one of its own descendants) is already resolved and stays as it
    // is: the work is linear in the bones whatever the lists hold.
    std::vector<platform::Matrix>& local = frameMatrices[frame];
    const size_t n = std::min(BoneCount(), local.size());
    if (n == 0) return;
    resolved_.assign(n, 0);
    pending_.clear();
    resolved_[0] = 1;
    pending_.push_back(0);
    while (!pending_.empty()) {
        const int bone = pending_.back();
        pending_.pop_back();
        if (size_t(bone) >= children.size()) continue;
        for (int child : children[size_t(bone)]) {
            if (child < 0 || size_t(child) >= n || resolved_[size_t(child)]) continue;
            resolved_[size_t(child)] = 1;
            local[size_t(child)] = Mul(local[size_t(child)], local[size_t(bone)]);
            pending_.push_back(child);
        }
    }
}

platform::Matrix TMDArmature::SkinningMatrix(uint32_t bone) const {
    const platform::Matrix* slot = SkinningSlot(bone);
    return slot ? *slot : platform::Matrix::Identity();
}

void TMDArmature::GetBoneMatrix(int bone, platform::Matrix& out) {
    if (bone < 0 || size_t(bone) >= BoneCount()) {
        out = platform::Matrix::Identity();
        return;
    }
    out = Mul(bind[bone], SkinningMatrix(uint32_t(bone)));
}

int TMDArmature::GetParentBone(int bone) {
    return bone >= 0 && size_t(bone) < parents.size() ? parents[bone] : -1;
}

}  // namespace VYNHostGirl
