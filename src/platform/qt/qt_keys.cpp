// Qt keys to Windows virtual-key codes, and the shortcut filter.
#include "platform/qt/qt_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace tavrel::qt {

namespace {

constexpr int kVkBackspace = 8;
constexpr int kVkReturn = 13;
constexpr int kVkEscape = 27;
constexpr int kVkDigit0 = 48;
constexpr int kVkLetterA = 65;
constexpr int kVkKeypad0 = 96;
constexpr int kVkDecimal = 110;

// xkb keycodes of the main digit row: 10 to 18 are keys 1 to 9, 19 is key 0.
constexpr quint32 kDigitRowFirst = 10;
constexpr quint32 kDigitRowZero = 19;

// X11 keysyms of the keypad.
constexpr quint32 kKeysymKpDelete = 0xff9f;
constexpr quint32 kKeysymKpSeparator = 0xffac;
constexpr quint32 kKeysymKpDecimal = 0xffae;
constexpr quint32 kKeysymKp0 = 0xffb0;
constexpr quint32 kKeysymKp9 = 0xffb9;

std::optional<int> KeypadKey(const KeyPress& press) {
    bool keypad = press.modifiers.testFlag(Qt::KeypadModifier);
    if (keypad && press.key >= Qt::Key_0 && press.key <= Qt::Key_9)
        return kVkKeypad0 + (press.key - Qt::Key_0);
    // NumLock off under X11 turns the keypad point into a keypad Delete.
    if (keypad &&
        (press.key == Qt::Key_Period || press.key == Qt::Key_Comma || press.key == Qt::Key_Delete))
        return kVkDecimal;
    quint32 sym = press.nativeVirtualKey;
    if (sym >= kKeysymKp0 && sym <= kKeysymKp9)
        return kVkKeypad0 + static_cast<int>(sym - kKeysymKp0);
    if (sym == kKeysymKpDecimal || sym == kKeysymKpSeparator || sym == kKeysymKpDelete)
        return kVkDecimal;
    return std::nullopt;
}

// On the main row by physical key, so that AZERTY's unshifted & é " ' ( - è _ ç à are the digits
// 1 to 0. Elsewhere (a remapped key, a macro pad, a synthesised press) a digit is that digit.
std::optional<int> DigitKey(const KeyPress& press) {
    quint32 code = press.nativeScanCode;
    if (code == kDigitRowZero) return kVkDigit0;
    if (code >= kDigitRowFirst && code < kDigitRowZero)
        return kVkDigit0 + 1 + static_cast<int>(code - kDigitRowFirst);
    if (press.key >= Qt::Key_0 && press.key <= Qt::Key_9)
        return kVkDigit0 + (press.key - Qt::Key_0);
    return std::nullopt;
}

// A press without a Qt key (synthesised ones) is read from its text.
int KeyOf(const KeyPress& press) {
    if ((press.key != 0 && press.key != Qt::Key_unknown) || press.text.size() != 1)
        return press.key;
    QChar c = press.text.front().toUpper();
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return c.unicode();
    return press.key;
}

}  // namespace

std::optional<int> VirtualKeyFor(const KeyPress& given) {
    // AltGr counts as Ctrl+Alt, as it does where the shortcut table comes from.
    constexpr Qt::KeyboardModifiers kNotPlain = Qt::ShiftModifier | Qt::ControlModifier |
                                                Qt::AltModifier | Qt::MetaModifier |
                                                Qt::GroupSwitchModifier;
    if (given.modifiers & kNotPlain) return std::nullopt;
    KeyPress press = given;
    press.key = KeyOf(given);
    if (auto vk = KeypadKey(press)) return vk;
    if (!press.modifiers.testFlag(Qt::KeypadModifier)) {
        if (auto vk = DigitKey(press)) return vk;
    }
    switch (press.key) {
        case Qt::Key_Backspace:
            return kVkBackspace;
        case Qt::Key_Escape:
            return kVkEscape;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return kVkReturn;
        default:
            break;
    }
    if (press.key >= Qt::Key_A && press.key <= Qt::Key_Z)
        return kVkLetterA + (press.key - Qt::Key_A);
    return std::nullopt;
}

ShortcutFilter::ShortcutFilter(std::function<void(Event)> queue) : queue_(std::move(queue)) {
    qApp->installEventFilter(this);
}

ShortcutFilter::~ShortcutFilter() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

void ShortcutFilter::Install(QWidget* window, std::vector<Shortcut> shortcuts) {
    Forget(window);
    entries_.push_back({window, std::move(shortcuts)});
}

void ShortcutFilter::Forget(QWidget* window) {
    std::erase_if(entries_, [window](const Entry& e) { return e.window == window; });
}

void ShortcutFilter::WatchMenu(QMenuBar* bar, QMenu* menu) {
    QObject::connect(menu, &QMenu::aboutToShow, this, [this, bar] {
        QWidget* focus = bar->window()->focusWidget();
        if (focus != bar) focusBefore_ = focus;
        closedBar_ = nullptr;
    });
    // After the menu's own handling of the key or click that closed it; a key already waiting
    // behind that one does it first.
    QObject::connect(menu, &QMenu::aboutToHide, this, [this, bar] {
        closedBar_ = bar;
        QTimer::singleShot(0, this, [this] { ReleaseClosedMenuBar(); });
    });
}

void ShortcutFilter::ReleaseClosedMenuBar() {
    QMenuBar* bar = closedBar_;
    closedBar_ = nullptr;
    if (bar == nullptr || QApplication::activePopupWidget() != nullptr ||
        bar->window()->focusWidget() != bar)
        return;
    if (focusBefore_ != nullptr && focusBefore_->window() == bar->window())
        focusBefore_->setFocus(Qt::OtherFocusReason);
    else
        bar->clearFocus();  // leaving the bar ends its keyboard mode
}

// A press reaches the QWindow of a widget window first, then its focus widget.
const ShortcutFilter::Entry* ShortcutFilter::EntryFor(QObject* receiver) const {
    for (const Entry& e : entries_) {
        if (receiver->isWidgetType() && static_cast<QWidget*>(receiver)->window() == e.window)
            return &e;
        if (receiver->isWindowType() && receiver == e.window->windowHandle()) return &e;
    }
    return nullptr;
}

bool ShortcutFilter::eventFilter(QObject* receiver, QEvent* event) {
    if (event->type() != QEvent::KeyPress || entries_.empty()) return false;
    if (closedBar_ != nullptr && QApplication::activePopupWidget() == nullptr)
        ReleaseClosedMenuBar();
    const Entry* entry = EntryFor(receiver);
    if (entry == nullptr || QApplication::activeWindow() != entry->window) return false;
    // A menu bar in keyboard mode (after Alt) takes the keys, as a menu does.
    if (qobject_cast<QMenuBar*>(QApplication::focusWidget()) != nullptr) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    std::optional<int> vk = VirtualKeyFor({key->key(), key->modifiers(), key->nativeScanCode(),
                                           key->nativeVirtualKey(), key->text()});
    if (!vk) return false;
    auto hit = std::find_if(entry->shortcuts.begin(), entry->shortcuts.end(),
                            [&](const Shortcut& s) { return s.virtualKey == *vk; });
    if (hit == entry->shortcuts.end()) return false;
    queue_(CommandEvent(hit->command));
    return true;
}

}  // namespace tavrel::qt
