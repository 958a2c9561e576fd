#include "gui/record_actions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>

#if defined(TAVRIN_HAVE_PRINT_SUPPORT)
#include <QPrinter>
#endif

namespace tavrin::gui {

QString printRecordToPdf(const QString& recordPath, const QString& pdfPath) {
#if defined(TAVRIN_HAVE_PRINT_SUPPORT)
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("Cannot read the record %1: %2").arg(recordPath, file.errorString());
    }
    QTextDocument page;
    page.setHtml(QString::fromUtf8(file.readAll()));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    page.print(&printer);
    if (!QFileInfo(pdfPath).isFile() || QFileInfo(pdfPath).size() == 0) {
        return QStringLiteral(
                   "Cannot write the PDF file %1: check that its folder can be "
                   "written to")
            .arg(pdfPath);
    }
    return {};
#else
    Q_UNUSED(recordPath);
    Q_UNUSED(pdfPath);
    return QStringLiteral(
        "This build has no printing: open the record and print it from the "
        "browser");
#endif
}

RecordActions::RecordActions(QObject* parent)
    : QObject(parent),
      open_(new QPushButton(QStringLiteral("Open Record"))),
      pdf_(new QPushButton(QStringLiteral("Save as PDF"))) {
    open_->setToolTip(QStringLiteral("Open the acquisition record of the item in the browser"));
    pdf_->setToolTip(QStringLiteral("Print the acquisition record to a PDF file"));
    for (QPushButton* button : {open_, pdf_}) {
        button->setObjectName(button->text());
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setEnabled(false);
    }
    connect(open_, &QPushButton::clicked, this, &RecordActions::openRecord);
    connect(pdf_, &QPushButton::clicked, this, &RecordActions::saveAsPdf);
}

void RecordActions::addTo(QBoxLayout* row) {
    row->addWidget(open_);
    row->addWidget(pdf_);
}

void RecordActions::showRecord(const QString& recordPath) {
    record_ = recordPath;
    const bool there = !record_.isEmpty() && QFileInfo(record_).isFile();
    open_->setEnabled(there);
    pdf_->setEnabled(there);
}

void RecordActions::openRecord() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(record_));
}

void RecordActions::saveAsPdf() {
    // Beside the examiner's own files by default: the item folder is sealed as it is.
    const QString suggested =
        QDir::home().filePath(QFileInfo(record_).completeBaseName() + QStringLiteral(".pdf"));
    const QString pdf =
        QFileDialog::getSaveFileName(open_->window(), QStringLiteral("Save the Record as PDF"),
                                     suggested, QStringLiteral("PDF files (*.pdf)"));
    if (pdf.isEmpty()) {
        return;
    }
    if (const QString failure = printRecordToPdf(record_, pdf); !failure.isEmpty()) {
        QMessageBox::warning(open_->window(), QStringLiteral("Save as PDF"), failure);
    }
}

}  // namespace tavrin::gui
