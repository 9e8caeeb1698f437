// Recording and files: the recording buffers and playback, the simulation
// files, snapshots and settings files. Every file lies in the current
// directory (filepath is empty).
#ifndef KALVORN_FILES_H
#define KALVORN_FILES_H

// A file that cannot be written or read, reported without ending the
// program: one BEL, the message (name the file and the reason, e.g. "cannot
// write X.SNP: No space left on device") on the top line during a run or on
// the error line of a setup page, and on stderr when no window is shown.
void fileerror(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// recording buffers
void initmemory();  // 3 x 503 blocks of numentry floats; "Out of Memory" ends the program (status 1)
void freememory();  // releases every block initmemory allocated
void storepos();    // records an entry when one is due
void findpos();     // loads entry dataentry into the particle table
float entry0time(); // when this run stored entry 0 (igt0 when it stored none)
int heldparticles(); // particles the buffers hold: nump kept within 0..502

// simulation files
// Each returns 0, or -1 after reporting the failure with fileerror: no
// file of the recording is replaced then, and no setting is changed.
int storeinitial();     // NAME.INT, then NAMEI.SET
int storesimulation();  // NAME.SIM, then all three put in place together
int loadsimulation();   // reads NAME.INT and NAME.SIM

// command-line mode: kalvorn --csv NAME [--out FILE]; returns the exit status
int csvmode(int argc, char** argv);

// snapshots
void snapshot();  // NAMEnn.SNP of the images on screen; a failure is reported, the run goes on

// settings files, named by filelocation
void savesettings();  // err 7 when it cannot be written, reported with fileerror
void loadsettings(int loadall);
// 1 for a time step a run can use and the files can carry: positive, finite,
// and not written by "%f" as 0.000000
int goodstep(double ts);

#endif
