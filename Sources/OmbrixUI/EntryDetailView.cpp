/*
 * Shows one database entry read-only in a scrolling column: a header with icon, title, group line
 * and status badges, a bar of copy and auto-type actions, a credentials card with a maskable
 * password and strength meter, then the location, custom-field, auto-type, notes, timestamp and
 * history cards. The constructor builds every widget once, and sync() refreshes them all from
 * entry_, so setEntry can swap in another entry without rebuilding the page. Whether the password
 * is revealed, and which custom fields are revealed, is view state. It survives updates to the
 * same entry and is reset only when the entry id changes. Each action sends AppState a copy of
 * entry_ rather than a reference.
 */
#include "OmbrixUI/EntryDetailView.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "OmbrixState/AppState.h"
#include "OmbrixState/GroupTree.h"
#include "OmbrixState/SecretText.h"
#include "OmbrixTheme/AppButton.h"
#include "OmbrixTheme/BrandFont.h"
#include "OmbrixTheme/Card.h"
#include "OmbrixTheme/IconButton.h"
#include "OmbrixTheme/Metrics.h"
#include "OmbrixTheme/Palette.h"
#include "OmbrixUI/Badge.h"
#include "OmbrixUI/CopyButton.h"
#include "OmbrixUI/ElidedLabel.h"
#include "OmbrixUI/EntryDetailCards.h"
#include "OmbrixUI/FieldLabel.h"
#include "OmbrixUI/FieldRow.h"
#include "OmbrixUI/FlowRow.h"
#include "OmbrixUI/IconTile.h"
#include "OmbrixUI/SelectableText.h"
#include "OmbrixUI/SlimScrollBar.h"
#include "OmbrixUI/StrengthMeter.h"
#include "OmbrixUI/Tooltip.h"

