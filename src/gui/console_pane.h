#pragma once
// The console pane "-OUTPUT-": a read-only text pane that shows everything the program writes
// to standard output and standard error, appended in batches and scrolled to its end.
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTimer>

namespace tavrin::gui {

class ConsoleCapture;

class ConsolePane : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit ConsolePane(QWidget* parent = nullptr);

    // Shows what the capture collects from now on.
    void follow(ConsoleCapture* capture);
    // Shows the next batch of what the capture collected.
    void drain();

    // The size the pane asks for (170 characters by 10 lines); it grows and shrinks from there.
    void setPreferredSize(QSize size) {
        preferred_ = size;
        updateGeometry();
    }
    QSize sizeHint() const override {
        return preferred_.isValid() ? preferred_ : QPlainTextEdit::sizeHint();
    }

    // Appends bytes of console output (UTF-8, lines possibly split across calls).
    void appendBytes(const QByteArray& bytes);

  private:
    void scheduleDrain();
    void appendText(const QString& text);

    ConsoleCapture* capture_ = nullptr;
    QByteArray leftover_;
    QSize preferred_;
    QTimer batch_;
    QStringDecoder decoder_{QStringDecoder::Utf8};
};

}  // namespace tavrin::gui
