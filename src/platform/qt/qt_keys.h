// Key presses as Windows virtual-key codes, and the plain-key shortcuts of a window delivered as
// command events. The one place where Qt keys are mapped.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/gui.h"

class QMenu;
class QMenuBar;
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
// gives none. Main-row digits follow the physical key whatever the layout, other digit keys and
// letters follow the layout.
std::optional<int> VirtualKeyFor(const KeyPress& press);

// Application-wide key filter: while a window with shortcuts is the active window, a press that
// maps to one of its shortcuts is consumed and queued as that shortcut's command.
class ShortcutFilter final : public QObject {
  public:
    explicit ShortcutFilter(std::function<void(Event)> queue);
    ~ShortcutFilter() override;
    void Install(QWidget* window, std::vector<Shortcut> shortcuts);
    void Forget(QWidget* window);
    // Escape in a menu opened with the mouse leaves its menu bar in keyboard mode, where the
    // bar takes every key until a second Escape, with nothing on screen to say so. Once the
    // last menu has closed, the keys go back to where they went before it opened.
    void WatchMenu(QMenuBar* bar, QMenu* menu);

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    struct Entry {
        QWidget* window;
        std::vector<Shortcut> shortcuts;
    };
    const Entry* EntryFor(QObject* receiver) const;
    void ReleaseClosedMenuBar();

    std::function<void(Event)> queue_;
    std::vector<Entry> entries_;
    QPointer<QMenuBar> closedBar_;  // whose menu closed, until its keys are given back
    QPointer<QWidget> focusBefore_;
};

}  // namespace tavrel::qt
