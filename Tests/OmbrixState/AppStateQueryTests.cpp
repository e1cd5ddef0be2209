// The derived queries, the search over the open database and the entry actions.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>

#include "Support/AppStateFakes.h"

using namespace fakes;
using Column = EntrySort::Column;

namespace {

struct Opened {
    Harness h;
    std::unique_ptr<AppState> state;
    KdbxGroup root;
};

// Kök [Posta] / İş [Sunucu 10, Sunucu 2] / İş/Arşiv [Eski sunucu]; Ev [Modem]
std::unique_ptr<Opened> openSample() {
    auto o = std::make_unique<Opened>();
    KdbxGroup archive = group("Arşiv", {entry("Eski sunucu", "admin")});
    KdbxGroup work = group("İş", {entry("Sunucu 10", "root"), entry("Sunucu 2", "admin")}, {archive});
    KdbxGroup home = group("Ev", {entry("Modem", "admin", "192.168.1.1")});
    o->root = group("Kök", {entry("Posta", "ayse", "posta.example")}, {work, home});
    o->state = o->h.makeState();
    open(o->h, *o->state, database(o->root));
    return o;
}

UUID entryID(const AppState& state, const std::string& title) {
    UUID found;
    GroupTree::forEachEntry(state.database()->root, [&](const KdbxEntry& e) {
        if (e.title == title) found = e.id;
    });
    return found;
}

KdbxEntry stored(const AppState& state, const std::string& title) {
    return *GroupTree::entryWithID(state.database()->root, entryID(state, title));
}

}  // namespace

TEST(AppStateQueries, DatabaseNameFallsBackToTheFileName) {
    struct Case {
        std::optional<std::string> databaseName;  // none: no database open
        std::optional<QString> file;
        QString expected;
        const char* note;
    };
    const Case cases[] = {
        {"Aile", "kasa.kdbx", "Aile", "the database's own name"},
        {" Aile ", "kasa.kdbx", " Aile ", "shown untrimmed"},
        {" \t ", "kasa.kdbx", "kasa", "blank name"},
        {std::nullopt, "arşiv.yedek.kdbx", "arşiv.yedek", "only the last extension goes"},
        {std::nullopt, "uzantısız", "uzantısız", "no extension"},
        {std::nullopt, std::nullopt, "Ombrix", "nothing chosen"},
    };
    for (const Case& c : cases) {
        Harness h;
        const auto s = h.makeState();
        if (c.databaseName) {
            open(h, *s, database(group("Kök"), *c.databaseName), *c.file);
        } else if (c.file) {
            s->prepare(h.path(*c.file));
        }
        EXPECT_EQ(s->databaseName(), c.expected) << c.note;
    }
}

TEST(AppStateQueries, TheListShowsTheSelectedGroupOrTheSearchAcrossTheTree) {
    const auto o = openSample();
    AppState& s = *o->state;
    s.setSort({Column::manual, true});
    EXPECT_EQ(titles(s.visibleEntries()), std::vector<std::string>{"Posta"});  // the root: own entries only
    s.setSelectedGroupID(o->root.groups[0].id);
    EXPECT_EQ(titles(s.visibleEntries()), (std::vector<std::string>{"Sunucu 10", "Sunucu 2"}));
    s.setSort({Column::title, true});
    EXPECT_EQ(titles(s.visibleEntries()), (std::vector<std::string>{"Sunucu 2", "Sunucu 10"}));
    s.setSort({Column::manual, false});

    s.setSearchText(" \t ");
    EXPECT_FALSE(s.isSearching());
    EXPECT_EQ(s.visibleEntries().size(), 2u);

    s.setSearchText("  ADMIN  ");
    EXPECT_TRUE(s.isSearching());
    EXPECT_EQ(titles(s.visibleEntries()), (std::vector<std::string>{"Sunucu 2", "Eski sunucu", "Modem"}));
    s.setSearchText("sunucu admin");
    EXPECT_EQ(titles(s.visibleEntries()), (std::vector<std::string>{"Sunucu 2", "Eski sunucu"}));
    s.setSort({Column::title, false});
    EXPECT_EQ(titles(s.visibleEntries()), (std::vector<std::string>{"Sunucu 2", "Eski sunucu"}));

    s.clearSearch();
    s.setSelectedGroupID(UUID::random());  // a group that does not exist lists the root
    EXPECT_EQ(s.selectedGroup()->name, "Kök");
    EXPECT_EQ(titles(s.visibleEntries()), std::vector<std::string>{"Posta"});
}

