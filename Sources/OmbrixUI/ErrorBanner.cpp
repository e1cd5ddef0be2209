/*
 * Builds the danger banner and animates its appearance. The constructor lays out the warning
 * symbol, the wrapping message and, only when `onDismiss` is given, a close button. setPresent()
 * retargets the `presence_` MotionValue between 0 and 1 and installs a PresenceEffect only while
 * it runs. transitionFinished() removes the effect and hides the banner if it is no longer
 * present.
 */
#include "OmbrixUI/ErrorBanner.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

#include "OmbrixTheme/BrandFont.h"
#include "OmbrixTheme/Metrics.h"
#include "OmbrixTheme/Motion.h"
#include "OmbrixTheme/Painting.h"
#include "OmbrixTheme/Palette.h"
#include "OmbrixUI/SelectableText.h"
#include "OmbrixUI/SymbolView.h"

namespace {

constexpr qreal radius = 8;

// Draws the banner and its children shifted up by the part still to come in, faded alike.
class PresenceEffect : public QGraphicsEffect {
  public:
    PresenceEffect(MotionValue* presence, QObject* parent) : QGraphicsEffect(parent), presence_(presence) {}

  protected:
    // `t` falls back to 1 once the MotionValue is gone. The pixmap height is in device pixels, so
    // dividing by the ratio gives logical pixels. For example, with t = 0.5 and a 40-pixel-high
    // banner, it draws 20 pixels higher at half opacity.
    void draw(QPainter* painter) override {
        const qreal t = presence_ ? presence_->value() : 1.0;
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        const qreal height = pixmap.height() / pixmap.devicePixelRatio();
        painter->save();
        painter->setOpacity(t);
        painter->drawPixmap(QPointF(offset) + QPointF(0, -(1 - t) * height), pixmap);
        painter->restore();
    }

  private:
    QPointer<MotionValue> presence_;
};

}  // namespace

ErrorBanner::ErrorBanner(const QString& message, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), message_(new SelectableText(message)), presence_(new MotionValue(1, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    row->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 12, Palette::danger), 0,
                   Qt::AlignTop);

    // A word wider than the banner (a path, a key) goes on over the next lines rather than being
    // cut; the text only shows, as a label's would.
    message_->setSelectable(false);
    message_->setFont(BrandFont::secondary());
    message_->setColor(Palette::text);
    row->addWidget(message_, 1);

    if (onDismiss) {
        dismiss_ = new SymbolButton(QStringLiteral("xmark"), 10, Palette::textMuted);
        connect(dismiss_, &QAbstractButton::clicked, this,
                [onDismiss = std::move(onDismiss)] { onDismiss(); });
        row->addWidget(dismiss_, 0, Qt::AlignTop);
    }
    connect(presence_, &MotionValue::finished, this, &ErrorBanner::transitionFinished);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString ErrorBanner::message() const {
    return message_->text();
}

void ErrorBanner::setMessage(const QString& message) {
    message_->setText(message);
}

void ErrorBanner::setPresent(bool present) {
    present_ = present;
    // A hidden banner is aimed at 0 before it is shown, so its entrance runs towards 1 from the
    // hidden state.
    if (present && isHidden()) {
        presence_->setTarget(0);
        show();
    }
    presence_->setTarget(present ? 1 : 0);
    // With no running transition (motion off or already at target), this finishes at once, hiding
    // the banner when `present_` is false.
    if (presence_->isRunning()) {
        if (!graphicsEffect()) setGraphicsEffect(new PresenceEffect(presence_, this));
    } else {
        transitionFinished();
    }
}

void ErrorBanner::transitionFinished() {
    // The effect renders through an offscreen pixmap; it is only worth that while moving.
    setGraphicsEffect(nullptr);
    // `present_` is read when the transition ends, so a setPresent(true) during the exit keeps the
    // banner visible.
    if (!present_) hide();
}

void ErrorBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // Tinted fill and border share the radius so the hairline follows the rounded corners.
    Painting::fill(p, bounds, radius, withOpacity(Palette::danger, 0.12));
    Painting::hairline(p, bounds, withOpacity(Palette::danger, 0.35), radius, Metric::hairline);
}
