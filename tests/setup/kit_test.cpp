// The screen kit: frame, function-key bar, line input, rounding, error line.
#include <cmath>
#include <cstring>

#include "setup/setup.h"
#include "testutil.h"

// Drives the screen kit without a display: each test sets globals and queues keys, calls one kit
// function or more, then reads the headless screen back through row(), fg() and bg(). Line input
// goes through edit(), which fills the shared buffer, queues the keys and places the cursor before
// liminput changes the buffer in place. The ending key and the error state come back in the
// globals com, skip, err and errl. Table tests that reuse these preset them for each case, since
// the fixture starts afresh per test and not per case.
class kit : public fresh {
protected:
    // Columns and rows count from 1 as on the screen, while the colour arrays count from 0 with
    // the row first.
    static int fg(int col, int row) { return scr.tfg[row - 1][col - 1]; }
    static int bg(int col, int row) { return scr.tbg[row - 1][col - 1]; }
    char text[32];
    // liminput on text at (col, row) with the given keys; returns the text
    std::string edit(const char* init, const std::string& script, int lim, int digok, int alpok, int buf,
                     int col = 20, int row = 5) {
        // The copy has no length check, so init and the text typed after it must fit 32 bytes with
        // the terminator.
        strcpy(text, init);
        keys(script);
        pgotoxy(col, row);
        liminput(text, lim, digok, alpok, buf);
        return text;
    }
};

TEST_F(kit, header) {
    IFprintheader();
    EXPECT_EQ(row(1).substr(0, 12), "KALVORN 3.2 ");
    EXPECT_EQ(row(2), std::string(80, '-'));
    EXPECT_EQ(row(21), std::string(80, '-'));
    EXPECT_EQ(row(22).substr(0, 9), "   Help: ");
    EXPECT_EQ(row(23).substr(0, 9), "  Error: ");
}

TEST_F(kit, functionbar) {
    struct tcase {
        int f[5];
        const char* text;
        int colours[5];  // of F1 .. F5 at columns 2, 14, 31, 43, 63
    };
    // The second argument picks both the F2 name and its colour: 0, 1 and 2 give Galaxies,
    // Particles and Properties in dark grey (8), and 3, 4 and 5 the same names in light grey (7).
    // For F1, 0 is a grey Check, 1 an active Check and 2 Run.
    const tcase cases[] = {
        {{0, 4, 1, 0, 0}, " F1 - Check  F2 - Particles   F3 - Exit   F4 - Retroproject   F5 - Catalog", {8, 7, 7, 8, 8}},
        {{1, 3, 1, 0, 0}, " F1 - Check  F2 - Galaxies    F3 - Exit   F4 - Retroproject   F5 - Catalog", {7, 7, 7, 8, 8}},
        {{2, 0, 1, 1, 1}, " F1 - Run    F2 - Galaxies    F3 - Exit   F4 - Retroproject   F5 - Catalog", {7, 8, 7, 7, 7}},
        {{0, 5, 0, 0, 0}, " F1 - Check  F2 - Properties  F3 - Exit   F4 - Retroproject   F5 - Catalog", {8, 7, 8, 8, 8}},
        {{1, 2, 1, 0, 0}, " F1 - Check  F2 - Properties  F3 - Exit   F4 - Retroproject   F5 - Catalog", {7, 8, 7, 8, 8}},
        {{1, 1, 1, 0, 0}, " F1 - Check  F2 - Particles   F3 - Exit   F4 - Retroproject   F5 - Catalog", {7, 8, 7, 8, 8}},
    };
    const int cols[5] = {2, 14, 31, 43, 63};
    for (const tcase& tc : cases) {
        pheadless();
        // Odd colours set beforehand show that printfunct picks its own and leaves 7 on 0 behind.
        ptextcolor(12);
        ptextback(5);
        printfunct(tc.f[0], tc.f[1], tc.f[2], tc.f[3], tc.f[4]);
        EXPECT_EQ(row(24).substr(0, 74), tc.text);
        for (int k = 0; k < 5; k++) {
            EXPECT_EQ(fg(cols[k], 24), tc.colours[k]) << "F" << k + 1 << " of " << tc.text;
            EXPECT_EQ(bg(cols[k], 24), 0);
        }
        EXPECT_EQ(scr.fg, 7);
        EXPECT_EQ(scr.bg, 0);
    }
    // values outside the tables write nothing at those places
    pheadless();
    // 3 and 6 are one past the highest values used above. F3 starts at column 31, so the 30
    // columns compared hold just the F1 and F2 places.
    printfunct(3, 6, 1, 0, 0);
    EXPECT_EQ(row(24).substr(0, 30), std::string(30, ' '));
}

