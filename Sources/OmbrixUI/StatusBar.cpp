/*
 * Builds the bottom bar's row of elements once. After that, refresh rereads the clipboard
 * countdown, the AppState values and the entry count, and sets each element's text and visibility.
 * refresh runs on each related signal and once at the end of the constructor. Visibility goes
 * through one Fader per element, stored in faders_ by widget, so showElement works only for the
 * seven registered elements. A text is set only while its condition holds, so an element that is
 * fading out keeps its last words. The clear button and the error row are the only places that
 * write back to the services.
 */
#include "OmbrixUI/StatusBar.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>

#include "OmbrixState/AppState.h"
#include "OmbrixState/BrandNumber.h"
#include "OmbrixTheme/AppButton.h"
#include "OmbrixTheme/BrandFont.h"
#include "OmbrixTheme/Motion.h"
#include "OmbrixTheme/Painting.h"
#include "OmbrixTheme/Palette.h"
#include "OmbrixUI/ElidedLabel.h"
#include "OmbrixUI/EntryListModel.h"
#include "OmbrixUI/HairlineDivider.h"
#include "OmbrixUI/SymbolView.h"

namespace {

// Shared by every symbol in the bar, so the triangles and the clipboard symbol are the same size.
constexpr qreal symbolSize = 9;

// Every text in the bar uses the 11-point body face; only the countdown asks for a heavier weight.
QFont barFont(QFont::Weight weight = QFont::Normal) {
    return BrandFont::body(11, weight);
}

// Sets WindowText, the role QLabel draws with and the one TabularLabel's paintEvent reads.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    widget->setPalette(pal);
}

// A one-line text whose digits are of equal width, so that a ticking number leaves the words
// around it in place.
class TabularLabel : public QLabel {
  public:
    // PlainText means a status text is never read as markup.
    TabularLabel() { setTextFormat(Qt::PlainText); }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // The width comes from Painting::tabularWidth, the same measure drawTabular uses, so the
        // hint matches what is painted.
        return QSize(qCeil(Painting::tabularWidth(metrics, text())), qCeil(metrics.height()));
    }
    // The minimum equals the hint, so the layout never squeezes the label below its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        // paintEvent draws through drawTabular and does not call QLabel's painting, so the digits
        // are spaced as measured.
        Painting::drawTabular(p, QRectF(rect()), alignment(), text());
    }
};

// The error: its symbol and text; a press anywhere on it runs `onClick`.
class ClickableRow : public QWidget {
  public:
    explicit ClickableRow(std::function<void()> onClick) : onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Other buttons go to QWidget's handler; only the left button runs the action.
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        // Accepted, so the press is not passed on to the bar.
        event->accept();
        onClick_();
    }

  private:
    std::function<void()> onClick_;
};

// The filled 5 × 5 circle of the unsaved mark.
class Dot : public QWidget {
  public:
    Dot() { setFixedSize(5, 5); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Antialiasing keeps the edge of the 5-pixel circle smooth.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::accent);
        p.drawEllipse(QRectF(rect()));
    }
};

QHBoxLayout* tightRow(QWidget* owner) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    return row;
}

// The warning triangle and the text beside it, both in `color`, laid out in `owner`.
void warningRow(QWidget* owner, ElidedLabel* text, const QColor& color) {
    auto* row = tightRow(owner);
    row->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), symbolSize, color));
    text->setFont(barFont());
    text->setColor(color);
    // Stretch 1 gives the text the row's spare width, so it elides before the symbol loses room.
    row->addWidget(text, 1);
}

}  // namespace

