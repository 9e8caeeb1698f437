// Recording and files: the recording buffers and playback, the simulation
// files, snapshots and settings files. Every file lies in the current
// directory (filepath is empty).
#ifndef KALVORN_FILES_H
#define KALVORN_FILES_H

// recording buffers
void initmemory();  // 3 x 503 blocks of numentry floats; "Out of Memory" ends the program
void freememory();  // releases every block initmemory allocated
void storepos();    // records an entry when one is due
void findpos();     // loads entry dataentry into the particle table
float entry0time(); // when this run stored entry 0 (igt0 when it stored none)
int heldparticles(); // particles the buffers hold: nump kept within 0..502

// simulation files
void storeinitial();     // NAME.INT, then NAMEI.SET
void storesimulation();  // NAME.SIM
void loadsimulation();   // reads NAME.INT and NAME.SIM

// command-line mode: kalvorn --csv NAME [--out FILE]; returns the exit status
int csvmode(int argc, char** argv);

// snapshots
void snapshot();  // NAMEnn.SNP of the images on screen

// settings files, named by filelocation
void savesettings();
void loadsettings(int loadall);

#endif