TEST_F(kit, liminputediting) {
    ptextback(3);
    std::string t = edit("2.5", "\"7\" Enter", 10, 1, 0, 1);
    EXPECT_EQ(t, "2.57");
    // the field is cleared from one column before the text through lim + 1
    // more columns, and "_" follows the text
    EXPECT_EQ(row(5).substr(18, 14), " 2.57_        ");
    EXPECT_EQ(bg(19, 5), 3);
    EXPECT_EQ(bg(29, 5), 3);
    EXPECT_EQ(bg(30, 5), 3);  // the extra blank of buf
    // With lim 10 the cleared run is column 19 and 11 more, ending at 30, so 31 keeps the black
    // background.
    EXPECT_EQ(bg(31, 5), 0);
}

TEST_F(kit, liminputkeys) {
    struct tcase {
        const char* init;
        const char* script;
        int lim, digok, alpok;
        const char* text;
        int com, skip;
    };
    // com ends as the code of the last key read: 13 for Enter, 27 for Esc, otherwise the scan
    // code, such as 72 for Up. skip is 0 after Enter and 1 after another ending key. In the "abc"
    // case no key ends the input, so com is 99, the code of "c". With alpok, small letters are
    // stored as capitals, but a typed capital "Q" is ignored.
    const tcase cases[] = {
        {"2.5", "\"7\" Backspace Backspace Enter", 10, 1, 0, "2.", 13, 0},
        {"123456789", "\"ab0\" Enter", 10, 1, 0, "1234567890", 13, 0},  // letters but e ignored
        {"1234567890", "\"7\" Enter", 10, 1, 0, "1234567897", 13, 0},   // full: replaces the last
        {"", "Backspace \"E\" \"-e+.\" Esc", 10, 1, 0, "-e+.", 27, 1},
        {"2", "\"P\"", 10, 1, 0, "2", 80, 1},   // "P" counts as Down
        {"2", "\"3\" Up", 10, 1, 0, "23", 72, 1},
        {"2", "F7", 10, 1, 0, "2", 65, 1},
        {"", "\"abc\"", 6, 0, 1, "ABC", 99, 0},   // ends on no key: the script runs out
        {"", "\"x_9.-\" Enter", 6, 0, 1, "X_9", 13, 0},
        {"AB", "Left Right byte 200 \"Q\" Down", 6, 0, 1, "AB", 80, 1},
    };
    for (const tcase& tc : cases) {
        pheadless();
        // The F7 case leaves skip at 1 and the next one expects 0 without its input ever ending,
        // so a stale value must not carry over.
        skip = 0;
        com = 0;
        try {
            edit(tc.init, tc.script, tc.lim, tc.digok, tc.alpok, 1);
        } catch (const quitexit& q) {
            EXPECT_EQ(q.status, 3);  // still open when the keys ran out
        }
        // Compares the member and not edit's result, because edit returns nothing when quitexit is
        // thrown.
        EXPECT_STREQ(text, tc.text) << tc.script;
        EXPECT_EQ(com, tc.com) << tc.script;
        EXPECT_EQ(skip, tc.skip) << tc.script;
    }
}

