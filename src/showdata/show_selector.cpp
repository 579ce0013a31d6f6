#include "showdata/show_selector.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <utility>

#include <fmt/format.h>
#include <lua.hpp>

#include "platform/clock.h"
#include "platform/fatal_error.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/quit.h"
#include "platform/window.h"

using platform::FatalError;

namespace {

// Metatable of the COSTUME values: it marks them as ours and destroys the selector copy
// each one holds. "__metatable" keeps the script from reading or replacing it.
constexpr const char* kCostumeMeta = "VYN.COSTUME";
// Registry field of a table that keeps every COSTUME value alive for the state's life,
// since the records point into them even if the script drops them.
constexpr const char* kCostumeKeep = "VYN.COSTUME.keep";
constexpr int kMaxGirls = showdata::kHostGirlCount;

// Lua aligns userdata memory for its own largest type, 8 bytes here.
static_assert(alignof(showdata::CostumeSelector) <= 8);

int DestroyCostume(lua_State* L) {
    auto* selector = static_cast<showdata::CostumeSelector*>(luaL_checkudata(L, 1, kCostumeMeta));
    selector->~CostumeSelector();
    return 0;
}

std::string ErrorText(lua_State* L, int index) {
    if (const char* text = lua_tostring(L, index)) return text;
    return fmt::format("(error object is a {} value)", luaL_typename(L, index));
}

// A fault met while reading the result (a metamethod that raised an error); thrown from
// C++ only, never through Lua's own frames.
struct ReadError {
    std::string message;
};

int IndexValue(lua_State* L) {
    lua_gettable(L, 1);  // t, k -> t, t[k]
    return 1;
}

// Pushes t[key] with Lua's normal indexing, metamethods included, in a protected call;
// throws ReadError with the script's message when that fails.
template <typename PushKey>
int Index(lua_State* L, int table, PushKey pushKey) {
    table = lua_absindex(L, table);
    lua_pushcfunction(L, IndexValue);
    lua_pushvalue(L, table);
    pushKey();
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
        ReadError error{ErrorText(L, -1)};
        lua_pop(L, 1);
        throw error;
    }
    return lua_type(L, -1);
}

// Pushes t[key], or nil when t is no table; returns the type.
int Field(lua_State* L, int table, const char* key) {
    if (table == 0 || !lua_istable(L, table)) {
        lua_pushnil(L);
        return LUA_TNIL;
    }
    return Index(L, table, [&] { lua_pushstring(L, key); });
}

// Pushes t[i] of the table at `table`; returns the type.
int Element(lua_State* L, int table, lua_Integer i) {
    return Index(L, table, [&] { lua_pushinteger(L, i); });
}

// Instructions between two looks at the clock: often enough to stop within a millisecond
// or so, rarely enough to cost the script next to nothing.
constexpr int kHookCount = 1000;

VYN::DanceShowSelector::Watch* WatchOf(lua_State* L) {
    return *static_cast<VYN::DanceShowSelector::Watch**>(lua_getextraspace(L));
}

std::string MemoryLimitText(const VYN::DanceShowSelector::Watch& watch) {
    return fmt::format("selector.lua stopped: it needed more than {} MB",
                       watch.limits.memoryLimitBytes >> 20);
}

std::string TimeLimitText(const VYN::DanceShowSelector::Watch& watch) {
    return fmt::format("selector.lua stopped: one call ran longer than {} ms",
                       watch.limits.callTimeLimit.count());
}

// True once the script is to stop: its call ran past the time limit (counted in run time,
// so a process stopped meanwhile is given its time), its state is full, or the viewer is
// closing.
bool LimitReached(VYN::DanceShowSelector::Watch& watch) {
    if (!watch.timedOut && !watch.stopped && !watch.memoryExceeded) {
        if (platform::RunTimeMs() > watch.deadlineMs)
            watch.timedOut = true;
        else if (watch.limits.stopRequested)
            watch.stopped = watch.limits.stopRequested();
    }
    return watch.timedOut || watch.stopped || watch.memoryExceeded;
}

