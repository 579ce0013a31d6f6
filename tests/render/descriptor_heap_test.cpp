// Descriptor arithmetic without a device: carving, takes, overflow and Reset.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fatal_error.h"
#include "render/descriptor_heap.h"
#include "render/gpu_wrapper.h"

using namespace render;

namespace {

// Indices are handed out in order from 1, so a block of n starting at s covers s to s + n - 1.
// Here 8 slots take 1 to 8, the next 13 take 9 to 21, and the cursor rests on 22, the first free
// slot.
TEST(GlobalDescriptorHeapTest, CarvesConsecutiveBlocksFromTheStart) {
    GlobalDescriptorHeap heap;
    heap.Init(nullptr, 50000);
    EXPECT_EQ(heap.CpuCursor().index, 1u);
    DescriptorBlock a = heap.Allocate(8);
    DescriptorBlock b = heap.Allocate(13);
    EXPECT_EQ(a.gpuStart.index, 1u);
    EXPECT_EQ(a.capacity, 8u);
    EXPECT_EQ(a.used, 0u);
    EXPECT_EQ(b.gpuStart.index, 9u);
    EXPECT_EQ(heap.CpuCursor().index, 22u);
    EXPECT_EQ(b.At(12).index, 21u);
    // A block of the remaining size fits exactly.
    DescriptorBlock rest = heap.Allocate(50000 - 21);
    // The last block starts at 22, so its final offset 49978 lands on 22 + 49978 = 50000. A
    // capacity of 50000 therefore means indices 1 to 50000 inclusive.
    EXPECT_EQ(rest.At(50000 - 22).index, 50000u);
}

// The first carve of 5 uses up 1 to 5 so that the tested block starts at 6: a rewind to the heap's
// start instead of the block's own would show.
TEST(DescriptorBlockTest, TakesAdvanceAndResetRewinds) {
    GlobalDescriptorHeap heap;
    heap.Init(nullptr, 100);
    heap.Allocate(5);
    DescriptorBlock block = heap.Allocate(3);
    EXPECT_EQ(block.Take().index, 6u);
    EXPECT_EQ(block.Take().index, 7u);
    EXPECT_EQ(block.Take().index, 8u);
    EXPECT_EQ(block.used, 3u);
    // A full block's cursor stands one past its last slot, 6 + 3 = 9.
    EXPECT_EQ(block.cpuCursor.index, 9u);
    block.Reset();
    EXPECT_EQ(block.used, 0u);
    EXPECT_EQ(block.Take().index, 6u);
}

// Each overflow throws the fatal error that ends the viewer: status 1, one critical line.
TEST(DescriptorOverflowTest, OverflowsThrowStatusOneAndTheLine) {
    struct Case {
        const char* name;
        void (*run)();
        const char* line;
    };
    const Case cases[] = {
        {"take N+1",
         [] {
             GlobalDescriptorHeap heap;
             heap.Init(nullptr, 100);
             DescriptorBlock block = heap.Allocate(2);
             block.Take();
             block.Take();
             block.Take();
         },
         "内部エラー。DescriptorHeapが容量オーバー(インクリメント)"},
        {"carve past the end",
         [] {
             GlobalDescriptorHeap heap;
             heap.Init(nullptr, 10);
             heap.Allocate(8);
             heap.Allocate(3);
         },
         "内部エラー。DescriptorHeapが容量オーバー(割り当て)"},
    };
    for (const Case& c : cases) {
        try {
            c.run();
            // Non-fatal, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const platform::FatalError& e) {
            EXPECT_EQ(e.status, 1) << c.name;
            EXPECT_EQ(e.level, platform::FatalLevel::Critical) << c.name;
            EXPECT_FALSE(e.box) << c.name;
            // Comparing the whole vector also fails on an extra line, not just on a wrong one.
            EXPECT_EQ(e.lines, std::vector<std::string>{c.line}) << c.name;
        }
    }
    // A carve that does not fit leaves the cursor where it was.
    GlobalDescriptorHeap heap;
    // After 8 of 10 slots, 9 and 10 are free, so a carve of 3 cannot fit.
    heap.Init(nullptr, 10);
    heap.Allocate(8);
    EXPECT_THROW(heap.Allocate(3), platform::FatalError);
    EXPECT_EQ(heap.CpuCursor().index, 9u);
}

TEST(GpuWrapperArithmeticTest, UploadBuffersRoundUpTo256) {
    EXPECT_EQ(GpuWrapper::UploadBufferSize(1), 256u);
    EXPECT_EQ(GpuWrapper::UploadBufferSize(256), 256u);
    EXPECT_EQ(GpuWrapper::UploadBufferSize(257), 512u);
}

TEST(GpuWrapperArithmeticTest, BackBufferIndexCyclesThroughThree) {
    uint32_t i = 0;
    std::vector<uint32_t> seen;
    for (int n = 0; n < 7; ++n) {
        // The index is stored before it advances, so the list starts with 0 and seven entries show
        // two full wraps.
        seen.push_back(i);
        i = GpuWrapper::NextBackBufferIndex(i);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 0}));
}

}  // namespace
