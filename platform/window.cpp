// The window back end: shows the screen model in a resizable 4:3 SDL window
// with sharp scaling and turns window events into key bytes.
//
// The step loop never waits for the display. Drawing goes into the screen
// model; a key test or a wait of the run shows the newest picture only when a
// present is due: at most once per display refresh, and never so often that
// presenting takes more than a tenth of the time, however slow the display.
// Presents do not wait for the vertical blank (that wait would hold back the
// steps); a picture not due yet stays marked changed and goes out with the
// next due present. Blocking key reads and long waits sleep on the event
// queue.
//
// Where OpenGL is drawn by the processor (Mesa's llvmpipe on a virtual X
// server, a machine without a graphics driver), a present through it wakes
// a thread per core to scale one picture and costs many times what the
// picture does; there the window's own surface is drawn instead, scaled by
// whole pixels here, and only the rows that changed since the last present
// are drawn and sent.
#include <SDL.h>
#include <SDL_syswm.h>
#ifdef SDL_VIDEO_DRIVER_X11
#include <X11/Xatom.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/internal.h"
#include "platform/platform.h"

int wclosed;
void (*wpresenthook)();
long wpresents;

static SDL_Window* win;
static SDL_Renderer* ren;
static SDL_Texture* textex;  // 640 x 400, text mode
static SDL_Texture* gfxtex;  // 640 x 480, graphics mode
static uint32_t frame[GFXW * GFXH];
// drawing into the window's surface (soft): the picture last sent, as
// 640 x 480 with text mode centred between black rows, where it went in the
// window (the picture's area, sharp scaling keeping 4:3) and the source
// column of each column of the area
static int soft;
static uint32_t shown[GFXW * GFXH];
static int areax, areay, areaw, areah, surfw, surfh;
static int areacol[GFXW * 16];
static int areafirst[GFXW + 1];  // the first column of the area showing each column of the picture
static SDL_Surface* shownsurface;  // the surface the picture was last sent to
static Uint64 freq;          // performance-counter ticks per second
static Uint64 frameticks;    // one display refresh
static Uint64 nextpresent;   // no present is due before this
static Uint64 lastpump;      // when the event queue was last read
static int exposed;          // the window needs drawing again
static int waiting;          // inside a timed wait of the step loop
static int shownblink = -1;  // cursor phase last shown
static int droptext;         // the key just handled was an Alt combination
static volatile int wgone;   // the X window was destroyed under the program
static int fitwant;          // the scale asked for (0: the largest that fits)
static int fitw, fith;       // the size the window was given
static int saidscale;        // the scale the line about --scale named
#ifdef SDL_VIDEO_DRIVER_X11
static Display* xdpy;
static Window xwin;
static Atom frameatom;       // _NET_FRAME_EXTENTS
static long fitframe[4];     // the frame (left, right, top, bottom) the size was worked out with
#endif

static const Uint32 blinkms = 267;

static int cursorshown() { return scr.mode == 0 && !scr.cursorhidden; }
static int blinkphase() { return (int)((SDL_GetTicks() / blinkms) & 1) == 0; }

// Left to itself SDL falls back to an invisible off-screen driver when there
// is no display; the window is only worth opening on a real one, so without an
// explicit SDL_VIDEODRIVER only the X11 and Wayland drivers are tried.
static int opendisplay() {
    if (SDL_getenv("SDL_VIDEODRIVER")) return SDL_Init(SDL_INIT_VIDEO) == 0;
    const char* drivers[][2] = {{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}};
    for (auto& d : drivers) {
        if (!SDL_getenv(d[1])) continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, d[0]);
        if (SDL_Init(SDL_INIT_VIDEO) == 0) return 1;
    }
    if (!SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) SDL_SetError("neither DISPLAY nor WAYLAND_DISPLAY is set");
    return 0;
}

#ifdef SDL_VIDEO_DRIVER_X11
// A window destroyed by another client (not closed through the window
// manager) makes SDL's next request on it fail; Xlib's default handler would
// print the error and exit with status 1. The program ends as on closing.
static int xerror(Display*, XErrorEvent* e) {
    if (e->error_code == BadWindow || e->error_code == BadDrawable) wgone = 1;
    return 0;
}

