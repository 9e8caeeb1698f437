// Replacing a file safely: the new contents go to a temporary file in the
// same directory, which is renamed over the old file only after every byte
// was written and the file closed without error. A failed write leaves the
// old file as it was. One such file is open at a time.
//
// Files that belong together (the three files of a recording) can be put in
// place together: after wdefer, wclose keeps each finished file aside, and
// wcommit renames them all, in the order they were written, or wdiscard
// removes them and every old file stays as it was. While wcommit renames,
// each old file is kept under a hard-linked backup name; if any rename
// fails, the files already renamed are put back, so the directory holds
// either every old file or every new one, and no temporary file (an old
// file that cannot be put back either stays under its backup name).
//
// Every failure leaves errno as the failing call set it.
#ifndef KALVORN_SAFEFILE_H
#define KALVORN_SAFEFILE_H

#include <cstdio>

// 1 when a file named after name lies in the current directory (no '/')
int safename(const char* name);
// 1 when the folders of a relative path, resolved (symbolic links and
// all), lie in the current directory or below it
int insidedir(const char* path);

FILE* wopen(const char* path);  // nullptr when the file cannot be created
int wclose(FILE* f);            // 0 when the new file is in place (or kept aside), -1 otherwise
void wdefer();
const char* wcommit();          // nullptr when every kept file is in place, else the one that failed
void wdiscard();
extern int wrenamefailat;       // test hook: rename n (from 1) of a wcommit fails with EIO; 0 never
extern int wrestorefailat;      // test hook: putting back old file n (from 1) after that fails too

// A file written over a long time beside the others (a movie): wtemp makes
// an empty temporary file beside path and returns its descriptor (-1 on
// failure, errno saying why) with its name in tmp; wplace renames it over
// path, or removes it when that fails (0 when it is in place).
int wtemp(const char* path, char* tmp, size_t tmplen);
int wplace(const char* tmp, const char* path);

// Opens a file for reading without waiting on it (a FIFO or a device would
// block or never end): nullptr, with *why saying so, unless it is a regular
// file that opens.
FILE* ropen(const char* path, const char** why);

#endif
