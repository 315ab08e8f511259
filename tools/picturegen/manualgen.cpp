// manualgen SOURCE_FOLDER FONT OUTPUT_FOLDER: typesets the user manual's pages
// (SOURCE_FOLDER/manual_zh_CN.html, manual_zh_TW.html, manual_en.html) in the application's
// font FONT into the PDFs the settings window opens: SoftwareOperationInstructionsZhCn.pdf,
// ...ZhTw.pdf and ...En.pdf in OUTPUT_FOLDER. Exit code 0 when all three were written.
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char **argv) {
  // Must precede the QGuiApplication, which picks its platform plugin when constructed; offscreen
  // lets the tool run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: manualgen SOURCE_FOLDER FONT OUTPUT_FOLDER\n");
    return 1;
  }
  const QDir source(QString::fromLocal8Bit(argv[1]));
  const QDir output(QString::fromLocal8Bit(argv[3]));
  const int font_id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[2]));
  // The family name comes from the font file itself, so a file that loads but offers no family is
  // as useless here as one that fails.
  if (font_id < 0 || QFontDatabase::applicationFontFamilies(font_id).isEmpty()) {
    std::fprintf(stderr, "manualgen: cannot load the font %s\n", argv[2]);
    return 1;
  }
  const QString family = QFontDatabase::applicationFontFamilies(font_id).first();
  QDir().mkpath(output.path());
  const struct {
    const char *language, *pdf;
  } manuals[] = {{"zh_CN", "SoftwareOperationInstructionsZhCn.pdf"},
                 {"zh_TW", "SoftwareOperationInstructionsZhTw.pdf"},
                 {"en", "SoftwareOperationInstructionsEn.pdf"}};
  bool ok = true;
  for (const auto &manual : manuals) {
    QFile page(source.filePath(QStringLiteral("manual_%1.html").arg(QLatin1String(manual.language))));
    // An unreadable page makes the exit code 1 but does not keep the other languages from being
    // written.
    if (!page.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "manualgen: cannot read %s\n", qPrintable(page.fileName()));
      ok = false;
      continue;
    }
    QPdfWriter writer(output.filePath(QLatin1String(manual.pdf)));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    writer.setResolution(300);
    // The PDF title is the text of the first h1 within the page's first 200 bytes, or empty if
    // none starts there. peek leaves the read position alone, so readAll below still gets the
    // whole page.
    writer.setTitle(
        QString::fromUtf8(page.peek(200)).section(QStringLiteral("<h1>"), 1).section(QStringLiteral("</h1>"), 0, 0));
    writer.setCreator(QStringLiteral("manualgen"));
    QTextDocument document;
    document.setDefaultFont(QFont(family, 11));
    // Set before setHtml, because a default style sheet does not affect content that is already
    // loaded.
    document.setDefaultStyleSheet(
        QStringLiteral("h1 { color: #dc2626; } h2 { color: #1A1D23; } p { line-height: 140%; }"));
    document.setHtml(QString::fromUtf8(page.readAll()));
    document.print(&writer);
    // QFile reports size 0 for a missing file as well, so one test covers both a missing and an
    // empty PDF.
    if (QFile(output.filePath(QLatin1String(manual.pdf))).size() == 0) ok = false;
  }
  return ok ? 0 : 1;
}
