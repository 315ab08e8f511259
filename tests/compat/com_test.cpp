// COM: apartments, creation through a registered in-process server, built-in classes, task
// memory, BSTR and VARIANT.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <compat/com_classes.h>
#include <compat/compat.h>
#include <compat/guid_text.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "child_process.h"

namespace {

// The fixture server's class, and one that nobody serves.
const CLSID server_clsid = {0x5B0E3F8A, 0x2C1D, 0x4E6F, {0x9A, 0x7B, 0x1C, 0x2D, 0x3E, 0x4F, 0x5A, 0x6B}};
// Two tests still register this class under the fixture's server, so a lookup passes the registry,
// reaches the module and is turned away there with CLASS_E_CLASSNOTAVAILABLE.
const CLSID other_clsid = {0x0D5C3B2A, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// Runs a body on a thread of its own, so that its apartment starts and ends with the thread.
void on_new_thread(const std::function<void()> &body) { std::thread(body).join(); }

// The path is joined the host's way and then converted, because it ends up in the registry, where
// a server path has the platform's form.
std::string fixture_path(const char *file) {
  return compat::platform_path(test_support::program_folder() + "/" + file);
}

// Registers a class the way a server's DllRegisterServer does (here in the user's classes).
void register_class(const CLSID &clsid, const std::string *server_path) {
  std::string key = "CLSID\\" + compat::guid_to_text(clsid) + "\\InprocServer32";
  HKEY handle = nullptr;
  // A failed ASSERT returns from this helper alone; the calling test carries on with its next
  // statement.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  // With a null path the key exists but has no default value, which is the "no server path" case
  // of the failure table.
  if (server_path) {
    // The null value name writes the key's default value, and the size counts the closing zero, as
    // REG_SZ data should.
    ASSERT_EQ(RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(server_path->c_str()),
                             static_cast<DWORD>(server_path->size() + 1)),
              ERROR_SUCCESS);
  }
  RegCloseKey(handle);
}

// Returns -1 when the module is not loaded or lacks the export. An expected 0 therefore says two
// things: nothing is alive and the server is still loaded. The count includes class factories as
// well as objects.
long live_server_objects() {
  HMODULE module = GetModuleHandleA("com_server.dll");
  if (!module) return -1;
  auto count = reinterpret_cast<long (*)()>(GetProcAddress(module, "com_server_live_objects"));
  return count ? count() : -1;
}

bool server_loaded() { return GetModuleHandleA("com_server.dll") != nullptr; }

// Flags for two CoInitializeEx calls in a row on one thread, and what the second must answer. The
// first is expected to give S_OK in each row.
struct apartment_row {
  DWORD first;
  DWORD second;
  HRESULT second_result;
};

TEST(com_apartments, answer_as_the_platform_does_and_balance_their_uninitialise) {
  const apartment_row rows[] = {
      {COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED, S_FALSE},
      {COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE, COINIT_APARTMENTTHREADED, S_FALSE},
      {COINIT_MULTITHREADED, COINIT_MULTITHREADED, S_FALSE},
      {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED, RPC_E_CHANGED_MODE},
      {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE},
  };
  for (const apartment_row &row : rows) {
    on_new_thread([&] {
      // The kind opposite to the first call's. COINIT_MULTITHREADED is zero and cannot be tested
      // for, so the apartment-threaded bit decides; the row that adds COINIT_DISABLE_OLE1DDE still
      // has that bit and gets COINIT_MULTITHREADED.
      DWORD other = (row.first & COINIT_APARTMENTTHREADED) ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
      EXPECT_EQ(CoInitializeEx(nullptr, row.first), S_OK);
      EXPECT_EQ(CoInitializeEx(nullptr, row.second), row.second_result);
      // S_FALSE is a success and owes a CoUninitialize of its own. RPC_E_CHANGED_MODE is a failure
      // and owes none, so those rows go straight to the single call below.
      if (SUCCEEDED(row.second_result)) {
        CoUninitialize();  // one of two: the thread is still inside
        // The refusal shows that the first CoUninitialize did not leave the apartment. Being a
        // failure, this call adds nothing to balance.
        EXPECT_EQ(CoInitializeEx(nullptr, other), RPC_E_CHANGED_MODE);
      }
      CoUninitialize();
      // Out of the apartment: another kind may be entered now.
      EXPECT_EQ(CoInitializeEx(nullptr, other), S_OK);
      CoUninitialize();
      CoUninitialize();  // one too many does no harm
    });
  }
  // CoInitialize takes no flags and enters a single-threaded apartment, hence the refusal of the
  // multithreaded one.
  on_new_thread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    int reserved = 0;
    // The first parameter is reserved and must be null. The thread has left its apartment by now,
    // so the pointer is the sole reason for this failure.
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
  });
}

