// The filter as a COM server: class object, factory, unload counting, the filter's interfaces,
// its pin's identity and the pin enumerator.
#include "filter_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace vcam_test;

namespace {

const GUID filter_clsid = {0x8e14549b, 0xdb61, 0x4309, {0xaf, 0xa1, 0x35, 0x78, 0xe9, 0x27, 0xe9, 0x35}};

// A graph and a clock that only count their references.
struct counted_graph final : public IFilterGraph {
  std::atomic<ULONG> refs{1};
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter *, const WCHAR *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFilterByName(const WCHAR *, IBaseFilter **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin *, IPin *, const AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reconnect(IPin *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
};

struct counted_clock final : public IReferenceClock {
  std::atomic<ULONG> refs{1};
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR *) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR *) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
};

std::u16string task_text(WCHAR *text) {
  std::u16string copy = text ? std::u16string(text) : std::u16string();
  CoTaskMemFree(text);
  return copy;
}

class filter_com : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(library_.loaded()); }
  com_apartment apartment_{COINIT_MULTITHREADED};
  filter_library library_;
};

TEST_F(filter_com, the_class_object_is_offered_for_the_filter_class_only) {
  const GUID other = {0x8e14549b, 0xdb61, 0x4309, {0xaf, 0xa1, 0x35, 0x78, 0xe9, 0x27, 0xe9, 0x36}};
  void *object = reinterpret_cast<void *>(1);
  EXPECT_EQ(library_.get_class_object(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(library_.get_class_object(filter_clsid, IID_IBaseFilter, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(library_.can_unload_now(), S_OK) << "a refused query leaves no factory behind";
  com_ptr<IClassFactory> factory;
  ASSERT_EQ(library_.get_class_object(filter_clsid, IID_IClassFactory, factory.put_void()), S_OK);
  EXPECT_EQ(ref_count(factory.get()), 1u);
}

TEST_F(filter_com, the_factory_refuses_aggregation_and_unknown_interfaces) {
  com_ptr<IClassFactory> factory;
  ASSERT_EQ(library_.get_class_object(filter_clsid, IID_IClassFactory, factory.put_void()), S_OK);
  counted_graph outer;
  void *object = reinterpret_cast<void *>(1);
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown *>(&outer), IID_IBaseFilter, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPin, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  factory.reset();
  EXPECT_EQ(library_.can_unload_now(), S_OK) << "the refused filter was destroyed";
}

TEST_F(filter_com, a_new_filter_is_stopped_and_named) {
  com_ptr<IBaseFilter> filter = library_.create_filter();
  ASSERT_TRUE(filter);
  EXPECT_EQ(ref_count(filter.get()), 1u);
  FILTER_STATE state = State_Running;
  EXPECT_EQ(filter->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  FILTER_INFO info;
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Velk Virtual Camera");
  EXPECT_EQ(info.pGraph, nullptr);
  CLSID clsid;
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, filter_clsid));
}

TEST_F(filter_com, unload_waits_for_every_object_and_lock) {
  ASSERT_EQ(library_.can_unload_now(), S_OK);
  com_ptr<IBaseFilter> filter = library_.create_filter();
  EXPECT_EQ(library_.can_unload_now(), S_FALSE);
  com_ptr<IPin> pin = output_pin(filter.get());
  com_ptr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.put()), S_OK);
  filter.reset();
  EXPECT_EQ(library_.can_unload_now(), S_FALSE) << "the pin and the enumerator are still held";
  pin.reset();
  EXPECT_EQ(library_.can_unload_now(), S_FALSE);
  pins.reset();
  EXPECT_EQ(library_.can_unload_now(), S_OK);

  com_ptr<IClassFactory> factory;
  ASSERT_EQ(library_.get_class_object(filter_clsid, IID_IClassFactory, factory.put_void()), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.reset();
  EXPECT_EQ(library_.can_unload_now(), S_FALSE) << "locked";
  ASSERT_EQ(library_.get_class_object(filter_clsid, IID_IClassFactory, factory.put_void()), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.reset();
  EXPECT_EQ(library_.can_unload_now(), S_OK);
}

TEST_F(filter_com, the_filter_answers_only_its_own_interfaces) {
  com_ptr<IBaseFilter> filter = library_.create_filter();
  struct query_case {
    const char *name;
    const IID *iid;
    bool offered;
  };
  const query_case cases[] = {{"IUnknown", &IID_IUnknown, true},
                              {"IMediaFilter", &IID_IMediaFilter, true},
                              {"IBaseFilter", &IID_IBaseFilter, true},
                              {"IPersist", &IID_IPersist, false},
                              {"IAMFilterMiscFlags", &IID_IAMFilterMiscFlags, false},
                              {"ISpecifyPropertyPages", &IID_ISpecifyPropertyPages, false},
                              {"IPin", &IID_IPin, false},
                              {"IAMStreamConfig", &IID_IAMStreamConfig, false}};
  for (const query_case &c : cases) {
    void *object = reinterpret_cast<void *>(1);
    HRESULT hr = filter->QueryInterface(*c.iid, &object);
    EXPECT_EQ(hr, c.offered ? S_OK : E_NOINTERFACE) << c.name;
    if (c.offered) {
      EXPECT_EQ(object, static_cast<void *>(filter.get())) << c.name;
      static_cast<IUnknown *>(object)->Release();
    } else {
      EXPECT_EQ(object, nullptr) << c.name;
    }
  }
  EXPECT_EQ(ref_count(filter.get()), 1u);
}

TEST_F(filter_com, the_pin_is_found_by_its_exact_name) {
  com_ptr<IBaseFilter> filter = library_.create_filter();
  const std::u16string refused[] = {u"capture", u"CAPTURE", u"Capture ", u"Captur", u"", u"Capture2"};
  for (const std::u16string &id : refused) {
    IPin *pin = reinterpret_cast<IPin *>(1);
    EXPECT_EQ(filter->FindPin(id.c_str(), &pin), VFW_E_NOT_FOUND);
    EXPECT_EQ(pin, nullptr);
  }
  com_ptr<IPin> pin;
  ASSERT_EQ(filter->FindPin(u"Capture", pin.put()), S_OK);
  com_ptr<IPin> again;
  ASSERT_EQ(filter->FindPin(u"Capture", again.put()), S_OK);
  EXPECT_EQ(pin.get(), again.get());
}

TEST_F(filter_com, the_graph_name_is_kept_to_127_characters_and_the_graph_uncounted) {
  com_ptr<IBaseFilter> filter = library_.create_filter();
  counted_graph graph;
  std::u16string long_name(200, u'n');
  for (size_t i = 0; i < long_name.size(); ++i) long_name[i] = static_cast<char16_t>(u'a' + i % 26);
  ASSERT_EQ(filter->JoinFilterGraph(&graph, long_name.c_str()), S_OK);
  EXPECT_EQ(graph.refs.load(), 1u) << "the graph holds the filter, not the other way round";
  FILTER_INFO info;
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), long_name.substr(0, 127));
  EXPECT_EQ(info.pGraph, &graph);
  EXPECT_EQ(graph.refs.load(), 2u) << "the caller receives a reference";
  info.pGraph->Release();

  ASSERT_EQ(filter->JoinFilterGraph(nullptr, nullptr), S_OK);
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Velk Virtual Camera");
  EXPECT_EQ(info.pGraph, nullptr);
}

TEST_F(filter_com, states_follow_the_graph_and_the_clock_is_counted) {
  com_ptr<IBaseFilter> filter = library_.create_filter();
  FILTER_STATE state;
  ASSERT_EQ(filter->Pause(), S_OK);
  filter->GetState(0, &state);
  EXPECT_EQ(state, State_Paused);
  ASSERT_EQ(filter->Run(0), S_OK);
  filter->GetState(0, &state);
  EXPECT_EQ(state, State_Running);
  ASSERT_EQ(filter->Pause(), S_OK);
  ASSERT_EQ(filter->Stop(), S_OK);
  filter->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);

  counted_clock clock;
  ASSERT_EQ(filter->SetSyncSource(&clock), S_OK);
  EXPECT_EQ(clock.refs.load(), 2u);
  IReferenceClock *given = nullptr;
  ASSERT_EQ(filter->GetSyncSource(&given), S_OK);
  EXPECT_EQ(given, &clock);
  EXPECT_EQ(clock.refs.load(), 3u);
  given->Release();
  ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);
  EXPECT_EQ(clock.refs.load(), 1u);
  ASSERT_EQ(filter->GetSyncSource(&given), S_OK);
  EXPECT_EQ(given, nullptr);
  ASSERT_EQ(filter->SetSyncSource(&clock), S_OK);
  filter.reset();
  EXPECT_EQ(clock.refs.load(), 1u) << "the last release gives the clock back";
}

