/*
 * Runs small Lua scripts through VYN::DanceShowSelector and checks what comes out: the girls and
 * song read from the script's result, the logged warnings, or the lines and status of a
 * platform::FatalError. The fixture supplies a costume catalogue, a song list and a script file;
 * constructing a selector already runs the main chunk and Select and reads the result. Further
 * rounds call CallFunction for Next or Prev, then Select, then ReadResult, in that order. The
 * LuaNatives tests skip the selector and call the native functions in a bare Lua state.
 */
#include "showdata/show_selector.h"

#include <sys/stat.h>

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include "demodata/demo_show.h"
#include "platform/fatal_error.h"
#include "platform/paths.h"
#include "testing/log_capture.h"
#include "testing/work_dir.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

namespace {

// Two plain costumes and one shortcut, "both", which stands for uni01 in one series and swim in
// the other. Tests rely on uni01 being the fallback for a missing or rejected costume.
constexpr const char* kCatalog = R"({
  "g": {"base_dir": "d", "series": "VORL", "costume": {
      "uni01": {"file_name": "uni01.cos"}, "swim": {"file_name": "swim.cos"}}},
  "shortcut": {"both": {"VORL": {"group": "g", "costume": "uni01"}, "Tulo.": {"group": "g", "costume": "swim"}}}
})";

// Members are built in declaration order, so log_ is in place before the constructor body and the
// tests run, but not yet while the catalogue is parsed. The catalogue must outlive the selectors,
// because default costumes are pointers into it.
class ShowSelector : public ::testing::Test {
protected:
    ShowSelector() : dir_("show_selector"), catalog_(showdata::CostumeCatalog::FromText(kCatalog)) {
        using namespace demodata;
        // The two motions differ in length, so the song test can tell from a frameCount of 20 that
        // the second one was taken.
        dir_.WriteBytes("songs/s/dance.cat",
                        WriteDanceContainer(DemoMotion(1, 2, 0.1f), DemoMotion(2, 20, 0.1f)));
        dir_.WriteBytes("songs/s/lip.cat", WriteLipSyncContainer(true, {{60, 3, 1}}));
        // The song "broken" names a dance file that is not written here. Parsing the list still
        // succeeds; the failure shows when a script picks the song.
        songs_ = showdata::ParseKaraokeList(R"({
          "song": {"series": "VORL", "title": "t", "basedir": "songs/s", "dance_motion": "dance.cat", "lip_sync": "lip.cat"},
          "broken": {"series": "VORL", "title": "t", "basedir": "songs/s", "dance_motion": "none.cat", "lip_sync": "lip.cat"}
        })");
    }

    // A selector on a script whose Select returns `result` (Lua expression).
    std::unique_ptr<VYN::DanceShowSelector> Make(const std::string& script,
                                                 VYN::ScriptLimits limits = {}) {
        // The script file is overwritten on each call, so a test can build several selectors in
        // turn. Its name also appears in the error texts the tests look for.
        dir_.Write("selector.lua", script);
        return std::make_unique<VYN::DanceShowSelector>(catalog_, songs_, "selector.lua",
                                                        std::move(limits));
    }
    // The expression is evaluated inside Select and not in the main chunk, which is why it may use
    // COSTUME.
    std::unique_ptr<VYN::DanceShowSelector> Returning(const std::string& result) {
        return Make("function Select() return " + result +
                    " end function Next() end function Prev() end");
    }
    // Builds a selector that is expected to fail, checks the exit status carried by the exception
    // and returns its message lines. The limits are taken by value, so a caller can reuse one set
    // for several scripts.
    std::vector<std::string> FatalLines(const std::string& script, VYN::ScriptLimits limits = {},
                                        int status = 1) {
        try {
            Make(script, std::move(limits));
        } catch (const platform::FatalError& e) {
            EXPECT_EQ(e.status, status) << script;
            return e.lines;
        }
        // Reached when construction succeeds; this text matches none of the expected messages, so
        // the caller's comparison fails instead of passing unnoticed.
        return {"no error"};
    }
    // Returns the texts after the 8 characters of "warning ", in log order. The log covers the
    // whole test, so warnings of several selectors would add up.
    std::vector<std::string> Warnings() const {
        std::vector<std::string> out;
        for (const auto& l : log_.Lines())
            if (l.rfind("warning ", 0) == 0) out.push_back(l.substr(8));
        return out;
    }

    ScopedWorkDir dir_;
    showdata::CostumeCatalog catalog_;
    showdata::KaraokeSongMap songs_;
    LogCapture log_;
};

