// The preview's small widgets as a user meets them: the smooth scroll area's wheel steps, the
// microphone button's level bar in its pixels, the saved-file notice's content, link and
// self-closing, and the application's dark look on the dialogs it opens.
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <limits>
#include <tuple>
#include <utility>

#include "app_look.h"
#include "frm_privacy_policy.h"
#include "mic_level_button.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "saved_file_notice.h"
#include "smooth_scroll_area.h"

namespace {

// A scroll area 200 × 300 over content 180 × 2000: the vertical range is 0..1700.
struct scroll_fixture {
  // The frame is removed and the horizontal bar is off so that the viewport keeps the full 300 px
  // height, which makes the vertical maximum 2000 − 300 = 1700. The area takes ownership of the
  // content widget, and showing it settles the layout that the scroll range comes from.
  scroll_fixture() {
    area.resize(200, 300);
    area.setFrameShape(QFrame::NoFrame);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setFixedSize(180, 2000);
    area.setWidget(content);
    area.show();
  }
  QScrollBar *bar() { return area.verticalScrollBar(); }
  // Delivers one wheel event straight to the viewport, where a scroll area receives its wheel
  // input, and returns whether it was accepted. An animated scroll may still be running when this
  // returns, so callers poll the bar's value instead of reading it once.
  bool wheel(QPoint pixel, QPoint angle) {
    QWheelEvent event(QPointF(50, 50), QPointF(50, 50), pixel, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    // A new event starts out accepted, so the flag is cleared first; otherwise an event that
    // nobody handled could look handled.
    event.setAccepted(false);
    QCoreApplication::sendEvent(area.viewport(), &event);
    return event.isAccepted();
  }
  smooth_scroll_area area;
};

// The dialogs' background under the application's look.
const QColor dialog_colour(0x1A, 0x1D, 0x23);

// The application's look for as long as it lives; the test program's own look comes back after.
class dark_look {
 public:
  // The member initialisers run before the body, so the old style sheet and palette are saved
  // before install replaces them. The tests create this object ahead of their dialog, so the
  // dialog is destroyed first and is never shown under the restored look.
  dark_look() : style_sheet_(qApp->styleSheet()), palette_(QApplication::palette()) { app_look::install(*qApp); }
  ~dark_look() {
    qApp->setStyleSheet(style_sheet_);
    QApplication::setPalette(palette_);
  }
  // A copy would restore the saved look a second time, when its own life ends.
  dark_look(const dark_look &) = delete;
  dark_look &operator=(const dark_look &) = delete;

