// Quitting, shutting down, being told to end and crashing: unsaved changes are saved first, changes
// a lock holds are never lost unasked, and nothing secret stays behind.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "OmbrixAppFixture.h"
#include "OmbrixShell/OmbrixCommands.h"
#include "OmbrixShell/TerminationSignals.h"
#include "OmbrixTheme/AppButton.h"
#include "OmbrixUI/ConflictDialog.h"
#include "OmbrixUI/ElidedLabel.h"
#include "OmbrixUI/ErrorBanner.h"
#include "OmbrixUI/HeldChangesDialog.h"
#include "OmbrixUI/MainView.h"
#include "OmbrixUI/RootView.h"
#include "OmbrixUI/StatusBar.h"
#include "OmbrixUI/UnlockView.h"

namespace {

using shell::App;

// The sample database shown, with one change not yet saved.
void openWithAChange(App& a) {
    a.show();
    mainwindow::Sample sample;
    fakes::open(a.h, a.state(), sample.database);
    a.state().edit(QStringLiteral("Sınama"), [](KdbxDatabase& db) { db.meta.databaseName = "Yeni ad"; });
}

}  // namespace

TEST(OmbrixApp, QuittingSavesUnsavedChangesFirst) {
    struct Case {
        bool closeWindow;
        const char* note;
    };
    for (const Case c : {Case{true, "closing the window"}, Case{false, "the menu's quit command"}}) {
        App a;
        openWithAChange(a);
        const int writesBefore = a.h.files->writes;

        if (c.closeWindow) {
            EXPECT_TRUE(a.window()->close()) << c.note;
            EXPECT_FALSE(a.window()->isVisible()) << c.note;
        } else {
            a.app->commands()->action(OmbrixCommands::Command::quit)->trigger();
        }
        EXPECT_EQ(a.quits, 1) << c.note;
        EXPECT_EQ(a.h.files->writes, writesBefore + 1) << c.note;
        EXPECT_FALSE(a.state().isDirty()) << c.note;
        const Bytes file = a.h.files->read(a.h.path(QStringLiteral("kasa.kdbx")));
        EXPECT_EQ(a.h.codec->saved(file).meta.databaseName, "Yeni ad") << c.note;
    }
}

TEST(OmbrixApp, QuittingWithNothingToSaveWritesNothing) {
    App a;
    a.show();
    EXPECT_TRUE(a.window()->close()) << "locked";
    EXPECT_EQ(a.quits, 1);
    EXPECT_EQ(a.h.files->writes, 0);
}

TEST(OmbrixApp, AFailingSaveKeepsTheProgramOpenWithTheError) {
    App a;
    openWithAChange(a);
    a.h.files->failWrites = true;

    EXPECT_FALSE(a.window()->close());
    EXPECT_FALSE(a.app->prepareToQuit());
    a.app->quit();
    EXPECT_EQ(a.quits, 0);
    EXPECT_TRUE(a.window()->isVisible());
    EXPECT_FALSE(a.state().isLocked());
    EXPECT_TRUE(a.state().isDirty()) << "the changes are still there";
    ASSERT_TRUE(a.state().lastError().has_value());
    MainView* main = a.app->rootView()->mainView();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->statusBar()->errorLabel()->isVisible()) << "the status bar shows why";
    EXPECT_EQ(main->statusBar()->errorText()->text(), *a.state().lastError());

    // Once the file can be written the program can end.
    a.h.files->failWrites = false;
    EXPECT_TRUE(a.window()->close());
    EXPECT_EQ(a.quits, 1);
    EXPECT_FALSE(a.state().isDirty());
}