TEST(com_apartments, creation_needs_an_apartment_or_a_multithreaded_one_in_the_process) {
  std::string server = fixture_path("com_server.dll");
  register_class(server_clsid, &server);
  on_new_thread([] {
    // A non-null start value: finding null afterwards proves that the failing call wrote the
    // pointer.
    IUnknown *object = reinterpret_cast<IUnknown *>(1);
    EXPECT_EQ(
        CoCreateInstance(server_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&object)),
        CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
  });
  // While this thread holds the multithreaded apartment, every thread of the process is in it.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // This thread does not call CoInitializeEx itself; the creation succeeds through the apartment
  // held by the main thread, which waits in join until the body ends.
  on_new_thread([] {
    IUnknown *object = nullptr;
    ASSERT_EQ(CoCreateInstance(server_clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void **>(&object)),
              S_OK);
    object->Release();
  });
  CoUninitialize();
}

TEST(com_create, makes_objects_from_the_registered_server_and_unloads_it_when_unused) {
  std::string server = fixture_path("com_server.dll");
  register_class(server_clsid, &server);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  IPersist *first = nullptr, *second = nullptr;
  // IPersist is asked for because its GetClassID lets the object itself say which class it belongs
  // to.
  ASSERT_EQ(
      CoCreateInstance(server_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist, reinterpret_cast<void **>(&first)),
      S_OK);
  ASSERT_EQ(
      CoCreateInstance(server_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist, reinterpret_cast<void **>(&second)),
      S_OK);
  CLSID reported{};
  ASSERT_EQ(first->GetClassID(&reported), S_OK);
  EXPECT_TRUE(IsEqualGUID(reported, server_clsid));
  // Two creations must give two separate objects; a shared one would also spoil the counts below.
  EXPECT_NE(first, second);
  EXPECT_EQ(live_server_objects(), 2);  // the factories are gone again
  first->Release();
  EXPECT_EQ(live_server_objects(), 1);

  // An object still alive keeps its server loaded past the end of COM.
  CoUninitialize();
  EXPECT_TRUE(server_loaded());
  second->Release();
  // Zero and not -1: releasing the last object does not unload the module at once. It is gone
  // after COM has been entered and left once more.
  EXPECT_EQ(live_server_objects(), 0);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  CoUninitialize();
  EXPECT_FALSE(server_loaded());
}

TEST(com_create, class_object_is_the_servers_factory) {
  std::string server = fixture_path("com_server.dll");
  register_class(server_clsid, &server);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  IClassFactory *factory = nullptr;
  ASSERT_EQ(CoGetClassObject(server_clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void **>(&factory)),
            S_OK);
  IUnknown *outer = factory;  // any object will do as a would-be aggregate
  // As elsewhere, a non-null start value shows that the failing call clears the pointer.
  IUnknown *object = reinterpret_cast<IUnknown *>(1);
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void **>(&object)), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  // The one live object is the factory itself; the refused aggregation left nothing behind.
  EXPECT_EQ(live_server_objects(), 1);
  factory->Release();
  // The module stays loaded with nothing alive in it, otherwise the answer would be -1.
  EXPECT_EQ(live_server_objects(), 0);
  CoUninitialize();
}

