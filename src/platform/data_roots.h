#pragma once
#include <string>

namespace platform {

// Roots of the two game data sets, relative to the working directory.
const std::string& GetVorlDataRoot();  // "GAMEDATA/VORL"
const std::string& GetTuloDataRoot();  // "GAMEDATA/TULO"

// Which data sets are installed; probed once at start-up and passed down as a value.
struct DataSetPresence {
    bool vorl = false;
    bool tulo = false;
};

// A data set counts as installed when its 2dbg/2dbg00.gtf exists.
DataSetPresence ProbeDataSets();

}  // namespace platform
