// Number text for the simulation files: exactly what printf "%f" and "%ld"
// write and what strtof reads. Integers and the reading of plain decimals go
// through the standard library's conversions; whatever else strtof accepts
// (a leading plus is passed over here) goes to it.
#include "files/numtext.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Every float below 2^43 is m * 2^k with m < 2^24, so its value times 10^6 is
// an integer or a binary fraction that 64 bits hold exactly; rounding that to
// a whole number, ties to even as "%f" does with exact values, gives the six
// decimals. The standard library's fixed format gives the same bytes but took
// more than twice as long per number; it writes the rest (larger values,
// infinities and NaNs).
int fmtfloat(char* out, float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    int sign = (int)(bits >> 31);
    int ex = (int)((bits >> 23) & 0xff);
    uint64_t m = bits & 0x7fffff;
    int k;
    if (ex == 0) {
        k = -149;
    } else {
        m |= 1u << 23;
        k = ex - 150;
    }
    if (ex == 255 || k > 19) {
#if __cpp_lib_to_chars >= 201611L
        auto r = std::to_chars(out, out + 47, (double)v, std::chars_format::fixed, 6);
        *r.ptr = 0;
        return (int)(r.ptr - out);
#else
        // a standard library without floating point in to_chars (the
        // browser build's) gives the same text through printf
        return snprintf(out, 48, "%f", (double)v);
#endif
    }
    uint64_t n = m * 1000000u;  // below 2^44
    uint64_t q;
    if (k >= 0) {
        q = n << k;
    } else if (-k > 45) {
        q = 0;  // below half a millionth
    } else {
        int s = -k;
        q = n >> s;
        uint64_t r = n & ((1ull << s) - 1);
        uint64_t half = 1ull << (s - 1);
        if (r > half || (r == half && (q & 1))) q++;
    }
    char* p = out;
    if (sign) *p++ = '-';
    uint32_t frac = (uint32_t)(q % 1000000u);
    p = std::to_chars(p, p + 24, q / 1000000u).ptr;
    *p++ = '.';
    for (int i = 5; i >= 0; i--) {
        p[i] = (char)('0' + frac % 10);
        frac /= 10;
    }
    p += 6;
    *p = 0;
    return (int)(p - out);
}

int fmtint(char* out, long v) {
    auto r = std::to_chars(out, out + 24, v);
    *r.ptr = 0;
    return (int)(r.ptr - out);
}

static int slowfloat(const char* s, size_t n, float* out) {
    char tmp[512];
    if (n == 0 || n >= sizeof tmp) return 0;
    memcpy(tmp, s, n);
    tmp[n] = 0;
    char* end;
    float v = strtof(tmp, &end);
    if (end != tmp + n) return 0;
    *out = v;
    return 1;
}

// A decimal that converts whole and within the float range is correctly
// rounded by both. A leading plus, hexadecimal, values that overflow or
// underflow, and infinities and NaNs (whose bits strtof sets) are left to
// strtof.
int parsefloat(const char* s, size_t n, float* out) {
#if __cpp_lib_to_chars >= 201611L
    const char* end = s + n;
    float v;
    auto r = std::from_chars(s, end, v);
    if (r.ec != std::errc() || r.ptr != end) return slowfloat(s, n, out);
    unsigned char lead = (unsigned char)s[*s == '-'];
    if (lead != '.' && (unsigned)(lead - '0') > 9u) return slowfloat(s, n, out);
    *out = v;
    return 1;
#else
    // without floating point in from_chars (the browser build's library)
    return slowfloat(s, n, out);
#endif
}

int parseint(const char* s, size_t n, long* out) {
    const char* p = s + (n > 0 && *s == '+');
    if (p < s + n && *p == '-' && p != s) return 0;  // "+-1"
    long v;
    auto r = std::from_chars(p, s + n, v);
    if (r.ec != std::errc() || r.ptr != s + n) return 0;
    *out = v;
    return 1;
}

static inline int white(char ch) {
    return ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f';
}

void tokstart(tokreader* r, FILE* f) {
    r->f = f;
    r->pos = r->len = 0;
    r->eof = 0;
}

int toknext(tokreader* r, const char** tok, size_t* n) {
    for (;;) {
        while (r->pos < r->len && white(r->buf[r->pos])) r->pos++;
        if (r->pos < r->len) break;
        if (r->eof) return 0;
        r->pos = 0;
        r->len = fread(r->buf, 1, TOKBUF, r->f);
        if (r->len < TOKBUF) r->eof = 1;
    }
    size_t end = r->pos;
    for (;;) {
        while (end < r->len && !white(r->buf[end])) end++;
        if (end < r->len || r->eof) break;
        if (r->pos == 0) {
            // longer than the buffer: pass over the rest of it and return
            // it empty, so it converts to nothing and counts as one token
            for (;;) {
                r->pos = 0;
                r->len = fread(r->buf, 1, TOKBUF, r->f);
                if (r->len < TOKBUF) r->eof = 1;
                while (r->pos < r->len && !white(r->buf[r->pos])) r->pos++;
                if (r->pos < r->len || r->eof) break;
            }
            *tok = r->buf;
            *n = 0;
            return 1;
        }
        // the token runs on past the buffer: move it to the front, read on
        size_t keep = r->len - r->pos;
        memmove(r->buf, r->buf + r->pos, keep);
        r->pos = 0;
        end = keep;
        size_t got = fread(r->buf + keep, 1, TOKBUF - keep, r->f);
        r->len = keep + got;
        if (got < TOKBUF - keep) r->eof = 1;
    }
    *tok = r->buf + r->pos;
    *n = end - r->pos;
    r->pos = end;
    return 1;
}