// A quit whose save the database's file refuses (its disk full, or gone read-only), while another
// place takes the changes, ends the program as a lock leaves the database: the changes are in a
// file of their own, which the next start leads back to. Changes brought back from such a file and
// left as they were stay in it, with nothing copied. Only where no place takes them does the
// program stay (above).
TEST(OmbrixApp, AQuitTheFileRefusesKeepsTheChangesInAFileOfTheirOwnAndEnds) {
    const QString pattern = QStringLiteral("kasa (kaydedilmemiş değişiklikler *).kdbx");
    struct Case {
        const char* note;
        bool closeWindow;
        bool broughtBack;
    };
    const Case cases[] = {
        {"Ctrl+Q", false, false},
        {"the window closed", true, false},
        {"Ctrl+Q, brought back and left as they were", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        App a;
        openWithAChange(a);
        const QString database = a.h.path(QStringLiteral("kasa.kdbx"));
        a.h.files->refuses = [database](const QString& path) { return path == database; };
        if (c.broughtBack) {
            a.app->commands()->action(OmbrixCommands::Command::lock)->trigger();
            ASSERT_EQ(QDir(a.h.dir.path()).entryList({pattern}).size(), 1);
            a.state().unlock(QStringLiteral("parola"), std::nullopt);
            ASSERT_FALSE(a.state().isLocked());
            ASSERT_TRUE(a.state().isDirty());
        }

        if (c.closeWindow)
            EXPECT_TRUE(a.window()->close());
        else
            a.app->commands()->action(OmbrixCommands::Command::quit)->trigger();

        EXPECT_EQ(a.quits, 1) << a.state().lastError().value_or(QString()).toStdString();
        EXPECT_NE(a.h.codec->saved(a.h.files->read(database)).meta.databaseName, "Yeni ad");
        const QStringList kept = QDir(a.h.dir.path()).entryList({pattern});
        ASSERT_EQ(kept.size(), 1) << kept.join(u',').toStdString();
        EXPECT_EQ(a.h.codec->saved(a.h.files->read(a.h.path(kept.front()))).meta.databaseName, "Yeni ad");
        const std::vector<KeptChanges> records = a.h.preferences.keptChanges();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().files, QStringList{a.h.path(kept.front())});
    }
}

// Changes a lock could write nowhere are held in memory only: quitting (the menu's command or the
// window's close button) writes them to a file of their own where one can be written by then, and
// otherwise asks before they are lost. "Vazgeç", Escape, Return and the dialog's close button
// keep the program running with them; only "Değişiklikleri at ve çık" lets them go.
TEST(OmbrixApp, QuittingWithHeldChangesAsksBeforeTheyAreLost) {
    enum class Answer { none, vazgec, escape, returnKey, spaceOnFocused, returnOnFocused, closeButton, drop };
    struct Case {
        const char* note;
        bool closeWindow;
        bool writableAgain;
        Answer answer;
        bool quits;
    };
    const Case cases[] = {
        {"Ctrl+Q, Vazgeç", false, false, Answer::vazgec, false},
        {"Ctrl+Q, Escape", false, false, Answer::escape, false},
        {"Ctrl+Q, Return", false, false, Answer::returnKey, false},
        // The button with the keyboard's focus takes Space, and Return too.
        {"Ctrl+Q, Space on the focused button", false, false, Answer::spaceOnFocused, false},
        {"window closed, Return on the focused button", true, false, Answer::returnOnFocused, false},
        {"window closed, the dialog's close button", true, false, Answer::closeButton, false},
        {"window closed, at ve çık", true, false, Answer::drop, true},
        {"Ctrl+Q, at ve çık", false, false, Answer::drop, true},
        {"Ctrl+Q, the disk takes files again", false, true, Answer::none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        App a;
        openWithAChange(a);
        a.h.files->failWrites = true;
        a.app->commands()->action(OmbrixCommands::Command::lock)->trigger();
        ASSERT_TRUE(a.state().document().hasHeldChanges());
        a.h.files->failWrites = !c.writableAgain;

        QString asked;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<HeldChangesDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || !asked.isEmpty()) return;
            asked = dialog->message()->text();
            switch (c.answer) {
                case Answer::none:
                case Answer::vazgec:
                    dialog->button(HeldChangesDialog::keepRunning)->click();
                    break;
                case Answer::escape:
                    shell::pressKeyIn(dialog, Qt::Key_Escape);
                    break;
                case Answer::returnKey:
                    shell::pressKeyIn(dialog, Qt::Key_Return);
                    break;
                case Answer::spaceOnFocused:
                    shell::pressKeyOnFocused(dialog, Qt::Key_Space);
                    break;
                case Answer::returnOnFocused:
                    shell::pressKeyOnFocused(dialog, Qt::Key_Return);
                    break;
                case Answer::closeButton:
                    dialog->close();
                    break;
                case Answer::drop:
                    dialog->button(HeldChangesDialog::dropAndQuit)->click();
                    break;
            }
        });
        answerer.start(10);
        if (c.closeWindow)
            a.window()->close();
        else
            a.app->commands()->action(OmbrixCommands::Command::quit)->trigger();
        answerer.stop();

        EXPECT_EQ(asked.isEmpty(), c.answer == Answer::none) << asked.toStdString();
        if (!asked.isEmpty()) {
            EXPECT_TRUE(asked.contains(QStringLiteral("kasa.kdbx"))) << asked.toStdString();
        }
        EXPECT_EQ(a.quits, c.quits ? 1 : 0);
        if (c.closeWindow) {
            EXPECT_EQ(a.window()->isVisible(), !c.quits);
        }
        EXPECT_EQ(a.state().document().hasHeldChanges(), !c.quits) << "held for as long as the program runs";
        const QStringList beside =
            QDir(a.h.dir.path()).entryList({QStringLiteral("kasa (kaydedilmemiş değişiklikler *).kdbx")});
        ASSERT_EQ(beside.size(), c.writableAgain ? 1 : 0);
        if (c.writableAgain) {
            EXPECT_EQ(a.h.codec->saved(a.h.files->read(a.h.path(beside.front()))).meta.databaseName,
                      "Yeni ad");
        }
    }
}

