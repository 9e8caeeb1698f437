#include "engine/engine.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    pstart(argc, argv);  // window or headless; ends the process on --help and bad options
    runcycle();          // never returns: the program ends from the setup pages or on a failure
    return 0;
}
