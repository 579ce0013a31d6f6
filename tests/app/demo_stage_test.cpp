// The demo data set's stage files against the stage sets that read them.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/recording_animations.h"
#include "app/stage_set.h"
#include "demodata/demo_stage.h"
#include "render/stage_mesh.h"
#include "testing/work_dir.h"

using namespace app;

namespace {

// Both tests share one written copy of the stage files: the suite setup writes them once into
// static members and CheckSet only reads them. An ASSERT inside CheckSet returns from CheckSet
// alone, so the stages after a failing one are not looked at.
class DemoStages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp_ = std::make_unique<TempDir>("demo_stage");
        dir_ = temp_->Path();
        std::string error;
        ASSERT_TRUE(demodata::WriteDemoStages(dir_.string(), &error)) << error;
    }
    static void TearDownTestSuite() { temp_.reset(); }

    // Loads and dresses every stage of the set as the viewer does, without a GPU.
    static void CheckSet(const StageSetDesc& set) {
        // Records the animations asked for instead of making GPU ones, which lets DressStage and
        // MakeStageEffects run here without a device.
        vyn_test::RecordingAnimationFactory factory;
        size_t effectsMaterials = 0;
        for (const StageDesc& def : set.stages) {
            SCOPED_TRACE(def.file + " model " + std::to_string(def.modelIndex));
            const std::string path = (dir_ / StageFilePath(set, def.file)).string();
            render::LoadedStageMesh loaded = render::LoadStageMesh(
                path, def.modelIndex, def.textureIndex, def.mappingPath, def.compactVertices);
            // Nothing to report, the interior far smaller than the one the coordinate fix
            // is made for included.
            ASSERT_TRUE(loaded.problems.empty()) << loaded.problems[0];
            // A mapping must be loaded exactly when the description names a mapping path, so a
            // stray one fails as much as a lost one.
            EXPECT_EQ(loaded.mapping != nullptr, !def.mappingPath.empty());
            EXPECT_GE(loaded.partRecords.size(), 1u);
            // Records are counted over all parts together: a single part may be empty as long as
            // the stage has at least one record.
            size_t records = 0;
            for (const auto& part : loaded.partRecords) records += part.size();
            EXPECT_GE(records, 1u);

            ASSERT_GE(loaded.textures.entries.size(), 1u);
            for (size_t i = 0; i < loaded.textures.entries.size(); ++i)
                EXPECT_FALSE(loaded.textures.ToDDS(i).empty()) << i;
            std::vector<std::string> problems;
            const auto* map = loaded.mapping ? &loaded.mapping->map : nullptr;
            // The chosen texture is ignored; what counts is that no choice adds a problem. `map`
            // is null for a stage without a mapping.
            for (size_t m = 0; m < loaded.mesh->materials.size(); ++m)
                render::ChooseStageTexture(loaded.mesh->materials[m].layers[0].texture, map,
                                           loaded.textures.entries.size(), uint32_t(m), problems);
            // The streamed problems[0] is evaluated only when the check fails, so an empty list is
            // never indexed.
            EXPECT_TRUE(problems.empty()) << problems[0];

            render::StageMaterialState state;
            state.materials.resize(loaded.mesh->materials.size());
            DressStage(state, def, factory, problems);
            EXPECT_TRUE(problems.empty()) << problems[0];
            // Comparing addresses works because `def` refers into set.stages itself. The first
            // stage's material count is what MakeStageEffects is given below.
            if (&def == &set.stages.front()) effectsMaterials = state.materials.size();
        }
        std::vector<std::string> problems;
        EXPECT_EQ(MakeStageEffects(set, effectsMaterials, factory, problems).size(), 2u);
        EXPECT_TRUE(problems.empty());

        // The effect animations will read these texture sets of the effects file.
        auto tree =
            gamedata::vyntree::VYNTree((dir_ / StageFilePath(set, set.effects.file)).string());
        std::vector<uint32_t> sets = {set.effects.patternSet};
        for (const auto& p : set.effects.floorPatterns) sets.push_back(p.textureSet);
        for (uint32_t s : sets) {
            gamedata::GTFFile gtf;
            // Inside this loop `set` means the chunk's bytes and hides the StageSetDesc parameter.
            const gamedata::vyntree::ByteView set =
                gamedata::vyntree::GetGTFChunk(tree, int32_t(s));
            // Parse takes no argument, so the bytes have to be in `gtf` before the call.
            gtf.bytes.assign(set.begin(), set.end());
            gtf.Parse();
            EXPECT_GE(gtf.entries.size(), 2u) << s;
        }
        EXPECT_TRUE(std::filesystem::exists(dir_ / set.root / "2dbg/2dbg00.gtf"));
    }

    static inline std::unique_ptr<TempDir> temp_;
    static std::filesystem::path dir_;
};
// Unlike temp_, dir_ is not declared inline and needs this definition outside the class.
std::filesystem::path DemoStages::dir_;

TEST_F(DemoStages, FirstDataSetLoadsWithEveryBinding) {
    CheckSet(VorlStageSet());
}

TEST_F(DemoStages, SecondDataSetLoadsWithEveryBinding) {
    CheckSet(TuloStageSet());
}

}  // namespace
