// Numbers as text for the simulation files, fast and exact: the formatter
// writes what printf "%f" and "%d" write, the parser reads a number token
// as strtof and strtol would, refusing anything they would not convert
// whole.
#ifndef KALVORN_NUMTEXT_H
#define KALVORN_NUMTEXT_H

#include <cstddef>
#include <cstdio>

int fmtfloat(char* out, float v);  // "%f" of v; returns the length (at most 48)
int fmtint(char* out, long v);     // "%ld" of v; returns the length

// the whole token s[0..n) as a number; 1 on success, 0 when it does not convert
int parsefloat(const char* s, size_t n, float* out);
int parseint(const char* s, size_t n, long* out);

// White-space separated tokens of an open file, read in large pieces.
// A token as long as the buffer or longer is returned empty, so it fails to
// convert, and is passed over whole.
#define TOKBUF 65536
struct tokreader {
    FILE* f;
    size_t pos, len;
    int eof;
    char buf[TOKBUF];
};
void tokstart(tokreader* r, FILE* f);
int toknext(tokreader* r, const char** tok, size_t* n);  // 0 at the end of the file

#endif
