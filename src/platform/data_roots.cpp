#include "platform/data_roots.h"

bool gVorlPresent = false;
bool gTuloPresent = false;

const std::string& GetVorlDataRoot() {
    static const std::string root = "GAMEDATA/VORL";
    return root;
}

const std::string& GetTuloDataRoot() {
    static const std::string root = "GAMEDATA/TULO";
    return root;
}
