// The top-level window of the adapter, which reports close requests instead of closing.
#pragma once

#include <QWidget>
#include <functional>

namespace tavrel::qt {

// Closing is left to the program: a close request is ignored by Qt and reported instead.
class TopWindow final : public QWidget {
  public:
    TopWindow(Qt::WindowFlags flags, std::function<void()> onCloseRequest);
    void AllowClose() { closeAllowed_ = true; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    std::function<void()> onCloseRequest_;
    bool closeAllowed_ = false;
};

}  // namespace tavrel::qt