 private:
  QString style_sheet_;
  QPalette palette_;
};

// Contrast ratio of two colours (sRGB relative luminance, 1:1 to 21:1).
double contrast(const QColor &a, const QColor &b) {
  const auto luminance = [](const QColor &colour) {
    // Undoes the sRGB transfer curve for a channel in 0..1: a straight line near black, a power
    // curve above it. For example 0x1A is 0.102, which gives ((0.102 + 0.055) / 1.055)^2.4, about
    // 0.010.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour always goes on top, so the order of the arguments does not matter. Black
  // and white give 1.05 / 0.05 = 21, and a colour against itself gives 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixels on the edge of a rectangle, its corners left out (a frame may round them).
QList<QPoint> ring(const QRect &rect) {
  QList<QPoint> out;
  // QRect's right() and bottom() are the last pixels inside, hence the inclusive bounds. Two
  // pixels are dropped at each end: an 8 × 8 rectangle yields 4 points per side, 16 in all, and
  // one 4 px wide yields none from its top and bottom.
  for (int x = rect.left() + 2; x <= rect.right() - 2; ++x) out << QPoint(x, rect.top()) << QPoint(x, rect.bottom());
  for (int y = rect.top() + 2; y <= rect.bottom() - 2; ++y) out << QPoint(rect.left(), y) << QPoint(rect.right(), y);
  return out;
}

// Every pixel of a rectangle.
QList<QPoint> inside(const QRect &rect) {
  QList<QPoint> out;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) out << QPoint(x, y);
  return out;
}

// The colour most of the pixels have.
QColor commonest_colour(const QImage &picture, const QList<QPoint> &pixels) {
  QHash<QRgb, int> counts;
  // Each point must lie inside the picture; the consent box test checks that before it collects
  // its points.
  for (const QPoint &pixel : pixels) ++counts[picture.pixel(pixel)];
  QRgb commonest = 0;
  int most = 0;
  // On a tie the colour met first wins, and the order of a QHash is not fixed, so the result is
  // dependable only where one colour clearly leads. An empty list leaves the transparent value 0.
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
    if (it.value() > most) std::tie(commonest, most) = std::pair(it.key(), it.value());
  return QColor::fromRgba(commonest);
}

// Counts paint events of a widget.
class paint_counter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // Returning false lets the event go on to the widget, so counting does not stop the painting.
    return false;
  }
};

// The level tests expect this background, #2A2D33, wherever the bar does not reach.
const QString left_half_style = QStringLiteral(
    "QPushButton { background-color: #2A2D33; border: none; color: #FFFFFF; padding: 4px 4px; "
    "border-top-left-radius: 4px; border-bottom-left-radius: 4px; border-right: 1px solid #3A3D43; }");

// Builds a new button for each picture, so no level carries over from an earlier one. grab()
// renders the widget without it being shown. Row 12, which the tests probe, is the middle of the
// 24 px height.
QImage button_picture(float level) {
  mic_level_button button;
  button.setStyleSheet(left_half_style);
  button.resize(44, 24);
  button.set_level(level);
  return button.grab().toImage();
}

// Opens the notice, which is modal and open when the call returns, runs check on it, then waits
// until it has gone and returns how long it stayed.
qint64 run_notice(const QString &folder, const std::function<void(QDialog *)> &check) {
  QElapsedTimer clock;
  clock.start();
  // The QPointer turns null once the dialog is destroyed, which is what the wait below looks for;
  // a notice that was merely hidden would not end it.
  const QPointer<QDialog> notice = saved_file_notice(nullptr, QStringLiteral("抓拍成功"), folder);
  auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
  // QVERIFY and QCOMPARE leave the enclosing function with a plain return, which a function
  // returning qint64 does not allow, so they sit in a void lambda. A failure leaves only that
  // lambda: check is skipped, but the wait below still runs.
  [&] {
    QVERIFY(dialog);
    QCOMPARE(dialog, notice.data());
    check(dialog);
  }();
  // qWaitFor keeps processing events, so the notice's own closing and any timers queued by check
  // can take place here.
  [&] { QVERIFY(QTest::qWaitFor([&] { return notice.isNull(); }, 10000)); }();
  return clock.elapsed();
}

QLabel *label_with_tip(QDialog *dialog) {
  // The label is recognised by having a tooltip, whether that holds the path or the message for an
  // unreachable folder.
  for (QLabel *label : dialog->findChildren<QLabel *>()) {
    if (!label->toolTip().isEmpty()) return label;
  }
  return nullptr;
}

QLabel *link_label(QDialog *dialog) {
  for (QLabel *label : dialog->findChildren<QLabel *>()) {
    // Matches only a label whose format was set to rich text explicitly; one left at the default
    // AutoText is passed over even if its text holds markup.
    if (label->textFormat() == Qt::RichText) return label;
  }
  return nullptr;
}

}  // namespace

// Qt Test runs the private slots as tests, one after another on a single object, and takes the
// rows for a test from the slot of the same name ending in _data.
class small_widgets_test : public QObject {
  Q_OBJECT

 public slots:
  // Has to be a slot taking a QUrl, because QDesktopServices calls it by name. It is public so
  // that Qt Test does not run it as a test.
  void open_url(const QUrl &url) { opened << url; }

 private:
  QList<QUrl> opened;

