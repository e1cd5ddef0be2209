/*
 * Checks the entry detail page in two layers. Static rules are called directly: mask lengths,
 * custom-field order, which history versions show, and the group name. The page tests use
 * DetailFixture's open, select and makePane to put a database in the state, pick entries and build
 * the pane, then check the header, the reveal state, copying through the state and clipboard,
 * which sections appear, the auto-type and history cards, layout, and that hidden secrets leave no
 * copy in memory. Secret values are compared with == inside EXPECT_TRUE so a failure never prints
 * them.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include <malloc.h>

#include <chrono>
#include <string_view>

#include "EntryDetailFixture.h"
#include "OmbrixTheme/AppButton.h"
#include "OmbrixTheme/Card.h"
#include "OmbrixTheme/IconButton.h"
#include "OmbrixTheme/Palette.h"
#include "OmbrixUI/Badge.h"
#include "OmbrixUI/BrandDate.h"
#include "OmbrixUI/CopyButton.h"
#include "OmbrixUI/ElidedLabel.h"
#include "OmbrixUI/EntryDetailCards.h"
#include "OmbrixUI/EntryDetailView.h"
#include "OmbrixUI/FieldRow.h"
#include "OmbrixUI/MetaStat.h"
#include "OmbrixUI/SectionHeader.h"
#include "OmbrixUI/SelectableText.h"
#include "OmbrixUI/StrengthMeter.h"
#include "Support/FreedBlocks.h"
#include "Support/ProcessMemory.h"
#include "Support/WidgetProbe.h"

using namespace std::chrono_literals;
using detailtest::DetailFixture;

namespace {

// A run of n U+2022 bullet characters, the form every mask takes.
QString bullets(int n) {
    return QString(n, QChar(0x2022));
}

// Takes the entry by value and returns the changed copy, so fakes::entry(...) can be wrapped in
// place.
KdbxEntry withPassword(KdbxEntry e, const std::string& password) {
    e.password = SecureString(password);
    return e;
}

std::vector<std::string> names(std::initializer_list<const char*> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

// isVisibleTo answers relative to the pane, so it depends only on the widget's own visibility
// flags up to the pane and not on whether anything is on screen.
bool shown(const QWidget* widget, const QWidget* top) {
    return widget->isVisibleTo(top);
}

}  // namespace

// ---- Rules without widgets ----

TEST(EntryDetailRules, MasksClampTheCharacterCount) {
    // The password mask stays within 8 to 32 bullets and a protected field's mask within 6 to 24;
    // between the bounds it has one bullet per character.
    struct Case {
        const char* value;
        int password;  // bullets for a hidden password
        int field;     // bullets for a hidden protected custom field
        const char* note;
    };
    // Traced through the bounds: 5 characters give 8 and 6, 30 give 30 and 24, and 50 give 32 and
    // 24.
    const Case cases[] = {
        {"", 8, 6, "empty"},
        {"abcd", 8, 6, "four"},
        {"abcde", 8, 6, "five"},
        {"abcdefghij", 10, 10, "ten"},
        {"abcdefghijklmnopqrst", 20, 20, "twenty"},
        {"abcdefghijklmnopqrstuvwxyzabcd", 30, 24, "thirty"},
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx", 32, 24, "fifty"},
        // Nine user-perceived characters: e with a combining acute accent, a flag, a family.
        {"e\xcc\x81\xf0\x9f\x87\xb9\xf0\x9f\x87\xb7\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9"
         "abcdef",
         9, 9, "graphemes"},
    };
    for (const Case& c : cases) {
        // The grapheme case yields nine bullets from many more bytes and UTF-16 units, so the
        // count is of user-perceived characters.
        const QString value = QString::fromUtf8(c.value);
        EXPECT_EQ(EntryDetailView::passwordMask(value), bullets(c.password)) << c.note;
        EXPECT_EQ(CustomFieldsCard::mask(value), bullets(c.field)) << c.note;
    }
}

// Names sort by Unicode scalar value after canonical composition, with no case folding and no
// locale, so every ASCII capital comes before every lower-case letter.
TEST(EntryDetailRules, CustomFieldsInScalarOrderAfterComposition) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> expected;
        const char* note;
    };
    // In the last case ü is U+00FC and İ is U+0130, so "ülke" sorts before "İsim".
    const Case cases[] = {
        {names({"beta", "Alpha", "alpha"}), names({"Alpha", "alpha", "beta"}), "case-sensitive"},
        {names({"alpha", "Zeta"}), names({"Zeta", "alpha"}), "upper case first"},
        {names({"pin", "PIN"}), names({"PIN", "pin"}), "not locale-aware"},
        // "e" + U+0301 composes to U+00E9 and so sorts after "f"; the two spellings stay two fields.
        {names({"\xc3\xa9", "f", "e\xcc\x81"}), names({"f", "e\xcc\x81", "\xc3\xa9"}),
         "canonical composition"},
        {names({"İsim", "Ad", "ülke"}), names({"Ad", "ülke", "İsim"}), "Turkish letters by scalar value"},
    };
    for (const Case& c : cases) {
        std::map<std::string, KdbxFieldValue> fields;
        // A std::map keeps one value per name, so repeated names in a case would merge into one
        // field.
        for (const std::string& name : c.names) fields[name] = "x";
        EXPECT_EQ(CustomFieldsCard::orderedNames(fields), c.expected) << c.note;
    }
}

// shownVersions returns history indices newest first, at most six of them: a count of 9 gives
// indices 8 down to 3.
TEST(EntryDetailRules, HistoryShowsTheNewestSixNewestFirst) {
    struct Case {
        std::size_t count;
        std::vector<std::size_t> expected;
    };
    const Case cases[] = {
        {0, {}}, {1, {0}}, {3, {2, 1, 0}}, {6, {5, 4, 3, 2, 1, 0}}, {9, {8, 7, 6, 5, 4, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(HistoryCard::shownVersions(c.count), c.expected) << c.count;
}

// The name is that of the group holding the entry directly, not its top group: the deep entry
// gives "Posta" and not "İş".
TEST(EntryDetailRules, GroupNameIsTheImmediateHolder) {
    KdbxEntry top = fakes::entry("Kök kaydı");
    KdbxEntry deep = fakes::entry("Derin kayıt");
    KdbxEntry unnamed = fakes::entry("Adsız grupta");
    KdbxGroup mail = fakes::group("Posta", {deep});
    KdbxGroup work = fakes::group("İş", {}, {mail});
    KdbxGroup blank = fakes::group("", {unnamed});
    const std::optional<KdbxDatabase> db = fakes::database(fakes::group("Kasa", {top}, {work, blank}));
    struct Case {
        std::optional<KdbxDatabase> database;
        UUID id;
        const char* expected;
    };
    // With no database, or with an id found in no group, the fallback label comes back. A group
    // with an empty name yields the empty string, not the fallback.
    const Case cases[] = {
        {std::nullopt, top.id, "Kayıt"}, {db, top.id, "Kasa"}, {db, deep.id, "Posta"},
        {db, UUID::random(), "Kayıt"},   {db, unnamed.id, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EntryDetailView::groupName(c.database, c.id), QString::fromUtf8(c.expected)) << c.expected;
}

// ---- The page ----

TEST_F(DetailFixture, HeaderTitleBadgesAndActionStates) {
    // past lies 30 days before the fixture's start time; future is a year ahead of the system
    // clock.
    const Timestamp past = fakes::startTime - 24h * 30;
    const Timestamp future =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + 24h * 365;
    struct Case {
        const char* note;
        std::function<void(KdbxEntry&)> setUp;
        const char* title;
        bool expired;
        bool autoTypeOff;
    };
    // An entry counts as expired only when its expires flag is set and its expiry time has passed;
    // either one alone is not enough.
    const Case cases[] = {
        {"plain", [](KdbxEntry&) {}, "Banka", false, false},
        {"no title", [](KdbxEntry& e) { e.title.clear(); }, "Adsız kayıt", false, false},
        {"expired",
         [&](KdbxEntry& e) {
             e.expires = true;
             e.expiryTime = past;
         },
         "Banka", true, false},
        {"expiry passed but not expiring", [&](KdbxEntry& e) { e.expiryTime = past; }, "Banka", false, false},
        {"expires later",
         [&](KdbxEntry& e) {
             e.expires = true;
             e.expiryTime = future;
         },
         "Banka", false, false},
        {"auto-type off", [](KdbxEntry& e) { e.autoTypeEnabled = false; }, "Banka", false, true},
        {"both",
         [&](KdbxEntry& e) {
             e.expires = true;
             e.expiryTime = past;
             e.autoTypeEnabled = false;
         },
         "Banka", true, true},
    };
    for (const Case& c : cases) {
        KdbxEntry e = fakes::entry("Banka", "ayse");
        c.setUp(e);
        // Each case opens its own database and builds its own pane, so no state carries over
        // between cases.
        open(fakes::group("Kasa", {}, {fakes::group("Finans", {e})}));
        select({e.id});
        auto pane = makePane();
        EntryDetailView* view = pane->detailView();
        ASSERT_NE(view, nullptr) << c.note;
        EXPECT_EQ(view->titleText()->text(), QString::fromUtf8(c.title)) << c.note;
        EXPECT_EQ(view->groupLabel()->text(), QStringLiteral("Finans")) << c.note;
        // The badge row shows exactly when it holds at least one badge.
        EXPECT_EQ(shown(view->badgeRow(), pane.get()), c.expired || c.autoTypeOff) << c.note;
        EXPECT_EQ(shown(view->expiredBadge(), pane.get()), c.expired) << c.note;
        EXPECT_EQ(shown(view->autoTypeOffBadge(), pane.get()), c.autoTypeOff) << c.note;
        if (c.expired && c.autoTypeOff) {
            EXPECT_LT(view->expiredBadge()->x(), view->autoTypeOffBadge()->x()) << "expired badge first";
        }
        // Turning auto-type off on the entry disables the action bar's auto-type button, while
        // both copy buttons stay enabled.
        EXPECT_EQ(view->autoTypeButton()->isEnabled(), !c.autoTypeOff) << c.note;
        EXPECT_TRUE(view->copyUsernameButton()->isEnabled()) << c.note;
        EXPECT_TRUE(view->copyPasswordButton()->isEnabled()) << c.note;
    }
}

// An entry with only a title has no user name, so that copy is disabled and shows the dash
// placeholder; the password part keeps working even though it is empty.
TEST_F(DetailFixture, EmptyUserNameAndPasswordStillCopyTheirParts) {
    KdbxEntry e = fakes::entry("Yalnız başlık");
    open(fakes::group("Kasa", {e}));
    select({e.id});
    auto pane = makePane();
    EntryDetailView* view = pane->detailView();
    ASSERT_NE(view, nullptr);

    EXPECT_FALSE(view->copyUsernameButton()->isEnabled());
    EXPECT_EQ(view->usernameRow()->valueText()->text(), QStringLiteral("—"));
    EXPECT_FALSE(shown(view->usernameCopyButton(), pane.get()));
    // An empty password still shows the 8-bullet minimum, so the mask gives away nothing about its
    // length.
    EXPECT_EQ(view->displayedPassword(), bullets(8));
    EXPECT_TRUE(view->copyPasswordButton()->isEnabled());
    EXPECT_TRUE(shown(view->passwordCopyButton(), pane.get()));
    EXPECT_TRUE(shown(view->strengthMeter(), pane.get()));

    // Copying the empty password still goes through as a secret copy with its status message.
    QTest::mouseClick(view->passwordCopyButton(), Qt::LeftButton);
    EXPECT_EQ(clipboardText(), QString());
    EXPECT_TRUE(clipboardIsSecret());
    EXPECT_EQ(state->statusMessage(), QStringLiteral("Parola kopyalandı"));

    // Revealing the empty password shows the empty string, not a placeholder.
    view->passwordRevealButton()->click();
    EXPECT_EQ(view->displayedPassword(), QString());
}

TEST_F(DetailFixture, PasswordStaysMaskedUntilRevealedAndTheMaskHidesTheLength) {
    struct Case {
        std::string password;
        int bullets;
    };
    // The three lengths land below, inside and above the 8 to 32 clamp.
    const Case cases[] = {{"abcde", 8}, {std::string(20, 'k'), 20}, {std::string(50, 'k'), 32}};
    for (const Case& c : cases) {
        KdbxEntry e = withPassword(fakes::entry("Site", "ayse"), c.password);
        open(fakes::group("Kasa", {e}));
        select({e.id});
        auto pane = makePane();
        EntryDetailView* view = pane->detailView();
        ASSERT_NE(view, nullptr);
        // Never print the password itself, also not here.
        EXPECT_TRUE(view->displayedPassword() == bullets(c.bullets)) << c.bullets << " bullets expected";
        EXPECT_EQ(view->passwordRevealButton()->symbol(), QStringLiteral("eye"));
        EXPECT_EQ(view->passwordRevealButton()->toolTip(), QStringLiteral("Göster"));
        // The strength meter rates the real password, so its length is the password's length even
        // while the mask shows another count.
        EXPECT_EQ(view->strengthMeter()->length(), std::int64_t(c.password.size()));

        QTest::mouseClick(view->passwordRevealButton(), Qt::LeftButton);
        EXPECT_TRUE(view->isPasswordRevealed());
        EXPECT_TRUE(view->displayedPassword() == QString::fromStdString(c.password)) << "revealed";
        EXPECT_EQ(view->passwordRevealButton()->symbol(), QStringLiteral("eye.slash"));
        EXPECT_EQ(view->passwordRevealButton()->toolTip(), QStringLiteral("Gizle"));

        // A plain click() toggles back to hidden, with the mask length unchanged.
        view->passwordRevealButton()->click();
        EXPECT_TRUE(view->displayedPassword() == bullets(c.bullets)) << "hidden again";
    }
}

// Looking at an entry whose secrets stay hidden leaves no readable copy of them behind: no block
// freed meanwhile holds a piece of the password, of the lower-case form its rating works on, or
// of a protected field, and once the database is locked no copy stands anywhere in memory. The
// values are literals, so the needles live in read-only memory and never count themselves.
TEST_F(DetailFixture, AnEntryShownWithItsSecretsHiddenLeavesNoCopyOfThem) {
    // The check relies on watching the allocator's free, so it cannot run when a sanitizer's
    // allocator replaces it.
    if (!freedblocks::available()) GTEST_SKIP() << "a sanitizer's allocator stands in front of free";
    static constexpr char password[] = "Kedi-Balkon-Yagmur-7791-Mavi-Kalem-Uzun-Gece-Sonu";
    static constexpr char lowered[] = "kedi-balkon-yagmur-7791-mavi-kalem-uzun-gece-sonu";
    static constexpr char16_t password16[] = u"Kedi-Balkon-Yagmur-7791-Mavi-Kalem-Uzun-Gece-Sonu";
    static constexpr char16_t lowered16[] = u"kedi-balkon-yagmur-7791-mavi-kalem-uzun-gece-sonu";
    static constexpr char field[] = "Alan-Degeri-Gizli-Kuzey-Yildizi-0042-Son-Kapi-Anahtari";
    static constexpr char16_t field16[] = u"Alan-Degeri-Gizli-Kuzey-Yildizi-0042-Son-Kapi-Anahtari";
    // A view over the literal's bytes without its terminator: for the char16_t strings this is two
    // bytes per character.
    const auto bytes = [](const auto& literal) {
        return std::string_view(reinterpret_cast<const char*>(literal), sizeof literal - sizeof literal[0]);
    };
    struct Form {
        std::string_view bytes;
        // The needles are 16-byte pieces taken at every offset where a character may start; first
        // and count remember which range of needles belongs to each form.
        std::size_t step;  // where a character may start
        const char* note;
        std::size_t first = 0;
        std::size_t count = 0;
    };
    Form forms[] = {
        {bytes(password), 1, "the password, UTF-8"},          {bytes(password16), 2, "the password, UTF-16"},
        {bytes(lowered), 1, "its lower case, UTF-8"},         {bytes(lowered16), 2, "its lower case, UTF-16"},
        {bytes(field), 1, "the protected field, UTF-8"},      {bytes(field16), 2, "the protected field, UTF-16"},
    };
    std::vector<std::string_view> needles;
    for (Form& form : forms) {
        const std::vector<std::string_view> pieces = freedblocks::pieces(form.bytes, 16, form.step);
        form.first = needles.size();
        form.count = pieces.size();
        needles.insert(needles.end(), pieces.begin(), pieces.end());
    }

    KdbxEntry e = fakes::entry("Site", "ayse");
    e.password = SecureString(std::string_view(password));
    e.customFields = {{"Kapı", KdbxFieldValue::secret(field)}};
    e.protectedCustomFields = {"Kapı"};
    open(fakes::group("Kasa", {e}));
    {
        // The watch is open only while the entry is shown and torn down, so its hit counts cover
        // blocks freed in that span.
        const freedblocks::Watch watch(needles);
        select({e.id});
        auto pane = makePane();
        ASSERT_NE(pane->detailView(), nullptr);
        ASSERT_EQ(pane->detailView()->customFieldsCard()->rows().size(), 1u);
        EXPECT_FALSE(pane->detailView()->isPasswordRevealed());
        // 49 is the password's length, proving it was rated, and so its lower-case form was made,
        // while the watch was open.
        EXPECT_EQ(pane->detailView()->strengthMeter()->length(), 49) << "rated";
        // The pane goes away and the database is locked while still being watched; processEvents
        // lets deferred work and deletions run before the hits are counted.
        pane.reset();
        state->lock();
        QApplication::processEvents();
        for (const Form& form : forms) {
            std::size_t hits = 0;
            // Adds up the hits for this form's own needle range only.
            for (std::size_t i = form.first; i < form.first + form.count; ++i) hits += watch.hits(i);
            EXPECT_EQ(hits, 0u) << form.note << ": pieces in freed blocks";
        }
    }
    // Asks the allocator to hand free memory back to the system before the whole-memory scan.
    malloc_trim(0);
    // Past the first 16 bytes, which the allocator writes over in a freed block.
    for (const Form& form : forms)
        EXPECT_EQ(processmemory::countInWritableMemory(form.bytes.substr(16)), 0u) << form.note;
}

TEST_F(DetailFixture, RevealSurvivesRepublishingAndResetsForAnotherEntry) {
    KdbxEntry a = withPassword(fakes::entry("A", "ayse"), "birinci-parola");
    // Kod and PIN are protected and Soru is not, so only two rows get an eye.
    a.customFields = {{"PIN", "4821"}, {"Soru", "Kedi"}, {"Kod", "99"}};
    a.protectedCustomFields = {"PIN", "Kod"};
    KdbxEntry b = withPassword(fakes::entry("B", "mehmet"), "ikinci-parola");
    b.customFields = {{"PIN", "1234"}};
    b.protectedCustomFields = {"PIN"};
    open(fakes::group("Kasa", {a, b}));
    select({a.id});
    auto pane = makePane();
    EntryDetailView* view = pane->detailView();
    ASSERT_NE(view, nullptr);

    view->passwordRevealButton()->click();
    const auto& rows = view->customFieldsCard()->rows();
    ASSERT_EQ(rows.size(), 3u);
    // The rows come in scalar order: Kod, then PIN, then Soru.
    EXPECT_EQ(rows[0].name, "Kod");
    EXPECT_EQ(rows[1].name, "PIN");
    EXPECT_EQ(rows[2].name, "Soru");
    EXPECT_EQ(rows[2].reveal, nullptr) << "an unprotected field has no eye";
    QTest::mouseClick(rows[1].reveal, Qt::LeftButton);
    EXPECT_EQ(rows[1].field->value(), QStringLiteral("4821"));
    EXPECT_EQ(rows[0].field->value(), bullets(6)) << "the other protected field stays hidden";
    EXPECT_EQ(rows[1].reveal->symbol(), QStringLiteral("eye.slash"));

    // A copy stamps the access time and republishes the entry: the same page shows it, and the
    // reveals stay.
    const QString before = view->timestamps()->items()[2]->value();
    // The clock is moved on so that the access time the copy stamps is shown differently from the
    // one before.
    h.tick(2h);
    QTest::mouseClick(view->copyPasswordButton(), Qt::LeftButton);
    // After republishing, the pane keeps the same page object, and both the password reveal and
    // the revealed PIN stay.
    EXPECT_EQ(pane->detailView(), view);
    EXPECT_NE(view->timestamps()->items()[2]->value(), before);
    EXPECT_TRUE(view->isPasswordRevealed());
    EXPECT_EQ(view->revealedCustomFields(), std::set<std::string>{"PIN"});

    // Showing another entry on the same page resets every reveal. Entry B's 13-character password
    // shows 13 bullets.
    select({b.id});
    ASSERT_EQ(pane->detailView(), view);
    EXPECT_FALSE(view->isPasswordRevealed());
    EXPECT_TRUE(view->displayedPassword() == bullets(13)) << "entry B hidden";
    EXPECT_TRUE(view->revealedCustomFields().empty());
    EXPECT_EQ(view->customFieldsCard()->rows()[0].field->value(), bullets(6));

    // Coming back to A does not restore its earlier reveal; its 14-character password shows 14
    // bullets.
    select({a.id});
    EXPECT_FALSE(view->isPasswordRevealed());
    EXPECT_TRUE(view->displayedPassword() == bullets(14)) << "entry A hidden on return";

    // Another content in between drops the page: the next one starts hidden too.
    view->passwordRevealButton()->click();
    // A multiple selection replaces the page, so when A is selected again it starts hidden even
    // though it had been revealed just before.
    select({a.id, b.id});
    select({a.id});
    ASSERT_NE(pane->detailView(), nullptr);
    EXPECT_FALSE(pane->detailView()->isPasswordRevealed());
}

TEST_F(DetailFixture, CopyActionsGoThroughTheStateAndStartTheCountdown) {
    KdbxEntry e = withPassword(fakes::entry("Banka", "ayse.yilmaz", "banka.example.com"), "s3cret-parola");
    open(fakes::group("Kasa", {e}));
    select({e.id});
    auto pane = makePane();
    EntryDetailView* view = pane->detailView();
    ASSERT_NE(view, nullptr);

    struct Case {
        const char* note;
        QAbstractButton* button;
        QString text;
        bool secret;
        const char* status;
    };
    // The action bar and the field rows copy the same two secrets. The address is a plain copy:
    // not secret, with no countdown, but with its own status.
    const Case cases[] = {
        {"action bar user name", view->copyUsernameButton(), "ayse.yilmaz", true, "Kullanıcı adı kopyalandı"},
        {"action bar password", view->copyPasswordButton(), "s3cret-parola", true, "Parola kopyalandı"},
        {"user-name row", view->usernameCopyButton(), "ayse.yilmaz", true, "Kullanıcı adı kopyalandı"},
        {"password row", view->passwordCopyButton(), "s3cret-parola", true, "Parola kopyalandı"},
        {"address", view->locationCard()->copyButton(), "banka.example.com", false, "Adres kopyalandı"},
    };
    for (const Case& c : cases) {
        // The status is cleared first, so each check sees the message set by this click.
        state->setStatusMessage(std::nullopt);
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_TRUE(clipboardText() == c.text) << c.note;
        EXPECT_EQ(clipboardIsSecret(), c.secret) << c.note;
        // A secret copy starts a 12-second countdown; a plain copy leaves it at 0.
        EXPECT_EQ(clipboard->secondsRemaining(), c.secret ? 12 : 0) << c.note;
        EXPECT_EQ(state->statusMessage(), QString::fromUtf8(c.status)) << c.note;
    }
    // The copy button shows the countdown while it confirms.
    QTest::mouseClick(view->copyPasswordButton(), Qt::LeftButton);
    // The button's text follows the clipboard's countdown, dropping from 12 to 11 when one second
    // is advanced.
    EXPECT_EQ(view->copyPasswordButton()->text(), QStringLiteral("12 sn"));
    clipboard->advanceOneSecond();
    EXPECT_EQ(view->copyPasswordButton()->text(), QStringLiteral("11 sn"));
}

TEST_F(DetailFixture, CustomFieldsCopyTheRealValueWithoutStatus) {
    KdbxEntry e = fakes::entry("Kart", "ayse");
    // The three names sort as Boş, Müşteri no, PIN. Both PIN and the empty Boş are protected.
    e.customFields = {{"PIN", "4821"}, {"Müşteri no", "123456789"}, {"Boş", ""}};
    e.protectedCustomFields = {"PIN", "Boş"};
    open(fakes::group("Kasa", {e}));
    select({e.id});
    auto pane = makePane();
    CustomFieldsCard* card = pane->detailView()->customFieldsCard();
    ASSERT_TRUE(shown(card, pane.get()));
    const auto& rows = card->rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "Boş");
    EXPECT_EQ(rows[1].name, "Müşteri no");
    EXPECT_EQ(rows[2].name, "PIN");

    state->setStatusMessage(std::nullopt);
    const Timestamp accessed = state->focusedEntry()->accessed;
    h.tick(1h);
    // Copying a protected field puts the real value, not its mask, on the clipboard as a secret
    // with the 12-second countdown.
    QTest::mouseClick(rows[2].copy, Qt::LeftButton);
    EXPECT_TRUE(clipboardText() == QStringLiteral("4821")) << "the value, not its mask";
    EXPECT_TRUE(clipboardIsSecret());
    EXPECT_EQ(clipboard->secondsRemaining(), 12);

    // A plain field copy stops the running countdown.
    QTest::mouseClick(rows[1].copy, Qt::LeftButton);
    EXPECT_EQ(clipboardText(), QStringLiteral("123456789"));
    EXPECT_FALSE(clipboardIsSecret());
    EXPECT_EQ(clipboard->secondsRemaining(), 0) << "a plain copy stops the countdown";
    // Custom-field copies set no status message and leave the access time where it was.
    EXPECT_EQ(state->statusMessage(), std::nullopt);
    EXPECT_EQ(state->focusedEntry()->accessed, accessed);

    // Hidden, an empty protected value still shows six bullets; revealed it shows the placeholder.
    EXPECT_EQ(rows[0].field->valueText()->text(), bullets(6));
    QTest::mouseClick(rows[0].reveal, Qt::LeftButton);
    EXPECT_EQ(rows[0].field->valueText()->text(), QStringLiteral("—"));
    EXPECT_EQ(rows[1].reveal, nullptr);
    EXPECT_EQ(rows[1].field->valueText()->text(), QStringLiteral("123456789"));
}

TEST_F(DetailFixture, SectionsAppearOnlyWithTheirContent) {
    // Each case says which section must show and how many timestamp items the page lists.
    struct Case {
        const char* note;
        std::function<void(KdbxEntry&)> setUp;
        bool location, address, tags, customFields, notes, history;
        int timestamps;
    };
    const Timestamp later = fakes::startTime + 24h;
    // Tags alone make the location card appear with the address row hidden. Notes made only of
    // spaces still count as notes. Only an expiry time with its flag set adds the fourth
    // timestamp.
    const Case cases[] = {
        {"bare", [](KdbxEntry&) {}, false, false, false, false, false, false, 3},
        {"address only", [](KdbxEntry& e) { e.url = "example.com"; }, true, true, false, false, false, false,
         3},
        {"tags only",
         [](KdbxEntry& e) {
             e.tags = {"iş", "kritik"};
         },
         true, false, true, false, false, false, 3},
        {"custom field",
         [](KdbxEntry& e) {
             e.customFields = {{"a", "b"}};
         },
         false, false, false, true, false, false, 3},
        {"notes of spaces", [](KdbxEntry& e) { e.notes = "   "; }, false, false, false, false, true, false,
         3},
        {"history", [](KdbxEntry& e) { e.historyItems = CowList<KdbxEntry>({fakes::entry("eski")}); }, false,
         false, false, false, false, true, 3},
        {"expiring",
         [&](KdbxEntry& e) {
             e.expires = true;
             e.expiryTime = later;
         },
         false, false, false, false, false, false, 4},
        {"expiry time without the flag", [&](KdbxEntry& e) { e.expiryTime = later; }, false, false, false,
         false, false, false, 3},
    };
    for (const Case& c : cases) {
        KdbxEntry e = fakes::entry("Kayıt");
        c.setUp(e);
        open(fakes::group("Kasa", {e}));
        select({e.id});
        auto pane = makePane();
        EntryDetailView* view = pane->detailView();
        ASSERT_NE(view, nullptr) << c.note;
        QWidget* top = pane.get();
        EXPECT_EQ(shown(view->locationCard(), top), c.location) << c.note;
        EXPECT_EQ(shown(view->locationCard()->addressRow(), top), c.address) << c.note;
        EXPECT_EQ(shown(view->locationCard()->tagsBlock(), top), c.tags) << c.note;
        EXPECT_EQ(shown(view->customFieldsCard(), top), c.customFields) << c.note;
        // The auto-type card appears for every entry, even a bare one.
        EXPECT_TRUE(shown(view->autoTypeCard(), top)) << c.note;
        EXPECT_EQ(shown(view->notesCard(), top), c.notes) << c.note;
        EXPECT_EQ(shown(view->historyCard(), top), c.history) << c.note;
        EXPECT_EQ(view->timestamps()->items().size(), c.timestamps) << c.note;
    }
}

TEST_F(DetailFixture, LocationCardListsTagsAndOpensTheAddress) {
    struct Case {
        const char* url;
        const char* opened;
    };
    const Case cases[] = {{"example.com/giris", "https://example.com/giris"},
                          {"ftp://dosyalar.example.com", "ftp://dosyalar.example.com"}};
    for (const Case& c : cases) {
        KdbxEntry e = fakes::entry("Site", "ayse", c.url);
        // A duplicated tag stays, with its place kept, as its own badge.
        e.tags = {"iş", "kritik", "iş"};
        open(fakes::group("Kasa", {e}));
        select({e.id});
        auto pane = makePane();
        LocationCard* card = pane->detailView()->locationCard();
        QStringList tags;
        for (Badge* badge : card->tagBadges()) tags << badge->text();
        EXPECT_EQ(tags, (QStringList{"iş", "kritik", "iş"}));
        EXPECT_EQ(card->addressRow()->value(), QString::fromUtf8(c.url));

        // The list of opened addresses is cleared so each case can expect exactly one.
        h.urls->opened.clear();
        h.tick(1h);
        QTest::mouseClick(card->openButton(), Qt::LeftButton);
        ASSERT_EQ(h.urls->opened.size(), 1u) << c.url;
        EXPECT_EQ(h.urls->opened[0].toString(), QString::fromUtf8(c.opened));
        EXPECT_EQ(state->focusedEntry()->accessed, *h.clock) << "opening stamps the access time";
    }
}

TEST_F(DetailFixture, AutoTypeCardShowsOwnOrDefaultSequenceAndFollowsThePreference) {
    KdbxEntry inherits = fakes::entry("Varsayılanlı");
    // One association has no sequence of its own and one has, so both line shapes are checked.
    inherits.autoTypeWindowAssociations = {{"*Firefox*", std::nullopt},
                                           {"Giriş — Banka", std::string("{PASSWORD}{ENTER}")}};
    KdbxEntry own = fakes::entry("Kendi dizisi");
    // An empty string still counts as the entry's own sequence, and then the card shows it as
    // empty.
    own.autoTypeSequence = "";
    KdbxGroup holder = fakes::group("Grup", {inherits, own});
    // A group default is typed, but the card shows the preference.
    holder.defaultAutoTypeSequence = "{USERNAME}{ENTER}";
    open(fakes::group("Kasa", {}, {holder}));
    h.preferences.setDefaultAutoTypeSequence(QStringLiteral("{USERNAME}{TAB}{PASSWORD}{ENTER}"));
    select({inherits.id});
    auto pane = makePane();
    AutoTypeCard* card = pane->detailView()->autoTypeCard();
    EXPECT_EQ(card->kindBadge()->text(), QStringLiteral("Varsayılan"));
    EXPECT_EQ(card->kindBadge()->tint(), Palette::textMuted);
    EXPECT_EQ(card->sequenceText()->text(), QStringLiteral("{USERNAME}{TAB}{PASSWORD}{ENTER}"));
    // An association without a sequence gives one line; one with a sequence gives a second line
    // starting with an arrow.
    const std::vector<QStringList> expected{{"*Firefox*"}, {"Giriş — Banka", "→ {PASSWORD}{ENTER}"}};
    EXPECT_EQ(card->associationLines(), expected);

    // Changing the preference updates the shown card without selecting the entry again.
    h.preferences.setDefaultAutoTypeSequence(QStringLiteral("{PASSWORD}"));
    EXPECT_EQ(card->sequenceText()->text(), QStringLiteral("{PASSWORD}"));

    select({own.id});
    // The same card object follows the new selection and switches to the own-sequence badge with
    // the success tint; with no associations, that block is hidden.
    EXPECT_EQ(card->kindBadge()->text(), QStringLiteral("Özel"));
    EXPECT_EQ(card->kindBadge()->tint(), Palette::success);
    EXPECT_EQ(card->sequenceText()->text(), QString());
    EXPECT_FALSE(shown(card->associationsBlock(), pane.get()));
}

TEST_F(DetailFixture, HistoryCardCountsAllVersionsAndListsTheNewestSix) {
    KdbxEntry e = fakes::entry("Güncel");
    std::vector<KdbxEntry> versions;
    // Version i is modified 10 - i days before the start, so version 9 is the newest. Version 8
    // has an empty title.
    for (int i = 1; i <= 9; ++i) {
        KdbxEntry v = fakes::entry(i == 8 ? "" : "Sürüm " + std::to_string(i));
        v.id = e.id;
        v.modified = fakes::startTime - 24h * (10 - i);
        versions.push_back(v);
    }
    e.historyItems = CowList<KdbxEntry>(versions);
    open(fakes::group("Kasa", {e}));
    select({e.id});
    auto pane = makePane();
    HistoryCard* card = pane->detailView()->historyCard();
    // The subtitle counts all nine versions even though only six rows show.
    EXPECT_EQ(card->header()->subtitle(), QStringLiteral("9 sürüm"));
    QStringList titles;
    for (HistoryRow* row : card->historyRows()) titles << row->title();
    // Newest first: 9, then the untitled 8 under the fallback title, then 7 down to 4.
    EXPECT_EQ(titles, (QStringList{"Sürüm 9", "Adsız", "Sürüm 7", "Sürüm 6", "Sürüm 5", "Sürüm 4"}));
    EXPECT_EQ(card->historyRows()[0]->date(), brandFormatted(versions[8].modified));
}

TEST_F(DetailFixture, HistoryCountIsGroupedInThousands) {
    KdbxEntry e = fakes::entry("Güncel");
    // 1200 copies of one entry are enough to need a thousands separator in the count.
    std::vector<KdbxEntry> versions(1200, fakes::entry("Eski"));
    for (KdbxEntry& v : versions) v.id = e.id;
    e.historyItems = CowList<KdbxEntry>(versions);
    open(fakes::group("Kasa", {e}));
    select({e.id});
    auto pane = makePane();
    // The count is written with a dot between thousands: 1200 shows as 1.200.
    EXPECT_EQ(pane->detailView()->historyCard()->header()->subtitle(), QStringLiteral("1.200 sürüm"));
}

// As the row narrows, the date gives way first: first it ends in an ellipsis while the title stays
// whole, and at 60 pixels the title is cut and the date is dropped.
TEST(EntryDetailHistoryRow, TheDateIsCutBeforeTheTitle) {
    HistoryRow row(QStringLiteral("Kurumsal e-posta hesabı"), QStringLiteral("12 Mar 2024, 09:05"));
    row.resize(row.sizeHint());
    EXPECT_EQ(row.displayedTitle(), row.title());
    EXPECT_EQ(row.displayedDate(), row.date());
    row.resize(row.sizeHint().width() - 30, row.height());
    EXPECT_EQ(row.displayedTitle(), row.title());
    EXPECT_TRUE(row.displayedDate().endsWith(QChar(0x2026)));
    row.resize(60, row.height());
    EXPECT_TRUE(row.displayedTitle().endsWith(QChar(0x2026)));
    EXPECT_EQ(row.displayedDate(), QString());
}

TEST_F(DetailFixture, EditAndAutoTypeGoThroughTheState) {
    KdbxEntry e = fakes::entry("Sunucu", "root");
    open(fakes::group("Kasa", {e}));
    select({e.id});
    auto pane = makePane();
    EntryDetailView* view = pane->detailView();
    EXPECT_EQ(view->editButton()->toolTip(), QStringLiteral("Düzenle (Ctrl+E)"));
    // Editing goes through the state as a route change to the editEntry route for this entry's id.
    QTest::mouseClick(view->editButton(), Qt::LeftButton);
    EXPECT_EQ(state->route(), std::optional<Route>(Route::editEntry(e.id)));

    // Auto-type records exactly one run, for this entry.
    QTest::mouseClick(view->autoTypeButton(), Qt::LeftButton);
    ASSERT_EQ(h.autoType->runs.size(), 1u);
    EXPECT_EQ(h.autoType->runs[0].entry.id, e.id);
}

// On a wide pane the content column stops at maximumContentWidth and sits at x 0 instead of being
// centred.
TEST_F(DetailFixture, ContentStopsAt720AtTheLeadingEdge) {
    KdbxEntry e = fakes::entry("Geniş sütun", "ayse", "example.com");
    open(fakes::group("Kasa", {e}));
    select({e.id});
    auto pane = makePane(1400, 900);
    QWidget* column = pane->detailView()->contentColumn();
    EXPECT_EQ(column->width(), EntryDetailView::maximumContentWidth);
    EXPECT_EQ(column->x(), 0);

    // At the pane's least width, both the column and its minimum size hint must fit within that
    // width.
    pane->resize(EntryDetailPane::minimumPaneWidth, 900);
    QApplication::processEvents();
    EXPECT_LE(column->width(), EntryDetailPane::minimumPaneWidth);
    EXPECT_LE(column->minimumSizeHint().width(), EntryDetailPane::minimumPaneWidth)
        << "nothing on the page needs more than the pane's least width";
}

// 80 note lines in a 500-pixel-high pane make the page longer than the pane, so the vertical bar
// must show. Here the pane exists before the selection that builds the page.
TEST_F(DetailFixture, LongPageScrollsWithTheSlimBar) {
    KdbxEntry entry = fakes::entry("Uzun notlar", "ayse", "https://ornek.com");
    for (int line = 0; line < 80; ++line) entry.notes += "Bir satır not\n";
    open(fakes::group("Kasa", {entry}));
    auto pane = makePane(420, 500);
    select({entry.id});
    QApplication::processEvents();
    EntryDetailView* view = pane->detailView();
    ASSERT_TRUE(view);
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_LE(bar->width(), 10);
    const QImage shot = pane->grab().toImage();
    // The bar's rectangle is mapped into the pane's coordinates so it can be read from the pane's
    // grabbed image.
    const QRect area(bar->mapTo(pane.get(), QPoint(0, 0)), bar->size());
    // No arrow button and no groove: the bar's ends show the page's surface, the handle its
    // own quiet colour.
    for (int y : {area.top(), area.bottom() - 4})
        for (int x = area.left(); x <= area.right(); ++x)
            EXPECT_TRUE(probe::colorNear(probe::pixel(shot, x, y), Palette::surface)) << x << "," << y;
    // Somewhere in the bar's area the handle's lineStrong colour must appear.
    EXPECT_TRUE(probe::containsColor(shot, area, Palette::lineStrong));
}
