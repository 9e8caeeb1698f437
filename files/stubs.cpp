// Stand-ins until recording and the files exist.
#include "files/files.h"
#include "engine/state.h"

void initmemory() {}
void freememory() {}
void storepos() {}
void findpos() { dataentry++; }
void storeinitial() {}
void storesimulation() {}
void loadsimulation() {}
