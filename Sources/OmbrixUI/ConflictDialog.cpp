/*
 * Builds the modal dialog shown on a save conflict: a title, a message naming the file, and four
 * full-width buttons. Each button closes the dialog with its Choice as the result code. The When
 * value changes the message, the label of the discard button, and what the last button returns.
 * button() maps a Choice back to its widget.
 */
#include "OmbrixUI/ConflictDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "OmbrixTheme/AppButton.h"
#include "OmbrixTheme/BrandFont.h"
#include "OmbrixTheme/Painting.h"
#include "OmbrixTheme/Palette.h"
#include "OmbrixUI/WrappingLabel.h"

ConflictDialog::ConflictDialog(const QString& fileName, When when, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Dosya başka bir programda değişti"));
    setWindowModality(Qt::ApplicationModal);
    Painting::fillBackground(this, Palette::surface);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(wrappingLabel(QStringLiteral("Dosya başka bir programda değişti"),
                                    BrandFont::display(16, QFont::Bold), Palette::text));
    const QString what =
        when == When::locking
            ? QStringLiteral("Değişiklikleriniz kaydedilmedi; kasa kilitleniyor. Ne yapılsın?")
            : QStringLiteral("Değişiklikleriniz kaydedilmedi. Ne yapılsın?");
    message_ = wrappingLabel(
        QStringLiteral("“%1”, siz açtıktan ya da son kaydettikten sonra başka bir program tarafından "
                       "değiştirildi. %2")
            .arg(fileName, what),
        BrandFont::body(13, QFont::Normal), Palette::textSoft);
    layout->addWidget(message_);

    // done(choice) ends exec() with the enum value, so callers compare the result against Choice.
    const auto make = [this](const QString& text, ButtonVariant variant, Choice choice) {
        auto* b = new AppButton(text, variant);
        b->setWide(true);
        connect(b, &QAbstractButton::clicked, this, [this, choice] { done(choice); });
        return b;
    };
    saveElsewhere_ = make(QStringLiteral("Değişikliklerimi başka bir adla kaydet…"), ButtonVariant::primary,
                          saveElsewhere);
    overwrite_ =
        make(QStringLiteral("Öteki programın sürümünün üzerine yaz"), ButtonVariant::secondary, overwrite);
    const bool locking = when == When::locking;
    discardMine_ = make(when == When::editing ? QStringLiteral("Değişikliklerimi at, diskteki sürümü aç")
                                              : QStringLiteral("Değişikliklerimi at"),
                        ButtonVariant::secondary, discardMine);
    // In the locking form the last button returns writeBeside. Otherwise it returns keepEditing,
    // which is 0, the same result a rejected dialog gives.
    keepEditing_ = locking ? make(QStringLiteral("Değişikliklerimi ayrı bir dosyada sakla"),
                                  ButtonVariant::ghost, writeBeside)
                           : make(QStringLiteral("Vazgeç"), ButtonVariant::ghost, keepEditing);
    for (AppButton* b : {saveElsewhere_, overwrite_, discardMine_, keepEditing_}) layout->addWidget(b);
    // Return triggers this choice, which keeps the user's changes by saving them under another
    // name.
    saveElsewhere_->setDefault(true);
    saveElsewhere_->setFocus();
    // Escape and the window's close button keep editing: nothing is written or dropped.
    setMinimumWidth(440);
}

AppButton* ConflictDialog::button(Choice choice) const {
    switch (choice) {
        case saveElsewhere:
            return saveElsewhere_;
        case overwrite:
            return overwrite_;
        case discardMine:
            return discardMine_;
        case keepEditing:
        case writeBeside:
            break;
    }
    // keepEditing and writeBeside both land here: the single last button stands for whichever of
    // the two the form uses.
    return keepEditing_;
}
