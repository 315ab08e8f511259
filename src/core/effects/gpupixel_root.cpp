/*
 * Finds the pair of library folder and resource folder that the effects are loaded from. Each
 * candidate goes through a layout check on its files and folders, then a permission check, and the
 * first to pass both wins. A rejected candidate becomes an empty pair, so the search simply moves
 * on, and an empty result means nothing was usable.
 */
#include "core/effects/gpupixel_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "core/effects/effects_log.h"

namespace core::beauty {
namespace {

const QString library_file = QStringLiteral("libgpupixel.dll");

// A path that does not exist gives false, so this says nothing about presence; the layout check
// has to run first.
bool writable_by_others(const QString &path) {
  const QFileInfo info(path);
  return info.exists() && (info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther)) != 0;
}

// The library and the folders it and its resources are read from must be writable only by
// their owner: whoever may write there decides what code the program runs.
bool is_trusted(const gpupixel_root_s &root) {
  const QDir resources(root.resource_root);
  // Both the library file and its folder are listed, because write access to a folder is enough to
  // swap a file in it.
  const QString paths[] = {QDir(root.library_dir).filePath(library_file), root.library_dir, root.resource_root,
                           resources.filePath(QStringLiteral("res")), resources.filePath(QStringLiteral("models"))};
  for (const QString &path : paths) {
    if (writable_by_others(path)) {
      qCWarning(gpupixel_log) << "GPUPixel candidate skipped, writable by group or others:" << path;
      return false;
    }
  }
  return true;
}

// Folds both refusals into an empty pair, so callers test only empty().
gpupixel_root_s accept(const gpupixel_root_s &root) {
  return !root.empty() && is_trusted(root) ? root : gpupixel_root_s{};
}

}  // namespace

gpupixel_search_s default_gpupixel_search() {
  gpupixel_search_s search;
  // Qt knows the program's folder only once an application object exists; without one the entry
  // stays empty and is skipped.
  if (QCoreApplication::instance() != nullptr) search.program_dir = QCoreApplication::applicationDirPath();
  const QByteArray env = qgetenv("GPUPIXEL_ROOT");
  if (!env.isEmpty()) search.env_root = QString::fromLocal8Bit(env);
#ifdef GPUPIXEL_BUILD_ROOT
  search.build_root = QStringLiteral(GPUPIXEL_BUILD_ROOT);
#endif
  return search;
}

gpupixel_root_s find_gpupixel_root() { return find_gpupixel_root(default_gpupixel_search()); }

gpupixel_root_s find_gpupixel_root(const gpupixel_search_s &search) {
  if (!search.program_dir.isEmpty()) {
    // This layout differs from the root layout: the library sits directly in the program's folder,
    // so probe_gpupixel_root cannot be used here.
    const gpupixel_root_s program{search.program_dir, QDir(search.program_dir).filePath(QStringLiteral("beauty"))};
    if (has_gpupixel_layout(program.library_dir, program.resource_root)) {
      if (auto found = accept(program); !found.empty()) return found;
    }
  }
  // The environment root comes before the build root, so a developer can override the compiled-in
  // folder.
  for (const QString &root : {search.env_root, search.build_root}) {
    if (root.isEmpty()) continue;
    if (auto found = accept(probe_gpupixel_root(root)); !found.empty()) return found;
  }
  return {};
}

gpupixel_root_s probe_gpupixel_root(const QString &root) {
  if (!QFileInfo(root).isDir()) return {};
  gpupixel_root_s pair{QDir(root).filePath(QStringLiteral("win/bin")), root};
  return has_gpupixel_layout(pair.library_dir, pair.resource_root) ? pair : gpupixel_root_s{};
}

bool has_gpupixel_layout(const QString &library_dir, const QString &resource_root) {
  const QDir resources(resource_root);
  const QDir models(resources.filePath(QStringLiteral("models")));
  if (!QFileInfo::exists(QDir(library_dir).filePath(library_file))) return false;
  if (!QFileInfo(models.path()).isDir() || !QFileInfo(resources.filePath(QStringLiteral("res"))).isDir()) return false;
  const auto is_file = [&](const char *name) { return QFileInfo(models.filePath(QString::fromLatin1(name))).isFile(); };
  // Either the single face model is enough, or both mars models together; face_det.mars_model
  // without face_align.mars_model fails.
  return is_file("face_pc[1.0.0].vnnmodel") || (is_file("face_det.mars_model") && is_file("face_align.mars_model"));
}

}  // namespace core::beauty
