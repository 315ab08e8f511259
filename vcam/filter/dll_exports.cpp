// The COM server's entry points.
#include "class_factory.h"
#include "module_state.h"
#include "virtual_camera_ids.h"

#include <windows.h>
#include <objbase.h>

#include "com_guards.h"

using namespace platform::vcam;

// The library keeps nothing per thread: the notices of every thread of the host program that
// starts or ends are turned off.
extern "C" __declspec(dllexport) BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    module_state::set_module(module);
    DisableThreadLibraryCalls(module);
  }
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void **object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualGUID(clsid, CLSID_VIRTUAL_CAM_FILTER)) return CLASS_E_CLASSNOTAVAILABLE;
  // A failed query leaves the creation reference the only one, so the factory goes with it.
  auto factory = win_com::com_ptr<virtual_camera_class_factory>::attach(new virtual_camera_class_factory());
  return factory->QueryInterface(iid, object);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return module_state::can_unload() ? S_OK : S_FALSE;
}
