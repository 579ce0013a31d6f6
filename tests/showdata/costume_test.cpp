/*
 * Loads costume catalogues from JSON and checks what comes out: an index by name, lists by tag,
 * and selectors that ResolveCostume turns into one costume for a girl's number. Most tests pass
 * their JSON to FromText directly; the later ones use real files, to check how FromFile reports
 * failures and whether a costume's files exist. Bad content ends in a platform::FatalError, whose
 * lines are compared in full or by their telling part. Costumes are held by shared pointer, so
 * several tests compare addresses to tell a shared costume from a fresh copy.
 */
#include "showdata/costume.h"
#include "testing/work_dir.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "demodata/demo_set.h"
#include "platform/fatal_error.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Gives "-" for a texture without a remap, so a missing entry can be compared like a value. It
// uses find because operator[] would add the key to a costume that other lists may share.
std::string Remap(const std::shared_ptr<showdata::VYNCostume>& c, const std::string& texture) {
    auto it = c->texture_remap.find(texture);
    return it == c->texture_remap.end() ? "-" : it->second;
}

// Turns the outcome of a load into plain lines: those of the fatal error, or the single line
// "loaded" on success, so a defect that goes unnoticed shows up as a mismatch. Only FatalError is
// caught; another exception would fail the calling test.
std::vector<std::string> LinesOf(const std::string& text) {
    try {
        showdata::CostumeCatalog::FromText(text);
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.status, 1);
        return e.lines;
    }
    return {"loaded"};
}

}  // namespace

// One catalogue holds each form of entry: a game file, a glTF model, an array of models, and a
// model laid over another entry. Relative paths start from the group's base_dir, with backslashes
// turned into slashes.
TEST(CostumeCatalog, EntryFormsGiveTheirKindsAndPaths) {
    const auto catalog = showdata::CostumeCatalog::FromText(R"({
      // comments are allowed
      "game": {"base_dir": "GAMEDATA\\VORL\\cos", "series": "VORL", "costume": {
          "uni01": {"file_name": "uni01.cos", "orig_hg_num": 3},
          "numeric": {"gltf": 5, "file_name": "n.cos", "orig_hg_num": 2.9},
          "overlay": {"gltf": "over.gltf", "group": "game", "costume": "uni01", "orig_hg_num": 7,
                      "texture_remap": {"a.dds": "b.dds"}}}},
      "tulo": {"base_dir": "t", "series": "vorl", "costume": {"swim": {"file_name": "swim.cos", "orig_hg_num": true}}},
      "models": {"base_dir": "models", "costume": {
          "one": {"gltf": "one.gltf", "texture_remap": {"x": "y"}},
          "abs": {"gltf": "/abs/one.gltf"},
          "multi": {"gltf": ["body.gltf", "hair.gltf"], "orig_hg_num": 4},
          "huge": {"gltf": "h.gltf", "orig_hg_num": 1.5e40},
          "big": {"gltf": "h.gltf", "orig_hg_num": 4294967296}}}
    })");
    const auto get = [&](const std::string& name) { return catalog.costumes.at(name).costume; };

    auto uni = get("uni01");
    EXPECT_EQ(uni->kind, showdata::CostumeKind::SeriesFirst);
    EXPECT_EQ(uni->file_path, fs::path("GAMEDATA/VORL/cos/uni01.cos"));
    EXPECT_EQ(uni->orig_hg_num, 3);
    // A "gltf" that is neither a string nor an array is ignored, so file_name decides the kind.
    // The number 2.9 is cut to 2, not rounded to 3.
    EXPECT_EQ(get("numeric")->kind, showdata::CostumeKind::SeriesFirst);
    EXPECT_EQ(get("numeric")->orig_hg_num, 2);
    // Only exactly "VORL" is the first data set.
    EXPECT_EQ(get("swim")->kind, showdata::CostumeKind::SeriesSecond);
    // A JSON true counts as the number 1.
    EXPECT_EQ(get("swim")->orig_hg_num, 1);

    // An overlay keeps the referenced entry's kind, file and number, and adds its glTF model.
    auto overlay = get("overlay");
    EXPECT_EQ(overlay->kind, showdata::CostumeKind::SeriesFirst);
    EXPECT_EQ(overlay->file_path, uni->file_path);
    EXPECT_EQ(overlay->gltf_path, fs::path("GAMEDATA/VORL/cos/over.gltf"));
    // The overlay's own orig_hg_num of 7 gives way to the 3 of "uni01".
    EXPECT_EQ(overlay->orig_hg_num, 3);
    EXPECT_EQ(Remap(overlay, "a.dds"), "b.dds");
    // The overlay must be a separate copy: writing its model path into the shared costume would
    // also change "uni01", which has to stay without a model.
    EXPECT_NE(overlay.get(), uni.get());
    EXPECT_TRUE(uni->gltf_path.empty());

    EXPECT_EQ(get("one")->kind, showdata::CostumeKind::Gltf);
    EXPECT_EQ(get("one")->gltf_path, fs::path("models/one.gltf"));
    EXPECT_EQ(Remap(get("one"), "x"), "y");
    // An absolute path is kept as it is, without base_dir in front.
    EXPECT_EQ(get("abs")->gltf_path, fs::path("/abs/one.gltf"));
    auto multi = get("multi");
    // An array of models makes a composite: the files keep the array's order in gltf_files, and
    // gltf_path stays empty.
    EXPECT_EQ(multi->kind, showdata::CostumeKind::CompositeGltf);
    EXPECT_THAT(multi->gltf_files,
                ElementsAre(fs::path("models/body.gltf"), fs::path("models/hair.gltf")));
    EXPECT_EQ(multi->orig_hg_num, 4);
    EXPECT_TRUE(multi->gltf_path.empty());
    // Numbers no girl can have mean "not given" rather than an undefined conversion.
    EXPECT_EQ(get("huge")->orig_hg_num, -1);
    // 4294967296 is 2 to the power of 32; cut to 32 bits it would become 0, a valid girl number.
    EXPECT_EQ(get("big")->orig_hg_num, -1);
}