TEST_F(filter_com, vendor_info_is_the_display_name_in_task_memory) {
  com_ptr<IBaseFilter> filter = library_.create_filter();
  EXPECT_EQ(filter->QueryVendorInfo(nullptr), E_POINTER);
  WCHAR *text = nullptr;
  ASSERT_EQ(filter->QueryVendorInfo(&text), S_OK);
  EXPECT_EQ(task_text(text), u"Velk Virtual Camera");
}

TEST_F(filter_com, the_pin_enumerator_gives_the_one_pin_once_per_pass) {
  com_ptr<IBaseFilter> filter = library_.create_filter();
  com_ptr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.put()), S_OK);
  IPin *got[2] = {nullptr, nullptr};
  ULONG fetched = 99;
  EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  ASSERT_NE(got[0], nullptr);
  auto first = com_ptr<IPin>::attach(got[0]);
  EXPECT_EQ(first.get(), output_pin(filter.get()).get());
  EXPECT_EQ(pins->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  ASSERT_EQ(pins->Reset(), S_OK);
  com_ptr<IEnumPins> copy;
  ASSERT_EQ(pins->Clone(copy.put()), S_OK);
  ASSERT_EQ(copy->Next(1, got, nullptr), S_OK);
  auto again = com_ptr<IPin>::attach(got[0]);
  EXPECT_EQ(again.get(), first.get());

  EXPECT_EQ(pins->Skip(1), S_OK);
  EXPECT_EQ(pins->Next(1, got, &fetched), S_FALSE) << "skipped past the pin";
  EXPECT_EQ(pins->Skip(1), S_FALSE);
  ASSERT_EQ(pins->Reset(), S_OK);
  EXPECT_EQ(pins->Skip(0xFFFFFFFFu), S_FALSE);
  EXPECT_EQ(pins->Next(1, got, &fetched), S_FALSE) << "a huge skip does not wrap round";
}