// The connection to the X server is gone with the window: the program ends
// as on closing, its exit handlers still run (a movie being captured is
// written), but nothing is taken down on the lost display. An exit handler
// that reached the display again would come back here: then it just ends.
static int xioerror(Display*) {
    static volatile int ending;
    wgone = 1;
    if (ending++) _exit(0);
    fflush(stdout);
    exit(0);
}

static void watchx11() {
    xdpy = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return;
    xdpy = info.info.x11.display;
    xwin = info.info.x11.window;
    XSetErrorHandler(xerror);
    XSetIOErrorHandler(xioerror);
    frameatom = XInternAtom(xdpy, "_NET_FRAME_EXTENTS", False);
    // to see the window's DestroyNotify, and its frame being set
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// A 32-bit property of an X window: count values into v; 1 when all were there.
static int xcardinals(Window w, const char* name, Atom type, long* v, int count) {
    Atom a = XInternAtom(xdpy, name, True);
    if (a == None) return 0;
    Atom got;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    int ok = XGetWindowProperty(xdpy, w, a, 0, count, False, type, &got, &format, &n, &after, &data) == Success &&
             got == type && format == 32 && n == (unsigned long)count;
    for (int i = 0; ok && i < count; i++) v[i] = ((long*)data)[i];
    if (data) XFree(data);
    return ok;
}

// The frame a window manager puts round the window: left, right, top and
// bottom; 1 when read, 0 without a manager, -1 when the manager has not set
// it yet. The manager sets it shortly after the window is mapped, so a
// running one (it announces itself on the root window) is given up to a
// quarter of a second; when one sets it later (it was busy, or started
// after the program) the window is sized again then (handle()).
static int xframe(long f[4]) {
    if (!xdpy) return 0;
    long wm;
    if (!xcardinals(DefaultRootWindow(xdpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &wm, 1)) return 0;
    for (int i = 0; i < 50; i++) {
        if (xcardinals(xwin, "_NET_FRAME_EXTENTS", XA_CARDINAL, f, 4)) return 1;
        SDL_Delay(5);
    }
    return -1;
}
#endif

int wfitscale(int areaw, int areah, int framew, int frameh, int want) {
    int fit = 1;
    while (fit < 16 && GFXW * (fit + 1) + framew <= areaw && GFXH * (fit + 1) + frameh <= areah) fit++;
    return want > 0 && want < fit ? want : fit;
}

// Sizes the window to the largest whole scale that fits the usable area of
// its display with the window manager's frame (the one given, or the one the
// manager has set), or to the scale asked for (fitwant) when that fits; says
// so when it does not.
static void fitwindow(const long* given) {
    int want = fitwant;
    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(win), &area) != 0) return;
    int top = 0, left = 0, bottom = 0, right = 0;
#ifdef SDL_VIDEO_DRIVER_X11
    long f[4];
    int got = given ? 1 : xframe(f);
    if (given) memcpy(f, given, sizeof f);
    if (got > 0 && f[0] >= 0 && f[1] >= 0 && f[2] >= 0 && f[3] >= 0 && f[0] + f[1] < 1000 && f[2] + f[3] < 1000)
        left = (int)f[0], right = (int)f[1], top = (int)f[2], bottom = (int)f[3];
    else
#endif
        if (SDL_GetWindowBordersSize(win, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    int s = wfitscale(area.w, area.h, left + right, top + bottom, want);
    int w = GFXW * s, h = GFXH * s;
    SDL_SetWindowSize(win, w, h);
    SDL_SetWindowPosition(win, area.x + left + (area.w - w - left - right) / 2, area.y + top + (area.h - h - top - bottom) / 2);
    fitw = w, fith = h;
#ifdef SDL_VIDEO_DRIVER_X11
    fitframe[0] = left, fitframe[1] = right, fitframe[2] = top, fitframe[3] = bottom;
#endif
    if (want > s && s != saidscale) {
        saidscale = s;
        fprintf(stderr, "kalvorn: --scale %d does not fit the display's usable area of %d x %d; using %d\n", want, area.w,
                area.h, s);
    }
}

// 1 when the renderer made draws on the processor: SDL's own software one,
// or OpenGL by a software rasteriser
static int softwaregl() {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(ren, &info) != 0) return 0;
    if (info.flags & SDL_RENDERER_SOFTWARE) return 1;
    if (strncmp(info.name, "opengl", 6) != 0) return 0;
    typedef const unsigned char* (*getstring)(unsigned);
    getstring get = (getstring)SDL_GL_GetProcAddress("glGetString");
    const char* r = get ? (const char*)get(0x1F01) : nullptr;  // GL_RENDERER, of the renderer's current context
    return r && (strstr(r, "llvmpipe") || strstr(r, "softpipe") || strstr(r, "Software Rasterizer"));
}

// The renderer and its two streaming textures: the text page and the
// graphics screen.
static void makerenderer() {
    ren = SDL_CreateRenderer(win, -1, 0);
    if (ren) {
        textex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, GFXW, TEXTROWS * 16);
        gfxtex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, GFXW, GFXH);
    }
}

