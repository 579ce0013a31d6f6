// Parse rates of the container tree and the TMD reader, each beside a plain memcpy of the
// same bytes (bytes per second in both).
#include <benchmark/benchmark.h>

#include <cstring>
#include <utility>

#include "demodata/container_writer.h"
#include "demodata/tmd_writer.h"
#include "gamedata/tmd.h"
#include "gamedata/vyntree.h"

namespace {

using demodata::Bytes;
using demodata::ContainerNode;

// 64 tables of 256 leaves of 112 to 496 bytes: about 5 MiB in 16,448 nodes.
const Bytes& LargeContainer() {
    static const Bytes file = [] {
        std::vector<ContainerNode> tables;
        for (int t = 0; t < 64; ++t) {
            std::vector<ContainerNode> leaves;
            for (int l = 0; l < 256; ++l) {
                Bytes data(size_t(112 + 16 * ((t + l) % 25)), uint8_t(l));
                data[0] = 0x30;  // "0dmt" style lead, never a table word
                data[3] = 0x74;
                leaves.push_back(ContainerNode::Leaf(std::move(data)));
            }
            tables.push_back(ContainerNode::Table(std::move(leaves)));
        }
        return demodata::WriteContainer(ContainerNode::Table(std::move(tables)));
    }();
    return file;
}

// 200,000 vertices in the 28-byte form, 300,000 triangles, 64 bones: about 7.6 MiB.
const Bytes& LargeTmd() {
    static const Bytes chunk = [] {
        demodata::TmdDesc s;
        for (int i = 0; i < 200000; ++i) {
            demodata::TmdVertexDesc v;
            v.position = {float(i), float(i % 97), float(i % 13)};
            v.weight = {255, 0, 0, 0};
            v.bone = {uint8_t(i % 64), 0, 0, 0};
            v.u = int16_t(i % 1024);
            v.v = int16_t(-(i % 1024));
            s.vertices.push_back(v);
        }
        for (int i = 0; i < 300000; ++i)
            s.triangles.push_back(
                {uint16_t(i % 65000), uint16_t((i + 1) % 65000), uint16_t((i + 2) % 65000)});
        for (int i = 0; i < 100; ++i) s.groups.push_back({3000, uint32_t(3000 * i)});
        for (int i = 0; i < 64; ++i) {
            s.boneMatrices.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
            s.bones.push_back({{0, 1, 0}, i - 1});
        }
        for (int i = 0; i < 100; ++i) {
            s.drawCommands.push_back(uint16_t(0x2000 | (i % 8)));
            s.drawCommands.push_back(uint16_t(0x3000 | i));
        }
        s.materials.resize(8);
        return demodata::WriteTmd(s);
    }();
    return chunk;
}

void Memcpy(benchmark::State& state, const Bytes& src) {
    Bytes dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

// The tree takes over the buffer it is given, as it does with a file it reads; making that
// buffer is the caller's work and is left out of the time. Freeing the tree is timed.
void BM_ContainerParse(benchmark::State& state) {
    const Bytes& file = LargeContainer();
    for (auto _ : state) {
        state.PauseTiming();
        Bytes copy = file;
        state.ResumeTiming();
        auto tree = gamedata::vyntree::VYNTree::FromBytes(std::move(copy));
        benchmark::DoNotOptimize(tree.Root().children.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// The same with the copy of the caller's bytes timed as well.
void BM_ContainerCopyAndParse(benchmark::State& state) {
    const Bytes& file = LargeContainer();
    for (auto _ : state) {
        auto tree = gamedata::vyntree::VYNTree::FromBytes(file);
        benchmark::DoNotOptimize(tree.Root().children.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_ContainerMemcpy(benchmark::State& state) {
    Memcpy(state, LargeContainer());
}

void BM_TmdParse(benchmark::State& state) {
    const Bytes& chunk = LargeTmd();
    for (auto _ : state) {
        gamedata::TMDMesh mesh(chunk);
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chunk.size()));
}

void BM_TmdMemcpy(benchmark::State& state) {
    Memcpy(state, LargeTmd());
}

}  // namespace

BENCHMARK(BM_ContainerParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainerCopyAndParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainerMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TmdParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TmdMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