TEST(AppStateQueries, FocusedAndSelectedEntries) {
    const auto o = openSample();
    AppState& s = *o->state;
    EXPECT_FALSE(s.focusedEntry());
    s.setSelectedEntryIDs({entryID(s, "Modem")});
    EXPECT_EQ(s.focusedEntry()->title, "Modem");
    s.setSelectedEntryIDs({entryID(s, "Modem"), entryID(s, "Posta"), UUID::random()});
    EXPECT_FALSE(s.focusedEntry());
    EXPECT_EQ(s.selectedEntries().size(), 2u);
    s.setSelectedEntryIDs({UUID::random()});
    EXPECT_FALSE(s.focusedEntry());
    EXPECT_EQ(s.root()->name, "Kök");

    s.lock();
    EXPECT_FALSE(s.root());
    EXPECT_FALSE(s.selectedGroup());
    EXPECT_TRUE(s.visibleEntries().empty());
    EXPECT_TRUE(s.selectedEntries().empty());
    EXPECT_EQ(s.databaseName(), "kasa");
}

TEST(AppStateActions, CopiesGoToTheClipboardAndStampTheLastAccess) {
    const auto o = openSample();
    AppState& s = *o->state;
    KdbxEntry posta = stored(s, "Posta");
    posta.password = SecureString("p@ss");
    s.update(posta);
    s.save();
    const auto undoLabel = s.undoLabel();
    o->h.tick(45s);

    s.setSelectedEntryIDs({posta.id});
    s.copyPassword();
    EXPECT_EQ(o->h.clipboard->copies.back().text, "p@ss");
    EXPECT_TRUE(o->h.clipboard->copies.back().secret);
    EXPECT_EQ(s.statusMessage(), "Parola kopyalandı");
    EXPECT_EQ(stored(s, "Posta").accessed, startTime + 45s);
    EXPECT_FALSE(s.isDirty());
    EXPECT_EQ(s.undoLabel(), undoLabel);

    KdbxEntry nameless = stored(s, "Modem");
    nameless.username.clear();
    s.copyUsername(nameless);  // the caller's copy is used as given
    EXPECT_EQ(o->h.clipboard->copies.back().text, "");
    EXPECT_TRUE(o->h.clipboard->copies.back().secret);
    EXPECT_EQ(s.statusMessage(), "Kullanıcı adı kopyalandı");
    EXPECT_EQ(stored(s, "Modem").accessed, startTime + 45s);

    o->h.tick(10s);
    s.copyURL(stored(s, "Modem"));
    EXPECT_EQ(o->h.clipboard->copies.back().text, "192.168.1.1");
    EXPECT_FALSE(o->h.clipboard->copies.back().secret);
    EXPECT_EQ(s.statusMessage(), "Adres kopyalandı");
    EXPECT_EQ(stored(s, "Modem").accessed, startTime + 45s);  // copying an address is no access

    const std::size_t copies = o->h.clipboard->copies.size();
    s.setStatusMessage(std::nullopt);
    s.copyURL(stored(s, "Sunucu 2"));  // no address
    EXPECT_EQ(o->h.clipboard->copies.size(), copies);
    EXPECT_FALSE(s.statusMessage());

    // Undoing an earlier step brings back the earlier access times.
    s.undo();
    EXPECT_EQ(stored(s, "Posta").accessed, startTime);
}

