// Test helpers: the filter library loaded as DirectShow loads it, a COM apartment per test and a
// small owning pointer for interfaces.
#pragma once

#include <dshow.h>

#include <utility>

namespace vcam_test {

// Holds one reference; releases it when it goes.
template <typename T>
class com_ptr {
 public:
  com_ptr() = default;
  explicit com_ptr(T *p) : p_(p) {}
  com_ptr(const com_ptr &) = delete;
  com_ptr &operator=(const com_ptr &) = delete;
  com_ptr(com_ptr &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  com_ptr &operator=(com_ptr &&o) noexcept {
    reset();
    p_ = std::exchange(o.p_, nullptr);
    return *this;
  }
  ~com_ptr() { reset(); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T *get() const { return p_; }
  T *operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: the pointer must be empty.
  T **out() {
    reset();
    return &p_;
  }
  void **out_void() { return reinterpret_cast<void **>(out()); }

 private:
  T *p_ = nullptr;
};

// The library's reference count, read as COM reads it: AddRef then Release.
inline ULONG ref_count(IUnknown *object) {
  object->AddRef();
  return object->Release();
}

class com_apartment {
 public:
  explicit com_apartment(DWORD model = COINIT_MULTITHREADED) : hr_(CoInitializeEx(nullptr, model)) {}
  ~com_apartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  com_apartment(const com_apartment &) = delete;
  com_apartment &operator=(const com_apartment &) = delete;
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

using get_class_object_fn = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
using no_argument_fn = HRESULT(STDAPICALLTYPE *)();

// Lensveil64.dll from the build folder, with its exports.
class filter_library {
 public:
  filter_library();
  ~filter_library();
  filter_library(const filter_library &) = delete;
  filter_library &operator=(const filter_library &) = delete;

  bool loaded() const { return module_ != nullptr; }
  get_class_object_fn get_class_object = nullptr;
  no_argument_fn can_unload_now = nullptr;
  no_argument_fn register_server = nullptr;
  no_argument_fn unregister_server = nullptr;

  // A new filter through the library's class factory.
  com_ptr<IBaseFilter> create_filter() const;

 private:
  HMODULE module_ = nullptr;
};

// The filter's one pin.
com_ptr<IPin> output_pin(IBaseFilter *filter);

}  // namespace vcam_test