// Gives up the renderer for the window's own surface, when that surface
// holds 32-bit pixels as 0xRRGGBB (what the X11 and dummy drivers give);
// otherwise the renderer is made again.
static void usesurface() {
    SDL_DestroyRenderer(ren);  // and its textures
    ren = nullptr;
    textex = gfxtex = nullptr;
    // without this SDL would put its own OpenGL renderer behind the surface
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* sf = SDL_GetWindowSurface(win);
    if (sf && sf->format->BytesPerPixel == 4 && sf->format->Rmask == 0xff0000 && sf->format->Gmask == 0xff00 &&
        sf->format->Bmask == 0xff) {
        soft = 1;
        shownsurface = nullptr;
        return;
    }
    soft = 0;
    makerenderer();
}

int wstart(int scale) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#ifdef SDL_VIDEO_DRIVER_X11
    // set before SDL starts: SDL keeps the handler it finds and puts it back
    // when it quits, so an error that comes in while the displays close (a
    // request on the window just destroyed) reaches this one, not Xlib's
    // default, which would print it and end the program with status 1
    XSetErrorHandler(xerror);
#endif
    if (!opendisplay()) {
        fprintf(stderr, "kalvorn: no display available (%s); use kalvorn --headless --keys FILE to run without a window\n",
                SDL_GetError());
        return 1;
    }
    // opened at the smallest size; fitwindow sizes it once the frame is known.
    // It is shown only once the renderer is made, as making one can replace
    // the window by another.
    win = SDL_CreateWindow("Kalvorn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, GFXW, GFXH,
                           SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (win) makerenderer();
    soft = 0;
    // unless the user named a renderer (SDL_RENDER_DRIVER)
    if (win && ren && textex && gfxtex && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && softwaregl()) usesurface();
    if (!win || (!soft && (!ren || !textex || !gfxtex))) {
        fprintf(stderr, "kalvorn: cannot open a window (%s); use kalvorn --headless --keys FILE to run without one\n",
                SDL_GetError());
        wstop();
        return 1;
    }
#ifdef SDL_VIDEO_DRIVER_X11
    watchx11();
#endif
    fitwant = scale;
    saidscale = 0;
    SDL_ShowWindow(win);
    fitwindow(nullptr);
    SDL_SetWindowMinimumSize(win, GFXW / 2, GFXH / 2);
    if (ren) SDL_RenderSetLogicalSize(ren, GFXW, GFXH);  // keeps 4:3, bars elsewhere
    int hz = 60;
    SDL_DisplayMode dm;
    if (SDL_GetCurrentDisplayMode(0, &dm) == 0 && dm.refresh_rate >= 30 && dm.refresh_rate <= 240) hz = dm.refresh_rate;
    freq = SDL_GetPerformanceFrequency();
    frameticks = freq / hz;
    SDL_StartTextInput();
    wclosed = 0;
    wgone = 0;
    exposed = 1;
    waiting = 0;
    nextpresent = 0;
    lastpump = 0;
    return 0;
}

