/*
 * Gives the folders of the two data sets, built once and returned by reference, and tells which
 * are present by looking for one file under each root.
 */
#include "platform/data_roots.h"

#include "platform/paths.h"

namespace platform {

const std::string& GetVorlDataRoot() {
    static const std::string root = "GAMEDATA/VORL";
    return root;
}

const std::string& GetTuloDataRoot() {
    static const std::string root = "GAMEDATA/TULO";
    return root;
}

DataSetPresence ProbeDataSets() {
    DataSetPresence presence;
    presence.vorl = platform::FileExists(GetVorlDataRoot() + "/2dbg/2dbg00.gtf");
    presence.tulo = platform::FileExists(GetTuloDataRoot() + "/2dbg/2dbg00.gtf");
    return presence;
}

}  // namespace platform
