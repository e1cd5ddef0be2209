// Quitting, shutting down and crashing: unsaved changes are saved first, and nothing secret stays
// behind.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "OmbrixAppFixture.h"
#include "OmbrixShell/OmbrixCommands.h"
#include "OmbrixTheme/AppButton.h"
#include "OmbrixUI/ElidedLabel.h"
#include "OmbrixUI/HeldChangesDialog.h"
#include "OmbrixUI/MainView.h"
#include "OmbrixUI/RootView.h"
#include "OmbrixUI/StatusBar.h"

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

// Changes a lock could write nowhere are held in memory only: quitting (the menu's command or the
// window's close button) writes them to a file of their own where one can be written by then, and
// otherwise asks before they are lost. "Vazgeç", Escape, Return and the dialog's close button
// keep the program running with them; only "Değişiklikleri at ve çık" lets them go.
TEST(OmbrixApp, QuittingWithHeldChangesAsksBeforeTheyAreLost) {
    enum class Answer { none, vazgec, escape, returnKey, closeButton, drop };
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
        ASSERT_TRUE(a.state().hasHeldChanges());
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
        EXPECT_EQ(a.state().hasHeldChanges(), !c.quits) << "held for as long as the program runs";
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
