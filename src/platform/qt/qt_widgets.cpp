// Close-reporting top-level window, the painting surface and the level bar.
#include "platform/qt/qt_widgets.h"

#include <QBackingStore>
#include <QChildEvent>
#include <QCloseEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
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
        surface_->Repaint(area.translated(control.pos()), this);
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
    control.widget_ = &widget;
    lonesKnown_ = false;
    widget.installEventFilter(this);
}

void Surface::Forget(PaintedControl& control) {
    std::erase_if(painted_, [&](const Painted& p) {
        if (p.control != &control) return false;
        p.widget->removeEventFilter(this);
        return true;
    });
    // Its waiting areas are still repainted, as any other area: Qt paints what is there now.
    for (Dirty& d : dirty_)
        if (d.from == &control) d.from = nullptr;
    control.surface_ = nullptr;
    control.widget_ = nullptr;
    lonesKnown_ = false;
}

void Surface::childEvent(QChildEvent* event) {
    lonesKnown_ = false;  // and the other children with them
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
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            lonesKnown_ = false;
            break;
        default:
            break;
    }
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

void Surface::Repaint(const QRect& area, PaintedControl* from) {
    if (area.isEmpty()) return;
    dirty_.push_back({area, from});
    Changed();
}

void Surface::FindLoneControls() {
    std::vector<const QWidget*> painted;
    painted.reserve(painted_.size());
    for (const Painted& p : painted_) painted.push_back(p.widget);
    std::sort(painted.begin(), painted.end());
    others_.clear();
    for (const QObject* child : children())
        if (child->isWidgetType() && !std::binary_search(painted.begin(), painted.end(), child))
            others_.push_back(static_cast<const QWidget*>(child));
    for (Painted& p : painted_) {
        const QRect at = p.widget->geometry();
        p.control->alone_ = std::none_of(painted_.begin(), painted_.end(), [&](const Painted& q) {
            return q.widget != p.widget && !q.widget->isHidden() &&
                   q.widget->geometry().intersects(at);
        });
    }
    lonesKnown_ = true;
}

// Whether `bounds` is not shown exactly as painted: cut off by the edge of the surface or of a
// parent, masked, drawn through an effect, or under something Qt paints after this surface (its
// children other than its controls, the later siblings of it and of each parent).
bool Surface::Covered(const QRect& bounds) const {
    auto covers = [](const QWidget* w, const QRect& area) {
        return !w->isWindow() && !w->isHidden() && w->geometry().intersects(area);
    };
    if (std::any_of(others_.begin(), others_.end(),
                    [&](const QWidget* w) { return covers(w, bounds); }))
        return true;
    QRect area = bounds;
    for (const QWidget* level = this;; level = level->parentWidget()) {
        if (!level->rect().contains(area) || !level->mask().isEmpty() ||
            level->graphicsEffect() != nullptr)
            return true;
        if (level->isWindow()) return false;
        const QWidget* parent = level->parentWidget();
        if (parent == nullptr) return true;
        area.translate(level->pos());
        const QObjectList& siblings = parent->children();
        auto it = std::find(siblings.begin(), siblings.end(), level);
        for (++it; it < siblings.end(); ++it)
            if ((*it)->isWidgetType() && covers(static_cast<const QWidget*>(*it), area))
                return true;
    }
}

QBackingStore* Surface::DirectStore(const QRect& bounds) const {
    const QWidget* top = window();
    const QWindow* handle = top->windowHandle();
    if (!isVisible() || !updatesEnabled() || handle == nullptr || !handle->isExposed() ||
        handle->surfaceType() != QSurface::RasterSurface ||
        top->testAttribute(Qt::WA_DontShowOnScreen) || top->graphicsProxyWidget() != nullptr)
        return nullptr;
    // Painted through one window of its own, placed as Qt places it.
    for (const QWidget* w = this; w != top; w = w->parentWidget())
        if (w->internalWinId() != 0 || w->testAttribute(Qt::WA_NativeWindow)) return nullptr;
    QBackingStore* store = top->backingStore();
    if (store == nullptr || store->size() != top->size()) return nullptr;
    const QPaintDevice* device = store->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) return nullptr;
    const auto* image = static_cast<const QImage*>(device);
    const qreal ratio = image->devicePixelRatio();
    if (image->isNull() || image->paintingActive() || ratio != std::round(ratio)) return nullptr;
    return Covered(bounds) ? nullptr : store;
}

