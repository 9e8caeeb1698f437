// Fast number text for the simulation files. Both directions have an exact
// fast path and hand everything else to the C library, so the results are
// always those of printf "%f" and strtof.
#include "files/numtext.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// the decimal digits of u at p; returns the end
static char* putdigits(char* p, uint64_t u) {
    char rev[24];
    int nd = 0;
    do {
        rev[nd++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    while (nd) *p++ = rev[--nd];
    return p;
}

// Every float below 2^43 is m * 2^k with m < 2^24, so its value times 10^6 is
// an integer or a binary fraction that 64 bits hold exactly; rounding that to
// a whole number, ties to even as the C library does with exact values,
// gives the six decimals.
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
    if (ex == 255 || k > 19) return snprintf(out, 48, "%f", (double)v);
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
    p = putdigits(p, q / 1000000u);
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
    char* p = out;
    unsigned long u = (unsigned long)v;
    if (v < 0) {
        *p++ = '-';
        u = 0ul - u;
    }
    p = putdigits(p, u);
    *p = 0;
    return (int)(p - out);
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

static const double pow10tab[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal with up to 19 digits below 2^53 and at most 22 decimals is
// an exact double divided by an exact power of ten: one correctly rounded
// division. Rounding that double to float again is exact unless the double
// lies on the midpoint between two floats, or outside the range of normal
// floats; those go to strtof.
int parsefloat(const char* s, size_t n, float* out) {
    size_t i = 0;
    int neg = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    uint64_t mant = 0;
    int sig = 0, decimals = 0, digits = 0, dot = 0;
    for (; i < n; i++) {
        unsigned d = (unsigned char)s[i] - '0';
        if (d < 10) {
            digits++;
            if (mant == 0 && d == 0) {
                if (dot) decimals++;
                continue;
            }
            if (++sig > 19) return slowfloat(s, n, out);
            mant = mant * 10 + d;
            if (dot) decimals++;
        } else if (s[i] == '.' && !dot) {
            dot = 1;
        } else {
            return slowfloat(s, n, out);
        }
    }
    if (digits == 0) return 0;
    if (mant >= (1ull << 53) || decimals > 22) return slowfloat(s, n, out);
    double d = (double)mant / pow10tab[decimals];
    if (d == 0) {
        *out = neg ? -0.0f : 0.0f;
        return 1;
    }
    if (d < 0x1p-125 || d >= 0x1p127) return slowfloat(s, n, out);
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    if ((bits & ((1ull << 29) - 1)) == (1ull << 28)) return slowfloat(s, n, out);
    float f = (float)d;
    *out = neg ? -f : f;
    return 1;
}

int parseint(const char* s, size_t n, long* out) {
    size_t i = 0;
    int neg = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == n) return 0;
    unsigned long v = 0;
    unsigned long lim = neg ? (unsigned long)LONG_MAX + 1 : (unsigned long)LONG_MAX;
    for (; i < n; i++) {
        unsigned d = (unsigned char)s[i] - '0';
        if (d >= 10 || v > (lim - d) / 10) return 0;
        v = v * 10 + d;
    }
    *out = neg ? (long)(0ul - v) : (long)v;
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