// Groups are taken in the order of their keys, not of the text: "b" stands first here but is
// handled after "a", so its entry replaces the earlier one. Members that lack a costume object, or
// are no object at all, are skipped without an error.
TEST(CostumeCatalog, GroupWhoseKeySortsLaterWinsTheName) {
    const auto catalog = showdata::CostumeCatalog::FromText(R"({
      "b": {"base_dir": "B", "series": "VORL", "costume": {"uni01": {"file_name": "f"}}},
      "a": {"base_dir": "A", "series": "VORL", "costume": {"uni01": {"file_name": "f"}}},
      "not_a_group": {"base_dir": "C"},
      "also_not": 5
    })");
    EXPECT_EQ(catalog.costumes.size(), 1u);
    EXPECT_EQ(catalog.costumes.at("uni01").costume->file_path, fs::path("B/f"));
}

// Each variation array offers its values plus "no replacement", and every combination becomes a
// costume. "A" has 2 + 1 choices and "B" has 1 + 1, which gives 6 for each entry; the empty "E"
// and the non-array "skipped" multiply nothing.
TEST(CostumeCatalog, VariationsRegisterEveryCombinationUnderTheTags) {
    const auto catalog = showdata::CostumeCatalog::FromText(R"({
      "g": {"base_dir": "d", "series": "VORL", "tags": ["group_tag"],
            "variation": {"B": ["p"], "A": ["x", "y"], "E": [], "skipped": "not an array"},
            "costume": {"c": {"file_name": "c.cos", "tags": ["entry_tag"]},
                        "r": {"gltf": "r.gltf", "texture_remap": {"A": "own", "Z": "z"}}}}
    })");
    std::vector<std::pair<std::string, std::string>> seen;
    const auto& groupList = catalog.tags.at("group_tag");
    ASSERT_EQ(groupList.size(), 12u);  // six combinations for each of the two entries
    // The first six belong to entry "c". "A" changes fastest: position i takes choice i % 3 of "A"
    // and i / 3 of "B", so i = 5 gives "y" and "p".
    for (size_t i = 0; i < 6; ++i)
        seen.emplace_back(Remap(groupList[i].costume, "A"), Remap(groupList[i].costume, "B"));
    EXPECT_THAT(seen, ElementsAre(std::pair<std::string, std::string>{"-", "-"},
                                  std::pair<std::string, std::string>{"x", "-"},
                                  std::pair<std::string, std::string>{"y", "-"},
                                  std::pair<std::string, std::string>{"-", "p"},
                                  std::pair<std::string, std::string>{"x", "p"},
                                  std::pair<std::string, std::string>{"y", "p"}));
    // The empty variation array adds no remap, and the entry tag sees only its own entry.
    for (const auto& s : groupList) EXPECT_EQ(Remap(s.costume, "E"), "-");
    EXPECT_EQ(catalog.tags.at("entry_tag").size(), 6u);
    // Both tag lists point to the same costume object; a tag does not make a copy.
    EXPECT_EQ(catalog.tags.at("entry_tag")[0].costume.get(), groupList[0].costume.get());

    // The index keeps the last combination; a replacement beats the entry's own remap.
    auto r = catalog.costumes.at("r").costume;
    // The last combination is ("y", "p"), so "y" replaces the entry's "own", while "Z", which no
    // variation names, keeps its value.
    EXPECT_EQ(Remap(r, "A"), "y");
    EXPECT_EQ(Remap(r, "B"), "p");
    EXPECT_EQ(Remap(r, "Z"), "z");
    EXPECT_EQ(Remap(groupList[6].costume, "A"), "own");  // combination (none, none) of "r"
}

