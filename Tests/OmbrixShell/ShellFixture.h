#pragma once

// What the tests of the whole shell (the root view and the application object) share.

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include "Support/CancelledPanels.h"

namespace shell {

// Runs what is due, and deletes what was left for deletion: tests run outside an event loop.
inline void settle() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every file dialog is cancelled.
using ::CancelledPanels;

// A key in a dialog that has just opened. The keyboard goes to the dialog first, as a window
// manager gives it to a new window; the offscreen platform may leave it where it was (on the lock
// screen, whose own Escape stops an unlock).
inline void pressKeyIn(QWidget* dialog, Qt::Key key) {
    dialog->activateWindow();
    QApplication::processEvents();
    QTest::keyClick(dialog, key);
}

// A key as the desktop sends it to a dialog that has just opened: to its window, whose widget with
// the keyboard's focus takes it first (a focused button takes Space and Return itself).
inline void pressKeyOnFocused(QWidget* dialog, Qt::Key key) {
    dialog->activateWindow();
    QApplication::processEvents();
    QTest::keyClick(dialog->windowHandle(), key);
}

}  // namespace shell
