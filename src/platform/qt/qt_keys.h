// Key presses as Windows virtual-key codes, and the plain-key shortcuts of a window delivered as
// command events. The one place where Qt keys are mapped.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/gui.h"

class QWidget;

namespace tavrel::qt {

// What a QKeyEvent tells about one press.
struct KeyPress {
    int key = 0;  // Qt::Key
    Qt::KeyboardModifiers modifiers;
    quint32 nativeScanCode = 0;    // xkb keycode (evdev + 8) under X11 and Wayland; 0 when unknown
    quint32 nativeVirtualKey = 0;  // X11 keysym; 0 when unknown
    QString text;
};

// The virtual-key code of a plain press, or none: any Shift, Ctrl, Alt, Meta or AltGr modifier
// gives none. Main-row digits follow the physical key whatever the layout; letters follow it.
std::optional<int> VirtualKeyFor(const KeyPress& press);

// Application-wide key filter: while a window with shortcuts is the active window, a press that
// maps to one of its shortcuts is consumed and queued as that shortcut's command.
class ShortcutFilter final : public QObject {
  public:
    explicit ShortcutFilter(std::function<void(Event)> queue);
    ~ShortcutFilter() override;
    void Install(QWidget* window, std::vector<Shortcut> shortcuts);
    void Forget(QWidget* window);

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    struct Entry {
        QWidget* window;
        std::vector<Shortcut> shortcuts;
    };
    const Entry* EntryFor(QObject* receiver) const;

    std::function<void(Event)> queue_;
    std::vector<Entry> entries_;
};

}  // namespace tavrel::qt
