// Vistorra.exe: the camera application. It takes no command-line options of its own.
#include "app_main.h"

int main(int argc, char **argv) { return run_vistorra(argc, argv); }
