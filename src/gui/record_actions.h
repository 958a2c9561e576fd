#pragma once
// The acquisition record from the run's summary: "Open Record" shows the page in the system's
// browser, "Save as PDF" prints the same page to a PDF file the examiner chooses (with the
// toolkit's own printing, where the build has it).
#include <QBoxLayout>
#include <QObject>
#include <QPushButton>
#include <QString>

namespace tavrin::gui {

// Prints the record page to a PDF file on the paper size of the system's locale (A4 or
// Letter); the reason when it cannot, or an empty text.
QString printRecordToPdf(const QString& recordPath, const QString& pdfPath);

class RecordActions : public QObject {
    Q_OBJECT
  public:
    explicit RecordActions(QObject* parent = nullptr);
    // Puts the two buttons at the end of a row.
    void addTo(QBoxLayout* row);
    // The record of the run the summary shows; the buttons are enabled while it is there.
    void showRecord(const QString& recordPath);
    QPushButton* openButton() const { return open_; }
    QPushButton* pdfButton() const { return pdf_; }

  private:
    void openRecord();
    void saveAsPdf();

    QPushButton* open_;
    QPushButton* pdf_;
    QString record_;
};

}  // namespace tavrin::gui
