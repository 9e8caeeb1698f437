// The window back end: shows the screen model in a resizable 4:3 SDL window
// with sharp scaling and turns key events into key bytes.
//
// The picture is presented only when it changed, and each present waits for
// the next display frame, so a drawing run is paced by the display while a
// key read sleeps on the event queue.
#include <SDL.h>

#include <cstdio>

#include "platform/internal.h"
#include "platform/platform.h"

int wclosed;

static SDL_Window* win;
static SDL_Renderer* ren;
static SDL_Texture* textex;  // 640 x 400, text mode
static SDL_Texture* gfxtex;  // 640 x 480, graphics mode
static uint32_t frame[GFXW * GFXH];
static Uint64 lastpresent;
static Uint64 frameticks;    // performance-counter ticks between presents
static int exposed;          // the window needs drawing again
static int shownblink = -1;  // cursor phase last shown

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

int wstart(int scale) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!opendisplay()) {
        fprintf(stderr, "kalvorn: no display available (%s); use kalvorn --headless --keys FILE to run without a window\n",
                SDL_GetError());
        return 1;
    }
    if (scale <= 0) {
        SDL_Rect b;
        scale = (SDL_GetDisplayUsableBounds(0, &b) == 0 && b.w >= 2 * GFXW && b.h >= 2 * GFXH) ? 2 : 1;
    }
    win = SDL_CreateWindow("Kalvorn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, GFXW * scale, GFXH * scale,
                           SDL_WINDOW_RESIZABLE);
    if (win) {
        ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!ren) ren = SDL_CreateRenderer(win, -1, 0);
    }
    if (ren) {
        textex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, GFXW, TEXTROWS * 16);
        gfxtex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, GFXW, GFXH);
    }
    if (!win || !ren || !textex || !gfxtex) {
        fprintf(stderr, "kalvorn: cannot open a window (%s); use kalvorn --headless --keys FILE to run without one\n",
                SDL_GetError());
        wstop();
        return 1;
    }
    SDL_SetWindowMinimumSize(win, GFXW / 2, GFXH / 2);
    SDL_RenderSetLogicalSize(ren, GFXW, GFXH);  // keeps 4:3, bars elsewhere
    int hz = 60;
    SDL_DisplayMode dm;
    if (SDL_GetCurrentDisplayMode(0, &dm) == 0 && dm.refresh_rate >= 30 && dm.refresh_rate <= 240) hz = dm.refresh_rate;
    SDL_RendererInfo info;
    int vsync = SDL_GetRendererInfo(ren, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    // with vsync the present itself waits for the frame; the own pace is a
    // little shorter then so the two do not add up to two frames
    frameticks = SDL_GetPerformanceFrequency() / hz;
    if (vsync) frameticks -= frameticks / 8;
    SDL_StartTextInput();
    wclosed = 0;
    exposed = 1;
    lastpresent = 0;
    return 0;
}

void wstop() {
    if (gfxtex) SDL_DestroyTexture(gfxtex);
    if (textex) SDL_DestroyTexture(textex);
    if (ren) SDL_DestroyRenderer(ren);
    if (win) SDL_DestroyWindow(win);
    gfxtex = textex = nullptr;
    ren = nullptr;
    win = nullptr;
    SDL_Quit();
}

static void present() {
    Uint64 now = SDL_GetPerformanceCounter();
    if (lastpresent && now - lastpresent < frameticks) {
        Uint64 left = frameticks - (now - lastpresent);
        Uint32 ms = (Uint32)(left * 1000 / SDL_GetPerformanceFrequency());
        if (ms > 1) SDL_Delay(ms - 1);
        while (SDL_GetPerformanceCounter() - lastpresent < frameticks) {
        }
    }
    int blink = blinkphase();
    int w, h;
    prender(frame, &w, &h, cursorshown() && blink);
    SDL_Texture* t = scr.mode ? gfxtex : textex;
    SDL_UpdateTexture(t, nullptr, frame, w * 4);
    SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
    SDL_RenderClear(ren);
    SDL_Rect dst = {0, (GFXH - h) / 2, w, h};  // text mode keeps square cells, centred
    SDL_RenderCopy(ren, t, nullptr, &dst);
    SDL_RenderPresent(ren);
    lastpresent = SDL_GetPerformanceCounter();
    scr.dirty = 0;
    exposed = 0;
    shownblink = blink;
}

static int needpresent() {
    return scr.dirty || exposed || (cursorshown() && blinkphase() != shownblink);
}

static void ext(int code) {
    pqpush(0);
    pqpush(code);
}

static void keydown(const SDL_KeyboardEvent& k) {
    SDL_Keycode s = k.keysym.sym;
    int numlock = (k.keysym.mod & KMOD_NUM) != 0;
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

static int dragging, dragx, dragy;

static void handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        wclosed = 1;
        pquit(0);
    case SDL_TEXTINPUT:
        // printable ASCII as typed, whatever the keyboard layout
        for (const char* p = e.text.text; *p; p++)
            if ((unsigned char)*p >= 32 && (unsigned char)*p < 127) pqpush((unsigned char)*p);
        break;
    case SDL_KEYDOWN: keydown(e.key); break;
    // the mouse types the view keys it stands for (pdrag, pwheel); the
    // renderer gives positions in screen pixels
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
            dragging = 1, dragx = e.button.x, dragy = e.button.y;
            pdragstart();
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) dragging = 0;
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
    default: break;
    }
}

// A run tests for a key after every step; reading the event queue at most
// once a millisecond keeps that test cheap without delaying any key noticeably.
void wpoll() {
    static Uint64 lastpump;
    Uint64 now = SDL_GetPerformanceCounter();
    if (!needpresent() && now - lastpump < SDL_GetPerformanceFrequency() / 1000) return;
    lastpump = now;
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
    if (needpresent()) present();
}

void wwait() {
    if (needpresent()) present();
    // sleep until an event, or until the cursor is due to change its phase
    int timeout = -1;
    if (cursorshown()) timeout = (int)(blinkms - SDL_GetTicks() % blinkms) + 1;
    SDL_Event e;
    if (timeout < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout)) {
        handle(e);
        while (SDL_PollEvent(&e)) handle(e);
    }
    if (needpresent()) present();
}
