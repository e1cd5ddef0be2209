// The application object at start, and the global hot key it keeps registered.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

#include <unistd.h>
#include <memory>
#include <optional>

#include "OmbrixAppFixture.h"
#include "OmbrixShell/OmbrixCommands.h"
#include "OmbrixState/FilePanels.h"
#include "OmbrixState/KeptChanges.h"
#include "OmbrixState/Preferences.h"
#include "OmbrixTheme/AppButton.h"
#include "OmbrixUI/ErrorBanner.h"
#include "OmbrixUI/RootView.h"
#include "OmbrixUI/SecretField.h"
#include "OmbrixUI/SettingsView.h"
#include "OmbrixUI/UnlockView.h"

namespace {

using shell::App;
using shell::OtherApplicationInFront;
using shell::settle;

}  // namespace

TEST(OmbrixApp, StartsLockedOnTheRecentDatabaseWithTheHotKeyRegistered) {
    App a;
    const QString recent = a.h.path(QStringLiteral("son.kdbx"));
    {
        QFile file(recent);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("KDBX");
    }
    a.h.preferences.setRecentDatabaseBookmark(recent.toUtf8());
    a.h.preferences.setHotKey(40, 256);

    a.show();
    EXPECT_TRUE(a.window()->isVisible());
    EXPECT_EQ(a.window()->windowTitle(), QStringLiteral("Ombrix"));
    EXPECT_EQ(a.window()->centralWidget(), a.app->rootView());
    ASSERT_FALSE(a.window()->menuBar()->actions().isEmpty());
    EXPECT_EQ(a.window()->menuBar()->actions().first()->text(), QStringLiteral("Dosya"));
    ASSERT_NE(a.app->rootView()->unlockView(), nullptr);
    EXPECT_EQ(a.state().databaseURL(), std::optional<QString>(recent));
    EXPECT_TRUE(a.state().isLocked());
    EXPECT_EQ(a.grabs.grabbed, std::optional(HotKeyService::Registration{40, 256}));
    EXPECT_EQ(a.desktop->watches, 1) << "the frontmost application is followed";

    // Another combination recorded in the settings replaces the registration.
    a.h.preferences.setHotKey(1, 2304);
    EXPECT_EQ(a.grabs.grabbed, std::optional(HotKeyService::Registration{1, 2304}));

    // A press while locked takes the application in front as the auto-type target.
    a.grabs.press();
    settle();
    ASSERT_TRUE(a.autoType->targetApplication().has_value());
    EXPECT_EQ(a.autoType->targetApplication()->window, OtherApplicationInFront::window);

    // Showing the window again neither replaces the chosen file nor follows twice.
    a.state().prepare(a.h.path(QStringLiteral("diger.kdbx")));
    a.window()->hide();
    a.show();
    EXPECT_EQ(a.state().databaseURL(), std::optional<QString>(a.h.path(QStringLiteral("diger.kdbx"))));
    EXPECT_EQ(a.desktop->watches, 1);
    EXPECT_EQ(a.grabs.grabbed, std::optional(HotKeyService::Registration{1, 2304}));
}