[[noreturn]] void RaiseStop(lua_State* L, const VYN::DanceShowSelector::Watch& watch) {
    // From now on every instruction fails, so a pcall in the script cannot swallow the stop
    // and run on. Threads the script made inherit the hook.
    lua_sethook(L, lua_gethook(L), LUA_MASKCOUNT, 1);
    if (watch.stopped) luaL_error(L, "selector.lua stopped: the viewer is closing");
    if (watch.memoryExceeded)
        luaL_error(L, "selector.lua stopped: it needed more than %d MB",
                   static_cast<int>(watch.limits.memoryLimitBytes >> 20));
    luaL_error(L, "selector.lua stopped: one call ran longer than %d ms",
               static_cast<int>(watch.limits.callTimeLimit.count()));
    std::abort();  // luaL_error does not return
}

// Lua's errors unwind with longjmp, past C++ destructors: the natives below raise them only
// where no object with one is alive.

void WatchHook(lua_State* L, lua_Debug*) {
    VYN::DanceShowSelector::Watch* watch = WatchOf(L);
    if (!watch) return;
    if (LimitReached(*watch)) RaiseStop(L, *watch);
    if (lua_gethookcount(L) != kHookCount) lua_sethook(L, WatchHook, LUA_MASKCOUNT, kHookCount);
}

// The state's allocator: holds the script to its memory limit, and to its other limits
// too, since a script may spend its time in a few instructions whose library functions
// allocate (string.rep of millions of pieces) where the hook, counting instructions, seldom
// looks. A refused allocation is a memory error in the script, and the hook stops it at its
// next instruction; while a call runs, every later growth is refused too: it is stopping.
void* LimitedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* watch = static_cast<VYN::DanceShowSelector::Watch*>(ud);
    const size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        watch->memoryUsed -= old;
        return nullptr;
    }
    if (nsize > old) {
        const bool full = watch->memoryUsed - old + nsize > watch->limits.memoryLimitBytes;
        if (full) watch->memoryExceeded = true;
        if (full || (watch->inCall && LimitReached(*watch))) {
            if (watch->lua) lua_sethook(watch->lua, WatchHook, LUA_MASKCOUNT, 1);
            return nullptr;
        }
    }
    void* grown = std::realloc(ptr, nsize);
    if (grown) watch->memoryUsed = watch->memoryUsed - old + nsize;
    return grown;
}

// Marks a call into the script while it runs.
struct InCall {
    explicit InCall(VYN::DanceShowSelector::Watch& watch) : watch(watch) { watch.inCall = true; }
    ~InCall() { watch.inCall = false; }
    InCall(const InCall&) = delete;
    InCall& operator=(const InCall&) = delete;
    VYN::DanceShowSelector::Watch& watch;
};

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

const showdata::CostumeSelector* TestCostume(lua_State* L, int index) {
    return static_cast<const showdata::CostumeSelector*>(luaL_testudata(L, index, kCostumeMeta));
}

// xpcall's message handler runs where the error was raised. For the stop raised by the
// hook that is inside the hook, where hooks are off, so a handler that loops would never
// be stopped. The script's handlers are therefore skipped once the script is stopped.
int GuardedHandler(lua_State* L) {
    const VYN::DanceShowSelector::Watch* watch = WatchOf(L);
    if (watch && (watch->timedOut || watch->stopped || watch->memoryExceeded))
        return 1;  // the message as it is
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int FinishXpcall(lua_State* L, int status, lua_KContext extra) {
    if (status != LUA_OK && status != LUA_YIELD) {
        lua_pushboolean(L, 0);
        lua_pushvalue(L, -2);
        return 2;
    }
    return lua_gettop(L) - static_cast<int>(extra);
}

// The standard xpcall with the handler wrapped in GuardedHandler.
int Xpcall(lua_State* L) {
    const int n = lua_gettop(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, GuardedHandler, 1);
    lua_replace(L, 2);
    lua_pushboolean(L, 1);  // first result when the call succeeds
    lua_pushvalue(L, 1);
    lua_rotate(L, 3, 2);  // handler, true, f, args...
    const int status = lua_pcallk(L, n - 2, LUA_MULTRET, 2, 2, FinishXpcall);
    return FinishXpcall(L, status, 2);
}

// os.execute as Lua's own, without system(): that one ignores SIGINT in the whole process
// while the command runs, so a Ctrl-C then would be lost. The command runs in a process
// group of its own, which ends with the viewer (with whatever it left running); while it
// runs, the script's limits hold: a command that outlasts them is ended with its group.
enum class Ran { Ended, Failed, Stopped };

Ran RunCommand(const char* command, VYN::DanceShowSelector::Watch* watch, int& status) {
    char sh[] = "sh";
    char dashC[] = "-c";
    std::string text(command);
    char* argv[] = {sh, dashC, text.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error) {
        errno = error;
        return Ran::Failed;
    }
    platform::AddChildGroup(pid);
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return Ran::Ended;
        if (done < 0 && errno != EINTR) return Ran::Failed;
        if (watch && LimitReached(*watch)) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return Ran::Stopped;
        }
        ::usleep(2000);
    }
}