void wstop() {
    // a window destroyed under the program is not taken down again: every
    // request on it would fail
    if (wgone) return;
    if (gfxtex) SDL_DestroyTexture(gfxtex);
    if (textex) SDL_DestroyTexture(textex);
    if (ren) SDL_DestroyRenderer(ren);
    if (win) SDL_DestroyWindow(win);
    gfxtex = textex = nullptr;
    ren = nullptr;
    win = nullptr;
    SDL_Quit();
}

// Where the 640 x 480 picture goes in a window surface of w x h: the
// largest area of its shape that fits, centred, as the renderer's logical
// size puts it (up to a scale of 16).
static void placearea(int w, int h) {
    float f = (float)w / GFXW < (float)h / GFXH ? (float)w / GFXW : (float)h / GFXH;
    if (f > 16) f = 16;  // as far as the scale goes (areacol)
    areaw = (int)(GFXW * f), areah = (int)(GFXH * f);
    if (areaw < 1) areaw = 1;
    if (areah < 1) areah = 1;
    areax = (w - areaw) / 2, areay = (h - areah) / 2;
    // each pixel shows the picture's pixel under its centre
    for (int x = 0; x < areaw; x++) areacol[x] = (int)((2 * (int64_t)x + 1) * GFXW / (2 * areaw));
    for (int x = 0, X = 0; x <= GFXW; x++) {
        while (X < areaw && areacol[X] < x) X++;
        areafirst[x] = X;
    }
}

// 1 when the n bytes (a multiple of 8) at a and b differ, with the first
// differing byte in *first and one past the last in *end
static int changed(const void* a, const void* b, int n, int* first, int* end) {
    const unsigned char *p = (const unsigned char*)a, *q = (const unsigned char*)b;
    uint64_t u, v;
    int i = 0;
    for (;; i += 8) {
        if (i == n) return 0;
        memcpy(&u, p + i, 8), memcpy(&v, q + i, 8);
        if (u != v) break;
    }
    *first = i + __builtin_ctzll(u ^ v) / 8;
    for (int j = n - 8;; j -= 8) {
        memcpy(&u, p + j, 8), memcpy(&v, q + j, 8);
        if (u != v) {
            *end = j + 8 - __builtin_clzll(u ^ v) / 8;
            return 1;
        }
    }
}

// the first row of the area whose centre lies in the picture's row y or below
static int firstrow(int y) {
    int64_t n = 2 * (int64_t)y * areah - GFXH, d = 2 * GFXH;  // ceil(n / d), n >= -d
    int r = n <= 0 ? 0 : (int)((n + d - 1) / d);
    return r < areah ? r : areah;
}

