/*
 * Checks that Qt's built-in texts come out in Turkish, first in the standard context menu of
 * single- and multi-line text fields, then in the file dialog that DialogFilePanels opens. The
 * dialog test writes a 100-byte file and a folder into a temporary directory and catches the
 * dialog when it is shown. It reads the column headers and tool-button tips at once, then polls
 * the listing every 20 ms until the size and type texts appear. Rejecting the dialog ends the
 * wait.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QAbstractItemModel>
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "OmbrixState/FilePanels.h"
#include "Support/WhenShown.h"

// Qt's own words, as the program installs them at start-up: the suite's main does the same.

TEST(TextFields, ContextMenuSpeaksTurkish) {
    const QStringList expected{"Geri al", "Yinele", "Kes", "Kopyala", "Yapıştır", "Sil", "Tümünü Seç"};
    const auto words = [](QMenu* menu) {
        QStringList shown;
        for (QAction* action : menu->actions()) {
            // The part before the tab drops the shortcut text, and removing '&' strips mnemonic
            // markers, so only the bare word is compared.
            if (!action->isSeparator()) shown << action->text().section(QLatin1Char('\t'), 0, 0).remove('&');
        }
        // The menu from createStandardContextMenu belongs to the caller, so it is deleted once its
        // words are read.
        delete menu;
        return shown;
    };
    QLineEdit line(QStringLiteral("metin"));
    EXPECT_EQ(words(line.createStandardContextMenu()), expected);
    QPlainTextEdit notes(QStringLiteral("metin"));
    EXPECT_EQ(words(notes.createStandardContextMenu()), expected);
}

TEST(FilePanels, QtsOwnWordsAreTurkish) {
    QTemporaryDir dir;
    {
        QFile file(dir.filePath("kasa.kdbx"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Exactly 100 bytes, so the size column must read "100 bayt".
        ASSERT_EQ(file.write(QByteArray(100, 'x')), 100);
        ASSERT_TRUE(file.flush());
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("arşiv"));
    DialogFilePanels panels;
    QStringList columns, tips;
    QString size, folderType;
    whenShown<QFileDialog>([&](QFileDialog* d) {
        d->setDirectory(dir.path());
        auto* view = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        QAbstractItemModel* model = view->model();
        for (int column = 0; column < model->columnCount(); ++column)
            columns << model->headerData(column, Qt::Horizontal).toString();
        for (const char* name : {"backButton", "toParentButton", "newFolderButton", "detailModeButton"})
            tips << d->findChild<QToolButton*>(QLatin1String(name))->toolTip();
        // The listing fills in on later turns of the event loop, from a thread of Qt's own, which
        // a busy machine may hold back for a while: looked at until both rows are there (bounded
        // only against a hang).
        auto* look = new QTimer(d);
        auto waited = std::make_shared<QElapsedTimer>();
        waited->start();
        QObject::connect(look, &QTimer::timeout, d, [&, d, view, model, look, waited] {
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < model->rowCount(root); ++row) {
                const QString name = model->index(row, 0, root).data().toString();
                if (name == "kasa.kdbx") size = model->index(row, 1, root).data().toString();
                if (name == "arşiv") folderType = model->index(row, 2, root).data().toString();
            }
            // The timer keeps polling while either text is still empty, for up to 120 000 ms.
            // After that it stops anyway, so a listing that never fills fails the expectations
            // below rather than hanging.
            if ((size.isEmpty() || folderType.isEmpty()) && waited->elapsed() < 120'000) return;
            look->stop();
            // Rejecting cancels the dialog, which is why chooseDatabase is expected to return
            // false.
            d->reject();
        });
        look->start(20);
    });
    EXPECT_FALSE(panels.chooseDatabase());
    EXPECT_EQ(columns, (QStringList{"Ad", "Boyut", "Tür", "Değiştirilme Tarihi"}));
    EXPECT_EQ(tips, (QStringList{"Geri", "Üst Dizin", "Yeni Klasör Oluştur", "Ayrıntılı Görünüm"}));
    EXPECT_EQ(size, "100 bayt");
    EXPECT_EQ(folderType, "Klasör");
}
