#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>

class QWidget;

// A soft drop shadow around a widget shaped as a rounded rectangle, drawn outside its bounds, so
// its parent needs room around it. The shadow is a widget of its own beside it in the same parent,
// stacked just under it and following its place, size and visibility; it is rendered once for
// each size. So whatever changes inside the widget (a blinking caret) repaints only itself: a
// graphics effect on the widget would render the whole widget and blur the shadow afresh for
// every change.
class SoftShadow : public QObject {
  public:
    // Light: black at 0.22, blur 8, 2 down; strong: black at 0.34, blur 20, 8 down.
    enum class Level { light, strong };

    // Follows `target`, a rounded rectangle of `radius`, for as long as it lives.
    static void attach(QWidget* target, qreal radius, Level level);

    ~SoftShadow() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    SoftShadow(QWidget* target, qreal radius, Level level);
    void follow();

    QWidget* target_;
    qreal radius_;
    QColor color_;
    qreal blur_;
    QPointF offset_;
    QPointer<QWidget> shadow_;
};
