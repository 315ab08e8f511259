/*
 * Keeps one process-wide popup factory in a function-local static, created on first use, so
 * registering works even during static initialisation; a later registration replaces it.
 */
#include "preview_beauty_popup_i.h"

namespace {
preview_beauty_popup_factory &registered_factory() {
  static preview_beauty_popup_factory factory;
  return factory;
}
}  // namespace

void set_preview_beauty_popup_factory(preview_beauty_popup_factory factory) {
  registered_factory() = std::move(factory);
}

preview_beauty_popup_i *make_preview_beauty_popup(QWidget *parent) {
  const preview_beauty_popup_factory &factory = registered_factory();
  return factory ? factory(parent) : nullptr;
}
