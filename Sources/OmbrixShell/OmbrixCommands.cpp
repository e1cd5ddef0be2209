/*
 * Builds one QAction per menu command and files it in an array indexed by the command's number.
 * Each action runs a method of the app state, the file panels or the clipboard, or a callback the
 * owner passes in. populate() lays those same actions out in five menus, and bindKeysIn() lends
 * their shortcuts to another window. refresh() runs once at construction and again on each state
 * signal listed there: it enables each action from the lock, the open database, the focused entry
 * and the selection, and retitles undo and redo. The new and open commands first ask the state
 * whether another file may be taken now, and return when it says no.
 */
#include "OmbrixShell/OmbrixCommands.h"

#include <initializer_list>
#include <optional>
#include <utility>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "OmbrixServices/Services/ClipboardService.h"
#include "OmbrixState/AppState.h"
#include "OmbrixState/FilePanels.h"
#include "OmbrixUI/MainActions.h"

namespace {

// A menu item shows the text after a tab as its key, whether or not a shortcut is bound.
constexpr QChar keySeparator = u'\t';

// With a label, the title and the label are joined by a spaced dash, so "Geri Al" with label "X"
// gives "Geri Al — X"; without one, the bare title is returned.
QString withDetail(const QString& title, const std::optional<QString>& label) {
    return label ? title + QStringLiteral(" — ") + *label : title;
}

}  // namespace

