/*
 * Keeps a separate shadow widget under a target widget. The SoftShadow object is a child of the
 * target and filters its events, and follow() places the shadow widget beside the target in the
 * same parent, sized to the target plus the blur margin. ShadowPicture renders the drop shadow
 * through a graphics scene only when its size or pixel ratio changes, and caches the image between
 * paints. Because the SoftShadow is the target's child, it goes when the target goes, and its
 * destructor takes the shadow widget with it.
 */
#include "OmbrixTheme/SoftShadow.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <utility>

#include "OmbrixTheme/Painting.h"
#include "OmbrixTheme/Palette.h"

namespace {

// The picture of the shadow, drawn for the size it has.
class ShadowPicture final : public QWidget {
  public:
    using Render = std::function<QImage(const QSize& size, qreal devicePixelRatio)>;

    ShadowPicture(Render render, QWidget* parent) : QWidget(parent), render_(std::move(render)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatioF();
        // The cached image is reused until the widget's size or the screen's pixel ratio changes,
        // so ordinary repaints only copy it.
        if (picture_.isNull() || picture_.deviceIndependentSize() != QSizeF(size()) ||
            picture_.devicePixelRatio() != ratio)
            picture_ = render_(size(), ratio);
        QPainter(this).drawImage(QPointF(0, 0), picture_);
    }

  private:
    Render render_;
    QImage picture_;
};

}  // namespace

void SoftShadow::attach(QWidget* target, qreal radius, Level level) {
    // The object parents itself to the target, so no caller needs to keep the pointer.
    new SoftShadow(target, radius, level);
}

SoftShadow::SoftShadow(QWidget* target, qreal radius, Level level)
    : QObject(target),
      target_(target),
      radius_(radius),
      color_(withOpacity(Qt::black, level == Level::light ? 0.22 : 0.34)),
      blur_(level == Level::light ? 8 : 20),
      offset_(0, level == Level::light ? 2 : 8) {
    target->installEventFilter(this);
    follow();
}

SoftShadow::~SoftShadow() {
    // It goes with the widget it follows.
    delete shadow_;
}

bool SoftShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
            case QEvent::ParentChange:
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ZOrderChange:
                follow();
                break;
            default:
                break;
        }
    }
    // The filter only watches: every event still reaches the target.
    return QObject::eventFilter(watched, event);
}

void SoftShadow::follow() {
    QWidget* parent = target_->parentWidget();
    if (!parent) {
        // Without a parent there is nowhere to stand beside the target. The QPointer goes null
        // once the widget is deleted, so a later follow() with a parent creates a fresh one.
        delete shadow_;
        return;
    }
    if (!shadow_) {
        // Qt's own drop shadow, rendered once: the rounded rectangle in a scene with the effect on it.
        shadow_ = new ShadowPicture(
            [radius = radius_, color = color_, blur = blur_, offset = offset_](const QSize& size,
                                                                               qreal ratio) {
                // The widget is the target's size grown by blur on three sides and by blur plus
                // the offset at the bottom, so this recovers the target's own size. With blur 8
                // and offset 2, a 216 × 58 picture gives a 200 × 40 shape.
                const QSize shapeSize(size.width() - 2 * int(blur),
                                      size.height() - 2 * int(blur) - int(offset.y()));
                QPixmap shape(shapeSize * ratio);
                shape.setDevicePixelRatio(ratio);
                shape.fill(Qt::transparent);
                {
                    QPainter painter(&shape);
                    Painting::fill(painter, QRectF(QPointF(0, 0), QSizeF(shapeSize)), radius, Qt::black);
                }
                QGraphicsScene scene;
                QGraphicsPixmapItem* item = scene.addPixmap(shape);
                auto* effect = new QGraphicsDropShadowEffect;
                effect->setColor(color);
                effect->setBlurRadius(blur);
                effect->setOffset(offset);
                item->setGraphicsEffect(effect);
                // The source area starts at (−blur, −blur), so the shape at the scene origin lands
                // at (blur, blur) in the picture, exactly where the target covers it.
                const QRectF area(QPointF(-blur, -blur), QSizeF(size));
                QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
                picture.setDevicePixelRatio(ratio);
                picture.fill(Qt::transparent);
                QPainter painter(&picture);
                scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), area);
                // Only what lies outside the widget: the widget covers the rest.
                painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
                painter.drawPixmap(QPointF(blur, blur), shape);
                return picture;
            },
            parent);
    } else if (shadow_->parentWidget() != parent) {
        shadow_->setParent(parent);
    }
    // The effect's own extent: the blur all round the shape moved by the offset.
    const QRect bounds = target_->geometry();
    // Example at the light level: a target at (10, 10) sized 200 × 40 gets a shadow at (2, 2)
    // sized 216 × 58.
    shadow_->setGeometry(bounds.adjusted(-int(blur_), -int(blur_), int(blur_), int(blur_ + offset_.y())));
    shadow_->setVisible(!target_->isHidden());
    // Stacking is redone for every followed event, since a ZOrderChange or a reparent could put
    // the shadow above the target.
    shadow_->stackUnder(target_);
}
