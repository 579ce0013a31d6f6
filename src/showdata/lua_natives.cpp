// The native functions of the show-selection script. Lua reports errors by longjmp, so
// nothing here may leave a C++ exception or a live C++ object behind a Lua error.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <lua.hpp>

#include "platform/paths.h"
#include "platform/random.h"
#include "showdata/show_selector.h"

namespace fs = std::filesystem;

namespace lua_natives {

uint32_t UniformRange(uint32_t a, uint32_t b) {
    std::mt19937& engine = platform::GetRandomEngine();
    const uint32_t span = b - a;
    if (span == 0xFFFFFFFFu) return platform::RandomEngineNext(engine);
    if (span == 0) return a;
    const uint32_t n = span + 1;
    const uint32_t limit = 0xFFFFFFFFu / n;
    const bool everyDrawFits = 0xFFFFFFFFu % n == span;
    uint32_t d = 0;
    do {
        d = platform::RandomEngineNext(engine);
    } while (!(d / n < limit || everyDrawFits));
    return a + d % n;
}

namespace {

int ShuffleArray(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, 1));
    if (n < 1) return 0;
    lua_createtable(L, static_cast<int>(std::min<lua_Integer>(n, 1 << 24)), 0);
    // Fisher-Yates on the indices, written straight into the new array: slot i starts
    // as t[i] and is swapped with a random slot at or before it.
    for (lua_Integer i = 0; i < n; ++i) {
        lua_rawgeti(L, 1, i + 1);
        lua_rawseti(L, -2, i + 1);
    }
    for (lua_Integer i = 1; i < n; ++i) {
        const lua_Integer j = UniformRange(0, static_cast<uint32_t>(i));
        if (j == i) continue;
        lua_rawgeti(L, -1, i + 1);
        lua_rawgeti(L, -2, j + 1);
        lua_rawseti(L, -3, i + 1);
        lua_rawseti(L, -2, j + 1);
    }
    return 1;
}

int RandomRange(lua_State* L) {
    uint32_t a = static_cast<uint32_t>(luaL_checkinteger(L, 1));
    uint32_t b = static_cast<uint32_t>(luaL_checkinteger(L, 2));
    if (a > b) std::swap(a, b);  // bounds given the wrong way round still mean the range
    lua_pushinteger(L, static_cast<lua_Integer>(UniformRange(a, b)));
    return 1;
}

int RandomRangeReal(lua_State* L) {
    const lua_Number a = luaL_checknumber(L, 1);
    const lua_Number b = luaL_checknumber(L, 2);
    std::mt19937& engine = platform::GetRandomEngine();
    const double x1 = platform::RandomEngineNext(engine);
    const double x2 = platform::RandomEngineNext(engine);
    // Rounding can carry the largest draws to 1.0, which lies outside [0, 1).
    const double u =
        std::min((x1 + x2 * 4294967296.0) / 18446744073709551616.0, std::nextafter(1.0, 0.0));
    lua_pushnumber(L, a + (b - a) * u);
    return 1;
}

// The folder text as the script gave it, ready for an entry name: scripts take the names
// apart by the text they passed, so it is kept (letter case, backslashes) rather than the folder
// found on disk. The separator added is the one the text already uses.
std::string ListingPrefix(std::string_view folder) {
    std::string prefix(folder);
    if (prefix.empty() || prefix.back() == '/' || prefix.back() == '\\') return prefix;
    const size_t last = prefix.find_last_of("/\\");
    prefix += last != std::string::npos ? prefix[last] : '/';
    return prefix;
}

// Lists the folder into a new table on the stack, or pushes an error message.
bool PushListing(lua_State* L, const char* path, const char* suffix) {
    std::vector<std::string> found;
    std::string error;
    try {
        const std::string dir = platform::ResolvePath(path);
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            error = std::string("Dir: not a folder: ") + path;
        } else {
            const std::string_view wanted(suffix);
            const std::string prefix = ListingPrefix(path);
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                std::string full = prefix + it->path().filename().string();
                if (std::string_view(full).ends_with(wanted)) found.push_back(std::move(full));
            }
            if (ec) error = std::string("Dir: cannot list ") + path + ": " + ec.message();
        }
    } catch (const std::exception& e) {
        error = std::string("Dir: ") + e.what();
    }
    if (!error.empty()) {
        lua_pushstring(L, error.c_str());
        return false;
    }
    lua_createtable(L, static_cast<int>(found.size()), 0);
    for (size_t i = 0; i < found.size(); ++i) {
        lua_pushlstring(L, found[i].data(), found[i].size());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    return true;
}

int Dir(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    const char* suffix = luaL_checkstring(L, 2);
    if (!PushListing(L, path, suffix)) return lua_error(L);
    return 1;
}

}  // namespace

void Register(lua_State* L) {
    lua_register(L, "ShuffleArray", ShuffleArray);
    lua_register(L, "RandomRange", RandomRange);
    lua_register(L, "RandomRangeReal", RandomRangeReal);
    lua_register(L, "Dir", Dir);
}

}  // namespace lua_natives