StatusBar::StatusBar(AppState& state, const EntryListModel& entries, ClipboardService& clipboard,
                     QWidget* parent)
    : QWidget(parent),
      state_(state),
      entries_(entries),
      clipboard_(clipboard),
      countdown_(new QWidget),
      countdownText_(new TabularLabel),
      clear_(new AppButton(QStringLiteral("Temizle"), ButtonVariant::ghost)),
      status_(new ElidedLabel),
      notice_(new QWidget),
      noticeText_(new ElidedLabel),
      autoTyping_(new ElidedLabel),
      errorText_(new ElidedLabel),
      unsaved_(new QWidget),
      count_(new TabularLabel) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new HairlineDivider(Palette::line));

    auto* bar = new QWidget;
    // A fixed 30-pixel height keeps the bar the same height whichever elements show.
    bar->setFixedHeight(barHeight);
    Painting::fillBackground(bar, Palette::surface);
    column->addWidget(bar);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);

    // The countdown never shortens.
    auto* countdownRow = tightRow(countdown_);
    countdownRow->addWidget(new SymbolView(QStringLiteral("doc.on.clipboard"), symbolSize, Palette::warn));
    countdownText_->setFont(barFont(QFont::Medium));
    setTextColor(countdownText_, Palette::warn);
    countdownRow->addWidget(countdownText_);
    // Fixed in both directions, so the layout never takes width from the countdown.
    countdown_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(countdown_);
    clear_->setSmall(true);
    row->addWidget(clear_);

    status_->setFont(barFont());
    status_->setColor(Palette::success);
    row->addWidget(status_);

    warningRow(notice_, noticeText_, Palette::warn);
    row->addWidget(notice_);

    autoTyping_->setFont(barFont());
    autoTyping_->setColor(Palette::info);
    row->addWidget(autoTyping_);

    // A click clears lastError; lastErrorChanged then runs refresh, which fades the row out.
    error_ = new ClickableRow([this] { state_.setLastError(std::nullopt); });
    warningRow(error_, errorText_, Palette::danger);
    row->addWidget(error_);

    // The stretch pushes the unsaved mark and the count to the right end.
    row->addStretch(1);

    // The unsaved text is the first to shorten when the bar is too narrow.
    auto* unsavedRow = tightRow(unsaved_);
    unsavedRow->addWidget(new Dot, 0, Qt::AlignVCenter);
    auto* unsavedText = new ElidedLabel(QStringLiteral("Kaydedilmemiş değişiklik"));
    unsavedText->setFont(barFont());
    unsavedText->setColor(Palette::textMuted);
    unsavedRow->addWidget(unsavedText, 1);
    // Preferred width lets the unsaved mark give up width, while count_ stays Fixed.
    unsaved_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(unsaved_, 0);

    count_->setFont(barFont());
    setTextColor(count_, Palette::textMuted);
    count_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(count_);

    // Elements come and go with a fade.
    for (QWidget* element : {countdown_, static_cast<QWidget*>(clear_), static_cast<QWidget*>(status_),
                             notice_, static_cast<QWidget*>(autoTyping_), error_, unsaved_})
        faders_.insert(element, new Fader(element));

    connect(clear_, &QAbstractButton::clicked, this, [this] { clipboard_.clearNow(); });
    connect(&clipboard_, &ClipboardService::secondsRemainingChanged, this, &StatusBar::refresh);
    connect(&state_, &AppState::statusMessageChanged, this, &StatusBar::refresh);
    connect(&state_, &AppState::noticeChanged, this, &StatusBar::refresh);
    connect(&state_, &AppState::autoTypeWaitingForChanged, this, &StatusBar::refresh);
    connect(&state_, &AppState::lastErrorChanged, this, &StatusBar::refresh);
    connect(&state_, &AppState::isDirtyChanged, this, &StatusBar::refresh);
    connect(&entries_, &EntryListModel::refreshed, this, &StatusBar::refresh);
    // One refresh at once sets every element to the current state before any signal arrives.
    refresh();
}

QString StatusBar::countdownText(qint64 seconds) {
    return QStringLiteral("Pano %1 sn sonra temizlenecek").arg(seconds);
}

QString StatusBar::autoTypingText(const QString& window) {
    return QStringLiteral("Otomatik yazma sürüyor: “%1” penceresine yazılıyor…").arg(window);
}

void StatusBar::showElement(QWidget* element, bool shown) {
    // faders_.value gives nullptr for a widget it does not hold, so only the seven registered
    // elements may be passed here.
    faders_.value(element)->setShown(shown);
}

void StatusBar::refresh() {
    const qint64 seconds = clipboard_.secondsRemaining();
    // A leaving element keeps its last words while it fades.
    if (seconds >= 1) countdownText_->setText(countdownText(seconds));
    showElement(countdown_, seconds >= 1);
    showElement(clear_, seconds >= 1);

    if (state_.statusMessage()) status_->setText(*state_.statusMessage());
    showElement(status_, state_.statusMessage().has_value());

    if (state_.notice()) noticeText_->setText(*state_.notice());
    showElement(notice_, state_.notice().has_value());

    if (state_.autoTypeWaitingFor()) autoTyping_->setText(autoTypingText(*state_.autoTypeWaitingFor()));
    showElement(autoTyping_, state_.autoTypeWaitingFor().has_value());

    if (state_.lastError()) errorText_->setText(*state_.lastError());
    showElement(error_, state_.lastError().has_value());

    showElement(unsaved_, state_.isDirty());
    // The count always shows and is rebuilt on every refresh from rowCount, so it follows the
    // model's refreshed signal.
    count_->setText(brandCount(entries_.rowCount()) + QStringLiteral(" kayıt"));
}