// Runs `code` (a chunk returning one value) with the native functions registered, and
// returns that value as a string, or "error: <message>".
std::string RunNative(const std::string& code) {
    // Every call gets its own state, so globals set by one chunk cannot reach the next.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_natives::Register(L);
    std::string out;
    if (luaL_dostring(L, code.c_str()) != LUA_OK)
        out = std::string("error: ") + lua_tostring(L, -1);
    else
        out = luaL_tolstring(L, -1, nullptr);
    // The result is a pointer into Lua's memory; it has been copied to out by now, as closing the
    // state frees it.
    lua_close(L);
    return out;
}

}  // namespace

TEST_F(ShowSelector, ScriptFailuresEndWithTheirMessages) {
    const std::string fns = " function Next() end function Prev() end ";
    struct Case {
        std::string script;
        std::vector<std::string> firstLines;
    };
    // The first message tells the stage: a syntax error, a main chunk that fails, a Select that is
    // missing or raises, a nil result, or a result without a usable hg_settings. A number as the
    // result and a string as hg_settings end in the same message as a missing field.
    const std::vector<Case> cases = {
        {"function Select( return 1 end", {"Luaスクリプトの実行時エラーが発生しました。"}},
        // The natives are only there after the main chunk has run.
        {"local x = RandomRange(1, 2)" + fns, {"Luaスクリプトの実行エラー"}},
        {"local c = COSTUME.uni01" + fns, {"Luaスクリプトの実行エラー"}},
        {fns, {"Selectの呼び出しに失敗しました。"}},
        {"function Select() error('boom') end" + fns, {"Selectの呼び出しに失敗しました。"}},
        {"function Select() return nil end" + fns,
         {"Lua関数の呼び出しに失敗しました。結果を返す必要があります。"}},
        {"function Select() return {hg_settings = {}} end" + fns,
         {"Luaスクリプトの実行結果に問題があります。", "フィールド'hg_settings'が存在しません。"}},
        {"function Select() return {karaoke = 'song'} end" + fns,
         {"Luaスクリプトの実行結果に問題があります。", "フィールド'hg_settings'が存在しません。"}},
        {"function Select() return {hg_settings = 'abc'} end" + fns,
         {"Luaスクリプトの実行結果に問題があります。", "フィールド'hg_settings'が存在しません。"}},
        {"function Select() return 42 end" + fns,
         {"Luaスクリプトの実行結果に問題があります。", "フィールド'hg_settings'が存在しません。"}},
    };
    for (const auto& c : cases) {
        auto lines = FatalLines(c.script);
        // Must stop the test here, since the range below would otherwise run past the end of a
        // shorter list.
        ASSERT_GE(lines.size(), c.firstLines.size()) << c.script;
        // Just the leading lines are compared, because Lua's own error text may follow them.
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.firstLines.size()),
                  c.firstLines)
            << c.script;
    }
    EXPECT_THAT(FatalLines("function Select() error('boom') end")[1], HasSubstr("boom"));
    // An empty script loads and runs without error, so the first thing to fail is the call of
    // Select.
    EXPECT_EQ(FatalLines("").front(), "Selectの呼び出しに失敗しました。");
    try {
        VYN::DanceShowSelector missing(catalog_, songs_, "missing.lua");
        ADD_FAILURE();
    } catch (const platform::FatalError& e) {
        ASSERT_EQ(e.lines.size(), 3u);
        EXPECT_EQ(e.lines.front(), "Luaスクリプトの実行時エラーが発生しました。");
        EXPECT_THAT(e.lines[1], HasSubstr("missing.lua"));
        EXPECT_EQ(e.lines[2], platform::WhereLooked());
    }
}