// A shortcut is a name that stands for different costumes depending on the girl. Its keys or its
// form choose the rule: data set names, size classes, or an array with one costume name for each
// of the 23 girls.
TEST(CostumeCatalog, ShortcutsByDataSetSizeClassAndGirl) {
    std::string perGirl = "[";
    // Even positions name "a" and odd ones "b", so girl 0 must get "a" and girl 21 "b".
    for (int i = 0; i < 23; ++i) perGirl += std::string(i ? "," : "") + (i % 2 ? "\"b\"" : "\"a\"");
    perGirl += "]";
    const auto catalog = showdata::CostumeCatalog::FromText(R"({
      "g": {"base_dir": "d", "series": "VORL", "tags": ["t"], "costume": {
          "a": {"file_name": "a"}, "b": {"file_name": "b"}, "c": {"file_name": "c"}}},
      "shortcut": {
          "series": {"VORL": {"group": "g", "costume": "a"}, "Tulo.": {"group": "g", "costume": "b"}},
          "sizes": {"VORL": {"group": "g", "costume": "a"}, "S": {"group": "g", "costume": "a"},
                    "M": {"group": "g", "costume": "b"}, "L": {"group": "g", "costume": "c"}},
          "per_girl": )" + perGirl + R"(,
          "c": {"VORL": {"group": "g", "costume": "a"}, "Tulo.": {"group": "g", "costume": "c"}}}
    })");
    const auto& series = catalog.costumes.at("series");
    EXPECT_EQ(series.kind, showdata::CostumeSelectorKind::BySeries);
    // 12 is the last girl of the first data set and 13 the first of the second, so these two calls
    // test both sides of the border.
    EXPECT_EQ(showdata::ResolveCostume(series, 12)->file_path, fs::path("d/a"));
    EXPECT_EQ(showdata::ResolveCostume(series, 13)->file_path, fs::path("d/b"));
    // References are built afresh, not shared with the index.
    EXPECT_NE(showdata::ResolveCostume(series, 0).get(), catalog.costumes.at("a").costume.get());

    const auto& sizes = catalog.costumes.at("sizes");
    // The entry also has a "VORL" key, yet the size keys decide its kind.
    EXPECT_EQ(sizes.kind, showdata::CostumeSelectorKind::BySizeClass);
    EXPECT_EQ(showdata::ResolveCostume(sizes, 2)->file_path, fs::path("d/a"));   // S
    EXPECT_EQ(showdata::ResolveCostume(sizes, 0)->file_path, fs::path("d/b"));   // M
    EXPECT_EQ(showdata::ResolveCostume(sizes, 22)->file_path, fs::path("d/a"));  // S
    EXPECT_EQ(showdata::ResolveCostume(sizes, 18)->file_path, fs::path("d/c"));  // L
    // Girl numbers end at 22; one past the end gives no costume rather than a neighbour's.
    EXPECT_EQ(showdata::ResolveCostume(sizes, 23), nullptr);

    const auto& perGirlSel = catalog.costumes.at("per_girl");
    EXPECT_EQ(perGirlSel.kind, showdata::CostumeSelectorKind::PerHostGirl);
    // Names in the array resolve to the very costume in the index, unlike the group references
    // above.
    EXPECT_EQ(showdata::ResolveCostume(perGirlSel, 0).get(),
              catalog.costumes.at("a").costume.get());
    EXPECT_EQ(showdata::ResolveCostume(perGirlSel, 21).get(),
              catalog.costumes.at("b").costume.get());
    EXPECT_EQ(showdata::ResolveCostume(perGirlSel, 23), nullptr);

    // A shortcut named like a costume replaces it in the index; the tag keeps the costume.
    EXPECT_EQ(catalog.costumes.at("c").kind, showdata::CostumeSelectorKind::BySeries);
    // Position 2 is "c", third in key order; the list still holds its plain costume.
    EXPECT_EQ(catalog.tags.at("t")[2].costume->file_path, fs::path("d/c"));
    // A kind outside the enum must fall through to null.
    EXPECT_EQ(showdata::ResolveCostume(
                  showdata::CostumeSelector{showdata::CostumeSelectorKind(99), nullptr, {}}, 0),
              nullptr);
}