TEST(com_create, failures_name_their_cause_and_leave_nothing_behind) {
  std::string server = fixture_path("com_server.dll");
  std::string missing = fixture_path("no_such_server.dll");
  std::string not_a_server = fixture_path("sample_module.dll");
  // These three differ in their last byte alone, so a lookup that compared less than the whole
  // identifier would mix up their rows.
  const CLSID missing_clsid = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  const CLSID plain_clsid = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
  const CLSID empty_clsid = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 10}};
  register_class(server_clsid, &server);
  register_class(other_clsid, &server);  // registered, but the server does not serve it
  register_class(missing_clsid, &missing);
  register_class(plain_clsid, &not_a_server);
  register_class(empty_clsid, nullptr);

  // One failing creation: the class, context and interface asked for, and the code that tells this
  // cause from the others.
  struct row {
    const char *what;
    CLSID clsid;
    DWORD context;
    IID iid;
    HRESULT expected;
  };
  const row rows[] = {
      {"never registered", {0x99999999, 0, 0, {0}}, CLSCTX_INPROC_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"no server path", empty_clsid, CLSCTX_INPROC_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"module missing", missing_clsid, CLSCTX_INPROC_SERVER, IID_IUnknown, CO_E_DLLNOTFOUND},
      {"module without DllGetClassObject", plain_clsid, CLSCTX_INPROC_SERVER, IID_IUnknown, CO_E_ERRORINDLL},
      {"class not served by its module", other_clsid, CLSCTX_INPROC_SERVER, IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
      {"out-of-process only", server_clsid, CLSCTX_LOCAL_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"interface not offered", server_clsid, CLSCTX_INPROC_SERVER, IID_IClassFactory, E_NOINTERFACE},
  };
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  for (const row &r : rows) {
    // Set afresh for each row, so that a null left by the row before cannot pass for one written
    // by this call.
    void *object = reinterpret_cast<void *>(1);
    EXPECT_EQ(CoCreateInstance(r.clsid, nullptr, r.context, r.iid, &object), r.expected) << r.what;
    EXPECT_EQ(object, nullptr) << r.what;
  }
  // The last two kinds of row that load the server, a class it does not serve and an interface its
  // object lacks, must not leave a factory or an object counted.
  EXPECT_EQ(live_server_objects(), 0);
  // Tested apart from the table because there is no pointer to clear here.
  EXPECT_EQ(CoCreateInstance(server_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_INVALIDARG);
  CoUninitialize();
}

// An object that counts its references, for built-in classes and variants.
class counted final : public IUnknown {
 public:
  // Answers to IUnknown alone. Success hands the caller a reference of its own, which must be
  // released; failure clears the pointer and leaves the count as it was.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    if (!IsEqualGUID(riid, IID_IUnknown)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Counts down but never deletes, since the instances are a local variable and a member of the
  // factory. The count can thus still be read after a release.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // Starts at one for the owner, so 1 means that nobody else holds a reference.
  ULONG refs = 1;
};

// A factory with static lifetime: AddRef and Release return fixed numbers and keep no count, so
// its QueryInterface need not add a reference either.
class counted_factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    *ppv = IsEqualGUID(riid, IID_IClassFactory) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Hands out the same member each time, so a test can compare addresses and read the count. The
  // outer object is ignored.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *, REFIID riid, void **ppv) override {
    return made.QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
  counted made;
};

counted_factory builtin_factory;

// Has the parameters of a server's DllGetClassObject. It ignores the class asked for, because it
// is registered for a single one.
HRESULT builtin_class_object(REFCLSID, REFIID riid, LPVOID *ppv) { return builtin_factory.QueryInterface(riid, ppv); }

TEST(com_create, built_in_classes_come_before_the_registry_until_removed) {
  std::string server = fixture_path("com_server.dll");
  // The registry entry leads to a server that refuses this class, so the result shows which source
  // answered: success comes from the built-in class, CLASS_E_CLASSNOTAVAILABLE from the module.
  register_class(other_clsid, &server);
  compat_com_register_class(&other_clsid, builtin_class_object);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  IUnknown *object = nullptr;
  ASSERT_EQ(
      CoCreateInstance(other_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&object)),
      S_OK);
  EXPECT_EQ(object, &builtin_factory.made);
  // One reference belongs to the factory's member and one to the caller, 2 in all; the creation
  // must have released whatever else it took.
  EXPECT_EQ(builtin_factory.made.refs, 2u);
  object->Release();
  // A null function removes the built-in class again. Without this the entry would outlast the
  // test.
  compat_com_register_class(&other_clsid, nullptr);
  EXPECT_EQ(
      CoCreateInstance(other_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void **>(&object)),
      CLASS_E_CLASSNOTAVAILABLE);  // now from the registered module, which does not serve it
  CoUninitialize();
}