TEST_F(ShowSelector, EmptyGirlTableTakesTheDefaultsWithWarnings) {
    // The second entry is a number instead of a table. It is not skipped but becomes a girl with
    // the same defaults and the same three warnings as the empty table.
    auto selector = Returning("{hg_settings = {{}, 7}}");
    ASSERT_EQ(selector->hgSettings.size(), 2u);
    for (const auto& girl : selector->hgSettings) {
        EXPECT_EQ(girl.hg_number, 0);
        EXPECT_THAT(girl.position, ElementsAre(0.0f, 0.0f, 0.0f));
        // Comparing addresses shows that the default is the catalogue's own entry and not a copy.
        EXPECT_EQ(girl.hg_costume, &catalog_.costumes.at("uni01"));
        EXPECT_TRUE(girl.hg_costume_list.empty());
        EXPECT_TRUE(girl.motion_is_vorl);
        EXPECT_EQ(girl.alternative_face_pattern_number, -1);
    }
    EXPECT_EQ(selector->karaoke, nullptr);
    EXPECT_THAT(Warnings(),
                ElementsAre("1人目のホストガール(hg_number)が設定されていません。",
                            "1人目のホストガールの位置(position)が設定されていません。",
                            "1人目のホストガールのコスチューム(hg_costume)が設定されていません。",
                            "2人目のホストガール(hg_number)が設定されていません。",
                            "2人目のホストガールの位置(position)が設定されていません。",
                            "2人目のホストガールのコスチューム(hg_costume)が設定されていません。"));
}

TEST_F(ShowSelector, EveryFieldIsReadAndConverted) {
    // The first girl mixes convertible and unusable values, the second has a position that is too
    // short, and the third carries an unknown field, which is ignored.
    auto selector = Returning(R"({hg_settings = {
        {hg_number = 30, position = {1, "2.5", {}}, hg_costume = COSTUME.swim,
         costume_texture_map = {a = "b", [1] = "x", c = 5, d = "e"}, hg_state = "7", cast_off = 0,
         alternative_face_pattern_number = -2.7, motion_file = 12, motion_no = 2.5,
         motion_is_vorl = false, face_look = {1, "2", 3.0, 4.5}},
        {hg_number = 13.0, position = {1, 2}, hg_costume = COSTUME.both, face_look = {},
         motion_file = "m.cat", motion_no = 4, cast_off = false},
        {hg_number = 5, position = {0, 0, 0}, hg_costume = COSTUME.uni01, hg_number_extra = 1}}})");
    ASSERT_EQ(selector->hgSettings.size(), 3u);
    const auto& a = selector->hgSettings[0];
    EXPECT_EQ(a.hg_number, 0);  // out of range, no warning
    // The numeric string "2.5" is converted, while the table in third place becomes 0 without
    // discarding the other two coordinates.
    EXPECT_THAT(a.position, ElementsAre(1.0f, 2.5f, 0.0f));
    ASSERT_NE(a.hg_costume, nullptr);
    // The COSTUME value holds its own copy of the selector, sharing the costume itself.
    EXPECT_NE(a.hg_costume, &catalog_.costumes.at("swim"));
    EXPECT_EQ(showdata::ResolveCostume(*a.hg_costume, 0), catalog_.costumes.at("swim").costume);
    // Pairs are kept if key and value are both strings, so [1] = "x" and c = 5 drop out.
    EXPECT_THAT(a.costume_texture_map, ElementsAre(Pair("a", "b"), Pair("d", "e")));
    EXPECT_EQ(a.hg_state, 7);
    EXPECT_TRUE(a.cast_off);  // 0 is true in Lua
    // The fraction is cut off towards zero: -2.7 gives -2, not -3.
    EXPECT_EQ(a.alternative_face_pattern_number, -2);
    EXPECT_EQ(a.motion_file, "12");
    // Unlike the field above, a fractional motion_no is not truncated: 2.5 gives 0, not 2.
    EXPECT_EQ(a.motion_no, 0);
    EXPECT_FALSE(a.motion_is_vorl);
    // The string "2" is left out although hg_state accepts "7"; 3.0 counts as the integer 3, and
    // 4.5 stays in the list as 0.
    EXPECT_THAT(a.face_look, ElementsAre(1, 3, 0));

    const auto& b = selector->hgSettings[1];
    EXPECT_EQ(b.hg_number, 13);
    // Two coordinates are not enough, so the whole position falls back to zeros, including the
    // values given.
    EXPECT_THAT(b.position, ElementsAre(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(b.hg_costume->kind, showdata::CostumeSelectorKind::BySeries);
    EXPECT_TRUE(b.face_look.empty());
    EXPECT_EQ(b.motion_file, "m.cat");
    EXPECT_EQ(b.motion_no, 4);
    EXPECT_FALSE(b.cast_off);
    EXPECT_EQ(selector->hgSettings[2].hg_number, 5);
    // The out-of-range number and the conversions of the first girl are silent; the short position
    // is the sole warning.
    EXPECT_THAT(Warnings(),
                ElementsAre("2人目のホストガールの位置(position)が設定されていません。"));
}

TEST_F(ShowSelector, CostumeArraysAndForeignValues) {
    // The first girl has a valid list. The others fail through a bad second entry, a bad first
    // entry, a table without array part, a userdata of another type, and such a userdata inside a
    // list.
    auto selector = Returning(R"({hg_settings = {
        {hg_number = 0, position = {0, 0, 0}, hg_costume = {COSTUME.uni01, COSTUME.swim}},
        {hg_number = 0, position = {0, 0, 0}, hg_costume = {COSTUME.uni01, 5, COSTUME.swim}},
        {hg_number = 0, position = {0, 0, 0}, hg_costume = {5, COSTUME.swim}},
        {hg_number = 0, position = {0, 0, 0}, hg_costume = {x = COSTUME.swim}},
        {hg_number = 0, position = {0, 0, 0}, hg_costume = io.stdout},
        {hg_number = 0, position = {0, 0, 0}, hg_costume = {io.stdout}}}})");
    const auto& g = selector->hgSettings;
    ASSERT_EQ(g.size(), 6u);
    EXPECT_EQ(g[0].hg_costume, nullptr);
    ASSERT_EQ(g[0].hg_costume_list.size(), 2u);
    EXPECT_EQ(showdata::ResolveCostume(*g[0].hg_costume_list[1], 0),
              catalog_.costumes.at("swim").costume);
    const showdata::CostumeSelector* uni01 = &catalog_.costumes.at("uni01");
    for (size_t i = 1; i < g.size(); ++i) {
        // A costume taken from the script would be a copy at another address, so this equality
        // proves the catalogue default, even for the second girl, whose list begins with uni01.
        EXPECT_EQ(g[i].hg_costume, uni01) << i;
        // One bad entry discards the whole list; the valid costumes around it are not kept.
        EXPECT_TRUE(g[i].hg_costume_list.empty()) << i;
    }
    EXPECT_THAT(
        Warnings(),
        ElementsAre(
            "2人目のホストガールのコスチューム(hg_costume)が不正です。(2番目のコスチューム)",
            "3人目のホストガールのコスチューム(hg_costume)が不正です。(1番目のコスチューム)",
            "3人目のホストガールのコスチューム(hg_costume)が設定されていません。",
            "4人目のホストガールのコスチューム(hg_costume)"
            "が不正です。ArrayではないTableが設定されています",
            "4人目のホストガールのコスチューム(hg_costume)が設定されていません。",
            "5人目のホストガールのコスチューム(hg_costume)が設定されていません。",
            "6人目のホストガールのコスチューム(hg_costume)が不正です。(1番目のコスチューム)",
            "6人目のホストガールのコスチューム(hg_costume)が設定されていません。"));
}