int Execute(lua_State* L) {
    const char* command = luaL_optstring(L, 1, nullptr);
    if (!command) {
        lua_pushboolean(L, ::access("/bin/sh", X_OK) == 0);
        return 1;
    }
    VYN::DanceShowSelector::Watch* watch = WatchOf(L);
    int status = 0;
    const Ran ran = RunCommand(command, watch, status);
    if (ran == Ran::Stopped) RaiseStop(L, *watch);
    if (ran == Ran::Failed) return luaL_execresult(L, -1);
    errno = 0;  // a status, not a failure of the call (luaL_execresult looks at errno)
    return luaL_execresult(L, status);
}

// The viewer's process is the viewer's to end: a script that asks is stopped with an error.
int RefuseExit(lua_State* L) {
    return luaL_error(L, "os.exit is not available to selector.lua");
}

// The time limit rests on the hook, and on xpcall not running handlers after a stop.
void GuardScript(lua_State* L) {
    lua_register(L, "xpcall", Xpcall);
    if (lua_getglobal(L, "debug") == LUA_TTABLE) {
        lua_pushnil(L);
        lua_setfield(L, -2, "sethook");
    }
    lua_pop(L, 1);
    if (lua_getglobal(L, "os") == LUA_TTABLE) {
        lua_pushcfunction(L, Execute);
        lua_setfield(L, -2, "execute");
        lua_pushcfunction(L, RefuseExit);
        lua_setfield(L, -2, "exit");
    }
    lua_pop(L, 1);
}

// Reads the script as Lua's own file loader would (a leading byte-order mark and "#" line
// skipped), but only from a regular file: a FIFO or a device would block the open or the
// read for as long as nobody writes to it.
bool ReadRegularFile(const std::string& path, std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "cannot open " + path + ": not a regular file";
        return false;
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    if (!text.empty() && text[0] == '#') {
        // The line goes, its end stays, so that line numbers are those of the file.
        const size_t end = text.find('\n');
        text.erase(0, end == std::string::npos ? text.size() : end);
    }
    return true;
}

}  // namespace

