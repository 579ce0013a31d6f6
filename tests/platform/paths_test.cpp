#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vyn_paths_" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "GAMEDATA" / "VORL" / "2dbg");
        std::ofstream(dir_ / "GAMEDATA" / "VORL" / "2dbg" / "2DBG00.gtf") << "abc";
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path dir_, old_;
};

TEST_F(PathsTest, WindowsPathsResolveCaseInsensitively) {
    EXPECT_EQ(platform::NormalizePath("GAMEDATA\\VORL\\x"), "GAMEDATA/VORL/x");
    EXPECT_TRUE(platform::FileExists("GAMEDATA\\VORL\\2dbg\\2dbg00.gtf"));
    EXPECT_TRUE(platform::FileExists("gamedata/vorl/2DBG/2dbg00.GTF"));
    EXPECT_EQ(platform::ResolvePath("gamedata/vorl/2dbg/2dbg00.gtf"),
              "GAMEDATA/VORL/2dbg/2DBG00.gtf");
    EXPECT_FALSE(platform::FileExists("GAMEDATA/TULO/2dbg/2dbg00.gtf"));
    EXPECT_TRUE(platform::IsDirectory("gamedata\\VORL"));
    EXPECT_FALSE(platform::FileExists("GAMEDATA/VORL"));  // a folder is not a file
}

TEST_F(PathsTest, ReadWholeFile) {
    auto data = platform::ReadWholeFile("Gamedata/Vorl/2dbg/2dbg00.gtf");
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "abc");
    EXPECT_FALSE(platform::ReadWholeFile("missing.bin"));
    EXPECT_FALSE(platform::ReadWholeFile("GAMEDATA"));  // a folder cannot be read
}

}  // namespace