 private slots:
  void each_wheel_event_scrolls_one_120_pixel_step_whatever_its_size_data() {
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<int>("end");
    QTest::newRow("one notch down") << QPoint() << QPoint(0, -120) << 120;
    // Eight notches in one event (8 × 120 = 960) still count as a single step.
    QTest::newRow("a fast spin down") << QPoint() << QPoint(0, -960) << 120;
    QTest::newRow("a trackpad's small pixel delta") << QPoint(0, -3) << QPoint(0, -120) << 120;
    QTest::newRow("up at the top stays at the top") << QPoint() << QPoint(0, 120) << 0;
  }
  void each_wheel_event_scrolls_one_120_pixel_step_whatever_its_size() {
    QFETCH(QPoint, pixel);
    QFETCH(QPoint, angle);
    QFETCH(int, end);
    scroll_fixture f;
    QCOMPARE(f.bar()->maximum(), 1700);
    QVERIFY(f.wheel(pixel, angle));
    // The scroll is animated, so the value is polled until it arrives.
    QTRY_COMPARE_WITH_TIMEOUT(f.bar()->value(), end, 2000);
  }

  void the_scroll_stops_at_the_end_of_the_range() {
    scroll_fixture f;
    // A full step would aim at 1650 + 120 = 1770, which is beyond the maximum, so only 50 px are
    // left to travel.
    f.bar()->setValue(1650);
    QVERIFY(f.wheel(QPoint(), QPoint(0, -120)));
    QTRY_COMPARE_WITH_TIMEOUT(f.bar()->value(), 1700, 2000);
  }

  void a_second_wheel_event_aims_one_step_beyond_the_position_reached() {
    scroll_fixture f;
    QVERIFY(f.wheel(QPoint(), QPoint(0, -120)));
    // Hold the first scroll halfway through its 300 ms: OutCubic has covered 120 × (1 − 0.5³).
    auto *animation = f.area.findChild<QPropertyAnimation *>();
    QVERIFY(animation);
    // Pausing keeps real time from moving the animation on, so the position depends only on the
    // time set next: 120 × 0.875 = 105.
    animation->pause();
    animation->setCurrentTime(150);
    QCOMPARE(f.bar()->value(), 105);
    QVERIFY(f.wheel(QPoint(), QPoint(0, -120)));
    // The new target is counted from where the bar stands, 105 + 120 = 225, and not from the first
    // target, which would give 240.
    QTRY_COMPARE_WITH_TIMEOUT(f.bar()->value(), 225, 2000);
  }

  void horizontal_wheels_and_content_that_fits_are_left_to_the_plain_scroll_area() {
    scroll_fixture f;
    f.wheel(QPoint(), QPoint(-120, 0));
    // Gives a scroll that was wrongly started time to move the bar before the value is read.
    QTest::qWait(50);
    QCOMPARE(f.bar()->value(), 0);

    smooth_scroll_area fits;
    fits.resize(200, 300);
    auto *content = new QWidget;
    // Content of 100 × 100 in a 200 × 300 area leaves no vertical range, so there is nothing to
    // scroll.
    content->setFixedSize(100, 100);
    fits.setWidget(content);
    fits.show();
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(fits.viewport(), &event);
    QCOMPARE(fits.verticalScrollBar()->value(), 0);
  }

  void the_level_bar_fills_from_the_left_in_green_then_amber() {
    // 44 × 24 at 0.5: the bar covers x 1..21 (21 px) on the panel colour.
    const QImage half = button_picture(0.5f);
    QCOMPARE(QColor(half.pixel(5, 12)).name(), QString("#35c759"));
    QCOMPARE(QColor(half.pixel(21, 12)).name(), QString("#35c759"));
    QCOMPARE(QColor(half.pixel(22, 12)).name(), QString("#2a2d33"));
    // The colour changes between 0.69 and 0.7. Column 5 lies near the left end, so amber there
    // shows that the bar changes colour from its start and not just in its upper part.
    QCOMPARE(QColor(button_picture(0.69f).pixel(5, 12)).name(), QString("#35c759"));
    QCOMPARE(QColor(button_picture(0.7f).pixel(5, 12)).name(), QString("#e6a23c"));
    QCOMPARE(QColor(button_picture(0.0f).pixel(5, 12)).name(), QString("#2a2d33"));
  }

