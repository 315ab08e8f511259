// Where the effects library and its resource folder are. Candidates, in order: the program's own
// folder (libgpupixel.dll beside the program, resources in "beauty"), the root named by
// GPUPIXEL_ROOT, and in development builds the build tree's root layout. A root layout has the
// library in "win/bin" and "res" and "models" at the root. A candidate that group or others may
// write to is skipped with a log line: the library is loaded from it.
#pragma once

#include <QString>

namespace core::beauty {

struct gpupixel_root_s {
  QString library_dir;
  QString resource_root;

  bool empty() const { return library_dir.isEmpty() || resource_root.isEmpty(); }
};

// The places one search looks at; an empty entry is not looked at.
struct gpupixel_search_s {
  QString program_dir;
  QString env_root;
  QString build_root;
};

// The program's folder (when a Qt application exists), GPUPIXEL_ROOT and the compiled-in folder.
gpupixel_search_s default_gpupixel_search();
gpupixel_root_s find_gpupixel_root();
gpupixel_root_s find_gpupixel_root(const gpupixel_search_s &search);
// The pair for a root of the root layout, or an empty pair.
gpupixel_root_s probe_gpupixel_root(const QString &root);
bool has_gpupixel_layout(const QString &library_dir, const QString &resource_root);

}  // namespace core::beauty
