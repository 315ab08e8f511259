// An effect target on its own thread that records each call as text ("big_eye(0.3)",
// "Beauty=on", "sync(1,0,0,0,1)", "ensure"), for checking what the view model's tasks do and in
// which order they arrive.
#pragma once

#include <QCoreApplication>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <memory>

#include "viewmodels/camera_view_model.h"
#include "viewmodels/effect_target_i.h"

namespace vm_test {

class recording_effect_target : public viewmodels::effect_target_i {
 public:
  void set_effect_enabled(const QString &name, bool on) override { add(name + (on ? "=on" : "=off")); }
  void sync_effects(bool beauty, bool body_shape, bool makeup, bool blur, bool replace) override {
    add(QStringLiteral("sync(%1,%2,%3,%4,%5)").arg(beauty).arg(body_shape).arg(makeup).arg(blur).arg(replace));
  }
  int ensure_effects_ready() override {
    add("ensure");
    return 0;
  }
  void set_smooth(float v) override { add(value("smooth", v)); }
  void set_sharpen(float v) override { add(value("sharpen", v)); }
  void set_whiten(float v) override { add(value("whiten", v)); }
  void set_lipstick(float v) override { add(value("lipstick", v)); }
  void set_blusher(float v) override { add(value("blusher", v)); }
  void set_thin_face(float v) override { add(value("thin_face", v)); }
  void set_big_eye(float v) override { add(value("big_eye", v)); }
  void set_blur_strength(float v) override { add(value("blur_strength", v)); }
  void set_background_image(const QString &path) override { add("background(" + path + ")"); }
  void set_max_faces(int limit) override { add(QStringLiteral("max_faces(%1)").arg(limit)); }

  // Every call so far, and forgets them.
  QStringList take() {
    QMutexLocker lock(&mutex_);
    QStringList taken = calls_;
    calls_.clear();
    return taken;
  }
  bool on_other_thread = true;

 private:
  static QString value(const char *name, float v) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(static_cast<double>(v), 0, 'g', 6);
  }
  void add(const QString &call) {
    QMutexLocker lock(&mutex_);
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) on_other_thread = false;
    calls_ << call;
  }

  QMutex mutex_;
  QStringList calls_;
};

// The pipeline's thread and the target on it; routes a view model's effect tasks there while
// `running` is set (a preview runs).
class effect_thread {
 public:
  effect_thread() {
    thread_.setObjectName("BeautyWorker");
    context_.moveToThread(&thread_);
    thread_.start();
  }
  ~effect_thread() {
    thread_.quit();
    thread_.wait();
  }

  void route(camera_view_model &model) {
    model.set_effect_route_finder([this]() -> camera_view_model::effect_route_s {
      if (!running) return {};
      return {&context_, target_};
    });
  }
  // Waits until every task posted so far ran, then returns what they called.
  QStringList drain() {
    QMetaObject::invokeMethod(
        &context_, [] {}, Qt::BlockingQueuedConnection);
    return target_->take();
  }
  bool ran_on_its_thread() const { return target_->on_other_thread; }

  bool running = true;

 private:
  QThread thread_;
  QObject context_;
  std::shared_ptr<recording_effect_target> target_ = std::make_shared<recording_effect_target>();
};

}  // namespace vm_test
