// The program's entry of a framework application: the framework's start, whose code is the exit
// code. A program that has its own main() (a test) does not take this object from the library.
#include <afxwin.h>

int main() { return AfxWinMain(); }
