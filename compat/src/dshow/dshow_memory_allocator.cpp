// The system memory allocator (CLSID_MemoryAllocator) and its media samples. A sample handed out
// by GetBuffer holds a reference to its allocator, so the allocator outlives every sample in use;
// a sample's last Release returns it to the free list.
#include "dshow/dshow_internal.h"

#include <compat/com_object.h>
#include <mtype.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace compat::dshow {

namespace {

class memory_allocator;

// One buffer and the properties that travel with it. The allocator owns both the sample and its
// memory; the sample passes between the free list and a user, and its last Release moves it back
// instead of deleting it.
class memory_sample final : public com::object<memory_sample, IMediaSample, IID_IMediaSample> {
 public:
  memory_sample(memory_allocator *owner, BYTE *buffer, LONG size) : owner_(owner), buffer_(buffer), size_(size) {}
  ~memory_sample() { DeleteMediaType(media_type_); }

  // Fresh state for a buffer handed out again.
  void reset() {
    // Only the properties are cleared; the bytes in the buffer remain from the previous use.
    times_ = 0;
    start_ = stop_ = 0;
    media_times_ = false;
    media_start_ = media_stop_ = 0;
    sync_point_ = preroll_ = discontinuity_ = false;
    actual_ = 0;
    DeleteMediaType(media_type_);
    media_type_ = nullptr;
    // A returned sample has given up its last reference, so the count must start again before the
    // sample reaches its next user.
    restart_references();
  }

