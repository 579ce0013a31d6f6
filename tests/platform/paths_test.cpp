#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "testing/work_dir.h"

namespace fs = std::filesystem;

namespace {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = std::make_unique<ScopedWorkDir>("paths");
        work_->Write("GAMEDATA/VORL/2dbg/2DBG00.gtf", "abc");
    }
    void TearDown() override { work_.reset(); }
    std::unique_ptr<ScopedWorkDir> work_;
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

// A file that is not there is told apart from one that is there but cannot be read, whose
// reason is given; a pipe is refused rather than read (which could wait for ever).
TEST_F(PathsTest, ReadWholeFileTellsMissingFromUnreadable) {
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    struct Case {
        const char* path;
        bool read, missing;
        const char* reason;
    };
    for (const Case& c : {Case{"gamedata/VORL/2dbg/2dbg00.gtf", true, false, ""},
                          {"missing.bin", false, true, ""},
                          {"GAMEDATA", false, false, "Is a directory"},
                          {"pipe", false, false, "not a regular file"}}) {
        bool missing = !c.missing;
        std::string reason = "x";
        const auto data = platform::ReadWholeFile(c.path, &missing, &reason);
        EXPECT_EQ(data.has_value(), c.read) << c.path;
        EXPECT_EQ(missing, c.missing) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
        if (data) {
            EXPECT_EQ(std::string(data->begin(), data->end()), "abc");
        }
    }
}

}  // namespace
