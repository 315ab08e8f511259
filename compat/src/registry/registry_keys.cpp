// Key handles and the operations behind the registry calls.
//
// HKEY_CLASSES_ROOT is a view of two keys, as on the platform: the user's Software\Classes,
// which wins, and the machine's Software\Classes. Reads look in the user's copy first; writes go
// to the user's copy when it has the key, else to the machine's copy when the process is
// elevated, else to the user's copy (so a registration without elevation still works for the
// user); deletions act on the copy that the view shows first.
#include "registry/registry_keys.h"

#include "internal.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace compat::registry {

namespace {

// Resolves a handle and a subkey text to a path of names, finds the stored copies of that key and
// reads or changes them inside a transaction. lookup yields the handle's open_key, split extends
// its path, locations_of turns that into one or two hive paths, and walk or make follows them
// through the tree. Handles are resolved before a transaction opens, and its status is tested
// before any root is touched. Key pointers lead into the cached tree and are used only while the
// transaction lives; a change lasts only once commit succeeds.
enum class view { machine, user, classes };

// Holds names rather than a key pointer, because the tree may be parsed again between operations.
// A handle to a deleted key therefore finds nothing at its path, and works again if the key is
// recreated. An empty path means the root of its view.
struct open_key {
  view where;
  std::vector<std::u16string> path;
  REGSAM access;
};

constexpr REGSAM delete_right = 0x00010000;
// Lists single rights instead of using KEY_WRITE, which shares the read-control bit with KEY_READ:
// testing against KEY_WRITE would refuse plain readers too.
constexpr REGSAM write_rights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | delete_right | 0x00040000 | 0x00080000;
constexpr REGSAM maximum_allowed = 0x02000000;

bool elevated() { return compat_is_elevated() != 0; }

// Generic rights map onto the key rights; "as much as allowed" gives read only where writing
// would be refused.
REGSAM granted(REGSAM wanted, view where) {
  // Drops the generic bits and flags such as KEY_WOW64_64KEY. A request of just 0x80000000 becomes
  // 0 here and KEY_READ on the next line.
  REGSAM out = wanted & KEY_ALL_ACCESS;
  if (wanted & 0x80000000u) out |= KEY_READ;
  if (wanted & 0x40000000u) out |= KEY_WRITE;
  if (wanted & 0x20000000u) out |= KEY_EXECUTE;
  if (wanted & 0x10000000u) out |= KEY_ALL_ACCESS;
  // Settling for KEY_READ keeps the request clear of write_rights, so open and create do not
  // refuse it. The classes view gets everything because its writes can go to the user's copy.
  if (wanted & maximum_allowed) out |= (where == view::machine && !elevated()) ? KEY_READ : KEY_ALL_ACCESS;
  return out;
}

// The process's open keys. Handle values are never reused, so a closed handle stays invalid.
struct handle_table {
  // Guards both the map and the next handle value.
  std::mutex lock;
  std::unordered_map<uintptr_t, open_key> keys;
  uintptr_t next = 0x1000;
};

handle_table &handles() {
  static handle_table table;
  return table;
}

// Returns a copy, so the table lock is released at once and a concurrent close cannot pull the
// entry away from an operation in progress. The predefined roots are answered without the table.
std::optional<open_key> lookup(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return open_key{view::classes, {}, KEY_ALL_ACCESS};
  if (key == HKEY_CURRENT_USER) return open_key{view::user, {}, KEY_ALL_ACCESS};
  if (key == HKEY_LOCAL_MACHINE)
    return open_key{view::machine, {}, elevated() ? KEY_ALL_ACCESS : static_cast<REGSAM>(KEY_READ)};
  handle_table &table = handles();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.keys.find(reinterpret_cast<uintptr_t>(key));
  if (it == table.keys.end()) return std::nullopt;
  return it->second;
}

// Runs while open or create still holds its transaction, so the table lock nests inside the
// store's lock. Taking them in the opposite order elsewhere could deadlock.
HKEY remember(open_key key) {
  handle_table &table = handles();
  std::lock_guard<std::mutex> guard(table.lock);
  uintptr_t handle = table.next;
  table.next += 4;
  table.keys.emplace(handle, std::move(key));
  return reinterpret_cast<HKEY>(handle);
}

// "a\b\c" -> {"a", "b", "c"}; empty parts from doubled or trailing backslashes are dropped. A
// leading backslash is refused, as on the platform.
LONG split(std::u16string_view text, std::vector<std::u16string> &parts) {
  if (!text.empty() && text.front() == u'\\') return ERROR_BAD_PATHNAME;
  size_t start = 0;
  // Appends to parts, which already holds the parent's names. For "a\" the first pass adds "a",
  // the second starts at 2, the text's size, finds an empty part and adds nothing; an empty text
  // also adds nothing.
  while (start <= text.size()) {
    size_t end = text.find(u'\\', start);
    if (end == std::u16string_view::npos) end = text.size();
    if (end > start) {
      if (end - start > 255) return ERROR_INVALID_PARAMETER;
      parts.emplace_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

struct location {
  hive where;
  std::vector<std::u16string> path;
};

// Where a handle's key lives, the copy that wins first.
std::vector<location> locations_of(const open_key &k) {
  switch (k.where) {
    case view::machine: return {{hive::machine, k.path}};
    case view::user: return {{hive::user, k.path}};
    case view::classes: break;
  }
  // A classes path of {".txt"} becomes Software\Classes\.txt in both hives. Callers rely on the
  // order: index 0 is the user's copy, index 1 the machine's.
  std::vector<std::u16string> classes{u"Software", u"Classes"};
  classes.insert(classes.end(), k.path.begin(), k.path.end());
  return {{hive::user, classes}, {hive::machine, classes}};
}

// Follows only the first depth names, which lets remove_at reach a parent. Gives null at the first
// missing name; depth 0 gives the root, never null.
key *walk(transaction &t, const location &l, size_t depth) {
  key *k = &t.root(l.where);
  for (size_t i = 0; i < depth && k; ++i) k = k->find(l.path[i]);
  return k;
}
key *walk(transaction &t, const location &l) { return walk(t, l, l.path.size()); }

// Creates missing ancestors on the way and reuses keys that are already there.
key &make(transaction &t, const location &l) {
  key *k = &t.root(l.where);
  for (const auto &part : l.path) k = &k->add(part);
  return *k;
}

bool exists(transaction &t, const open_key &k) {
  // A root counts as existing even when neither hive has Software\Classes yet, so a fresh registry
  // does not report HKEY_CLASSES_ROOT as deleted.
  if (k.path.empty()) return true;
  for (const location &l : locations_of(k))
    if (walk(t, l)) return true;
  return false;
}

// The copy a write through this handle changes (see the note at the top).
LONG write_target(transaction &t, const open_key &k, key **target) {
  std::vector<location> where = locations_of(k);
  if (k.where != view::classes) {
    if (k.where == view::machine && !elevated()) return ERROR_ACCESS_DENIED;
    *target = walk(t, where[0]);
    return *target ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }
  if ((*target = walk(t, where[0]))) return ERROR_SUCCESS;
  // Past this test, either only the machine has the key or the handle is the classes root. Without
  // elevation, make then builds an empty user copy; the machine's other values still show through,
  // since get_value searches both copies.
  if (!walk(t, where[1]) && !k.path.empty()) return ERROR_KEY_DELETED;
  *target = &make(t, where[elevated() ? 1 : 0]);
  return ERROR_SUCCESS;
}

// A classes handle can carry full access although its machine copy is out of reach, so deletions
// ask about the hive they are about to touch.
LONG may_change(hive where) { return (where == hive::machine && !elevated()) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS; }

// Removes the key at a location from its parent; refused when it still has subkeys unless the
// whole tree goes.
LONG remove_at(transaction &t, const location &l, bool whole_tree) {
  // The location must be one that first_existing found, so this is not null. Its path must have at
  // least one name, because the parent is reached by leaving off the last.
  key *k = walk(t, l);
  if (!whole_tree && !k->subkeys.empty()) return ERROR_ACCESS_DENIED;
  if (LONG e = may_change(l.where)) return e;
  walk(t, l, l.path.size() - 1)->remove(l.path.back());
  return t.commit();
}

// The first copy of a key that exists, for deletions.
const location *first_existing(transaction &t, const std::vector<location> &where) {
  // The result points into the caller's vector, which must outlive it.
  for (const location &l : where)
    if (walk(t, l)) return &l;
  return nullptr;
}

}  // namespace

LONG open(HKEY parent, std::u16string_view sub, REGSAM access, HKEY *result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::optional<open_key> p = lookup(parent);
  if (!p) return ERROR_INVALID_HANDLE;
  // The new handle's rights come from this request, not from the parent handle's rights.
  open_key k{p->where, p->path, granted(access, p->where)};
  if (LONG e = split(sub, k.path)) return e;
  transaction t(false);
  if (t.status()) return t.status();
  // Testing the parent first tells a handle whose key has gone (ERROR_KEY_DELETED) from a subkey
  // that was never there (ERROR_FILE_NOT_FOUND).
  if (!exists(t, *p)) return ERROR_KEY_DELETED;
  if (!exists(t, k)) return ERROR_FILE_NOT_FOUND;
  if (k.where == view::machine && !elevated() && (k.access & write_rights)) return ERROR_ACCESS_DENIED;
  *result = remember(std::move(k));
  return ERROR_SUCCESS;
}

LONG create(HKEY parent, std::u16string_view sub, REGSAM access, HKEY *result, DWORD *disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::optional<open_key> p = lookup(parent);
  if (!p) return ERROR_INVALID_HANDLE;
  open_key k{p->where, p->path, granted(access, p->where)};
  if (LONG e = split(sub, k.path)) return e;
  // Exclusive from the start, so that no other process can create the key between the existence
  // test and make.
  transaction t(true);
  if (t.status()) return t.status();
  if (!exists(t, *p)) return ERROR_KEY_DELETED;
  bool machine_write = k.where == view::machine && !elevated();
  if (exists(t, k)) {
    if (machine_write && (k.access & write_rights)) return ERROR_ACCESS_DENIED;
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    *result = remember(std::move(k));
    return ERROR_SUCCESS;
  }
  if (machine_write || !(p->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  std::vector<location> where = locations_of(k);
  // Only an elevated process creating under the classes view picks index 1, the machine's copy;
  // the other views have index 0 alone.
  make(t, where[(k.where == view::classes && elevated()) ? 1 : 0]);
  // Saved before a handle is issued, so a failed save leaves the caller with a null result.
  if (LONG e = t.commit()) return e;
  if (disposition) *disposition = REG_CREATED_NEW_KEY;
  *result = remember(std::move(k));
  return ERROR_SUCCESS;
}

LONG close(HKEY key) {
  if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  handle_table &table = handles();
  std::lock_guard<std::mutex> guard(table.lock);
  // A second close of the same handle erases nothing and gives ERROR_INVALID_HANDLE.
  return table.keys.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG set_value(HKEY handle, std::u16string_view name, DWORD type, const BYTE *data, DWORD size) {
  std::optional<open_key> k = lookup(handle);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!(k->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // A null pointer with size 0 is accepted and stores empty data.
  if (!data && size) return ERROR_NOACCESS;
  transaction t(true);
  if (t.status()) return t.status();
  key *target = nullptr;
  if (LONG e = write_target(t, *k, &target)) return e;
  // The match ignores case, so overwriting "path" as "PATH" keeps the first spelling and the
  // value's place in the order.
  value *v = target->find_value(name);
  if (!v) {
    target->values.push_back(value{std::u16string(name), 0, {}});
    // Taken after push_back, which may move the vector's elements.
    v = &target->values.back();
  }
  v->type = type;
  v->data.assign(data, data + size);
  return t.commit();
}

LONG get_value(HKEY handle, std::u16string_view name, value *result) {
  std::optional<open_key> k = lookup(handle);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!(k->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  transaction t(false);
  if (t.status()) return t.status();
  bool found_key = k->path.empty();
  for (const location &l : locations_of(*k)) {
    key *copy = walk(t, l);
    if (!copy) continue;
    found_key = true;
    // A user copy that lacks the value does not end the search; the machine's copy is tried next.
    if (value *v = copy->find_value(name)) {
      *result = *v;
      return ERROR_SUCCESS;
    }
  }
  return found_key ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

LONG delete_value(HKEY handle, std::u16string_view name) {
  std::optional<open_key> k = lookup(handle);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!(k->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  transaction t(true);
  if (t.status()) return t.status();
  if (!exists(t, *k)) return ERROR_KEY_DELETED;
  // Only the first copy holding the value loses it, so a machine value of the same name becomes
  // visible afterwards.
  for (const location &l : locations_of(*k)) {
    key *copy = walk(t, l);
    if (!copy || !copy->find_value(name)) continue;
    if (LONG e = may_change(l.where)) return e;
    copy->remove_value(name);
    return t.commit();
  }
  return ERROR_FILE_NOT_FOUND;
}

LONG delete_key(HKEY parent, std::u16string_view sub) {
  std::optional<open_key> p = lookup(parent);
  if (!p) return ERROR_INVALID_HANDLE;
  open_key k{p->where, p->path, 0};
  if (LONG e = split(sub, k.path)) return e;
  // An empty subkey under a non-root handle passes this test and names the handle's own key.
  if (k.path.empty()) return ERROR_ACCESS_DENIED;  // a root cannot go
  transaction t(true);
  if (t.status()) return t.status();
  if (!exists(t, *p)) return ERROR_KEY_DELETED;
  std::vector<location> where = locations_of(k);
  const location *l = first_existing(t, where);
  return l ? remove_at(t, *l, false) : ERROR_FILE_NOT_FOUND;
}

LONG delete_tree(HKEY parent, const std::u16string_view *sub) {
  std::optional<open_key> p = lookup(parent);
  if (!p) return ERROR_INVALID_HANDLE;
  open_key k{p->where, p->path, 0};
  if (sub)
    if (LONG e = split(*sub, k.path)) return e;
  transaction t(true);
  if (t.status()) return t.status();
  if (!exists(t, *p)) return ERROR_KEY_DELETED;
  std::vector<location> where = locations_of(k);
  const location *l = first_existing(t, where);
  if (!l) return ERROR_FILE_NOT_FOUND;
  // A null and an empty subkey both leave the path as long as the parent's, and so fall through to
  // emptying the key.
  if (sub && !k.path.empty() && k.path.size() > p->path.size()) return remove_at(t, *l, true);
  // Without a subkey: the key stays, everything in it goes.
  if (!(p->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (LONG e = may_change(l->where)) return e;
  key *copy = walk(t, *l);
  // In the classes view this empties one copy; what the other copy holds then shows through.
  copy->subkeys.clear();
  copy->values.clear();
  return t.commit();
}

LONG list(HKEY handle, REGSAM needed, listing *result) {
  std::optional<open_key> k = lookup(handle);
  if (!k) return ERROR_INVALID_HANDLE;
  if (!(k->access & needed)) return ERROR_ACCESS_DENIED;
  transaction t(false);
  if (t.status()) return t.status();
  if (!exists(t, *k)) return ERROR_KEY_DELETED;
  result->subkeys.clear();
  result->values.clear();
  for (const location &l : locations_of(*k)) {
    key *copy = walk(t, l);
    if (!copy) continue;
    for (const auto &child : copy->subkeys) {
      // The user's copy is listed first, so its spelling and its values hide the machine's.
      bool seen = std::any_of(result->subkeys.begin(), result->subkeys.end(),
                              [&](const std::u16string &n) { return names_equal(n, child->name); });
      if (!seen) result->subkeys.push_back(child->name);
    }
    for (const value &v : copy->values) {
      bool seen = std::any_of(result->values.begin(), result->values.end(),
                              [&](const value &w) { return names_equal(w.name, v.name); });
      if (!seen) result->values.push_back(v);
    }
  }
  // Joining two sorted lists breaks the order: user {b, d} and machine {a, b} give {b, d, a},
  // sorted here to {a, b, d}. Values stay in creation order, the user's first.
  std::stable_sort(result->subkeys.begin(), result->subkeys.end(),
                   [](const std::u16string &a, const std::u16string &b) { return compare_names(a, b) < 0; });
  return ERROR_SUCCESS;
}

}  // namespace compat::registry