TEST_F(filter_com, the_pin_names_itself_and_holds_its_filter) {
  com_ptr<IBaseFilter> filter = library_.create_filter();
  com_ptr<IPin> pin = output_pin(filter.get());
  IBaseFilter *raw_filter = filter.get();
  filter.reset();  // a client may keep only the pin
  PIN_INFO info;
  ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.pFilter, raw_filter);
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  EXPECT_EQ(std::u16string(info.achName), u"Capture");
  info.pFilter->Release();
  PIN_DIRECTION direction = PINDIR_INPUT;
  ASSERT_EQ(pin->QueryDirection(&direction), S_OK);
  EXPECT_EQ(direction, PINDIR_OUTPUT);
  WCHAR *id = nullptr;
  ASSERT_EQ(pin->QueryId(&id), S_OK);
  EXPECT_EQ(task_text(id), u"Capture");
}

TEST_F(filter_com, the_pin_answers_its_three_interfaces_on_one_count) {
  com_ptr<IBaseFilter> filter = library_.create_filter();
  com_ptr<IPin> pin = output_pin(filter.get());
  com_ptr<IKsPropertySet> properties;
  com_ptr<IAMStreamConfig> config;
  ASSERT_EQ(pin->QueryInterface(IID_IKsPropertySet, properties.put_void()), S_OK);
  ASSERT_EQ(properties->QueryInterface(IID_IAMStreamConfig, config.put_void()), S_OK);
  com_ptr<IPin> back;
  ASSERT_EQ(config->QueryInterface(IID_IPin, back.put_void()), S_OK);
  EXPECT_EQ(back.get(), pin.get());
  com_ptr<IUnknown> unknown_a, unknown_b;
  ASSERT_EQ(properties->QueryInterface(IID_IUnknown, unknown_a.put_void()), S_OK);
  ASSERT_EQ(config->QueryInterface(IID_IUnknown, unknown_b.put_void()), S_OK);
  EXPECT_EQ(unknown_a.get(), unknown_b.get()) << "one identity";
  void *object = reinterpret_cast<void *>(1);
  EXPECT_EQ(pin->QueryInterface(IID_IBaseFilter, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(filter_com, an_unconnected_pin_says_so) {
  com_ptr<IBaseFilter> filter = library_.create_filter();
  com_ptr<IPin> pin = output_pin(filter.get());
  IPin *connected = reinterpret_cast<IPin *>(1);
  EXPECT_EQ(pin->ConnectedTo(nullptr), E_POINTER);
  EXPECT_EQ(pin->ConnectedTo(&connected), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(connected, nullptr);
  AM_MEDIA_TYPE type;
  EXPECT_EQ(pin->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(pin->Disconnect(), S_FALSE);
  EXPECT_EQ(pin->ReceiveConnection(pin.get(), nullptr), E_UNEXPECTED);
  EXPECT_EQ(pin->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(pin->EndOfStream(), S_OK);
  EXPECT_EQ(pin->BeginFlush(), S_OK);
  EXPECT_EQ(pin->EndFlush(), S_OK);
  EXPECT_EQ(pin->NewSegment(0, 1, 1.0), S_OK);
}

}  // namespace
