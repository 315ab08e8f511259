// The attribute store behind IMFAttributes, shared by the plain store and the activation objects.
#pragma once
#include "internal.h"

#include <compat/com_object.h>
#include <mfobjects.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace compat::mf {

// Stores typed values by GUID key and answers the attribute calls of whichever interface is given
// as Base; reference counting is left to the derived class. Setters fill a new item and pass it
// through put, which replaces the item with the same key or appends one, so a key appears at most
// once. Typed getters look the key up and hand out a value only when the stored type is exactly
// the one asked for. The item list is guarded by one mutex, taken inside each call that touches
// it.
struct attribute_s {
  GUID key{};
  MF_ATTRIBUTE_TYPE type = MF_ATTRIBUTE_UINT32;
  UINT64 number = 0;
  double real = 0;
  GUID guid{};
  std::u16string text;
  std::vector<UINT8> blob;
  // A counted reference held through a plain pointer. The struct has no destructor, so the store
  // calls Release itself wherever an item is replaced, deleted or cleared.
  IUnknown *object = nullptr;
};

#define MF_E_ATTRIBUTENOTFOUND_local static_cast<HRESULT>(0xC00D36E6u)
#define MF_E_INVALIDTYPE_local static_cast<HRESULT>(0xC00D36B4u)