TEST_F(kit, liminputfullshowsnomark) {
    edit("123456", "\"7\" Enter", 6, 1, 0, 0);
    // The text fills columns 20 to 25; column 26, where "_" would follow, stays blank.
    EXPECT_EQ(row(5).substr(18, 9), " 123457  ");
}

TEST_F(kit, fixrounding) {
    struct tcase {
        double in;
        int ndig;
        double out;
    };
    // Halves round away from zero: 2.25 gives 2.3 and -2.25 gives -2.3. 3.4e38 must come back
    // unchanged, although 1e5 times as much would exceed a float.
    const tcase cases[] = {
        {2.25, 1, 2.3}, {-2.24, 1, -2.2}, {-2.25, 1, -2.3}, {-0.04, 1, 0},  {2.5, 0, 3},
        {-2.5, 0, -3},  {-0.4, 0, 0},     {7, 0, 7},        {1.234565, 5, 1.23457}, {3.4e38, 5, 3.4e38},
    };
    for (const tcase& tc : cases) {
        double r = fix(tc.in, tc.ndig);
        EXPECT_DOUBLE_EQ(r, tc.out) << tc.in << " to " << tc.ndig;
        // The comparison above treats -0 and 0 as equal, so the sign needs its own check.
        EXPECT_FALSE(std::signbit(r) && r == 0) << "negative zero from " << tc.in;
    }
}

TEST_F(kit, errorline) {
    // 9 is a marker: error 0 blanks the message but must leave the selected field alone, while
    // error 16 moves it to 11.
    errl = 9;
    err = 0;
    pgotoxy(10, 23);
    pprintf("%s", std::string(60, 'x').c_str());
    printerrmsg();
    EXPECT_EQ(row(23).substr(9, 50), std::string(50, ' '));
    EXPECT_EQ(row(23).substr(59, 10), std::string(10, 'x'));  // only 50 columns cleared
    EXPECT_EQ(errl, 9);

    err = 16;
    printerrmsg();
    EXPECT_EQ(row(23).substr(9, 39), "16: number of particles exceeds limit  ");
    EXPECT_EQ(errl, 11);

    struct tcase {
        int code, field;
        const char* text;
    };
    const tcase cases[] = {
        {1, 1, "no file name"},
        {5, 0, "simulation not ready: change particles"},
        {7, 4, "settings file not found"},
        {13, 23, "outer ring within inner ring"},
        {18, 1, "galaxies have same location"},
        {24, 21, "model not applicable to massless galaxy"},
        {32, 30, "orbit decay:  increase velocity"},
    };
    for (const tcase& tc : cases) {
        char label[48];
        err = (int16_t)tc.code;
        // Starts at -1 because 0 is a real result here, expected for code 5.
        errl = -1;
        errmsg(label);
        EXPECT_STREQ(label, tc.text);
        EXPECT_EQ(errl, tc.field) << tc.code;
    }
}

// A file failure's text may run to column 80; the next text on the error
// line, a numbered message or another failure, clears all of it.
TEST_F(kit, errorlinetextsthroughcolumn80) {
    IFprintheader();
    // 24 characters and 60 more make 84, but columns 10 to 80 hold 71, so the last 13 are cut off.
    std::string longtext = "cannot read ABCDEF.SIM: " + std::string(60, 'y');
    IFerrline(longtext.c_str());
    EXPECT_EQ(row(23).substr(9), longtext.substr(0, 71));
    err = 7;
    // Text put there by pprintf survives beyond column 59, as the errorline test shows; text from
    // IFerrline must be cleared to column 80.
    printerrmsg();
    EXPECT_EQ(row(23).substr(9), "7: settings file not found" + std::string(71 - 26, ' '));
    IFerrline(longtext.c_str());
    IFerrline("short");
    EXPECT_EQ(row(23).substr(9), "short" + std::string(66, ' '));
    EXPECT_EQ(row(23).substr(0, 9), "  Error: ");
}
