#include "OmbrixUI/RootView.h"

#include <QAbstractAnimation>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <memory>
#include <utility>

#include "OmbrixServices/Services/ClipboardService.h"
#include "OmbrixState/AppState.h"
#include "OmbrixState/GroupTree.h"
#include "OmbrixState/LockScreenMetrics.h"
#include "OmbrixState/Preferences.h"
#include "OmbrixTheme/Metrics.h"
#include "OmbrixTheme/Motion.h"
#include "OmbrixTheme/Painting.h"
#include "OmbrixTheme/Palette.h"
#include "OmbrixUI/EmptyStateView.h"
#include "OmbrixUI/EntryEditView.h"
#include "OmbrixUI/EntryList.h"
#include "OmbrixUI/EntryListView.h"
#include "OmbrixUI/GroupEditView.h"
#include "OmbrixUI/MainView.h"
#include "OmbrixUI/PasswordGeneratorView.h"
#include "OmbrixUI/UnlockView.h"

namespace {

const QString lockedTitle = QStringLiteral("Ombrix");

// The window's canvas over the whole window, menu bar included, while the window takes the
// shape of the next view: drawn at once, before the new shape is asked for, so that whatever the
// window system shows meanwhile is the canvas. It fades out over the new view once the window
// system reports the new shape and the new view has settled beneath it: no transition of its own
// (a field's focus ring coming up) still runs, however late a busy machine lets them start and
// end. Clicks pass through.
class CanvasCover final : public QWidget {
  public:
    explicit CanvasCover(QWidget* window) : QWidget(window), window_(window) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(window->rect());
        window->installEventFilter(this);
        if (QWindow* handle = window->windowHandle()) handle->installEventFilter(this);
        animation_ = new QVariantAnimation(this);
        animation_->setStartValue(1.0);
        animation_->setEndValue(0.0);
        animation_->setDuration(RootView::fadeMs);
        animation_->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            opacity_ = value.toReal();
            update();
        });
        connect(animation_, &QVariantAnimation::finished, this, &QObject::deleteLater);
        // A shape the window system never confirms (the window had it already) holds the cover no
        // longer than this. The view's own transitions are waited for however long a busy machine
        // makes them: each of them ends.
        QTimer::singleShot(RootView::shapeWaitMs, this, [this] {
            shaped_ = true;
            fade();
        });
        raise();
        show();
        repaint();
    }

    ~CanvasCover() override {
        if (QWindow* handle = window_ ? window_->windowHandle() : nullptr) handle->removeEventFilter(this);
    }

    // The view coming in beneath: the cover waits for its transitions to end.
    void settleOn(QWidget* view) {
        view_ = view;
        fade();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Resize) setGeometry(window_->rect());
        // The window system's own report of the window's size: the new shape stands once it is
        // the size asked for (a window manager may pass through others on the way).
        if (window_ && watched == window_->windowHandle() && event->type() == QEvent::Resize &&
            static_cast<QResizeEvent*>(event)->size() == window_->size()) {
            shaped_ = true;
            fade();
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(opacity_);
        painter.fillRect(rect(), Palette::canvas);
    }

  private:
    // A transition of the view still under way, or null.
    QAbstractAnimation* runningInView() const {
        if (!view_) return nullptr;
        for (QAbstractAnimation* animation : view_->findChildren<QAbstractAnimation*>())
            if (animation->state() == QAbstractAnimation::Running) return animation;
        return nullptr;
    }

    void fade() {
        if (!shaped_ || animation_->state() != QAbstractAnimation::Stopped || opacity_ != 1) return;
        // Asked again once it ends: another may have started meanwhile.
        if (QAbstractAnimation* running = runningInView()) {
            connect(running, &QAbstractAnimation::finished, this, &CanvasCover::fade, Qt::UniqueConnection);
            return;
        }
        animation_->start();
    }

    QPointer<QWidget> window_;
    QPointer<QWidget> view_;
    QVariantAnimation* animation_;
    qreal opacity_ = 1;
    bool shaped_ = false;
};

