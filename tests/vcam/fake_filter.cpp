// A filter library that refuses registration, to see how the console reports a failing export.
#include <windows.h>

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() { return E_ACCESSDENIED; }
