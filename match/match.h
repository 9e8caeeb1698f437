// Matching a picture of a real pair: target files, the picture readers
// (PNG, JPEG, FITS), the placement of the picture beneath the run screen,
// the match score, and targets made from models (--make-target).
//
// One target is held at a time, as program-wide state of this room: its
// picture, its two nuclei and the grids the score compares with.
//
// A target file NAME.TGT holds "key: value" lines ("#" starts a comment):
//   image:     the picture, a file in the target's folder (or below it)
//   nucleus1:  X Y  pixel position of galaxy 1's nucleus in the picture
//   nucleus2:  X Y  the same for galaxy 2
//   title:     optional, a name for the pair
//   source:    optional, where the picture comes from
//   sky:       optional, the background level in the picture's own units
//              (0-255 for PNG and JPEG, the data values for FITS); the
//              median of the picture when missing
//   stretch:   optional, k > 0: the grey levels g above the sky are
//              255 (1 - exp(-k light)), as --make-target writes them; the
//              score reads the light back through it
// Other keys are ignored (left for other uses).
// Positions count from (0, 0) at the top left corner of the top left
// pixel, x to the right and y down, as the picture is shown; a FITS image
// is shown with its first row at the bottom.
#ifndef KALVORN_MATCH_H
#define KALVORN_MATCH_H

#include <cstddef>
#include <cstdint>
#include <vector>

#define MAXPICTURE (64L * 1024 * 1024)  // largest picture read, in pixels (64 megapixels)

// ---- pictures ----
// A picture read from a file: w x h pixels, row 0 at the top. lum is the
// light used by the score (PNG and JPEG: the mean of the three channels,
// 0-255; FITS: the data values); rgb is what is shown, 0xRRGGBB.
struct matchpic {
    int w = 0, h = 0;
    std::vector<float> lum;
    std::vector<uint32_t> rgb;
};
// Reads a PNG, JPEG or FITS file, told apart by their first bytes. sky is
// the FITS stretch's low end (NaN: the median). 0, or -1 with the reason
// in why; pictures over MAXPICTURE pixels, truncated or malformed files are
// refused.
int readpicture(const char* path, double sky, matchpic* out, char* why, size_t n);

// ---- the target held ----
// Loads a target file, or a picture alone (a .PNG, .JPG, .JPEG, .FIT, .FITS
// or .FTS file, any case) whose nuclei are marked later with "x". 0, or -1
// with the reason in matchfault(); a target that cannot be loaded leaves
// the one held before.
int loadtarget(const char* path);
// The same with the picture given (the browser decodes PNG and JPEG itself)
// instead of read from the image file, which must still be there; for a
// picture alone, path names its file. The picture is taken (moved from).
int loadtargetgiven(const char* path, matchpic* given);
void droptarget();
const char* matchfault();
int targetheld();   // 1 when a picture is held
int targetnuclei(); // 1 when its two nuclei are known (the score can run)
// what the held target says; nullptr / zero when none is held
const char* targetfile();   // the .TGT file (empty for a picture alone)
const char* targetimage();  // the picture's file
const char* targettitle();
int targetwidth();
int targetheight();
void targetnucleus(int k, double* px, double* py);  // k = 1 or 2
double targetsky();
// Sets the nuclei of the held picture (picture pixels) and rebuilds what
// the score compares with; -1 (nothing changed) when they are outside the
// picture or closer than one pixel.
int setnuclei(double x1, double y1, double x2, double y2);
// Writes the held target as a .TGT file (never outside the current
// directory); 0, or -1 with the reason in matchfault().
int writetarget(const char* path);

// Fills the compact sources (field stars, small unrelated objects) of a
// picture's light lum, w x h with background level sky, that lie far from
// the nuclei (picture pixels) with the light about them; returns how many.
// The score reads a real picture's light through it, never a made one's
// (a target whose source is "made by kalvorn --make-target").
int maskstars(std::vector<float>& lum, int w, int h, double sky, double n1x, double n1y, double n2x, double n2y);

// ---- the match score ----
// How well particles seen from a view match the held target, from 0 to 1.
// px, py: the projected positions of n particles in any units, axes as the
// picture's (x right, y down, e.g. screen pixels); nuc1 and nuc2 are the
// indices (into px, py) of the particles that are the nuclei of galaxy 1
// and galaxy 2. The similarity transform (scale, rotation, shift) that puts
// them on the picture's nuclei takes every particle into the picture;
// there the particles' density and the picture's light above its sky are
// compared on grids of 64, 32 and 16 cells a side over the region of the
// pair and of 32 and 16 cells over a window about each nucleus (so each
// disk's outline and arcs are seen at a finer scale than the tails), both
// smoothed, as shares eased and raised to the power 1/4 (so faint tails and
// outlines count nearly as much as bright centres), by the sum of the
// smaller share over the sum of the larger one; the seven grids averaged
// and multiplied by the fraction of particles inside the region. The README gives the
// formula. 0 when no target with nuclei is held, n < 2, or the two nuclei
// coincide. It reads nothing but its arguments and the target, and costs
// about 15 us for 502 particles.
double matchpoints(const float* px, const float* py, int n, int nuc1, int nuc2);
// The projection of particles 1..nump through the view angles rota, rotb,
// rotc (degrees; the rotation of the run screen), about the origin and
// without zoom: particle p goes to px[p - 1], py[p - 1]. So
// matchpoints(px, py, nump, pnucleus1 - 1, pnucleus2 - 1) scores a view.
void matchproject(float rota, float rotb, float rotc, float* px, float* py);
// The score of the run screen's current view of the particle table; 0
// without nuclei.
double matchscreen();

// ---- the picture beneath the run screen ----
// Which way it shows is picshow (engine/state.h): 0 off, 1 dim, 2 full.
// While it shows, the score ("match: 0.951") fills the right end of row 30,
// so a key hint or a preset's pause line on that row leaves it readable.
#define SCOREROW 30
#define SCOREWIDTH 12
#define SCORECOL (80 - SCOREWIDTH + 1)
void matchframe();       // after every drawn frame: the placement, and the score
void matchkey(int key);  // "b" (off / dim / full) and "x" (mark the nuclei with two clicks)

// ---- targets made from models ----
// kalvorn --make-target FILE.SET --at T [--view A,B,C[,ZOOM]] [--size W,H]
// [--noise S] [--out NAME]: the exit status (0 written, 1 failed, 2 bad
// arguments).
int maketargetmode(int argc, char** argv);

#endif
