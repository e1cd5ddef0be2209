/*
 * Checks the status bar against a faked application state. Each test builds a BarFixture, which
 * joins an entry list model and a StatusBar to the fixture's state and clipboard, shows the bar
 * and lets it settle. The test then drives the state, clipboard, scheduler or auto-type fake and
 * inspects the bar's elements: whether they show, their text, the colours in a grab, their widths
 * and where their ink falls. One table-driven test ties each element to its condition; the others
 * cover colours, timing, clearing, dismissal, narrowing, symbol size, steady digits and fading.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <functional>

#include "OmbrixTheme/AppButton.h"
#include "OmbrixTheme/Palette.h"
#include "OmbrixUI/ElidedLabel.h"
#include "OmbrixUI/EntryListModel.h"
#include "OmbrixUI/StatusBar.h"
#include "OmbrixUI/SymbolView.h"
#include "Support/MainWindowFixture.h"
#include "Support/WidgetProbe.h"

using namespace mainwindow;

namespace {

// Derives from the main-window Fixture so the table's setups can take it as Fixture&. Members are
// built after the base, so the model and the bar see a state that already exists.
struct BarFixture : Fixture {
    EntryListModel entries{*state};
    // Declared after `entries` because it is built from it; swapping the two declarations would
    // hand the bar a model not yet constructed.
    StatusBar bar{*state, entries, clipboard};

    BarFixture() {
        // The height comes from the size hint, so the bar is one row tall. The 700-pixel width is
        // the room the narrowing test later cuts to 360.
        bar.resize(700, bar.sizeHint().height());
        bar.show();
        settle();
    }

    // Tests the element's own hidden flag, not isVisible, so the answer does not depend on the
    // ancestors being shown. An element kept on screen while it fades still counts as shown.
    bool shows(QWidget* w) const { return !w->isHidden(); }
};

}  // namespace

// Each row names a condition and what the bar must show under it; every element is checked in
// every row, so a stray element fails as surely as a missing one.
TEST(StatusBar, EachElementShowsExactlyWhileItsConditionHolds) {
    struct Case {
        const char* note;
        std::function<void(Fixture&)> setup;
        // For the optional fields, nullopt means the element must be hidden, and a value means it
        // shows with exactly that text. `notice` and `autoTyping` default to nullopt so the
        // earlier rows can leave them out.
        std::optional<const char*> countdown;
        std::optional<const char*> status;
        std::optional<const char*> error;
        bool unsaved;
        // Not optional: the count label's text is checked in every row, for example "2 kayıt" for
        // the sample's two listed entries.
        const char* count;
        std::optional<const char*> notice = std::nullopt;
        std::optional<const char*> autoTyping = std::nullopt;
    };
    const Case cases[] = {
        {"quiet: only the count of the listed entries", [](Fixture&) {}, {}, {}, {}, false, "2 kayıt"},
        {"a copied secret counts down",
         [](Fixture& f) {
             // One tick after the secret is copied, the countdown reads 11 seconds.
             f.clipboard.copySecret(QStringLiteral("gizli"));
             f.advanceOneSecond();
         },
         "Pano 11 sn sonra temizlenecek",
         {},
         {},
         false,
         "2 kayıt"},
        {"a plain copy starts no countdown",
         [](Fixture& f) { f.clipboard.copyPlain(QStringLiteral("adres")); },
         {},
         {},
         {},
         false,
         "2 kayıt"},
        {"a confirmation",
         [](Fixture& f) { f.state->copyPassword(f.sample.github); },
         {},
         "Parola kopyalandı",
         {},
         false,
         "2 kayıt"},
        {"a confirmation and an error side by side",
         [](Fixture& f) {
             // A confirmation and an error are set together; the bar shows both, so neither
             // replaces the other.
             f.state->showStatus(QStringLiteral("Kaydedildi"));
             f.state->setLastError(QStringLiteral("Dosya kaydedilemedi."));
         },
         {},
         "Kaydedildi",
         "Dosya kaydedilemedi.",
         false,
         "2 kayıt"},
        {"unsaved changes", [](Fixture& f) { f.makeDirty(); }, {}, {}, {}, true, "2 kayıt"},
        {"a search counts its matches",
         [](Fixture& f) { f.state->setSearchText(QStringLiteral("ayse")); },
         {},
         {},
         {},
         false,
         "3 kayıt"},
        {"a search without matches",
         [](Fixture& f) { f.state->setSearchText(QStringLiteral("yok yok")); },
         {},
         {},
         {},
         false,
         "0 kayıt"},
        {"an empty group",
         [](Fixture& f) { f.state->setSelectedGroupID(f.sample.empty.id); },
         {},
         {},
         {},
         false,
         "0 kayıt"},
        {"a warning that stays, beside a confirmation",
         [](Fixture& f) {
             // The notice stays while a confirmation is shown beside it; both are expected on
             // screen.
             f.state->setNotice(QStringLiteral("Genel kısayolu (Ctrl+Alt+A) başka bir program kullanıyor."));
             f.state->showStatus(QStringLiteral("Kaydedildi"));
         },
         {},
         "Kaydedildi",
         {},
         false,
         "2 kayıt",
         "Genel kısayolu (Ctrl+Alt+A) başka bir program kullanıyor."},
        {"an auto-type run that has waited a while for its window",
         [](Fixture& f) {
             // The run is started first, then the fake reports that it is waiting. The bar quotes
             // the waited window's title in its auto-typing text.
             f.state->performAutoType(f.sample.github);
             f.harness.autoType->sayWaiting(QStringLiteral("Giriş — Banka"));
         },
         {},
         {},
         {},
         false,
         "2 kayıt",
         {},
         "Otomatik yazma sürüyor: “Giriş — Banka” penceresine yazılıyor…"},
    };
    for (const Case& c : cases) {
        // A fresh fixture per row, so no copy, error or timer from one row leaks into the next.
        BarFixture f;
        c.setup(f);
        EXPECT_EQ(f.shows(f.bar.countdown()), c.countdown.has_value()) << c.note;
        // The clear button shows exactly when the countdown does.
        EXPECT_EQ(f.shows(f.bar.clearButton()), c.countdown.has_value()) << c.note;
        if (c.countdown) {
            EXPECT_EQ(f.bar.countdownLabel()->text().toStdString(), *c.countdown) << c.note;
        }
        EXPECT_EQ(f.shows(f.bar.statusLabel()), c.status.has_value()) << c.note;
        if (c.status) {
            EXPECT_EQ(f.bar.statusLabel()->text().toStdString(), *c.status) << c.note;
        }
        EXPECT_EQ(f.shows(f.bar.errorLabel()), c.error.has_value()) << c.note;
        // Checked even when hidden: with no error, value_or("") requires the error text to be
        // empty.
        EXPECT_EQ(f.bar.errorText()->text().toStdString(), c.error.value_or("")) << c.note;
        EXPECT_EQ(f.shows(f.bar.unsavedMark()), c.unsaved) << c.note;
        EXPECT_EQ(f.bar.countLabel()->text().toStdString(), c.count) << c.note;
        EXPECT_EQ(f.shows(f.bar.noticeLabel()), c.notice.has_value()) << c.note;
        if (c.notice) {
            EXPECT_EQ(f.bar.noticeText()->text().toStdString(), *c.notice) << c.note;
        }
        EXPECT_EQ(f.shows(f.bar.autoTypingLabel()), c.autoTyping.has_value()) << c.note;
        if (c.autoTyping) {
            EXPECT_EQ(f.bar.autoTypingLabel()->text().toStdString(), *c.autoTyping) << c.note;
        }
    }
}

// A warning is drawn as one, not as a confirmation; a run that still types is news, neither.
TEST(StatusBar, AWarningAndAWaitingRunAreDrawnInTheirOwnColours) {
    // Notice and waiting run are set up together so that one grab holds both elements.
    BarFixture f;
    f.state->setNotice(QStringLiteral("Genel kısayolu (Ctrl+Alt+A) başka bir program kullanıyor."));
    f.state->performAutoType(f.sample.github);
    f.harness.autoType->sayWaiting(QStringLiteral("Hedef"));
    settle();
    const QImage shot = f.bar.grab().toImage();
    // Looks for the colour only inside the element's rectangle, mapped into the bar's coordinates,
    // within the single shot taken above.
    const auto drawsIn = [&](QWidget* element, const QColor& color) {
        return probe::containsColor(shot, QRect(element->mapTo(&f.bar, QPoint(0, 0)), element->size()),
                                    color);
    };
    ASSERT_TRUE(f.shows(f.bar.noticeLabel()));
    EXPECT_TRUE(drawsIn(f.bar.noticeLabel(), Palette::warn));
    EXPECT_FALSE(drawsIn(f.bar.noticeLabel(), Palette::success));
    ASSERT_TRUE(f.shows(f.bar.autoTypingLabel()));
    EXPECT_TRUE(drawsIn(f.bar.autoTypingLabel(), Palette::info));
    EXPECT_FALSE(drawsIn(f.bar.autoTypingLabel(), Palette::success));

    // Once the run finishes, the label must leave within two seconds; it is polled, not checked at
    // once.
    f.harness.autoType->finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.shows(f.bar.autoTypingLabel()); }, 2000));
}

TEST(StatusBar, ConfirmationLeavesAfterTwoSeconds) {
    BarFixture f;
    f.state->copyUsername(f.sample.github);
    EXPECT_TRUE(f.shows(f.bar.statusLabel()));
    // Moves the fake scheduler by the state's status duration, so no real time passes.
    f.harness.scheduler->advance(AppState::statusDuration);
    EXPECT_FALSE(f.shows(f.bar.statusLabel()));
}

TEST(StatusBar, ClearingEndsTheCountdownAtOnce) {
    BarFixture f;
    f.clipboard.copySecret(QStringLiteral("gizli"));
    ASSERT_TRUE(f.shows(f.bar.countdown()));
    EXPECT_EQ(f.bar.clearButton()->text().toStdString(), "Temizle");
    // A real click on the button: it must zero the clipboard's countdown and drop the pending
    // secret, and with them hide both the countdown and the button.
    QTest::mouseClick(f.bar.clearButton(), Qt::LeftButton);
    EXPECT_EQ(f.clipboard.secondsRemaining(), 0);
    EXPECT_FALSE(f.clipboard.hasPendingSecret());
    EXPECT_FALSE(f.shows(f.bar.countdown()));
    EXPECT_FALSE(f.shows(f.bar.clearButton()));
}

TEST(StatusBar, ClickingTheErrorDismissesIt) {
    BarFixture f;
    f.state->setLastError(QStringLiteral("Parola ya da anahtar dosyası hatalı."));
    settle();
    ASSERT_TRUE(f.shows(f.bar.errorLabel()));
    // Clicking the label clears the error in the state itself, not only on screen.
    QTest::mouseClick(f.bar.errorLabel(), Qt::LeftButton);
    EXPECT_FALSE(f.state->lastError());
    EXPECT_FALSE(f.shows(f.bar.errorLabel()));
}

TEST(StatusBar, NarrowBarShortensTheUnsavedTextFirst) {
    BarFixture f;
    f.makeDirty();
    f.clipboard.copySecret(QStringLiteral("gizli"));
    // At 360 wide, the countdown and the count keep their hinted widths while the unsaved mark
    // gets less than its hint. The unsaved text is the one that gives up room.
    f.bar.resize(360, f.bar.height());
    settle();
    const auto* countdown = f.bar.countdownLabel();
    EXPECT_GE(countdown->width(), countdown->sizeHint().width());
    EXPECT_GE(f.bar.countLabel()->width(), f.bar.countLabel()->sizeHint().width());
    EXPECT_LT(f.bar.unsavedMark()->width(), f.bar.unsavedMark()->sizeHint().width());
}

TEST(StatusBar, SymbolsAreNinePixelsTall) {
    BarFixture f;
    f.clipboard.copySecret(QStringLiteral("gizli"));
    f.state->setLastError(QStringLiteral("Kaydedilemedi."));
    f.state->setNotice(QStringLiteral("Genel kısayol alınamadı."));
    settle();
    const QList<SymbolView*> symbols = f.bar.findChildren<SymbolView*>();
    // The countdown, the error and the notice are all shown here, and the bar must hold exactly
    // three symbol views.
    ASSERT_EQ(symbols.size(), 3);
    for (SymbolView* symbol : symbols) {
        // Each symbol is drawn on the surface colour, and any pixel more than 24 off that colour
        // counts as ink. Uniting one-pixel rectangles gives ink's bounding box, whose longer side
        // must be 7 to 9 pixels.
        const QImage image = probe::render(*symbol, Palette::surface);
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!probe::colorNear(probe::pixel(image, x, y), Palette::surface, 24))
                    ink |= QRect(x, y, 1, 1);
        EXPECT_LE(qMax(ink.width(), ink.height()), 9) << symbol->symbol().toStdString();
        EXPECT_GE(qMax(ink.width(), ink.height()), 7) << symbol->symbol().toStdString();
    }
}

TEST(StatusBar, NumbersKeepTheirPlaceAsTheyChange) {
    // Digits of equal width: as the countdown ticks and the count changes, the text around the
    // number stays where it was.
    BarFixture f;
    // Settles first so the changed text is drawn, then returns the first and last ink columns
    // within the widget's rectangle in a fresh grab of the bar.
    const auto ink = [&](QWidget* w) {
        settle();
        const QImage shot = f.bar.grab().toImage();
        return probe::inkColumns(shot, QRect(w->mapTo(&f.bar, QPoint(0, 0)), w->size()), Palette::surface);
    };
    const auto addEntries = [&](int n) {
        // Each entry goes under the root, so every call raises the listed count by one.
        for (int i = 0; i < n; ++i) f.state->addEntry(fakes::entry("Ek"), f.state->database()->root.id);
    };

    f.clipboard.copySecret(QStringLiteral("gizli"));
    f.advanceOneSecond();
    ASSERT_EQ(f.bar.countdownLabel()->text().toStdString(), "Pano 11 sn sonra temizlenecek");
    // The end of the countdown's ink is compared between "11" and "10". With equal-width digits,
    // the text after the number keeps its column.
    const int countdownEnd = ink(f.bar.countdownLabel()).second;
    f.advanceOneSecond();
    ASSERT_EQ(f.bar.countdownLabel()->text().toStdString(), "Pano 10 sn sonra temizlenecek");
    EXPECT_EQ(ink(f.bar.countdownLabel()).second, countdownEnd);

    // The count sits at the right end, so its first digit is what would move.
    addEntries(9);
    // 2 + 9 = 11, then 11 + 7 = 18. Both are two digits, so only the widths of the digits could
    // move the label's first ink column.
    ASSERT_EQ(f.bar.countLabel()->text().toStdString(), "11 kayıt");
    const int countStart = ink(f.bar.countLabel()).first;
    addEntries(7);
    ASSERT_EQ(f.bar.countLabel()->text().toStdString(), "18 kayıt");
    EXPECT_EQ(ink(f.bar.countLabel()).first, countStart);
}

TEST(StatusBar, ElementsFadeInAndOut) {
    BarFixture f;
    // Kept for the whole test, so the elements below are expected to fade rather than appear and
    // vanish at once.
    probe::MotionOn on;
    const auto drawsIn = [&](QWidget* element, const QColor& color) {
        // Grabs anew on each call, unlike the earlier colour test, because qWaitFor calls it again
        // as the fade goes on.
        const QImage shot = f.bar.grab().toImage();
        return probe::containsColor(shot, QRect(element->mapTo(&f.bar, QPoint(0, 0)), element->size()),
                                    color);
    };

    // Coming: the confirmation is drawn transparent at first, then in its colour.
    f.state->copyUsername(f.sample.github);
    ASSERT_TRUE(f.shows(f.bar.statusLabel()));
    // Shown at once but not yet in its colour: the fade has only begun.
    EXPECT_FALSE(drawsIn(f.bar.statusLabel(), Palette::success));
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawsIn(f.bar.statusLabel(), Palette::success); }, 2000));

    // Going: the confirmation and a dismissed error stay while they fade, then leave.
    f.state->setLastError(QStringLiteral("Kaydedilemedi."));
    // The error must be fully drawn before it is dismissed, so that the fade out starts from a
    // visible banner.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawsIn(f.bar.errorLabel(), Palette::danger); }, 2000));
    // The confirmation's time runs out and the error is clicked away in the same turn. Both must
    // still show while they fade, and both must be gone within two seconds.
    f.harness.scheduler->advance(AppState::statusDuration);
    QTest::mouseClick(f.bar.errorLabel(), Qt::LeftButton);
    EXPECT_FALSE(f.state->lastError());
    EXPECT_TRUE(f.shows(f.bar.statusLabel()));
    EXPECT_TRUE(f.shows(f.bar.errorLabel()));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !f.shows(f.bar.statusLabel()) && !f.shows(f.bar.errorLabel()); }, 2000));
}
