// The circular pan/tilt pad: four arrow buttons (bottom, left, top, right) around a centre
// button, painted in code. A press and release is a click; holding a button past the delay is a
// long press that repeats until the release. Every signal carries the position code and its text.
#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QStringList>
#include <QWidget>

class QPainter;
class QTimer;

class GaugeCloud : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor baseColor READ getBaseColor WRITE setBaseColor)
  Q_PROPERTY(QColor bgColor READ getBgColor WRITE setBgColor)
  Q_PROPERTY(QColor arcColor READ getArcColor WRITE setArcColor)
  Q_PROPERTY(QColor borderColor READ getBorderColor WRITE setBorderColor)
  Q_PROPERTY(QColor textColor READ getTextColor WRITE setTextColor)
  Q_PROPERTY(QColor enterColor READ getEnterColor WRITE setEnterColor)
  Q_PROPERTY(QColor pressColor READ getPressColor WRITE setPressColor)
  Q_PROPERTY(QString iconText READ getIconText WRITE setIconText)
  Q_PROPERTY(QString centerText READ getCenterText WRITE setCenterText)
  Q_PROPERTY(CloudStyle cloudStyle READ getCloudStyle WRITE setCloudStyle)
  Q_PROPERTY(bool autoRepeat READ getAutoRepeat WRITE setAutoRepeat)
  Q_PROPERTY(int autoRepeatDelay READ getAutoRepeatDelay WRITE setAutoRepeatDelay)
  Q_PROPERTY(int autoRepeatInterval READ getAutoRepeatInterval WRITE setAutoRepeatInterval)

 public:
  enum CloudStyle {
    CloudStyle_Black = 0,   // dark look drawn from the colour properties
    CloudStyle_White = 1,   // light look with fixed colours
    CloudStyle_Blue = 2,    // blue look with fixed colours
    CloudStyle_Purple = 3,  // purple look with fixed colours
    CloudStyle_Custom = 4,  // drawn like the black look, from whatever the colours hold
  };
  Q_ENUM(CloudStyle)

  // Position codes; the texts in positionNames have the same index.
  static constexpr int position_none = -1;
  static constexpr int position_bottom = 0;
  static constexpr int position_left = 1;
  static constexpr int position_top = 2;
  static constexpr int position_right = 3;
  static constexpr int position_center = 4;

  explicit GaugeCloud(QWidget *parent = nullptr);
  ~GaugeCloud() override;

  QColor getBaseColor() const { return baseColor; }
  QColor getBgColor() const { return bgColor; }
  QColor getArcColor() const { return arcColor; }
  QColor getBorderColor() const { return borderColor; }
  QColor getTextColor() const { return textColor; }
  QColor getEnterColor() const { return enterColor; }
  QColor getPressColor() const { return pressColor; }
  QString getIconText() const { return iconText; }
  QString getCenterText() const { return centerText; }
  CloudStyle getCloudStyle() const { return cloudStyle; }
  bool getAutoRepeat() const { return autoRepeat; }
  int getAutoRepeatDelay() const { return autoRepeatDelay; }
  int getAutoRepeatInterval() const { return autoRepeatInterval; }

  // The position code under a point in widget pixels: the centre disc, one of the four quarter
  // sectors of the ring (cut along the diagonals), or -1 outside the pad.
  int positionAt(const QPoint &point) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void mouseClicked(int position, const QString &strPosition);
  void mousePressed(int position, const QString &strPosition);
  void mouseReleased(int position, const QString &strPosition);

 private slots:
  void checkPressed();
  void onClickTimeout();

 public slots:
  void setBgColor(const QColor &bgColor);
  void setBaseColor(const QColor &baseColor);
  void setArcColor(const QColor &arcColor);
  void setBorderColor(const QColor &borderColor);
  void setTextColor(const QColor &textColor);
  void setEnterColor(const QColor &enterColor);
  void setPressColor(const QColor &pressColor);
  void setIconText(const QString &iconText);
  void setCenterText(const QString &centerText);
  void setCloudStyle(const CloudStyle &cloudStyle);
  void setAutoRepeat(bool autoRepeat);
  void setAutoRepeatDelay(int autoRepeatDelay);
  void setAutoRepeatInterval(int autoRepeatInterval);

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  int side() const;
  QPoint hitCenter() const;
  bool inCenterDisc(const QPoint &point) const;
  QString positionName(int position) const;
  void clampCursor();
  void finishPress();
  void drawBackground(QPainter &painter);
  void drawDirections(QPainter &painter);
  void setColor(QColor &member, const QColor &color);
  void loadIconFont();

  QColor baseColor{63, 67, 76};
  QColor bgColor{25, 31, 37};
  QColor arcColor{41, 45, 54};
  QColor borderColor{34, 163, 169};
  QColor textColor{210, 210, 210};
  QColor enterColor{14, 153, 160};
  QColor pressColor{255, 255, 255};
  QString iconText = QStringLiteral("0xf0d7");
  QString centerText = QStringLiteral("0xf021");
  CloudStyle cloudStyle = CloudStyle_Black;
  bool autoRepeat = true;
  int autoRepeatDelay = 500;     // ms from the press to the first long-press signal
  int autoRepeatInterval = 200;  // ms between the following ones

  QStringList positionNames;
  QPoint lastPos{0, 0};
  int currentPosition = position_none;
  bool isPressed = false;
  bool isLongPress = false;
  bool isGrabbed = false;
  bool inCenter = false;
  QFont iconFont;
  QTimer *repeatTimer = nullptr;
  QTimer *delayTimer = nullptr;
};
