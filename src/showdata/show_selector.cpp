#include "showdata/show_selector.h"

#include <cmath>
#include <limits>
#include <new>

#include <fmt/format.h>
#include <lua.hpp>

#include "platform/fatal_error.h"
#include "platform/log.h"

using platform::FatalError;

namespace {

// Metatable of the COSTUME values: it marks them as ours and destroys the selector copy
// each one holds. "__metatable" keeps the script from reading or replacing it.
constexpr const char* kCostumeMeta = "VYN.COSTUME";
// Registry field of a table that keeps every COSTUME value alive for the state's life,
// since the records point into them even if the script drops them.
constexpr const char* kCostumeKeep = "VYN.COSTUME.keep";
constexpr const char* kFallbackCostume = "uni01";
constexpr int kMaxGirls = kHostGirlCount;

// Lua aligns userdata memory for its own largest type, 8 bytes here.
static_assert(alignof(CostumeSelector) <= 8);

int DestroyCostume(lua_State* L) {
    auto* selector = static_cast<CostumeSelector*>(luaL_checkudata(L, 1, kCostumeMeta));
    selector->~CostumeSelector();
    return 0;
}

std::string ErrorText(lua_State* L, int index) {
    if (const char* text = lua_tostring(L, index)) return text;
    return fmt::format("(error object is a {} value)", luaL_typename(L, index));
}

// Pushes t[key] without metamethods, or nil when t is no table; returns the type.
int RawField(lua_State* L, int table, const char* key) {
    if (table == 0 || !lua_istable(L, table)) {
        lua_pushnil(L);
        return LUA_TNIL;
    }
    lua_pushstring(L, key);
    return lua_rawget(L, table);
}

int32_t ToInt32(lua_State* L, int index) {
    const lua_Integer v = lua_tointegerx(L, index, nullptr);  // 0 without an exact integer
    return static_cast<int32_t>(v);
}

int32_t TruncToInt32(lua_Number v) {
    if (!(v > std::numeric_limits<int32_t>::min() - 1.0 &&
          v < std::numeric_limits<int32_t>::max() + 1.0))
        return 0;  // NaN or out of range
    return static_cast<int32_t>(std::trunc(v));
}

const CostumeSelector* TestCostume(lua_State* L, int index) {
    return static_cast<const CostumeSelector*>(luaL_testudata(L, index, kCostumeMeta));
}

}  // namespace

namespace VYN {

void DanceShowSelector::LuaCloser::operator()(lua_State* L) const {
    lua_close(L);
}

DanceShowSelector::DanceShowSelector()
    : DanceShowSelector(CostumeCatalog::Instance(), GetKaraokeSongMap(), "selector.lua") {}

DanceShowSelector::DanceShowSelector(CostumeCatalog& catalog, const KaraokeSongMap& songs,
                                     const std::string& scriptPath)
    : catalog_(catalog), songs_(songs) {
    OpenScript(scriptPath);
    Select();
    ReadResult();
}

DanceShowSelector::~DanceShowSelector() = default;

int DanceShowSelector::LuaStackHeight() const {
    return lua_gettop(lua_.get());
}

void DanceShowSelector::OpenScript(const std::string& scriptPath) {
    lua_.reset(luaL_newstate());
    if (!lua_) throw FatalError(1, {"Luaの状態を作成できません。"});
    lua_State* L = lua_.get();
    luaL_openlibs(L);

    if (luaL_loadfilex(L, scriptPath.c_str(), nullptr) != LUA_OK)
        throw FatalError(1, {"Luaスクリプトの実行時エラーが発生しました。", ErrorText(L, -1)});
    if (lua_pcall(L, 0, 0, 0) != LUA_OK)
        throw FatalError(1, {"Luaスクリプトの実行エラー", ErrorText(L, -1)});

    // Only now, so the main chunk cannot call them.
    lua_natives::Register(L);

    luaL_newmetatable(L, kCostumeMeta);
    lua_pushcfunction(L, DestroyCostume);
    lua_setfield(L, -2, "__gc");
    lua_pushstring(L, "COSTUME");
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);