TEST(OmbrixApp, ShutdownClearsOurSecretAndReleasesTheHotKey) {
    App a;
    a.show();
    ASSERT_TRUE(a.grabs.grabbed);
    a.clipboard.copySecret(QStringLiteral("gizli"));
    ASSERT_TRUE(a.clipboard.hasPendingSecret());

    a.app->shutdown();
    EXPECT_FALSE(a.clipboard.hasPendingSecret());
    EXPECT_FALSE(a.grabs.grabbed);
    EXPECT_FALSE(a.hotKeys->isRegistered());
}

TEST(OmbrixApp, ACrashLeavesNoCoreFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A user who allows core files, in a folder of the test's own.
        rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
        if (::chdir(QFile::encodeName(dir.path()).constData()) != 0) ::_exit(2);
        const bool hardened = OmbrixApp::keepSecretsOutOfCrashDumps();
        const char dumpable = hardened && ::prctl(PR_GET_DUMPABLE) == 0 ? 'n' : 'y';
        if (::write(pipeFds[1], &dumpable, 1) != 1) ::_exit(4);
        std::signal(SIGABRT, SIG_DFL);
        ::raise(SIGABRT);
        ::_exit(5);
    }
    ::close(pipeFds[1]);
    char dumpable = 0;
    EXPECT_EQ(::read(pipeFds[0], &dumpable, 1), 1);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(dumpable, 'n');
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// While a lock holds changes that no disk took, another file is refused before any file dialog
// opens (the dialog's answer could only be refused), and the lock screen keeps saying what is held
// and what becomes of it, with the refusal beside it.
TEST(OmbrixApp, HeldChangesRefuseAnotherFileBeforeAnyDialogOpens) {
    struct Way {
        const char* note;
        std::function<void(App&)> ask;
    };
    const auto clickOnLockScreen = [](const QString& tip) {
        return [tip](App& a) {
            for (QAbstractButton* button : a.app->rootView()->unlockView()->findChildren<QAbstractButton*>())
                if (button->toolTip() == tip && button->isVisible())
                    return QTest::mouseClick(button, Qt::LeftButton);
            ADD_FAILURE() << "no button " << tip.toStdString() << " on the lock screen";
        };
    };
    const Way ways[] = {
        {"Ctrl+O",
         [](App& a) { QTest::keyClick(a.window()->windowHandle(), Qt::Key_O, Qt::ControlModifier); }},
        {"Ctrl+N",
         [](App& a) { QTest::keyClick(a.window()->windowHandle(), Qt::Key_N, Qt::ControlModifier); }},
        {"the lock screen's other file", clickOnLockScreen(QStringLiteral("Başka bir veritabanı aç"))},
        {"the lock screen's new vault", clickOnLockScreen(QStringLiteral("Yeni veritabanı oluştur"))},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.note);
        // Qt's own file dialogs: one that opens is seen, and cancelled.
        App a({}, {.panels = nullptr});
        openWithAChange(a);
        a.h.files->failWrites = true;
        a.app->commands()->action(OmbrixCommands::Command::lock)->trigger();
        ASSERT_TRUE(a.state().document().hasHeldChanges());
        shell::settle();
        QApplication::setActiveWindow(a.window());
        int dialogs = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                ++dialogs;
                files->reject();
            }
        });
        watch.start(10);
        way.ask(a);
        shell::settle();
        watch.stop();

        EXPECT_EQ(dialogs, 0) << "no file dialog opens";
        EXPECT_TRUE(a.state().document().hasHeldChanges());
        EXPECT_EQ(a.state().databaseURL(), std::optional<QString>(a.h.path("kasa.kdbx")));
        const QString said = a.app->rootView()->unlockView()->errorBanner()->message();
        for (const char* part :
             {"Başka bir dosyaya geçmeden önce", "yalnızca bellekte", "Ombrix kapanırsa kaybolurlar"})
            EXPECT_TRUE(said.contains(QString::fromUtf8(part))) << part << " in " << said.toStdString();
    }
}

