// `gamedata-dump pose` run as a user runs it: bodies and dances of both data sets written by
// the demo writers, bone positions worked out by hand from their rest points and keys, and
// bad input ending in a message and status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "demodata/demo_pose.h"
#include "testing/work_dir.h"

namespace {

constexpr float kQuarter = std::numbers::pi_v<float> / 2;

struct Point {
    float x, y, z;
};

struct PoseRun {
    int status = -1;
    nlohmann::json out;
    std::string err;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PoseCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("pose_command");
        using namespace demodata;
        // Girl 1 of the first set and girl 14 of the second (index 1) are twice the size.
        dir_->WriteBytes("vorl_body.cat", WritePoseBody({FirstSetPoseSkeleton(), false, {1, 2}}));
        dir_->WriteBytes("tulo_body.cat", WritePoseBody({SecondSetPoseSkeleton(), true, {1, 2}}));
        std::vector<PoseBoneDesc> stub = FirstSetPoseSkeleton();
        stub.resize(3);
        dir_->WriteBytes("stub_body.cat", WritePoseBody({stub, false, {}}));
        // First set: arm2_R turns a quarter about z from frame 1 on; a second motion moves
        // leg1_R along x by 3 a frame, with a rotation track that makes it three frames long.
        dir_->WriteBytes(
            "vorl_dance.cat",
            WritePoseDance({WritePoseMotion(88, {{13, 5, {0, kQuarter, kQuarter}}}),
                            WritePoseMotion(88, {{77, 0, {0, 3, 6, 9}}, {77, 3, {0, 0, 0, 0}}})}));
        // Second set: Control1_R turns a quarter about z from frame 1 on.
        dir_->WriteBytes("tulo_dance.cat",
                         WritePoseDance({WritePoseMotion(69, {{12, 5, {0, kQuarter, kQuarter}}})}));
        dir_->Write("garbage.cat", std::string(64, '\x7f'));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static PoseRun Run(const std::vector<std::string>& args) {
        std::string command =
            "cd '" + dir_->Path().string() + "' && '" VYN_BIN_DIR "/gamedata-dump' pose";
        for (const std::string& a : args) command += " '" + a + "'";
        command += " >out.json 2>err.txt";
        const int raw = std::system(command.c_str());
        PoseRun run;
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
        run.err = ReadFile(*dir_ / "err.txt");
        const std::string out = ReadFile(*dir_ / "out.json");
        if (run.status == 0) run.out = nlohmann::json::parse(out);
        return run;
    }

    // Where bone b's origin is posed: the translation row of its model-space matrix.
    static Point Origin(const nlohmann::json& out, int b) {
        const auto& m = out["model"][size_t(b)];
        return {m[12].get<float>(), m[13].get<float>(), m[14].get<float>()};
    }

