// The registry's storage: one text file under the machine root that holds the machine and user
// hives, read and written under a cross-process file lock so that every process sees every
// change at once and concurrent writers never lose each other's work.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace compat::registry {

// Key and value names compare without letter case and keep the case they were created with;
// subkeys are listed in this order (by their upper-case form, as the platform sorts them).
int compare_names(std::u16string_view a, std::u16string_view b);
bool names_equal(std::u16string_view a, std::u16string_view b);

struct value {
  std::u16string name;  // empty: the key's default value
  DWORD type = 0;
  std::vector<uint8_t> data;
};

struct key {
  std::u16string name;
  std::vector<std::unique_ptr<key>> subkeys;  // kept in the platform's order: by name, without case
  std::vector<value> values;                  // in the order they were created

  key *find(std::u16string_view child) const;
  key &add(std::u16string_view child);  // the existing one when present
  bool remove(std::u16string_view child);
  value *find_value(std::u16string_view value_name);
  bool remove_value(std::u16string_view value_name);
};

enum class hive { machine, user };

// One registry operation. Holds the lock (shared for reading, exclusive for writing) and the
// current tree for its whole life. A writing transaction saves its changes with commit();
// changes it made without commit() are thrown away.
class transaction {
 public:
  explicit transaction(bool write);
  ~transaction();
  transaction(const transaction &) = delete;
  transaction &operator=(const transaction &) = delete;

  // ERROR_SUCCESS, or the error to report when the store could not be opened.
  LONG status() const { return status_; }
  key &root(hive h);
  LONG commit();

 private:
  bool write_;
  bool committed_ = false;
  int lock_fd_ = -1;
  LONG status_ = ERROR_SUCCESS;
};

}  // namespace compat::registry