TEST_F(ShowSelector, CostumeValuesAreOpaqueAndOutliveTheScriptsReferences) {
    // The first Select stores the costume in the local c, then removes the global table and forces
    // a collection. Later calls use c alone, so its data must stay valid without COSTUME.
    auto selector = Make(R"(
      local c
      function Select()
        c = c or COSTUME.swim
        COSTUME = nil
        collectgarbage()
        return {hg_settings = {{hg_number = 1, position = {0, 0, 0}, hg_costume = c,
                                motion_file = tostring(getmetatable(c))}}}
      end
      function Next() end function Prev() end)");
    const auto& girl = selector->hgSettings[0];
    // The script sees a plain name in place of the metatable, so it cannot get hold of the table
    // and change it.
    EXPECT_EQ(girl.motion_file, "COSTUME");
    for (int i = 0; i < 3; ++i) {
        selector->Select();
        selector->ReadResult();
    }
    EXPECT_EQ(showdata::ResolveCostume(*selector->hgSettings[0].hg_costume, 0),
              catalog_.costumes.at("swim").costume);
}

TEST_F(ShowSelector, ManySelectionsKeepTheStackAndFollowNextAndPrev) {
    auto selector = Make(R"(
      local order = {0, 5, 9}
      local current = 1
      function Next() current = current % #order + 1 return current end
      function Prev() current = (current - 2) % #order + 1 return "ignored" end
      function Select()
        return {karaoke = nil, hg_settings = {{hg_number = order[current], position = {0, 0, 0}, hg_costume = COSTUME.uni01}}}
      end)");
    const int height = selector->LuaStackHeight();
    // The first rounds are Next, Next, Prev, Next. Starting from index 1, current becomes 2, 3, 2,
    // 3, which picks 5, 9, 5, 9 from order.
    std::vector<int> seen;
    for (int i = 0; i < 300; ++i) {
        selector->CallFunction(i % 3 == 2 ? "Prev" : "Next");
        selector->Select();
        selector->ReadResult();
        if (i < 4) seen.push_back(selector->hgSettings[0].hg_number);
    }
    // Next and Prev return values that nobody uses. If a round left even one of them on the stack,
    // 300 rounds would show it here.
    EXPECT_EQ(selector->LuaStackHeight(), height);
    EXPECT_THAT(seen, ElementsAre(5, 9, 5, 9));
}

