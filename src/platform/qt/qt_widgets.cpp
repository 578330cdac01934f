// Close-reporting top-level window and the level bar.
#include "platform/qt/qt_widgets.h"

#include <QCloseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace tavrel::qt {

TopWindow::TopWindow(Qt::WindowFlags flags, std::function<void()> onCloseRequest)
    : QWidget(nullptr, flags), onCloseRequest_(std::move(onCloseRequest)) {}

void TopWindow::closeEvent(QCloseEvent* event) {
    if (closeAllowed_) {
        event->accept();
        return;
    }
    event->ignore();
    onCloseRequest_();
}

LevelBar::LevelBar(QColor background, QColor bar, RepaintBatch& batch, QWidget* parent)
    : QWidget(parent), BatchedWidget(batch), background_(background), bar_(bar) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: nothing behind to erase
}

int LevelBar::FillTop(int value) const {
    int h = height();
    return h - (value * h + 127) / 255;
}

void LevelBar::SetValue(int value) {
    value = std::clamp(value, 0, 255);
    if (value == value_) return;
    value_ = value;
    Changed();
}

void LevelBar::RequestRepaint() {
    int oldTop = FillTop(requested_);
    int newTop = FillTop(value_);
    requested_ = value_;
    if (oldTop != newTop) update(0, std::min(oldTop, newTop), width(), std::abs(oldTop - newTop));
}

void LevelBar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    int top = FillTop(value_);
    QRect area = event->rect();
    painter.fillRect(area & QRect(0, 0, width(), top), background_);
    painter.fillRect(area & QRect(0, top, width(), height() - top), bar_);
}

}  // namespace tavrel::qt
