#pragma once
// The show selector: runs selector.lua, which chooses the song and, per girl, her number,
// position, costume, motion and face track, and reads its choice into HgSetting records.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fatal_error.h"
#include "showdata/costume.h"
#include "showdata/karaoke.h"

struct lua_State;

namespace showdata {

// One girl of a selection.
struct HgSetting {
    int32_t hg_number = 0;
    float position[3] = {0.0f, 0.0f, 0.0f};
    // The costume when the script gave one value; points into the selector's Lua state or
    // into the costume catalogue, both of which outlive the record.
    const CostumeSelector* hg_costume = nullptr;
    // The costumes when the script gave an array (a composite).
    std::vector<const CostumeSelector*> hg_costume_list;
    int32_t hg_state = 0;
    bool cast_off = false;
    int32_t alternative_face_pattern_number = -1;
    std::map<std::string, std::string> costume_texture_map;
    std::string motion_file;
    int32_t motion_no = 0;
    bool motion_is_vorl = true;
    std::vector<int32_t> face_look;
};

}  // namespace showdata

namespace VYN {

// How long the script may run, and how the viewer asks it to stop.
struct ScriptLimits {
    // Longest run of one call into the script (main chunk, Select, Next, Prev, the reading
    // of a result); a longer one is stopped as a script error.
    std::chrono::milliseconds callTimeLimit{5000};
    // Asked now and then while the script runs, on the thread that runs it; true stops it
    // because the viewer is closing. Must not throw.
    std::function<bool()> stopRequested;
    // Most memory the script's Lua state may hold; an allocation past it fails, and the
    // script is stopped as a script error. A selector picks a show from a few tables: this
    // is ample for it, and small enough to be reached within the time limit.
    size_t memoryLimitBytes = size_t{64} << 20;
};

class DanceShowSelector {
public:
    // The viewer's selector: the process-wide catalogue and song table, "selector.lua",
    // stopped by the viewer's quit request (a close of the window, SIGINT/SIGTERM).
    DanceShowSelector();
    // Opens `scriptPath`, runs its main chunk, then selects the first show. Script errors
    // and an unusable result throw platform::FatalError (status 1); a script stopped by
    // limits.stopRequested throws it with status 0.
    DanceShowSelector(showdata::CostumeCatalog& catalog, const showdata::KaraokeSongMap& songs,
                      const std::string& scriptPath, ScriptLimits limits = {});
    ~DanceShowSelector();
    DanceShowSelector(const DanceShowSelector&) = delete;
    DanceShowSelector& operator=(const DanceShowSelector&) = delete;

    // Calls the script's global function `name`; its one result stays on the Lua stack
    // until ReadResult.
    void CallFunction(const char* name);
    // Calls "Select"; its result must not be nil.
    void Select();
    // Reads the result of Select into hgSettings and karaoke, and leaves the Lua stack as
    // it was before the selection began.
    void ReadResult();

    int LuaStackHeight() const;
    // Bytes the script's Lua state holds now.
    size_t LuaMemoryUsed() const { return watch_->memoryUsed; }

    std::vector<showdata::HgSetting> hgSettings;
    std::shared_ptr<showdata::VYNKaraoke> karaoke;

    // What the script's instruction-count hook watches; public for the hook only.
    struct Watch {
        ScriptLimits limits;
        lua_State* lua = nullptr;
        uint64_t deadlineMs = 0;  // in run time (platform/clock.h)
        bool inCall = false;      // script code may run: the allocator holds it to the limits
        size_t memoryUsed = 0;
        bool timedOut = false;
        bool stopped = false;         // stays set: the viewer is closing
        bool memoryExceeded = false;  // stays set: the state is full
    };

private:
    struct LuaCloser {
        void operator()(lua_State* L) const;
    };

    void OpenScript(const std::string& scriptPath);
    // Starts the time limit of one call into the script.
    void Arm();
    // The FatalError for a failed call: status 0 when the viewer asked the script to stop.
    platform::FatalError CallError(std::vector<std::string> lines) const;
    void ReadResultFields();
    void ReadGirl(int table, int k, showdata::HgSetting& girl);
    void ReadCostume(int table, int k, showdata::HgSetting& girl);

    showdata::CostumeCatalog& catalog_;
    const showdata::KaraokeSongMap& songs_;
    std::unique_ptr<Watch> watch_;
    std::unique_ptr<lua_State, LuaCloser> lua_;
    int baseHeight_ = 0;
};

}  // namespace VYN

// The native functions given to the script, exposed for tests.
namespace lua_natives {
// A uniformly random value in [a, b] (a <= b) from whole 32-bit draws, with rejection.
uint32_t UniformRange(uint32_t a, uint32_t b);
// Registers ShuffleArray, RandomRange, RandomRangeReal and Dir as globals.
void Register(lua_State* L);
}  // namespace lua_natives
