// Build tool: turns the Markdown user guide into "Tavrin-Guide.pdf".
//   tavrin_make_guide_pdf <guide.md> <output.pdf>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <cstdio>

// Returns 2 for a wrong number of arguments and 1 when the guide cannot be read.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <guide.md> <output.pdf>\n", argv[0]);
        return 2;
    }
    // The platform plugin is chosen when QGuiApplication is constructed, so this must come first.
    // "offscreen" lets the tool run without a display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument guide;
    guide.setDefaultFont(QFont(QStringLiteral("Helvetica"), 10));
    guide.setDefaultStyleSheet(
        QStringLiteral("table { border-collapse: collapse; }"
                       "th, td { padding: 3px; }"));
    // The guide's text is read as UTF-8, while the paths on the command line are in the system's
    // local encoding.
    guide.setMarkdown(QString::fromUtf8(source.readAll()));

    QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
    pdf.setTitle(QStringLiteral("Tavrin User Guide"));
    pdf.setCreator(QStringLiteral("Tavrin"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // On A4, 210 by 297 mm, these margins leave a page area of 174 by 261 mm.
    pdf.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
    guide.print(&pdf);
    return 0;
}