  void levels_are_clamped_to_0_and_1() {
    mic_level_button button;
    button.set_level(1.5f);
    QCOMPARE(button.level(), 1.0f);
    button.set_level(-0.2f);
    QCOMPARE(button.level(), 0.0f);
    // NaN compares false with every number, so a clamp built on plain comparisons would let it
    // through; it has to end up as 0.
    button.set_level(std::numeric_limits<float>::quiet_NaN());
    QCOMPARE(button.level(), 0.0f);
    // The same limits are checked in the drawing: 1.5 has to reach column 40 in the amber of a
    // high level, and −0.2 has to leave column 5 bare.
    const QImage full = button_picture(1.5f);
    QCOMPARE(QColor(full.pixel(40, 12)).name(), QString("#e6a23c"));
    const QImage none = button_picture(-0.2f);
    QCOMPARE(QColor(none.pixel(5, 12)).name(), QString("#2a2d33"));
  }

  void the_icon_is_drawn_over_the_bar() {
    mic_level_button button;
    button.setStyleSheet(left_half_style);
    button.resize(44, 24);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    button.setIcon(QIcon(red));
    button.setIconSize(QSize(16, 16));
    button.set_level(1.0f);
    const QImage picture = button.grab().toImage();
    // A 16 px icon centred in 44 px covers roughly columns 14 to 29, so column 22 must show the
    // icon, while column 4 lies outside it and shows the bar.
    QCOMPARE(QColor(picture.pixel(22, 12)).name(), QString("#ff0000"));
    QCOMPARE(QColor(picture.pixel(4, 12)).name(), QString("#e6a23c"));
  }

  void an_unchanged_level_does_not_repaint() {
    mic_level_button button;
    button.resize(44, 24);
    button.show();
    // The first paint of a newly shown window must be over before the filter is installed, or it
    // would be counted along with the level's own.
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    paint_counter counter;
    button.installEventFilter(&counter);
    button.set_level(0.5f);
    QTRY_COMPARE(counter.paints, 1);
    button.set_level(0.5f);
    button.set_level(0.5f);
    // Runs the event loop, so that a repaint requested by the repeated levels would be delivered
    // and counted.
    QTest::qWait(50);
    QCOMPARE(counter.paints, 1);
  }

  void the_notice_shows_the_folder_with_a_link_and_closes_by_itself_after_3_s() {
    // A short path, so that the label shows it whole.
    QTemporaryDir folder(QString::fromLocal8Bit(qgetenv("COMPAT_ROOT")) + QStringLiteral("/s-XXXXXX"));
    QVERIFY(folder.isValid());
    const qint64 stayed = run_notice(folder.path(), [&folder](QDialog *dialog) {
      QCOMPARE(dialog->windowTitle(), QString("抓拍成功"));
      QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
      QLabel *path = label_with_tip(dialog);
      QVERIFY(path);
      QCOMPARE(path->text(), folder.path());
      QCOMPARE(path->toolTip(), folder.path());
      QLabel *link = link_label(dialog);
      QVERIFY(link);
      QVERIFY(link->text().contains("href=\"open\""));
      QVERIFY(link->text().contains("打开目录"));
      QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    });
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(stayed >= 2850 && stayed < 10000, qPrintable(QString::number(stayed)));
  }

