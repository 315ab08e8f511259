// Enumerator over the pin's one media type; it keeps its own copy of the type.
#pragma once

#include <dshow.h>

#include <compat/com_object.h>

namespace platform::vcam {

class enum_media_types final : public compat::com::object<enum_media_types, IEnumMediaTypes, IID_IEnumMediaTypes> {
 public:
  // Takes over type (and its format block). Reference count 1.
  enum_media_types(const AM_MEDIA_TYPE &type, ULONG position);
  enum_media_types(const enum_media_types &) = delete;
  enum_media_types &operator=(const enum_media_types &) = delete;

  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes **copy) override;

 private:
  friend object_of;  // its last Release deletes the enumerator
  ~enum_media_types();

  AM_MEDIA_TYPE type_;
  ULONG position_;
};

}  // namespace platform::vcam
