// What the files of the platform layer share among themselves and nobody
// else needs: the font, the back-end switch and the window's entry points.
#ifndef KALVORN_PLATFORM_INTERNAL_H
#define KALVORN_PLATFORM_INTERNAL_H

#include <cstdint>

// 8 x 16 glyphs indexed by character byte; a set bit (MSB left) is ink
extern const unsigned char pfont[256][16];

// the back end that shows the screen and feeds the keyboard
enum { BACKHEADLESS = 0, BACKWINDOW = 1 };
extern int pbackend;

// RGB picture of the screen as it is shown: 640 x 400 in text mode, 640 x 480
// in graphics mode; out receives w * h pixels of 0xRRGGBB. prender shows the
// picture beneath the screen where it shows (underlay.cpp), prenderbare the
// screen alone.
void prender(uint32_t* out, int* w, int* h, int withcursor);
void prenderbare(uint32_t* out, int* w, int* h, int withcursor);
void pcompose(uint32_t* out);  // the picture beneath a graphics screen rendered into out
uint32_t ptextrgb(int c);  // colour of text attribute c 0-15

// key queue, filled by the window back end (or the browser's)
void pqpush(int byte);
extern int pescseen;            // pqpush queued an Esc (a timed wait clears it and ends early when set)
int pqempty();
void pdragstart();             // a left-button drag begins
void pdragby(int dx, int dy);  // it moves by dx, dy screen pixels
void pdropmouse();             // drops the keys the mouse typed that still wait
// the scan code an Alt combination with the key of character c (a lower-case
// letter, a digit, "-" or "=") delivers after its zero byte; 0 for others,
// which give their usual bytes with Alt; Alt with F1-F10 gives 104-113
int paltcode(int c);

// the native back ends' waits (native.cpp): CLOCK_MONOTONIC in
// nanoseconds; a sleep to a time on it; the time a wait of us microseconds
// starting now ends, less what the wait before it overran; and the end of
// that wait (cut 1 when an Esc cut it short); time spent between waits
// that the next waits make up (the window's presents)
int64_t pmonons();
void psleepuntil(int64_t end);
int64_t pwaitend(int32_t us);
void pwaitdone(int64_t end, int cut);
void pwaitowe(int64_t ns);

// the window back end (window.cpp); the browser build has the same entry
// points for its canvas (web.cpp) and counts as the window
int wstart(int scale);   // 0 when the window is open; otherwise prints why, returns 1
void wpoll();            // handles waiting events, presents a changed picture when due; never waits
void wwait();            // sleeps until an event arrives (or a present is due), handles it
void wwaitus(int32_t us);  // waits us microseconds serving the window; an Esc typed ends it early
void wstop();
extern int wclosed;      // the window was closed (set by event handling)
// the largest whole scale (at most 16) whose window with a frame of
// framew x frameh fits an area of areaw x areah, at least 1; want (> 0) when
// it fits
int wfitscale(int areaw, int areah, int framew, int frameh, int want);
extern void (*wpresenthook)();  // test hook: called inside every present
extern long wpresents;          // presents made so far

#endif
