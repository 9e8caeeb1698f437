// The browser back end: shows the screen model on the page's <canvas> and
// turns key events into key bytes, in the browser build (Emscripten).
//
// The program runs on the page's only thread. Whenever it waits (a key read,
// the delay loop) or every few milliseconds of a run, it gives the thread
// back to the browser through Asyncify, so key events and animation frames
// are handled; an animation frame draws the newest picture without the steps
// ever waiting for it. The files the program writes live in /files, a folder
// the browser keeps in IndexedDB.
#include <emscripten.h>
#include <emscripten/html5.h>
#include <sys/stat.h>
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/internal.h"
#include "platform/platform.h"

int wclosed;

static uint32_t frame[GFXW * GFXH];   // 0xRRGGBB as prender gives it
// RGBA bytes for the canvas, two pictures: the one the canvas holds and
// the next, which takes its place once shown
static uint32_t pictures[2][GFXW * GFXH];
static int shownat;    // the picture the canvas holds
static int shownany;   // it holds one
static int framewanted;               // an animation frame is requested
static int shownblink = -1;           // cursor phase last shown
static double lastyield;
static double owedms;  // slept beyond the delays asked so far

static const double blinkms = 267;
static const double yieldms = 4;  // the longest a run keeps the thread

static int cursorshown() { return scr.mode == 0 && !scr.cursorhidden; }
static int blinkphase() { return ((long long)(emscripten_get_now() / blinkms) & 1) == 0; }

// Mounts the kept folder, reads it back from IndexedDB, gives the page its
// file functions and makes the folder the current directory. A second tab
// would write its own copy of the folder over the first one's, so the
// program runs in one tab at a time: another tab says so and waits until
// the browser hands it the folder, when the first tab closes.
EM_ASYNC_JS(void, jsstart, (), {
    if (navigator.locks) {
        const got = await new Promise(answer => navigator.locks.request('kalvorn-files', {ifAvailable: true},
            lock => { answer(!!lock); return lock ? new Promise(() => {}) : null; }));
        if (!got) {
            if (Module.onothertab) Module.onothertab(true);
            await new Promise(answer => navigator.locks.request('kalvorn-files', () => { answer(); return new Promise(() => {}); }));
            if (Module.onothertab) Module.onothertab(false);
        }
    }
    FS.mkdir('/files');
    FS.mount(IDBFS, {}, '/files');
    const sync = (populate) => new Promise(done => FS.syncfs(populate, err => {
        if (err) console.warn('kalvorn: the browser did not keep the files: ' + err);
        done();
    }));
    await sync(true);
    const names = () => FS.readdir('/files').filter(n => n[0] != '.' && FS.isFile(FS.stat('/files/' + n).mode)).sort();
    FS.chdir('/files');
    const changed = () => { if (Module.onfiles) Module.onfiles(); };
    Module.kalvornfiles = {
        list: () => names().map(n => ({name: n, size: FS.stat('/files/' + n).size})),
        read: (n) => FS.readFile('/files/' + n),
        // the names a file added to the page may have
        takes: (n) => /^[A-Z0-9_]{1,8}[.](SET|INT|SIM)$/.test(n.toUpperCase()),
        // names are kept in capitals, as the program writes and looks for them
        write: async (n, bytes) => {
            if (!Module.kalvornfiles.takes(n)) return false;
            n = n.toUpperCase();
            FS.writeFile('/files/' + n, bytes);
            await sync(false);
            changed();
            return true;
        },
        remove: async (n) => {
            if (names().indexOf(n) < 0) return;
            FS.unlink('/files/' + n);
            await sync(false);
            changed();
        },
    };
    Module.kalvornsync = async () => { await sync(false); changed(); };
    Module.kalvornstate = {waiting: 0, pending: 0, delaying: 0, cursor: 0, frames: 0, ended: -1, unsaved: 0};
    changed();
});

