/*
 * Shows an application-modal dialog with a heading, a message naming the file, and two wide
 * buttons; a click ends the dialog with the button's Choice as the result code. keepRunning is 0,
 * the same value as QDialog::Rejected, so Escape and the close button give the same result as
 * "Vazgeç".
 */
#include "OmbrixUI/HeldChangesDialog.h"

#include <QVBoxLayout>

#include "OmbrixTheme/AppButton.h"
#include "OmbrixTheme/BrandFont.h"
#include "OmbrixTheme/Painting.h"
#include "OmbrixTheme/Palette.h"
#include "OmbrixUI/WrappingLabel.h"

HeldChangesDialog::HeldChangesDialog(const QString& fileName, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Değişiklikler diske yazılamadı"));
    setWindowModality(Qt::ApplicationModal);
    Painting::fillBackground(this, Palette::surface);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(wrappingLabel(QStringLiteral("Değişiklikler diske yazılamadı"),
                                    BrandFont::display(16, QFont::Bold), Palette::text));
    message_ = wrappingLabel(
        QStringLiteral("“%1” için kaydedilemeyen değişiklikler ne dosyaya ne yanına ne de veri klasörüne "
                       "yazılabildi; yalnızca bellekte tutuluyorlar. Ombrix kapanırsa kaybolurlar. "
                       "Kapatmazsanız kilidi açıp onları başka bir yere kaydedebilirsiniz.")
            .arg(fileName),
        BrandFont::body(13, QFont::Normal), Palette::textSoft);
    layout->addWidget(message_);

    keepRunning_ = new AppButton(QStringLiteral("Vazgeç"), ButtonVariant::primary);
    dropAndQuit_ = new AppButton(QStringLiteral("Değişiklikleri at ve çık"), ButtonVariant::secondary);
    for (const auto& [button, choice] :
         {std::pair{keepRunning_, keepRunning}, std::pair{dropAndQuit_, dropAndQuit}}) {
        button->setWide(true);
        // The init-capture copies the choice into the lambda, so each button keeps its own value
        // after the loop ends.
        connect(button, &QAbstractButton::clicked, this, [this, choice = choice] { done(choice); });
        layout->addWidget(button);
    }
    // Losing them takes a deliberate click: Return keeps them.
    keepRunning_->setDefault(true);
    keepRunning_->setFocus();
    setMinimumWidth(440);
}

AppButton* HeldChangesDialog::button(Choice choice) const {
    // Any value other than dropAndQuit maps to the keep-running button.
    return choice == dropAndQuit ? dropAndQuit_ : keepRunning_;
}