// A file given on the command line (as the desktop's menu entry and a file manager's "Open
// with" give it) is chosen as "Veritabanı aç…" chooses one, in place of the remembered file; one
// that is missing or cannot be read is not chosen, nothing is made in its place, and the lock
// screen says why in Turkish.
TEST(OmbrixApp, StartsOnTheFileGivenOnTheCommandLine) {
    struct Case {
        const char* note;
        const char* name;    // given relative to the working folder; empty: no argument
        bool remembered;     // a recent database is remembered
        const char* chosen;  // the file the lock screen shows; empty: none
        UnlockView::Mode mode;
        const char* error;  // what the lock screen says; empty: nothing
        // Changes of the given file wait in a file of their own, which the lock screen leads to.
        bool changesWait = false;
    };
    const Case cases[] = {
        {"an existing database", "verilen.kdbx", true, "verilen.kdbx", UnlockView::Mode::unlock, ""},
        {"no argument: the remembered one", "", true, "son.kdbx", UnlockView::Mode::unlock, ""},
        {"a missing file, none remembered", "yok.kdbx", false, "", UnlockView::Mode::choose,
         "“yok.kdbx” okunamadı: dosya ya da klasör bulunamadı."},
        {"a missing file, one remembered", "yok.kdbx", true, "son.kdbx", UnlockView::Mode::unlock,
         "“yok.kdbx” okunamadı: dosya ya da klasör bulunamadı."},
        // Its disk out, or the file moved: the changes kept for it are still offered.
        {"a missing file whose changes wait", "bekleyen.kdbx", true, "bekleyen.kdbx", UnlockView::Mode::unlock,
         "“bekleyen.kdbx” okunamadı: dosya ya da klasör bulunamadı.", true},
        {"a folder", "klasor.kdbx", false, "", UnlockView::Mode::choose,
         "“klasor.kdbx” bir dosya değil (klasör, aygıt ya da adlandırılmış boru); lütfen bir dosya seçin."},
        {"a file that may not be read", "kilitli.kdbx", false, "", UnlockView::Mode::choose,
         "“kilitli.kdbx” okunamadı: erişim izni yok."},
    };
    for (const Case& c : cases) {
        App a;
        const auto write = [&](const QString& name) {
            QFile file(a.h.path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.note;
            ASSERT_EQ(file.write("KDBX"), 4) << c.note;
        };
        write(QStringLiteral("son.kdbx"));
        write(QStringLiteral("verilen.kdbx"));
        write(QStringLiteral("kilitli.kdbx"));
        ASSERT_TRUE(QFile::setPermissions(a.h.path(QStringLiteral("kilitli.kdbx")), QFileDevice::WriteOwner));
        ASSERT_TRUE(QDir().mkdir(a.h.path(QStringLiteral("klasor.kdbx"))));
        // The administrator reads whatever the permissions say: that row tells nothing then.
        if (QString::fromUtf8(c.name) == QStringLiteral("kilitli.kdbx") && ::geteuid() == 0) continue;
        if (c.remembered)
            a.h.preferences.setRecentDatabaseBookmark(a.h.path(QStringLiteral("son.kdbx")).toUtf8());
        if (c.changesWait) {
            const QString database = a.h.path(QString::fromUtf8(c.name));
            const QString kept = a.h.path(KeptChanges::fileName(database, QStringLiteral("2026-12-14 09.06.09"), 1));
            QFile file(kept);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.note;
            ASSERT_EQ(file.write("KDBX"), 4) << c.note;
            file.close();
            ASSERT_TRUE(a.h.preferences.setKeptChanges(
                {KeptChanges{database, {kept}, Timestamp(std::chrono::seconds(1797238000)), std::nullopt, {}}}));
        }

        // As the program starts: in the working folder, with the file named as typed.
        const QString before = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(a.h.path(QString())));
        QStringList arguments{QStringLiteral("ombrix")};
        if (*c.name) arguments << QString::fromUtf8(c.name);
        a.app->openFromCommandLine(arguments);
        a.show();
        ASSERT_TRUE(QDir::setCurrent(before));

        UnlockView* lock = a.app->rootView()->unlockView();
        ASSERT_NE(lock, nullptr) << c.note;
        EXPECT_EQ(a.state().databaseURL(),
                  *c.chosen ? std::optional<QString>(a.h.path(QString::fromUtf8(c.chosen))) : std::nullopt)
            << c.note;
        EXPECT_EQ(lock->mode(), c.mode) << c.note;
        EXPECT_EQ(a.state().keptChangesNote().has_value(), c.changesWait) << c.note;
        ErrorBanner* banner = lock->errorBanner();
        if (*c.error) {
            EXPECT_TRUE(banner->isVisible()) << c.note << ": the lock screen shows the error";
            EXPECT_EQ(banner->message().toStdString(), std::string(c.error)) << c.note;
        } else {
            EXPECT_FALSE(banner->isVisible()) << c.note;
        }
        EXPECT_FALSE(QFileInfo::exists(a.h.path(QStringLiteral("yok.kdbx"))))
            << c.note << ": nothing is made";
        // The recent file stays remembered unless another one was chosen.
        EXPECT_EQ(a.h.preferences.recentDatabaseBookmark().value_or(QByteArray()),
                  *c.chosen ? a.h.path(QString::fromUtf8(c.chosen)).toUtf8() : QByteArray())
            << c.note;
    }
}

