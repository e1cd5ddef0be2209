#include "OmbrixUI/DateTimeField.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextCharFormat>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QWheelEvent>

#include <utility>

#include "OmbrixTheme/Icons.h"
#include "OmbrixTheme/Palette.h"

namespace {

// The chevron pointing right, or mirrored to point left, in the muted text colour; drawn for the
// sizes a tool button asks for.
QIcon chevron(bool left) {
    QIcon icon;
    for (const int size : {12, 16, 24, 32}) {
        QPixmap pixmap = Icons::pixmap(QStringLiteral("chevron.right"), size, Palette::textSoft);
        if (left) pixmap = pixmap.transformed(QTransform().scale(-1, 1));
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

DateTimeField::DateTimeField(QWidget* parent) : QDateTimeEdit(parent) {
    // A spin box takes the focus from the wheel by default, and then the value with it.
    setFocusPolicy(Qt::StrongFocus);
    setCalendarPopup(true);
    // The calendar turns its months with the interface's chevrons, not the style's stock arrows.
    if (QCalendarWidget* calendar = calendarWidget()) {
        if (auto* previous = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
            previous->setIcon(chevron(true));
        if (auto* next = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
            next->setIcon(chevron(false));
        // The weekend, names and digits, in the soft text colour instead of the stock red.
        for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) {
            QTextCharFormat format = calendar->weekdayTextFormat(day);
            format.setForeground(Palette::textSoft);
            calendar->setWeekdayTextFormat(day, format);
        }
        const auto taken = [this] { beforeCalendar_.reset(); };
        connect(calendar, &QCalendarWidget::activated, this, taken);
        connect(calendar, &QCalendarWidget::clicked, this, taken);
        // The calendar's own window: it shows and hides with the calendar.
        calendar->window()->installEventFilter(this);
    }
}

bool DateTimeField::eventFilter(QObject* watched, QEvent* event) {
    QCalendarWidget* calendar = calendarWidget();
    if (calendar && watched == calendar->window()) {
        if (event->type() == QEvent::Show) beforeCalendar_ = dateTime();
        // Hidden without a day taken: the days passed on the way were only looked at. A day taken
        // hides the calendar before it says so: the answer is awaited until the next turn.
        if (event->type() == QEvent::Hide) {
            QTimer::singleShot(0, this, [this] {
                if (const std::optional<QDateTime> before = std::exchange(beforeCalendar_, std::nullopt))
                    setDateTime(*before);
            });
        }
    }
    return QDateTimeEdit::eventFilter(watched, event);
}

void DateTimeField::openCalendar() {
    if (!calendarPopup() || isReadOnly()) return;
    // Qt opens the calendar only for a press on the field's arrow: that press, where the style
    // puts the arrow.
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QPoint arrow =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this).center();
    QMouseEvent press(QEvent::MouseButtonPress, arrow, mapToGlobal(arrow), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QDateTimeEdit::mousePressEvent(&press);
}

void DateTimeField::keyPressEvent(QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool opens = (event->key() == Qt::Key_F4 && modifiers == Qt::NoModifier) ||
                       (event->key() == Qt::Key_Down && modifiers == Qt::AltModifier);
    if (!opens || !calendarPopup()) {
        QDateTimeEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    openCalendar();
}

void DateTimeField::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QDateTimeEdit::wheelEvent(event);
}
