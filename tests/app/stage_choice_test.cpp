/*
 * Runs a table of requested stage types and installed-set flags through ChooseStage, checking both
 * the resulting type and what gets built.
 */
#include <gtest/gtest.h>

#include "app/application.h"

using namespace app;

namespace {

TEST(ChooseStage, FallsBackToTheInstalledDataSet) {
    struct Case {
        int32_t type;
        bool vorl, tulo;
        // Can differ from the request: type 1 with only vorl, or with neither set, becomes 0.
        int32_t outType;
        StageBuild build;
    } cases[] = {
        {0, true, true, 0, StageBuild::Vorl},  {0, true, false, 0, StageBuild::Vorl},
        {0, false, true, 1, StageBuild::Tulo}, {0, false, false, 0, StageBuild::Vorl},
        {1, true, true, 1, StageBuild::Tulo},  {1, false, true, 1, StageBuild::Tulo},
        {1, true, false, 0, StageBuild::Vorl}, {1, false, false, 0, StageBuild::Vorl},
        {2, true, true, 2, StageBuild::None},  {2, false, false, 2, StageBuild::None},
    };
    for (const auto& c : cases) {
        const StageChoice r = ChooseStage(c.type, c.vorl, c.tulo);
        // A failing row prints its inputs run together, such as 1falsetrue.
        EXPECT_EQ(r.stageType, c.outType) << c.type << c.vorl << c.tulo;
        EXPECT_EQ(r.build, c.build) << c.type << c.vorl << c.tulo;
    }
}

}  // namespace