TEST(OmbrixApp, AHotKeyAnotherProgramHeldIsTakenWhenTheUserComesBack) {
    App a;
    a.grabs.heldByAnotherProgram = true;
    a.show();
    EXPECT_EQ(a.hotKeys->status(), HotKeyService::Status::taken);
    EXPECT_FALSE(a.grabs.grabbed);

    a.app->showSettings();
    settle();
    SettingsView* settings = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<SettingsView*>(top); view && view->isVisible()) settings = view;
    }
    ASSERT_NE(settings, nullptr);
    // The window lives for the process in the program; here it must not outlive this harness.
    const std::unique_ptr<SettingsView> owned(settings);
    EXPECT_FALSE(settings->hotKeyStatusLabel()->isHidden()) << "the card says the key is taken";

    // The other program lets go; the user goes back to the main window.
    a.grabs.heldByAnotherProgram = false;
    QApplication::setActiveWindow(a.window());
    settle();
    EXPECT_EQ(a.hotKeys->status(), HotKeyService::Status::registered);
    EXPECT_EQ(a.grabs.grabbed, std::optional(HotKeyService::Registration{0, 2304}));
    EXPECT_TRUE(settings->hotKeyStatusLabel()->isHidden());

    // Taken again with another combination; this time the user comes back to the settings.
    a.grabs.heldByAnotherProgram = true;
    a.h.preferences.setHotKey(40, 2304);
    EXPECT_EQ(a.hotKeys->status(), HotKeyService::Status::taken);
    EXPECT_FALSE(settings->hotKeyStatusLabel()->isHidden());
    a.grabs.heldByAnotherProgram = false;
    QApplication::setActiveWindow(settings);
    settle();
    EXPECT_EQ(a.grabs.grabbed, std::optional(HotKeyService::Registration{40, 2304}));
    EXPECT_TRUE(settings->hotKeyStatusLabel()->isHidden());

    // A press of the key taken late runs the handler: the target is captured.
    a.grabs.press();
    settle();
    EXPECT_TRUE(a.autoType->targetApplication().has_value());
}

// "Yeni Veritabanı…" from the menu (Ctrl+N) at a path where no file is makes the vault asked for,
// whatever the lock screen showed: another vault, or that very path, its file deleted since.
TEST(OmbrixApp, TheMenusNewVaultIsMadeWhereNoFileIs) {
    struct NewAt final : FilePanels {
        QString path;
        std::optional<QString> chooseDatabase() override { return std::nullopt; }
        std::optional<QString> chooseKeyFile() override { return std::nullopt; }
        std::optional<QString> newDatabaseDestination() override { return path; }
        std::optional<QString> saveAsDestination(const QString&) override { return std::nullopt; }
    };
    struct Case {
        const char* note;
        bool locked;
        const char* chosen;
    };
    const Case cases[] = {
        {"shown, another path", false, "yeni.kdbx"},
        {"shown, its own path deleted", false, "kasa.kdbx"},
        {"locked, another path", true, "yeni.kdbx"},
        {"locked, the path the lock screen shows, deleted", true, "kasa.kdbx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        auto panels = std::make_shared<NewAt>();
        App a({}, {.panels = panels});
        a.show();
        fakes::open(a.h, a.state(), fakes::database(fakes::group("Kök")));
        if (c.locked) a.app->commands()->action(OmbrixCommands::Command::lock)->trigger();
        settle();
        panels->path = a.h.path(QString::fromUtf8(c.chosen));
        QFile::remove(panels->path);

        a.app->commands()->action(OmbrixCommands::Command::newDatabase)->trigger();
        settle();
        UnlockView* lock = a.app->rootView()->unlockView();
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(lock->mode(), UnlockView::Mode::create);
        lock->passwordField()->setText(QStringLiteral("yeni parola"));
        lock->confirmField()->setText(QStringLiteral("yeni parola"));
        lock->submitButton()->click();
        for (int turn = 0; turn < 200 && a.state().isLocked() && !a.state().lastError(); ++turn) settle();
        EXPECT_FALSE(a.state().isLocked()) << a.state().lastError().value_or(QString()).toStdString();
        EXPECT_TRUE(QFileInfo::exists(panels->path));
    }
}
