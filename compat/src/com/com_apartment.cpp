// Apartments: each thread enters one kind, single-threaded or multithreaded, and leaves it by as
// many CoUninitialize calls as it made successful CoInitializeEx calls.
#include "com/com_internal.h"

#include <atomic>

namespace {

enum class apartment { none, single, multi };

struct thread_state {
  apartment kind = apartment::none;
  int depth = 0;
};

thread_local thread_state state;
std::atomic<int> multithreaded_threads{0};
std::atomic<int> initialised_threads{0};

}  // namespace

namespace compat::com {

bool thread_may_call() { return state.kind != apartment::none || multithreaded_threads.load() > 0; }

}  // namespace compat::com

extern "C" HRESULT STDAPICALLTYPE CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved) return E_INVALIDARG;
  apartment wanted = (dwCoInit & COINIT_APARTMENTTHREADED) ? apartment::single : apartment::multi;
  if (state.kind != apartment::none) {
    if (state.kind != wanted) return RPC_E_CHANGED_MODE;
    ++state.depth;
    return S_FALSE;
  }
  state.kind = wanted;
  state.depth = 1;
  ++initialised_threads;
  if (wanted == apartment::multi) ++multithreaded_threads;
  return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE CoInitialize(LPVOID pvReserved) {
  return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

extern "C" void STDAPICALLTYPE CoUninitialize(void) {
  if (state.kind == apartment::none) return;
  if (--state.depth > 0) return;
  if (state.kind == apartment::multi) --multithreaded_threads;
  state.kind = apartment::none;
  if (--initialised_threads == 0) compat::com::free_unused_servers();
}