EM_ASYNC_JS(void, jskeep, (), { await Module.kalvornsync(); });

// Gives the thread to the browser for one turn of its event loop; a message
// to ourselves comes back far sooner than the shortest timer.
EM_ASYNC_JS(void, jsyield, (), {
    if (!Module.kalvornchannel) {
        Module.kalvornchannel = new MessageChannel();
        Module.kalvornchannel.port1.onmessage = () => Module.kalvornwoken();
    }
    await new Promise(r => { Module.kalvornwoken = r; Module.kalvornchannel.port2.postMessage(0); });
});

// Sleeps until a key arrives, or ms milliseconds when ms is not negative;
// idle: the program waits for nothing but a key.
EM_ASYNC_JS(void, jswaitkey, (int ms, int idle), {
    if (idle) Module.kalvornstate.waiting = 1;
    await new Promise(r => {
        Module.kalvornkey = r;
        if (ms >= 0) setTimeout(r, ms);
    });
    Module.kalvornkey = null;
});

EM_JS(void, jswake, (), {
    Module.kalvornstate.waiting = 0;
    if (Module.kalvornkey) Module.kalvornkey();
});

// what the page can see of the program: waiting for a key with every key
// used, a picture still to be shown, in the delay between steps (tests wait
// on these)
EM_JS(void, jspending, (int pending), { Module.kalvornstate.pending = pending; });
EM_JS(void, jsdelaying, (int on), { Module.kalvornstate.delaying = on; });

// Puts rows y to y + h of the picture on the canvas (none when h is 0), or
// the whole picture once the browser has given the canvas back blank; the
// images over the program's memory (one for each of its pictures) are made
// again only when the memory has grown. The canvas is opaque and desynchronized: the browser hands each
// picture to the screen from this thread, without a turn of the page's
// compositor for it, and shows it just the same.
EM_JS(void, jsblit, (const void* rgba, int cursor, int y, int h), {
    const c = Module.canvas;
    if (!Module.kalvorncontext) {
        Module.kalvorncontext = c.getContext('2d', {alpha: false, desynchronized: true});
        c.addEventListener('contextrestored', () => { Module.kalvornwhole = 1; });
    }
    if (!Module.kalvornimages || Module.kalvornimagesof !== HEAPU8.buffer) {
        Module.kalvornimages = {};
        Module.kalvornimagesof = HEAPU8.buffer;
    }
    const image = Module.kalvornimages[rgba] ||
        (Module.kalvornimages[rgba] = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4), 640, 480));
    if (Module.kalvornwhole) y = 0, h = 480, Module.kalvornwhole = 0;
    if (h > 0) Module.kalvorncontext.putImageData(image, 0, 0, 0, y, 640, h);
    const s = Module.kalvornstate;
    s.cursor = cursor;
    s.pending = 0;
    s.frames++;
});

EM_JS(int, jsvisible, (), { return document.visibilityState !== 'hidden'; });

// the rendered frame as canvas bytes: R, G, B, A in memory order
static void torgba(uint32_t* out, const uint32_t* in, int n) {
    for (int i = 0; i < n; i++) {
        uint32_t c = in[i];
        out[i] = 0xff000000u | (c & 0xff) << 16 | (c & 0xff00) | (c >> 16 & 0xff);
    }
}