TEST_F(ShowSelector, SongsLoadAndBrokenSongsGiveAShowWithoutOne) {
    const std::string girls =
        "hg_settings = {{hg_number = 1, position = {0, 0, 0}, hg_costume = COSTUME.uni01}}";
    auto named = Returning("{karaoke = 'song', " + girls + "}");
    ASSERT_NE(named->karaoke, nullptr);
    EXPECT_EQ(named->karaoke->dance->frameCount, 20);
    EXPECT_EQ(named->karaoke->events.size(), 1u);

    // A song that cannot be loaded is logged as an error and leaves karaoke null; unlike a script
    // failure it does not throw, and the show goes on.
    auto broken = Returning("{karaoke = 'broken', " + girls + "}");
    EXPECT_EQ(broken->karaoke, nullptr);
    bool logged = false;
    for (const auto& line : log_.Lines()) logged |= line.rfind("error karaoke song broken", 0) == 0;
    EXPECT_TRUE(logged);

    std::string many = "{";
    for (int i = 0; i < 30; ++i)
        many += "{hg_number = 1, position = {0, 0, 0}, hg_costume = COSTUME.uni01},";
    // The loop leaves a comma after the last girl, which Lua allows in a table. Of the 30 girls
    // the first 23 places are filled and the rest dropped without an error.
    auto crowded = Returning("{hg_settings = " + many + "}}");
    EXPECT_EQ(crowded->hgSettings.size(), 23u);
}

// A script that reaches past what it is given is stopped with a script error that says
// why: memory beyond its limit (even when it catches the memory error), or the end of the
// process.
TEST_F(ShowSelector, OverreachingScriptsAreStoppedAsScriptErrors) {
    VYN::ScriptLimits limits;
    // 8 << 20 is 8388608 bytes, reported as 8 MB in the message.
    limits.memoryLimitBytes = size_t{8} << 20;
    const std::string fns = " function Next() end function Prev() end ";
    // The second script catches each memory error and starts again, so the stop must not depend on
    // the error leaving the script. The third would end the test process itself if os.exit did its
    // usual work.
    struct Case {
        std::string script;
        std::string reason;
    } cases[] = {
        {"function Select() local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1000) .. i "
         "end end" +
             fns,
         "selector.lua stopped: it needed more than 8 MB"},
        {"function Select() while true do pcall(function() local t = {} for i = 1, 1e9 do "
         "t[i] = i end end) end end" +
             fns,
         "selector.lua stopped: it needed more than 8 MB"},
        {"function Select() os.exit(3) end" + fns, "os.exit is not available to selector.lua"},
    };
    for (const auto& c : cases) {
        const auto lines = FatalLines(c.script, limits);
        ASSERT_EQ(lines.size(), 2u) << c.script;
        EXPECT_EQ(lines[0], "Selectの呼び出しに失敗しました。") << c.script;
        EXPECT_THAT(lines[1], HasSubstr(c.reason)) << c.script;
    }
}

