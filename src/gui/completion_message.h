#pragma once
// The message that ends a run: "Tavrin Process Completed" with one focused "OK" button, the
// program icon, no title bar, kept on top, modal and draggable by any point.
#include <QDialog>
#include <string_view>

namespace tavrin::gui {

class CompletionMessage : public QDialog {
    Q_OBJECT
  public:
    explicit CompletionMessage(std::string_view iconBase64, QWidget* parent = nullptr);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QPoint dragOffset_;
};

// Shows the message and waits until it is dismissed.
void showCompletionMessage(std::string_view iconBase64, QWidget* parent);

}  // namespace tavrin::gui
