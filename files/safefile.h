// Replacing a file safely: the new contents go to a temporary file in the
// same directory, which is renamed over the old file only after every byte
// was written and the file closed without error. A failed write leaves the
// old file as it was. One such file is open at a time.
#ifndef KALVORN_SAFEFILE_H
#define KALVORN_SAFEFILE_H

#include <cstdio>

FILE* wopen(const char* path);  // nullptr when the file cannot be created
int wclose(FILE* f);            // 0 when the new file is in place, -1 otherwise

#endif