// A script that runs past the limit in one call is stopped with the error of that call,
// however it loops; the selector then goes on working.
TEST_F(ShowSelector, EndlessScriptsAreStoppedAfterTheLimit) {
    VYN::ScriptLimits limits;
    // The limit applies to one call at a time; the main chunk, Select, Next and the reading of the
    // result are each measured by it in this test.
    limits.callTimeLimit = std::chrono::milliseconds(50);
    const std::string fns = " function Next() end function Prev() end ";
    const std::string girl = "{hg_settings = {{hg_number = 3, position = {0, 0, 0}}}}";
    struct Case {
        std::string script;
        std::string firstLine;
    } cases[] = {
        {"while true do end" + fns, "Luaスクリプトの実行エラー"},
        {"function Select() while true do end end" + fns, "Selectの呼び出しに失敗しました。"},
        // Neither pcall nor a message handler nor a coroutine swallows the stop.
        {"function Select() while true do pcall(function() while true do end end) end end" + fns,
         "Selectの呼び出しに失敗しました。"},
        {"function Select() xpcall(function() while true do end end, "
         "function() while true do end end) end" +
             fns,
         "Selectの呼び出しに失敗しました。"},
        {"function Select() while true do coroutine.resume(coroutine.create("
         "function() while true do end end)) end end" +
             fns,
         "Selectの呼び出しに失敗しました。"},
        // Time spent waiting in a native call is the call's time too.
        {"function Select() while true do os.execute('sleep 0.02') end end" + fns,
         "Selectの呼び出しに失敗しました。"},
        // So is time in library functions that allocate: each string.rep below copies
        // 20 million pieces, and a thousand instructions would take minutes.
        {"function Select() while true do local s = string.rep('x', 2e7) end end" + fns,
         "Selectの呼び出しに失敗しました。"},
        // Reading the result runs its metamethods under the same limit.
        {"function Select() return setmetatable({}, {__index = function() while true do end "
         "end}) end" +
             fns,
         "Luaスクリプトの実行結果に問題があります。"},
    };
    for (const auto& c : cases) {
        // Printed before the script starts, so if a case hangs, the last line of output names it.
        fprintf(stderr, "CASE %s\n", c.script.c_str());
        const auto lines = FatalLines(c.script, limits);
        // Two lines: the message for the stage that was running, then the reason for the stop.
        ASSERT_EQ(lines.size(), 2u) << c.script;
        EXPECT_EQ(lines[0], c.firstLine) << c.script;
        EXPECT_THAT(lines[1], HasSubstr("one call ran longer than 50 ms")) << c.script;
    }

    // The hook cannot be taken away.
    EXPECT_EQ(
        FatalLines("function Select() debug.sethook() while true do end end" + fns, limits)[0],
        "Selectの呼び出しに失敗しました。");

    // Message handlers still work while the script runs within its limit.
    auto selector = Make(
        "local n = 0 function Next() n = n + 1 while n == 1 do end end "
        "function Prev() end function Select() local r = " +
            girl +
            " r.hg_settings[1].motion_file = select(2, xpcall(error, function(m) return "
            "'handled ' .. m end, 'x')) return r end",
        limits);
    // Here xpcall calls error directly, so Lua puts no script position before the message and the
    // handler receives a bare "x".
    EXPECT_EQ(selector->hgSettings[0].motion_file, "handled x");
    const int height = selector->LuaStackHeight();
    // The first Next sets n to 1 and loops while it is 1, so it is stopped. The next call raises n
    // to 2 and returns at once, which lets the same selector be used again.
    EXPECT_THROW(selector->CallFunction("Next"), platform::FatalError);
    EXPECT_EQ(selector->LuaStackHeight(), height);
    // A new call has a new limit, and the stopped state of the last one is gone.
    selector->CallFunction("Next");
    selector->Select();
    selector->ReadResult();
    EXPECT_EQ(selector->hgSettings[0].hg_number, 3);
    EXPECT_EQ(selector->LuaStackHeight(), height);
}

// The script is read only from a regular file (a FIFO would block the open until someone
// writes to it) and as Lua's own loader reads one: a byte-order mark and a first "#" line
// are skipped, and line numbers stay those of the file.
TEST_F(ShowSelector, ScriptIsReadOnlyFromARegularFile) {
    // With no writer on the other end, a plain blocking open would hang the test here instead of
    // failing.
    ASSERT_EQ(::mkfifo("fifo.lua", 0600), 0);
    try {
        VYN::DanceShowSelector fifo(catalog_, songs_, "fifo.lua");
        ADD_FAILURE();
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.status, 1);
        EXPECT_THAT(e.lines, ElementsAre("Luaスクリプトの実行時エラーが発生しました。",
                                         HasSubstr("not a regular file")));
    }
    const auto lines =
        FatalLines("\xEF\xBB\xBF#!/usr/bin/lua\nfunction Next() end\nerror('third line')\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], HasSubstr("selector.lua:3: third line"));
}