    lua_createtable(L, 0, static_cast<int>(catalog_.costumes.size()));  // COSTUME
    lua_createtable(L, static_cast<int>(catalog_.costumes.size()), 0);  // keep
    lua_Integer kept = 0;
    for (const auto& [name, selector] : catalog_.costumes) {
        void* memory = lua_newuserdatauv(L, sizeof(CostumeSelector), 0);
        new (memory) CostumeSelector(selector);
        luaL_setmetatable(L, kCostumeMeta);
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, ++kept);
        lua_setfield(L, -3, name.c_str());
    }
    lua_setfield(L, LUA_REGISTRYINDEX, kCostumeKeep);
    lua_setglobal(L, "COSTUME");
    baseHeight_ = lua_gettop(L);
}

void DanceShowSelector::CallFunction(const char* name) {
    lua_State* L = lua_.get();
    lua_getglobal(L, name);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
        std::string message = ErrorText(L, -1);
        lua_settop(L, baseHeight_);
        throw FatalError(1,
                         {fmt::format("{}の呼び出しに失敗しました。", name), std::move(message)});
    }
}

void DanceShowSelector::Select() {
    CallFunction("Select");
    lua_State* L = lua_.get();
    if (lua_isnil(L, -1)) {
        lua_settop(L, baseHeight_);
        throw FatalError(1, {"Lua関数の呼び出しに失敗しました。結果を返す必要があります。"});
    }
}

void DanceShowSelector::ReadResult() {
    lua_State* L = lua_.get();
    auto log = platform::Log();
    const int result = lua_gettop(L);
    const bool isTable = result > baseHeight_ && lua_istable(L, result);

    karaoke.reset();
    const int songType = RawField(L, isTable ? result : 0, "karaoke");
    if (songType == LUA_TSTRING || songType == LUA_TNUMBER) {
        const std::string name = lua_tostring(L, -1);
        try {
            karaoke = std::make_shared<VYNKaraoke>(name, songs_);
        } catch (const std::exception& e) {
            // The show goes on without a song rather than ending the viewer.
            log->error("karaoke song {} cannot be loaded: {}", name, e.what());
        }
    } else if (songType != LUA_TNIL) {
        log->warn("karaoke: a {} is no song name", lua_typename(L, songType));
    }
    lua_pop(L, 1);

    const int girlsType = RawField(L, isTable ? result : 0, "hg_settings");
    const int girls = lua_gettop(L);
    size_t n = girlsType == LUA_TTABLE ? lua_rawlen(L, girls) : 0;
    if (n < 1) {
        lua_settop(L, baseHeight_);
        throw FatalError(1, {"Luaスクリプトの実行結果に問題があります。",
                             "フィールド'hg_settings'が存在しません。"});
    }
    if (n > kMaxGirls) {
        log->warn("hg_settings holds {} girls; the show has room for the first {}", n, kMaxGirls);
        n = kMaxGirls;
    }
    hgSettings.resize(n);
    for (size_t i = 0; i < n; ++i) {
        hgSettings[i] = HgSetting{};
        lua_rawgeti(L, girls, static_cast<lua_Integer>(i + 1));
        ReadGirl(lua_istable(L, -1) ? lua_gettop(L) : 0, static_cast<int>(i + 1), hgSettings[i]);
        lua_pop(L, 1);
    }
    lua_settop(L, baseHeight_);
}