OmbrixCommands::OmbrixCommands(AppState& state, FilePanels& panels, ClipboardService& clipboard,
                               Callbacks callbacks, QObject* parent)
    : QObject(parent),
      state_(state),
      panels_(panels),
      clipboard_(clipboard),
      callbacks_(std::move(callbacks)) {
    using C = Command;
    // Turns a combination such as Ctrl+N into the sequence that setShortcut takes.
    const auto key = [](QKeyCombination combination) { return QKeySequence(combination); };

    make(C::newDatabase, QStringLiteral("Yeni Veritabanı…"), key(Qt::CTRL | Qt::Key_N),
         [this] { newDatabase(); });
    make(C::openDatabase, QStringLiteral("Veritabanı Aç…"), key(Qt::CTRL | Qt::Key_O),
         [this] { openDatabase(); });
    make(C::save, QStringLiteral("Kaydet"), key(Qt::CTRL | Qt::Key_S), [this] { state_.save(); });
    make(C::saveAs, QStringLiteral("Farklı Kaydet…"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
         [this] { saveAs(); });
    make(C::lock, QStringLiteral("Kasayı Kilitle"), key(Qt::CTRL | Qt::Key_L), [this] { state_.lock(); });
    make(C::closeDatabase, QStringLiteral("Veritabanını Kapat"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_W),
         [this] { state_.closeDatabase(); });
    // The callbacks are optional: an empty one leaves its command doing nothing when triggered.
    make(C::quit, QStringLiteral("Çıkış"), key(Qt::CTRL | Qt::Key_Q), [this] {
        if (callbacks_.quit) callbacks_.quit();
    });

    make(C::undo, QStringLiteral("Geri Al"), key(Qt::CTRL | Qt::Key_Z), [this] { state_.undo(); });
    make(C::redo, QStringLiteral("Yinele"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { state_.redo(); });
    make(C::settings, QStringLiteral("Ayarlar…"), key(Qt::CTRL | Qt::Key_Comma), [this] {
        if (callbacks_.openSettings) callbacks_.openSettings();
    });

    make(C::search, QStringLiteral("Ara"), key(Qt::CTRL | Qt::Key_F), [this] { state_.focusSearch(); });
    // Checked while the sidebar shows; F9 is where Linux file managers keep their sidebar.
    QAction* sidebar =
        make(C::sidebar, QStringLiteral("Kenar Çubuğunu Göster"), QKeySequence(Qt::Key_F9), [this] {
            // The check state is read after the trigger has toggled it, so the callback gets the
            // new visibility.
            if (callbacks_.showSidebar) callbacks_.showSidebar(action(Command::sidebar)->isChecked());
        });
    // Starts checked, to match a sidebar that shows; refresh() puts the check back whenever the
    // state is locked.
    sidebar->setCheckable(true);
    sidebar->setChecked(true);

    make(C::copyUsername, QStringLiteral("Kullanıcı Adını Kopyala"), key(Qt::CTRL | Qt::Key_B),
         [this] { state_.copyUsername(); });
    // Ctrl+C and Delete are only shown in the menu, never bound, so the action does not take these
    // keys away from the widget that has focus.
    makeShownOnly(C::copyPassword, QStringLiteral("Parolayı Kopyala"), key(Qt::CTRL | Qt::Key_C),
                  [this] { state_.copyPassword(); });
    make(C::copyURL, QStringLiteral("Adresi Kopyala"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_U),
         [this] { state_.copyURL(); });
    make(C::autoType, QStringLiteral("Otomatik Yaz"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_V),
         [this] { state_.performAutoType(); });
    make(C::openURL, QStringLiteral("Adresi Tarayıcıda Aç"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_Return),
         [this] { state_.openURL(); });
    make(C::newEntry, QStringLiteral("Yeni Kayıt…"), key(Qt::CTRL | Qt::Key_I),
         [this] { MainActions::newEntry(state_); });
    make(C::newGroup, QStringLiteral("Yeni Grup…"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_G),
         [this] { MainActions::newGroup(state_); });
    make(C::editEntry, QStringLiteral("Düzenle…"), key(Qt::CTRL | Qt::Key_E), [this] { editFocusedEntry(); });
    makeShownOnly(C::deleteEntries, QStringLiteral("Sil"), QKeySequence(Qt::Key_Delete),
                  [this] { state_.deleteEntries(state_.selectedEntryIDs()); });

    make(C::generator, QStringLiteral("Parola Üret…"), key(Qt::CTRL | Qt::Key_G),
         [this] { state_.setRoute(Route::generator()); });
    make(C::clearClipboard, QStringLiteral("Panoyu Şimdi Temizle"), key(Qt::CTRL | Qt::SHIFT | Qt::Key_K),
         [this] { clipboard_.clearNow(); });

    // Each of these signals reruns refresh(); a state change that emits none of them leaves the
    // menu's enabling and titles as they were.
    for (const auto signal :
         {&AppState::databaseChanged, &AppState::databaseURLChanged, &AppState::isLockedChanged,
          &AppState::isDirtyChanged, &AppState::selectedGroupIDChanged, &AppState::selectedEntryIDsChanged,
          &AppState::undoLabelChanged, &AppState::redoLabelChanged, &AppState::historyChanged}) {
        connect(&state_, signal, this, &OmbrixCommands::refresh);
    }
    refresh();
}

OmbrixCommands::~OmbrixCommands() = default;

// The action is owned through its QObject parent and is filed at the command's index, replacing
// any action made earlier for that index.
QAction* OmbrixCommands::make(Command command, const QString& title, const QKeySequence& key,
                              std::function<void()> run) {
    auto* action = new QAction(title, this);
    action->setShortcut(key);
    // Menus show the key; the shortcut works anywhere in the window that holds the menu bar.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    actions_[static_cast<std::size_t>(command)] = action;
    return action;
}

// Puts the key into the text after a tab and binds no shortcut. For copyPassword the text becomes
// "Parolayı Kopyala", a tab and "Ctrl+C"; title() then gives "Parolayı Kopyala", shownKey() gives
// "Ctrl+C" and boundKey() gives an empty sequence.
QAction* OmbrixCommands::makeShownOnly(Command command, const QString& title, const QKeySequence& key,
                                       std::function<void()> run) {
    return make(command, title + keySeparator + key.toString(QKeySequence::NativeText), QKeySequence(),
                std::move(run));
}

// The shortcuts are window-wide, so in another window they work only once the actions are added
// there; the shown-only actions have no shortcut and stay out.
void OmbrixCommands::bindKeysIn(QWidget& window) {
    for (QAction* item : actions_) {
        if (!item->shortcut().isEmpty()) window.addAction(item);
    }
}

void OmbrixCommands::populate(QMenuBar& bar) {
    using C = Command;
    // A null entry in the list becomes a separator, so one list gives a menu's items and dividers
    // in order.
    const auto add = [this](QMenu* menu, std::initializer_list<std::optional<Command>> items) {
        for (const std::optional<Command>& item : items) {
            if (item) {
                menu->addAction(action(*item));
            } else {
                menu->addSeparator();
            }
        }
    };
    constexpr std::nullopt_t divider = std::nullopt;

    add(bar.addMenu(QStringLiteral("Dosya")), {C::newDatabase, C::openDatabase, divider, C::save, C::saveAs,
                                               divider, C::lock, C::closeDatabase, divider, C::quit});
    add(bar.addMenu(QStringLiteral("Düzen")), {C::undo, C::redo, divider, C::settings});
    add(bar.addMenu(QStringLiteral("Görünüm")), {C::search, divider, C::sidebar});
    add(bar.addMenu(QStringLiteral("Kayıt")),
        {C::copyUsername, C::copyPassword, C::copyURL, divider, C::autoType, C::openURL, divider, C::newEntry,
         C::newGroup, C::editEntry, C::deleteEntries});
    add(bar.addMenu(QStringLiteral("Araçlar")), {C::generator, C::clearClipboard});
}

// This is the text before the tab, which is the whole text for an action whose key is bound.
QString OmbrixCommands::title(Command command) const {
    return action(command)->text().section(keySeparator, 0, 0);
}

// Shown-only actions keep their key in the text; every other action gives its bound shortcut as
// the platform writes it, which is empty when it has none.
QString OmbrixCommands::shownKey(Command command) const {
    const QString text = action(command)->text();
    if (text.contains(keySeparator)) return text.section(keySeparator, 1);
    return action(command)->shortcut().toString(QKeySequence::NativeText);
}

QKeySequence OmbrixCommands::boundKey(Command command) const {
    return action(command)->shortcut();
}

void OmbrixCommands::refresh() {
    using C = Command;
    const bool locked = state_.isLocked();
    const bool open = state_.database().has_value();
    const bool focused = state_.focusedEntry().has_value();
    const auto enable = [this](Command command, bool enabled) { action(command)->setEnabled(enabled); };

    // Save needs both a state that may save and unsaved changes.
    enable(C::save, state_.canSave() && state_.isDirty());
    enable(C::saveAs, open);
    enable(C::lock, !locked);
    enable(C::closeDatabase, open);
    // The history belongs to the open database: nothing to take back, and no label, without one.
    enable(C::undo, open && state_.canUndo());
    enable(C::redo, open && state_.canRedo());
    enable(C::search, !locked);
    enable(C::sidebar, !locked);
    // The main window shows its sidebar again after every unlock.
    if (locked) action(C::sidebar)->setChecked(true);
    // These commands act on the focused entry and stay off without one, also while unlocked.
    for (const Command command :
         {C::copyUsername, C::copyPassword, C::copyURL, C::autoType, C::openURL, C::editEntry})
        enable(command, focused);
    enable(C::newEntry, !locked);
    enable(C::newGroup, !locked);
    // Delete follows the selection rather than the focus, since its run deletes the selected IDs.
    enable(C::deleteEntries, !state_.selectedEntryIDs().empty());

    // The labels are left out without an open database, so the items then read just "Geri Al" and
    // "Yinele".
    action(C::undo)->setText(withDetail(QStringLiteral("Geri Al"), open ? state_.undoLabel() : std::nullopt));
    action(C::redo)->setText(withDetail(QStringLiteral("Yinele"), open ? state_.redoLabel() : std::nullopt));
}

// The state saves unsaved changes before it takes another file; when that save fails it keeps the
// open database (and any sheet) and says why in lastError, and so does the command.
void OmbrixCommands::newDatabase() {
    // The save's end would wait for the dialog, and held changes would refuse its answer; the state
    // says why it does not open.
    if (!state_.mayTakeOtherFile()) return;
    // Cancelling the panel leaves everything as it was.
    const std::optional<QString> url = panels_.newDatabaseDestination();
    if (!url) return;
    state_.prepare(*url, AppState::FileUse::newVault);
    // A vault that opened at once needs no hint for the lock screen, so none is set.
    if (state_.database()) return;
    // It asks for what the lock screen does next; once a vault is open it has been done, and
    // the hint goes instead of staying in the status bar.
    state_.setStatusMessage(newDatabaseStatus);
    // The watcher, a child of the commands, lives until the first databaseChanged with an open
    // database, and deleting it disconnects the lambda. A hint that another message replaced
    // meanwhile is left alone.
    auto* watch = new QObject(this);
    connect(&state_, &AppState::databaseChanged, watch, [this, watch] {
        if (!state_.database()) return;
        if (state_.statusMessage() == newDatabaseStatus) state_.setStatusMessage(std::nullopt);
        watch->deleteLater();
    });
}

void OmbrixCommands::openDatabase() {
    if (!state_.mayTakeOtherFile()) return;
    if (const std::optional<QString> url = panels_.chooseDatabase()) state_.prepare(*url);
}

void OmbrixCommands::saveAs() {
    // Returns at once when the state's gate refuses another file while a save runs.
    if (!state_.mayRunNow(AppState::DuringSave::otherFile)) return;
    // In the database's own folder, proposing its name.
    const QString suggested = state_.databaseURL().value_or(QStringLiteral("Radir.kdbx"));
    // The suggestion is the open file's path, or a bare file name when the database has none; a
    // cancelled panel saves nothing.
    if (const std::optional<QString> url = panels_.saveAsDestination(suggested)) state_.saveAs(*url);
}

void OmbrixCommands::editFocusedEntry() {
    // Without a focused entry, for example while locked, the command does nothing.
    if (const std::optional<KdbxEntry> entry = state_.focusedEntry())
        state_.setRoute(Route::editEntry(entry->id));
}
