/*
 * A read-only QTextEdit that stays exactly as tall as its wrapped text. The constructor sets the
 * palette, interaction and size policy before it sets the text, so the first measurement already
 * uses height-for-width. heightForWidth and sizeHint measure a clone of the document, so asking
 * for a size never rewraps the text on screen. setText and font changes reach the layout through
 * updateGeometry, and resizeEvent keeps the view scrolled to the top.
 */
#include "OmbrixUI/SelectableText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QScrollBar>
#include <QTextDocument>

#include <memory>

#include "OmbrixTheme/Palette.h"

SelectableText::SelectableText(const QString& text, QWidget* parent)
    : QTextEdit(parent), color_(Palette::text) {
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Qt's stock menu would be the only English text on screen; copying works with the keys.
    setContextMenuPolicy(Qt::NoContextMenu);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // color_ already holds Palette::text; this call also installs the transparent backgrounds and
    // the selection colours.
    setColor(color_);
    setSelectable(true);
    setText(text);
}

void SelectableText::setText(const QString& text) {
    // Equal text returns early, so setPlainText does not reset the cursor and drop a selection the
    // user is making.
    if (text == toPlainText()) return;
    setPlainText(text);
    updateGeometry();
}

void SelectableText::setColor(const QColor& color) {
    color_ = color;
    QPalette pal = palette();
    // All three groups get the same colours, so the text looks the same when the window loses
    // focus or the widget is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, Qt::transparent);
        pal.setColor(group, QPalette::Window, Qt::transparent);
        pal.setColor(group, QPalette::Text, color);
        pal.setColor(group, QPalette::Highlight, withOpacity(Palette::accent, 0.35));
        // Selected text keeps its own colour over the translucent accent.
        pal.setColor(group, QPalette::HighlightedText, color);
    }
    setPalette(pal);
}

void SelectableText::setSelectable(bool selectable) {
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                       : Qt::NoTextInteraction);
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    viewport()->setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
}

int SelectableText::heightForWidth(int width) const {
    std::unique_ptr<QTextDocument> doc(document()->clone());
    // A width of 0 or less is raised to 1, because setTextWidth(-1) would mean no wrapping at all.
    doc->setTextWidth(qMax(1, width));
    // qCeil rounds a fractional height up, for example 41.3 to 42, so the last line is not cut
    // off.
    return qCeil(doc->size().height());
}

QSize SelectableText::sizeHint() const {
    std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setTextWidth(-1);  // one line per paragraph: the width the text would like
    const int width = qCeil(doc->idealWidth());
    // The height is asked at the unwrapped width, which usually means one line per paragraph.
    return QSize(width, heightForWidth(width));
}

QSize SelectableText::minimumSizeHint() const {
    // About two average characters wide and one line tall: the layout may narrow the widget far
    // below its hint, and heightForWidth then supplies the extra lines.
    return QSize(qCeil(fontMetrics().averageCharWidth() * 2.0), qCeil(fontMetrics().height()));
}

void SelectableText::changeEvent(QEvent* event) {
    // A new font changes every measurement, so the layout is asked to measure again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QTextEdit::changeEvent(event);
}

void SelectableText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // The view is as tall as the text, so nothing may stay scrolled out of sight.
    verticalScrollBar()->setValue(0);
}
