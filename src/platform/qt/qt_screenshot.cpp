// Window screenshots through QWidget::grab(), which works for hidden windows and offscreen.
#include "platform/qt/qt_screenshot.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include "platform/qt/qt_adapter.h"

namespace tavrel {

bool SaveWindowScreenshot(Gui& gui, int windowId, const std::string& pngPath) {
    auto* adapter = dynamic_cast<qt::QtGui*>(&gui);
    QWidget* window = adapter != nullptr ? adapter->WindowWidget(windowId) : nullptr;
    if (window == nullptr) return false;
    return window->grab().save(QString::fromStdString(pngPath), "PNG");
}

}  // namespace tavrel
