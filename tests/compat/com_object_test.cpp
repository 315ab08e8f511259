// compat's IUnknown template: which identifiers each object answers and with which interface, how
// references are counted, and the hooks for withheld interfaces, inner objects, parts and pools.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/com_object.h>

#include <string>
#include <vector>

namespace {

struct IFirstBase : IUnknown {
  virtual int STDMETHODCALLTYPE base_value() = 0;
};
// Extends IFirstBase, so one interface pointer can answer both identifiers.
struct IFirst : IFirstBase {
  virtual int STDMETHODCALLTYPE first_value() = 0;
};
struct ISecond : IUnknown {
  virtual int STDMETHODCALLTYPE second_value() = 0;
};

const IID IID_IFirstBase = {0x6d0a0c01, 0x1d2e, 0x4a7b, {0x9c, 0x11, 0x50, 0x6e, 0x21, 0x40, 0x8a, 0x01}};
const IID IID_IFirst = {0x6d0a0c02, 0x1d2e, 0x4a7b, {0x9c, 0x11, 0x50, 0x6e, 0x21, 0x40, 0x8a, 0x02}};
const IID IID_ISecond = {0x6d0a0c03, 0x1d2e, 0x4a7b, {0x9c, 0x11, 0x50, 0x6e, 0x21, 0x40, 0x8a, 0x03}};
const IID IID_IOther = {0x6d0a0c04, 0x1d2e, 0x4a7b, {0x9c, 0x11, 0x50, 0x6e, 0x21, 0x40, 0x8a, 0x04}};

// Objects constructed and not yet destroyed. Tests expect 0 at their end, so a leaked object would
// also upset the counts of later tests.
int alive = 0;

// Two unrelated interfaces mean two IUnknown bases at different addresses. The first face answers
// IUnknown, and both share one reference count.
class both final : public compat::com::object_of<both, compat::com::face<IFirst, IID_IFirstBase, IID_IFirst>,
                                                 compat::com::face<ISecond, IID_ISecond>> {
 public:
  explicit both(bool offer_second = true, IUnknown *inner = nullptr) : offer_second_(offer_second), inner_(inner) {
    ++alive;
  }
  ~both() { --alive; }
  int STDMETHODCALLTYPE base_value() override { return 1; }
  int STDMETHODCALLTYPE first_value() override { return 2; }
  int STDMETHODCALLTYPE second_value() override { return 3; }

 private:
  // Hides ISecond although it is a listed face; the query then goes on to query_more.
  bool withholds(REFIID iid) const override { return iid == IID_ISecond && !offer_second_; }
  HRESULT query_more(REFIID iid, void **out) override {
    return inner_ ? inner_->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  bool offer_second_;
  // Held without a reference of its own, so the inner object must outlive this one.
  IUnknown *inner_;
};

class single final : public compat::com::object<single, ISecond, IID_ISecond> {
 public:
  single() { ++alive; }
  ~single() { --alive; }
  // Differs from the 3 that both returns, so a test can tell which object answered.
  int STDMETHODCALLTYPE second_value() override { return 30; }
};

TEST(com_object, query_interface_answers_every_listed_identifier_with_its_interface) {
  auto *object = new both();
  struct case_s {
    const char *name;
    const IID &iid;
    void *expected;
  };
  const case_s cases[] = {
      {"IUnknown", IID_IUnknown, static_cast<IFirst *>(object)},
      {"IFirstBase", IID_IFirstBase, static_cast<IFirst *>(object)},
      {"IFirst", IID_IFirst, static_cast<IFirst *>(object)},
      {"ISecond", IID_ISecond, static_cast<ISecond *>(object)},
      {"unknown", IID_IOther, nullptr},
  };
  for (const case_s &c : cases) {
    // Starts non-null, so a null afterwards shows that a refused query clears the output.
    void *out = reinterpret_cast<void *>(1);
    HRESULT hr = object->QueryInterface(c.iid, &out);
    EXPECT_EQ(hr, c.expected ? S_OK : E_NOINTERFACE) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
    // Every successful query added a reference; without giving it back, the Release after the loop
    // would not delete the object.
    if (out) static_cast<IUnknown *>(out)->Release();
  }
  EXPECT_EQ(object->QueryInterface(IID_IFirst, nullptr), E_POINTER);
  EXPECT_EQ(static_cast<ISecond *>(object)->second_value(), 3);
  object->Release();
  EXPECT_EQ(alive, 0);
}

TEST(com_object, the_last_release_deletes_the_object) {
  // A new object starts with one reference, which belongs to its creator. AddRef makes it 2, the
  // query 3, and releasing through the interface brings it back to 2.
  auto *object = new single();
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(object->AddRef(), 2u);
  ISecond *second = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_ISecond, reinterpret_cast<void **>(&second)), S_OK);
  EXPECT_EQ(second->Release(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(alive, 0);
}

TEST(com_object, withheld_interfaces_are_refused_and_others_go_to_the_inner_object) {
  auto *inner = new single();
  auto *object = new both(false, inner);
  void *out = nullptr;
  // ISecond is withheld, so the inner object answers it with its own interface.
  ASSERT_EQ(object->QueryInterface(IID_ISecond, &out), S_OK);
  EXPECT_EQ(static_cast<ISecond *>(out)->second_value(), 30);
  // This reference was counted on the inner object, so releasing it leaves the outer object's
  // count unchanged.
  static_cast<ISecond *>(out)->Release();
  EXPECT_EQ(object->QueryInterface(IID_IOther, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  object->Release();
  inner->Release();
  EXPECT_EQ(alive, 0);
}

class whole;

// Keeps no count of its own: AddRef and Release on the pin act on its owner.
class pin final : public compat::com::part_of<pin, compat::com::face<ISecond, IID_ISecond>> {
 public:
  explicit pin(IUnknown *owner) : part_of(owner) {}
  int STDMETHODCALLTYPE second_value() override { return 4; }
};

class whole final : public compat::com::object<whole, IFirst, IID_IFirst> {
 public:
  // The pin must not hold a counted reference to its owner, or the whole could never reach zero.
  whole() : pin_(static_cast<IFirst *>(this)) { ++alive; }
  ~whole() { --alive; }
  int STDMETHODCALLTYPE base_value() override { return 0; }
  int STDMETHODCALLTYPE first_value() override { return 0; }
  // Adds no reference, so the pointer is good only while the caller keeps the whole alive by other
  // means.
  ISecond *part() { return &pin_; }

 private:
  pin pin_;
};

TEST(com_object, a_part_counts_on_its_whole) {
  auto *object = new whole();
  ISecond *part = nullptr;
  ASSERT_EQ(object->part()->QueryInterface(IID_ISecond, reinterpret_cast<void **>(&part)), S_OK);
  EXPECT_EQ(part, object->part());
  EXPECT_EQ(object->Release(), 1u);  // the part's reference keeps the whole
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(part->second_value(), 4);
  // Destroys the whole and the pin inside it, so part must not be used after this.
  EXPECT_EQ(part->Release(), 0u);
  EXPECT_EQ(alive, 0);
}

class pooled final : public compat::com::object<pooled, ISecond, IID_ISecond> {
 public:
  explicit pooled(std::vector<pooled *> &pool) : pool_(pool) {}
  int STDMETHODCALLTYPE second_value() override { return 5; }
  // Sets the count back to one, so the next AddRef returns 2.
  void hand_out() { restart_references(); }

 private:
  // Takes the place of deletion, which is why the test can keep its object on the stack.
  void last_release() override { pool_.push_back(this); }
  std::vector<pooled *> &pool_;
};

TEST(com_object, a_pooled_object_goes_back_to_its_pool_on_the_last_release) {
  std::vector<pooled *> pool;
  // Declared after the pool it refers to, so it is destroyed first.
  pooled item(pool);
  item.hand_out();
  EXPECT_EQ(item.AddRef(), 2u);
  EXPECT_EQ(item.Release(), 1u);
  EXPECT_TRUE(pool.empty());
  EXPECT_EQ(item.Release(), 0u);
  ASSERT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool[0], &item);
  // Handing out does not take the object off the list, so its second last release adds it again
  // and the pool holds it twice.
  item.hand_out();
  EXPECT_EQ(item.Release(), 0u);
  EXPECT_EQ(pool.size(), 2u);
}

}  // namespace