// Fixes the class of all 23 numbers: six are S, seven are L, and the ten in neither list must come
// out as M.
TEST(CostumeCatalog, SizeClassTable) {
    const std::vector<int> s{2, 7, 10, 15, 20, 22}, l{1, 5, 6, 12, 14, 16, 18};
    for (int hg = 0; hg < 23; ++hg) {
        const showdata::SizeClass expected =
            std::count(s.begin(), s.end(), hg)   ? showdata::SizeClass::S
            : std::count(l.begin(), l.end(), hg) ? showdata::SizeClass::L
                                                 : showdata::SizeClass::M;
        EXPECT_EQ(showdata::GetSizeClass(hg), expected) << hg;
    }
}

TEST(CostumeCatalog, DefectiveContentIsRefusedWithItsLines) {
    // This text is left open inside "costume". Each case below either adds entries and closes
    // everything, or closes the group with "}}" and goes on with a "shortcut" object.
    const std::string g =
        R"("g": {"base_dir": "d", "series": "VORL", "costume": {"file": {"file_name": "f"}, "gl": {"gltf": "x.gltf"})";
    std::string arr22 = "[", arr24 = "[";
    for (int i = 0; i < 22; ++i) arr22 += std::string(i ? "," : "") + "\"file\"";
    // arr24 has to be built while arr22 is still without its closing bracket. The two lengths lie
    // one below and one above the 23 that an array needs.
    arr24 = arr22 + ",\"file\",\"file\"]";
    arr22 += "]";
    // Both arrays have the full 23 names, so they pass the length check and fail on their first
    // name instead.
    std::string undefined23 = "[\"nope\"", toShortcut23 = "[\"sc\"";
    for (int i = 1; i < 23; ++i) undefined23 += ",\"file\"", toShortcut23 += ",\"file\"";
    undefined23 += "]";
    toShortcut23 += "]";
    const std::string series =
        R"({"VORL": {"group": "g", "costume": "file"}, "Tulo.": {"group": "g", "costume": "file"}})";

    struct Case {
        std::string json;
        std::vector<std::string> lines;
    };
    // The lines are compared exactly, down to the comma that the glTF-to-glTF message lacks
    // between group and costume. "sc" sorts before "zz", so it is already known as a shortcut when
    // "zz" refers to it. In the last case the shortcut's two lines come first, followed by those
    // of the broken reference inside it.
    const std::vector<Case> cases = {
        {"{" + g + R"(, "bad": {"group": "g", "costume": "file"}}}})",
         {"costume_list.json invalid entry", "group:g, costume:bad"}},
        {"{" + g + R"(, "bad": {"gltf": "o.gltf", "group": "g", "costume": "gl"}}}})",
         {"costume_list.json invalid entry", "group:g costume:bad",
          "gltf costume to gltf costume referenced."}},
        // Overlays that refer to each other, or to nothing, are invalid entries.
        {"{" + g +
             R"(, "bad": {"gltf": "o.gltf", "group": "g", "costume": "loop"}, "loop": {"gltf": "p.gltf", "group": "g", "costume": "bad"}}}})",
         {"costume_list.json invalid entry", "group:g, costume:bad"}},
        {"{" + g + R"(, "bad": {"gltf": "o.gltf", "group": "g", "costume": "bad"}}}})",
         {"costume_list.json invalid entry", "group:g, costume:bad"}},
        {"{" + g + R"(, "bad": {"gltf": "o.gltf", "group": "nowhere", "costume": "file"}}}})",
         {"costume_list.json invalid entry", "group:g, costume:bad"}},
        {"{" + g + R"(}}, "shortcut": {"sc": {"VORL": {"group": "g", "costume": "file"}}}})",
         {"costume_list.json invalid shortcut entry", "key:sc"}},
        {"{" + g + R"(}}, "shortcut": {"sc": )" + arr22 + "}}",
         {"costume_list.json invalid shortcut entry", "key:sc"}},
        {"{" + g + R"(}}, "shortcut": {"sc": )" + arr24 + "}}",
         {"costume_list.json invalid shortcut entry", "key:sc"}},
        {"{" + g + R"(}}, "shortcut": {"sc": )" + undefined23 + "}}",
         {"costume_list.json undefined costume", "key:sc costume:nope"}},
        {"{" + g + R"(}}, "shortcut": {"sc": )" + series + R"(, "zz": )" + toShortcut23 + "}}",
         {"costume_list.json invalid shortcut entry. shortcut to shortcut", "key:zz costume:sc"}},
        {"{" + g +
             R"(}}, "shortcut": {"sc": {"S": {"group": "g", "costume": "file"}, "M": {"group": "g", "costume": "gone"}, "L": {"group": "g", "costume": "file"}}}})",
         {"costume_list.json invalid shortcut entry", "key:sc", "costume_list.json invalid entry",
          "group:g, costume:gone"}},
    };
    for (const auto& c : cases) EXPECT_EQ(LinesOf(c.json), c.lines) << c.json;
}

