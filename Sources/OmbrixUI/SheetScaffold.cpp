/*
 * A dialog frame for sheets: a header with a title and an optional subtitle, a scrolling body, and
 * a footer with cancel and confirm buttons. Callers fill the body through setContent or
 * makeFormColumn. makeFormColumn also adds the error banner that showError fills and scrolls to.
 * The buttons and reject only emit cancelRequested and confirmRequested, so none of these paths
 * closes the dialog here. An application-wide event filter, installed in the constructor and
 * removed in the destructor, keeps confirm the only default button.
 */
#include "OmbrixUI/SheetScaffold.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "OmbrixTheme/AppButton.h"
#include "OmbrixTheme/BrandFont.h"
#include "OmbrixTheme/Palette.h"
#include "OmbrixUI/ElidedLabel.h"
#include "OmbrixUI/ErrorBanner.h"
#include "OmbrixUI/HairlineDivider.h"
#include "OmbrixUI/SelectableText.h"
#include "OmbrixUI/SheetLayout.h"
#include "OmbrixUI/TabOrder.h"

SheetScaffold::SheetScaffold(const QString& title, const std::optional<QString>& subtitle,
                             const QString& confirmTitle, QWidget* parent)
    : QDialog(parent),
      title_(new ElidedLabel(title)),
      subtitleLabel_(new ElidedLabel),
      cancel_(new AppButton(QStringLiteral("Vazgeç"), ButtonVariant::secondary)),
      confirm_(new AppButton(confirmTitle, ButtonVariant::primary)) {
    setWindowTitle(title);
    SheetLayout::applySurface(this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The subtitle label is always placed in the header; setSubtitle hides it when it has no text.
    stack->addWidget(SheetLayout::header(title_, subtitleLabel_));
    stack->addWidget(new HairlineDivider(Palette::line));

    auto* body = new QWidget;
    bodyLayout_ = new QVBoxLayout(body);
    bodyLayout_->setContentsMargins(16, 16, 16, 16);
    bodyLayout_->setSpacing(0);
    // The form sits at the top at its natural height; spare room stays below it.
    bodyLayout_->addStretch(1);
    scroll_ = SheetLayout::scrollingBody(body);
    stack->addWidget(scroll_, 1);
    stack->addWidget(new HairlineDivider(Palette::line));
    stack->addWidget(SheetLayout::footer({cancel_, confirm_}));

    // The buttons belong to the dialog now, so the default button is registered with it.
    cancel_->setAutoDefault(false);
    confirm_->setAutoDefault(false);
    // With autoDefault off on both buttons and default on confirm, Return anywhere in the dialog
    // presses confirm.
    confirm_->setDefault(true);
    connect(cancel_, &QAbstractButton::clicked, this, &SheetScaffold::cancelRequested);
    connect(confirm_, &QAbstractButton::clicked, this, &SheetScaffold::confirmRequested);

    // A push button of the form that takes the focus would otherwise make itself the default
    // button and take Return from the confirm button.
    qApp->installEventFilter(this);
    // Runs last, after the label is in the header, so a missing subtitle hides it from the start.
    setSubtitle(subtitle);
}

SheetScaffold::~SheetScaffold() {
    // The filter is installed on the whole application; removing it here stops qApp from passing
    // events to a destroyed dialog.
    qApp->removeEventFilter(this);
}

QString SheetScaffold::title() const {
    return title_->text();
}

void SheetScaffold::setTitle(const QString& title) {
    title_->setText(title);
    setWindowTitle(title);
}

void SheetScaffold::setSubtitle(const std::optional<QString>& subtitle) {
    subtitle_ = subtitle;
    subtitleLabel_->setText(subtitle.value_or(QString()));
    // value_or turns std::nullopt into an empty text, so both std::nullopt and "" hide the label;
    // subtitle_ still keeps which one was given.
    subtitleLabel_->setHidden(subtitleLabel_->text().isEmpty());
}

QString SheetScaffold::confirmTitle() const {
    return confirm_->text();
}

bool SheetScaffold::isConfirmEnabled() const {
    return confirm_->isEnabled();
}

void SheetScaffold::setConfirmEnabled(bool enabled) {
    confirm_->setEnabled(enabled);
}

void SheetScaffold::setContent(QWidget* content) {
    // Passing the current widget again returns early; otherwise it would be deleted and then
    // inserted.
    if (content == content_) return;
    // The previous content is deleted; on the first call content_ is null and the delete does
    // nothing.
    delete content_;
    content_ = content;
    // Index 0 places the content above the stretch added in the constructor, so the form stays at
    // the top.
    if (content_) bodyLayout_->insertWidget(0, content_);
}

QVBoxLayout* SheetScaffold::makeFormColumn() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // error_ is created only here, so showError needs makeFormColumn to have run. The close action
    // only hides the banner; its message stays until the next showError.
    error_ = new ErrorBanner(QString(), [this] { error_->setPresent(false); });
    error_->hide();
    SheetLayout::relaxMinimumHeight(error_->messageLabel());
    column->addWidget(error_);
    // A second call replaces the earlier form and deletes it, together with its banner.
    setContent(form);
    return column;
}

void SheetScaffold::showError(const QString& message) {
    error_->setMessage(message);
    error_->setPresent(true);
    // The banner heads the form.
    scroll_->verticalScrollBar()->setValue(0);
}

void SheetScaffold::reject() {
    // Escape and closing the window only emit the signal and leave QDialog::reject uncalled, so
    // the owner decides whether the sheet goes.
    emit cancelRequested();
}

bool SheetScaffold::focusNextPrevChild(bool next) {
    // TabOrder chooses the next widget first; Qt's own focus chain is used only when it moves
    // nothing.
    return TabOrder::moveFocus(this, next) || QDialog::focusNextPrevChild(next);
}

bool SheetScaffold::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        auto* button = qobject_cast<QPushButton*>(watched);
        // Runs on every focus-in, so push buttons that content adds later are covered too. It
        // applies only to buttons inside this dialog's window.
        if (button && button != confirm_ && button->window() == this) button->setAutoDefault(false);
    }
    return QDialog::eventFilter(watched, event);
}