// The picture into the window's surface: each row of the 640 x 480 picture
// that differs from the one last sent is scaled into the rows of the area it
// covers, and those go to the display; after a resize, an exposure or a new
// surface the whole window. The graphics screen (without a picture beneath
// it) is compared and coloured straight from its colour numbers.
static void drawsurface(int cursor) {
    SDL_Surface* sf = SDL_GetWindowSurface(win);
    if (!sf) return;
    int all = exposed || sf != shownsurface || sf->w != surfw || sf->h != surfh;
    if (all) {
        placearea(sf->w, sf->h);
        surfw = sf->w, surfh = sf->h;
        SDL_FillRect(sf, nullptr, 0);
        shownsurface = sf;
    }
    static unsigned char shownpix[GFXH][GFXW];
    static uint32_t shownrgb[16];
    static int showndirect;
    int direct = scr.mode && !punderlayshown(), w = GFXW, h = GFXH;
    uint32_t rgb[16];
    int redo = all || direct != showndirect;
    showndirect = direct;
    if (direct) {
        for (int i = 0; i < 16; i++) rgb[i] = ghwrgb(scr.pal[i]);
        if (memcmp(rgb, shownrgb, sizeof rgb) != 0) redo = 1;
        memcpy(shownrgb, rgb, sizeof rgb);
    } else {
        prender(frame, &w, &h, cursor);
    }
    int top = (GFXH - h) / 2;  // text mode keeps square cells, centred
    static SDL_Rect runs[GFXH];
    int nruns = 0, k = areaw % GFXW == 0 ? areaw / GFXW : 0;
    for (int y = 0; y < GFXH; y++) {
        static const uint32_t black[GFXW] = {};
        static uint32_t line[GFXW];
        const uint32_t* src;
        int x0 = 0, x1 = GFXW;  // the columns that changed
        if (direct) {
            if (!redo && !changed(scr.pix[y], shownpix[y], GFXW, &x0, &x1)) continue;
            memcpy(shownpix[y], scr.pix[y], GFXW);
            for (int x = x0; x < x1; x++) line[x] = rgb[scr.pix[y][x] & 15];
            src = line;
        } else {
            src = y >= top && y < top + h ? frame + (size_t)(y - top) * w : black;
            uint32_t* was = shown + (size_t)y * GFXW;
            int b0 = 0, b1 = sizeof black;  // in bytes
            if (!redo && !changed(src, was, sizeof black, &b0, &b1)) continue;
            x0 = b0 / 4, x1 = (b1 + 3) / 4;
            memcpy(was, src, sizeof black);
        }
        // the area's rows whose centres lie in row y, and the columns of x0 to x1
        int y0 = firstrow(y), y1 = firstrow(y + 1);
        int X0 = k ? x0 * k : areafirst[x0], X1 = k ? x1 * k : areafirst[x1];
        if (y1 <= y0 || X1 <= X0) continue;
        uint32_t* row = (uint32_t*)((char*)sf->pixels + (size_t)(areay + y0) * sf->pitch) + areax;
        if (k == 1)
            memcpy(row + x0, src + x0, (size_t)(x1 - x0) * 4);
        else if (k == 2)
            for (int x = x0; x < x1; x++) {
                uint64_t v = src[x] | (uint64_t)src[x] << 32;
                memcpy(row + 2 * x, &v, 8);
            }
        else if (k)
            for (int x = x0; x < x1; x++)
                for (int i = 0; i < k; i++) row[x * k + i] = src[x];
        else
            for (int X = X0; X < X1; X++) row[X] = src[areacol[X]];
        for (int r = y0 + 1; r < y1; r++)
            memcpy((char*)(row + X0) + (size_t)(r - y0) * sf->pitch, row + X0, (size_t)(X1 - X0) * 4);
        // consecutive rows go out as one rectangle round their changes
        SDL_Rect* q = nruns ? &runs[nruns - 1] : nullptr;
        if (q && q->y + q->h == areay + y0) {
            int l = q->x < areax + X0 ? q->x : areax + X0, r = q->x + q->w > areax + X1 ? q->x + q->w : areax + X1;
            q->x = l, q->w = r - l, q->h += y1 - y0;
        } else {
            runs[nruns++] = {areax + X0, areay + y0, X1 - X0, y1 - y0};
        }
    }
    if (wpresenthook) wpresenthook();
    if (all)
        SDL_UpdateWindowSurface(win);
    else if (nruns)
        SDL_UpdateWindowSurfaceRects(win, runs, nruns);
}

static void finishpresent(Uint64 t0, int blink);

// A window position in the picture's 640 x 480 pixels, as the renderer's
// logical size gives mouse positions.
static void topicture(int* x, int* y) {
    if (!soft || areaw < 1 || areah < 1) return;
    *x = (int)((float)(*x - areax) * GFXW / areaw);
    *y = (int)((float)(*y - areay) * GFXH / areah);
}

static void present() {
    Uint64 t0 = SDL_GetPerformanceCounter();
    int blink = blinkphase();
    if (soft) {
        drawsurface(cursorshown() && blink);
        finishpresent(t0, blink);
        return;
    }
    int w, h;
    prender(frame, &w, &h, cursorshown() && blink);
    SDL_Texture* t = scr.mode ? gfxtex : textex;
    SDL_UpdateTexture(t, nullptr, frame, w * 4);
    SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
    SDL_RenderClear(ren);
    SDL_Rect dst = {0, (GFXH - h) / 2, w, h};  // text mode keeps square cells, centred
    SDL_RenderCopy(ren, t, nullptr, &dst);
    if (wpresenthook) wpresenthook();
    SDL_RenderPresent(ren);
    finishpresent(t0, blink);
}