// The IMFAttributes methods over a list of items, for any interface derived from IMFAttributes.
template <class Base>
class attribute_store : public Base {
 public:
  // Calls that pass values as PROPVARIANT are not supported; callers use the typed getters and
  // setters.
  HRESULT STDMETHODCALLTYPE GetItem(REFGUID, PROPVARIANT *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE *type) override {
    std::lock_guard<std::mutex> guard(lock_);
    const attribute_s *a = find(key);
    if (!type) return E_POINTER;
    if (!a) return MF_E_ATTRIBUTENOTFOUND_local;
    *type = a->type;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CompareItem(REFGUID, REFPROPVARIANT, BOOL *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compare(IMFAttributes *, MF_ATTRIBUTES_MATCH_TYPE, BOOL *) override { return E_NOTIMPL; }
  // A null value gives E_POINTER whatever the lookup found. The cast loses nothing, since
  // get_number accepts only an item stored by SetUINT32.
  HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32 *value) override {
    UINT64 v = 0;
    HRESULT hr = get_number(key, MF_ATTRIBUTE_UINT32, v);
    if (SUCCEEDED(hr) && value) *value = static_cast<UINT32>(v);
    return value ? hr : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64 *value) override {
    UINT64 v = 0;
    HRESULT hr = get_number(key, MF_ATTRIBUTE_UINT64, v);
    if (SUCCEEDED(hr) && value) *value = v;
    return value ? hr : E_POINTER;
  }
  // Failures are reported in a fixed order: null output, missing key, wrong type. The typed
  // getters below follow it too, and nothing is converted, so a stored UINT32 cannot be read as a
  // double.
  HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double *value) override {
    std::lock_guard<std::mutex> guard(lock_);
    const attribute_s *a = find(key);
    if (!value) return E_POINTER;
    if (!a) return MF_E_ATTRIBUTENOTFOUND_local;
    if (a->type != MF_ATTRIBUTE_DOUBLE) return MF_E_INVALIDTYPE_local;
    *value = a->real;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID *value) override {
    std::lock_guard<std::mutex> guard(lock_);
    const attribute_s *a = find(key);
    if (!value) return E_POINTER;
    if (!a) return MF_E_ATTRIBUTENOTFOUND_local;
    if (a->type != MF_ATTRIBUTE_GUID) return MF_E_INVALIDTYPE_local;
    *value = a->guid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32 *length) override {
    std::lock_guard<std::mutex> guard(lock_);
    const attribute_s *a = find(key);
    if (!length) return E_POINTER;
    if (!a) return MF_E_ATTRIBUTENOTFOUND_local;
    if (a->type != MF_ATTRIBUTE_STRING) return MF_E_INVALIDTYPE_local;
    *length = static_cast<UINT32>(a->text.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32 *length) override {
    std::lock_guard<std::mutex> guard(lock_);
    const attribute_s *a = find(key);
    if (!value) return E_POINTER;
    if (!a) return MF_E_ATTRIBUTENOTFOUND_local;
    if (a->type != MF_ATTRIBUTE_STRING) return MF_E_INVALIDTYPE_local;
    // The size counts characters with the terminator: a text of 5 needs 6. A smaller buffer is
    // left untouched and length is not set.
    if (size < a->text.size() + 1) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    memcpy(value, a->text.c_str(), (a->text.size() + 1) * sizeof(WCHAR));
    if (length) *length = static_cast<UINT32>(a->text.size());
    return S_OK;
  }
  // Unlike in GetString, length is required here. The output pointer is cleared before the key and
  // type are checked, so those failures leave the caller a null pointer.
  HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR *value, UINT32 *length) override {
    std::lock_guard<std::mutex> guard(lock_);
    const attribute_s *a = find(key);
    if (!value || !length) return E_POINTER;
    *value = nullptr;
    if (!a) return MF_E_ATTRIBUTENOTFOUND_local;
    if (a->type != MF_ATTRIBUTE_STRING) return MF_E_INVALIDTYPE_local;
    const size_t bytes = (a->text.size() + 1) * sizeof(WCHAR);
    // On success the caller owns this block and frees it with CoTaskMemFree.
    auto *copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    memcpy(copy, a->text.c_str(), bytes);
    *value = copy;
    *length = static_cast<UINT32>(a->text.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32 *size) override {
    std::lock_guard<std::mutex> guard(lock_);
    const attribute_s *a = find(key);
    if (!size) return E_POINTER;
    if (!a) return MF_E_ATTRIBUTENOTFOUND_local;
    if (a->type != MF_ATTRIBUTE_BLOB) return MF_E_INVALIDTYPE_local;
    *size = static_cast<UINT32>(a->blob.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8 *buffer, UINT32 size, UINT32 *blob_size) override {
    std::lock_guard<std::mutex> guard(lock_);
    const attribute_s *a = find(key);
    if (!buffer) return E_POINTER;
    if (!a) return MF_E_ATTRIBUTENOTFOUND_local;
    if (a->type != MF_ATTRIBUTE_BLOB) return MF_E_INVALIDTYPE_local;
    if (size < a->blob.size()) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    // An empty blob's data() may be null, which memcpy must not be given even for 0 bytes.
    if (!a->blob.empty()) memcpy(buffer, a->blob.data(), a->blob.size());
    if (blob_size) *blob_size = static_cast<UINT32>(a->blob.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID, UINT8 **, UINT32 *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID iid, LPVOID *object) override {
    std::lock_guard<std::mutex> guard(lock_);
    const attribute_s *a = find(key);
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!a) return MF_E_ATTRIBUTENOTFOUND_local;
    // SetUnknown accepts a null object; such an item is counted and has a type, but reading it
    // fails here.
    if (a->type != MF_ATTRIBUTE_IUNKNOWN || !a->object) return MF_E_INVALIDTYPE_local;
    // QueryInterface gives the caller a reference of its own, and holding lock_ keeps the stored
    // one from being released meanwhile.
    return a->object->QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE SetItem(REFGUID, REFPROPVARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (IsEqualGUID(it->key, key)) {
        if (it->object) it->object->Release();
        // Erasing invalidates the iterator, so the loop must stop here; put keeps keys unique, so
        // no second match is missed.
        items_.erase(it);
        break;
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteAllItems() override {
    std::lock_guard<std::mutex> guard(lock_);
    clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override {
    return put(key, [&](attribute_s &a) { a.type = MF_ATTRIBUTE_UINT32, a.number = value; });
  }
  HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override {
    return put(key, [&](attribute_s &a) { a.type = MF_ATTRIBUTE_UINT64, a.number = value; });
  }
  HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override {
    return put(key, [&](attribute_s &a) { a.type = MF_ATTRIBUTE_DOUBLE, a.real = value; });
  }
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override {
    return put(key, [&](attribute_s &a) { a.type = MF_ATTRIBUTE_GUID, a.guid = value; });
  }
  HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override {
    if (!value) return E_POINTER;
    return put(key, [&](attribute_s &a) { a.type = MF_ATTRIBUTE_STRING, a.text = value; });
  }
  HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8 *buffer, UINT32 size) override {
    // A null buffer is accepted with size 0 and stores an empty blob.
    if (!buffer && size) return E_POINTER;
    return put(key, [&](attribute_s &a) { a.type = MF_ATTRIBUTE_BLOB, a.blob.assign(buffer, buffer + size); });
  }
  HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown *object) override {
    // Taken before put, which releases the old item's reference: setting the same object again
    // must not let its count reach zero in between.
    if (object) object->AddRef();
    return put(key, [&](attribute_s &a) { a.type = MF_ATTRIBUTE_IUNKNOWN, a.object = object; });
  }
  HRESULT STDMETHODCALLTYPE LockStore() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UnlockStore() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCount(UINT32 *count) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (!count) return E_POINTER;
    *count = static_cast<UINT32>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32, GUID *, PROPVARIANT *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes *destination) override {
    if (!destination) return E_POINTER;
    std::vector<attribute_s> copy;
    {
      // The lock is held only for the copy, because the destination's methods take their own: two
      // stores copying into each other could otherwise each wait for the other's mutex.
      std::lock_guard<std::mutex> guard(lock_);
      copy = items_;
    }
    // The old items go first, so the destination is replaced and not merged into.
    destination->DeleteAllItems();
    for (const attribute_s &a : copy) {
      switch (a.type) {
        case MF_ATTRIBUTE_UINT32: destination->SetUINT32(a.key, static_cast<UINT32>(a.number)); break;
        case MF_ATTRIBUTE_UINT64: destination->SetUINT64(a.key, a.number); break;
        case MF_ATTRIBUTE_DOUBLE: destination->SetDouble(a.key, a.real); break;
        case MF_ATTRIBUTE_GUID: destination->SetGUID(a.key, a.guid); break;
        case MF_ATTRIBUTE_STRING: destination->SetString(a.key, a.text.c_str()); break;
        case MF_ATTRIBUTE_BLOB: destination->SetBlob(a.key, a.blob.data(), static_cast<UINT32>(a.blob.size())); break;
        case MF_ATTRIBUTE_IUNKNOWN: destination->SetUnknown(a.key, a.object); break;
      }
    }
    return S_OK;
  }

 protected:
  attribute_store() = default;
  virtual ~attribute_store() {
    std::lock_guard<std::mutex> guard(lock_);
    clear();
  }

 private:
  // Call with lock_ held and use the result only while it is held, since put and DeleteItem can
  // move or remove items. A null result means no such key.
  const attribute_s *find(REFGUID key) const {
    for (const attribute_s &a : items_)
      if (IsEqualGUID(a.key, key)) return &a;
    return nullptr;
  }
  HRESULT get_number(REFGUID key, MF_ATTRIBUTE_TYPE type, UINT64 &value) {
    std::lock_guard<std::mutex> guard(lock_);
    const attribute_s *a = find(key);
    if (!a) return MF_E_ATTRIBUTENOTFOUND_local;
    if (a->type != type) return MF_E_INVALIDTYPE_local;
    value = a->number;
    return S_OK;
  }
  template <typename Fill>
  HRESULT put(REFGUID key, Fill fill) {
    std::lock_guard<std::mutex> guard(lock_);
    // Starting from a blank item drops whatever the old one held: a string replaced by a number
    // keeps no text.
    attribute_s fresh;
    fresh.key = key;
    fill(fresh);
    for (attribute_s &a : items_) {
      if (IsEqualGUID(a.key, key)) {
        if (a.object) a.object->Release();
        // The raw pointer is copied along and fresh has no destructor to release it, so the
        // reference now belongs to the list.
        a = std::move(fresh);
        return S_OK;
      }
    }
    items_.push_back(std::move(fresh));
    return S_OK;
  }
  // The caller holds lock_. References are released first because destroying the items does not do
  // it.
  void clear() {
    for (attribute_s &a : items_)
      if (a.object) a.object->Release();
    items_.clear();
  }

  // Not recursive: a method holding it must not call another that locks, such as get_number or
  // put.
  std::mutex lock_;
  std::vector<attribute_s> items_;
};

}  // namespace compat::mf
