// A hot key the program cannot have when it starts is said in the main window's status bar, once,
// as the warning it is, and not only in the settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>

#include <functional>
#include <optional>
#include <utility>

#include "OmbrixAppFixture.h"
#include "OmbrixTheme/Palette.h"
#include "OmbrixUI/ElidedLabel.h"
#include "OmbrixUI/MainView.h"
#include "OmbrixUI/RootView.h"
#include "OmbrixUI/StatusBar.h"
#include "Support/WidgetProbe.h"

namespace {

using shell::App;
using shell::settle;

// The status bar of the main window; it shows once a database is open.
StatusBar* statusBarOf(App& a) {
    MainView* main = a.app->rootView()->mainView();
    return main ? main->statusBar() : nullptr;
}

bool drawsIn(QWidget* element, const QColor& color) {
    const QImage shot = element->grab().toImage();
    return probe::containsColor(shot, shot.rect(), color);
}

const QString takenText = QStringLiteral(
    "Genel kısayolu (Ctrl+Alt+A) başka bir program kullanıyor; Ombrix'in kısayolu çalışmıyor. "
    "Ayarlar'dan başka bir kısayol seçebilirsin.");

}  // namespace

TEST(OmbrixApp, AHotKeyThatCannotBeHadAtStartIsSaidOnceInTheStatusBar) {
    struct Case {
        const char* note;
        bool heldByAnotherProgram;
        bool refused;
        QStringList lockStatesTaken;
        std::optional<QString> said;
        // The hot key in the preferences: the default one when none.
        std::optional<std::pair<quint32, quint32>> hotKey = std::nullopt;
    };
    const QString& taken = takenText;
    const auto takenWith = [](const char* keys) {
        return QStringLiteral(
                   "Genel kısayolu (%1) başka bir program kullanıyor; Ombrix'in kısayolu çalışmıyor. "
                   "Ayarlar'dan başka bir kısayol seçebilirsin.")
            .arg(QString::fromUtf8(keys));
    };
    const Case cases[] = {
        {"held by another program", true, false, {}, taken},
        {"held by another program with every lock key off",
         false,
         false,
         {QString(), QStringLiteral("Num Lock")},
         taken},
        {"held by another program with Num Lock on",
         false,
         false,
         {QStringLiteral("Num Lock")},
         QStringLiteral("Genel kısayolu (Ctrl+Alt+A) bazı kilit tuşları açıkken başka bir program "
                        "kullanıyor; o durumda Ombrix'in kısayolu çalışmaz. Ayrıntılar Ayarlar'da.")},
        {"refused by the desktop",
         false,
         true,
         {},
         QStringLiteral(
             "Genel kısayol (Ctrl+Alt+A) alınamadı: bu oturumda genel kısayol kullanılamıyor ya da "
             "klavyede bu tuş yok.")},
        {"Ombrix's", false, false, {}, std::nullopt},
        // Keys that type nothing are named in the words of the user's language.
        {"with Return, held by another program",
         true,
         false,
         {},
         takenWith("Ctrl+Alt+Enter"),
         std::pair<quint32, quint32>{36, 0x900}},
        {"with Space, held by another program",
         true,
         false,
         {},
         takenWith("Ctrl+Shift+Boşluk"),
         std::pair<quint32, quint32>{49, 0x300}},
        {"with Tab, held by another program",
         true,
         false,
         {},
         takenWith("Alt+Super+Sekme"),
         std::pair<quint32, quint32>{48, 0x1800}},
    };
    for (const Case& c : cases) {
        App a;
        a.grabs.heldByAnotherProgram = c.heldByAnotherProgram;
        a.grabs.refused = c.refused;
        a.grabs.lockStatesTaken = c.lockStatesTaken;
        if (c.hotKey) a.h.preferences.setHotKey(c.hotKey->first, c.hotKey->second);
        a.show();
        mainwindow::Sample sample;
        fakes::open(a.h, a.state(), sample.database);
        settle();
        StatusBar* bar = statusBarOf(a);
        ASSERT_NE(bar, nullptr) << c.note;
        EXPECT_EQ(bar->noticeLabel()->isVisibleTo(a.window()), c.said.has_value()) << c.note;
        if (c.said) {
            EXPECT_EQ(bar->noticeText()->text().toStdString(), c.said->toStdString()) << c.note;
            // A warning, not a confirmation.
            EXPECT_TRUE(drawsIn(bar->noticeLabel(), Palette::warn)) << c.note;
            EXPECT_FALSE(drawsIn(bar->noticeLabel(), Palette::success)) << c.note;
        }
        EXPECT_FALSE(bar->statusLabel()->isVisibleTo(a.window())) << c.note;

        // Once: another try when the user comes back, or the window shown again, says nothing more.
        a.state().setNotice(std::nullopt);
        QApplication::setActiveWindow(a.window());
        a.window()->hide();
        a.show();
        EXPECT_FALSE(a.state().notice().has_value()) << c.note;
    }
}

// The warning belongs to the session in which it was said: it goes when the user locks the
// database or opens another one, and does not come back.
TEST(OmbrixApp, WhatWasSaidOfTheHotKeyGoesWhenTheUserLocksOrOpensAnotherDatabase) {
    struct Case {
        const char* note;
        std::function<void(App&)> leave;
    };
    mainwindow::Sample sample;
    const Case cases[] = {
        {"locked and unlocked again",
         [&](App& a) {
             a.state().lock();
             settle();
             a.state().unlock(QStringLiteral("parola"), std::nullopt);
         }},
        {"another database opened",
         [&](App& a) { fakes::open(a.h, a.state(), sample.database, QStringLiteral("ikinci.kdbx")); }},
    };
    for (const Case& c : cases) {
        App a;
        a.grabs.heldByAnotherProgram = true;
        a.show();
        fakes::open(a.h, a.state(), sample.database);
        settle();
        ASSERT_NE(statusBarOf(a), nullptr) << c.note;
        ASSERT_TRUE(statusBarOf(a)->noticeLabel()->isVisibleTo(a.window())) << c.note;

        c.leave(a);
        settle();
        ASSERT_FALSE(a.state().isLocked()) << c.note;
        EXPECT_FALSE(a.state().notice().has_value()) << c.note;
        ASSERT_NE(statusBarOf(a), nullptr) << c.note;
        EXPECT_FALSE(statusBarOf(a)->noticeLabel()->isVisibleTo(a.window())) << c.note;
    }
}

// The program gets the key after all (the other program let go): what was said no longer holds.
TEST(OmbrixApp, WhatWasSaidOfTheHotKeyGoesOnceTheKeyIsHad) {
    App a;
    a.grabs.heldByAnotherProgram = true;
    a.show();
    ASSERT_EQ(a.state().notice(), takenText);
    a.grabs.heldByAnotherProgram = false;
    a.window()->hide();
    a.show();
    ASSERT_EQ(a.hotKeys->status(), HotKeyService::Status::registered);
    EXPECT_FALSE(a.state().notice().has_value());
}