TEST(com_memory, task_memory_grows_keeps_its_bytes_and_frees) {
  auto *block = static_cast<char *>(CoTaskMemAlloc(16));
  ASSERT_NE(block, nullptr);
  memcpy(block, "0123456789abcdef", 16);
  // Growing may move the block, so the old pointer is replaced by the result and must not be used
  // again.
  block = static_cast<char *>(CoTaskMemRealloc(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, 16), "0123456789abcdef");
  // Writing the last byte checks that the full new size may be used.
  block[4095] = 'z';
  // Size zero frees the block and returns null, which here is no sign of failure; freeing the old
  // pointer again would be a double free.
  EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);  // freed
  // With a null block, reallocation is a plain allocation.
  void *fresh = CoTaskMemRealloc(nullptr, 8);
  ASSERT_NE(fresh, nullptr);
  CoTaskMemFree(fresh);
  CoTaskMemFree(nullptr);
  // A request for no bytes still yields a real block, distinct from the null of a failure, and it
  // has to be freed.
  void *empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr);
  CoTaskMemFree(empty);
}

TEST(com_bstr, carries_its_byte_length_before_the_text_and_a_zero_after) {
  BSTR name = SysAllocString(u"FriendlyName");
  ASSERT_NE(name, nullptr);
  // The length counts UTF-16 units: 12 units of two bytes make the 24 bytes reported below and
  // stored in the prefix.
  EXPECT_EQ(SysStringLen(name), 12u);
  EXPECT_EQ(SysStringByteLen(name), 24u);
  uint32_t prefix = 0;
  // The pointer addresses the text, so the four-byte length lies just before it. Copying the bytes
  // avoids reading them through a pointer of another type.
  memcpy(&prefix, reinterpret_cast<char *>(name) - 4, 4);
  EXPECT_EQ(prefix, 24u);
  EXPECT_EQ(std::u16string(name), u"FriendlyName");
  SysFreeString(name);

  // The explicit length carries the zero in the middle along; SysAllocString would stop there and
  // give a length of 1.
  BSTR embedded = SysAllocStringLen(u"a\0b", 3);
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(SysStringLen(embedded), 3u);
  EXPECT_EQ(std::u16string(embedded, 3), std::u16string(u"a\0b", 3));
  EXPECT_EQ(embedded[3], u'\0');
  SysFreeString(embedded);

  // A null source reserves room for five units and leaves the text to the caller. The closing zero
  // at index 5 is already there and is not part of the length.
  BSTR room = SysAllocStringLen(nullptr, 5);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(SysStringLen(room), 5u);
  EXPECT_EQ(room[5], u'\0');
  for (int i = 0; i < 5; ++i) room[i] = u'x';
  SysFreeString(room);

  // An empty text is a real allocation and must be freed, while a null source gives null.
  // SysStringLen answers 0 for both, so the length cannot tell them apart.
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(com_variant, has_the_platform_layout_and_clears_what_it_owns) {
  // The size on a 64-bit platform: two bytes of type and six reserved come first, which puts the
  // value at offset 8, and the value takes 16.
  static_assert(sizeof(VARIANT) == 24);
  EXPECT_EQ(offsetof(VARIANT, bstrVal), 8u);
  VARIANT v;
  // The fill makes sure that VT_EMPTY below comes from VariantInit and not from memory that
  // happened to be zero.
  memset(&v, 0xAB, sizeof v);
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);

  // A device's name as a property bag hands it out: the variant owns the string.
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"Velk Virtual Camera");
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);

  counted object;
  v.vt = VT_UNKNOWN;
  v.punkVal = &object;
  // This reference is the variant's. The count goes from 1 to 2, and VariantClear brings it back
  // to 1.
  object.AddRef();
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.refs, 1u);

  // A reference owns nothing.
  BSTR kept = SysAllocString(u"kept");
  v.vt = VT_BYREF | VT_BSTR;
  // The variant points at the caller's BSTR variable. Clearing it must leave the string alone,
  // which is why the string can be read and is freed by hand afterwards.
  v.pbstrVal = &kept;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(std::u16string(kept), u"kept");
  SysFreeString(kept);

  // These types own nothing, so the -1 in the value must not be taken for a pointer to release.
  for (VARTYPE plain : {VT_I4, VT_UI4, VT_EMPTY, VT_BOOL}) {
    v.vt = plain;
    v.lVal = -1;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
  }
  // For a type it cannot clear, VariantClear reports the error and leaves the type as it stands,
  // so the variant does not pass for an empty one.
  for (VARTYPE bad : {VARTYPE(VT_ARRAY | VT_I4), VARTYPE(0x7FF)}) {
    v.vt = bad;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(v.vt, bad);
  }
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
