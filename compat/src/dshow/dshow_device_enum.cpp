// The system device enumerator (CLSID_SystemDeviceEnum): one moniker per device of a category,
// gathered from every device source at the time of the call. A moniker binds to the device's
// property bag ("FriendlyName", "CLSID", ...) and to its filter.
#include <compat/com_object.h>
#include "dshow/dshow_internal.h"

#include <compat/guid_text.h>
#include <oleauto.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <vector>

#ifndef MK_S_REDUCED_TO_SELF
#define MK_S_REDUCED_TO_SELF COMPAT_HR(0x000401E2)
#endif

namespace compat::dshow {

namespace {

DEFINE_GUID(CLSID_CDeviceMoniker, 0x4315d437, 0x5b8c, 0x11d0, 0xbd, 0x3b, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86);

// Guards the list behind sources(). Hold it for every read or change of that list, but not while a
// source gathers its devices.
std::mutex sources_lock;
// The list is built on the first call, so a source can be added during static initialisation
// whatever the order of the libraries' initialisers. It starts with the registry source, so
// registered filters come first in an enumeration.
std::vector<device_source_i *> &sources() {
  static std::vector<device_source_i *> list{&registered_filter_source()};
  return list;
}

// Copies the text with its terminating null into task memory, which the caller frees with
// CoTaskMemFree. Three characters take (3 + 1) * 2 = 8 bytes. A failed allocation gives null.
WCHAR *task_copy(const std::u16string &text) {
  auto *out = static_cast<WCHAR *>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (out) std::char_traits<char16_t>::copy(out, text.c_str(), text.size() + 1);
  return out;
}

// A read-only snapshot of one device's values. The bag owns its copies, so it stays valid after
// the moniker that made it is gone.
class property_bag final : public com::object<property_bag, IPropertyBag, IID_IPropertyBag> {
 public:
  property_bag(std::vector<std::pair<std::u16string, std::u16string>> values,
               std::vector<std::pair<std::u16string, int32_t>> numbers)
      : values_(std::move(values)), numbers_(std::move(numbers)) {}

  // Texts come back as BSTRs (the caller clears the VARIANT), numbers as VT_I4.
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT *value, IErrorLog *) override {
    if (!name || !value) return E_POINTER;
    // Numbers are searched before texts, so a name present in both lists reads as the number.
    for (const auto &[key, number] : numbers_) {
      if (!same_name(key, name)) continue;
      // VT_EMPTY accepts whatever type the value has; any other type must match exactly, as
      // nothing is converted. On a mismatch the VARIANT is left as it came.
      if (value->vt != VT_EMPTY && value->vt != VT_I4) return E_FAIL;
      value->vt = VT_I4;
      value->lVal = number;
      return S_OK;
    }
    for (const auto &[key, text] : values_) {
      if (!same_name(key, name)) continue;
      if (value->vt != VT_EMPTY && value->vt != VT_BSTR) return E_FAIL;
      // The string is allocated before the VARIANT is touched, so running out of memory does not
      // leave it marked VT_BSTR without a string.
      BSTR copy = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
      if (!copy) return E_OUTOFMEMORY;
      value->vt = VT_BSTR;
      value->bstrVal = copy;
      return S_OK;
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT *) override { return E_ACCESSDENIED; }

 private:
  // Value names compare without regard to case, as the registry's do.
  static bool same_name(const std::u16string &a, const WCHAR *b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
      // Only ASCII letters are folded; the 0x80 test also keeps the argument within the range
      // tolower accepts. Other characters must match exactly.
      char16_t x = a[i] < 0x80 ? static_cast<char16_t>(tolower(a[i])) : a[i];
      char16_t y = b[i] < 0x80 ? static_cast<char16_t>(tolower(b[i])) : b[i];
      if (x != y) return false;
    }
    // Both names must end at the same place: "CLSID" against "CLSIDs" stops at i = 5, where b[5]
    // is still 's', and so differs.
    return i == a.size() && b[i] == 0;
  }

