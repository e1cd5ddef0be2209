#include "OmbrixTheme/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include "OmbrixTheme/Icons.h"
#include "OmbrixTheme/Painting.h"
#include "OmbrixTheme/Palette.h"

namespace AppIcon {

void paintMark(QPainter& painter, const QRectF& square) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = square.width();
    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    gradient.setColorAt(0, Palette::warn);
    gradient.setColorAt(1, Palette::accent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(Painting::roundedPath(square, side * 0.28));

    // The key is an upright key turned 45° counter-clockwise (bow top left, blade bottom right).
    // The bundled key glyph lies on its side with the bow on the left, so it turns clockwise.
    const qreal glyph = side * 0.46;
    painter.translate(square.center());
    painter.rotate(45);
    Icons::paint(painter, QRectF(-glyph / 2, -glyph / 2, glyph, glyph), QStringLiteral("key.fill"),
                 accentInk);
    painter.restore();
}

QImage image(int side) {
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // The glyph turned by 45° keeps smooth edges at the large sizes too.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintMark(painter, QRectF(0, 0, side, side));
    painter.end();
    return picture;
}

QIcon icon() {
    QIcon icon;
    for (const int side : sizes) icon.addPixmap(QPixmap::fromImage(image(side)));
    return icon;
}

}  // namespace AppIcon
