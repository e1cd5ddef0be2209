/*
 * Draws the rounded frames of the interface. Fills, inset strokes and focus rings all go through
 * roundedPath, which limits the radius to half the shorter side. focusRing picks its colour
 * through isAccentFill and draws with hairline. blend mixes two colours weighted by their alpha.
 * The tabular helpers share one walker, so the width tabularWidth measures is exactly the width
 * drawTabular covers. Each drawing function saves and restores the painter, so its pen, brush and
 * render hints do not reach the caller.
 */
#include "OmbrixTheme/Painting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include "OmbrixTheme/Palette.h"

namespace Painting {

QPainterPath roundedPath(const QRectF& rect, qreal radius) {
    QPainterPath path;
    // A negative radius becomes 0, and a radius above half the shorter side is cut down to it. For
    // example, a 100 × 30 rectangle with radius 99 gets 15, which gives a capsule.
    const qreal r = qBound<qreal>(0, radius, qMin(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return path;
}

void fill(QPainter& painter, const QRectF& bounds, qreal radius, const QColor& color) {
    if (color.alpha() == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(roundedPath(bounds, radius));
    painter.restore();
}

void hairline(QPainter& painter, const QRectF& bounds, const QColor& color, qreal radius, qreal width) {
    if (color.alpha() == 0 || width <= 0) return;
    // The pen is centred on the path, so the path runs half a line inside the bounds and its
    // corners shrink by the same amount to stay concentric with the fill.
    const qreal half = width / 2;
    const QRectF inner = bounds.adjusted(half, half, -half, -half);
    const qreal shortSide = qMin(bounds.width(), bounds.height()) / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    // Example: bounds 100 × 40, radius 8, width 2. The path is inset by 1 on each side to 98 × 38
    // with radius 7, so the outer edge of the 2-wide pen meets the bounds and the fill's corner.
    // The radius is first limited to half the bounds' shorter side (20 here), then reduced by half
    // the width, and never goes below 0.
    painter.drawPath(roundedPath(inner, qMax<qreal>(0, qMin(radius, shortSide) - half)));
    painter.restore();
}

void focusRing(QPainter& painter, const QRectF& bounds, qreal radius, qreal visibility, const QColor& fill) {
    if (visibility <= 0) return;
    const qreal shown = qMin<qreal>(visibility, 1);
    // On an accent fill the ring is the text colour at 0.8 and 2 wide; elsewhere it is the accent
    // at 0.35 and 3 wide. Visibility above 1 is held at 1, so neither opacity is ever exceeded.
    if (isAccentFill(fill))
        hairline(painter, bounds, withOpacity(Palette::text, 0.8 * shown), radius, 2);
    else
        hairline(painter, bounds, withOpacity(Palette::accent, 0.35 * shown), radius, 3);
}

bool isAccentFill(const QColor& fill) {
    const QColor a = Palette::accent;
    const int distance =
        qAbs(fill.red() - a.red()) + qAbs(fill.green() - a.green()) + qAbs(fill.blue() - a.blue());
    // The distance is the sum of the three channel differences. A fill 20 off in each channel
    // gives 60 and counts as accent. A fill with opacity 0.5 or less never counts.
    return fill.alphaF() > 0.5 && distance < 90;
}

QColor blend(const QColor& from, const QColor& to, qreal t) {
    if (t <= 0) return from;
    if (t >= 1) return to;
    const qreal fa = from.alphaF(), ta = to.alphaF();
    const qreal a = fa + (ta - fa) * t;
    if (a <= 0) return QColor(0, 0, 0, 0);
    // Each channel is interpolated premultiplied and then divided back by the mixed alpha. From
    // transparent black to opaque white at t = 0.5: a = 0.5 and red = (0 + (1 − 0) × 0.5) / 0.5 =
    // 1. The result is white at half opacity rather than grey.
    auto channel = [&](qreal f, qreal g) { return static_cast<float>((f * fa + (g * ta - f * fa) * t) / a); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), static_cast<float>(a));
}

namespace {

// Walks `text` in runs of digits and of other characters, giving each piece with the advance it
// takes: every digit alone in the widest digit's advance, other runs whole (keeping their
// kerning).
template <class Piece>
qreal forEachTabularPiece(const QFontMetricsF& metrics, const QString& text, Piece piece) {
    qreal digit = 0;
    for (char c = '0'; c <= '9'; ++c) digit = qMax(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    qreal x = 0;
    for (qsizetype start = 0, end = 0; start < text.size(); start = end) {
        const bool digits = text[start].isDigit();
        end = start;
        while (end < text.size() && text[end].isDigit() == digits) ++end;
        if (digits) {
            for (qsizetype i = start; i < end; ++i) {
                const QString c(text[i]);
                // The digit is centred in its cell: a digit 2 narrower than the widest one starts
                // 1 further right.
                piece(c, x + (digit - metrics.horizontalAdvance(c)) / 2);
                x += digit;
            }
        } else {
            const QString run = text.mid(start, end - start);
            piece(run, x);
            x += metrics.horizontalAdvance(run);
        }
    }
    return x;
}

}  // namespace

qreal tabularWidth(const QFontMetricsF& metrics, const QString& text) {
    return forEachTabularPiece(metrics, text, [](const QString&, qreal) {});
}

void drawTabular(QPainter& painter, qreal x, qreal baseline, const QString& text) {
    forEachTabularPiece(QFontMetricsF(painter.font()), text, [&](const QString& piece, qreal offset) {
        painter.drawText(QPointF(x + offset, baseline), piece);
    });
}

void drawTabular(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text) {
    const QFontMetricsF metrics(painter.font());
    const qreal width = tabularWidth(metrics, text);
    qreal x = rect.left();
    if (alignment & Qt::AlignRight)
        x = rect.right() - width;
    else if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - width / 2;
    // Puts the middle of the line's full height (ascent plus descent) on the rect's vertical
    // centre.
    const qreal baseline = rect.center().y() - metrics.height() / 2 + metrics.ascent();
    drawTabular(painter, x, baseline, text);
}

void fillBackground(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

}  // namespace Painting