    static TempDir* dir_;
};

TempDir* PoseCommandTest::dir_ = nullptr;

void ExpectNear(Point got, Point want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

// A body and a motion of each data set, in all four pairings. Each motion turns one arm
// bone a quarter about z (row vectors: (x, y) becomes (-y, x) around the bone's point).
TEST_F(PoseCommandTest, BodiesOfEitherSetTakeMotionsOfEitherSet) {
    struct Bone {
        int index;
        Point want;
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        size_t boneCount, skinningCount, poseCount;
        std::vector<Bone> bones;
    };
    const Case cases[] = {
        // arm2_R (3, 5) turns: the wrist (6, 5) goes to (3, 8); the root moves all by +10 x.
        {"first-set body, first-set motion",
         {"vorl_body.cat", "vorl_dance.cat", "--time", "1000", "--root", "10", "0", "0"},
         88,
         92,
         88,
         {{16, {13, 8, 0}},
          {15, {13, 7, 0}},
          {13, {13, 5, 0}},
          {12, {12, 5, 0}},
          {0, {10, 0, 0}},
          {38, {4, 5, 0}}}},
        // Control1_R (2, 5) carries arm2_R (3, 5) and, through Control2_R, the wrist (6, 5).
        {"second-set body, second-set motion",
         {"tulo_body.cat", "tulo_dance.cat", "--kind", "second", "--motion-set", "tulo", "--girl",
          "13", "--time", "1000"},
         69,
         73,
         69,
         {{14, {2, 9, 0}}, {34, {2, 6, 0}}, {13, {2, 7, 0}}, {11, {1, 5, 0}}, {38, {-6, 5, 0}}}},
        // The added Control1_R (bone 88, resting at arm1's point) takes the arm with it.
        {"first-set body, second-set motion",
         {"vorl_body.cat", "tulo_dance.cat", "--motion-set", "tulo", "--time", "1000"},
         92,
         92,
         69,
         {{16, {2, 9, 0}},
          {13, {2, 6, 0}},
          {14, {2, 7, 0}},
          {88, {2, 5, 0}},
          {89, {2, 7, 0}},
          {11, {1, 5, 0}}}},
        // First-set arm2_R drives the second set's arm2_R, under which Control2_R now hangs.
        {"second-set body, first-set motion",
         {"tulo_body.cat", "vorl_dance.cat", "--kind", "second", "--girl", "20", "--time", "1000"},
         69,
         73,
         88,
         {{14, {3, 8, 0}}, {13, {3, 6, 0}}, {34, {3, 5, 0}}, {33, {2, 5, 0}}, {32, {3, 7, 0}}}},
    };
    for (const Case& c : cases) {
        const PoseRun run = Run(c.args);
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
        const nlohmann::json& out = run.out;
        EXPECT_EQ(out["bone_count"], c.boneCount) << c.what;
        EXPECT_EQ(out["skinning"].size(), c.skinningCount) << c.what;
        EXPECT_EQ(out["model"].size(), c.boneCount) << c.what;
        EXPECT_EQ(out["pose"].size(), c.poseCount) << c.what;
        EXPECT_EQ(out["frame_count"], 2) << c.what;
        EXPECT_EQ(out["finished"], true) << c.what;
        for (const Bone& b : c.bones)
            ExpectNear(Origin(out, b.index), b.want,
                       std::string(c.what) + ", bone " + std::to_string(b.index));
    }
}

// The girl's proportions: the container's scales when girl and costume share a data set, the
// figure table's row otherwise (girl 5: 1.04; girl 14: 1.01 and her upper body from bone 6
// scaled by 0.975 and raised by 0.5).
TEST_F(PoseCommandTest, TheWearerReshapesTheBody) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int wrist, leg;
        Point wantWrist, wantLeg;
    };
    const Case cases[] = {
        {"first-set girl in her own costume: its scale 2",
         {"vorl_body.cat", "vorl_dance.cat", "--girl", "1", "--orig", "1"},
         16,
         77,
         {6, 16, 0},
         {2, 4, 0}},
        {"second-set girl in a second-set costume: its scale 2",
         {"tulo_body.cat", "tulo_dance.cat", "--kind", "second", "--motion-set", "tulo", "--girl",
          "14"},
         14,
         61,
         {4, 18, 0},
         {2, 4, 0}},
        {"first-set girl in a second-set costume: the figure table",
         {"tulo_body.cat", "tulo_dance.cat", "--kind", "second", "--motion-set", "tulo", "--girl",
          "5"},
         14,
         61,
         {2.08f, 9.36f, 0},
         {1.04f, 2.08f, 0}},
        // The wrist turned to (3, 8), then about bone 6 (0, 6): 0.975 x (3, 2) + (0, 6.5).
        {"second-set girl in a first-set costume: the figure table",
         {"vorl_body.cat", "vorl_dance.cat", "--girl", "14"},
         16,
         77,
         {2.925f * 1.01f, 8.45f * 1.01f, 0},
         {1.01f, 2.02f, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--time", "1000"});
        const PoseRun run = Run(args);
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
        ExpectNear(Origin(run.out, c.wrist), c.wantWrist, std::string(c.what) + ", wrist");
        ExpectNear(Origin(run.out, c.leg), c.wantLeg, std::string(c.what) + ", leg");
    }
}

// The skinning matrices carry rest points to posed ones; the model matrices are the rest
// matrices times them; the pose is the motion's own sample.
TEST_F(PoseCommandTest, SkinningModelAndPoseAgree) {
    const PoseRun run = Run({"vorl_body.cat", "vorl_dance.cat", "--time", "1000"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto& wrist = run.out["skinning"][16];  // the wrist rests at (6, 5, 0)
    const float x = 6 * wrist[0].get<float>() + 5 * wrist[4].get<float>() + wrist[12].get<float>();
    const float y = 6 * wrist[1].get<float>() + 5 * wrist[5].get<float>() + wrist[13].get<float>();
    ExpectNear({x, y, 0}, {3, 8, 0}, "wrist rest point through its skinning matrix");
    const auto& turn = run.out["pose"][13];
    const float want[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(turn[k].get<float>(), want[k], 1e-6f) << k;
    for (const auto& m : run.out["pose"][12])  // an unkeyed bone samples the identity
        EXPECT_TRUE(m == 0.0f || m == 1.0f);
    // The four spare places after the bones stay identities.
    const auto& spare = run.out["skinning"][91];
    for (int k = 0; k < 16; ++k) EXPECT_EQ(spare[k].get<float>(), k % 5 == 0 ? 1.0f : 0.0f);
}

// Time: frame 0 at the start, blending between frames, looping or finishing.
TEST_F(PoseCommandTest, ShowTimeLoopAndFinish) {
    struct Case {
        std::vector<std::string> extra;
        Point leg;  // leg1_R rests at (1, 2, 0)
        bool finished;
    };
    const Case cases[] = {
        {{"--time", "0"}, {1, 2, 0}, false},
        {{"--time", "25"}, {5.5f, 2, 0}, false},             // frame 1.5: 3 and 6 blended
        {{"--time", "125"}, {10, 2, 0}, true},               // frame 7.5: held at 9
        {{"--time", "125", "--loop"}, {5.5f, 2, 0}, false},  // frames 1 and 2 of 3
        // 2^32 ms is frame 257698032 as a float, a whole multiple of 3: frame 0.
        {{"--loop", "--time", "4294967295"}, {1, 2, 0}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"vorl_body.cat", "vorl_dance.cat", "--motion-index", "1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const PoseRun run = Run(args);
        const std::string what = c.extra[0] + " " + c.extra[1];
        ASSERT_EQ(run.status, 0) << what << ": " << run.err;
        EXPECT_EQ(run.out["frame_count"], 3) << what;
        EXPECT_EQ(run.out["finished"], c.finished) << what;
        ExpectNear(Origin(run.out, 77), c.leg, what + ", leg1_R");
        ExpectNear(Origin(run.out, 80), {c.leg.x, 0, 1}, what + ", foot2_R");
    }
}

TEST_F(PoseCommandTest, BadInputEndsWithAMessage) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* says;  // a word of the message
    };
    const Case cases[] = {
        {"no body file", {"missing.cat", "vorl_dance.cat"}, "missing.cat"},
        {"no dance file", {"vorl_body.cat", "missing.cat"}, "missing.cat"},
        {"body is no container", {"garbage.cat", "vorl_dance.cat"}, ""},
        {"body is a folder", {".", "vorl_dance.cat"}, ""},
        {"body without a mesh", {"vorl_dance.cat", "vorl_dance.cat"}, ""},
        {"dance without motions", {"vorl_body.cat", "vorl_body.cat"}, "motion"},
        {"no such motion", {"vorl_body.cat", "vorl_dance.cat", "--motion-index", "2"}, "motion"},
        {"second-set costume with a first-set skeleton",
         {"vorl_body.cat", "vorl_dance.cat", "--kind", "second"},
         "second"},
        {"first-set body without arms for a second-set motion",
         {"stub_body.cat", "tulo_dance.cat", "--motion-set", "tulo"},
         "second"},
        {"girl past 22", {"vorl_body.cat", "vorl_dance.cat", "--girl", "23"}, "--girl"},
        {"negative girl", {"vorl_body.cat", "vorl_dance.cat", "--girl", "-1"}, "--girl"},
        {"girl not a number", {"vorl_body.cat", "vorl_dance.cat", "--girl", "1x"}, "--girl"},
        {"owner past 22", {"vorl_body.cat", "vorl_dance.cat", "--orig", "23"}, "--orig"},
        {"owner below -1", {"vorl_body.cat", "vorl_dance.cat", "--orig", "-2"}, "--orig"},
        {"negative time", {"vorl_body.cat", "vorl_dance.cat", "--time", "-1"}, "--time"},
        {"time past 32 bits",
         {"vorl_body.cat", "vorl_dance.cat", "--time", "4294967296"},
         "--time"},
        {"unknown data set",
         {"vorl_body.cat", "vorl_dance.cat", "--motion-set", "both"},
         "--motion-set"},
        {"unknown kind", {"vorl_body.cat", "vorl_dance.cat", "--kind", "gltf"}, "--kind"},
        {"root of two numbers", {"vorl_body.cat", "vorl_dance.cat", "--root", "1", "2"}, "--root"},
        {"root not finite",
         {"vorl_body.cat", "vorl_dance.cat", "--root", "0", "nan", "0"},
         "--root"},
        {"negative motion index",
         {"vorl_body.cat", "vorl_dance.cat", "--motion-index", "-1"},
         "--motion-index"},
        {"unknown option", {"vorl_body.cat", "vorl_dance.cat", "--speed", "2"}, "--speed"},
        {"one file", {"vorl_body.cat"}, "DANCE"},
        {"three files", {"vorl_body.cat", "vorl_dance.cat", "vorl_dance.cat"}, "DANCE"},
        {"nothing", {}, "DANCE"},
    };
    for (const Case& c : cases) {
        const PoseRun run = Run(c.args);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find("gamedata-dump pose"), std::string::npos)
            << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
    }
}

}  // namespace
