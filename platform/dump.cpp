// Screen dumps: a PNG picture, the characters and the colours on screen.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "files/safefile.h"
#include "platform/internal.h"
#include "platform/platform.h"

extern unsigned char pshadowfg[GFXROWS][TEXTCOLS];

void prow(int row, char out[TEXTCOLS + 1]) {
    int n = scr.mode ? GFXROWS : TEXTROWS;
    for (int c = 0; c < TEXTCOLS; c++) {
        int ch = ' ';
        if (row >= 1 && row <= n) ch = scr.mode ? scr.shadow[row - 1][c] : scr.tch[row - 1][c];
        out[c] = ch ? (char)ch : ' ';
    }
    out[TEXTCOLS] = 0;
}

int ptextdump(const char* path) {
    FILE* f = wopen(path);
    if (!f) return -1;
    int n = scr.mode ? GFXROWS : TEXTROWS;
    char buf[TEXTCOLS + 1];
    for (int r = 1; r <= n; r++) {
        prow(r, buf);
        fwrite(buf, 1, TEXTCOLS, f);
        fputc('\n', f);
    }
    return wclose(f);
}

// two hex digits per cell, text colour then background; over graphics the
// cells of the shadow grid, whose background is always black
int pcolordump(const char* path) {
    FILE* f = wopen(path);
    if (!f) return -1;
    int n = scr.mode ? GFXROWS : TEXTROWS;
    for (int r = 0; r < n; r++) {
        for (int c = 0; c < TEXTCOLS; c++) {
            if (scr.mode)
                fprintf(f, "%X0", pshadowfg[r][c] & 15);
            else
                fprintf(f, "%X%X", scr.tfg[r][c] & 15, scr.tbg[r][c] & 15);
        }
        fputc('\n', f);
    }
    return wclose(f);
}

static void pngappend(png_structp png, png_bytep data, png_size_t n) {
    std::vector<unsigned char>* out = (std::vector<unsigned char>*)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

static void pngflush(png_structp) {}

// encodes into memory, so a failure never leaves a half-written file
static int encodepng(std::vector<unsigned char>* out, const uint32_t* rgb, int w, int h) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return -1;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return -1;
    }
    static unsigned char row[GFXW * 3];
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return -1;
    }
    png_set_write_fn(png, out, pngappend, pngflush);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint32_t c = rgb[y * w + x];
            row[x * 3] = (unsigned char)(c >> 16);
            row[x * 3 + 1] = (unsigned char)(c >> 8);
            row[x * 3 + 2] = (unsigned char)c;
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

int pshot(const char* path) {
    std::vector<uint32_t> rgb(GFXW * GFXH);
    int w, h;
    prender(rgb.data(), &w, &h, 0);
    std::vector<unsigned char> png;
    if (encodepng(&png, rgb.data(), w, h)) return -1;
    FILE* f = wopen(path);
    if (!f) return -1;
    fwrite(png.data(), 1, png.size(), f);
    return wclose(f);
}
