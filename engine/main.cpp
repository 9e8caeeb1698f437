#include <cstring>

#include "engine/engine.h"
#include "files/files.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    // command-line modes that write a file and end
    for (int i = 1; i < argc; i++)
        if (!strcmp(argv[i], "--csv")) return csvmode(argc, argv);
    pstart(argc, argv);  // window or headless; ends the process on --help and bad options
    runcycle();          // never returns: the program ends from the setup pages or on a failure
    return 0;
}