// The areas go to Qt as a few horizontal bands, each the bounding rectangle of areas whose rows
// overlap: Qt's cost for a region grows with its rectangles, both to build it and to clip every
// fill and copy to it, while painting a band's few extra pixels is cheap.
void Surface::RequestRepaint() {
    std::vector<QRect> areas;
    areas.reserve(dirty_.size());
    std::vector<Dirty> direct;
    QRect directBounds;
    if (!lonesKnown_) FindLoneControls();
    for (const Dirty& d : dirty_) {
        const PaintedControl* c = d.from;
        if (c != nullptr && c->alone_ && !c->widget_->isHidden() && c->Opaque() &&
            c->widget_->geometry().contains(d.area)) {
            direct.push_back(d);
            directBounds |= d.area;
        } else {
            areas.push_back(d.area);
        }
    }
    dirty_.clear();
    if (!direct.empty()) {
        if (QBackingStore* store = DirectStore(directBounds)) {
            PaintDirectly(*store, direct);
        } else {
            for (const Dirty& d : direct) areas.push_back(d.area);
        }
    }
    std::sort(areas.begin(), areas.end(),
              [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    for (const QRect& band : Bands(areas)) update(band);
}

void Surface::PaintDirectly(QBackingStore& store, const std::vector<Dirty>& areas) {
    const QPoint offset = mapTo(window(), QPoint(0, 0));
    std::vector<QRect> inWindow;
    inWindow.reserve(areas.size());
    for (const Dirty& d : areas) inWindow.push_back(d.area.translated(offset));
    std::sort(inWindow.begin(), inWindow.end(),
              [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    QRegion bands;
    for (const QRect& band : Bands(inWindow)) bands += band;
    // Beginning to paint an image with an alpha channel clears the area to be painted: it can
    // only be told the areas themselves, which are painted over in full.
    const auto* image = static_cast<const QImage*>(store.paintDevice());
    if (image->hasAlphaChannel()) {
        QRegion exact;
        for (const QRect& r : inWindow) exact += r;
        store.beginPaint(exact);
    } else {
        store.beginPaint(bands);
    }
    {
        QPainter painter(store.paintDevice());
        for (const Dirty& d : areas) {
            const QRect at = d.from->widget_->geometry();
            const QRect area = d.area.translated(-at.topLeft());
            painter.setTransform(
                QTransform::fromTranslate(offset.x() + at.x(), offset.y() + at.y()));
            painter.setClipRect(area);
            d.from->Paint(painter, area);
        }
    }
    store.endPaint();
    store.flush(bands, window()->windowHandle());
    ++paintCount_;
}

// Areas sorted by top, as they are when there are few, else as a few horizontal bands, each the
// bounding rectangle of areas whose rows overlap.
std::vector<QRect> Surface::Bands(const std::vector<QRect>& sorted) {
    constexpr std::size_t kMostBands = 8;
    if (sorted.size() <= kMostBands) return sorted;
    std::vector<QRect> bands;
    for (const QRect& area : sorted) {
        if (!bands.empty() && area.top() <= bands.back().bottom() + 1)
            bands.back() |= area;
        else
            bands.push_back(area);
    }
    if (bands.size() > kMostBands) {
        QRect all;
        for (const QRect& band : bands) all |= band;
        bands.assign(1, all);
    }
    return bands;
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
        if (!painter.isActive()) {
            if (!painter.begin(this)) return;
            ++paintCount_;
        }
        // Paint leaves the painter's state as it found it: only the origin moves. Of a few
        // rectangles, the control's parts only: a label beside another keeps its frame.
        QRect area;
        if (region.rectCount() <= 8) {
            for (const QRect& r : region) area |= r & at;
        } else {
            area = bounds & at;
        }
        painter.setTransform(QTransform::fromTranslate(at.x(), at.y()));
        control->Paint(painter, area.translated(-at.topLeft()));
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