namespace VYN {

void DanceShowSelector::LuaCloser::operator()(lua_State* L) const {
    lua_close(L);
    // What the script started and left running ends with it.
    platform::EndChildGroups();
}

DanceShowSelector::DanceShowSelector()
    : DanceShowSelector(showdata::CostumeCatalog::Instance(), showdata::GetKaraokeSongMap(),
                        "selector.lua", ScriptLimits{.stopRequested = platform::QuitRaised}) {}

DanceShowSelector::DanceShowSelector(showdata::CostumeCatalog& catalog,
                                     const showdata::KaraokeSongMap& songs,
                                     const std::string& scriptPath, ScriptLimits limits)
    : catalog_(catalog), songs_(songs), watch_(std::make_unique<Watch>()) {
    watch_->limits = std::move(limits);
    OpenScript(scriptPath);
    Select();
    ReadResult();
}

DanceShowSelector::~DanceShowSelector() {
    // The script's finalizers run when the state closes; they get a limit of their own.
    if (lua_) Arm();
}

void DanceShowSelector::Arm() {
    watch_->deadlineMs = platform::RunTimeMs() + uint64_t(watch_->limits.callTimeLimit.count());
    watch_->timedOut = false;
    lua_sethook(lua_.get(), WatchHook, LUA_MASKCOUNT, kHookCount);
}

FatalError DanceShowSelector::CallError(std::vector<std::string> lines) const {
    // A refused allocation reaches the script as Lua's own memory error: say which limit.
    if (lines.size() > 1) {
        if (watch_->memoryExceeded)
            lines[1] = MemoryLimitText(*watch_);
        else if (watch_->timedOut)
            lines[1] = TimeLimitText(*watch_);
    }
    lua_settop(lua_.get(), baseHeight_);
    if (watch_->stopped)
        return FatalError(0, {"selector.lua stopped: the viewer is closing"}, std::nullopt,
                          platform::FatalLevel::Info);
    return FatalError(1, std::move(lines));
}

int DanceShowSelector::LuaStackHeight() const {
    return lua_gettop(lua_.get());
}

void DanceShowSelector::OpenScript(const std::string& scriptPath) {
    lua_.reset(lua_newstate(LimitedAlloc, watch_.get()));
    if (!lua_) throw FatalError(1, {"Luaの状態を作成できません。"});
    lua_State* L = lua_.get();
    watch_->lua = L;
    // Every thread of the state, the script's coroutines included, finds the watch here.
    *static_cast<Watch**>(lua_getextraspace(L)) = watch_.get();
    luaL_openlibs(L);
    GuardScript(L);
    std::string error;

    // Found in any letter case, like the other files of the working directory.
    const std::string resolved = platform::ResolvePath(scriptPath);
    std::string chunk;
    if (!ReadRegularFile(resolved, chunk, error)) {
        std::vector<std::string> lines = {"Luaスクリプトの実行時エラーが発生しました。", error};
        std::error_code ec;
        if (!std::filesystem::exists(resolved, ec)) lines.push_back(platform::WhereLooked());
        throw FatalError(1, std::move(lines));
    }
    const std::string name = "@" + scriptPath;
    if (luaL_loadbufferx(L, chunk.data(), chunk.size(), name.c_str(), nullptr) != LUA_OK)
        throw FatalError(1, {"Luaスクリプトの実行時エラーが発生しました。", ErrorText(L, -1)});
    Arm();
    int status;
    {
        InCall call(*watch_);
        status = lua_pcall(L, 0, 0, 0);
    }
    if (status != LUA_OK) throw CallError({"Luaスクリプトの実行エラー", ErrorText(L, -1)});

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
        void* memory = lua_newuserdatauv(L, sizeof(showdata::CostumeSelector), 0);
        new (memory) showdata::CostumeSelector(selector);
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
    Arm();
    int status;
    {
        InCall call(*watch_);
        status = lua_pcall(L, 0, 1, 0);
    }
    if (status != LUA_OK)
        throw CallError({fmt::format("{}の呼び出しに失敗しました。", name), ErrorText(L, -1)});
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
    // Metamethods of the result's tables run script code: under the time limit, and
    // their errors end the selection like any other script error.
    Arm();
    try {
        ReadResultFields();
    } catch (const ReadError& e) {
        throw CallError({"Luaスクリプトの実行結果に問題があります。", e.message});
    }
}

void DanceShowSelector::ReadResultFields() {
    lua_State* L = lua_.get();
    auto log = platform::Log();
    const int result = lua_gettop(L);
    const bool isTable = result > baseHeight_ && lua_istable(L, result);

    karaoke.reset();
    const int songType = Field(L, isTable ? result : 0, "karaoke");
    if (songType == LUA_TSTRING || songType == LUA_TNUMBER) {
        const std::string name = lua_tostring(L, -1);
        try {
            karaoke = std::make_shared<showdata::VYNKaraoke>(name, songs_);
        } catch (const std::exception& e) {
            // The show goes on without a song rather than ending the viewer.
            log->error("karaoke song {} cannot be loaded: {}", name, e.what());
        }
    } else if (songType != LUA_TNIL) {
        log->warn("karaoke: a {} is no song name", lua_typename(L, songType));
    }
    lua_pop(L, 1);

    const int girlsType = Field(L, isTable ? result : 0, "hg_settings");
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
        hgSettings[i] = showdata::HgSetting{};
        Element(L, girls, static_cast<lua_Integer>(i + 1));
        ReadGirl(lua_istable(L, -1) ? lua_gettop(L) : 0, static_cast<int>(i + 1), hgSettings[i]);
        lua_pop(L, 1);
    }
    lua_settop(L, baseHeight_);
}

