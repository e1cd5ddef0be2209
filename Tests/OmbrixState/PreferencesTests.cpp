/*
 * Tests how Preferences reads, checks, writes and announces its values, and how it keeps records
 * of kept changes. Most tests build a Preferences over a MemoryPreferencesStore through make().
 * The others point a SettingsPreferencesStore at an INI file inside a QTemporaryDir, then open a
 * fresh Preferences on the same path to see what actually reached the file. Tests that need a
 * second program fork a child process. The child reports each failing step through a distinct
 * std::_Exit code, which the parent reads with waitpid or exitCodeOf.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "OmbrixState/DocumentStanding.h"
#include "OmbrixState/Preferences.h"
#include "Support/AppStateFakes.h"
#include "Support/ChildProcess.h"

namespace {

using fakes::generatorOptions;

using Options = PasswordGenerator::Options;

// Holds a non-owning view of the store that Preferences owns, plus every value Preferences hands
// to its callback.
struct Made {
    // Set from the unique_ptr before ownership moves into Preferences, so it stays valid only as
    // long as preferences lives.
    MemoryPreferencesStore* store;
    std::unique_ptr<Preferences> preferences;
    // Each double passed to the Preferences callback, in order, including the one handed over at
    // construction.
    std::vector<double> handedOver;
};

// Made lives on the heap so that the raw pointer captured by the callback keeps pointing at the
// same object after make() returns; returning Made by value would leave the lambda with a dangling
// address.
std::unique_ptr<Made> make(QVariantMap stored = {}) {
    auto made = std::make_unique<Made>();
    auto store = std::make_unique<MemoryPreferencesStore>(std::move(stored));
    // The address is taken before std::move hands the store to Preferences, after which store is
    // empty.
    made->store = store.get();
    Made* raw = made.get();
    made->preferences =
        std::make_unique<Preferences>(std::move(store), [raw](double s) { raw->handedOver.push_back(s); });
    return made;
}

// Every value at its default.
void expectDefaults(const Preferences& p, const char* note) {
    // The expected defaults; every test that feeds odd input compares against this same set.
    EXPECT_EQ(p.clipboardTimeout(), 12.0) << note;
    EXPECT_EQ(p.sortColumn(), "title") << note;
    EXPECT_TRUE(p.sortAscending()) << note;
    EXPECT_EQ(p.defaultAutoTypeSequence(), "{USERNAME}{TAB}{PASSWORD}{ENTER}") << note;
    EXPECT_EQ(p.hotKeyCode(), 0u) << note;
    EXPECT_EQ(p.hotKeyModifiers(), 2304u) << note;
    EXPECT_FALSE(p.recentDatabaseBookmark()) << note;
    EXPECT_EQ(p.generatorOptions(), Options::defaults()) << note;
}

}  // namespace

// Construction hands the time-out over once, and reading defaults writes nothing back into the
// store.
TEST(Preferences, AnEmptyStoreGivesTheDefaultsAndStaysEmpty) {
    const auto m = make();
    expectDefaults(*m->preferences, "empty store");
    // Even with nothing stored, the callback runs once during construction with the default
    // time-out of 12.0.
    EXPECT_EQ(m->handedOver, std::vector<double>{12.0});
    EXPECT_TRUE(m->store->values().isEmpty());
}

TEST(Preferences, ValuesSurviveTheSettingsFile) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("Ombrix.conf");
    const Options generator = generatorOptions(32, false, true, true, false, true);
    {
        // The inner scope destroys this Preferences and its store before another one opens the
        // same file, so the reads below come from the file and not from memory.
        Preferences p(std::make_unique<SettingsPreferencesStore>(ini));
        p.setClipboardTimeout(7.5);
        p.setSortColumn("modified");
        p.setSortAscending(false);
        p.setDefaultAutoTypeSequence("{USERNAME}, {TAB}{PASSWORD}");
        // 4294967295 is the largest quint32, so this checks that the full 32-bit range survives
        // being stored as text.
        p.setHotKeyCode(4294967295u);
        p.setHotKeyModifiers(4096 | 512);
        // Non-ASCII bytes and a space check that the bookmark comes back byte for byte.
        p.setRecentDatabaseBookmark(QByteArray("/ev/kasa ğüş.kdbx"));
        p.setGeneratorOptions(generator);
    }
    Preferences again(std::make_unique<SettingsPreferencesStore>(ini));
    EXPECT_EQ(again.clipboardTimeout(), 7.5);
    EXPECT_EQ(again.sortColumn(), "modified");
    EXPECT_FALSE(again.sortAscending());
    EXPECT_EQ(again.defaultAutoTypeSequence(), "{USERNAME}, {TAB}{PASSWORD}");
    EXPECT_EQ(again.hotKeyCode(), 4294967295u);
    EXPECT_EQ(again.hotKeyModifiers(), 4096u | 512u);
    EXPECT_EQ(again.recentDatabaseBookmark(), QByteArray("/ev/kasa ğüş.kdbx"));
    EXPECT_EQ(again.generatorOptions(), generator);

    // Clearing the bookmark must reach the file: a third Preferences opened on it sees none.
    again.setRecentDatabaseBookmark(std::nullopt);
    Preferences third(std::make_unique<SettingsPreferencesStore>(ini));
    EXPECT_FALSE(third.recentDatabaseBookmark());
}

// INI keeps only text; hand-edited files hold anything.
TEST(Preferences, TextInTheSettingsFileIsReadAsItsType) {
    // line is written verbatim under a [General] header; holds checks what Preferences makes of
    // it.
    struct Case {
        const char* line;
        std::function<bool(const Preferences&)> holds;
        const char* note;
    };
    // The accepted cases are a finite positive time-out, "false" or "0" for sortAscending, and an
    // integral non-negative key code. Anything else falls back: "NO" and "2" stay true, 3.5 and -1
    // give code 0, a 33-bit modifier gives the default, a bookmark written as text gives none, and
    // a scalar where generator options belong gives the default options.
    const Case cases[] = {
        {"clipboardTimeout=30", [](const Preferences& p) { return p.clipboardTimeout() == 30.0; },
         "number text"},
        {"clipboardTimeout=yarım", [](const Preferences& p) { return p.clipboardTimeout() == 12.0; }, "word"},
        {"clipboardTimeout=-5", [](const Preferences& p) { return p.clipboardTimeout() == 12.0; },
         "negative"},
        {"clipboardTimeout=0", [](const Preferences& p) { return p.clipboardTimeout() == 12.0; }, "zero"},
        {"clipboardTimeout=nan", [](const Preferences& p) { return p.clipboardTimeout() == 12.0; }, "nan"},
        {"clipboardTimeout=inf", [](const Preferences& p) { return p.clipboardTimeout() == 12.0; },
         "infinite"},
        {"sortAscending=false", [](const Preferences& p) { return !p.sortAscending(); }, "false"},
        {"sortAscending=0", [](const Preferences& p) { return !p.sortAscending(); }, "0"},
        {"sortAscending=NO", [](const Preferences& p) { return p.sortAscending(); }, "NO"},
        {"sortAscending=2", [](const Preferences& p) { return p.sortAscending(); }, "2"},
        {"sortColumn=3", [](const Preferences& p) { return p.sortColumn() == "3"; }, "number as text"},
        {"hotKeyCode=3.0", [](const Preferences& p) { return p.hotKeyCode() == 3u; }, "integral number"},
        {"hotKeyCode=3.5", [](const Preferences& p) { return p.hotKeyCode() == 0u; }, "fraction"},
        {"hotKeyCode=-1", [](const Preferences& p) { return p.hotKeyCode() == 0u; }, "negative key"},
        {"hotKeyModifiers=4294967296", [](const Preferences& p) { return p.hotKeyModifiers() == 2304u; },
         "wider than 32 bits"},
        {"hotKeyModifiers=tuş", [](const Preferences& p) { return p.hotKeyModifiers() == 2304u; }, "word"},
        {"defaultAutoTypeSequence={USERNAME}, {ENTER}",
         [](const Preferences& p) { return p.defaultAutoTypeSequence() == "{USERNAME}, {ENTER}"; },
         "unquoted comma"},
        {"recentDatabaseBookmark=/ev/kasa.kdbx",
         [](const Preferences& p) { return !p.recentDatabaseBookmark(); }, "text, not bytes"},
        {"generatorOptions=20",
         [](const Preferences& p) { return p.generatorOptions() == Options::defaults(); },
         "not a dictionary"},
    };
    for (const Case& c : cases) {
        // A fresh folder per case keeps each file down to the single line under test.
        QTemporaryDir dir;
        const QString ini = dir.filePath("Ombrix.conf");
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\n");
        file.write(c.line);
        file.write("\n");
        file.close();
        // Preferences reads the file at construction, so the predicate sees the parsed value.
        const Preferences p(std::make_unique<SettingsPreferencesStore>(ini));
        EXPECT_TRUE(c.holds(p)) << c.note;
    }
}

// A memory store keeps real QVariant types, so this checks type rejection without any text parsing
// involved.
TEST(Preferences, ValuesOfTheWrongTypeGiveTheDefaults) {
    const auto m = make({
        {"clipboardTimeout", true},
        {"sortColumn", QVariantList{1, 2}},
        {"sortAscending", QStringLiteral("evet")},
        {"defaultAutoTypeSequence", QByteArray("{TAB}")},
        {"hotKeyCode", std::numeric_limits<double>::infinity()},
        {"hotKeyModifiers", false},
        {"recentDatabaseBookmark", 42},
        {"generatorOptions", QStringLiteral("uzun")},
    });
    expectDefaults(*m->preferences, "wrong types");

    // Numeric types that convert cleanly are accepted: int 30 becomes the time-out 30.0, int 0
    // becomes false, and double 3.0 becomes key code 3. The callback sees 30.0 once.
    const auto typed = make({{"clipboardTimeout", 30}, {"sortAscending", 0}, {"hotKeyCode", 3.0}});
    EXPECT_EQ(typed->preferences->clipboardTimeout(), 30.0);
    EXPECT_FALSE(typed->preferences->sortAscending());
    EXPECT_EQ(typed->preferences->hotKeyCode(), 3u);
    EXPECT_EQ(typed->handedOver, std::vector<double>{30.0});
}

// decode requires an integral length, clamps it into 1..128, parses text, and gives every missing
// or unreadable switch its default.
TEST(Preferences, GeneratorOptionsDecodeWithDefaultsAndTheSheetsRange) {
    struct Case {
        QVariantMap stored;
        std::optional<Options> expected;
        const char* note;
    };
    // Traced examples: length -4 is clamped to 1 and 5000 to 128. Length 12.5, a missing length,
    // or an empty map give nullopt. The number 1 switches excludeAmbiguous on, while "belki"
    // leaves lower at its default of true.
    const Case cases[] = {
        {{{"length", 12}}, generatorOptions(12, true, true, true, true, false), "length only"},
        {{{"upper", false}}, std::nullopt, "no length"},
        {{}, std::nullopt, "empty"},
        {{{"length", "16"}, {"digits", "false"}},
         generatorOptions(16, true, true, false, true, false),
         "text"},
        {{{"length", 12.5}}, std::nullopt, "fractional length"},
        {{{"length", -4}, {"symbols", false}},
         generatorOptions(1, true, true, true, false, false),
         "too short"},
        {{{"length", 5000}}, generatorOptions(128, true, true, true, true, false), "too long"},
        {{{"length", 20}, {"excludeAmbiguous", 1}, {"lower", "belki"}},
         generatorOptions(20, true, true, true, true, true),
         "number as switch, garbage switch"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Preferences::decode(c.stored), c.expected) << c.note;
    }
    // A null QVariant is not a map and decodes to nullopt.
    EXPECT_FALSE(Preferences::decode(QVariant()));
    const Options o = generatorOptions(64, false, true, false, true, true);
    // encode followed by decode must round-trip every field of a non-default options value.
    EXPECT_EQ(Preferences::decode(Preferences::encode(o)), o);
    // The key list pins the six names encode writes; a QVariantMap lists its keys in sorted order.
    EXPECT_EQ(Preferences::encode(o).keys(),
              (QStringList{"digits", "excludeAmbiguous", "length", "lower", "symbols", "upper"}));
}

// Each setter writes to the store every time, but a signal fires only when the value actually
// differs.
TEST(Preferences, EveryAssignmentIsWrittenButOnlyChangesNotify) {
    const auto m = make();
    Preferences& p = *m->preferences;
    fakes::SignalCounter timeout(&p, &Preferences::clipboardTimeoutChanged);
    p.setClipboardTimeout(20);
    p.setClipboardTimeout(20);
    EXPECT_EQ(timeout.count(), 1);
    // 12.0 is handed over at construction, then once per assignment, including the repeated 20.
    EXPECT_EQ(m->handedOver, (std::vector<double>{12.0, 20.0, 20.0}));
    // The time-out is stored as a double even when set from an int.
    EXPECT_EQ(m->store->values().value("clipboardTimeout"), QVariant(20.0));

    // An odd time-out is stored and handed over as the default.
    p.setClipboardTimeout(std::nan(""));
    // NaN is replaced by the default before it is stored or handed over.
    EXPECT_EQ(p.clipboardTimeout(), 12.0);
    EXPECT_EQ(m->handedOver.back(), 12.0);

    fakes::SignalCounter generator(&p, &Preferences::generatorOptionsChanged);
    // A length of 500 is clamped to 128; since that differs from the defaults, exactly one signal
    // fires.
    p.setGeneratorOptions(generatorOptions(500, true, true, true, true, false));
    EXPECT_EQ(p.generatorOptions().length, 128);
    EXPECT_EQ(generator.count(), 1);

    fakes::SignalCounter bookmark(&p, &Preferences::recentDatabaseBookmarkChanged);
    // Setting the bookmark and then clearing it are both changes, so the counter ends at 2, and
    // clearing removes the key from the store instead of storing an empty value.
    p.setRecentDatabaseBookmark(QByteArray("/kasa.kdbx"));
    EXPECT_TRUE(m->store->values().contains("recentDatabaseBookmark"));
    p.setRecentDatabaseBookmark(std::nullopt);
    EXPECT_FALSE(m->store->values().contains("recentDatabaseBookmark"));
    EXPECT_EQ(bookmark.count(), 2);
}

// Whoever registers the hot key on a change signal must see the whole new combination.
TEST(Preferences, HotKeyPairIsStoredWholeBeforeAnySignal) {
    const auto m = make();
    Preferences& p = *m->preferences;
    std::vector<std::pair<quint32, quint32>> seen;
    QObject context;
    // Both halves are read on either signal, so a half-updated pair would show up in seen.
    const auto record = [&] { seen.emplace_back(p.hotKeyCode(), p.hotKeyModifiers()); };
    QObject::connect(&p, &Preferences::hotKeyCodeChanged, &context, record);
    QObject::connect(&p, &Preferences::hotKeyModifiersChanged, &context, record);
    fakes::SignalCounter pair(&p, &Preferences::hotKeyChanged);

    // setHotKey stores both values before emitting anything, so both per-half signals observe (40,
    // 4096) and the pair signal fires once.
    p.setHotKey(40, 4096);
    EXPECT_EQ(seen, (std::vector<std::pair<quint32, quint32>>{{40, 4096}, {40, 4096}}));
    EXPECT_EQ(pair.count(), 1);
    // Both halves are stored as qlonglong.
    EXPECT_EQ(m->store->values().value("hotKeyCode"), QVariant(qlonglong{40}));
    EXPECT_EQ(m->store->values().value("hotKeyModifiers"), QVariant(qlonglong{4096}));

    // The same pair again is stored but announces nothing; one half alone announces once.
    m->store->remove("hotKeyCode");
    // The key was removed behind Preferences' back; the same pair is written again but, being
    // unchanged in Preferences, announces nothing.
    p.setHotKey(40, 4096);
    EXPECT_TRUE(m->store->values().contains("hotKeyCode"));
    EXPECT_EQ(pair.count(), 1);
    // Each single-half setter fires hotKeyChanged once, taking the count from 1 to 3.
    p.setHotKeyModifiers(2304);
    p.setHotKeyCode(0);
    EXPECT_EQ(pair.count(), 3);
    EXPECT_EQ(seen.back(), (std::pair<quint32, quint32>{0, 2304}));
}

// The records of kept changes survive the settings file, commas and all, and a hand-edited value
// that is not one gives none, losing nothing else.
TEST(Preferences, KeptChangesSurviveTheSettingsFileAndOddValuesGiveNone) {
    // The test writes two records, reopens the file and compares them, clears them, and finally
    // feeds hand-edited odd values through a memory store.
    QTemporaryDir dir;
    const QString ini = dir.filePath("Ombrix.conf");
    KeptChanges record;
    // The comma and the non-ASCII letters check that the record survives the INI text format
    // unmangled.
    record.database = QStringLiteral("/ev/kasa, eski ğüş.kdbx");
    record.files = {QStringLiteral("/ev/kasa (kaydedilmemiş değişiklikler 2026-12-13 10.00.00).kdbx"),
                    QStringLiteral("/ev/.local/share/Ombrix/kasa, eski.kdbx")};
    record.written = Timestamp(std::chrono::seconds(1'765'620'000));
    // Every stamp field is set to a non-default value so the comparison covers each one.
    record.stamp = FileStamp{1234, std::int64_t{1'765'620'000'123'456'789}, QByteArray(32, '\x7f')};
    record.digests = {{record.files.front(), QByteArray(32, '\x01')},
                      {record.files.back(), QByteArray(32, '\xfe')}};
    // A second record with no stamp and no digests checks that the absent forms round-trip too.
    KeptChanges unstamped = record;
    unstamped.files = {QStringLiteral("/ev/ikinci.kdbx")};
    unstamped.stamp.reset();
    unstamped.digests.clear();
    {
        Preferences p(std::make_unique<SettingsPreferencesStore>(ini));
        p.setKeptChanges({record, unstamped});
        p.setRecentDatabaseBookmark(QByteArray("/ev/kasa.kdbx"));
    }
    Preferences again(std::make_unique<SettingsPreferencesStore>(ini));
    EXPECT_EQ(again.keptChanges(), (std::vector<KeptChanges>{record, unstamped}));
    // An empty list clears the records, and a fresh Preferences reads none back.
    again.setKeptChanges({});
    EXPECT_TRUE(Preferences(std::make_unique<SettingsPreferencesStore>(ini)).keptChanges().empty());

    // stored goes in as the raw keptChanges value; kept is how many records must come out of it.
    const struct {
        QVariant stored;
        std::size_t kept;
        const char* note;
    } odd[] = {
        {QStringLiteral("değişiklik yok"), 0, "not JSON"},
        {42, 0, "a number"},
        {QByteArray(R"({"database": "/ev/kasa.kdbx"})"), 0, "not a list"},
        {QByteArray(R"([{"database": "/ev/kasa.kdbx", "files": []}, 7, {"files": ["/a"]}])"), 0,
         "records without a file or a database"},
        {QByteArray(R"([{"database": "/ev/kasa.kdbx", "files": ["/ev/k.kdbx"], "stamp": {"digest": "zz"}}])"),
         1, "a stamp that cannot be read"},
    };
    // sortColumn is stored alongside the odd value to prove that a bad record list leaves other
    // keys readable.
    for (const auto& c : odd) {
        const auto m = make({{"keptChanges", c.stored}, {"sortColumn", QStringLiteral("url")}});
        const std::vector<KeptChanges> read = m->preferences->keptChanges();
        EXPECT_EQ(read.size(), c.kept) << c.note;
        // One that cannot be read compares with no file: a save over it asks first.
        if (!read.empty()) {
            // An unreadable stamp becomes a default FileStamp rather than nullopt, so the record
            // still counts as stamped.
            EXPECT_EQ(read.front().stamp, std::optional<FileStamp>(FileStamp{})) << c.note;
        }
        EXPECT_EQ(m->preferences->sortColumn(), "url") << c.note;
    }
}

// Two Ombrix programs share the settings file: a record one of them wrote is read by the other,
// and a record the other adds next to what it read keeps the first one.
TEST(Preferences, KeptChangesAnotherProgramRecordedAreReadAndKept) {
    // ours opens the file first and reads it empty; the forked child then writes through its own
    // store, and ours must pick up that write.
    QTemporaryDir dir;
    const QString ini = dir.filePath("Ombrix.conf");
    const auto recordOf = [](const char* file) {
        KeptChanges record;
        record.database = QStringLiteral("/ev/kasa.kdbx");
        record.files = {QString::fromUtf8(file)};
        record.written = Timestamp(std::chrono::seconds(1'765'620'000));
        return record;
    };
    Preferences ours(std::make_unique<SettingsPreferencesStore>(ini));
    ours.setRecentDatabaseBookmark(QByteArray("/ev/kasa.kdbx"));
    ASSERT_TRUE(ours.keptChanges().empty());
    // The other program, a process of its own with its own view of the file.
    const pid_t child = ::fork();
    if (child == 0) {
        Preferences theirs(std::make_unique<SettingsPreferencesStore>(ini));
        theirs.setKeptChanges({recordOf("/ev/ikinci.kdbx")});
        // std::_Exit skips the inherited test runner's exit handlers; exit code 3 means the child
        // could not read back its own record.
        std::_Exit(theirs.keptChanges().size() == 1 ? 0 : 3);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // ours reads after the child has exited, so this only passes if reading picks up another
    // process's write.
    std::vector<KeptChanges> all = ours.keptChanges();
    EXPECT_EQ(all, std::vector<KeptChanges>{recordOf("/ev/ikinci.kdbx")});
    all.push_back(recordOf("/ev/birinci.kdbx"));
    // Writing back what was read plus a new record must keep the child's record first, in that
    // order.
    ours.setKeptChanges(all);
    EXPECT_EQ(Preferences(std::make_unique<SettingsPreferencesStore>(ini)).keptChanges(),
              (std::vector<KeptChanges>{recordOf("/ev/ikinci.kdbx"), recordOf("/ev/birinci.kdbx")}));
}

// Settings that tell the test when a program reaches the records of kept changes: as it asks to
// hold them for an update, and once it has read them.
class TellingStore final : public PreferencesStore {
  public:
    // Wraps a SettingsPreferencesStore and runs the hooks at the moments the concurrency test
    // needs to pause.
    explicit TellingStore(const QString& ini) : store_(ini) {}
    QVariant value(const QString& key) const override {
        QVariant stored = store_.value(key);
        // reached runs after keptChanges has been read, so the other side knows this program
        // already holds its view of the records.
        if (key == QStringLiteral("keptChanges") && reached) reached();
        return stored;
    }
    void setValue(const QString& key, const QVariant& value) override {
        // writing runs before keptChanges reaches the wrapped store, giving the test a point
        // between reading and writing.
        if (key == QStringLiteral("keptChanges") && writing) writing();
        store_.setValue(key, value);
    }
    void remove(const QString& key) override { store_.remove(key); }
    void refresh() override { store_.refresh(); }
    bool kept() const override { return store_.kept(); }
    // reached also runs before the update hold is taken, whether or not the hold then blocks.
    std::shared_ptr<void> holdForUpdate() override {
        if (reached) reached();
        return store_.holdForUpdate();
    }

    std::function<void()> reached;
    std::function<void()> writing;

  private:
    mutable SettingsPreferencesStore store_;
};

// Two Ombrix programs each keep changes in a file of their own at the same moment, and record it
// from what they read of the settings: both records stay, whichever writes first.
TEST(Preferences, KeptChangesRecordedByTwoProgramsAtOnceAreBothKept) {
    // Forcing both programs into the read-then-write window together checks that recordKept merges
    // with what the other program wrote, whichever writes last.
    QTemporaryDir dir;
    const QString ini = dir.filePath("Ombrix.conf");
    const Timestamp when(std::chrono::seconds(1'797'238'000));
    // Creates a 4-byte file at the name KeptChanges::fileName gives for the database, so
    // recordKept has a real file of changes to record.
    const auto fileOfChanges = [&](const QString& database) {
        const QString path =
            dir.filePath(KeptChanges::fileName(database, QStringLiteral("2026-12-14 09.00.00"), 1));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write("KDBX"), 4);
        return path;
    };
    const QString ours = dir.filePath("kasa.kdbx");
    const QString theirs = dir.filePath("banka.kdbx");
    const QString ourChanges = fileOfChanges(ours);
    const QString theirChanges = fileOfChanges(theirs);
    // The child sends one byte over this pipe once it has reached the records, and the parent
    // blocks on it.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);

    pid_t child = -1;
    auto store = std::make_unique<TellingStore>(ini);
    // Ours read and about to be written: the other program records its own now, and ours are
    // written once it has read the records, or waits to.
    store->writing = [&] {
        // Only the first write forks; any later keptChanges write in this process passes straight
        // through.
        if (child != -1) return;
        child = ::fork();
        if (child == 0) {
            auto their = std::make_unique<TellingStore>(ini);
            bool told = false;
            // told limits the child to a single byte, sent on its first reach; a failed write
            // exits with code 4.
            their->reached = [&] {
                const char byte = 1;
                if (!std::exchange(told, true) && ::write(channel[1], &byte, 1) != 1) std::_Exit(4);
            };
            Preferences preferences(std::move(their));
            DocumentStanding document(preferences, std::make_shared<LocalFileStore>());
            // Exit code 0 means the child's recordKept reported success.
            std::_Exit(document.recordKept(theirs, theirChanges, when) ? 0 : 3);
        }
        char byte = 0;
        // The parent's own write stays paused until the child has reached the records, so the two
        // updates overlap.
        ASSERT_EQ(::read(channel[0], &byte, 1), 1);
    };
    Preferences preferences(std::move(store));
    DocumentStanding document(preferences, std::make_shared<LocalFileStore>());
    EXPECT_TRUE(document.recordKept(ours, ourChanges, when));
    // If writing never ran, no child was forked and the test stops here.
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(channel[0]);
    ::close(channel[1]);

    QStringList recorded;
    for (const KeptChanges& record :
         Preferences(std::make_unique<SettingsPreferencesStore>(ini)).keptChanges())
        recorded << record.database;
    // Sorting drops the order in which the two programs happened to write.
    recorded.sort();
    EXPECT_EQ(recorded, QStringList({theirs, ours}));
}

// A settings file that cannot be written (its folder is a file, as a read-only disk refuses too)
// says so for each write, and a write that reaches it once it can be written says so too.
TEST(Preferences, KeptChangesSayWhetherTheSettingsFileTookThem) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("ayarlar"));
    {
        // Creating a plain file named like the folder makes the settings file's parent a file, so
        // no write can succeed.
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    KeptChanges record;
    record.database = QStringLiteral("/ev/kasa.kdbx");
    record.files = {QStringLiteral("/ev/kasa (kaydedilmemiş değişiklikler 2026-12-13 10.00.00).kdbx")};
    Preferences p(std::make_unique<SettingsPreferencesStore>(folder + QStringLiteral("/Ombrix.conf")));
    // Each attempt reports false, not just the first one.
    EXPECT_FALSE(p.setKeptChanges({record}));
    EXPECT_FALSE(p.setKeptChanges({record})) << "still refused";

    // Swapping the blocker for a real folder lets the same Preferences write; the reopened file
    // then holds the record.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_TRUE(p.setKeptChanges({record}));
    EXPECT_EQ(Preferences(std::make_unique<SettingsPreferencesStore>(folder + QStringLiteral("/Ombrix.conf")))
                  .keptChanges(),
              std::vector<KeptChanges>{record});
}

// What stands at the settings file's path, or at its lock file's, can be no file at all: a named
// pipe, whose opening waits for a writer for good, a link to one, a folder. Such a file is neither
// read nor written, whether it stood there from the start or took the file's place meanwhile:
// nothing waits for it, the values set in this run are still read, each write says it was not
// kept, and nothing takes its place. A lock file that is no file leaves updates without a lock.
// Each case runs in a child of its own, which the test ends if it hangs.
TEST(Preferences, SettingsThatAreNoFileAreLeftAloneAndNothingWaitsForThem) {
    // The four kinds of non-file that can stand at the settings path or at its lock path.
    enum class What { pipe, linkToAPipe, folder, lockFileAPipe };
    const std::pair<What, const char*> whats[] = {{What::pipe, "a named pipe"},
                                                  {What::linkToAPipe, "a link to a named pipe"},
                                                  {What::folder, "a folder"},
                                                  {What::lockFileAPipe, "the lock file a named pipe"}};
    for (const auto& [what, whatNote] : whats) {
        // fromTheStart places the non-file before the store opens; otherwise it replaces the file
        // after one write has been kept.
        for (const bool fromTheStart : {true, false}) {
            const std::string note =
                std::string(whatNote) + (fromTheStart ? ", there from the start" : ", put there meanwhile");
            QTemporaryDir dir;
            const QString conf = dir.filePath(QStringLiteral("Ombrix.conf"));
            // The lock file sits next to the settings file under this suffix.
            const QString lock = conf + QStringLiteral(".ombrix-lock");
            const QString pipe = dir.filePath(QStringLiteral("boru"));
            // Removes the settings file except in the lock case, puts the non-file in its place,
            // and returns whether that succeeded.
            const auto place = [&] {
                if (what != What::lockFileAPipe) QFile::remove(conf);
                switch (what) {
                    case What::pipe:
                        return ::mkfifo(QFile::encodeName(conf).constData(), 0600) == 0;
                    case What::linkToAPipe:
                        return ::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0 &&
                               QFile::link(pipe, conf);
                    case What::folder:
                        return QDir().mkdir(conf);
                    case What::lockFileAPipe:
                        return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0;
                }
                return false;
            };
            // Only in the lock case does the settings file itself stay writable, so only then must
            // writes be kept.
            const bool keeps = what == What::lockFileAPipe;
            const pid_t child = ::fork();
            if (child == 0) {
                // Exit codes 2 to 6 each name the step that failed; a hang shows up as -1 from
                // exitCodeOf.
                if (fromTheStart && !place()) std::_Exit(2);
                auto store = std::make_unique<SettingsPreferencesStore>(conf);
                store->setValue(QStringLiteral("sortColumn"), QStringLiteral("url"));
                // In the put-there-meanwhile case the first write must have been kept before the
                // file is replaced.
                if (!fromTheStart && (!store->kept() || !place())) std::_Exit(3);
                // refresh must notice the non-file without opening it or waiting on it.
                store->refresh();
                store->setValue(QStringLiteral("sortColumn"), QStringLiteral("notes"));
                if (store->kept() != keeps) std::_Exit(4);
                // A value set in this run is still read back from memory, even though it was never
                // written.
                if (store->value(QStringLiteral("sortColumn")).toString() != QStringLiteral("notes"))
                    std::_Exit(5);
                const bool locked = store->holdForUpdate() != nullptr;
                // A lock file that is a pipe must give no hold at all.
                if (what == What::lockFileAPipe && locked) std::_Exit(6);
                // Destroying the store inside the child keeps any final write within the process
                // the test can end.
                store.reset();
                std::_Exit(0);
            }
            ASSERT_GT(child, 0);
            EXPECT_EQ(testsupport::exitCodeOf(child), 0) << note << " (-1: it waits for the pipe)";
            struct stat info {};
            // For the link case the pipe it points at is checked here, and the link itself further
            // down.
            const QString stands = what == What::lockFileAPipe ? lock
                                   : what == What::linkToAPipe ? pipe
                                                               : conf;
            ASSERT_EQ(::stat(QFile::encodeName(stands).constData(), &info), 0) << note;
            // The non-file must still be in place, neither replaced nor removed.
            EXPECT_TRUE(what == What::folder ? S_ISDIR(info.st_mode) : S_ISFIFO(info.st_mode))
                << note << ": what stood there is still there";
            if (what == What::linkToAPipe) {
                EXPECT_TRUE(QFileInfo(conf).isSymLink()) << note;
            }
        }
    }
}
