/*
 * A fixed-size square widget that paints the application mark through AppIcon::paintMark over its
 * whole area.
 */
#include "OmbrixUI/BrandMark.h"

#include <QPainter>

#include "OmbrixTheme/AppIcon.h"

BrandMark::BrandMark(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(qRound(size), qRound(size));
}

void BrandMark::paint(QPainter& painter, const QRectF& square) {
    AppIcon::paintMark(painter, square);
}

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(0, 0, size_, size_));
}
