// COM lifetimes held by scope, for the camera application's platform layer and the virtual
// camera alike: com_ptr owns one reference to an interface, com_apartment keeps the calling
// thread in a COM apartment while it lives.
#pragma once

#include <objbase.h>

#include <cstddef>
#include <utility>

namespace win_com {

template <class T>
class com_ptr;

// Interface `iid` of an object the caller holds, with a reference of its own; empty when the
// object does not offer it (or there is no object).
template <class U, class T>
com_ptr<U> query_interface(T *object, REFIID iid);

// One reference to a COM interface, released when the pointer lets go of it.
template <class T>
class com_ptr {
 public:
  com_ptr() = default;
  com_ptr(std::nullptr_t) {}
  // Takes over a reference the caller already owns (from a creator or an out-parameter).
  static com_ptr attach(T *raw) {
    com_ptr owned;
    owned.raw_ = raw;
    return owned;
  }
  // Adds a reference of its own to an interface someone else holds.
  static com_ptr copy(T *raw) {
    if (raw) raw->AddRef();
    return attach(raw);
  }

  com_ptr(const com_ptr &other) : raw_(other.raw_) {
    if (raw_) raw_->AddRef();
  }
  com_ptr(com_ptr &&other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  com_ptr &operator=(com_ptr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~com_ptr() { reset(); }

  void reset() {
    if (T *old = std::exchange(raw_, nullptr)) old->Release();
  }
  // Gives the reference to the caller, who releases it.
  [[nodiscard]] T *detach() { return std::exchange(raw_, nullptr); }

  // The slot for a call that returns a new reference through an out-parameter; what the
  // pointer held is released first.
  T **put() {
    reset();
    return &raw_;
  }
  void **put_void() { return reinterpret_cast<void **>(put()); }

  // Interface `iid` of the object held, as query_interface.
  template <class U>
  com_ptr<U> query(REFIID iid) const {
    return query_interface<U>(raw_, iid);
  }

  T *get() const { return raw_; }
  T *operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }

 private:
  T *raw_ = nullptr;
};

template <class U, class T>
com_ptr<U> query_interface(T *object, REFIID iid) {
  com_ptr<U> found;
  // A failed query leaves the slot null by contract; nothing in it is released.
  if (object && FAILED(object->QueryInterface(iid, found.put_void()))) (void)found.detach();
  return found;
}

// The calling thread's membership of a COM apartment for this guard's lifetime. Initialising
// again on a thread that is already in an apartment of the same model answers S_FALSE and must
// be balanced too; a thread already in the other model answers RPC_E_CHANGED_MODE, keeps that
// apartment and must not be uninitialised. A guard belongs to the thread that made it.
class com_apartment {
 public:
  explicit com_apartment(DWORD model = COINIT_APARTMENTTHREADED) : result_(CoInitializeEx(nullptr, model)) {}
  ~com_apartment() {
    if (result_ == S_OK || result_ == S_FALSE) CoUninitialize();
  }
  com_apartment(const com_apartment &) = delete;
  com_apartment &operator=(const com_apartment &) = delete;

  // What CoInitializeEx answered.
  HRESULT result() const { return result_; }
  // True when the thread can make COM calls: in this guard's apartment or in one of the other
  // model that was there before.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

}  // namespace win_com