// Told to end when the changes could be written nowhere, the program stays with them; from then on
// it is as if it had never been told: a conflict is asked about again, and quitting asks before
// held changes are lost.
TEST(OmbrixApp, ATerminationTheProgramOutlivesIsForgotten) {
    enum class Then { conflictOnSave, quitWithHeldChanges };
    for (const auto& [then, note] : {std::pair{Then::conflictOnSave, "Ctrl+S, changed elsewhere"},
                                     std::pair{Then::quitWithHeldChanges, "Ctrl+Q, changes held"}}) {
        SCOPED_TRACE(note);
        App a;
        openWithAChange(a);
        a.h.files->failWrites = true;
        {
            TerminationSignals termination;
            a.app->followTerminationSignals(termination);
            ASSERT_EQ(::raise(SIGTERM), 0);
            for (int turn = 0; turn < 20 && a.quits == 0; ++turn) shell::settle();
        }
        ASSERT_EQ(a.quits, 0) << "nothing could take the changes: the program stays";
        ASSERT_TRUE(a.state().isDirty());

        int conflictsAsked = 0;
        int heldAsked = 0;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            if (auto* dialog = qobject_cast<ConflictDialog*>(modal)) {
                ++conflictsAsked;
                dialog->button(ConflictDialog::keepEditing)->click();
            } else if (auto* dialog = qobject_cast<HeldChangesDialog*>(modal)) {
                ++heldAsked;
                dialog->button(HeldChangesDialog::keepRunning)->click();
            }
        });
        answerer.start(10);
        if (then == Then::conflictOnSave) {
            a.h.files->failWrites = false;
            a.h.files->writeAtomically(
                a.h.path("kasa.kdbx"),
                a.h.codec->save(fakes::database(fakes::group("Öteki")), KdbxKey("parola", std::nullopt)));
            a.app->commands()->action(OmbrixCommands::Command::save)->trigger();
            shell::settle();
            EXPECT_EQ(conflictsAsked, 1) << "the user is asked";
            EXPECT_TRUE(a.state().isDirty()) << "kept editing";
            EXPECT_TRUE(QDir(a.h.dir.path()).entryList({QStringLiteral("kasa (kaydedilmemiş*")}).isEmpty())
                << "nothing written beside the file unasked";
        } else {
            a.app->commands()->action(OmbrixCommands::Command::lock)->trigger();
            ASSERT_TRUE(a.state().document().hasHeldChanges());
            a.app->commands()->action(OmbrixCommands::Command::quit)->trigger();
            EXPECT_EQ(heldAsked, 1) << "the user is asked before they are lost";
            EXPECT_TRUE(a.state().document().hasHeldChanges());
        }
        answerer.stop();
        EXPECT_EQ(a.quits, 0);
    }
}