TEST(AppStateActions, NothingHappensForAnEntryThatIsNotOpen) {
    const auto o = openSample();
    AppState& s = *o->state;
    const KdbxEntry stranger = entry("Yabancı", "kimse", "https://x.example");
    s.copyPassword(stranger);
    s.copyUsername(stranger);
    s.copyURL(stranger);
    s.openURL(stranger);
    s.performAutoType(stranger);
    s.copyPassword();  // nothing focused
    const KdbxEntry posta = stored(s, "Posta");
    s.lock();
    s.copyPassword(posta);
    s.openURL(posta);
    s.performAutoType(posta);
    EXPECT_TRUE(o->h.clipboard->copies.empty());
    EXPECT_TRUE(o->h.urls->opened.empty());
    EXPECT_TRUE(o->h.autoType->runs.empty());
    EXPECT_FALSE(s.statusMessage());
}

TEST(AppStateActions, AddressesOpenWithHttpsWhenTheyHaveNoScheme) {
    struct Case {
        const char* url;
        const char* opened;  // nullptr: nothing opened
        const char* note;
    };
    const Case cases[] = {
        {"posta.example/giris", "https://posta.example/giris", "host and path"},
        {"ftp://dosya.example", "ftp://dosya.example", "a scheme stays"},
        {"mailto:ayse@example.com", "https://mailto:ayse@example.com", "a colon alone is no scheme"},
        {"", nullptr, "no address"},
        {"bo şluk.example", nullptr, "not an address"},
    };
    for (const Case& c : cases) {
        const auto o = openSample();
        AppState& s = *o->state;
        KdbxEntry e = stored(s, "Posta");
        e.url = c.url;
        s.update(e);
        s.save();
        o->h.scheduler->advance(2s);  // "Kaydedildi" goes
        o->h.tick(5s);
        s.openURL(stored(s, "Posta"));
        if (c.opened) {
            ASSERT_EQ(o->h.urls->opened.size(), 1u) << c.note;
            EXPECT_EQ(o->h.urls->opened[0].toString(), QString::fromUtf8(c.opened)) << c.note;
            EXPECT_EQ(stored(s, "Posta").accessed, startTime + 5s) << c.note;
        } else {
            EXPECT_TRUE(o->h.urls->opened.empty()) << c.note;
            EXPECT_EQ(stored(s, "Posta").accessed, startTime) << c.note;
        }
        EXPECT_FALSE(s.isDirty()) << c.note;
        EXPECT_FALSE(s.statusMessage()) << c.note;
    }
}

TEST(AppStateActions, AutoTypeUsesTheNearestSequence) {
    struct Case {
        std::optional<std::string> entrySequence, holderSequence, parentSequence;
        const char* typed;
        const char* note;
    };
    const Case cases[] = {
        {"{TITLE}", "{USERNAME}", "{PASSWORD}", "{TITLE}", "the entry's own"},
        {"", "{USERNAME}", "{PASSWORD}", "", "an empty own sequence counts"},
        {std::nullopt, "{USERNAME}", "{PASSWORD}", "{USERNAME}", "the holding group's"},
        {std::nullopt, std::nullopt, "{PASSWORD}{ENTER}", "{PASSWORD}{ENTER}", "inherited from the parent"},
        {std::nullopt, "", "{PASSWORD}", "", "an empty group sequence counts"},
        {std::nullopt, std::nullopt, std::nullopt, "{USERNAME}{TAB}{PASSWORD}{ENTER}", "the preference"},
    };
    for (const Case& c : cases) {
        Harness h;
        KdbxEntry e = entry("Hedef", "ayse");
        e.autoTypeSequence = c.entrySequence;
        e.autoTypeEnabled = false;  // an explicit request types anyway
        KdbxGroup holder = group("Tutan", {e});
        holder.defaultAutoTypeSequence = c.holderSequence;
        KdbxGroup parent = group("Üst", {}, {holder});
        parent.defaultAutoTypeSequence = c.parentSequence;
        const auto s = h.makeState();
        open(h, *s, database(group("Kök", {}, {parent})));
        h.tick(7s);
        s->performAutoType(e);
        ASSERT_EQ(h.autoType->runs.size(), 1u) << c.note;
        EXPECT_EQ(h.autoType->runs[0].sequence, QString::fromUtf8(c.typed)) << c.note;
        EXPECT_EQ(h.autoType->runs[0].entry.id, e.id) << c.note;
        EXPECT_EQ(GroupTree::entryWithID(s->database()->root, e.id)->accessed, startTime + 7s) << c.note;
    }
}

