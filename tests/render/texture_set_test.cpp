// Loading a texture set or warning: a set that cannot be read costs only itself, with its
// reason handed to the caller; a fatal error passes on to the entry point.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "counting_loader.h"
#include "demodata/gtf_writer.h"
#include "gamedata/gtf.h"
#include "platform/fatal_error.h"
#include "render/texture_set.h"
#include "testing/work_dir.h"

using namespace render;

namespace {

demodata::Bytes TwoTextures() {
    demodata::GtfTextureDesc linear;
    linear.attribute = 0xA5010200;
    linear.width = linear.height = 4;
    linear.texels = demodata::LinearArgb(std::vector<uint32_t>(16, 0xFF204060));
    demodata::GtfTextureDesc swizzled = linear;
    swizzled.attribute = 0x85010200;
    swizzled.texels = demodata::SwizzledArgb(std::vector<uint32_t>(16, 0xFF102030), 4);
    return demodata::WriteGtf({linear, swizzled});
}

// Records each reason it hears.
struct Reasons {
    std::vector<std::string> heard;
    TextureSetError Hear() {
        return [this](const std::exception& e) { heard.push_back(e.what()); };
    }
};

TEST(TextureSetTest, AReadableSetGivesItsTexturesCachedUnderItsKey) {
    TempDir dir("texture_set");
    dir.WriteBytes("set.gtf", TwoTextures());
    CountingLoader loader;
    Reasons reasons;
    const auto textures =
        LoadTextureSetFileOrWarn(loader, dir.File("set.gtf"), "skin", reasons.Hear());
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_TRUE(textures[0] && textures[1]);
    EXPECT_TRUE(reasons.heard.empty());
    EXPECT_TRUE(loader.textureLists.count("skin:0"));
    // A set read from a chunk keeps its own number.
    const auto again = LoadTextureSetOrWarn(
        loader,
        [](gamedata::GTFFile& set) {
            set.bytes = TwoTextures();
            set.Parse();
        },
        "stage", 3, reasons.Hear());
    EXPECT_EQ(again.size(), 2u);
    EXPECT_TRUE(loader.textureLists.count("stage:3"));
    EXPECT_EQ(loader.created, 4);
}

TEST(TextureSetTest, AnUnreadableSetIsReportedAndGivesNoTexture) {
    TempDir dir("texture_set");
    struct Case {
        const char* name;
        TextureSetReader read;
        const char* reason;  // part of what the caller hears
    };
    const std::string missing = dir.File("missing.gtf");
    const Case cases[] = {
        {"a missing file",
         [&](gamedata::GTFFile& set) { set = gamedata::GTFFile(missing.c_str()); }, "missing.gtf"},
        {"a reader that fails", [](gamedata::GTFFile&) { throw std::runtime_error("no chunk 2"); },
         "no chunk 2"},
        {"an index out of range",
         [](gamedata::GTFFile& set) { throw std::out_of_range("texture set 9 of 1"); },
         "texture set 9 of 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingLoader loader;
        Reasons reasons;
        const auto textures = LoadTextureSetOrWarn(loader, c.read, "key", 0, reasons.Hear());
        EXPECT_TRUE(textures.empty());
        ASSERT_EQ(reasons.heard.size(), 1u);
        EXPECT_NE(reasons.heard[0].find(c.reason), std::string::npos) << reasons.heard[0];
        EXPECT_EQ(loader.created, 0);
        EXPECT_TRUE(loader.textureLists.empty());
    }
    // The file form says the same of a missing file.
    CountingLoader loader;
    Reasons reasons;
    EXPECT_TRUE(LoadTextureSetFileOrWarn(loader, missing, "key", reasons.Hear()).empty());
    EXPECT_EQ(reasons.heard.size(), 1u);
}

TEST(TextureSetTest, AFatalErrorPassesThrough) {
    CountingLoader loader;
    // Thrown while reading: the caller's handler never hears it.
    Reasons reasons;
    try {
        LoadTextureSetOrWarn(
            loader,
            [](gamedata::GTFFile&) {
                throw platform::FatalError(255, {"device lost while reading a texture set"});
            },
            "key", 0, reasons.Hear());
        ADD_FAILURE() << "the fatal error was swallowed";
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.status, 255);
        ASSERT_EQ(e.lines.size(), 1u);
        EXPECT_EQ(e.lines[0], "device lost while reading a texture set");
    }
    EXPECT_TRUE(reasons.heard.empty());
    // A handler that makes an unreadable set fatal is obeyed.
    EXPECT_THROW(
        LoadTextureSetOrWarn(
            loader, [](gamedata::GTFFile&) { throw std::runtime_error("bad set"); }, "key", 0,
            [](const std::exception& e) {
                throw platform::FatalError(1, {std::string("needed: ") + e.what()});
            }),
        platform::FatalError);
    EXPECT_EQ(loader.created, 0);
}

}  // namespace