void DanceShowSelector::ReadGirl(int e, int k, HgSetting& girl) {
    lua_State* L = lua_.get();
    auto log = platform::Log();

    if (RawField(L, e, "hg_number") != LUA_TNIL) {
        const lua_Integer v = lua_tointegerx(L, -1, nullptr);
        girl.hg_number = (v < 0 || v >= kHostGirlCount) ? 0 : static_cast<int32_t>(v);
    } else {
        log->warn("{}人目のホストガール(hg_number)が設定されていません。", k);
    }
    lua_pop(L, 1);

    if (RawField(L, e, "position") == LUA_TTABLE && lua_rawlen(L, -1) >= 3) {
        for (int axis = 0; axis < 3; ++axis) {
            lua_rawgeti(L, -1, axis + 1);
            girl.position[axis] = static_cast<float>(lua_tonumberx(L, -1, nullptr));
            lua_pop(L, 1);
        }
    } else {
        log->warn("{}人目のホストガールの位置(position)が設定されていません。", k);
    }
    lua_pop(L, 1);

    ReadCostume(e, k, girl);

    if (RawField(L, e, "costume_texture_map") == LUA_TTABLE) {
        const int map = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, map)) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING)
                girl.costume_texture_map[lua_tostring(L, -2)] = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);

    if (RawField(L, e, "hg_state") != LUA_TNIL) girl.hg_state = ToInt32(L, -1);
    lua_pop(L, 1);
    if (RawField(L, e, "cast_off") != LUA_TNIL) girl.cast_off = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (RawField(L, e, "alternative_face_pattern_number") != LUA_TNIL)
        girl.alternative_face_pattern_number = TruncToInt32(lua_tonumberx(L, -1, nullptr));
    lua_pop(L, 1);
    const int fileType = RawField(L, e, "motion_file");
    if (fileType == LUA_TSTRING || fileType == LUA_TNUMBER)
        girl.motion_file = lua_tostring(L, -1);
    else if (fileType != LUA_TNIL)
        log->warn("girl {}: motion_file is neither a string nor a number", k);
    lua_pop(L, 1);
    if (RawField(L, e, "motion_no") != LUA_TNIL) girl.motion_no = ToInt32(L, -1);
    lua_pop(L, 1);
    if (RawField(L, e, "motion_is_vorl") != LUA_TNIL) girl.motion_is_vorl = lua_toboolean(L, -1);
    lua_pop(L, 1);

    if (RawField(L, e, "face_look") == LUA_TTABLE) {
        const size_t count = lua_rawlen(L, -1);
        for (size_t i = 1; i <= count; ++i) {
            if (lua_rawgeti(L, -1, static_cast<lua_Integer>(i)) == LUA_TNUMBER)
                girl.face_look.push_back(ToInt32(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

void DanceShowSelector::ReadCostume(int e, int k, HgSetting& girl) {
    lua_State* L = lua_.get();
    auto log = platform::Log();
    const auto notSet = [&] {
        log->warn("{}人目のホストガールのコスチューム(hg_costume)が設定されていません。", k);
    };
    const auto fallback = [&] {
        girl.hg_costume_list.clear();
        // Subscript lookup: a catalogue without the name gets an empty entry, which
        // resolves to no costume, instead of leaving the girl without a selector.
        girl.hg_costume = &catalog_.costumes[kFallbackCostume];
    };

    const int type = RawField(L, e, "hg_costume");
    if (const CostumeSelector* single = TestCostume(L, -1)) {
        girl.hg_costume = single;
    } else if (type == LUA_TTABLE && lua_rawlen(L, -1) >= 1) {
        const size_t m = lua_rawlen(L, -1);
        for (size_t j = 1; j <= m; ++j) {
            lua_rawgeti(L, -1, static_cast<lua_Integer>(j));
            const CostumeSelector* element = TestCostume(L, -1);
            lua_pop(L, 1);
            if (element) {
                girl.hg_costume_list.push_back(element);
                continue;
            }
            log->warn(
                "{}人目のホストガールのコスチューム(hg_costume)が不正です。({}番目のコスチューム)",
                k, j);
            if (j == 1) notSet();
            fallback();
            break;
        }
    } else if (type == LUA_TTABLE) {
        log->warn(
            "{}人目のホストガールのコスチューム(hg_costume)"
            "が不正です。ArrayではないTableが設定されています",
            k);
        notSet();
        fallback();
    } else {
        notSet();
        fallback();
    }
    lua_pop(L, 1);
}

}  // namespace VYN