// The status bar shows what went wrong last; an auto-type failure is old news once a later run
// has typed, but a failure of something else is not.
TEST(AppStateActions, AnAutoTypeErrorGoesOnceALaterRunSucceeds) {
    const auto o = openSample();
    AppState& s = *o->state;
    const KdbxEntry posta = stored(s, "Posta");
    const QString stopped =
        QStringLiteral("Klavye odağı başka bir pencereye geçtiği için otomatik yazma durduruldu.");
    s.performAutoType(posta);
    o->h.autoType->finish(stopped);
    EXPECT_EQ(s.lastError(), stopped);

    s.performAutoType(posta);
    o->h.autoType->finish();
    EXPECT_FALSE(s.lastError()) << "the earlier run's failure is gone";

    s.setLastError(QStringLiteral("Dosya kaydedilemedi."));
    s.performAutoType(posta);
    o->h.autoType->finish();
    EXPECT_EQ(s.lastError(), QStringLiteral("Dosya kaydedilemedi.")) << "not an auto-type failure";
}

// A run that has waited a while (the target slow to read its keys) says into which window it
// still types, until it ends however it ends.
TEST(AppStateActions, AWaitingAutoTypeRunSaysIntoWhichWindowUntilItEnds) {
    const auto o = openSample();
    AppState& s = *o->state;
    const KdbxEntry posta = stored(s, "Posta");
    const QString window = QStringLiteral("Giriş — Banka");
    struct Case {
        const char* note;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"typed", [&] { o->h.autoType->finish(); }},
        {"failed", [&] { o->h.autoType->finish(QStringLiteral("Hedef pencere kapandı.")); }},
        {"stopped by locking", [&] { s.lock(); }},
    };
    for (const Case& c : cases) {
        if (s.isLocked()) open(o->h, s, database(o->root));
        s.performAutoType(posta);
        EXPECT_FALSE(s.autoTypeWaitingFor()) << c.note;
        QSignalSpy told(&s, &AppState::autoTypeWaitingForChanged);
        o->h.autoType->sayWaiting(window);
        EXPECT_EQ(s.autoTypeWaitingFor(), window) << c.note;
        EXPECT_EQ(told.count(), 1) << c.note;
        c.end();
        EXPECT_FALSE(s.autoTypeWaitingFor()) << c.note;
        // What a run that has ended still says reaches nobody.
        o->h.autoType->sayWaiting(window);
        EXPECT_FALSE(s.autoTypeWaitingFor()) << c.note;
    }
}

TEST(AppStateActions, AutoTypeRunsOneAtATimeAndStopsWhenLocking) {
    const auto o = openSample();
    AppState& s = *o->state;
    const KdbxEntry posta = stored(s, "Posta");
    s.performAutoType(posta);
    EXPECT_TRUE(s.isAutoTyping());
    s.performAutoType(posta);
    EXPECT_EQ(o->h.autoType->runs.size(), 1u);
    EXPECT_EQ(s.statusMessage(), "Otomatik yazma sürüyor; bitmesini bekleyin.");

    o->h.autoType->finish(QStringLiteral("Yazılacak hedef uygulama bulunamadı."));
    EXPECT_FALSE(s.isAutoTyping());
    EXPECT_EQ(s.lastError(), "Yazılacak hedef uygulama bulunamadı.");

    s.setLastError(std::nullopt);
    s.performAutoType(posta);
    ASSERT_EQ(o->h.autoType->runs.size(), 2u);
    o->h.autoType->finish();
    EXPECT_FALSE(s.lastError());
    EXPECT_FALSE(s.isAutoTyping());

    s.performAutoType(posta);
    s.lock();
    EXPECT_EQ(o->h.autoType->cancels, 1);
    EXPECT_FALSE(s.isAutoTyping());
    o->h.autoType->finish(QStringLiteral("iptal"));  // a stopped run reports nothing
    EXPECT_FALSE(s.lastError());
}
