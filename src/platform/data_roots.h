#pragma once
#include <string>

// Roots of the two game data sets, relative to the working directory.
const std::string& GetVorlDataRoot();  // "GAMEDATA/VORL"
const std::string& GetTuloDataRoot();  // "GAMEDATA/TULO"

// Whether each data set is installed; set once at start-up, then only read.
extern bool gVorlPresent;
extern bool gTuloPresent;