  std::vector<std::pair<std::u16string, std::u16string>> values_;
  std::vector<std::pair<std::u16string, int32_t>> numbers_;
};

// Stands for one device and holds its own copy of the entry, so it does not depend on the
// enumerator that made it. Identity rests on the display name alone: IsEqual compares it and Hash
// is computed from it.
class device_moniker final
    : public com::object<device_moniker, IMoniker, IID_IPersist, IID_IPersistStream, IID_IMoniker> {
 public:
  explicit device_moniker(device_entry_s entry) : entry_(std::move(entry)) {}

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID *clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_CDeviceMoniker;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(IStream *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Save(IStream *, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER *) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx *, IMoniker *, REFIID iid, void **object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // A device can be listed without a way to create it, for instance a registered filter without
    // a usable "CLSID" value. Calling the empty std::function would throw, so this check must come
    // first.
    if (!entry_.create_filter) return E_FAIL;
    return entry_.create_filter(iid, object);
  }
  HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx *, IMoniker *, REFIID iid, void **object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Every call makes a new bag. The moniker's own reference is dropped after QueryInterface, so
    // the bag survives only if the caller got an interface.
    auto *bag = new property_bag(entry_.properties, entry_.numbers);
    HRESULT hr = bag->QueryInterface(iid, object);
    bag->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Reduce(IBindCtx *, DWORD, IMoniker **, IMoniker **reduced) override {
    if (!reduced) return E_POINTER;
    *reduced = this;
    // The caller receives a reference of its own to this same moniker and must release it like any
    // other result.
    AddRef();
    return MK_S_REDUCED_TO_SELF;
  }
  HRESULT STDMETHODCALLTYPE ComposeWith(IMoniker *, BOOL, IMoniker **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Enum(BOOL, IEnumMoniker **enumerator) override {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    // Success with a null enumerator tells the caller that this moniker has no components to list.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsEqual(IMoniker *other) override {
    if (!other) return E_INVALIDARG;
    WCHAR *name = nullptr;
    // The other moniker may be of any class, so it is asked for its name through the interface.
    // One that cannot give a name counts as different, not as an error.
    if (FAILED(other->GetDisplayName(nullptr, nullptr, &name)) || !name) return S_FALSE;
    bool same = entry_.display_name == name;
    CoTaskMemFree(name);
    return same ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Hash(DWORD *hash) override {
    if (!hash) return E_POINTER;
    DWORD value = 0;
    // Unsigned arithmetic wraps on long names, which is harmless here. "AB" gives 65 * 31 + 66 =
    // 2081. Names that IsEqual accepts as equal hash equally.
    for (char16_t c : entry_.display_name) value = value * 31 + c;
    *hash = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsRunning(IBindCtx *, IMoniker *, IMoniker *) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetTimeOfLastChange(IBindCtx *, IMoniker *, FILETIME *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Inverse(IMoniker **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CommonPrefixWith(IMoniker *, IMoniker **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RelativePathTo(IMoniker *, IMoniker **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx *, IMoniker *, WCHAR **name) override {
    if (!name) return E_POINTER;
    *name = task_copy(entry_.display_name);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx *, IMoniker *, WCHAR *, ULONG *, IMoniker **) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsSystemMoniker(DWORD *kind) override {
    if (!kind) return E_POINTER;
    *kind = 0;
    return S_FALSE;
  }

 private:
  device_entry_s entry_;
};

// Walks a snapshot of devices that is shared with its clones and not changed once the enumerator
// exists. Each clone has its own position, so clones advance independently.
class enum_moniker final : public com::object<enum_moniker, IEnumMoniker, IID_IEnumMoniker> {
 public:
  explicit enum_moniker(std::shared_ptr<const std::vector<device_entry_s>> devices, size_t position = 0)
      : devices_(std::move(devices)), position_(position) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker **monikers, ULONG *fetched) override {
    if (!monikers) return E_POINTER;
    // Without the fetched count a caller asking for several could not tell how many slots were
    // filled. For a single one the return code is enough.
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG given = 0;
    while (given < count && position_ < devices_->size()) {
      // A new moniker is made for each item handed out, and the caller owns it. After Reset the
      // same device comes back as a different object that IsEqual still matches.
      monikers[given++] = new device_moniker((*devices_)[position_++]);
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    position_ += count;
    // The position stops at the end: with 3 devices and position 2, Skip(2) reaches 4, is set back
    // to 3 and answers S_FALSE.
    if (position_ > devices_->size()) {
      position_ = devices_->size();
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker **copy) override {
    if (!copy) return E_POINTER;
    *copy = new enum_moniker(devices_, position_);
    return S_OK;
  }

 private:
  std::shared_ptr<const std::vector<device_entry_s>> devices_;
  size_t position_;
};

class system_device_enum final : public com::object<system_device_enum, ICreateDevEnum, IID_ICreateDevEnum> {
 public:
  // An empty category answers S_FALSE without an enumerator, as the platform does.
  HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker **enumerator, DWORD) override {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    auto devices = std::make_shared<std::vector<device_entry_s>>();
    std::vector<device_source_i *> current;
    {
      // The list is copied under the lock and the sources are asked after it is released. The
      // mutex is not recursive, so a source that called add_device_source from devices() would
      // otherwise block itself.
      std::lock_guard<std::mutex> guard(sources_lock);
      current = sources();
    }
    for (device_source_i *source : current) {
      // The entries belong to the temporary vector this source returned, so they can be moved
      // instead of copied. Order follows the list of sources, and duplicates between sources are
      // kept.
      for (device_entry_s &entry : source->devices(category)) devices->push_back(std::move(entry));
    }
    if (devices->empty()) return S_FALSE;
    *enumerator = new enum_moniker(std::move(devices));
    return S_OK;
  }

 private:
};

}  // namespace

// Only the pointer is stored, so the source must stay alive. An enumerator already created keeps
// its snapshot and does not show the new source's devices.
void add_device_source(device_source_i *source) {
  std::lock_guard<std::mutex> guard(sources_lock);
  sources().push_back(source);
}

// QueryInterface takes the caller's reference and Release drops the one from creation. If the
// interface is unknown, that Release destroys the object.
HRESULT create_system_device_enum(REFIID iid, void **object) {
  if (!object) return E_POINTER;
  auto *enumerator = new system_device_enum();
  HRESULT hr = enumerator->QueryInterface(iid, object);
  enumerator->Release();
  return hr;
}

}  // namespace compat::dshow
