// Answers the next dialog or menu that opens modally (QDialog::exec, QMenu::exec, the static
// QFileDialog, QInputDialog and QMessageBox helpers) the way a user would, once it is shown.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace panel_test {

// Runs `answer` with the next window of type Window that is shown, after the show completed (in
// the dialog's or menu's own event loop). Returns a flag that tells whether it ran.
template <typename Window>
class answer_next : public QObject {
 public:
  explicit answer_next(std::function<void(Window *)> answer) : answer_(std::move(answer)) {
    qApp->installEventFilter(this);
  }
  ~answer_next() override { qApp->removeEventFilter(this); }
  bool answered() const { return answered_; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::Show || seen_) return false;
    auto *window = qobject_cast<Window *>(watched);
    if (!window || !window->isWindow()) return false;
    seen_ = true;
    QPointer<Window> shown(window);
    QTimer::singleShot(0, this, [this, shown] {
      if (!shown) return;
      answered_ = true;
      answer_(shown);
    });
    return false;
  }

 private:
  std::function<void(Window *)> answer_;
  bool seen_ = false;
  bool answered_ = false;
};

}  // namespace panel_test
