// demodata DIR: writes the demo working directory the viewer runs on.
#include <cstdio>
#include <string>

#include "demodata/demo_set.h"

namespace {
constexpr const char* kUsage =
    "usage: demodata DIR\n"
    "Writes the demo working directory (settings, costume and song lists, selector.lua, the\n"
    "synthetic game data) to DIR, replacing the files of the same names there.\n";
}  // namespace

int main(int argc, char** argv) {
    const std::string arg = argc == 2 ? argv[1] : "";
    if (arg == "-h" || arg == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // An option is never taken for a folder name: "--help" must not become a folder.
    if (argc != 2 || arg.empty() || arg[0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    if (!demodata::WriteDemoDataSet(arg, &error)) {
        std::fprintf(stderr, "demodata: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
