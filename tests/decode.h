// Decoders for the tests: a PNG (indexed or RGB) through libpng, and an animated GIF
// through giflib, played frame over frame as a viewer shows it.
#ifndef KALVORN_TESTS_DECODE_H
#define KALVORN_TESTS_DECODE_H

#include <gif_lib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

struct picture {
    int w = 0, h = 0;
    std::vector<unsigned char> pix;  // palette indices, row by row
    std::vector<uint32_t> pal;       // 0xRRGGBB of each entry
    int delay = 0;                   // GIF: 1/100 s
    uint32_t rgb(int x, int y) const { return pal[pix[(size_t)y * w + x]]; }
    bool samergb(const picture& o) const {
        if (w != o.w || h != o.h) return false;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (rgb(x, y) != o.rgb(x, y)) return false;
        return true;
    }
};

// the screen model as a picture
inline picture screenpicture() {
    picture p;
    p.w = GFXW, p.h = GFXH;
    p.pix.assign(&scr.pix[0][0], &scr.pix[0][0] + GFXW * GFXH);
    for (int i = 0; i < 16; i++) p.pal.push_back(ghwrgb(scr.pal[i]));
    return p;
}

// A PNG read back as 0xRRGGBB pixels, row by row (any colour type, as libpng
// converts it); empty when it cannot be read.
inline std::vector<uint32_t> readrgb(const std::string& path, int* w = nullptr, int* h = nullptr) {
    std::vector<uint32_t> out;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return out;
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return out;
    if (w) *w = (int)img.width;
    if (h) *h = (int)img.height;
    for (size_t i = 0; i + 2 < buf.size(); i += 3) out.push_back((uint32_t)buf[i] << 16 | buf[i + 1] << 8 | buf[i + 2]);
    return out;
}

// A PNG, indexed or RGB; false when it is neither.
inline bool readpng(const std::string& path, picture* out, int* bitdepth = nullptr) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    int type = png_get_color_type(png, info);
    if (type != PNG_COLOR_TYPE_PALETTE && type != PNG_COLOR_TYPE_RGB) longjmp(png_jmpbuf(png), 1);
    if (bitdepth) *bitdepth = png_get_bit_depth(png, info);
    out->w = (int)png_get_image_width(png, info);
    out->h = (int)png_get_image_height(png, info);
    out->pal.clear();
    out->pix.assign((size_t)out->w * out->h, 0);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(png);  // one index a byte
        png_colorp colors;
        int n = 0;
        png_get_PLTE(png, info, &colors, &n);
        for (int i = 0; i < n; i++) out->pal.push_back((uint32_t)colors[i].red << 16 | colors[i].green << 8 | colors[i].blue);
        png_read_update_info(png, info);
        for (int y = 0; y < out->h; y++) png_read_row(png, &out->pix[(size_t)y * out->w], nullptr);
    } else {
        // a picture in RGB (the shot action): a palette of the colours it shows
        png_read_update_info(png, info);
        std::vector<unsigned char> row((size_t)out->w * 3);
        for (int y = 0; y < out->h; y++) {
            png_read_row(png, row.data(), nullptr);
            for (int x = 0; x < out->w; x++) {
                uint32_t c = (uint32_t)row[x * 3] << 16 | row[x * 3 + 1] << 8 | row[x * 3 + 2];
                size_t k = 0;
                while (k < out->pal.size() && out->pal[k] != c) k++;
                if (k == out->pal.size()) out->pal.push_back(c);
                out->pix[(size_t)y * out->w + x] = (unsigned char)k;
            }
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

struct movie {
    bool ok = false;
    bool loops = false;                  // the looping application extension is there
    std::vector<uint32_t> globalpal;
    std::vector<picture> frames;         // each as shown, whole, in its colours
};

// Every frame of a GIF as a viewer shows it: each image laid over the one
// before (the writer never disposes), in its own colour map or the global one.
inline movie readgif(const std::string& path) {
    movie m;
    int error = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &error);
    if (!g) return m;
    if (DGifSlurp(g) != GIF_OK) {
        DGifCloseFile(g, &error);
        return m;
    }
    auto colours = [](const ColorMapObject* map) {
        std::vector<uint32_t> pal;
        for (int i = 0; map && i < map->ColorCount; i++)
            pal.push_back((uint32_t)map->Colors[i].Red << 16 | map->Colors[i].Green << 8 | map->Colors[i].Blue);
        return pal;
    };
    m.globalpal = colours(g->SColorMap);
    for (int i = 0; i < g->ExtensionBlockCount; i++) {
        const ExtensionBlock& e = g->ExtensionBlocks[i];
        if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 && !memcmp(e.Bytes, "NETSCAPE2.0", 11)) m.loops = true;
    }
    std::vector<uint32_t> canvas((size_t)g->SWidth * g->SHeight, 0);
    for (int i = 0; i < g->ImageCount; i++) {
        const SavedImage& s = g->SavedImages[i];
        for (int k = 0; k < s.ExtensionBlockCount; k++)
            if (s.ExtensionBlocks[k].Function == APPLICATION_EXT_FUNC_CODE && s.ExtensionBlocks[k].ByteCount == 11 &&
                !memcmp(s.ExtensionBlocks[k].Bytes, "NETSCAPE2.0", 11))
                m.loops = true;
        std::vector<uint32_t> pal = colours(s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : g->SColorMap);
        const GifImageDesc& d = s.ImageDesc;
        for (int y = 0; y < d.Height; y++)
            for (int x = 0; x < d.Width; x++)
                canvas[(size_t)(d.Top + y) * g->SWidth + d.Left + x] = pal[s.RasterBits[(size_t)y * d.Width + x]];
        GraphicsControlBlock gcb{};
        DGifSavedExtensionToGCB(g, i, &gcb);
        // the frame as RGB, in a palette of the colours it shows
        picture f;
        f.w = g->SWidth, f.h = g->SHeight, f.delay = gcb.DelayTime;
        f.pix.resize(canvas.size());
        for (size_t p = 0; p < canvas.size(); p++) {
            size_t k = 0;
            while (k < f.pal.size() && f.pal[k] != canvas[p]) k++;
            if (k == f.pal.size()) f.pal.push_back(canvas[p]);
            f.pix[p] = (unsigned char)k;
        }
        m.frames.push_back(f);
    }
    DGifCloseFile(g, &error);
    m.ok = true;
    return m;
}

#endif
