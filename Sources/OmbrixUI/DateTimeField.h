#pragma once

#include <QDateTime>
#include <QDateTimeEdit>

#include <optional>

// A date and time field for forms that scroll. The mouse wheel changes its value only while the
// field has the keyboard focus; over a field without it, the wheel scrolls what holds the field.
// Turning the wheel does not give it the focus either: a click or Tab does. Its calendar opens
// from its arrow, or from the keyboard with Alt+Down or F4 as a drop-down list's does, turns the
// months with the interface's chevrons and shows the weekend in the soft text colour. Moving
// through the calendar shows each day in the field at once; Return or a click takes the day,
// Escape or a click outside puts back the date the calendar opened with.
class DateTimeField : public QDateTimeEdit {
    Q_OBJECT

  public:
    explicit DateTimeField(QWidget* parent = nullptr);

    // Opens the calendar below the field, with the keyboard in it.
    void openCalendar();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    // The value when the calendar opened, until a day is taken.
    std::optional<QDateTime> beforeCalendar_;
};