// after a present begun at t0, showing the cursor phase blink
static void finishpresent(Uint64 t0, int blink) {
    wpresents++;
    Uint64 t1 = SDL_GetPerformanceCounter();
    // a present between two waits of a run is made up by the waits that
    // follow, so the window keeps the pace of the steps without one
    if (!waiting) pwaitowe((int64_t)((t1 - t0) * 1000000000 / freq));
    // the next one after a refresh, and after nine times what this one took
    nextpresent = t0 + frameticks;
    if (t1 + 9 * (t1 - t0) > nextpresent) nextpresent = t1 + 9 * (t1 - t0);
    scr.dirty = 0;
    exposed = 0;
    shownblink = blink;
}

static int needpresent() {
    return scr.dirty || exposed || (cursorshown() && blinkphase() != shownblink);
}

static void presentifdue() {
    if (SDL_GetPerformanceCounter() >= nextpresent && needpresent()) present();
}

[[noreturn]] static void closed() {
    wclosed = 1;
    pquit(0);
}

static void ext(int code) {
    pqpush(0);
    pqpush(code);
}

// The scan code an Alt combination delivers after its zero byte (SDL's key
// codes of letters, digits, "-" and "=" are their characters).
static int altcode(SDL_Keycode s) {
    if (s >= SDLK_F1 && s <= SDLK_F10) return 104 + (s - SDLK_F1);
    return s > 0 && s < 128 ? paltcode((int)s) : 0;
}

static void keydown(const SDL_KeyboardEvent& k) {
    SDL_Keycode s = k.keysym.sym;
    int numlock = (k.keysym.mod & KMOD_NUM) != 0;
    if ((k.keysym.mod & KMOD_ALT) && altcode(s)) {
        ext(altcode(s));
        droptext = 1;  // the text event that follows carries the plain character
        return;
    }
    switch (s) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: pqpush(13); return;
    case SDLK_ESCAPE: pqpush(27); return;
    case SDLK_BACKSPACE: pqpush(8); return;
    case SDLK_TAB: pqpush(9); return;
    case SDLK_UP: ext(72); return;
    case SDLK_DOWN: ext(80); return;
    case SDLK_LEFT: ext(75); return;
    case SDLK_RIGHT: ext(77); return;
    case SDLK_HOME: ext(71); return;
    case SDLK_END: ext(79); return;
    case SDLK_PAGEUP: ext(73); return;
    case SDLK_PAGEDOWN: ext(81); return;
    case SDLK_INSERT: ext(82); return;
    case SDLK_DELETE: ext(83); return;
    default: break;
    }
    if (s >= SDLK_F1 && s <= SDLK_F10) {
        ext(59 + (s - SDLK_F1));
        return;
    }
    // the keypad without Num Lock gives the cursor keys (with it, text input
    // delivers the digits)
    if (!numlock) {
        switch (s) {
        case SDLK_KP_8: ext(72); return;
        case SDLK_KP_2: ext(80); return;
        case SDLK_KP_4: ext(75); return;
        case SDLK_KP_6: ext(77); return;
        case SDLK_KP_7: ext(71); return;
        case SDLK_KP_1: ext(79); return;
        case SDLK_KP_9: ext(73); return;
        case SDLK_KP_3: ext(81); return;
        case SDLK_KP_0: ext(82); return;
        case SDLK_KP_PERIOD: ext(83); return;
        default: break;
        }
    }
}

static int dragging, dragx, dragy, pressx, pressy;

