/*
 * Checks how ChooseCostume turns a girl's settings into a costume whose files are on disk. The
 * fixture writes placeholder files and builds a catalogue over them; each test fills an HgSetting
 * with selectors, calls ChooseCostume, and compares the returned file names and the captured log.
 * The tests go from a single costume, through fallback names erased from the catalogue, to a list
 * merged into one composite.
 */
#include "shows/show_costume.h"

#include <gtest/gtest.h>

#include "showdata/show_selector.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

namespace {

// A catalogue whose costumes' files exist ("have_*") or not ("lack_*").
class ShowCostumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every file holds just "x", so what the tests vary is whether a file exists, not what is
        // in it. gone.cos and gone.gltf are named below but not written here.
        for (const char* f : {"c/uni01.cos", "c/uni15.cos", "c/orig.cos", "c/a.gltf", "c/b.gltf",
                              "c/p1.gltf", "c/p2.gltf"})
            work_.Write(f, "x");
        catalog_ = showdata::CostumeCatalog::FromText(R"({
          "g": {"base_dir": "c", "series": "VORL", "costume": {
            "uni01": {"file_name": "uni01.cos"},
            "uni15": {"file_name": "uni15.cos"},
            "original_uniform": {"file_name": "orig.cos"},
            "have_game": {"file_name": "uni01.cos"},
            "lack_game": {"file_name": "gone.cos"},
            "have_gltf_a": {"gltf": "a.gltf"},
            "have_gltf_b": {"gltf": "b.gltf"},
            "lack_gltf": {"gltf": "gone.gltf"},
            "have_composite": {"gltf": ["p1.gltf", "p2.gltf"]}}}})");
    }
    // Points at the catalogue's own entry, so that entry must not be erased while a setting still
    // uses it. A misspelt name makes at() throw.
    const showdata::CostumeSelector* Named(const char* name) { return &catalog_.costumes.at(name); }
    // A null costume becomes "(none)", so a wrong result shows up as a failed comparison instead
    // of a null dereference. A composite keeps its files in gltf_files, which this does not read.
    std::string FileOf(const std::shared_ptr<showdata::VYNCostume>& c) {
        if (!c) return "(none)";
        return (c->kind == showdata::CostumeKind::Gltf ? c->gltf_path : c->file_path)
            .filename()
            .string();
    }

    ScopedWorkDir work_{"show_costume"};
    showdata::CostumeCatalog catalog_;
};

// A costume whose file is missing is a warning naming the costume and the file.
TEST_F(ShowCostumeTest, OneCostumeOrItsFallback) {
    struct Case {
        const char* name;  // null: the selector resolved no costume
        bool vorlPresent;
        const char* file;
        const char* missing;  // the file the warning names; null: no such warning
    };
    // vorlPresent picks the fallback: lack_game gives uni01.cos when it is true and uni15.cos when
    // it is false. With no costume at all the fallback is the same, but nothing is reported as
    // missing.
    const Case cases[] = {
        {"have_game", true, "uni01.cos", nullptr},
        {"have_gltf_a", true, "a.gltf", nullptr},
        {"lack_game", true, "uni01.cos", "c/gone.cos"},
        {"lack_game", false, "uni15.cos", "c/gone.cos"},
        {"lack_gltf", false, "uni15.cos", "c/gone.gltf"},
        {nullptr, true, "uni01.cos", nullptr},
    };
    for (const Case& c : cases) {
        showdata::HgSetting entry;
        entry.hg_costume = c.name ? Named(c.name) : nullptr;
        LogCapture log;
        EXPECT_EQ(FileOf(shows::ChooseCostume(entry, 2, catalog_, c.vorlPresent)), c.file)
            << (c.name ? c.name : "none") << " vorl " << c.vorlPresent;
        // Looks for this phrase alone, so other lines in the log do not count as the warning.
        const bool warned = log.Text().find("is missing") != std::string::npos;
        EXPECT_EQ(warned, c.missing != nullptr) << log.Text();
        if (c.missing) {
            EXPECT_NE(log.Text().find(std::string("warning girl 2: costume \"") + c.name +
                                      "\" cannot be worn: its file " + c.missing + " is missing"),
                      std::string::npos)
                << log.Text();
        }
    }
    // The script hands over its own copy of the catalogue's entry: the name is still found.
    const showdata::CostumeSelector copy = *Named("lack_gltf");
    showdata::HgSetting entry;
    // The copy's address is not in the catalogue, so a search for the name by pointer alone would
    // fail here.
    entry.hg_costume = &copy;
    LogCapture log;
    EXPECT_EQ(FileOf(shows::ChooseCostume(entry, 2, catalog_, true)), "uni01.cos");
    EXPECT_NE(log.Text().find("costume \"lack_gltf\" cannot be worn: its file c/gone.gltf"),
              std::string::npos)
        << log.Text();
}

TEST_F(ShowCostumeTest, FallbackNamesAbsentFromTheCatalogue) {
    showdata::HgSetting entry;
    entry.hg_costume = Named("lack_game");
    // The setting points at lack_game, which stays in place; only the fallback wanted when
    // vorlPresent is false goes, leaving "original_uniform" as the next choice.
    catalog_.costumes.erase("uni15");
    EXPECT_EQ(FileOf(shows::ChooseCostume(entry, 2, catalog_, false)), "orig.cos");
    // Neither the fallback nor "original_uniform": no costume, a warning, and the
    // catalogue is left as it was.
    catalog_.costumes.erase("original_uniform");
    // Looking up an absent name with a map's operator[] would insert an empty entry, and this
    // count would then grow.
    const size_t names = catalog_.costumes.size();
    LogCapture log;
    EXPECT_EQ(shows::ChooseCostume(entry, 2, catalog_, false), nullptr);
    EXPECT_EQ(catalog_.costumes.size(), names);
    EXPECT_NE(log.Text().find("warning girl 2"), std::string::npos) << log.Text();
}

TEST_F(ShowCostumeTest, ListOfGltfCostumesBecomesOneComposite) {
    showdata::HgSetting entry;
    // The composite sits in the middle so that the order can be checked: its two parts must be
    // spliced in between a.gltf and b.gltf, giving four files.
    entry.hg_costume_list = {Named("have_gltf_a"), Named("have_composite"), Named("have_gltf_b")};
    entry.costume_texture_map = {{"from.png", "to.png"}};
    const std::shared_ptr<showdata::VYNCostume> c = shows::ChooseCostume(entry, 4, catalog_, true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, showdata::CostumeKind::CompositeGltf);
    EXPECT_EQ(c->orig_hg_num, -1);
    std::vector<std::string> files;
    for (const auto& f : c->gltf_files) files.push_back(f.filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"a.gltf", "p1.gltf", "p2.gltf", "b.gltf"}));
    EXPECT_EQ(c->texture_remap.at("from.png"), "to.png");

    // A game costume or a glTF costume with missing files in the list: "original_uniform".
    for (const char* spoiler : {"have_game", "lack_gltf"}) {
        // One unsuitable member discards the whole list, although a.gltf exists. have_game has its
        // file too, so it is its kind that rules it out. The result is orig.cos, not the uni01.cos
        // that a single costume falls back to.
        entry.hg_costume_list = {Named("have_gltf_a"), Named(spoiler)};
        EXPECT_EQ(FileOf(shows::ChooseCostume(entry, 4, catalog_, true)), "orig.cos") << spoiler;
    }
}

}  // namespace
