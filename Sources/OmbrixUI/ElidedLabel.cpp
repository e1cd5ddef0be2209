/*
 * Paints one line of text, elided to the current width. The text is measured and elided afresh on
 * each paint and tooltip, so no elided copy has to be kept in step with resizes. Every setter
 * triggers a repaint; changes of text and font also trigger a new size hint.
 */
#include "OmbrixUI/ElidedLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "OmbrixTheme/Palette.h"

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text), color_(Palette::text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    // Unchanged text skips the relayout that updateGeometry would cause.
    if (text_ == text) return;
    text_ = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    // ElideNone would let the text overflow the widget, so it falls back to the default.
    elideMode_ = mode == Qt::ElideNone ? Qt::ElideRight : mode;
    update();
}

QString ElidedLabel::displayedText() const {
    // Line breaks would start a second line; a one-line text shows them as blanks.
    QString line = text_;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QFontMetricsF(font()).elidedText(line, elideMode_, width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF fm(font());
    QString line = text_;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QSize(qCeil(fm.horizontalAdvance(line)), qCeil(fm.height()));
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetricsF fm(font());
    const qreal ellipsis = text_.isEmpty() ? 0 : fm.horizontalAdvance(QStringLiteral("…"));
    // An empty label may shrink to 0, and a text narrower than the ellipsis is never asked to take
    // more than its own width.
    return QSize(qMin(qCeil(ellipsis), sizeHint().width()), qCeil(fm.height()));
}

bool ElidedLabel::event(QEvent* event) {
    // An explicit tooltip set on the widget takes over. Only without one is the full text offered,
    // and only while it is cut.
    if (event->type() != QEvent::ToolTip || !toolTip().isEmpty()) return QWidget::event(event);
    // A path or a reason cut short must still be readable somewhere.
    if (isElided())
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text_, this);
    else
        QToolTip::hideText();
    return true;
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_);
    p.drawText(rect(), int(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine, displayedText());
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}