  void a_long_or_missing_folder_is_elided_and_marked_unreachable() {
    // "/nonexistent/" has 13 characters, and 87 more make 100, long enough to need shortening.
    const QString missing = "/nonexistent/" + QString(87, QChar('a'));
    QCOMPARE(missing.size(), 100);
    run_notice(missing, [&missing](QDialog *dialog) {
      QLabel *path = label_with_tip(dialog);
      QVERIFY(path);
      QVERIFY(path->text().endsWith(QChar(0x2026)));
      // Without its final ellipsis the text must be the beginning of the path, which means the cut
      // is made at the end and not in the middle.
      QVERIFY(missing.startsWith(path->text().chopped(1)));
      QVERIFY(path->fontMetrics().horizontalAdvance(path->text()) <= 320);
      QCOMPARE(path->toolTip(), QString("目录不可访问"));
      QLabel *link = link_label(dialog);
      QVERIFY(!link->text().contains("<a "));
      QVERIFY(link->text().contains("目录不可访问"));
      // Closes the notice at once, so the test need not sit through its 3 s.
      dialog->accept();
    });
  }

  void the_link_opens_the_folder_and_closes_the_notice() {
    QTemporaryDir folder;
    // While this handler is set, openUrl for file URLs calls open_url instead of starting a file
    // manager.
    QDesktopServices::setUrlHandler("file", this, "open_url");
    const qint64 stayed =
        run_notice(folder.path(), [](QDialog *dialog) { emit link_label(dialog)->linkActivated("open"); });
    // The handler is global to the process; left in place, it would also catch the folder opened
    // in the next test.
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(folder.path())});
    // Less than the 3 s of the self-closing, so it was the link that ended the notice.
    QVERIFY(stayed < 2900);
  }

  void a_file_manager_that_cannot_open_gives_one_warning_then_the_notice_closes() {
    QTemporaryDir folder;
    QString warning;
    const qint64 stayed = run_notice(folder.path(), [&warning](QDialog *dialog) {
      // Queued before the link is activated: if the warning box runs its own event loop, the emit
      // below does not return until the box is answered, so the answer must already be waiting.
      QTimer::singleShot(0, [&warning] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        warning = box->windowTitle() + "|" + box->text();
        box->accept();
      });
      emit link_label(dialog)->linkActivated("open");
    });
    // No handler is set here, so the test depends on an environment in which nothing can open a
    // folder.
    QCOMPARE(warning, "打开目录失败|无法打开系统文件管理器：\n" + folder.path());
    QVERIFY(stayed < 2900);
  }

  // A preset-name dialog as the panels open it, under the application's look: dark, its texts
  // light, its field and buttons dark too (pixels of the dialog as drawn).
  void the_dark_look_reaches_the_input_dialogs() {
    const dark_look look;
    QWidget parent;
    parent.resize(320, 200);
    parent.show();
    QInputDialog dialog(&parent);
    dialog.setWindowTitle(QStringLiteral("添加预设点"));
    dialog.setLabelText(QStringLiteral("请输入预设点名称:"));
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    dialog.setTextValue(QStringLiteral("Desk"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage picture = dialog.grab().toImage();
    // QImage::save does not create missing folders.
    QDir().mkpath(QStringLiteral(UI_TEST_ARTIFACTS));
    picture.save(QStringLiteral(UI_TEST_ARTIFACTS "/preset_name_dialog.png"));
    // So close to the corner the point lies in the dialog's margin, clear of its child widgets.
    QCOMPARE(picture.pixelColor(2, 2), dialog_colour);
    auto *label = dialog.findChild<QLabel *>();
    QVERIFY(label);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0xE6, 0xE8, 0xEC));
    auto *edit = dialog.findChild<QLineEdit *>();
    QVERIFY(edit);
    QCOMPARE(edit->palette().color(QPalette::Text), QColor(0xFF, 0xFF, 0xFF));
    const QImage field = edit->grab().toImage();
    // Four pixels from the right end is inside the frame and well past the short text "Desk", so
    // the field's background is read and not a letter.
    QCOMPARE(field.pixelColor(field.width() - 4, field.height() / 2), QColor(0x2A, 0x2D, 0x33));
    for (auto *button : dialog.findChildren<QPushButton *>()) {
      const QImage face = button->grab().toImage();
      // Three pixels below the top edge is inside the border but above the caption.
      QCOMPARE(face.pixelColor(face.width() / 2, 3), QColor(0x2A, 0x2D, 0x33));
    }
    dialog.close();
  }

  // The privacy and licence dialog, the first window a new user sees, under the application's
  // look: its consent box must show as a box before it is ticked. In both states the indicator's
  // frame stands out from the dialog as a control must (3:1), its base is a colour of its own,
  // and the ticked one shows its mark against that base (pixels of the dialog as drawn).
  void the_dark_look_draws_the_consent_box_in_both_states_data() {
    QTest::addColumn<bool>("ticked");
    QTest::newRow("unticked") << false;
    QTest::newRow("ticked") << true;
  }
  void the_dark_look_draws_the_consent_box_in_both_states() {
    QFETCH(bool, ticked);
    // Must come before the look is installed and drawn, since the look takes its pictures from
    // these resources.
    register_application_resources();  // the pictures of the look, as the program registers them
    const dark_look look;
    FrmPrivacyPolicy dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("agreeCheckBox"));
    QVERIFY(box);
    box->setChecked(ticked);
    const QImage picture = dialog.grab().toImage();
    QDir().mkpath(QStringLiteral(UI_TEST_ARTIFACTS));
    picture.save(QStringLiteral(UI_TEST_ARTIFACTS "/consent_dialog_%1.png").arg(ticked ? "ticked" : "unticked"));
    QCOMPARE(picture.pixelColor(2, 2), dialog_colour);

    QStyleOptionButton option;
    option.initFrom(box);
    // initFrom copies the general widget state such as enabled and focus, but not whether the box
    // is ticked, so that is added by hand.
    option.state |= ticked ? QStyle::State_On : QStyle::State_Off;
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const qreal scale = picture.devicePixelRatio();
    // The indicator's rectangle is in the box's coordinates, so it is moved into the dialog's and
    // then scaled to the picture's device pixels. At a ratio of 2, a 16 px indicator at (10, 20)
    // becomes 32 px at (20, 40).
    const QRect drawn(box->mapTo(&dialog, indicator.topLeft()) * scale, indicator.size() * scale);
    // At 8 px or more, both the ring and the area inset by 2 px have pixels to sample.
    QVERIFY2(drawn.width() >= 8 && picture.rect().contains(drawn), "the indicator lies in the dialog");
    const QColor frame = commonest_colour(picture, ring(drawn));
    const QColor base = commonest_colour(picture, inside(drawn.adjusted(2, 2, -2, -2)));
    // The dialog's luminance is about 0.012, so 3:1 asks for a frame of at least 3 × 0.062 − 0.05,
    // about 0.137.
    QVERIFY2(contrast(frame, dialog_colour) >= 3.0, qPrintable(QStringLiteral("frame %1 on the dialog's %2: %3:1")
                                                                   .arg(frame.name(), dialog_colour.name())
                                                                   .arg(contrast(frame, dialog_colour), 0, 'f', 2)));
    QVERIFY2(base != dialog_colour, qPrintable(QStringLiteral("base %1 is the dialog's own colour").arg(base.name())));
    if (ticked) {
      // Starts at the contrast of a colour with itself and keeps the strongest pixel found, so
      // softened edges of the mark do not count against it.
      double mark = 1.0;
      for (const QPoint &pixel : inside(drawn.adjusted(2, 2, -2, -2)))
        mark = std::max(mark, contrast(picture.pixelColor(pixel), base));
      QVERIFY2(mark >= 3.0, qPrintable(QStringLiteral("mark on the base %1: %2:1").arg(base.name()).arg(mark)));
    }
    dialog.close();
  }
};

// The test class stands in a .cpp file, so the .moc included below supplies the meta-object
// through which Qt Test finds its slots.
SUITE_QTEST_MAIN(small_widgets_test)
#include "small_widgets_test.moc"
