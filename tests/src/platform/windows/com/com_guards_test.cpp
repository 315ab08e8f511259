// The COM pointer and apartment guards: references and apartment membership balance on every
// path, and a thread already in the other apartment model keeps it.
#include <gtest/gtest.h>

#include <compat/com_object.h>
#include <objbase.h>

#include <thread>
#include <utility>

#include "com_guards.h"
#include "platform/thread_scope_i.h"

namespace {

using win_com::com_apartment;
using win_com::com_ptr;

// An object whose references the test counts and whose end it sees.
class counted final : public compat::com::object<counted, IPersist, IID_IPersist> {
 public:
  explicit counted(int *deleted) : deleted_(deleted) {}
  ~counted() { ++*deleted_; }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID *) override { return E_NOTIMPL; }
  ULONG references() {
    AddRef();
    return Release();
  }

 private:
  int *deleted_;
};

TEST(com_ptr, attach_takes_the_reference_over_and_copies_add_their_own) {
  int deleted = 0;
  auto *object = new counted(&deleted);  // the creator's reference
  {
    auto owner = com_ptr<IPersist>::attach(object);
    EXPECT_EQ(object->references(), 1u);
    auto shared = com_ptr<IPersist>::copy(object);
    EXPECT_EQ(object->references(), 2u);
    com_ptr<IPersist> copied = shared;
    EXPECT_EQ(object->references(), 3u);
    com_ptr<IPersist> moved = std::move(copied);
    EXPECT_EQ(object->references(), 3u);
    EXPECT_FALSE(copied);
    shared = moved;  // assigning a holder of the same object keeps the count balanced
    EXPECT_EQ(object->references(), 3u);
    shared.reset();
    EXPECT_FALSE(shared);
    EXPECT_EQ(object->references(), 2u);
  }
  EXPECT_EQ(deleted, 1);
}

TEST(com_ptr, put_releases_what_it_held_and_detach_hands_the_reference_on) {
  int deleted = 0;
  auto *first = new counted(&deleted);
  auto *second = new counted(&deleted);
  auto holder = com_ptr<IPersist>::attach(first);
  *holder.put() = second;  // as an out-parameter fills it
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(holder.get(), second);
  IPersist *given = holder.detach();
  EXPECT_FALSE(holder);
  EXPECT_EQ(given->Release(), 0u);
  EXPECT_EQ(deleted, 2);
}

TEST(com_ptr, a_query_answers_with_its_own_reference_or_nothing) {
  int deleted = 0;
  auto object = com_ptr<counted>::attach(new counted(&deleted));
  {
    auto unknown = object.query<IUnknown>(IID_IUnknown);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(object->references(), 2u);
    EXPECT_FALSE(object.query<IClassFactory>(IID_IClassFactory));
    EXPECT_FALSE(win_com::query_interface<IPersist>(static_cast<IUnknown *>(nullptr), IID_IPersist));
  }
  EXPECT_EQ(object->references(), 1u);
  object.reset();
  EXPECT_EQ(deleted, 1);
}

TEST(com_apartment, nested_guards_balance_and_leave_the_thread_as_they_found_it) {
  HRESULT stray = E_FAIL, outer = E_FAIL, inner = E_FAIL, inside = S_OK, after = E_FAIL;
  std::thread([&] {
    stray = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
    {
      com_apartment first;
      outer = first.result();
      {
        com_apartment second;
        inner = second.result();
      }
      inside = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // still single-threaded
    }
    after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
  }).join();
  EXPECT_EQ(stray, S_OK);
  EXPECT_EQ(outer, S_OK);
  EXPECT_EQ(inner, S_FALSE);
  EXPECT_EQ(inside, RPC_E_CHANGED_MODE);
  EXPECT_EQ(after, S_OK);
}

TEST(com_apartment, a_thread_in_the_other_model_keeps_its_apartment) {
  HRESULT guard = S_OK, still_multi = E_FAIL, afterwards = E_FAIL;
  bool usable = false;
  std::thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
      com_apartment single;
      guard = single.result();
      usable = single.usable();
    }
    still_multi = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
    CoUninitialize();
    afterwards = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoUninitialize();
  }).join();
  EXPECT_EQ(guard, RPC_E_CHANGED_MODE);
  EXPECT_TRUE(usable);
  EXPECT_EQ(still_multi, S_FALSE);
  EXPECT_EQ(afterwards, S_OK);
}

TEST(thread_scope, a_device_thread_is_held_in_a_single_threaded_apartment_until_released) {
  HRESULT inside = S_OK, after = E_FAIL;
  bool usable = false;
  std::thread([&] {
    {
      auto scope = platform::enter_device_thread();
      usable = scope->usable();
      inside = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
  }).join();
  EXPECT_TRUE(usable);
  EXPECT_EQ(inside, RPC_E_CHANGED_MODE);
  EXPECT_EQ(after, S_OK);
}

TEST(thread_scope, a_media_thread_is_held_in_the_multithreaded_apartment_until_released) {
  HRESULT inside = S_OK, after = E_FAIL;
  bool usable = false;
  std::thread([&] {
    {
      auto scope = platform::enter_media_thread();
      usable = scope->usable();
      inside = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
    after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoUninitialize();
  }).join();
  EXPECT_TRUE(usable);
  EXPECT_EQ(inside, RPC_E_CHANGED_MODE);
  EXPECT_EQ(after, S_OK);
}

}  // namespace
