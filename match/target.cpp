// The target held: its file, its picture and its nuclei; reading and
// writing target files.
#include <sys/stat.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/safefile.h"
#include "match/match.h"

// Holds one target at a time in tgt and feeds its light to the score's grids. A load fills a
// separate held step by step (text keys, picture, sky level, undoing of the stretch, grids) and
// moves it into tgt at the end; nuclei marked later rebuild the grids from the picture already
// held. Functions that can fail return -1 and leave their reason in fault, which matchfault hands
// out.
int buildgrids(const float* lum, int w, int h, double sky, double n1x, double n1y, double n2x, double n2y);
void dropgrids();
void placepicture();  // the picture handed to the screen anew (overlay.cpp)

// buildfor compares a target's source with this text exactly, so changing it makes target files
// already written with it count as real pictures, whose stars are filled.
#define MADESOURCE "made by kalvorn --make-target"  // the source line of a target made from a model

namespace {

// While nuclei is 0 the values in n mean nothing and no grids are built from this picture.
struct held {
    int on = 0, nuclei = 0;
    std::string file, image, title, source;
    double n[2][2] = {{0, 0}, {0, 0}};
    // In the picture's own grey levels at first; 0 once a stretch is undone, as the light then
    // counts from the sky.
    double sky = 0;
    int skygiven = 0;
    double stretch = 0;  // grey = 255 (1 - exp(-stretch light)) above the sky, when given
    matchpic pic;
    // the light the score reads: a real picture's with its field stars
    // filled (for the nuclei it was built for); empty when it is pic.lum
    std::vector<float> light;
};
held tgt;
char fault[512];

// Returns -1 so a caller can report and leave in one statement. Each call overwrites the last
// reason, and one longer than the buffer is cut.
__attribute__((format(printf, 1, 2))) int fail(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(fault, sizeof fault, fmt, ap);
    va_end(ap);
    return -1;
}

// Case is ignored, so .PNG counts as .png. The length test comes first because s + a - b would
// point before s for a shorter name.
int endswith(const char* s, const char* suffix) {
    size_t a = strlen(s), b = strlen(suffix);
    return a >= b && !strcasecmp(s + a - b, suffix);
}

int ispicture(const char* path) {
    return endswith(path, ".png") || endswith(path, ".jpg") || endswith(path, ".jpeg") || endswith(path, ".fit") ||
           endswith(path, ".fits") || endswith(path, ".fts");
}

// The slash is kept so that an image name can be appended directly: "a/b.txt" gives "a/", and a
// bare "b.txt" gives an empty string.
std::string folderof(const std::string& path) {
    size_t s = path.rfind('/');
    return s == std::string::npos ? std::string() : path.substr(0, s + 1);
}

// a number or two from a value, nothing else after them
int numbers(const char* v, int k, double* out) {
    const char* p = v;
    for (int i = 0; i < k; i++) {
        char* end = nullptr;
        // strtod reports overflow through errno but does not clear it, so an old error would
        // otherwise refuse a good number.
        errno = 0;
        out[i] = strtod(p, &end);
        // No characters consumed means no number here: "12,34" read as two numbers gives 12, then
        // stops at the comma and fails.
        if (end == p || errno != 0 || !std::isfinite(out[i])) return 0;
        p = end;
    }
    while (*p == ' ' || *p == '\t') p++;
    return *p == 0;
}

// 1 when an image named in a target lies in the target's folder or below it
int insidefolder(const std::string& folder, const std::string& name) {
    if (name.empty() || name[0] == '/') return 0;
    // realpath resolves ".." and symbolic links, so a link in the folder that leads out of it is
    // refused. It gives null for a file that does not exist, which is refused too.
    char* base = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    char* img = realpath((folder + name).c_str(), nullptr);
    // The character after the common prefix must be a slash, or /data/ab would pass as lying in
    // /data. The root folder is a case of its own, since its path already ends in the slash.
    int ok = base && img && !strncmp(img, base, strlen(base)) &&
             (img[strlen(base)] == '/' || (strlen(base) == 1 && base[0] == '/'));
    free(base);
    free(img);
    return ok;
}

int checknuclei(const matchpic& pic, const double n[2][2]) {
    for (int k = 0; k < 2; k++)
        if (!(n[k][0] >= 0 && n[k][0] <= pic.w && n[k][1] >= 0 && n[k][1] <= pic.h))
            return fail("nucleus%d (%g %g) lies outside the picture of %d x %d pixels", k + 1, n[k][0], n[k][1], pic.w,
                        pic.h);
    // buildgrids also refuses nuclei less than a pixel apart, but its callers would report that as
    // missing light.
    if (std::hypot(n[1][0] - n[0][0], n[1][1] - n[0][1]) < 1)
        return fail("nucleus1 and nucleus2 lie on the same pixel");
    return 0;
}

// The grids of the score built for a target's picture and nuclei: a real
// picture's field stars filled first, a made one's light as it is. 0, or
// -1 when there is no light above the sky.
int buildfor(held& t, double x1, double y1, double x2, double y2) {
    t.light.clear();
    if (t.source != MADESOURCE) {
        // The stars are filled in a copy, because which sources count as far from the nuclei
        // changes with the nuclei and pic.lum must still be whole for the next call.
        t.light = t.pic.lum;
        if (maskstars(t.light, t.pic.w, t.pic.h, t.sky, x1, y1, x2, y2) == 0) t.light.clear();
    }
    const float* lum = t.light.empty() ? t.pic.lum.data() : t.light.data();
    // The grids keep their own smoothed shares and no pointer to lum, so t may be moved or its
    // light replaced afterwards.
    return buildgrids(lum, t.pic.w, t.pic.h, t.sky, x1, y1, x2, y2);
}

}  // namespace

