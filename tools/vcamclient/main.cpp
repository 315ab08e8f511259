// vcamclient.exe: a DirectShow client, as a video program on this machine root sees the cameras.
//
//   vcamclient.exe                           lists the video input devices' friendly names
//   vcamclient.exe --grab NAME OUT.ppm [MS]  connects to the device's capture pin, runs it and
//                                            writes the first frame that arrives within MS
//                                            milliseconds (default 10000) as a PPM picture
// Exit codes: 0 done, 1 failed (reason on stderr), 2 wrong arguments.
#include <compat/com_object.h>
#include <dshow.h>
#include <mtype.h>
#include <objbase.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string narrow(const char16_t *text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

template <typename T>
void release(T *&object) {
  if (object) object->Release();
  object = nullptr;
}

// The receiving end: an input pin that keeps the first sample's bytes.
class frame_sink final : public compat::com::object_of<frame_sink, compat::com::face<IPin, IID_IPin>,
                                                       compat::com::face<IMemInputPin, IID_IMemInputPin>> {
 public:
  frame_sink() {
    CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                     reinterpret_cast<void **>(&allocator_));
  }

  // The first frame's bytes and the connection's format; false when none came in time.
  bool wait(int timeout_ms, std::vector<BYTE> &bytes, VIDEOINFOHEADER &format) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!arrived_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return !frame_.empty(); }))
      return false;
    bytes = frame_;
    format = format_;
    return true;
  }

  HRESULT STDMETHODCALLTYPE Connect(IPin *, const AM_MEDIA_TYPE *) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override {
    if (!connector || !type) return E_POINTER;
    if (type->formattype != FORMAT_VideoInfo || type->cbFormat < sizeof(VIDEOINFOHEADER))
      return VFW_E_TYPE_NOT_ACCEPTED;
    std::lock_guard<std::mutex> guard(lock_);
    std::memcpy(&format_, type->pbFormat, sizeof format_);
    connector_ = connector;
    connector_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Disconnect() override {
    std::lock_guard<std::mutex> guard(lock_);
    if (!connector_) return S_FALSE;
    release(connector_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin **pin) override {
    if (!pin) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    *pin = connector_;
    if (!connector_) return VFW_E_NOT_CONNECTED;
    connector_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO *info) override {
    if (!info) return E_POINTER;
    std::memset(info, 0, sizeof *info);
    info->dir = PINDIR_INPUT;
    std::memcpy(info->achName, u"In", sizeof u"In");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION *direction) override {
    if (!direction) return E_POINTER;
    *direction = PINDIR_INPUT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(WCHAR **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE *) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator **allocator) override {
    if (!allocator) return E_POINTER;
    *allocator = allocator_;
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    allocator_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator *, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override {
    if (!sample) return E_POINTER;
    BYTE *data = nullptr;
    const LONG length = sample->GetActualDataLength();
    if (FAILED(sample->GetPointer(&data)) || !data || length <= 0) return S_OK;
    std::lock_guard<std::mutex> guard(lock_);
    if (frame_.empty()) frame_.assign(data, data + length);
    arrived_.notify_all();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed) override {
    for (LONG i = 0; i < count; ++i) Receive(samples[i]);
    if (processed) *processed = count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

 private:
  friend class compat::com::object_of<frame_sink, compat::com::face<IPin, IID_IPin>,
                                      compat::com::face<IMemInputPin, IID_IMemInputPin>>;
  ~frame_sink() {
    release(connector_);
    release(allocator_);
  }

  std::mutex lock_;
  std::condition_variable arrived_;
  IPin *connector_ = nullptr;
  IMemAllocator *allocator_ = nullptr;
  VIDEOINFOHEADER format_{};
  std::vector<BYTE> frame_;
};

// Calls `visit` with each video input device's name and moniker until it returns true.
template <typename Visit>
bool for_each_device(Visit visit) {
  ICreateDevEnum *devices = nullptr;
  IEnumMoniker *monikers = nullptr;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void **>(&devices))))
    return false;
  bool done = false;
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) == S_OK) {
    IMoniker *moniker = nullptr;
    while (!done && monikers->Next(1, &moniker, nullptr) == S_OK) {
      IPropertyBag *bag = nullptr;
      VARIANT name;
      VariantInit(&name);
      if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag))) &&
          SUCCEEDED(bag->Read(u"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
        done = visit(narrow(name.bstrVal), moniker);
      VariantClear(&name);
      release(bag);
      release(moniker);
    }
  }
  release(monikers);
  release(devices);
  return done;
}

IPin *capture_pin(IBaseFilter *filter) {
  IEnumPins *pins = nullptr;
  IPin *pin = nullptr, *found = nullptr;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
      found = pin;
      pin = nullptr;
    }
    release(pin);
  }
  release(pins);
  return found;
}

// The frame as a PPM picture: a DIB of 24-bit B, G, R rows, bottom-up when its height is positive.
bool write_ppm(const std::string &path, const std::vector<BYTE> &bytes, const BITMAPINFOHEADER &header) {
  const int width = header.biWidth, height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  if (header.biBitCount != 24 || width <= 0 || height <= 0 || bytes.size() < stride * height) return false;
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (int y = 0; y < height; ++y) {
    const BYTE *row = bytes.data() + stride * (header.biHeight > 0 ? height - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      const char rgb[3] = {static_cast<char>(row[3 * x + 2]), static_cast<char>(row[3 * x + 1]),
                           static_cast<char>(row[3 * x])};
      out.write(rgb, 3);
    }
  }
  return static_cast<bool>(out.flush());
}

int grab(const std::string &wanted, const std::string &path, int timeout_ms) {
  IBaseFilter *filter = nullptr;
  for_each_device([&](const std::string &name, IMoniker *moniker) {
    return name == wanted &&
           SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&filter)));
  });
  if (!filter) {
    fprintf(stderr, "vcamclient: no video input device \"%s\"\n", wanted.c_str());
    return 1;
  }
  IPin *pin = capture_pin(filter);
  auto *sink = new frame_sink();
  std::vector<BYTE> bytes;
  VIDEOINFOHEADER format{};
  const bool connected = pin && SUCCEEDED(pin->Connect(sink, nullptr));
  const bool running = connected && SUCCEEDED(filter->Run(0));
  const bool arrived = running && sink->wait(timeout_ms, bytes, format);
  if (running) filter->Stop();
  if (connected) pin->Disconnect();
  sink->Disconnect();
  sink->Release();
  release(pin);
  release(filter);
  if (!arrived) {
    fprintf(stderr, "vcamclient: \"%s\" %s\n", wanted.c_str(),
            !connected ? "would not connect"
            : !running ? "would not run"
                       : "sent no frame in time");
    return 1;
  }
  if (!write_ppm(path, bytes, format.bmiHeader)) {
    fprintf(stderr, "vcamclient: cannot write %s\n", path.c_str());
    return 1;
  }
  printf("%s: %dx%d frame written to %s\n", wanted.c_str(), static_cast<int>(format.bmiHeader.biWidth),
         static_cast<int>(std::abs(format.bmiHeader.biHeight)), path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const bool list = argc == 1;
  const bool grabbing = (argc == 4 || argc == 5) && std::strcmp(argv[1], "--grab") == 0;
  if (!list && !grabbing) {
    fprintf(stderr, "usage: vcamclient.exe | vcamclient.exe --grab NAME OUT.ppm [MS]\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int code = 0;
  if (list) {
    for_each_device([](const std::string &name, IMoniker *) {
      printf("%s\n", name.c_str());
      return false;
    });
  } else {
    code = grab(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 10000);
  }
  CoUninitialize();
  return code;
}
