// The connection tutorial: its navigation groups and pages, the pictures that follow their
// labels, and a picture of the window with every text in the font and fitting.
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "frm_con_help.h"
#include "input_events.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "shell_test_support.h"
#include "visible_text_check.h"

namespace {

// Finds a descendant by object name and type. A missing one ends the whole program through qFatal,
// so callers use the result without a null check, and renaming a widget in the window stops the
// run here.
template <typename T>
T *child(QWidget *window, const char *name) {
  T *widget = window->findChild<T *>(QLatin1String(name));
  if (!widget) qFatal("no child %s", name);
  return widget;
}

// QIcon has no comparison of its own, so icons are rendered at one fixed size and compared as
// pixels.
QImage icon_image(const QIcon &icon) { return icon.pixmap(QSize(16, 16)).toImage(); }

}  // namespace

// Each test builds its own window, so pages, folded groups and changed pictures do not carry over.
// Only the resources and the font are shared.
class connection_help_test : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once before the tests and skips them all if it fails.
  void initTestCase() {
    register_application_resources();
    QVERIFY(shell_test::use_cjk_font());
  }

  void it_opens_on_the_first_model_with_the_product_group_open() {
    frm_con_help window;
    window.show();
    // isVisible() is true only when the widget's ancestors are shown too, so the window must be up
    // before the visibility checks mean anything.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("连接教程"));
    QCOMPARE(child<QLabel>(&window, "customTitleLabel")->text(), QStringLiteral("连接教程"));
    QCOMPARE(child<QStackedWidget>(&window, "contentStack")->currentIndex(), 0);
    QVERIFY(child<QPushButton>(&window, "navB717")->isChecked());
    QVERIFY(child<QWidget>(&window, "navQXChildren")->isVisible());
    // The third model's page exists but cannot be reached.
    QCOMPARE(child<QStackedWidget>(&window, "contentStack")->count(), 3);
    QVERIFY(!child<QWidget>(&window, "navOther")->isVisible());
    QVERIFY(!child<QWidget>(&window, "navZT7Pro")->isVisible());
    QVERIFY(!child<QWidget>(&window, "logoLabel")->isVisible());
    QCOMPARE(child<QLabel>(&window, "lblC614Title")->text(), QStringLiteral("澜岳Z1 Pro"));
    QCOMPARE(child<QLabel>(&window, "lblZT7ProTip2")->text(),
             QStringLiteral("若画面卡顿或无图像，建议优先更换为 USB 2.0 接口并避免与其他高带宽设备共用同一主控。"));
  }

  void page_buttons_are_exclusive_and_out_of_range_pages_are_ignored() {
    frm_con_help window;
    window.show();
    auto *stack = child<QStackedWidget>(&window, "contentStack");
    // click() emits its signals before it returns, so the page can be checked at once.
    child<QPushButton>(&window, "navC614")->click();
    QCOMPARE(stack->currentIndex(), 1);
    QVERIFY(!child<QPushButton>(&window, "navB717")->isChecked());
    child<QPushButton>(&window, "navC614")->click();  // clicking the checked one keeps it
    QVERIFY(child<QPushButton>(&window, "navC614")->isChecked());
    // With three pages the valid indexes are 0 to 2, so 3 is the first one past the end. Page 1 is
    // current beforehand, which tells ignoring the call apart from falling back to page 0.
    for (int index : {-1, 3, 42}) {
      // The slot is called by name, so a renamed or re-typed switch_page makes invokeMethod return
      // false at run time instead of failing to build.
      QVERIFY(QMetaObject::invokeMethod(&window, "switch_page", Q_ARG(int, index)));
      QCOMPARE(stack->currentIndex(), 1);
    }
    QVERIFY(QMetaObject::invokeMethod(&window, "switch_page", Q_ARG(int, 2)));
    QCOMPARE(stack->currentIndex(), 2);
  }

  void a_group_button_folds_its_page_buttons_and_shows_the_matching_chevron() {
    frm_con_help window;
    window.show();
    auto *group = child<QPushButton>(&window, "navQX");
    auto *children = child<QWidget>(&window, "navQXChildren");
    const QImage expand = icon_image(QIcon(":/resources/control/expand.png"));
    const QImage collapse = icon_image(QIcon(":/resources/control/collapse.png"));
    // The icon checks need two pictures that differ, since equal ones could not tell an open group
    // from a folded one. The folding itself is checked either way.
    const bool pictures = QFile::exists(":/resources/control/expand.png") && expand != collapse;
    if (pictures) QCOMPARE(icon_image(group->icon()), collapse);
    group->click();
    QVERIFY(!group->isChecked());
    QVERIFY(!children->isVisible());
    QVERIFY(!child<QWidget>(&window, "navB717")->isVisible());
    if (pictures) QCOMPARE(icon_image(group->icon()), expand);
    // Folding hides the buttons but must not change the page on display.
    QCOMPARE(child<QStackedWidget>(&window, "contentStack")->currentIndex(), 0);
    group->click();
    QVERIFY(children->isVisible());
    if (pictures) QCOMPARE(icon_image(group->icon()), collapse);
  }

  void a_picture_follows_its_label_and_a_missing_one_leaves_it_empty() {
    frm_con_help window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *label = child<QLabel>(&window, "lblB717Image");
    QCOMPARE(label->property("sourcePath").toString(), QStringLiteral(":/resources/conHelp/B717.png"));
    const QPixmap source(":/resources/conHelp/B717.png");
    if (!source.isNull()) {
      // Enlarging the window changes the room the label has, and QTRY_VERIFY then runs the event
      // loop until a picture is there.
      window.resize(window.width() + 200, window.height() + 150);
      QTRY_VERIFY(!label->pixmap().isNull());
      const QSize shown = label->pixmap().size();
      QVERIFY(shown.width() <= label->width() && shown.height() <= label->height());
      // Touching at least one side while exceeding neither means the picture is as large as the
      // label permits.
      QVERIFY(shown.width() == label->width() || shown.height() == label->height());
      // Whole-pixel sizes shift the ratio slightly: an 800x600 picture shown at 333x250 has 1.332
      // instead of 1.333, well within 0.02.
      const double source_ratio = double(source.width()) / source.height();
      QVERIFY(qAbs(double(shown.width()) / shown.height() - source_ratio) < 0.02);
    }
    label->setProperty("sourcePath", ":/resources/conHelp/none.png");
    // The width must really change, because resizing to the same size sends no resize event. On a
    // visible widget the event arrives before resize() returns, so the next line needs no waiting.
    label->resize(label->width() - 10, label->height());
    QVERIFY(label->pixmap().isNull());
  }

  void the_window_is_drawn_with_its_texts_in_the_font_and_fitting() {
    frm_con_help window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *stack = child<QStackedWidget>(&window, "contentStack");
    // Covers pages 0 and 1 only; the third has no visible button that leads to it.
    for (int i = 0; i < 2; ++i) {
      stack->setCurrentIndex(i);
      // Lets the layout and painting of the new page finish before the picture is taken and the
      // texts are measured.
      QCoreApplication::processEvents();
      QVERIFY(QFile::exists(panel_test::save_picture(&window, QStringLiteral("connection_help_page%1").arg(i))));
      const QStringList missing = panel_test::texts_with_missing_glyphs(&window);
      // The offending texts are joined into the failure message, so the log names each one.
      QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
      const QStringList cut = panel_test::texts_that_do_not_fit(&window);
      QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    }
  }
};

SUITE_QTEST_MAIN(connection_help_test)
#include "connection_help_test.moc"