const char* matchfault() { return fault; }
int targetheld() { return tgt.on; }
int targetnuclei() { return tgt.on && tgt.nuclei; }
// The text belongs to tgt, so a pointer got here must not be kept across a load, a drop or a
// write. A picture loaded alone gives an empty string, not null.
const char* targetfile() { return tgt.on ? tgt.file.c_str() : nullptr; }
const char* targetimage() { return tgt.on ? tgt.image.c_str() : nullptr; }
const char* targettitle() { return tgt.on ? tgt.title.c_str() : nullptr; }
int targetwidth() { return tgt.on ? tgt.pic.w : 0; }
int targetheight() { return tgt.on ? tgt.pic.h : 0; }
double targetsky() { return tgt.on ? tgt.sky : 0; }
void targetnucleus(int k, double* px, double* py) {
    // Any k other than 2 means the first nucleus.
    int i = k == 2 ? 1 : 0;
    *px = tgt.on ? tgt.n[i][0] : 0;
    *py = tgt.on ? tgt.n[i][1] : 0;
}
const matchpic* targetpicture() { return tgt.on ? &tgt.pic : nullptr; }

void droptarget() {
    tgt = held();
    dropgrids();
    placepicture();
}

int loadtarget(const char* path) { return loadtargetgiven(path, nullptr); }

// A given picture replaces reading the image from disk and is moved out of the caller's object,
// even if a later check fails. Errors in the target file's text leave tgt and the grids untouched.
int loadtargetgiven(const char* path, matchpic* given) {
    fault[0] = 0;
    held next;
    char why[256];
    if (ispicture(path)) {
        // a picture alone: its nuclei are marked on the screen
        next.image = path;
        next.sky = NAN;
        if (given)
            next.pic = std::move(*given);
        else if (readpicture(path, NAN, &next.pic, why, sizeof why))
            return fail("%s: %s", path, why);
    } else {
        const char* reason = nullptr;
        FILE* f = ropen(path, &reason);
        if (!f) return fail("cannot read %s: %s", path, reason);
        next.file = path;
        int have[2] = {0, 0}, line = 0;
        char buf[1024];
        std::string image;
        while (fgets(buf, sizeof buf, f)) {
            line++;
            size_t len = strlen(buf);
            // A full buffer without a newline means the line goes on; its rest would otherwise be
            // read as a line of its own. The limit is 1022 characters and the newline.
            if (len == sizeof buf - 1 && buf[len - 1] != '\n') {
                fclose(f);
                return fail("%s: line %d is too long", path, line);
            }
            while (len > 0 && isspace((unsigned char)buf[len - 1])) buf[--len] = 0;
            const char* p = buf;
            while (*p == ' ' || *p == '\t') p++;
            if (*p == 0 || *p == '#') continue;
            // The first colon splits the line, so a title may hold further colons.
            const char* colon = strchr(p, ':');
            if (!colon) {
                fclose(f);
                return fail("%s: line %d is no \"key: value\" line", path, line);
            }
            std::string key(p, colon);
            while (!key.empty() && isspace((unsigned char)key.back())) key.pop_back();
            const char* v = colon + 1;
            while (*v == ' ' || *v == '\t') v++;
            double num[2];
            if (key == "image") {
                image = v;
            } else if (key == "nucleus1" || key == "nucleus2") {
                int k = key == "nucleus2";
                if (!numbers(v, 2, num)) {
                    fclose(f);
                    return fail("%s: line %d: %s needs two numbers, X Y", path, line, key.c_str());
                }
                next.n[k][0] = num[0], next.n[k][1] = num[1];
                // Noted apart from the values because 0 0 is a valid position. A repeated key
                // overwrites the earlier one.
                have[k] = 1;
            } else if (key == "title") {
                next.title = v;
            } else if (key == "source") {
                next.source = v;
            } else if (key == "stretch") {
                if (!numbers(v, 1, num) || !(num[0] > 0 && num[0] < 1e6)) {
                    fclose(f);
                    return fail("%s: line %d: stretch needs a positive number", path, line);
                }
                next.stretch = num[0];
            } else if (key == "sky") {
                if (!numbers(v, 1, num)) {
                    fclose(f);
                    return fail("%s: line %d: sky needs a number", path, line);
                }
                next.sky = num[0];
                next.skygiven = 1;
            }
            // other keys are left for other uses (the fitter's ranges)
        }
        fclose(f);
        if (image.empty()) return fail("%s: the key image is missing", path);
        if (!have[0] || !have[1]) return fail("%s: the key nucleus%d is missing", path, have[0] ? 2 : 1);
        std::string folder = folderof(path);
        if (!insidefolder(folder, image))
            return fail("%s: the image %s is not a file in the target's folder", path, image.c_str());
        next.image = folder + image;
        if (given)
            next.pic = std::move(*given);
        else if (readpicture(next.image.c_str(), next.skygiven ? next.sky : NAN, &next.pic, why, sizeof why))
            return fail("%s: %s", next.image.c_str(), why);
        if (checknuclei(next.pic, next.n)) {
            // Copied first because fail writes into fault, and formatting a buffer into itself is
            // undefined.
            std::string m = fault;
            return fail("%s: %s", path, m.c_str());
        }
        next.nuclei = 1;
    }
    if (!next.skygiven) {
        // the median of the picture
        std::vector<float> s;
        // Keeps the sample to a million pixels at most: 3000000 pixels give a step of 4 and 750000
        // samples.
        size_t n = next.pic.lum.size(), step = n / 1000000 + 1;
        for (size_t i = 0; i < n; i += step) s.push_back(next.pic.lum[i]);
        std::nth_element(s.begin(), s.begin() + (long)(s.size() / 2), s.end());
        next.sky = s.empty() ? 0 : s[s.size() / 2];
    }
    if (next.stretch > 0) {
        // the light back from the grey levels of a picture that saturates
        // softly; below the sky, as the slope at the sky
        double top = 255 - next.sky;
        if (top > 1)
            for (float& v : next.pic.lum) {
                // With sky 55, top is 200; grey 155 gives u = 0.5 and light 0.693 / stretch. The
                // cap at 0.998 keeps the logarithm finite for white pixels, whose light becomes
                // about 6.21 / stretch.
                double u = (v - next.sky) / top;
                v = (float)((u <= 0 ? u : -std::log(1 - std::min(u, 0.998))) / next.stretch);
            }
        next.sky = 0;
    }
    // Must follow the sky and stretch steps, since the grids are built from the final light and
    // sky level.
    if (next.nuclei && buildfor(next, next.n[0][0], next.n[0][1], next.n[1][0], next.n[1][1]))
        return fail("%s: the picture shows no light above its sky level %g", path, next.sky);
    next.on = 1;
    tgt = std::move(next);
    placepicture();
    return 0;
}

