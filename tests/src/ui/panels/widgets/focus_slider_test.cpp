// The wheel-guarded slider inside a scrolling column as a user meets it: a wheel turn over a
// slider nobody picked scrolls the column; after a click or Tab the wheel moves the slider.
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "focus_slider.h"
#include "input_events.h"
#include "qtest_main.h"

namespace {

// A 300 x 200 column over content 280 x 1200: a button above a slider row, the rest filler.
struct column_fixture {
  // The content belongs to the scroll area once setWidget has taken it, so `button` and `slider`
  // are borrowed pointers that die with `area`. The button is created before the slider, which
  // puts it first in the focus chain, as the Tab test needs.
  column_fixture() {
    area.resize(300, 200);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setFixedSize(280, 1200);
    auto *layout = new QVBoxLayout(content);
    button = new QPushButton(QStringLiteral("button"), content);
    layout->addWidget(button);
    slider = new focus_slider(Qt::Horizontal, content);
    slider->setRange(0, 100);
    // Halfway in the range, so a wheel turn in either direction can change the value.
    slider->setValue(50);
    layout->addWidget(slider);
    layout->addStretch(1);
    area.setWidget(content);
    area.show();
    // Activation is only requested here. Keyboard focus counts in an active window, so the tests
    // wait for it before they set or read focus.
    area.activateWindow();
  }
  int scrolled() const { return area.verticalScrollBar()->value(); }

  QScrollArea area;
  QPushButton *button = nullptr;
  focus_slider *slider = nullptr;
};

}  // namespace

class focus_slider_test : public QObject {
  Q_OBJECT

 private slots:
  void declares_no_signals_slots_or_properties_of_its_own() {
    const QMetaObject &meta = focus_slider::staticMetaObject;
    QCOMPARE(meta.className(), "focus_slider");
    QCOMPARE(meta.superClass(), &QSlider::staticMetaObject);
    // The counts include inherited members and the offsets are where the class's own begin, so
    // equality means it adds none.
    QCOMPARE(meta.methodCount(), meta.methodOffset());
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
  }

  void both_constructors_take_focus_by_click_and_tab() {
    focus_slider plain;
    focus_slider vertical(Qt::Vertical);
    QCOMPARE(plain.focusPolicy(), Qt::StrongFocus);
    QCOMPARE(vertical.focusPolicy(), Qt::StrongFocus);
    QCOMPARE(vertical.orientation(), Qt::Vertical);
  }

  void wheel_over_an_unfocused_slider_scrolls_the_column_and_keeps_the_value() {
    column_fixture column;
    QVERIFY(QTest::qWaitForWindowActive(&column.area));
    column.button->setFocus();
    QVERIFY(!column.slider->hasFocus());

    // One notch down is an angle delta of -120. The column starts at 0 and has room only
    // downwards. The turn is accepted, yet the value stays 50 and the offset grows, so the event
    // travelled past the slider to the column.
    QVERIFY(panel_test::turn_wheel(column.slider, -1));
    QCOMPARE(column.slider->value(), 50);
    QVERIFY(column.scrolled() > 0);
  }

  void a_click_gives_the_slider_the_wheel_and_the_column_stays() {
    column_fixture column;
    QVERIFY(QTest::qWaitForWindowActive(&column.area));
    column.button->setFocus();
    QTest::mouseClick(column.slider, Qt::LeftButton, {}, column.slider->rect().center());
    QVERIFY(column.slider->hasFocus());
    // The click itself may move the handle, depending on the style, so the wheel's effect is
    // measured from the value after it.
    const int clicked = column.slider->value();

    QVERIFY(panel_test::turn_wheel(column.slider, 1));
    QVERIFY(column.slider->value() > clicked);
    QCOMPARE(column.scrolled(), 0);
  }

  void tab_gives_the_slider_the_wheel_and_leaving_it_gives_the_wheel_back() {
    column_fixture column;
    QVERIFY(QTest::qWaitForWindowActive(&column.area));
    column.button->setFocus();
    QTest::keyClick(column.button, Qt::Key_Tab);
    QVERIFY(column.slider->hasFocus());

    // The column could scroll on this downward turn, so its offset of 0 shows that the focused
    // slider consumed the event.
    QVERIFY(panel_test::turn_wheel(column.slider, -1));
    QVERIFY(column.slider->value() < 50);
    QCOMPARE(column.scrolled(), 0);

    column.button->setFocus();
    // The first turn already lowered the value, so the same turn without focus is compared with
    // this one, not with 50.
    const int kept = column.slider->value();
    QVERIFY(panel_test::turn_wheel(column.slider, -1));
    QCOMPARE(column.slider->value(), kept);
    QVERIFY(column.scrolled() > 0);
  }

  void picture_of_a_slider_row() {
    QWidget row;
    row.setStyleSheet(QStringLiteral("background: #1A1D23;"));
    auto *layout = new QHBoxLayout(&row);
    layout->setContentsMargins(25, 0, 23, 0);
    auto *label = new QLabel(QStringLiteral("缩放"), &row);
    label->setStyleSheet(QStringLiteral(" background: transparent; color: #a1a1a1; font-size: 13px;"));
    label->setMinimumWidth(70);
    auto *slider = new focus_slider(Qt::Horizontal, &row);
    slider->setRange(0, 100);
    slider->setValue(35);
    // The negative margin lets the handle stand out of the groove: 5 + 4 + 5 gives its 14 px
    // height.
    slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 4px; background: #1A1A1A; border-radius: 2px; }"
                       "QSlider::sub-page:horizontal { background: #dc2626; border-radius: 2px; }"
                       "QSlider::handle:horizontal { background: #FFFFFF; width: 14px; height: 14px; margin: -5px 0; "
                       "border-radius: 7px; }"));
    layout->addWidget(label);
    layout->addWidget(slider, 1);
    row.resize(360, 36);
    row.show();
    // The path comes back even when saving fails, so the file itself is looked for.
    const QString path = panel_test::save_picture(&row, QStringLiteral("focus_slider_row"));
    QVERIFY(QFile::exists(path));
    // The label's characters are in the font it is drawn with, so none shows as a box.
    const QFontMetrics metrics(label->font());
    for (const char32_t character : label->text().toUcs4()) QVERIFY(metrics.inFontUcs4(character));
  }
};

SUITE_QTEST_MAIN(focus_slider_test)
#include "focus_slider_test.moc"