TEST(CostumeCatalog, ParseAndTypeErrorsAreReported) {
    // The text is six bytes long, so the parser reports byte 7, the end of input.
    auto lines = LinesOf("{\"g\": ");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "costume_list.json parse error");
    EXPECT_THAT(lines[1], HasSubstr("parse error at byte 7  [json.exception.parse_error"));

    // A number no type can hold is a parse failure too, not an escaping exception.
    lines = LinesOf("[6e66666]");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "costume_list.json parse error");
    EXPECT_THAT(lines[1], HasSubstr("number overflow"));

    lines = LinesOf(R"({"g": {"series": "VORL", "costume": {"c": {"file_name": "f"}}}})");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "costume_list.json invalid entry");
    EXPECT_EQ(lines[1], "group:g, costume:c");
    // The third line carries the JSON library's own message, which names the missing key.
    EXPECT_THAT(lines[2], HasSubstr("base_dir"));

    lines = LinesOf(R"({"g": {"base_dir": "d", "series": "VORL", "tags": [1], "costume": {}}})");
    EXPECT_EQ(lines.front(), "costume_list.json invalid entry");
    // The bad tag belongs to the group, so the line names no costume.
    EXPECT_EQ(lines[1], "group:g");
}

// The box, and in the log the file and where it was looked for.
TEST(CostumeCatalog, MissingFileAsksForAMessageBox) {
    try {
        // FromFile must throw here; FAIL() is reached only if it returns.
        showdata::CostumeCatalog::FromFile("/nonexistent/costume_list.json");
        FAIL();
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.lines, (std::vector<std::string>{"costume_list.jsonがありません",
                                                     platform::WhereLooked()}));
        // Stops the test when there is no box, since the checks below dereference it.
        ASSERT_TRUE(e.box.has_value());
        EXPECT_EQ(e.box->text, "costume_list.jsonがありません");
        EXPECT_EQ(e.box->caption, "エラー");
    }
}

