// Replacing a file safely: the new contents go to a temporary file in the
// same directory, which is renamed over the old file only after every byte
// was written and the file closed without error. A failed write leaves the
// old file as it was. One such file is open at a time.
//
// Files that belong together (the three files of a recording) can be put in
// place together: after wdefer, wclose keeps each finished file aside, and
// wcommit renames them all, in the order they were written, or wdiscard
// removes them and every old file stays as it was.
#ifndef KALVORN_SAFEFILE_H
#define KALVORN_SAFEFILE_H

#include <cstdio>

// 1 when a file named after name lies in the current directory (no '/')
int safename(const char* name);

FILE* wopen(const char* path);  // nullptr when the file cannot be created
int wclose(FILE* f);            // 0 when the new file is in place (or kept aside), -1 otherwise
void wdefer();
const char* wcommit();          // nullptr when every kept file is in place, else the one that failed
void wdiscard();

#endif
