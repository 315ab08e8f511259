// The camera application's start-up and run, from the platform layer to the end of the event
// loop. main() calls it; tests run it in a child process.
#pragma once

// argc/argv go only to the QApplication. Returns the process's exit code.
int run_vistorra(int argc, char **argv);
