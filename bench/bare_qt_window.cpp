// The start-up benchmark's peer: a bare Qt Widgets program that shows one window and runs its
// event loop, started and timed the same way as the camera application.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare Qt window"));
  window.resize(960, 640);
  window.show();
  return app.exec();
}
