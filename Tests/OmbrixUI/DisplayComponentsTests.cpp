/*
 * Checks the display widgets (empty-state view, icon tile, meta stat, error banner) by laying each
 * into a shown host, then reading back geometry, rendered pixels through the probe helpers, and
 * the callbacks they fire. Host puts one child into a margin-free vertical layout, either at its
 * natural height above a stretch or filling the whole host. breaksOnlyWordsWiderThanALine walks
 * the text layout of a SelectableText and reports any line break that falls inside a word short
 * enough to fit on one line. Tests that need animation open a probe::MotionOn scope; the others
 * see state changes take effect at once.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetricsF>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include "OmbrixTheme/AppButton.h"
#include "OmbrixTheme/BrandFont.h"
#include "OmbrixTheme/Motion.h"
#include "OmbrixTheme/Palette.h"
#include "OmbrixUI/ElidedLabel.h"
#include "OmbrixUI/EmptyStateView.h"
#include "OmbrixUI/ErrorBanner.h"
#include "OmbrixUI/IconTile.h"
#include "OmbrixUI/MetaStat.h"
#include "OmbrixUI/SelectableText.h"
#include "OmbrixUI/SymbolView.h"
#include "Support/WidgetProbe.h"

namespace {

// `widget` alone in a host of `size`, laid out and shown.
struct Host {
    // Declared before layout, so it already exists when the layout's initializer makes it the
    // parent. As parent it deletes the layout and the child the layout reparents into it, which is
    // why callers hand over children made with new and never delete them.
    QWidget widget;
    QVBoxLayout* layout = new QVBoxLayout(&widget);

    // With stretchBelow the stretch takes the spare height and the child keeps its size-hint
    // height at the top; without it the child is given the host's full height.
    Host(QWidget* child, QSize size, bool stretchBelow) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
        if (stretchBelow) layout->addStretch();
        widget.resize(size);
        widget.show();
        // Lets the layout and show events run so the geometry the tests read is the settled one.
        QApplication::processEvents();
    }
};

// Where the drawn text goes on to the next line inside a word, that word is wider than a line.
::testing::AssertionResult breaksOnlyWordsWiderThanALine(const SelectableText& text) {
    // Measures with the widget's font and the document's text width, so the check assumes the
    // document lays out text in that same font.
    const QFontMetricsF metrics(text.font());
    const qreal width = text.document()->textWidth();
    for (QTextBlock block = text.document()->firstBlock(); block.isValid(); block = block.next()) {
        const QString s = block.text();
        const QTextLayout* layout = block.layout();
        // Starts at the second line because only lines after the first begin at a break.
        for (int i = 1; i < layout->lineCount(); ++i) {
            const int at = layout->lineAt(i).textStart();
            // A whitespace character just before the line start means the break fell between
            // words, which is always allowed.
            if (s.at(at - 1).isSpace()) continue;
            // Widens [from, to) from the break point to the whitespace on either side, giving the
            // whole word the break went through.
            int from = at;
            int to = at;
            while (from > 0 && !s.at(from - 1).isSpace()) --from;
            while (to < s.size() && !s.at(to).isSpace()) ++to;
            const QString word = s.mid(from, to - from);
            // A word no wider than the line could have moved down whole, so cutting it is a
            // failure. For example, with a 200-pixel text width, a 150-pixel word split mid-way
            // fails, while a 260-pixel run may be cut.
            if (metrics.horizontalAdvance(word) <= width)
                return ::testing::AssertionFailure() << "“" << word.toStdString() << "” is cut after “"
                                                     << s.mid(from, at - from).toStdString() << "”";
        }
    }
    // Also reached when every block has a single line.
    return ::testing::AssertionSuccess();
}

}  // namespace

// Four cases cross a title being present with an action being present; only the first may produce
// a button.
TEST(EmptyStateView, ButtonOnlyWithBothTitleAndAction) {
    struct Case {
        std::optional<QString> title;
        bool withAction;
        bool button;
        const char* note;
    };
    const Case cases[] = {
        {QStringLiteral("Kayıt ekle"), true, true, "title and action"},
        {QStringLiteral("Kayıt ekle"), false, false, "title without action"},
        {std::nullopt, true, false, "action without title"},
        {std::nullopt, false, false, "neither"},
    };
    for (const Case& c : cases) {
        int runs = 0;
        std::function<void()> action;
        // Without an action, the std::function stays empty and is passed as such.
        if (c.withAction) action = [&runs] { ++runs; };
        EmptyStateView view(QStringLiteral("tray"), QStringLiteral("Kayıt yok"),
                            QStringLiteral("Bu grup boş."), c.title, action);
        EXPECT_EQ(view.actionButton() != nullptr, c.button) << c.note;
        if (view.actionButton()) {
            // The title is dereferenced only inside this branch, and the table gives a button only
            // to a case that has a title.
            EXPECT_EQ(view.actionButton()->text(), *c.title) << c.note;
            EXPECT_EQ(view.actionButton()->variant(), ButtonVariant::secondary) << c.note;
            EXPECT_TRUE(view.actionButton()->isSmall()) << c.note;
            // Exactly one run shows the click calls the given action once and only once.
            view.actionButton()->click();
            EXPECT_EQ(runs, 1) << c.note;
        }
    }
}

// The trailing bool of the constructor chooses whether the view fills the height it is given.
TEST(EmptyStateView, FillsTheHeightOnlyWhenAsked) {
    auto* natural = new EmptyStateView(QStringLiteral("tray"), QStringLiteral("Kayıt yok"),
                                       QStringLiteral("Bu grup boş."), std::nullopt, {}, false);
    // With the stretch below, the view is free to stay at its natural height, which must stay
    // under 250 of the 600 pixels, while it still spans the full 500-pixel width.
    Host a(natural, {500, 600}, true);
    EXPECT_EQ(natural->width(), 500);
    EXPECT_LT(natural->height(), 250);

    auto* filling = new EmptyStateView(QStringLiteral("tray"), QStringLiteral("Kayıt yok"),
                                       QStringLiteral("Bu grup boş."), std::nullopt, {}, true);
    // No stretch here, so the host offers all 600 pixels and the filling view must take them.
    Host b(filling, {500, 600}, false);
    EXPECT_EQ(filling->height(), 600);
    // The content stays centred: the title sits in the middle third.
    const int titleY = filling->titleLabel()->geometry().center().y();
    // 200 and 400 bound the middle third of the 600-pixel height.
    EXPECT_GT(titleY, 200);
    EXPECT_LT(titleY, 400);
}

// A message far longer than 280 pixels must wrap into a column at most 280 wide and stay centred.
TEST(EmptyStateView, LongMessageWrapsWithin280) {
    const QString message = QStringLiteral(
        "Var olan bir .kdbx dosyasını aç ya da sıfırdan yeni bir kasa oluştur; parolan bu cihazdan hiç "
        "çıkmaz "
        "ve her kayıt yerel olarak şifrelenir.");
    auto* view =
        new EmptyStateView(QStringLiteral("lock.doc"), QStringLiteral("Henüz bir kasa yok"), message);
    Host host(view, {600, 500}, true);
    const QRect messageRect = view->messageLabel()->geometry();
    EXPECT_LE(messageRect.width(), 280);
    // 300 is half of the 600-pixel host width, with one pixel allowed for rounding.
    EXPECT_NEAR(messageRect.center().x(), 300, 1);
    // More than two font heights tall means the text took at least three lines rather than being
    // clipped to one.
    EXPECT_GT(messageRect.height(), 2 * view->messageLabel()->fontMetrics().height());
    EXPECT_EQ(view->messageLabel()->text(), message);
}

// A given tint always wins; without one the tint comes from the id, so 0 and 8 map to fixed
// palette colours.
TEST(IconTile, TintIsTheGivenOneElseTheIconNumbers) {
    struct Case {
        std::int64_t id;
        std::optional<QColor> tint;
        QColor expected;
        const char* note;
    };
    const Case cases[] = {
        {0, std::nullopt, Palette::accent, "0 without tint"},
        {8, std::nullopt, Palette::success, "unnamed 8 still has its tint"},
        {1, Palette::textSoft, Palette::textSoft, "given tint wins"},
        {0, Palette::danger, Palette::danger, "given tint wins over 0"},
    };
    for (const Case& c : cases) {
        IconTile tile(c.id, 30, c.tint);
        EXPECT_EQ(tile.size(), QSize(30, 30)) << c.note;
        EXPECT_EQ(IconTile::effectiveTint(c.id, c.tint), c.expected) << c.note;
        // Rendered over the surface colour so the semi-transparent fill can be compared with a
        // blend over that same colour.
        const QImage image = probe::render(tile, Palette::surface);
        // The rounded square at 0.15 of the tint; the symbol in the tint itself.
        EXPECT_TRUE(probe::colorNear(probe::pixel(image, 15, 2),
                                     probe::over(withOpacity(c.expected, 0.15), Palette::surface)))
            << c.note;
        // The corner pixel falls outside the rounded square and shows the bare surface.
        EXPECT_TRUE(probe::colorNear(probe::pixel(image, 0, 0), Palette::surface)) << c.note;
        EXPECT_TRUE(probe::containsColor(image, QRect(8, 8, 14, 14), c.expected, 12)) << c.note;
    }
}

// The first stat sits beside a stretch, so a width of at least 130 comes from the stat itself and
// not from the layout handing it spare room.
TEST(MetaStat, KeepsItsWidthAndCutsALongValue) {
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    row->setContentsMargins(0, 0, 0, 0);
    auto* shortStat = new MetaStat(QStringLiteral("Oluşturuldu"), QStringLiteral("1"));
    row->addWidget(shortStat);
    row->addStretch();
    host.resize(400, 60);
    host.show();
    QApplication::processEvents();
    EXPECT_GE(shortStat->width(), 130);
    EXPECT_EQ(shortStat->valueLabel()->font(), BrandFont::secondary());
    EXPECT_EQ(shortStat->valueLabel()->color(), Palette::textSoft);

    // An 80-character value in a 130-wide stat cannot fit and must be elided.
    MetaStat longStat(QStringLiteral("Değiştirildi"), QString(80, QLatin1Char('x')));
    // Events run before and after show so the resize is applied before the elision is read.
    longStat.resize(130, longStat.sizeHint().height());
    QApplication::processEvents();
    longStat.show();
    QApplication::processEvents();
    EXPECT_TRUE(longStat.valueLabel()->isElided());
    // An elided value keeps its one-line size-hint height instead of wrapping onto more lines.
    EXPECT_EQ(longStat.valueLabel()->height(), longStat.valueLabel()->sizeHint().height());
}

// Without a dismiss action there is no close button at all; with one, clicking it runs the action
// and leaves the banner shown, since hiding goes through setPresent.
TEST(ErrorBanner, CloseButtonOnlyWithADismissActionAndItNeverHidesTheBanner) {
    ErrorBanner plain(QStringLiteral("Parola ya da anahtar dosyası hatalı."));
    EXPECT_EQ(plain.dismissButton(), nullptr);

    int dismissed = 0;
    auto* banner = new ErrorBanner(QStringLiteral("Parola ya da anahtar dosyası hatalı."),
                                   [&dismissed] { ++dismissed; });
    Host host(banner, {360, 200}, true);
    ASSERT_NE(banner->dismissButton(), nullptr);
    EXPECT_EQ(banner->dismissButton()->symbol(), QStringLiteral("xmark"));
    QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(banner->isVisible());

    // No MotionOn scope is open here, so setPresent hides and shows the banner at once rather than
    // animating.
    banner->setPresent(false);
    EXPECT_FALSE(banner->isVisible());
    banner->setPresent(true);
    EXPECT_TRUE(banner->isVisible());
}

TEST(ErrorBanner, LongMessageWrapsBesideIconAndButton) {
    const QString message = QStringLiteral(
        "Veritabanı dosyası okunamadı: başlık bozuk ya da dosya bir KDBX dosyası değil. Başka bir dosya "
        "seçip "
        "yeniden dene.");
    // An empty action is still an action, so the dismiss button exists for the geometry checks.
    auto* banner = new ErrorBanner(message, [] {});
    Host host(banner, {320, 300}, true);
    auto* label = banner->messageLabel();
    // Taller than two text lines at 320 pixels wide, so the message wrapped.
    EXPECT_GT(label->height(), 2 * label->fontMetrics().height());
    EXPECT_LT(label->geometry().right(), banner->dismissButton()->geometry().left());
    // The label must start at least 12 + 12 + 8 = 32 pixels from the left edge and sit 12 pixels
    // from the top.
    EXPECT_GE(label->geometry().left(), 12 + 12 + 8);
    EXPECT_EQ(label->geometry().top(), 12);
    // Tinted fill inside, and its border at the edge.
    const QImage image = probe::render(*banner, Palette::surface);
    // Four pixels in at mid-height lies inside the fill, which is the danger colour at 0.12 over
    // the surface.
    EXPECT_TRUE(probe::colorNear(probe::pixel(image, 4, banner->height() / 2),
                                 probe::over(withOpacity(Palette::danger, 0.12), Palette::surface)));
    // The edge pixel is the border: danger at 0.35 drawn over that fill.
    EXPECT_TRUE(
        probe::colorNear(probe::pixel(image, 0, banner->height() / 2),
                         probe::over(withOpacity(Palette::danger, 0.35),
                                     probe::over(withOpacity(Palette::danger, 0.12), Palette::surface))));
}

// A path or a key with no blank in it is wider than the banner: it goes on over as many lines as
// it needs, every letter of it drawn, as when the banner is wide enough for one line.
TEST(ErrorBanner, AWordWiderThanTheBannerWrapsWhole) {
    // The first two messages hold a run with no blank that is wider than the banner; the third has
    // only long words that each still fit, so none of its words may be cut.
    const struct {
        QString message;
        const char* note;
    } cases[] = {
        {QStringLiteral("Değişiklikler şurada bekliyor: /home/kullanıcı/") + QString(60, QChar(u'ç')) +
             QStringLiteral("/Parolalar/kasa (kaydedilmemiş değişiklikler).kdbx. Kilidi açınca gelirler."),
         "a path with a long folder name"},
        {QStringLiteral("Anahtar: ") + QString(90, QChar(u'e')) + QStringLiteral(" okunamadı."),
         "a run with no break at all"},
        {QStringLiteral("Değişiklikler kaydedilemediklerinden şimdilik bellekte duruyorlar; yer açılınca "
                        "kaydedilebilirler, dosyalarınızdakiler de değişmeden kalır."),
         "long words that each fit on a line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        // Builds a banner at the given width, checks its bounds and breaks, and returns how many
        // pixels of the rendered label differ from the surface. The render happens in the return
        // expression, before host goes out of scope and deletes the banner.
        const auto ink = [&](int width) {
            auto* banner = new ErrorBanner(c.message);
            Host host(banner, {width, 600}, true);
            auto* label = banner->messageLabel();
            EXPECT_LE(banner->width(), width);
            // The label's right edge must leave the banner's 12-pixel padding free.
            EXPECT_LE(label->geometry().right(), banner->width() - 12) << "inside the banner's padding";
            EXPECT_TRUE(breaksOnlyWordsWiderThanALine(*label));
            return probe::inkPixels(probe::render(*label, Palette::surface), Palette::surface);
        };
        // At 3000 pixels every message is expected to fit, so this count is the ink of the full
        // text.
        const int whole = ink(3000);
        const int narrow = ink(320);
        ASSERT_GT(whole, 0);
        // The narrow render may differ by 5 percent at most. For example, a whole count of 10000
        // needs a narrow count between 9500 and 10500; a clipped word would drop far more ink than
        // that.
        EXPECT_NEAR(narrow, whole, whole * 0.05) << "drawn at 320 pixels: " << narrow << ", whole: " << whole;
    }
    // Wrapping must not change the stored text: message() returns exactly the string passed in.
    EXPECT_EQ(ErrorBanner(cases[0].message).message(), cases[0].message) << "the message as it was given";
}

// With motion on, hiding and showing animate through a graphics effect that stays on the banner
// only while the animation runs.
TEST(ErrorBanner, SlidesInAndOutWhenMotionIsOn) {
    auto* banner = new ErrorBanner(QStringLiteral("Dosya kaydedilemedi."));
    Host host(banner, {360, 200}, true);
    probe::MotionOn motion;
    banner->setPresent(false);
    // The banner is still visible after setPresent(false) because it is sliding out.
    EXPECT_TRUE(banner->isVisible());  // still on its way out
    EXPECT_NE(banner->graphicsEffect(), nullptr);
    // Waits up to 3000 ms for the slide-out to end with the banner hidden and its effect removed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return banner->isHidden(); }, 3000));
    EXPECT_EQ(banner->graphicsEffect(), nullptr);

    banner->setPresent(true);
    // Showing makes the banner visible at once, before the slide-in has finished.
    EXPECT_TRUE(banner->isVisible());
    // Once the effect is dropped, the slide-in is over and the banner must still be visible and
    // present.
    EXPECT_TRUE(QTest::qWaitFor([&] { return banner->graphicsEffect() == nullptr; }, 3000));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->isPresent());
}