// The commands bound to keys in the window: its own, and those of its menu bar's menus.
QList<QAction*> commandsOf(QWidget* window) {
    QList<QAction*> commands = window->actions();
    if (auto* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (QAction* item : bar->actions())
            if (QMenu* menu = item->menu()) commands += menu->actions();
    }
    return commands;
}

// Acts on a key as the window does on one typed into it: the widget with the keyboard may claim it
// for its own (Ctrl+Z in a text field), as it may before any shortcut; else a command bound to it
// in the window runs; else that widget gets it. A sheet opened meanwhile (by an earlier key:
// Ctrl+I) has the keyboard instead.
void typeInto(QWidget* window, QKeyEvent* event) {
    QWidget* host = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : window;
    QWidget* target = host->focusWidget() ? host->focusWidget() : host;
    if (event->type() == QEvent::KeyPress) {
        QKeyEvent claim(QEvent::ShortcutOverride, event->key(), event->modifiers(), event->text(),
                        event->isAutoRepeat(), event->count());
        claim.ignore();
        QApplication::sendEvent(target, &claim);
        if (!claim.isAccepted()) {
            const QKeySequence typed(
                QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
            for (QAction* action : commandsOf(host)) {
                if (action->isEnabled() && action->shortcuts().contains(typed)) {
                    action->trigger();
                    return;
                }
            }
        }
    }
    QApplication::sendEvent(target, event);
}

// The X server sends keys to the window that has the keyboard, and a sheet that has closed keeps
// it until the window manager gives it back to the window beneath: a key typed right behind the
// one that closed the sheet (Return, then Ctrl+S) still comes to the sheet's window, and Qt drops
// it once the sheet is gone. So a closed sheet that has the keyboard stays, hidden, until it has
// lost it, and hands such keys on to the window, in order, as if typed there.
class ClosedSheet final : public QObject {
  public:
    // Deletes the hidden sheet once it has lost the keyboard; at once when it does not have it.
    static void release(QDialog* sheet, QWidget* window) {
        QWindow* handle = sheet->windowHandle();
        if (!handle || QGuiApplication::focusWindow() != handle) {
            sheet->deleteLater();
            return;
        }
        new ClosedSheet(sheet, handle, window);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        // From the event loop: a command may run a loop of its own (a save does), and the sheet
        // may go meanwhile.
        const std::shared_ptr<QKeyEvent> key(static_cast<QKeyEvent*>(event)->clone());
        QMetaObject::invokeMethod(
            window_, [window = window_, key] { typeInto(window, key.get()); }, Qt::QueuedConnection);
        return true;
    }

  private:
    ClosedSheet(QDialog* sheet, QWindow* handle, QWidget* window) : QObject(sheet), window_(window) {
        handle->installEventFilter(this);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, sheet, &QObject::deleteLater);
    }

    QWidget* window_;
};

}  // namespace

RootView::RootView(AppState& state, Preferences& preferences, ClipboardService& clipboard, FilePanels& panels,
                   LockScreenMetrics& metrics, QWidget* parent)
    : QWidget(parent),
      state_(state),
      preferences_(preferences),
      clipboard_(clipboard),
      panels_(panels),
      metrics_(metrics),
      layout_(new QVBoxLayout(this)) {
    Painting::fillBackground(this, Palette::canvas);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    connect(&state_, &AppState::isLockedChanged, this, &RootView::lockChanged);
    connect(&state_, &AppState::routeChanged, this, &RootView::routeChanged);
    connect(&state_, &AppState::databaseChanged, this, &RootView::databaseChanged);

    showContent();
    if (state_.route()) openSheet(*state_.route());
}

RootView::~RootView() {
    // A sheet is a child of this view; it goes with it, unannounced.
    if (sheet_) disconnect(sheet_, nullptr, this, nullptr);
}

UnlockView* RootView::unlockView() const {
    return unlockView_;
}

MainView* RootView::mainView() const {
    return mainView_;
}

QDialog* RootView::sheet() const {
    return sheet_;
}

bool RootView::isShowingMissingItem() const {
    return sheet_ && showingMissing_;
}

QString RootView::windowTitleText() const {
    return windowTitleText_;
}

void RootView::lockChanged() {
    showContent();
}

