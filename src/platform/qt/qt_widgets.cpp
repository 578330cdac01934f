// Close-reporting top-level window, the painting surface and the level bar.
#include "platform/qt/qt_widgets.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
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

PaintedControl::~PaintedControl() {
    if (surface_ != nullptr) surface_->Forget(*this);
}

void PaintedControl::PaintThroughParent(QWidget& control) {
    auto* surface = dynamic_cast<Surface*>(control.parentWidget());
    control.setUpdatesEnabled(surface == nullptr);  // elsewhere the control paints itself
    if (surface == nullptr || surface == surface_) return;
    control.setAutoFillBackground(false);
    control.setAttribute(Qt::WA_OpaquePaintEvent, false);
    surface->Adopt(control, *this);
}

void PaintedControl::Repaint(QWidget& control, const QRect& area) {
    if (surface_ != nullptr)
        surface_->Repaint(area.translated(control.pos()));
    else
        control.update(area);
}

Surface::~Surface() {
    // The controls go after this part of the surface: they must not reach back into it.
    for (const Painted& p : painted_) p.control->surface_ = nullptr;
}

void Surface::Adopt(QWidget& widget, PaintedControl& control) {
    if (control.surface_ != nullptr) control.surface_->Forget(control);
    painted_.push_back({&widget, &control});
    control.surface_ = this;
    widget.installEventFilter(this);
}

void Surface::Forget(PaintedControl& control) {
    std::erase_if(painted_, [&](const Painted& p) {
        if (p.control != &control) return false;
        p.widget->removeEventFilter(this);
        return true;
    });
    control.surface_ = nullptr;
}

void Surface::childEvent(QChildEvent* event) {
    // A control given another parent; a destroyed one has forgotten this surface already.
    if (event->removed()) {
        auto it = std::find_if(painted_.begin(), painted_.end(), [&](const Painted& p) {
            return static_cast<QObject*>(p.widget) == event->child();
        });
        if (it != painted_.end()) Forget(*it->control);
    }
    QWidget::childEvent(event);
}

bool Surface::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::Move:
            Repaint(QRect(static_cast<QMoveEvent*>(event)->oldPos(), widget->size()));
            Repaint(widget->geometry());
            break;
        case QEvent::Resize:
            Repaint(QRect(widget->pos(), static_cast<QResizeEvent*>(event)->oldSize()));
            Repaint(widget->geometry());
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::EnabledChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange:
            Repaint(widget->geometry());
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void Surface::Repaint(const QRect& area) {
    if (area.isEmpty()) return;
    dirty_.push_back(area);
    Changed();
}

// The areas go to Qt as a few horizontal bands, each the bounding rectangle of areas whose rows
// overlap: Qt's cost for a region grows with its rectangles, both to build it and to clip every
// fill and copy to it, while painting a band's few extra pixels is cheap.
void Surface::RequestRepaint() {
    std::sort(dirty_.begin(), dirty_.end(),
              [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    std::vector<QRect> bands;
    for (const QRect& area : dirty_) {
        if (!bands.empty() && area.top() <= bands.back().bottom() + 1)
            bands.back() |= area;
        else
            bands.push_back(area);
    }
    dirty_.clear();
    constexpr std::size_t kMostBands = 8;
    if (bands.size() > kMostBands) {
        QRect all;
        for (const QRect& band : bands) all |= band;
        bands.assign(1, all);
    }
    for (const QRect& band : bands) update(band);
}

void Surface::paintEvent(QPaintEvent* event) {
    const QRegion& region = event->region();
    const QRect bounds = region.boundingRect();
    QPainter painter;
    for (const auto& [widget, control] : painted_) {
        const QRect at = widget->geometry();
        if (widget->isHidden() || !bounds.intersects(at) || !region.intersects(at)) continue;
        // Only when there is something to paint: most paint events of a capture's flush hold
        // one or two controls of many.
        if (!painter.isActive() && !painter.begin(this)) return;
        // Paint leaves the painter's state as it found it: only the origin moves.
        painter.setTransform(QTransform::fromTranslate(at.x(), at.y()));
        control->Paint(painter, (bounds & at).translated(-at.topLeft()));
    }
}

LevelBar::LevelBar(QColor background, QColor bar, RepaintBatch& batch, QWidget* parent)
    : QWidget(parent), BatchedWidget(batch), background_(background), bar_(bar) {
    PaintThroughParent(*this);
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
    if (oldTop != newTop)
        Repaint(*this, QRect(0, std::min(oldTop, newTop), width(), std::abs(oldTop - newTop)));
}

void LevelBar::Paint(QPainter& painter, const QRect& area) {
    int top = FillTop(value_);
    painter.fillRect(area & QRect(0, 0, width(), top), background_);
    painter.fillRect(area & QRect(0, top, width(), height() - top), bar_);
}

bool LevelBar::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) PaintThroughParent(*this);
    return QWidget::event(event);
}

void LevelBar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    Paint(painter, event->rect());
}

}  // namespace tavrel::qt
