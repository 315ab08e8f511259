#include "enum_media_types.h"

#include "module_state.h"
#include "rgb24_media_type.h"

#include <cstring>

namespace platform::vcam {

namespace {

// A task-allocated copy of type with its own copy of the format block, or null.
AM_MEDIA_TYPE *task_copy(const AM_MEDIA_TYPE &type) {
  auto *copy = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!copy) return nullptr;
  *copy = type;
  copy->pUnk = nullptr;
  copy->pbFormat = nullptr;
  copy->cbFormat = 0;
  if (type.cbFormat != 0 && type.pbFormat) {
    copy->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(type.cbFormat));
    if (!copy->pbFormat) {
      CoTaskMemFree(copy);
      return nullptr;
    }
    std::memcpy(copy->pbFormat, type.pbFormat, type.cbFormat);
    copy->cbFormat = type.cbFormat;
  }
  return copy;
}

}  // namespace

enum_media_types::enum_media_types(const AM_MEDIA_TYPE &type, ULONG position) : type_(type), position_(position) {
  module_state::object_created();
}

enum_media_types::~enum_media_types() {
  free_media_type_format(&type_);
  module_state::object_destroyed();
}

HRESULT STDMETHODCALLTYPE enum_media_types::Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched) {
  if (!types) return E_POINTER;
  ULONG given = 0;
  while (given < count && position_ == 0) {
    AM_MEDIA_TYPE *copy = task_copy(type_);
    if (!copy) break;
    types[given++] = copy;
    ++position_;
  }
  if (fetched) *fetched = given;
  return given == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE enum_media_types::Skip(ULONG count) {
  // Saturating, so that a huge count cannot wrap the position back to the start.
  position_ = count > 1 || position_ + count > 1 ? 2 : position_ + count;
  return position_ <= 1 ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE enum_media_types::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE enum_media_types::Clone(IEnumMediaTypes **copy) {
  if (!copy) return E_POINTER;
  AM_MEDIA_TYPE own = type_;
  own.pUnk = nullptr;
  own.pbFormat = nullptr;
  own.cbFormat = 0;
  if (type_.cbFormat != 0 && type_.pbFormat) {
    own.pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(type_.cbFormat));
    if (!own.pbFormat) {
      *copy = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(own.pbFormat, type_.pbFormat, type_.cbFormat);
    own.cbFormat = type_.cbFormat;
  }
  *copy = new enum_media_types(own, position_);
  return S_OK;
}

}  // namespace platform::vcam
