/*
 * Tests that DialogFilePanels shows Qt file dialogs with the expected Turkish titles, buttons,
 * filters and proposed names, and returns the chosen path, or nothing when the dialog is
 * cancelled. Each test first arms whenShown with a callback that inspects or drives the next
 * dialog or message box, and only then calls the panel method that opens it. The callback ends
 * every dialog by accepting or rejecting it, which is what lets the panel call return. Helpers
 * read the button texts and type a name, either by setting the name field directly or by
 * keystrokes.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include "OmbrixState/FilePanels.h"
#include "Support/WhenShown.h"

namespace {

// The first button in the box is taken as the accept button. Without a button box the text is
// empty, so the caller's comparison fails.
QString acceptText(QFileDialog* dialog) {
    auto* box = dialog->findChild<QDialogButtonBox*>();
    return box ? box->buttons().front()->text() : QString();
}

// The Cancel button is found by its role, not its position. The result is empty when there is no
// box or no Cancel button.
QString cancelText(QFileDialog* dialog) {
    auto* box = dialog->findChild<QDialogButtonBox*>();
    QPushButton* cancel = box ? box->button(QDialogButtonBox::Cancel) : nullptr;
    return cancel ? cancel->text() : QString();
}

// Types a name in the dialog's folder and confirms.
void typeAndConfirm(QFileDialog* dialog, const QString& folder, const QString& name) {
    // The folder is set before the name so the name resolves inside the test's temporary folder,
    // not wherever the dialog happened to open.
    dialog->setDirectory(folder);
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    // accept is a slot, so it is called through the meta-object by name. This runs the dialog's
    // own accept path, including any checks it makes on the name.
    QMetaObject::invokeMethod(dialog, "accept");
}

// Types a name the way a user does: into the name field, which has the keyboard, confirmed with
// Return. Qt leaves a field that has the keyboard as it is when the dialog picks a file itself.
void typeWithKeyboardAndConfirm(QFileDialog* dialog, const QString& folder, const QString& name) {
    dialog->setDirectory(folder);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // The dialog must be the active window, or the field cannot take the keyboard and the focus
    // assertion below fails.
    QApplication::setActiveWindow(dialog);
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    // Selecting everything first makes the typed keys replace the proposed name instead of adding
    // to it.
    edit->selectAll();
    QTest::keyClicks(edit, name);
    ASSERT_EQ(edit->text(), name);
    // Return goes to the focused field, so the dialog confirms through its keyboard handling
    // rather than a direct accept call.
    QTest::keyClick(edit, Qt::Key_Return);
}

void touch(const QString& path) {
    QFile file(path);
    // The file is created empty and closed when QFile leaves scope; only its existence matters to
    // the callers.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

}  // namespace

// Both open dialogs must ask for an existing file and offer the same cancel text as the save
// dialogs.
TEST(FilePanels, OpenDialogsHaveTheirTitlesButtonsAndFilters) {
    struct Case {
        std::function<std::optional<QString>(DialogFilePanels&)> open;
        const char* title;
        const char* button;
        const char* filter;
    };
    const Case cases[] = {
        {[](DialogFilePanels& p) { return p.chooseDatabase(); }, "Veritabanı Aç", "Aç",
         "KDBX veritabanı (*.kdbx)"},
        {[](DialogFilePanels& p) { return p.chooseKeyFile(); }, "Anahtar Dosyası Seç", "Seç",
         "Tüm dosyalar (*)"},
    };
    QTemporaryDir dir;
    touch(dir.filePath("anahtar"));
    // A fresh DialogFilePanels for each case keeps anything one dialog remembers from reaching the
    // next.
    for (const Case& c : cases) {
        DialogFilePanels panels;
        QString title, button, cancel;
        QStringList filters;
        QFileDialog::FileMode mode{};
        whenShown<QFileDialog>([&](QFileDialog* d) {
            title = d->windowTitle();
            button = acceptText(d);
            cancel = cancelText(d);
            filters = d->nameFilters();
            mode = d->fileMode();
            // Rejecting after recording means the open method must return no value, which the
            // check below relies on.
            d->reject();
        });
        EXPECT_FALSE(c.open(panels)) << c.title;  // cancelled
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        EXPECT_EQ(button, QString::fromUtf8(c.button));
        EXPECT_EQ(cancel, QStringLiteral("Vazgeç")) << c.title << ": as in the save dialogs";
        EXPECT_EQ(filters, QStringList{QString::fromUtf8(c.filter)});
        // ExistingFile mode means the dialog accepts only files that already exist, hence the file
        // created by touch above.
        EXPECT_EQ(mode, QFileDialog::ExistingFile);
    }

    DialogFilePanels panels;
    // Besides the table, one real pick: typing "anahtar" in the folder must return the file's full
    // path.
    whenShown<QFileDialog>([&](QFileDialog* d) { typeAndConfirm(d, dir.path(), "anahtar"); });
    EXPECT_EQ(panels.chooseKeyFile(), dir.filePath("anahtar"));
}

TEST(FilePanels, NewDatabaseNamesEndInKdbx) {
    struct Case {
        const char* typed;  // nullptr: the proposed name
        const char* chosen;
        bool byKeyboard = false;
    };
    // Only a .kdbx ending counts, compared without regard to case. For example, "kasa.txt" becomes
    // "kasa.txt.kdbx", while "KASA.KDBX" is kept as typed. The null entry accepts the dialog's own
    // proposal, "Radir.kdbx".
    const Case cases[] = {
        {nullptr, "Radir.kdbx"},
        {"kasa", "kasa.kdbx"},
        {"kasa.txt", "kasa.txt.kdbx"},
        {"KASA.KDBX", "KASA.KDBX"},
        {"kasa.txt", "kasa.txt.kdbx", true},
        {"kasa", "kasa.kdbx", true},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        DialogFilePanels panels;
        QString title, button, cancel;
        whenShown<QFileDialog>([&](QFileDialog* d) {
            title = d->windowTitle();
            button = acceptText(d);
            cancel = cancelText(d);
            const QString proposed = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            const QString name = c.typed ? QString::fromUtf8(c.typed) : proposed;
            // The keyboard cases repeat two names through real keystrokes, because a focused field
            // is handled differently from one set directly.
            if (c.byKeyboard)
                typeWithKeyboardAndConfirm(d, dir.path(), name);
            else
                typeAndConfirm(d, dir.path(), name);
        });
        // value_or turns a cancelled dialog into a readable "(none)" in the failure message
        // instead of an empty optional.
        EXPECT_EQ(panels.newDatabaseDestination().value_or("(none)").toStdString(),
                  dir.filePath(QString::fromUtf8(c.chosen)).toStdString())
            << (c.byKeyboard ? "typed with the keyboard" : "set");
        EXPECT_EQ(title, "Yeni Veritabanı");
        EXPECT_EQ(button, "Oluştur");
        EXPECT_EQ(cancel, "Vazgeç");
    }
}

TEST(FilePanels, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
    QTemporaryDir dir;
    touch(dir.filePath("kasa.kdbx"));
    DialogFilePanels panels;
    QStringList questions;
    int asked = 0;
    // The question names the final name, with the extension the dialog adds.
    whenShown<QFileDialog>([&](QFileDialog* d) {
        whenShown<QMessageBox>([&, d](QMessageBox* box) {
            questions << box->text();
            ++asked;
            // Keep it the first time (the dialog stays open), replace the second time.
            const QString answer = asked == 1 ? QStringLiteral("Vazgeç") : QStringLiteral("Değiştir");
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == answer) b->click();
            }
            if (asked == 1) {
                // A zero timer runs after the box's click has been handled. Using d as context
                // drops the timer if the dialog is already gone.
                QTimer::singleShot(0, d, [&, d] {
                    EXPECT_TRUE(d->isVisible());
                    whenShown<QMessageBox>([&](QMessageBox* again) {
                        questions << again->text();
                        ++asked;
                        for (QAbstractButton* b : again->buttons()) {
                            if (b->text() == QStringLiteral("Değiştir")) b->click();
                        }
                    });
                    // After keeping the file, the dialog is confirmed again with the same name.
                    // This raises the second question, which is answered with Değiştir.
                    QMetaObject::invokeMethod(d, "accept");
                });
            }
        });
        typeAndConfirm(d, dir.path(), "kasa");
    });
    EXPECT_EQ(panels.saveAsDestination("kasa.kdbx"), dir.filePath("kasa.kdbx"));
    EXPECT_EQ(asked, 2);
    // "kasa" was typed, but the question names "kasa.kdbx", so the extension is added before the
    // check for an existing file.
    EXPECT_EQ(questions.value(0), "“kasa.kdbx” zaten var. Yerine yenisini kaydetmek istiyor musunuz?");
}

TEST(FilePanels, ANewVaultNeverReplacesAFileAndSaysThatAnExistingOneIsOpened) {
    QTemporaryDir dir;
    {
        QFile file(dir.filePath("kasa.kdbx"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("KDBX"), 4);
        ASSERT_TRUE(file.flush());
    }
    touch(dir.filePath("bos.kdbx"));
    touch(dir.filePath("hedef.kdbx"));
    ASSERT_TRUE(QFile::link(dir.filePath("hedef.kdbx"), dir.filePath("bağ.kdbx")));
    ASSERT_TRUE(QFile::link(dir.filePath("yok.kdbx"), dir.filePath("kırık.kdbx")));
    struct Case {
        const char* typed;
        const char* answer;  // nullptr: no question is asked
        bool chosen;
        const char* note;
    };
    // The file with content and both links raise the question; the empty file and the new name do
    // not.
    const Case cases[] = {
        {"kasa", "Aç", true, "an existing vault is opened, and the question says so"},
        {"kasa", "Vazgeç", false, "or the user goes back to the dialog"},
        {"bos", nullptr, true, "an empty file is where the new vault goes"},
        {"yeni", nullptr, true, "a new name"},
        // A new vault never goes through a link, not even to an empty file or to nothing: the
        // user is told before the lock screen opens what the link leads to.
        {"bağ", "Aç", true, "a link to an empty file is something there"},
        {"kırık", "Vazgeç", false, "and so is a link that leads nowhere"},
    };
    for (const Case& c : cases) {
        DialogFilePanels panels;
        QStringList questions, buttons;
        whenShown<QFileDialog>([&](QFileDialog* d) {
            if (c.answer) {
                whenShown<QMessageBox>([&, d](QMessageBox* box) {
                    questions << box->text();
                    for (QAbstractButton* b : box->buttons()) buttons << b->text();
                    bool answered = false;
                    for (QAbstractButton* b : box->buttons()) {
                        if (b->text() == QString::fromUtf8(c.answer)) {
                            b->click();
                            answered = true;
                        }
                    }
                    // If no button carries the expected text, the box is rejected so the test
                    // cannot hang on it.
                    if (!answered) box->reject();
                    // Still open after going back: cancelled by hand.
                    QTimer::singleShot(0, d, [d] {
                        if (d->isVisible()) d->reject();
                    });
                });
            }
            typeAndConfirm(d, dir.path(), QString::fromUtf8(c.typed));
        });
        const std::optional<QString> chosen = panels.newDatabaseDestination();
        // Every case expects the typed name with .kdbx added, in the temporary folder.
        const QString path = dir.filePath(QString::fromUtf8(c.typed) + ".kdbx");
        EXPECT_EQ(chosen, c.chosen ? std::optional(path) : std::nullopt) << c.note;
        if (c.answer) {
            EXPECT_EQ(questions, QStringList{QStringLiteral("“%1.kdbx” zaten var. Yeni kasa oluşturulmaz; bu "
                                                            "dosya açılır.")
                                                 .arg(QString::fromUtf8(c.typed))})
                << c.note;
            EXPECT_EQ(buttons, (QStringList{"Aç", "Vazgeç"})) << c.note;
        } else {
            EXPECT_TRUE(questions.isEmpty()) << c.note;
        }
    }
    QFile kept(dir.filePath("kasa.kdbx"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // After all cases, the vault's four bytes are unchanged: answering Aç never wrote over it.
    EXPECT_EQ(kept.readAll(), "KDBX");
}

TEST(FilePanels, SaveAsProposesTheGivenName) {
    QTemporaryDir dir;
    DialogFilePanels panels;
    QString proposed, title;
    whenShown<QFileDialog>([&](QFileDialog* d) {
        title = d->windowTitle();
        proposed = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        typeAndConfirm(d, dir.path(), proposed);
    });
    EXPECT_EQ(panels.saveAsDestination("Aile Kasası.kdbx"), dir.filePath("Aile Kasası.kdbx"));
    EXPECT_EQ(proposed, "Aile Kasası.kdbx");
    EXPECT_EQ(title, "Farklı Kaydet");

    // Rejecting the Save As dialog returns no value.
    whenShown<QFileDialog>([&](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(panels.saveAsDestination("x.kdbx"));

    // Given the open file's path, it opens in that file's folder and proposes its name, wherever
    // the program was started.
    QTemporaryDir other;
    // The folder check below proves something only if the working directory differs from the other
    // folder. Canonical paths make symlinked temporary folders compare equal.
    ASSERT_NE(QFileInfo(QDir::currentPath()).canonicalFilePath(),
              QFileInfo(other.path()).canonicalFilePath());
    QString folder;
    whenShown<QFileDialog>([&](QFileDialog* d) {
        folder = QFileInfo(d->directory().absolutePath()).canonicalFilePath();
        proposed = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        // Accepting without typing returns the proposed name in the folder the dialog opened in.
        QMetaObject::invokeMethod(d, "accept");
    });
    EXPECT_EQ(panels.saveAsDestination(other.filePath("kasa.kdbx")), other.filePath("kasa.kdbx"));
    EXPECT_EQ(folder, QFileInfo(other.path()).canonicalFilePath());
    EXPECT_EQ(proposed, "kasa.kdbx");
}