// A catalogue that is there but cannot be read says so, with the reason, instead of
// calling it missing.
TEST(CostumeCatalog, UnreadableFileSaysWhy) {
    const TempDir temp("costume_unreadable");
    // A directory with the catalogue's name exists but cannot be read as a file. Unlike removed
    // permissions, this also fails for a privileged user.
    fs::create_directory(temp.Path() / "costume_list.json");
    try {
        showdata::CostumeCatalog::FromFile((temp.Path() / "costume_list.json").string());
        FAIL();
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.status, 1);
        ASSERT_TRUE(e.box.has_value());
        EXPECT_EQ(e.box->text, "costume_list.json cannot be read: Is a directory");
        EXPECT_THAT(e.lines, ElementsAre("costume_list.json cannot be read: Is a directory"));
    }
}

// Every costume the demo's catalogue names, for every girl, has its files in the demo.
TEST(CostumeCatalog, DemoCatalogueEntriesAllExist) {
    // The demo is written to "." and its catalogue is opened by a relative name, so the work
    // directory must be in place first and outlast the lookups.
    const ScopedWorkDir work("demo_catalogue");
    std::string error;
    ASSERT_TRUE(demodata::WriteDemoDataSet(".", &error)) << error;
    const showdata::CostumeCatalog catalog =
        showdata::CostumeCatalog::FromFile("costume_list.json");
    // Without a known entry, an empty catalogue would pass the loop below unchecked.
    EXPECT_TRUE(catalog.costumes.count("dress_over_uni01"));
    for (const auto& [name, selector] : catalog.costumes) {
        for (int32_t hg = 0; hg < 23; ++hg) {
            const auto costume = showdata::ResolveCostume(selector, hg);
            // Each selector must resolve for all 23 girls; the assertion also guards the
            // dereference that follows.
            ASSERT_TRUE(costume) << name << " girl " << hg;
            EXPECT_TRUE(showdata::CostumeFilesExist(*costume)) << name << " girl " << hg;
        }
    }
}

TEST(CostumeCatalog, FilesExistChecksEveryFileOfTheCostume) {
    const TempDir temp("costume_files");
    const fs::path& dir = temp.Path();
    // Each temporary stream closes at the end of its statement, so the file is complete before it
    // is looked for.
    std::ofstream(dir / "Body.gltf") << "{}";
    std::ofstream(dir / "game.cos") << "x";
    showdata::VYNCostume composite;
    composite.kind = showdata::CostumeKind::CompositeGltf;
    composite.gltf_files = {dir / "body.gltf"};  // found case-insensitively
    EXPECT_TRUE(showdata::CostumeFilesExist(composite));
    // One missing part is enough to make the whole composite incomplete.
    composite.gltf_files.push_back(dir / "missing.gltf");
    EXPECT_FALSE(showdata::CostumeFilesExist(composite));

    showdata::VYNCostume game;
    // The kind is left at its default, which looks at file_path. An empty gltf_path asks for
    // nothing, but once it is set that file must exist too.
    game.file_path = dir / "game.cos";
    EXPECT_TRUE(showdata::CostumeFilesExist(game));
    game.gltf_path = dir / "over.gltf";
    EXPECT_FALSE(showdata::CostumeFilesExist(game));
    game.kind = showdata::CostumeKind::Gltf;
    game.file_path = dir / "missing.cos";  // not looked at for a glTF costume
    game.gltf_path = dir / "Body.gltf";
    EXPECT_TRUE(showdata::CostumeFilesExist(game));
}
