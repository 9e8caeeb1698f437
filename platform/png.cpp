// The screen as a PNG picture, through libpng.
#include <png.h>

#include <cstdio>
#include <vector>

#include "files/safefile.h"
#include "platform/internal.h"
#include "platform/platform.h"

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