void RootView::setWindowShaper(WindowShaper shaper) {
    shaper_ = std::move(shaper);
    takeShape();
}

void RootView::showContent() {
    const bool locked = state_.isLocked();
    if (locked ? static_cast<bool>(unlockView_) : static_cast<bool>(mainView_)) return;

    // The old view cannot keep its place in a window of another shape: the window's canvas covers
    // it, and the new view fades in from the canvas once the window has its shape.
    QWidget* old = unlockView_ ? static_cast<QWidget*>(unlockView_) : mainView_;
    if (old && Motion::isEnabled() && isVisible()) fade_ = new CanvasCover(window());
    // The view being left may be the one whose button locked or unlocked: it is deleted only
    // once control has returned from it.
    if (old) {
        disconnect(old, nullptr, this, nullptr);
        layout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    unlockView_ = nullptr;
    mainView_ = nullptr;

    QWidget* next = nullptr;
    if (locked) {
        unlockView_ = new UnlockView(state_, panels_, metrics_);
        next = unlockView_;
    } else {
        mainView_ = new MainView(state_, clipboard_);
        connect(mainView_, &MainView::windowTitleTextChanged, this, &RootView::refreshTitle);
        next = mainView_;
    }
    // The window takes its new shape before the new view shows, so that the view is laid out
    // once, at its final size, and never drawn squeezed into the other shape.
    next->hide();
    layout_->addWidget(next);
    takeShape();
    next->show();
    // Its nested layouts settle through queued requests, one level per pass: they are run now,
    // so the first picture of the new view is its finished one.
    layout_->activate();
    for (int level = 0; level < 8; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The list has the keyboard at once (the tree when the list is empty), as it has whenever
    // the window is activated.
    if (mainView_) mainView_->keyboardHome()->setFocus();
    if (fade_) {
        fade_->raise();
        static_cast<CanvasCover*>(fade_.data())->settleOn(next);
    }
    refreshTitle();
}

void RootView::takeShape() {
    if (!shaper_) return;
    if (unlockView_) {
        // Measured as it will stand in the locked window, before it shows; the reader behind the
        // card reports the same height once it is laid out.
        const int height = unlockView_->cardHeightFor(LockScreenMetrics::width);
        metrics_.setCardHeight(height);
        shaper_(height);
    } else {
        shaper_(std::nullopt);
    }
}

void RootView::refreshTitle() {
    const QString text = mainView_ ? mainView_->windowTitleText() : lockedTitle;
    if (text == windowTitleText_) return;
    windowTitleText_ = text;
    emit windowTitleTextChanged(text);
}

// Sheets.

void RootView::routeChanged() {
    const std::optional<Route>& route = state_.route();
    if (!route) {
        closeSheet();
        restoreFocus();
        return;
    }
    if (sheet_ && sheetRouteId_ == route->id()) return;
    closeSheet();
    openSheet(*route);
}

void RootView::databaseChanged() {
    // Only an editor can lose what it shows; the notice stays a notice.
    if (!sheet_ || showingMissing_ || !state_.route()) return;
    if (routeTargetExists(*state_.route())) return;
    const Route route = *state_.route();
    closeSheet();
    openSheet(route);
}

void RootView::openSheet(const Route& route) {
    // A sheet replacing another keeps the place remembered for the first.
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == window())
        focusBeforeSheet_ = focus;
    QDialog* sheet = makeSheet(route);
    showingMissing_ = sheet == nullptr;
    if (!sheet) sheet = makeMissingSheet();
    sheet_ = sheet;
    sheetRouteId_ = route.id();
    connect(sheet, &QDialog::finished, this, [this, sheet] { sheetFinished(sheet); });
    sheet->open();
}

void RootView::closeSheet() {
    const QPointer<QDialog> sheet = sheet_;
    sheet_ = nullptr;
    sheetRouteId_.reset();
    showingMissing_ = false;
    if (!sheet) return;
    disconnect(sheet, nullptr, this, nullptr);
    // Hidden at once; deleted once control has returned from whatever changed the route, which
    // may be the sheet itself, and the keys typed on behind it have reached the window.
    sheet->hide();
    ClosedSheet::release(sheet, window());
}

// The window manager hands the activation back when a sheet goes, and Qt then picks the first
// field of the window (the search field) when it has lost track of the focus: the keyboard goes
// back where it was instead, so Ctrl+Z there undoes the change just made. Where that place is
// gone from view (a new group hides the list) or keeps Ctrl+Z for its own text, the keyboard
// goes to the main view's resting place.
void RootView::restoreFocus() {
    QWidget* target = focusBeforeSheet_;
    focusBeforeSheet_ = nullptr;
    const auto usable = [this](QWidget* w) {
        return w && w->window() == window() && w->isVisible() && w->isEnabled() && !takesUndoKey(w);
    };
    if (!usable(target)) target = mainView_ ? mainView_->keyboardHome() : nullptr;
    if (!usable(target)) return;
    if (window()->isVisible()) window()->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
}

bool RootView::takesUndoKey(QWidget* widget) {
    // Asked as Qt asks before it runs a shortcut: a text field claims Ctrl+Z for its own undo.
    QKeyEvent probe(QEvent::ShortcutOverride, Qt::Key_Z, Qt::ControlModifier);
    probe.ignore();
    QApplication::sendEvent(widget, &probe);
    return probe.isAccepted();
}

void RootView::sheetFinished(QDialog* sheet) {
    if (sheet != sheet_) return;
    const std::optional<QString> id = sheetRouteId_;
    closeSheet();
    // A sheet that went away by itself takes its route with it.
    if (state_.route() && state_.route()->id() == id) state_.setRoute(std::nullopt);
}

bool RootView::routeTargetExists(const Route& route) const {
    const std::optional<KdbxDatabase>& database = state_.database();
    if (const auto* edit = route.as<Route::EditEntry>())
        return database && GroupTree::findEntry(database->root, edit->id) != nullptr;
    if (const auto* edit = route.as<Route::EditGroup>())
        return database && GroupTree::findGroup(database->root, edit->id) != nullptr;
    return true;
}

QDialog* RootView::makeSheet(const Route& route) {
    const std::optional<KdbxDatabase>& database = state_.database();
    if (const auto* create = route.as<Route::NewEntry>())
        return makeEntryEditor(EntryEditView::Mode::create(create->groupID));
    if (const auto* edit = route.as<Route::EditEntry>()) {
        const KdbxEntry* entry = database ? GroupTree::findEntry(database->root, edit->id) : nullptr;
        return entry ? makeEntryEditor(EntryEditView::Mode::edit(*entry)) : nullptr;
    }
    if (const auto* create = route.as<Route::NewGroup>())
        return new GroupEditView(state_, GroupEditView::Mode::create(create->parentID), this);
    if (const auto* edit = route.as<Route::EditGroup>()) {
        const KdbxGroup* group = database ? GroupTree::findGroup(database->root, edit->id) : nullptr;
        return group ? new GroupEditView(state_, GroupEditView::Mode::edit(*group), this) : nullptr;
    }
    return new PasswordGeneratorView(state_, preferences_, clipboard_, this);
}

EntryEditView* RootView::makeEntryEditor(const EntryEditView::Mode& mode) {
    auto* editor = new EntryEditView(state_, preferences_, mode, this);
    // The generator opens over the editor and hands its password back to it, leaving the
    // route alone.
    editor->setGeneratorFactory([this](QWidget* over, EntryEditView::PasswordSink deliver) -> QDialog* {
        return new PasswordGeneratorView(state_, preferences_, clipboard_, std::move(deliver), over);
    });
    return editor;
}

QDialog* RootView::makeMissingSheet() {
    auto* sheet = new QDialog(this);
    Painting::fillBackground(sheet, Palette::surface);
    sheet->setFixedSize(missingWidth, missingHeight);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new EmptyStateView(
        QStringLiteral("questionmark.folder"), QStringLiteral("Bulunamadı"),
        QStringLiteral("Bu kayıt artık mevcut değil."), QStringLiteral("Kapat"),
        [this] { state_.setRoute(std::nullopt); }, true));
    return sheet;
}