// Every window event passes through here: keys become key bytes, the mouse
// types the view keys it stands for, closing or destroying the window ends
// the program, exposure asks for a present.
static void handle(const SDL_Event& ev) {
    SDL_Event e = ev;
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) topicture(&e.button.x, &e.button.y);
    if (e.type == SDL_MOUSEMOTION) topicture(&e.motion.x, &e.motion.y);
    int drop = droptext;
    droptext = 0;
    switch (e.type) {
    case SDL_QUIT: closed();
    case SDL_TEXTINPUT:
        // printable ASCII as typed, whatever the keyboard layout; not the
        // character of an Alt combination, which came as its scan code
        if (drop) break;
        for (const char* p = e.text.text; *p; p++)
            if ((unsigned char)*p >= 32 && (unsigned char)*p < 127) pqpush((unsigned char)*p);
        break;
    case SDL_KEYDOWN: keydown(e.key); break;
    // the mouse types the view keys it stands for (pdragby, pwheel); the
    // renderer gives positions in screen pixels
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
            dragging = 1, dragx = e.button.x, dragy = e.button.y;
            pressx = e.button.x, pressy = e.button.y;
            pdragstart();
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) {
            dragging = 0;
            if (std::abs(e.button.x - pressx) < DRAGSTEP && std::abs(e.button.y - pressy) < DRAGSTEP)
                pclick(e.button.x, e.button.y);
        }
        break;
    case SDL_MOUSEMOTION:
        if (dragging && (e.motion.state & SDL_BUTTON_LMASK)) {
            pdragby(e.motion.x - dragx, e.motion.y - dragy);
            dragx = e.motion.x, dragy = e.motion.y;
        }
        break;
    case SDL_MOUSEWHEEL: pwheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y); break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_RESTORED)
            exposed = 1;
        break;
#ifdef SDL_VIDEO_DRIVER_X11
    case SDL_SYSWMEVENT:
        if (e.syswm.msg->subsystem == SDL_SYSWM_X11) {
            const XEvent& x = e.syswm.msg->msg.x11.event;
            if (x.type == DestroyNotify && x.xdestroywindow.window == xwin) {
                wgone = 1;
                closed();
            }
            // a frame set (or changed) after the window was sized: sized
            // again, unless the user has resized the window meanwhile (it
            // has a size other than the one it opened with or was given)
            long f[4];
            int w, h;
            if (x.type == PropertyNotify && x.xproperty.window == xwin && x.xproperty.atom == frameatom &&
                xcardinals(xwin, "_NET_FRAME_EXTENTS", XA_CARDINAL, f, 4) && memcmp(f, fitframe, sizeof f) != 0) {
                SDL_GetWindowSize(win, &w, &h);
                if ((w == fitw && h == fith) || (w == GFXW && h == GFXH)) fitwindow(f);
            }
        }
        break;
#endif
    default: break;
    }
}

// reads every waiting event
static void pump() {
    lastpump = SDL_GetPerformanceCounter();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
    if (wgone) closed();
}

// A run tests for a key after every step; reading the event queue at most
// once a millisecond keeps that test cheap without delaying any key noticeably.
void wpoll() {
    if (SDL_GetPerformanceCounter() - lastpump >= freq / 1000) pump();
    presentifdue();
}

// milliseconds until the next present is due, at least 1
static int msuntilpresent() {
    Uint64 now = SDL_GetPerformanceCounter();
    return now >= nextpresent ? 1 : (int)((nextpresent - now) * 1000 / freq) + 1;
}

void wwait() {
    presentifdue();
    // sleep until an event, a present falling due or the cursor changing
    // phase (and wake each second to see that the window is still there)
    int timeout = 1000;
    if (needpresent())
        timeout = msuntilpresent();
    else if (cursorshown())
        timeout = (int)(blinkms - SDL_GetTicks() % blinkms) + 1;
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, timeout)) handle(e);
    pump();
    presentifdue();
}

// A long wait of the step loop keeps the window answering: events are read
// (keys queue for the run's next key test, closing ends the program), the
// picture is shown when due, and an Esc ends the wait early, since the run
// ends after this step anyway. The event queue's wait counts in whole
// milliseconds, so the last two are slept to the end on the clock.
void wwaitus(int32_t us) {
    int64_t end = pwaitend(us);
    pescseen = 0;
    waiting = 1;
    for (;;) {
        wpoll();
        if (pescseen) {
            waiting = 0;
            return pwaitdone(end, 1);
        }
        int ms = (int)((end - pmonons()) / 1000000) - 2;
        if (ms < 1) break;
        if (needpresent() && msuntilpresent() < ms) ms = msuntilpresent();
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, ms)) handle(e);
        if (wgone) closed();
    }
    waiting = 0;
    psleepuntil(end);
    pwaitdone(end, 0);
}
