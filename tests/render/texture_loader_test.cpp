// TextureLoader: extension rules and caches without a GPU, and real textures sampled on
// lavapipe with validation on.
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <stb_image_write.h>

#include "counting_loader.h"
#include "demodata/gtf_writer.h"
#include "gamedata/gtf.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "render/dds.h"
#include "render/gpu_wrapper.h"
#include "render/texture_loader.h"
#include "testing/gpu_fixture.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

using namespace render;

namespace {

namespace fs = std::filesystem;

// Writes an opaque 4x4 PNG whatever the name's extension says, which lets tests pair PNG content
// with other names. A failed write ends only this helper, and the calling test goes on.
void WritePng(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    std::array<uint8_t, 4 * 4 * 4> texels;
    for (size_t i = 0; i < texels.size(); i += 4) {
        texels[i] = r, texels[i + 1] = g, texels[i + 2] = b, texels[i + 3] = 255;
    }
    ASSERT_TRUE(stbi_write_png(path.c_str(), 4, 4, 4, texels.data(), 16));
}

// The case is kept and folders are not treated specially: without a dot the whole text comes back,
// and a dot in a folder name counts when the file name has none.
TEST(TextureLoaderTest, ExtensionIsTheTextAfterTheLastDot) {
    EXPECT_EQ(TextureLoader::ExtensionOf("a/b.c/tex.png"), "png");
    EXPECT_EQ(TextureLoader::ExtensionOf("tex.PNG"), "PNG");
    EXPECT_EQ(TextureLoader::ExtensionOf("noext"), "noext");
    EXPECT_EQ(TextureLoader::ExtensionOf("dir.d/noext"), "d/noext");
}

TEST(TextureLoaderTest, LoadsByExtensionInAnyCaseAndCachesFailures) {
    TempDir dir("textures");
    LogCapture log;
    CountingLoader loader;
    // All four hold valid PNG data, so the failure of "d" below comes from its missing extension
    // and not from its content. "e.sph" shows that PNG content loads under that extension too.
    for (const char* name : {"a.png", "b.PNG", "d", "e.sph"}) WritePng(dir.File(name), 1, 2, 3);
    // JPEG files as an encoder writes them, under both spellings of the extension.
    std::array<uint8_t, 8 * 8 * 3> rgb{};
    // "jpeg" is not among the registered keys that the next test lists, so finding its loader
    // takes more than an exact match of the extension.
    for (const char* name : {"c.jpeg", "f.JPG"})
        ASSERT_TRUE(stbi_write_jpg(dir.File(name).c_str(), 8, 8, 3, rgb.data(), 90));
    struct Case {
        const char* name;
        bool loads;
    };
    for (const Case& c : {Case{"a.png", true},
                          {"b.PNG", true},
                          {"c.jpeg", true},
                          {"f.JPG", true},
                          {"d", false},
                          {"e.sph", true},
                          {"missing.png", false}}) {
        EXPECT_EQ(loader.LoadTextureFromFile(dir.File(c.name).c_str()) != nullptr, c.loads)
            << c.name;
    }
    // Five of the seven cases load. The two failures create nothing.
    EXPECT_EQ(loader.created, 5);
    EXPECT_NE(log.Text().find("warning テクスチャファイルが開けません。" + dir.File("d")),
              std::string::npos);

    // The path cache: one load per path, a failure included.
    const std::string good = dir.File("a.png"), bad = dir.File("later.png");
    // LoadTextureFromFile above left nothing in the path cache, so this first request loads a.png
    // again and raises the count from 5 to 6. The second request returns the same texture.
    auto first = loader.GetTextureByPath(good.c_str());
    EXPECT_EQ(loader.GetTextureByPath(good.c_str()), first);
    EXPECT_EQ(loader.GetTextureByPath(bad.c_str()), nullptr);
    WritePng(bad, 1, 1, 1);  // appears later, but the failure is remembered
    EXPECT_EQ(loader.GetTextureByPath(bad.c_str()), nullptr);
    EXPECT_EQ(loader.created, 6);
    // One entry for the good path and one for the failed path, whose entry is what keeps the later
    // file from being loaded.
    EXPECT_EQ(loader.texturesByPath.size(), 2u);
}

TEST(TextureLoaderTest, RegistersTheImageExtensions) {
    CountingLoader loader;
    std::vector<std::string> keys;
    for (const auto& [ext, fn] : loader.loaders) keys.push_back(ext);
    // The keys are compared in the order the container yields them, so a new extension has to go
    // in its right place in this list.
    EXPECT_EQ(keys, (std::vector<std::string>{"bmp", "dds", "jpg", "png", "spa", "sph", "tga"}));
}

// Writes the textures into container bytes and parses those, so the tests work on entries that
// came through the real reader.
gamedata::GTFFile Set(const std::vector<demodata::GtfTextureDesc>& textures) {
    gamedata::GTFFile set;
    set.bytes = demodata::WriteGtf(textures);
    set.Parse();
    return set;
}

// Makes a square texture. The texels must already be in the layout that the attribute names, since
// nothing is converted here.
demodata::GtfTextureDesc GtfTexture(uint32_t attribute, uint16_t side, demodata::Bytes texels) {
    demodata::GtfTextureDesc t;
    t.attribute = attribute;
    t.width = t.height = side;
    t.texels = std::move(texels);
    return t;
}

// With all texels alike the swizzled order cannot change the picture, so a wrong result points at
// the colour channels.
demodata::Bytes SolidSwizzled(uint32_t argb, uint32_t side) {
    return demodata::SwizzledArgb(std::vector<uint32_t>(size_t(side) * side, argb), side);
}

TEST(TextureLoaderTest, ContainerSetsCacheByKeyAndNumber) {
    CountingLoader loader;
    // The data sizes follow from the 4x4 side: 8 bytes are one DXT1 block, and 64 bytes are 16
    // texels of four bytes.
    const gamedata::GTFFile set = Set({GtfTexture(0x85010200, 4, SolidSwizzled(0xFF102030, 4)),
                                       GtfTexture(0x86010200, 4, demodata::Bytes(8, 0x55)),
                                       GtfTexture(0xA5010200, 4, demodata::Bytes(64, 0x11))});
    std::vector<TextureLoader::Texture> a, b, c;
    loader.LoadContainerTextures(a, set, "stage", 1);
    ASSERT_EQ(a.size(), 3u);
    // Same key and number: the list comes from the cache with the very same textures, and the
    // count stays at 3.
    loader.LoadContainerTextures(b, set, "stage", 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(loader.created, 3);
    loader.LoadContainerTextures(c, set, "stage", 0xFFFFFFFF);  // another number: loaded again
    EXPECT_EQ(loader.created, 6);
    EXPECT_TRUE(loader.textureLists.count("stage:1"));
    // The number is written as a signed value in the cache key, so 0xFFFFFFFF becomes -1.
    EXPECT_TRUE(loader.textureLists.count("stage:-1"));
    // Without a key nothing is cached and every call loads.
    loader.LoadContainerTextures(c, set, nullptr, 1);
    loader.LoadContainerTextures(c, set, nullptr, 1);
    // Two calls without a key add three textures each to the earlier 6, and the cache keeps its
    // two lists.
    EXPECT_EQ(loader.created, 12);
    EXPECT_EQ(loader.textureLists.size(), 2u);
}

TEST(TextureLoaderTest, AnUnconvertibleEntryEndsTheSetUncached) {
    TempDir dir("textures");
    LogCapture log;
    CountingLoader loader;
    const gamedata::GTFFile set =
        Set({GtfTexture(0x85010200, 4, SolidSwizzled(0xFF000000, 4)),
             GtfTexture(0x86010200, 4, demodata::Bytes(8, 0)),
             GtfTexture(0xA8020200, 4, demodata::Bytes(32, 0)),  // no DDS layout
             GtfTexture(0x86010200, 4, demodata::Bytes(8, 0))});
    std::vector<TextureLoader::Texture> out;
    loader.LoadContainerTextures(out, set, "broken", 3);
    // The two textures before the bad entry stay in the list. The fourth is not reached, although
    // it has the same form as the second.
    EXPECT_EQ(out.size(), 2u);
    EXPECT_TRUE(loader.textureLists.empty());
    EXPECT_NE(log.Text().find("warning テクスチャファイルが開けません。broken"), std::string::npos);
    // Unlike a failed path, a broken set is not remembered. The second call creates the first two
    // textures again, which makes 4.
    loader.LoadContainerTextures(out, set, "broken", 3);  // tried again
    EXPECT_EQ(loader.created, 4);
}

// A 4x4 BC1 block of one colour: both end points the same RGB565 value, all indices 0.
std::vector<uint8_t> SolidBc1(uint16_t rgb565) {
    // The colour is stored low byte first, so 0xF800 becomes 00 F8. Equal end points select the
    // BC1 mode with a transparent index 3, but index 0 is still the opaque first colour.
    return {
        uint8_t(rgb565), uint8_t(rgb565 >> 8), uint8_t(rgb565), uint8_t(rgb565 >> 8), 0, 0, 0, 0};
}

class TextureGpuTest : public vyn_test::GpuTest {
protected:
    // Draws `texture` over a 4x4 target through the check shaders and reads the result.
    std::array<uint8_t, 4> Sample(const gfx::Image& texture) {
        // Each call writes the same two slots again, so textures are sampled one after another.
        const gfx::DescriptorHandle first = device->Descriptors().First();
        const auto texels = vyn_test::SampleTexture(*device, texture, first, first + 1, 4, 4);
        // The textures are of one colour, so one pixel inside the target stands for the whole.
        return vyn_test::PixelAt(texels, 4, 1, 2);
    }
};

// The colours are compared exactly, without a tolerance. The BC1 values allow it because they use
// only empty or full channels, and a full 5 or 6 bit channel expands to 255.
TEST_F(TextureGpuTest, Bc1AndRgbaTexturesSampleToTheirColours) {
    TextureLoader loader(device.get());
    struct Case {
        const char* name;
        ImageData image;
        std::array<uint8_t, 4> expected;
    };
    std::vector<Case> cases;
    {
        ImageData bc1;
        bc1.metadata = {4, 4, 1, 1, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, false};
        bc1.pixels = SolidBc1(0xF800);  // pure red
        cases.push_back({"BC1", bc1, {255, 0, 0, 255}});
    }
    {
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {10, 200, 30, 255});
        cases.push_back(
            {"RGBA", dds::FromTexels(VK_FORMAT_R8G8B8A8_UNORM, 2, 2, rgba), {10, 200, 30, 255}});
    }
    {
        // The same bytes as in the RGBA case, but here the first one is blue: 10, 200, 30 must
        // sample as red 30, green 200, blue 10.
        std::vector<uint8_t> bgra;
        for (int i = 0; i < 4; ++i) bgra.insert(bgra.end(), {10, 200, 30, 255});
        cases.push_back(
            {"BGRA", dds::FromTexels(VK_FORMAT_B8G8R8A8_UNORM, 2, 2, bgra), {30, 200, 10, 255}});
    }
    for (Case& c : cases) {
        // Mipped images upload their top level only.
        const auto file = dds::Write(c.image);
        TextureLoader::Texture texture;
        loader.CreateTextureFromDDSMemory(texture, file.data(), file.size());
        ASSERT_TRUE(texture) << c.name;
        EXPECT_EQ(Sample(*texture), c.expected) << c.name;
    }
    // Textures of a game set: a swizzled 32-bit one and a DXT1 one.
    std::vector<TextureLoader::Texture> set;
    loader.LoadContainerTextures(set,
                                 Set({GtfTexture(0x85010200, 4, SolidSwizzled(0xFF102030, 4)),
                                      GtfTexture(0x86010200, 4, SolidBc1(0x07E0))}),  // pure green
                                 "check", 0);
    ASSERT_EQ(set.size(), 2u);
    // The value 0xFF102030 holds alpha, red, green and blue from the top byte down, so the sampled
    // order is 10, 20, 30, FF.
    EXPECT_EQ(Sample(*set[0]), (std::array<uint8_t, 4>{0x10, 0x20, 0x30, 0xFF}));
    EXPECT_EQ(Sample(*set[1]), (std::array<uint8_t, 4>{0, 255, 0, 255}));

    // An image file goes the same way.
    TempDir dir("textures");
    WritePng(dir.File("t.png"), 40, 80, 120);
    auto png = loader.GetTextureByPath(dir.File("t.png").c_str());
    ASSERT_TRUE(png);
    EXPECT_EQ(Sample(*png), (std::array<uint8_t, 4>{40, 80, 120, 255}));
}

// An image wider than the device allows is refused with a warning naming the limit, on
// every way in (a file, encoded bytes, the texture maker): nothing reaches the device, which the
// validation layer would report. An image of exactly the limit loads.
TEST_F(TextureGpuTest, ImagesOverTheDeviceLimitAreRefused) {
    TextureLoader loader(device.get());
    // Read from the device because the limit differs between drivers. With a limit of 16384 the
    // refused picture is 16385x2 and the accepted one 16384x2.
    const uint32_t limit = device->Properties().limits.maxImageDimension2D;
    TempDir dir("textures");
    // Writes the picture to a file and also returns the encoded bytes, so one picture serves both
    // the file and the memory check. The height of 2 keeps it small. EXPECT is used because ASSERT
    // cannot leave a lambda that returns a value.
    const auto png = [&](uint32_t width, const std::string& name) {
        const std::vector<uint8_t> texels(size_t(width) * 2 * 4, 200);
        EXPECT_TRUE(stbi_write_png(dir.File(name).c_str(), int(width), 2, 4, texels.data(),
                                   int(width) * 4));
        return *platform::ReadWholeFile(dir.File(name));
    };
    const auto wide = png(limit + 1, "wide.png");
    const auto fits = png(limit, "fits.png");
    const std::string limitText = std::to_string(limit);
    {
        LogCapture log;
        EXPECT_EQ(loader.LoadTextureFromFile(dir.File("wide.png").c_str()), nullptr);
        EXPECT_NE(
            log.Text().find("warning テクスチャファイルが開けません。" + dir.File("wide.png")),
            std::string::npos)
            << log.Text();
        EXPECT_NE(log.Text().find(limitText), std::string::npos) << log.Text();
    }
    std::string why;
    // From memory the reason comes back through `why`, and it must name both the picture's size
    // and the limit.
    EXPECT_EQ(loader.LoadTextureFromMemory(wide, "png", &why), nullptr);
    EXPECT_NE(why.find(std::to_string(limit + 1) + "x2"), std::string::npos) << why;
    EXPECT_NE(why.find(limitText), std::string::npos) << why;
    {
        // Whatever way an image comes, the texture maker itself refuses it.
        struct Maker : TextureLoader {
            using TextureLoader::CreateTexture;
            using TextureLoader::TextureLoader;
        } maker(device.get());
        LogCapture log;
        // Here the height is over the limit, where the pictures above were too wide, so both
        // dimensions are covered. A row is two texels of four bytes, hence the factor 8.
        const ImageData tall = dds::FromTexels(VK_FORMAT_R8G8B8A8_UNORM, 2, limit + 1,
                                               std::vector<uint8_t>(size_t(limit + 1) * 8));
        // The using-declarations in Maker let the test call CreateTexture directly, past the file
        // and memory paths.
        EXPECT_EQ(maker.CreateTexture(tall, "tall"), nullptr);
        EXPECT_NE(log.Text().find("warning texture tall refused: the image is 2x" +
                                  std::to_string(limit + 1)),
                  std::string::npos)
            << log.Text();
    }
    EXPECT_TRUE(loader.LoadTextureFromMemory(fits, "png", &why)) << why;
}

// Broken built-in images are fatal: status 1 with one critical line each.
TEST(TextureLoaderTest, BrokenBuiltInImagesThrowTheFatalError) {
    // Without a device no texture can be made, so readable data gets through the DDS reader and
    // fails one step later. That gives each of the two messages its own case.
    TextureLoader loader(nullptr);
    // Eight zero bytes lack the DDS signature and are far shorter than its header, so reading
    // fails before a device matters.
    const uint8_t junk[8] = {};
    const auto readable = dds::Write(dds::FromTexels(VK_FORMAT_R8G8B8A8_UNORM, 1, 1, {1, 2, 3, 4}));
    struct Case {
        const char* name;
        const uint8_t* data;
        size_t size;
        const char* line;
    } cases[] = {
        {"unreadable", junk, sizeof junk, "内部エラー。テクスチャの読み込みに失敗しました。"},
        // Readable, but no texture can be made (no device).
        {"no texture", readable.data(), readable.size(),
         "内部エラー。テクスチャの初期化に失敗しました"},
    };
    for (const Case& c : cases) {
        TextureLoader::Texture t;
        try {
            loader.CreateTextureFromDDSMemory(t, c.data, c.size);
            // Reached only when the call returns normally, which would mean the broken image went
            // unnoticed.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const platform::FatalError& e) {
            EXPECT_EQ(e.status, 1) << c.name;
            EXPECT_EQ(e.level, platform::FatalLevel::Critical) << c.name;
            // Comparing the whole vector also checks that there is exactly one line.
            EXPECT_EQ(e.lines, std::vector<std::string>{c.line}) << c.name;
        }
        // The caller's texture must still be empty after the throw.
        EXPECT_FALSE(t) << c.name;
    }
}

}  // namespace
