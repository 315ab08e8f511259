/* IUnknown for COM objects written in C++: one template, so that no object counts its references
   or answers QueryInterface by hand. compat's own helper, not a platform header.

     class enumerator final : public compat::com::object<enumerator, IEnumMoniker, IID_IEnumMoniker> {...};
     class filter final : public compat::com::object_of<filter,
                              compat::com::face<IBaseFilter, IID_IPersist, IID_IMediaFilter, IID_IBaseFilter>,
                              compat::com::face<IAMStreamConfig, IID_IAMStreamConfig>> {...};

   A heap object starts with one reference (the creator's) and deletes itself on its last Release.
   QueryInterface answers IUnknown with the first face and every listed identifier with its face.
   An object whose lifetime is another's (a filter's pin) derives from part_of instead: its
   AddRef and Release go to the whole it belongs to. */
#pragma once
#include <objbase.h>

#include <atomic>

namespace compat::com {

/* One interface the object implements, with the identifiers QueryInterface answers with it (the
   interface's own and those of the interfaces it derives from). */
template <class Interface, const IID &...iids>
struct face {
  using type = Interface;
  static bool answers(REFIID iid) { return ((iid == iids) || ...); }
};

namespace detail {

template <class Derived, class First, class... Rest>
class faces : public First::type, public Rest::type... {
 protected:
  /* The interface pointer for iid without a reference, or nullptr. */
  void *find(REFIID iid) {
    auto *self = static_cast<Derived *>(this);
    if (iid == IID_IUnknown || First::answers(iid)) return static_cast<typename First::type *>(self);
    void *found = nullptr;
    (void)((found = Rest::answers(iid) ? static_cast<typename Rest::type *>(self) : nullptr) || ...);
    return found;
  }

  /* Hooks. An interface the object implements but does not offer now (a property the object
     lacks): */
  virtual bool withholds(REFIID) const { return false; }
  /* Identifiers no face answers (an object that hands them on to an inner object); the answer
     carries its own reference: */
  virtual HRESULT query_more(REFIID, void **) { return E_NOINTERFACE; }

  HRESULT query(REFIID iid, void **out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    void *found = withholds(iid) ? nullptr : find(iid);
    if (!found) return query_more(iid, out);
    *out = found;
    static_cast<typename First::type *>(static_cast<Derived *>(this))->AddRef();
    return S_OK;
  }

  faces() = default;
  ~faces() = default;
};

}  // namespace detail

template <class Derived, class... Faces>
class object_of : public detail::faces<Derived, Faces...> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override { return this->query(iid, out); }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) last_release();
    return left;
  }

 protected:
  object_of() = default;
  ~object_of() = default;

  /* What the last Release does: deletes the object, unless it belongs to a pool. */
  virtual void last_release() { delete static_cast<Derived *>(this); }
  /* For a pooled object handed out again: one reference, the taker's. */
  void restart_references() { refs_.store(1); }

 private:
  std::atomic<ULONG> refs_{1};
};

/* The common case: one interface. */
template <class Derived, class Interface, const IID &...iids>
using object = object_of<Derived, face<Interface, iids...>>;

/* An object that lives inside another (a filter's pin): its own interfaces, the whole's count. */
template <class Derived, class... Faces>
class part_of : public detail::faces<Derived, Faces...> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override { return this->query(iid, out); }
  ULONG STDMETHODCALLTYPE AddRef() override { return whole_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return whole_->Release(); }

 protected:
  explicit part_of(IUnknown *whole) : whole_(whole) {}
  ~part_of() = default;

 private:
  IUnknown *whole_;
};

}  // namespace compat::com
