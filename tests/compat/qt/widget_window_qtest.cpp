// The Qt bridge's mirror of a top-level widget: the compat window other programs find follows the
// widget's title, visibility and life, and a close request from elsewhere closes the widget.
#include <windows.h>
#include <compat_qt/bridge.h>

#include <QObject>
#include <QWidget>

#include <memory>
#include <thread>

#include "qtest_main.h"

class widget_window_test : public QObject {
  Q_OBJECT

 private slots:
  void title_and_visibility_are_mirrored() {
    QWidget widget;
    widget.setWindowTitle(QStringLiteral("Velk mirror"));
    widget.show();
    QTRY_VERIFY(compat_qt::window_of(&widget) != nullptr);
    HWND hwnd = compat_qt::window_of(&widget);
    QCOMPARE(FindWindowA(nullptr, "Velk mirror"), hwnd);
    QTRY_VERIFY(IsWindowVisible(hwnd));

    widget.setWindowTitle(QStringLiteral("Velk renamed"));
    char title[64] = {};
    QTRY_COMPARE(QString::fromUtf8(title, GetWindowTextA(hwnd, title, sizeof title)), QStringLiteral("Velk renamed"));
    QVERIFY(FindWindowA(nullptr, "Velk mirror") == nullptr);

    widget.hide();
    QTRY_VERIFY(!IsWindowVisible(hwnd));
  }

  void a_close_request_from_another_thread_closes_the_widget() {
    QWidget widget;
    widget.setWindowTitle(QStringLiteral("Velk closing"));
    widget.show();
    QTRY_VERIFY(compat_qt::window_of(&widget) != nullptr);
    HWND hwnd = compat_qt::window_of(&widget);
    BOOL posted = FALSE;
    std::thread sender([&] { posted = PostMessageA(hwnd, WM_CLOSE, 0, 0); });
    sender.join();
    QVERIFY(posted);
    QTRY_VERIFY(!widget.isVisible());
  }

  void a_destroyed_widget_leaves_no_window_behind() {
    auto widget = std::make_unique<QWidget>();
    widget->setWindowTitle(QStringLiteral("Velk short-lived"));
    widget->show();
    QTRY_VERIFY(compat_qt::window_of(widget.get()) != nullptr);
    HWND hwnd = compat_qt::window_of(widget.get());
    widget.reset();
    QTRY_VERIFY(!IsWindow(hwnd));
    QVERIFY(FindWindowA(nullptr, "Velk short-lived") == nullptr);
  }
};

SUITE_QTEST_MAIN(widget_window_test)
#include "widget_window_qtest.moc"
