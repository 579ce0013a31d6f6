/*
 * Supplies the textures that characters are drawn with: small colour ramps encoded in memory, a
 * shared set of default textures, and skin textures read from the game data. The ramps begin as
 * tables of column colours, which are turned into BC1 blocks behind a DDS header and handed to the
 * texture loader as file bytes. The defaults sit in a slot owned by the GPU wrapper and are shared
 * by their users under its mutex. Skin loading goes from girl number to path to texture list to
 * one entry, with a default texture when a step yields nothing.
 */
#include "characters/character_textures.h"

#include <array>
#include <cmath>
#include <optional>

#include "platform/data_roots.h"
#include "platform/log.h"
#include "platform/text.h"
#include "render/builtin_textures.h"
#include "render/descriptor_heap.h"
#include "render/gfx/gfx.h"
#include "render/gpu_wrapper.h"
#include "render/texture_set.h"

namespace VYNHostGirl {

namespace {

using Rgb = std::array<int, 3>;

// A run of columns of a 64x4 ramp and its colour as a BC1 decoder yields it.
struct ColumnRun {
    // Both ends are included, so {15, 15} is a single column.
    int first, last;
    Rgb color;
};

// 565 channel values and their 8-bit expansions.
int Expand(int value, int bits) {
    // The top bits are repeated in the low ones, so 0 stays 0 and the largest value becomes 255.
    // With 5 bits, 4 gives 32 | 1 = 33. A bit count other than 5 is treated as 6.
    return bits == 5 ? (value << 3) | (value >> 2) : (value << 2) | (value >> 4);
}

// Palette entry k of a BC1 channel with endpoints a, b (four-colour mode).
float PaletteChannel(int k, int a, int b) {
    // Entry 2 lies nearer a and entry 3 nearer b; swapping the ends therefore swaps 0 with 1 and 2
    // with 3. The thirds stay unrounded, and the tolerance in FitChannel absorbs the difference.
    switch (k) {
        case 0:
            return float(a);
        case 1:
            return float(b);
        case 2:
            return (2.0f * a + b) / 3.0f;
        default:
            return (a + 2.0f * b) / 3.0f;
    }
}

// Endpoints of one channel that give every wanted value at its palette index, within one
// step; none when no pair does.
std::optional<std::pair<int, int>> FitChannel(const std::vector<int>& wanted,
                                              const std::vector<int>& index, int bits) {
    // Plain search over all endpoint pairs, at most 64 * 64 for green. `wanted` and `index` run in
    // parallel, and the first pair found wins, the one with the smallest a and then the smallest
    // b.
    const int levels = 1 << bits;
    for (int a = 0; a < levels; ++a)
        for (int b = 0; b < levels; ++b) {
            bool fits = true;
            for (size_t i = 0; i < wanted.size() && fits; ++i)
                fits = std::fabs(PaletteChannel(index[i], Expand(a, bits), Expand(b, bits)) -
                                 wanted[i]) <= 1.0f;
            if (fits) return std::make_pair(a, b);
        }
    return std::nullopt;
}

// A BC1 block whose four columns have the given colours (each column one colour, as in
// the ramps): tries palette index assignments until every channel fits.
std::array<uint8_t, 8> EncodeColumns(const std::array<Rgb, 4>& columns) {
    // `distinct` collects the block's different colours and `which` maps each column to its
    // colour, so the search assigns one palette index per colour and not per column.
    std::vector<Rgb> distinct;
    std::array<size_t, 4> which{};
    for (int c = 0; c < 4; ++c) {
        size_t k = 0;
        while (k < distinct.size() && distinct[k] != columns[c]) ++k;
        if (k == distinct.size()) distinct.push_back(columns[c]);
        which[c] = k;
    }
    const size_t n = distinct.size();
    // Four choices per colour: 4 combinations for a plain block, 256 for columns 16 to 19 of the
    // body ramp, which all differ.
    size_t combos = 1;
    for (size_t i = 0; i < n; ++i) combos *= 4;
    for (size_t combo = 0; combo < combos; ++combo) {
        std::vector<int> index(n);
        // The combination number is read in base 4, one digit per colour: with two colours, combo
        // 6 gives indices 2 and 1.
        for (size_t i = 0, c = combo; i < n; ++i, c /= 4) index[i] = int(c % 4);
        std::array<std::pair<int, int>, 3> ends;
        bool ok = true;
        // The three channels are fitted separately but must share the same indices, since a BC1
        // texel has one index for its whole colour.
        for (int ch = 0; ch < 3 && ok; ++ch) {
            std::vector<int> wanted(n);
            for (size_t i = 0; i < n; ++i) wanted[i] = distinct[i][ch];
            const auto fit = FitChannel(wanted, index, ch == 1 ? 6 : 5);
            ok = fit.has_value();
            if (ok) ends[ch] = *fit;
        }
        if (!ok) continue;
        // Worked case, columns 12 to 15 of the ramp: combo 1 gives {25, 16, 16} index 1 and {16,
        // 12, 8} index 0, with ends (2, 3, 1) and (3, 4, 2). That packs to 0x1061 and 0x1882, so
        // the ends are swapped and the indices become 0 and 1.
        uint16_t c0 = uint16_t(ends[0].first << 11 | ends[1].first << 5 | ends[2].first);
        uint16_t c1 = uint16_t(ends[0].second << 11 | ends[1].second << 5 | ends[2].second);
        std::vector<int> final = index;
        if (c0 < c1) {  // four-colour mode needs c0 > c1: swap the ends and their indices
            std::swap(c0, c1);
            for (int& k : final) k = k ^ 1;
        } else if (c0 == c1) {
            for (int& k : final) k = 0;  // one colour: index 0 in either mode
        }
        // Two bits per texel, the top left texel in the lowest bits. Rows are identical: column
        // indices 0, 0, 0, 1 make each row byte 0x40.
        uint32_t bits = 0;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                bits |= uint32_t(final[which[col]]) << (2 * (4 * row + col));
        return {uint8_t(c0),   uint8_t(c0 >> 8),   uint8_t(c1),         uint8_t(c1 >> 8),
                uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    }
    return {};  // not reached for the built-in tables
}

// Writes little-endian whatever the host's byte order; `out` must already reach pos + 4.
void PutU32(std::vector<uint8_t>& out, size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[pos + i] = uint8_t(v >> (8 * i));
}

// A one-level 64x4 BC1 DDS image from runs of columns.
std::vector<uint8_t> RampDDS(const std::vector<ColumnRun>& runs) {
    constexpr uint32_t kWidth = 64, kHeight = 4, kBlocks = kWidth / 4;
    std::array<Rgb, kWidth> columns{};
    // Columns that no run covers stay black, and a later run overwrites an earlier one. A run must
    // end at 63 or below, as nothing checks the index.
    for (const ColumnRun& r : runs)
        for (int c = r.first; c <= r.last; ++c) columns[c] = r.color;
    // 4 bytes of magic and the 124-byte header, then 16 blocks of 8 bytes: 256 bytes in all.
    // Header fields not set below stay zero.
    std::vector<uint8_t> out(128 + kBlocks * 8, 0);
    PutU32(out, 0, 0x20534444);        // "DDS "
    PutU32(out, 4, 124);               // header size
    PutU32(out, 8, 0x1007 | 0x80000);  // caps, height, width, pixel format, linear size
    PutU32(out, 12, kHeight);
    PutU32(out, 16, kWidth);
    PutU32(out, 20, kBlocks * 8);
    PutU32(out, 76, 32);          // pixel format size
    PutU32(out, 80, 4);           // FourCC
    PutU32(out, 84, 0x31545844);  // "DXT1"
    PutU32(out, 108, 0x1000);     // texture
    // The image is one block high, so block b covers columns 4b to 4b + 3 over the full height.
    for (uint32_t b = 0; b < kBlocks; ++b) {
        const auto block = EncodeColumns(
            {columns[4 * b], columns[4 * b + 1], columns[4 * b + 2], columns[4 * b + 3]});
        std::copy(block.begin(), block.end(), out.begin() + 128 + 8 * b);
    }
    return out;
}

}  // namespace

// Encoded on the first call and kept until the program ends, so the returned reference stays
// valid; the other tables below work the same way.
const std::vector<uint8_t>& BlackTextureDDS() {
    static const std::vector<uint8_t> bytes = RampDDS({{0, 63, {0, 0, 0}}});
    return bytes;
}

const std::vector<uint8_t>& WhiteTextureDDS() {
    static const std::vector<uint8_t> bytes = RampDDS({{0, 63, {255, 255, 255}}});
    return bytes;
}

const std::vector<uint8_t>& RampTextureDDS() {
    static const std::vector<uint8_t> bytes =
        RampDDS({{0, 14, {25, 16, 16}}, {15, 15, {16, 12, 8}}, {16, 63, {0, 0, 0}}});
    return bytes;
}

// Falls from blue-green to black at columns 44 to 55, then climbs again: columns 56 to 63 mirror
// columns 36 to 43.
const std::vector<uint8_t>& BodyRampTextureDDS() {
    static const std::vector<uint8_t> bytes = RampDDS({{0, 11, {0, 28, 33}},
                                                       {12, 14, {5, 27, 33}},
                                                       {15, 15, {3, 25, 33}},
                                                       {16, 16, {0, 20, 33}},
                                                       {17, 17, {0, 16, 27}},
                                                       {18, 18, {0, 12, 22}},
                                                       {19, 35, {0, 8, 16}},
                                                       {36, 36, {0, 7, 13}},
                                                       {37, 38, {0, 5, 11}},
                                                       {39, 43, {0, 4, 8}},
                                                       {44, 55, {0, 0, 0}},
                                                       {56, 60, {0, 4, 8}},
                                                       {61, 62, {0, 5, 11}},
                                                       {63, 63, {0, 7, 13}}});
    return bytes;
}

render::TextureLoader::Texture GetRampTexture(render::GpuWrapper& gpu) {
    return gpu.GetTextureLoader()->GetBuiltinTexture("ramp", RampTextureDDS());
}

render::TextureLoader::Texture GetBodyRampTexture(render::GpuWrapper& gpu) {
    return gpu.GetTextureLoader()->GetBuiltinTexture("body ramp", BodyRampTextureDDS());
}

// The lock is held to the end, so two threads cannot both find the slot empty and fill the
// descriptor block twice.
std::shared_ptr<const DefaultTextures> CreateDefaultTextures(render::GpuWrapper& gpu) {
    render::GpuWrapper::SharedTextureSlot& slot = gpu.DefaultTextureSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.blockMade) {
        slot.block = render::AllocateDescriptorBlock(3);  // three slots: normal, black, white
        slot.blockMade = true;
    }
    // The slot holds no ownership: the textures live as long as some caller keeps the returned
    // pointer. After that the next call makes them anew in the same descriptor block.
    if (auto existing = slot.textures.lock())
        return std::static_pointer_cast<const DefaultTextures>(existing);
    auto made = std::make_shared<DefaultTextures>();
    made->normal = render::GetDefaultNormalTexture(gpu);
    made->black = gpu.GetTextureLoader()->GetBuiltinTexture("black", BlackTextureDDS());
    made->white = gpu.GetTextureLoader()->GetBuiltinTexture("white", WhiteTextureDDS());
    render::DescriptorBlock& block = slot.block;
    // The block has room for three views only, so it is reset before they are taken again. The
    // order of the takes decides which slot each view gets.
    block.Reset();
    made->defaultNormalView = block.TakeShaderResourceView(*made->normal);
    made->defaultBlackView = block.TakeShaderResourceView(*made->black);
    made->defaultWhiteView = block.TakeShaderResourceView(*made->white);
    slot.textures = made;
    return made;
}

// `hg` counts from 0: 0 gives the file numbered 01, and 13, the first entry of the second table,
// the one numbered 15. Outside 0 to 22 the path is empty, which LoadCharacterTexture tests for.
std::string GetCharacterTexturePath(int hg) {
    static const char* const kVorl[] = {"01lirso.gtf", "02tavu.gtf", "03koba.gtf",   "04numie.gtf",
                                        "05sorbe.gtf", "06dela.gtf", "07pafu.gtf",   "08kilme.gtf",
                                        "09tobe.gtf",  "10wenu.gtf", "11jitsel.gtf", "12vabiko.gtf",
                                        "13gorin.gtf"};
    static const char* const kTulo[] = {
        "hg15/15yumpe.gtf",  "hg16/16selvi.gtf", "hg17/17brune.gtf",   "hg18/18okatel.gtf",
        "hg19/19fiwa.gtf",   "hg20/20tirel.gtf", "hg21/21belnaro.gtf", "hg22/22pomue.gtf",
        "hg23/23dabeda.gtf", "hg24/24hulo.gtf"};
    if (hg >= 0 && hg <= 12) return platform::GetVorlDataRoot() + "/chr/tex/" + kVorl[hg];
    if (hg >= 13 && hg <= 22) return platform::GetTuloDataRoot() + "/chr/" + kTulo[hg - 13];
    return {};
}

std::vector<render::TextureLoader::Texture> LoadSkinTextures(render::GpuWrapper& gpu,
                                                             const std::string& path) {
    // The callback holds `path` by reference, so it may run only during this call.
    return render::LoadTextureSetFileOrWarn(
        *gpu.GetTextureLoader(), path, platform::Utf8ToAnsi(path), [&](const std::exception& e) {
            platform::Log()->warn("skin texture {} cannot be read: {}", path, e.what());
        });
}

render::TextureLoader::Texture LoadCharacterTexture(int hg, render::GpuWrapper* gpu,
                                                    uint32_t hg_state) {
    // States 1 and 3 take the second texture of the file, every other state the first.
    const size_t wanted = (hg_state == 1 || hg_state == 3) ? 1 : 0;
    const std::string path = GetCharacterTexturePath(hg);
    std::vector<render::TextureLoader::Texture> textures;
    if (path.empty())
        platform::Log()->warn("no skin texture for host girl {}", hg);
    else
        textures = LoadSkinTextures(*gpu, path);
    // The size is tested before the entry is read. A file with one texture in state 3 wants index
    // 1, fails here, is logged and ends with the default normal texture.
    if (wanted < textures.size() && textures[wanted]) return textures[wanted];
    if (!path.empty())
        platform::Log()->warn("skin texture {} holds {} textures, texture {} is needed", path,
                              textures.size(), wanted);
    return render::GetDefaultNormalTexture(*gpu);
}

}  // namespace VYNHostGirl