  HRESULT STDMETHODCALLTYPE GetPointer(BYTE **buffer) override {
    if (!buffer) return E_POINTER;
    *buffer = buffer_;
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetSize() override { return size_; }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop) override {
    if (!start || !stop) return E_POINTER;
    if (times_ == 0) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    // With only a start time set, the stop is reported as one unit later, and the success code
    // tells the caller that it is not a real stop time.
    if (times_ == 1) {
      *stop = start_ + 1;
      return VFW_S_NO_STOP_TIME;
    }
    *stop = stop_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop) override {
    // A null start clears both times. A stop without a start is therefore ignored.
    if (!start) {
      times_ = 0;
      return S_OK;
    }
    start_ = *start;
    times_ = 1;
    if (stop) {
      stop_ = *stop;
      times_ = 2;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return sync_point_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL value) override {
    sync_point_ = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsPreroll() override { return preroll_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL value) override {
    preroll_ = value != FALSE;
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetActualDataLength() override { return actual_; }
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override {
    // The length must lie between 0 and the buffer size. It is 0 after reset, so whoever fills the
    // buffer has to set it.
    if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE **type) override {
    if (!type) return E_POINTER;
    if (!media_type_) {
      *type = nullptr;
      return S_FALSE;
    }
    *type = CreateMediaType(media_type_);
    return *type ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE *type) override {
    DeleteMediaType(media_type_);
    media_type_ = nullptr;
    if (!type) return S_OK;
    // A copy is kept, so the caller's structure remains its own. If copying fails, the sample is
    // left without a media type, as the old one is already gone.
    media_type_ = CreateMediaType(type);
    return media_type_ ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL value) override {
    discontinuity_ = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG *start, LONGLONG *stop) override {
    if (!start || !stop) return E_POINTER;
    if (!media_times_) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = media_start_;
    *stop = media_stop_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG *start, LONGLONG *stop) override {
    // Unlike SetTime, this needs both values; if either is null the media times are cleared.
    if (!start || !stop) {
      media_times_ = false;
      return S_OK;
    }
    media_start_ = *start;
    media_stop_ = *stop;
    media_times_ = true;
    return S_OK;
  }

 private:
  // The last Release of a sample in use returns it to its allocator's free list.
  void last_release() override;

  // Not a counted reference. GetBuffer takes one for each sample in use and ReleaseBuffer drops
  // it; if free samples held one too, allocator and samples would keep each other alive for good.
  memory_allocator *owner_;
  BYTE *buffer_;
  LONG size_;
  int times_ = 0;  // 0 none, 1 start only, 2 start and stop
  REFERENCE_TIME start_ = 0, stop_ = 0;
  bool media_times_ = false;
  LONGLONG media_start_ = 0, media_stop_ = 0;
  bool sync_point_ = false, preroll_ = false, discontinuity_ = false;
  LONG actual_ = 0;
  AM_MEDIA_TYPE *media_type_ = nullptr;
};

// Moves between decommitted and committed, with all state guarded by lock_. SetProperties fixes
// the sizes, Commit allocates, and GetBuffer and ReleaseBuffer pass samples around. Decommit stops
// new requests at once, while the memory goes only when outstanding_ reaches 0.
class memory_allocator final : public com::object<memory_allocator, IMemAllocator, IID_IMemAllocator> {
 public:
  ~memory_allocator() { free_buffers(); }

  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) override {
    if (!request || !actual) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (committed_) return VFW_E_ALREADY_COMMITTED;
    if (outstanding_ != 0) return VFW_E_BUFFERS_OUTSTANDING;
    LONG align = request->cbAlign;
    // Only powers of two pass: 16 & 15 is 0, but 12 & 11 is 8 and is refused.
    if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
    // The buffer size is rounded up so that prefix plus buffer keeps the alignment.
    int64_t whole = static_cast<int64_t>(request->cbBuffer) + request->cbPrefix;
    // With cbBuffer 1000, cbPrefix 4 and align 16, the sum 1004 is rounded up to 1008, so the
    // buffer size becomes 1004. The sum is held in 64 bits because two large LONG values could
    // overflow.
    whole = (whole + align - 1) / align * align;
    if (whole - request->cbPrefix > 0x7FFFFFFF) return E_OUTOFMEMORY;
    props_.cBuffers = request->cBuffers;
    props_.cbBuffer = static_cast<LONG>(whole - request->cbPrefix);
    props_.cbAlign = align;
    props_.cbPrefix = request->cbPrefix;
    // Old buffers have the old sizes. Commit allocates only when samples_ is empty, so they must
    // go here for the new properties to take effect.
    free_buffers();
    *actual = props_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES *props) override {
    if (!props) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    *props = props_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Commit() override {
    std::lock_guard<std::mutex> guard(lock_);
    if (committed_) return S_OK;
    if (props_.cBuffers <= 0 || props_.cbBuffer <= 0) return VFW_E_SIZENOTSET;
    // Samples remain if Decommit ran while some were in use and Commit follows before the last
    // came back. They are used again; their sizes still fit, since SetProperties refuses while
    // buffers are outstanding.
    if (samples_.empty()) {
      size_t stride = static_cast<size_t>(props_.cbPrefix) + static_cast<size_t>(props_.cbBuffer);
      size_t align = static_cast<size_t>(props_.cbAlign);
      for (LONG i = 0; i < props_.cBuffers; ++i) {
        void *block = nullptr;
        // posix_memalign needs a power of two that is a multiple of the pointer size, so small
        // alignments such as 1 are raised to sizeof(void *).
        if (posix_memalign(&block, align < sizeof(void *) ? sizeof(void *) : align, stride) != 0) {
          free_buffers();
          return E_OUTOFMEMORY;
        }
        blocks_.push_back(block);
        // The sample points past the prefix, so the cbPrefix bytes before its buffer belong to the
        // same block. The block is kept separately in blocks_ because only its start may be passed
        // to free.
        auto *sample = new memory_sample(this, static_cast<BYTE *>(block) + props_.cbPrefix, props_.cbBuffer);
        samples_.push_back(sample);
        free_.push_back(sample);
      }
    }
    committed_ = true;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Decommit() override {
    std::lock_guard<std::mutex> guard(lock_);
    committed_ = false;
    // Buffers in use are freed when the last of them comes back.
    if (outstanding_ == 0) free_buffers();
    // Wakes the threads waiting in GetBuffer so that they see the change and return
    // VFW_E_NOT_COMMITTED instead of waiting on.
    changed_.notify_all();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample **buffer, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                                      DWORD flags) override {
    if (!buffer) return E_POINTER;
    *buffer = nullptr;
    memory_sample *sample = nullptr;
    {
      std::unique_lock<std::mutex> guard(lock_);
      // The wait gives up the lock, so both conditions are checked again after each wake-up: the
      // allocator may have been decommitted, or another thread may have taken the sample.
      for (;;) {
        if (!committed_) return VFW_E_NOT_COMMITTED;
        if (!free_.empty()) break;
        if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
        changed_.wait(guard);
      }
      // The sample returned last is used first.
      sample = free_.back();
      free_.pop_back();
      ++outstanding_;
    }
    AddRef();  // held by the sample until it comes back
    sample->reset();
    // Without a start time the sample keeps the unset times from reset, and stop is ignored.
    if (start) sample->SetTime(start, stop);
    *buffer = sample;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample *buffer) override {
    if (!buffer) return E_POINTER;
    {
      std::lock_guard<std::mutex> guard(lock_);
      free_.push_back(static_cast<memory_sample *>(buffer));
      --outstanding_;
      // Completes a Decommit that found samples in use: the last one to return frees them all,
      // including itself.
      if (!committed_ && outstanding_ == 0) free_buffers();
      changed_.notify_all();
    }
    // Drops the reference taken in GetBuffer. It may be the last one and destroy the allocator
    // with its mutex, so the lock must be released first and no member used afterwards.
    Release();
    return S_OK;
  }

 private:
  // Called with the lock held (or from the destructor) when no sample is in use.
  void free_buffers() {
    for (memory_sample *sample : samples_) delete sample;
    for (void *block : blocks_) std::free(block);
    samples_.clear();
    blocks_.clear();
    free_.clear();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  ALLOCATOR_PROPERTIES props_{};
  bool committed_ = false;
  int outstanding_ = 0;
  std::vector<memory_sample *> samples_;
  std::vector<void *> blocks_;
  std::vector<memory_sample *> free_;
};

// Defined here because memory_allocator must be complete for the call.
void memory_sample::last_release() { owner_->ReleaseBuffer(this); }

}  // namespace

HRESULT create_memory_allocator(REFIID iid, void **object) {
  if (!object) return E_POINTER;
  auto *allocator = new memory_allocator();
  HRESULT hr = allocator->QueryInterface(iid, object);
  allocator->Release();
  return hr;
}

}  // namespace compat::dshow
