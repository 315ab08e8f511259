// COM task memory: the allocator whose blocks cross module boundaries (strings and arrays one
// module allocates and another frees).
#include <objbase.h>

#include <cstdlib>

extern "C" LPVOID STDAPICALLTYPE CoTaskMemAlloc(SIZE_T cb) { return malloc(cb ? cb : 1); }

extern "C" LPVOID STDAPICALLTYPE CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (pv && cb == 0) {
    free(pv);
    return nullptr;
  }
  return realloc(pv, cb ? cb : 1);
}

extern "C" void STDAPICALLTYPE CoTaskMemFree(LPVOID pv) { free(pv); }