// os.execute keeps Lua's results (it runs without system(), which would ignore SIGINT in
// the whole viewer meanwhile).
TEST_F(ShowSelector, OsExecuteGivesLuasResults) {
    // A select in the middle of the table is cut to one value, while the last one expands to two,
    // "signal" and 15. Together with true, true, "exit", 3 and "nil" that makes the seven words
    // expected below.
    auto selector = Returning(
        "{hg_settings = {{motion_file = table.concat({tostring(os.execute()), "
        "tostring(os.execute('exit 0')), select(2, os.execute('exit 0')), "
        "select(3, os.execute('exit 3')), tostring(os.execute('exit 3')), "
        "select(2, os.execute('kill -TERM $$'))}, ' ')}}}");
    EXPECT_EQ(selector->hgSettings[0].motion_file, "true true exit 3 nil signal 15");
}

// When the viewer is asked to close, a running script stops at once and the selector ends
// with status 0, long before the time limit.
TEST_F(ShowSelector, StopRequestEndsARunningScript) {
    int asked = 0;
    // The third question is answered with yes. The callback holds a reference to asked, so copies
    // of the limits still count in the same variable.
    VYN::ScriptLimits limits{std::chrono::minutes(10), [&] { return ++asked >= 3; }};
    const auto lines = FatalLines(
        "function Select() while true do pcall(function() while true do end end) end end "
        "function Next() end function Prev() end",
        limits, 0);
    // There is one line and no message about Select, because closing the viewer is not a script
    // failure; that is also why the expected status is 0.
    EXPECT_THAT(lines, ElementsAre("selector.lua stopped: the viewer is closing"));
    // Once told to stop, the selector does not ask again, although the script keeps catching
    // errors with pcall.
    EXPECT_EQ(asked, 3);
}

// The result and the girls may come from prototype tables through __index; a metamethod
// that raises an error is the script's error, reported by the selector.
TEST_F(ShowSelector, FieldsAreReadThroughMetamethods) {
    // The first girl has hg_state itself and takes the rest from proto, and hg_settings is itself
    // reached through __index. The costume list would answer to any index, but holds one real
    // entry. Next switches bad, which swaps in a girl whose missing fields raise an error.
    auto selector = Make(R"(
      local bad = false
      function Next() bad = not bad end
      function Prev() end
      function Select()
        local proto = {hg_number = 7, position = {1, 2, 3}, hg_costume = COSTUME.swim,
                       motion_file = "m.cat", face_look = {4, 5}}
        local girl = setmetatable({hg_state = 2}, {__index = proto})
        if bad then girl = setmetatable({}, {__index = function(t, k) error("no field " .. k) end}) end
        local costumes = setmetatable({}, {__index = function(t, i) return COSTUME.uni01 end})
        rawset(costumes, 1, COSTUME.uni01)
        local second = {hg_number = 8, position = {0, 0, 0}, hg_costume = costumes}
        return setmetatable({}, {__index = {hg_settings = {girl, second}}})
      end)");
    ASSERT_EQ(selector->hgSettings.size(), 2u);
    const auto& girl = selector->hgSettings[0];
    EXPECT_EQ(girl.hg_number, 7);
    EXPECT_EQ(girl.hg_state, 2);
    EXPECT_THAT(girl.position, ElementsAre(1.0f, 2.0f, 3.0f));
    ASSERT_NE(girl.hg_costume, nullptr);
    EXPECT_EQ(showdata::ResolveCostume(*girl.hg_costume, 0), catalog_.costumes.at("swim").costume);
    EXPECT_EQ(girl.motion_file, "m.cat");
    EXPECT_THAT(girl.face_look, ElementsAre(4, 5));
    // The list ends at its real length of 1; following __index for further entries would never
    // meet an end.
    EXPECT_EQ(selector->hgSettings[1].hg_costume_list.size(), 1u);
    EXPECT_TRUE(Warnings().empty());

    const int height = selector->LuaStackHeight();
    selector->CallFunction("Next");
    // Select itself succeeds, as it merely builds the tables. The failing __index runs when
    // ReadResult asks for the first field, hg_number.
    selector->Select();
    try {
        selector->ReadResult();
        ADD_FAILURE() << "the failing metamethod went unnoticed";
    } catch (const platform::FatalError& e) {
        EXPECT_EQ(e.status, 1);
        ASSERT_EQ(e.lines.size(), 2u);
        EXPECT_EQ(e.lines[0], "Luaスクリプトの実行結果に問題があります。");
        EXPECT_THAT(e.lines[1], HasSubstr("no field hg_number"));
    }
    // Half-read tables must be off the stack after the exception, or later rounds would start at a
    // different height.
    EXPECT_EQ(selector->LuaStackHeight(), height);
    // A second Next turns bad off again, showing that a failed read does not spoil the selector.
    selector->CallFunction("Next");
    selector->Select();
    selector->ReadResult();
    EXPECT_EQ(selector->hgSettings[0].hg_number, 7);
}

