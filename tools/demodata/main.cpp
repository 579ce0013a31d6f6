// demodata DIR: writes the demo working directory the viewer runs on.
#include <cstdio>
#include <string>

#include "demodata/demo_set.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demodata DIR\n");
        return 2;
    }
    std::string error;
    if (!demodata::WriteDemoDataSet(argv[1], &error)) {
        std::fprintf(stderr, "demodata: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