void DanceShowSelector::ReadGirl(int e, int k, showdata::HgSetting& girl) {
    lua_State* L = lua_.get();
    auto log = platform::Log();

    if (Field(L, e, "hg_number") != LUA_TNIL) {
        const lua_Integer v = lua_tointegerx(L, -1, nullptr);
        girl.hg_number = (v < 0 || v >= showdata::kHostGirlCount) ? 0 : static_cast<int32_t>(v);
    } else {
        log->warn("{}人目のホストガール(hg_number)が設定されていません。", k);
    }
    lua_pop(L, 1);

    if (Field(L, e, "position") == LUA_TTABLE && lua_rawlen(L, -1) >= 3) {
        float position[3];
        for (int axis = 0; axis < 3; ++axis) {
            Element(L, -1, axis + 1);
            position[axis] = static_cast<float>(lua_tonumberx(L, -1, nullptr));
            lua_pop(L, 1);
        }
        // A place that is not a number (or beyond a float) would send her and her physics
        // off the stage; she keeps the default place instead.
        if (std::isfinite(position[0]) && std::isfinite(position[1]) &&
            std::isfinite(position[2])) {
            std::copy(position, position + 3, girl.position);
        } else {
            log->warn(
                "girl {}: position ({}, {}, {}) is not a finite place; she stands at the "
                "origin",
                k, position[0], position[1], position[2]);
        }
    } else {
        log->warn("{}人目のホストガールの位置(position)が設定されていません。", k);
    }
    lua_pop(L, 1);

    ReadCostume(e, k, girl);

    if (Field(L, e, "costume_texture_map") == LUA_TTABLE) {
        const int map = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, map)) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING)
                girl.costume_texture_map[lua_tostring(L, -2)] = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);

    if (Field(L, e, "hg_state") != LUA_TNIL) girl.hg_state = ToInt32(L, -1);
    lua_pop(L, 1);
    if (Field(L, e, "cast_off") != LUA_TNIL) girl.cast_off = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (Field(L, e, "alternative_face_pattern_number") != LUA_TNIL)
        girl.alternative_face_pattern_number = TruncToInt32(lua_tonumberx(L, -1, nullptr));
    lua_pop(L, 1);
    const int fileType = Field(L, e, "motion_file");
    if (fileType == LUA_TSTRING || fileType == LUA_TNUMBER)
        girl.motion_file = lua_tostring(L, -1);
    else if (fileType != LUA_TNIL)
        log->warn("girl {}: motion_file is neither a string nor a number", k);
    lua_pop(L, 1);
    if (Field(L, e, "motion_no") != LUA_TNIL) girl.motion_no = ToInt32(L, -1);
    lua_pop(L, 1);
    if (Field(L, e, "motion_is_vorl") != LUA_TNIL) girl.motion_is_vorl = lua_toboolean(L, -1);
    lua_pop(L, 1);

    if (Field(L, e, "face_look") == LUA_TTABLE) {
        const size_t count = lua_rawlen(L, -1);
        for (size_t i = 1; i <= count; ++i) {
            if (Element(L, -1, static_cast<lua_Integer>(i)) == LUA_TNUMBER)
                girl.face_look.push_back(ToInt32(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

void DanceShowSelector::ReadCostume(int e, int k, showdata::HgSetting& girl) {
    lua_State* L = lua_.get();
    auto log = platform::Log();
    const auto notSet = [&] {
        log->warn("{}人目のホストガールのコスチューム(hg_costume)が設定されていません。", k);
    };
    const auto fallback = [&] {
        girl.hg_costume_list.clear();
        // Subscript lookup: a catalogue without the name gets an empty entry, which
        // resolves to no costume, instead of leaving the girl without a selector.
        girl.hg_costume = &catalog_.costumes[showdata::kFirstSetUniform];
    };

    const int type = Field(L, e, "hg_costume");
    if (const showdata::CostumeSelector* single = TestCostume(L, -1)) {
        girl.hg_costume = single;
    } else if (type == LUA_TTABLE && lua_rawlen(L, -1) >= 1) {
        const size_t m = lua_rawlen(L, -1);
        for (size_t j = 1; j <= m; ++j) {
            Element(L, -1, static_cast<lua_Integer>(j));
            const showdata::CostumeSelector* element = TestCostume(L, -1);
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