int setnuclei(double x1, double y1, double x2, double y2) {
    if (!tgt.on) return fail("no picture is shown");
    double n[2][2] = {{x1, y1}, {x2, y2}};
    if (checknuclei(tgt.pic, n)) return -1;
    // The new positions go in as arguments while tgt.n still holds the old ones, so a failure can
    // rebuild the former grids from them.
    if (buildfor(tgt, x1, y1, x2, y2)) {
        // the target held before stays as it was
        if (tgt.nuclei) buildfor(tgt, tgt.n[0][0], tgt.n[0][1], tgt.n[1][0], tgt.n[1][1]);
        return fail("the picture shows no light above its sky level %g there", tgt.sky);
    }
    memcpy(tgt.n, n, sizeof n);
    tgt.nuclei = 1;
    return 0;
}

int writetarget(const char* path) {
    if (!tgt.on || !tgt.nuclei) return fail("no target with nuclei is held");
    if (!safename(path)) return fail("%s: a target is written in the current directory only", path);
    // the image must be named from the current directory, inside it
    std::string image = tgt.image;
    // insidefolder would accept the name with "./" as well; dropping it keeps the written name
    // plain.
    if (image.compare(0, 2, "./") == 0) image = image.substr(2);
    if (!insidefolder("", image))
        return fail("%s lies outside the current directory: the target could not name it", tgt.image.c_str());
    FILE* f = wopen(path);
    if (!f) return fail("cannot write %s: %s", path, strerror(errno));
    fprintf(f, "image: %s\n", image.c_str());
    fprintf(f, "nucleus1: %.2f %.2f\n", tgt.n[0][0], tgt.n[0][1]);
    fprintf(f, "nucleus2: %.2f %.2f\n", tgt.n[1][0], tgt.n[1][1]);
    if (!tgt.title.empty()) fprintf(f, "title: %s\n", tgt.title.c_str());
    // Written back so that a made picture is recognised on reloading and its light again left
    // unfilled.
    if (!tgt.source.empty()) fprintf(f, "source: %s\n", tgt.source.c_str());
    if (tgt.skygiven) fprintf(f, "sky: %g\n", tgt.sky);
    if (tgt.stretch > 0) fprintf(f, "stretch: %g\n", tgt.stretch);
    if (wclose(f)) return fail("cannot write %s: %s", path, strerror(errno));
    // Set after a successful close, so a failed write leaves the former file name in place.
    tgt.file = path;
    return 0;
}
