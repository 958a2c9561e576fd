#pragma once
// The message that ends a run: "Tavrin Process Completed" with one focused "OK" button, the
// program icon, no title bar, kept on top, modal and draggable by any point.
#include <QDialog>
#include <string_view>

namespace tavrin::gui {

// The message of a run that went through its source folder.
inline constexpr const char* kCompletedText = "Tavrin Process Completed";

class CompletionMessage : public QDialog {
    Q_OBJECT
  public:
    explicit CompletionMessage(std::string_view iconBase64, QWidget* parent = nullptr,
                               const QString& text = QString::fromUtf8(kCompletedText));

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QPoint dragOffset_;
};

// Shows the message and waits until it is dismissed.
void showCompletionMessage(std::string_view iconBase64, QWidget* parent,
                           const QString& text = QString::fromUtf8(kCompletedText));

}  // namespace tavrin::gui