// Screen pixels (colour numbers) as canvas bytes by the table rgba. With
// SIMD, sixteen at a time: each byte of the colour looked up by the pixel's
// number, and the bytes of the sixteen colours woven together.
static void tocanvas(uint32_t* out, const unsigned char* pix, const uint32_t* rgba, int n) {
    int i = 0;
#ifdef __wasm_simd128__
    unsigned char r[16], g[16], b[16];
    for (int k = 0; k < 16; k++) r[k] = rgba[k] & 0xff, g[k] = rgba[k] >> 8 & 0xff, b[k] = rgba[k] >> 16 & 0xff;
    const v128_t tr = wasm_v128_load(r), tg = wasm_v128_load(g), tb = wasm_v128_load(b);
    const v128_t low = wasm_i8x16_splat(15), opaque = wasm_i8x16_splat((char)0xff);
    for (; i + 16 <= n; i += 16) {
        v128_t c = wasm_v128_and(wasm_v128_load(pix + i), low);
        v128_t vr = wasm_i8x16_swizzle(tr, c), vg = wasm_i8x16_swizzle(tg, c), vb = wasm_i8x16_swizzle(tb, c);
        v128_t rg0 = wasm_i8x16_shuffle(vr, vg, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        v128_t rg1 = wasm_i8x16_shuffle(vr, vg, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        v128_t ba0 = wasm_i8x16_shuffle(vb, opaque, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        v128_t ba1 = wasm_i8x16_shuffle(vb, opaque, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        wasm_v128_store(out + i, wasm_i16x8_shuffle(rg0, ba0, 0, 8, 1, 9, 2, 10, 3, 11));
        wasm_v128_store(out + i + 4, wasm_i16x8_shuffle(rg0, ba0, 4, 12, 5, 13, 6, 14, 7, 15));
        wasm_v128_store(out + i + 8, wasm_i16x8_shuffle(rg1, ba1, 0, 8, 1, 9, 2, 10, 3, 11));
        wasm_v128_store(out + i + 12, wasm_i16x8_shuffle(rg1, ba1, 4, 12, 5, 13, 6, 14, 7, 15));
    }
#endif
    for (; i < n; i++) out[i] = rgba[pix[i] & 15];
}

// A run shows at most this many pictures a second: each costs the browser
// far more than drawing it did, and twice as many look no smoother.
static const double runframems = 1000.0 / 30 - 2;  // a little early is on time
static double lastshown;

static void show(double time) {
    uint32_t* canvas = pictures[!shownat];
    const uint32_t* shown = pictures[shownat];
    lastshown = time;
    int blink = blinkphase();
    int cursor = cursorshown() && blink;
    if (scr.mode && punderlayshown()) {
        // a picture beneath the screen: composed as prender composes it
        int w, h;
        prender(frame, &w, &h, 0);
        torgba(canvas, frame, GFXW * GFXH);
    } else if (scr.mode) {
        // the graphics screen straight into canvas bytes, as prender colours it
        uint32_t rgba[16];
        for (int i = 0; i < 16; i++) {
            frame[i] = ghwrgb(scr.pal[i]);
            torgba(rgba + i, frame + i, 1);
        }
        tocanvas(canvas, &scr.pix[0][0], rgba, GFXW * GFXH);
    } else {
        int w, h;
        prender(frame, &w, &h, cursor);
        // text mode keeps square cells, centred between black bars, as in
        // the window; the bars opaque, as the canvas is
        int top = (GFXH - h) / 2;
        for (int i = 0; i < GFXW * GFXH; i++) canvas[i] = 0xff000000u;
        torgba(canvas + top * GFXW, frame, w * h);
    }
    scr.dirty = 0;
    shownblink = blink;
    // only the rows that changed go to the canvas: copying and compositing
    // the whole picture costs the browser more than finding them. The rows
    // around them are the same in both pictures, so the canvas then holds
    // the new one whole, and the next picture is made in the old one's place.
    int y0 = 0, y1 = GFXH;
    const size_t row = GFXW * sizeof *canvas;
    if (shownany) {
        while (y0 < GFXH && !memcmp(canvas + y0 * GFXW, shown + y0 * GFXW, row)) y0++;
        while (y1 > y0 && !memcmp(canvas + (y1 - 1) * GFXW, shown + (y1 - 1) * GFXW, row)) y1--;
    }
    shownany = 1;
    shownat = !shownat;
    jsblit(canvas, cursor, y0, y1 - y0);
}

static EM_BOOL present(double time, void*) {
    if (scr.mode && time - lastshown < runframems) {
        emscripten_request_animation_frame(present, nullptr);
        return EM_FALSE;
    }
    framewanted = 0;
    show(time);
    return EM_FALSE;
}

static int needpresent() { return scr.dirty || (cursorshown() && blinkphase() != shownblink); }

// A picture to show goes to an animation frame. A running program (go)
// shows its pictures itself when they are due, in the page's sight: asking
// for a frame and letting most of them pass costs the browser a frame's
// work sixty times a second. A hidden page gets its frame when it shows.
// Pictures shown so are due 30 times a second on a clock of their own, as
// the program comes by (a paced run wakes when one is due), a little early
// rather than a whole wake-up late.
static const double goframems = 1000.0 / 30, goearlyms = 5;
static double godue;

static void askpresent(int go = 0) {
    if (framewanted || !needpresent()) return;
    if (go && scr.mode) {
        double now = emscripten_get_now();
        if (now < godue - goearlyms) return;
        if (jsvisible()) {
            show(now);
            godue = now - godue < goframems ? godue + goframems : now + goframems;
            // the time showing took counts as delay, as when a frame shows
            // it while the program sleeps, so the pace stays as it was
            owedms += emscripten_get_now() - now;
            return;
        }
    }
    framewanted = 1;
    jspending(1);
    emscripten_request_animation_frame(present, nullptr);
}

static void ext(int code) {
    pqpush(0);
    pqpush(code);
}

// The scan code of an Alt combination, as in the window: by the character
// the layout gives, or by the key's place where Alt (Option on a Mac) gives
// another character; 0 when the key gives its usual bytes with Alt.
static int altcode(const EmscriptenKeyboardEvent* k) {
    int n;
    char tail;
    if (sscanf(k->key, "F%d%c", &n, &tail) == 1 && n >= 1 && n <= 10) return 104 + n - 1;
    int c = (unsigned char)k->key[0];
    if (c && !k->key[1] && c < 128) return paltcode(tolower(c));
    if (!strncmp(k->code, "Key", 3) && k->code[3] && !k->code[4]) return paltcode(tolower((unsigned char)k->code[3]));
    if (!strncmp(k->code, "Digit", 5) && k->code[5] && !k->code[6]) return paltcode(k->code[5]);
    if (!strcmp(k->code, "Minus")) return paltcode('-');
    if (!strcmp(k->code, "Equal")) return paltcode('=');
    return 0;
}

// The same key bytes as the window: named keys by the browser's key name,
// which already gives the cursor keys for the keypad without Num Lock.
// Returning 1 keeps the key from the browser (F5 would reload the page,
// Alt+D would go to the address bar); keys the program has no use for, Tab
// among them, are left to the browser, so the keyboard reaches the page.
static EM_BOOL keydown(int, const EmscriptenKeyboardEvent* k, void*) {
    static const struct {
        const char* name;
        int ext;
        int code;
    } keys[] = {
        {"Enter", 0, 13},   {"Escape", 0, 27},   {"Backspace", 0, 8}, {"ArrowUp", 1, 72},
        {"ArrowDown", 1, 80}, {"ArrowLeft", 1, 75}, {"ArrowRight", 1, 77}, {"Home", 1, 71}, {"End", 1, 79},
        {"PageUp", 1, 73},  {"PageDown", 1, 81}, {"Insert", 1, 82},  {"Delete", 1, 83}, {"F1", 1, 59},
        {"F2", 1, 60},      {"F3", 1, 61},       {"F4", 1, 62},      {"F5", 1, 63},     {"F6", 1, 64},
        {"F7", 1, 65},      {"F8", 1, 66},       {"F9", 1, 67},      {"F10", 1, 68},
    };
    if (k->ctrlKey || k->metaKey) return EM_FALSE;  // the browser's own shortcuts
    if (k->altKey && altcode(k)) {
        ext(altcode(k));
        jswake();
        return EM_TRUE;
    }
    int handled = 0;
    for (auto& n : keys)
        if (!strcmp(k->key, n.name)) {
            if (n.ext)
                ext(n.code);
            else
                pqpush(n.code);
            handled = 1;
        }
    // printable ASCII as typed, whatever the keyboard layout
    unsigned char c = (unsigned char)k->key[0];
    if (!handled && c >= 32 && c < 127 && k->key[1] == 0) {
        pqpush(c);
        handled = 1;
    }
    if (handled) jswake();
    return handled ? EM_TRUE : EM_FALSE;
}

// The mouse as in the window: a left-button drag and the wheel type the view
// keys they stand for. Moves come in page pixels and count in screen pixels.
static int dragging;

static double topixels(double css) {
    double w, h;
    if (emscripten_get_element_css_size("#screen", &w, &h) != EMSCRIPTEN_RESULT_SUCCESS || w <= 0) return css;
    return css * GFXW / w;
}

static EM_BOOL mouse(int type, const EmscriptenMouseEvent* m, void*) {
    static double lastx, lasty;  // where the drag was, in screen pixels
    static double downx, downy, atx, aty;  // where the press was, and on the screen
    double x = topixels(m->clientX), y = topixels(m->clientY);  // only differences count
    if (type == EMSCRIPTEN_EVENT_MOUSEDOWN && m->button == 0) {
        dragging = 1;
        lastx = x, lasty = y;
        downx = x, downy = y;
        // the press on the picture: the middle of the page pixel it came in
        atx = topixels(m->targetX + 0.5), aty = topixels(m->targetY + 0.5);
        pdragstart();
    } else if (type == EMSCRIPTEN_EVENT_MOUSEUP && m->button == 0) {
        // a press and release that hardly moved is a click, where it was pressed
        if (dragging && x - downx < DRAGSTEP && downx - x < DRAGSTEP && y - downy < DRAGSTEP && downy - y < DRAGSTEP) {
            pclick((int)atx, (int)aty);
            jswake();
        }
        dragging = 0;
    } else if (type == EMSCRIPTEN_EVENT_MOUSEMOVE && dragging && (m->buttons & 1)) {
        // whole pixels only; the rest counts toward the next move
        int dx = (int)(x - lastx), dy = (int)(y - lasty);
        lastx += dx, lasty += dy;
        if (dx || dy) {
            pdragby(dx, dy);
            jswake();
        }
    }
    return EM_FALSE;
}

// one notch per wheel event that scrolls by lines or pages, per 100 pixels
// of one that scrolls by pixels
static EM_BOOL wheel(int, const EmscriptenWheelEvent* w, void*) {
    static double acc;
    double d = w->deltaY;
    if (w->deltaMode == DOM_DELTA_PIXEL) {
        acc += d;
        d = (double)(long)(acc / 100);
        acc -= d * 100;
    }
    int n = d < 0 ? 1 : d > 0 ? -1 : 0;  // up, away from the user, zooms in
    if (n) {
        pwheel(n);
        jswake();
    }
    return EM_TRUE;  // the page does not scroll under the picture
}

// The touch screen's share: the key row types key bytes (ext: an extended
// key, its scan code after a zero byte), one finger drags the view as the
// mouse does (phase 0 at its start, x and y in page pixels), and a pinch
// turns the wheel by notches.
extern "C" EMSCRIPTEN_KEEPALIVE void webkey(int isext, int code) {
    if (isext)
        ext(code);
    else
        pqpush(code);
    jswake();
}

extern "C" EMSCRIPTEN_KEEPALIVE void webdrag(int phase, double cssx, double cssy) {
    static double lastx, lasty;
    double x = topixels(cssx), y = topixels(cssy);
    if (phase == 0) {
        lastx = x, lasty = y;
        pdragstart();
        return;
    }
    int dx = (int)(x - lastx), dy = (int)(y - lasty);
    lastx += dx, lasty += dy;
    if (dx || dy) {
        pdragby(dx, dy);
        jswake();
    }
}

extern "C" EMSCRIPTEN_KEEPALIVE void webwheel(int notches) {
    if (!notches) return;
    pwheel(notches);
    jswake();
}

int wstart(int) {
    // Emscripten starts with a umask of 0777, which would leave every file
    // the program writes unreadable to itself
    umask(022);
    jsstart();
    emscripten_set_keydown_callback("#screen", nullptr, EM_TRUE, keydown);
    emscripten_set_mousedown_callback("#screen", nullptr, EM_TRUE, mouse);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, mouse);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, mouse);
    emscripten_set_wheel_callback("#screen", nullptr, EM_TRUE, wheel);
    wclosed = 0;
    shownblink = -1;
    scr.dirty = 1;
    lastyield = emscripten_get_now();
    askpresent();
    return 0;
}

void wstop() {
    emscripten_set_keydown_callback("#screen", nullptr, EM_TRUE, nullptr);
}

// A run tests for a key after every step; the thread goes back to the
// browser only every few milliseconds, which costs the steps next to nothing.
void wpoll() {
    askpresent(1);
    double now = emscripten_get_now();
    if (now - lastyield < yieldms) return;
    jsyield();
    lastyield = emscripten_get_now();
}

void wwait() {
    askpresent();
    // sleep until a key, or until the cursor is due to change its phase
    int timeout = -1;
    if (cursorshown()) {
        double now = emscripten_get_now();
        timeout = (int)(blinkms - (now - (long long)(now / blinkms) * blinkms)) + 1;
    }
    jswaitkey(timeout, 1);
    lastyield = emscripten_get_now();
    owedms = 0;  // the delays start afresh after a key wait
    askpresent();
}

// The delay between steps keeps the pace of the sum of the delays without
// a wake-up for each: the steps run on until they are a batch ahead of the
// clock, then the thread sleeps until the clock has caught up with them. A
// timer that wakes late is owed back by the next steps, which run at once.
// A debt of more than a second (a tab the browser has held back) is
// forgiven rather than caught up in a burst. As in the window, keys are
// served during the wait and an Esc typed ends it. Each wake-up costs the
// browser far more than the steps it runs, so in sight a run's steps go on
// until the next picture is due and the thread wakes about once a picture;
// a hidden page, which shows none, sleeps five times as long at a time.
static const double batchms = 10;         // how far the steps may run ahead
static const double hiddenbatchms = 50;  // the same while the page is hidden

void pwaitus(int32_t us) {
    if (us <= 0) return;
    owedms -= us / 1000.0;
    if (owedms > -batchms) return;
    int visible = jsvisible();
    if (!visible && owedms > -hiddenbatchms) return;
    if (visible && scr.mode && emscripten_get_now() - owedms < godue) return;
    double end = emscripten_get_now() - owedms;
    pescseen = 0;
    jsdelaying(1);
    while (!pescseen) {
        double left = end - emscripten_get_now();
        if (left <= 0) break;
        // a sleep that ends by the next picture's time leaves the picture to
        // the run, which shows it when due; a longer one to a frame
        askpresent(left <= goframems);
        jswaitkey((int)(left + 0.999), 0);
    }
    lastyield = emscripten_get_now();
    owedms = pescseen ? 0 : lastyield - end;
    if (owedms > 1000) owedms = 0;
    jsdelaying(0);
}

void pkeepfiles() { jskeep(); }

int pinbrowser() { return 1; }

// what closing the page would lose: the page asks first while any is set
EM_JS(void, jsunsaved, (int mask), { Module.kalvornstate.unsaved = mask; });

void punsaved(int what, int on) {
    static int mask;
    mask = on ? mask | what : mask & ~what;
    jsunsaved(mask);
}
