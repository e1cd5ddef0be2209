#include "OmbrixTheme/KeyboardFocus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QWidget>

KeyboardFocus::KeyboardFocus(QWidget* control, std::function<void()> changed)
    : QObject(control), control_(control), kind_(control->metaObject()), changed_(std::move(changed)) {
    control->installEventFilter(this);
}

bool KeyboardFocus::isShown() const {
    return fromKeyboard_ && control_->hasFocus();
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == control_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const auto& focus = static_cast<const QFocusEvent&>(*event);
        // A popup the control opened (a grid, a calendar) took the keyboard: the control gets it
        // back when the popup closes, as it had it.
        const QWidget* next = QApplication::focusWidget();
        const bool intoPopup =
            focus.lostFocus() && next && next != control_ && next->window()->windowType() == Qt::Popup;
        switch (intoPopup ? Qt::PopupFocusReason : focus.reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                fromKeyboard_ = focus.gotFocus();
                break;
            case Qt::ActiveWindowFocusReason:
            case Qt::PopupFocusReason:
                break;
            default:
                fromKeyboard_ = false;
        }
        // A control being taken down loses the focus after its own part is gone: nothing of it
        // may be called any more.
        if (changed_ && control_->metaObject()->inherits(kind_)) changed_();
    }
    return QObject::eventFilter(watched, event);
}