namespace {

// Group line shown when there is no database, or when no group is found holding the entry.
const QString noGroup = QStringLiteral("Kayıt");

// Entry fields are stored as UTF-8 std::string; this turns them into display text.
QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Small ghost-style button, used for the inline copy actions in the credentials card.
AppButton* ghostButton(const QString& title) {
    auto* button = new AppButton(title, ButtonVariant::ghost);
    button->setSmall(true);
    return button;
}

// A vertical layout with zero margins, installed on owner, so callers only choose the spacing.
QVBoxLayout* stack(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// The bullet count is the character count StrengthMeter reports, clamped to 8..32. For example, 3
// characters give 8 bullets, 12 give 12 and 50 give 32; an empty password still shows 8.
QString EntryDetailView::passwordMask(const QString& password) {
    const std::int64_t count =
        std::min<std::int64_t>(std::max<std::int64_t>(StrengthMeter::characterCount(password), 8), 32);
    return QString(qsizetype(count), QChar(0x2022));
}

// Walks the group tree from the root to find the holder of entryID. A missing database and an
// entry found in no group both yield the fallback name.
QString EntryDetailView::groupName(const std::optional<KdbxDatabase>& database, const UUID& entryID) {
    if (!database) return noGroup;
    const KdbxGroup* holder = GroupTree::findGroupContainingEntry(database->root, entryID);
    return holder ? text(holder->name) : noGroup;
}

// The order matters: reveal_ is created inside buildCredentials, and the reveal connection near
// the end needs it. Every card must also exist before the final sync() fills them.
EntryDetailView::EntryDetailView(AppState& state, ClipboardService& clipboard, Preferences& preferences,
                                 const KdbxEntry& entry, QWidget* parent)
    : QScrollArea(parent), state_(state), entry_(entry), column_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Its controls take the keyboard; the page around them has nothing to show it with.
    setFocusPolicy(Qt::NoFocus);
    // Window and Base are both set so the scroll area and its viewport share the surface colour.
    // The viewport paints it only because auto-fill is turned on.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::surface);
    pal.setColor(QPalette::Base, Palette::surface);
    setPalette(pal);
    viewport()->setAutoFillBackground(true);
    makeSlim(verticalScrollBar());

    auto* column = new QVBoxLayout(column_);
    // The bottom margin is 16 larger than the others, leaving room below the last card.
    column->setContentsMargins(12, 12, 12, 12 + 16);
    column->setSpacing(12);
    column->addWidget(buildHeader());
    column->addWidget(buildActionBar(clipboard));
    column->addWidget(buildCredentials());
    // These cards are created empty here and receive their content only from sync().
    location_ = new LocationCard(state_);
    column->addWidget(location_);
    customFields_ = new CustomFieldsCard(clipboard);
    // Reveal requests from the custom-field card come back here, so the set of revealed names
    // lives in this view and outlasts each sync().
    connect(customFields_, &CustomFieldsCard::revealToggled, this, &EntryDetailView::toggleCustomFieldReveal);
    column->addWidget(customFields_);
    autoTypeCard_ = new AutoTypeCard(preferences);
    column->addWidget(autoTypeCard_);
    notes_ = new NotesCard;
    column->addWidget(notes_);
    timestamps_ = new TimestampsRow;
    column->addWidget(timestamps_);
    history_ = new HistoryCard;
    column->addWidget(history_);
    // The stretch keeps the cards packed at the top when they are shorter than the viewport.
    column->addStretch(1);

    // The column stops growing at its maximum and stays at the leading edge.
    column_->setMaximumWidth(maximumContentWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The page places the column in a row with a trailing stretch. widgetResizable makes the page
    // fill the viewport's width, the column takes width up to maximumContentWidth, and the stretch
    // absorbs the rest.
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(column_, 1);
    row->addStretch(0);
    setWidget(page);

    // Flips the current flag, so repeated clicks alternate between shown and hidden.
    connect(reveal_, &QAbstractButton::clicked, this, [this] { setPasswordRevealed(!revealPassword_); });
    // Fills every widget from entry_ now that all of them exist.
    sync();
}

// Builds the icon tile, wrapping title, group line and edit button, then a flow row holding the
// two badges, whose visibility sync() decides.
QWidget* EntryDetailView::buildHeader() {
    auto* header = new QWidget;
    auto* column = stack(header, 8);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(8);
    icon_ = new IconTile(entry_.iconID, 38);
    top->addWidget(icon_, 0, Qt::AlignTop);

    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(1);
    // Wraps onto as many lines as it needs, breaking inside a word only where one is too long;
    // it is a heading, not a value, so it takes no clicks.
    title_ = new SelectableText;
    title_->setFont(BrandFont::display(20, QFont::ExtraBold));
    title_->setColor(Palette::text);
    title_->setTextInteractionFlags(Qt::NoTextInteraction);
    title_->setFocusPolicy(Qt::NoFocus);
    title_->viewport()->setCursor(Qt::ArrowCursor);
    names->addWidget(title_);
    group_ = new ElidedLabel;
    group_->setFont(BrandFont::body(11, QFont::Normal));
    group_->setColor(Palette::textMuted);
    names->addWidget(group_);
    top->addLayout(names, 0);
    top->addStretch(1);

    edit_ = new IconButton(QStringLiteral("pencil"), Palette::accent, 30);
    // The menu owns the shortcut; the tip only names it.
    setTooltip(edit_, QStringLiteral("Düzenle (Ctrl+E)"));
    // Editing goes through a route change keyed by the entry id; this view opens no sheet itself.
    connect(edit_, &QAbstractButton::clicked, this, [this] { state_.setRoute(Route::editEntry(entry_.id)); });
    top->addWidget(edit_, 0, Qt::AlignTop);
    column->addLayout(top);

    badgeRow_ = new QWidget;
    auto* badges = new FlowRow(4, 4, badgeRow_);
    expiredBadge_ = new Badge(QStringLiteral("Süresi doldu"), QStringLiteral("clock.badge.exclamationmark"),
                              Palette::warn);
    autoTypeOffBadge_ =
        new Badge(QStringLiteral("Otomatik yazma kapalı"), QStringLiteral("keyboard"), Palette::textMuted);
    badges->addWidget(expiredBadge_);
    badges->addWidget(autoTypeOffBadge_);
    column->addWidget(badgeRow_);
    return header;
}

// Builds the three header actions in a wrapping row; sync() enables or disables them.
QWidget* EntryDetailView::buildActionBar(ClipboardService& clipboard) {
    auto* bar = new QWidget;
    auto* flow = new FlowRow(4, 4, bar);
    // Each action hands AppState a copy of the shown entry: the call republishes the database,
    // which gives this page a new entry while the call runs.
    copyUsername_ = new CopyButton(
        QStringLiteral("Kullanıcı"), QStringLiteral("person"), true,
        [this] { state_.copyUsername(KdbxEntry(entry_)); }, clipboard);
    copyPassword_ = new CopyButton(
        QStringLiteral("Parola"), QStringLiteral("key"), true,
        [this] { state_.copyPassword(KdbxEntry(entry_)); }, clipboard);
    autoType_ = new AppButton(QStringLiteral("Otomatik yaz"), ButtonVariant::tinted(Palette::success));
    autoType_->setSmall(true);
    autoType_->setSymbol(QStringLiteral("keyboard"));
    connect(autoType_, &QAbstractButton::clicked, this,
            [this] { state_.performAutoType(KdbxEntry(entry_)); });
    flow->addWidget(copyUsername_);
    flow->addWidget(copyPassword_);
    flow->addWidget(autoType_);
    return bar;
}

// Builds the username row and the password block: a caption row with the reveal and copy buttons,
// a box holding the hidden and shown forms, and the strength meter.
Card* EntryDetailView::buildCredentials() {
    Card* credentials = Card::section(12);

    usernameCopy_ = ghostButton(QStringLiteral("Kopyala"));
    connect(usernameCopy_, &QAbstractButton::clicked, this,
            [this] { state_.copyUsername(KdbxEntry(entry_)); });
    usernameRow_ = new FieldRow(QStringLiteral("Kullanıcı adı"), QString(), true, Palette::text,
                                QStringLiteral("—"), {usernameCopy_});
    credentials->contentLayout()->addWidget(usernameRow_);

    auto* password = new QWidget;
    auto* column = stack(password, 4);
    auto* caption = new QWidget;
    auto* captionRow = new FlowRow(4, 4, caption);
    auto* label = new FieldLabel(QStringLiteral("Parola"), Palette::textMuted);
    // As tall as the small buttons beside it, so the three line up.
    label->setMinimumHeight(24);
    captionRow->addWidget(label);
    reveal_ = new IconButton(QStringLiteral("eye"), Palette::accent, 24);
    captionRow->addWidget(reveal_);
    passwordCopy_ = ghostButton(QStringLiteral("Kopyala"));
    connect(passwordCopy_, &QAbstractButton::clicked, this,
            [this] { state_.copyPassword(KdbxEntry(entry_)); });
    captionRow->addWidget(passwordCopy_);
    column->addWidget(caption);

    // The box holds two alternative widgets, and syncPassword keeps exactly one of them visible.
    auto* box = new Card(Palette::canvas, Radius::control, Palette::line, 10);
    // Hidden: one line of bullets that takes no clicks. Shown: the password, selectable and
    // wrapping onto as many lines as it needs.
    maskedPassword_ = new ElidedLabel;
    maskedPassword_->setFont(BrandFont::mono(13, QFont::Medium));
    maskedPassword_->setColor(Palette::textSoft);
    // An Ignored horizontal policy lets the bullet line shrink with the card instead of widening
    // it.
    maskedPassword_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    box->contentLayout()->addWidget(maskedPassword_);
    clearPassword_ = new SelectableText;
    clearPassword_->setFont(BrandFont::mono(13, QFont::Medium));
    clearPassword_->setColor(Palette::text);
    box->contentLayout()->addWidget(clearPassword_);
    column->addWidget(box);

    column->addSpacing(4);
    strength_ = new StrengthMeter(false);
    column->addWidget(strength_);
    credentials->contentLayout()->addWidget(password);
    return credentials;
}

// The same id means the shown entry was refreshed, so reveal state and scroll position are kept. A
// different id hides the password, forgets the revealed custom fields and, after sync(), scrolls
// back to the top.
void EntryDetailView::setEntry(const KdbxEntry& entry) {
    const bool another = entry.id != entry_.id;
    if (another) {
        revealPassword_ = false;
        revealedCustomFields_.clear();
    }
    entry_ = entry;
    sync();
    if (another) verticalScrollBar()->setValue(0);
}

// Only the password block is refreshed, because nothing else on the page depends on this flag.
void EntryDetailView::setPasswordRevealed(bool revealed) {
    revealPassword_ = revealed;
    syncPassword();
}

// erase returns 0 when the name was not revealed, and the name is then inserted, so one call
// toggles it. Only the custom-field card is redrawn.
void EntryDetailView::toggleCustomFieldReveal(const std::string& name) {
    if (!revealedCustomFields_.erase(name)) revealedCustomFields_.insert(name);
    customFields_->setEntry(entry_, revealedCustomFields_);
}

// Returns the text of whichever form is current: bullets while hidden, the password once revealed.
QString EntryDetailView::displayedPassword() const {
    return revealPassword_ ? clearPassword_->text() : maskedPassword_->text();
}

// Pushes entry_ into every widget. A blank title shows a placeholder heading.
void EntryDetailView::sync() {
    icon_->setIconID(entry_.iconID);
    title_->setText(entry_.title.empty() ? QStringLiteral("Adsız kayıt") : text(entry_.title));
    group_->setText(groupName(state_.database(), entry_.id));
    const bool expired = entry_.isExpired();
    expiredBadge_->setVisible(expired);
    autoTypeOffBadge_->setVisible(!entry_.autoTypeEnabled);
    // The badge row hides entirely when neither badge applies, so it leaves no gap under the
    // header.
    badgeRow_->setVisible(expired || !entry_.autoTypeEnabled);

    // The username copy is disabled for an empty username. The password copy button is never
    // disabled here.
    copyUsername_->setEnabled(!entry_.username.empty());
    autoType_->setEnabled(entry_.autoTypeEnabled);

    usernameRow_->setValue(text(entry_.username));
    usernameCopy_->setVisible(!entry_.username.empty());
    syncPassword();

    // Each card follows its own isShown rule. A hidden card still gets setEntry, so it is current
    // when it next appears.
    location_->setVisible(LocationCard::isShown(entry_));
    location_->setEntry(entry_);
    customFields_->setVisible(CustomFieldsCard::isShown(entry_));
    customFields_->setEntry(entry_, revealedCustomFields_);
    autoTypeCard_->setEntry(entry_);
    notes_->setVisible(NotesCard::isShown(entry_));
    notes_->setEntry(entry_);
    timestamps_->setEntry(entry_);
    history_->setVisible(HistoryCard::isShown(entry_));
    history_->setEntry(entry_);
}

void EntryDetailView::syncPassword() {
    // Decodes the stored password once; both the meter and the shown form use this copy.
    const QString password = SecretText::decoded(entry_.password.value());
    // The strength is rated from the real password whether it is shown or not.
    strength_->setPassword(password);
    reveal_->setSymbol(revealPassword_ ? QStringLiteral("eye.slash") : QStringLiteral("eye"));
    setTooltip(reveal_, revealPassword_ ? QStringLiteral("Gizle") : QStringLiteral("Göster"));
    // The hidden form holds only bullets, never the password.
    clearPassword_->setText(revealPassword_ ? password : QString());
    maskedPassword_->setText(revealPassword_ ? QString() : passwordMask(password));
    clearPassword_->setVisible(revealPassword_);
    maskedPassword_->setVisible(!revealPassword_);
    // Hidden, no widget shares the text: nothing readable of it stays behind.
    if (!revealPassword_) SecretText::wipe(password);
}