TEST(LuaNatives, RandomFunctions) {
    // The elements come back as separate return values, so an empty array gives none: the count is
    // 0 and v is nil.
    EXPECT_EQ(
        RunNative("local v = ShuffleArray({}) return select('#', ShuffleArray({})) .. tostring(v)"),
        "0nil");
    // Three elements have 3! = 6 orders. With a fair shuffle the chance of missing one in 600
    // tries is negligible, so a smaller count means some order cannot occur.
    EXPECT_EQ(RunNative(R"(
        local seen = {}
        for i = 1, 600 do
          local s = ShuffleArray({"a", "b", "c"})
          assert(#s == 3)
          seen[table.concat(s)] = true
        end
        local n = 0 for _ in pairs(seen) do n = n + 1 end
        return n)"),
              "6");
    // Bounds are taken as unsigned 32-bit numbers, so -5 and -1 become 4294967291 and 4294967295.
    // Reversed bounds are accepted, and equal ones give that value. The full range has 2^32
    // values, one more than 32 bits can hold as a count. RandomRangeReal excludes its upper bound.
    EXPECT_EQ(RunNative(R"(
        for i = 1, 500 do
          local v = RandomRange(-5, -1)
          assert(v >= 4294967291 and v <= 4294967295, v)
          local w = RandomRange(5, 1)
          assert(w >= 1 and w <= 5, w)
          local r = RandomRangeReal(2, 4)
          assert(r >= 2 and r < 4, r)
        end
        assert(RandomRange(3, 3) == 3)
        local full = RandomRange(0, 4294967295)
        assert(full >= 0 and full <= 4294967295)
        return "ok")"),
              "ok");
    // 1.5 has no integer form, so it raises a Lua error instead of being rounded.
    EXPECT_THAT(RunNative("return RandomRange(1.5, 2)"), StartsWith("error: "));
    EXPECT_THAT(RunNative("return RandomRangeReal('x', 2)"), StartsWith("error: "));
    for (int i = 0; i < 1000; ++i) {
        const uint32_t v = lua_natives::UniformRange(10, 12);
        ASSERT_GE(v, 10u);
        ASSERT_LE(v, 12u);
    }
}

TEST(LuaNatives, DirListsMatchingEntriesAndRaisesLuaErrors) {
    ScopedWorkDir dir("lua_dir");
    for (const char* name : {"a.wav", "b.WAV", "c.txt"}) dir.Write(std::string("v/") + name, "x");
    // The ending is compared with case, so b.WAV is not listed, while the folder name below is
    // found as V although it was created as v.
    EXPECT_EQ(RunNative("local t = Dir('v', '.wav') return #t .. ' ' .. t[1]"), "1 v/a.wav");
    EXPECT_EQ(RunNative("return #Dir('v', '')"), "3");
    // Entries carry the folder text the script gave, whatever the folder is called on disk,
    // so the script can strip it off again.
    EXPECT_EQ(RunNative("return Dir('V', '.wav')[1]"), "V/a.wav");
    EXPECT_EQ(RunNative(R"(return Dir('.\\V\\', '.wav')[1])"), R"(.\V\a.wav)");
    EXPECT_EQ(RunNative("return Dir('./V', '.wav')[1]"), "./V/a.wav");
    EXPECT_EQ(RunNative(R"(return Dir('.\\V', '.wav')[1])"), R"(.\V\a.wav)");
    // The prefix .\V has 3 characters and the separator is the fourth, so the file name starts at
    // 5, which is #p + 2.
    EXPECT_EQ(RunNative(R"(local p = '.\\V' return Dir(p, '.wav')[1]:sub(#p + 2))"), "a.wav");
    EXPECT_THAT(RunNative("return Dir('missing', '.wav')"),
                HasSubstr("error: Dir: not a folder: missing"));
    EXPECT_THAT(RunNative("return Dir('v/a.wav', '.wav')"), HasSubstr("error: Dir: not a folder"));
    // The failure is an ordinary Lua error, so a script can catch it with pcall and carry on.
    EXPECT_EQ(RunNative("local ok, e = pcall(Dir, 'missing', 'x') return tostring(ok)"), "false");
    EXPECT_THAT(RunNative("return Dir(nil, 'x')"), StartsWith("error: "));
}
