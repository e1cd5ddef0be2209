/*
 * Builds the group sheet's form from a name card, an auto-type card and, when editing a group
 * other than the root, a delete zone. It fills the form from the mode and ties the confirm button
 * to the name. The card builders store the widgets that load() and validate() read, so the
 * constructor must build the cards first and connect signals after. Confirm runs commit(), which
 * checks the save gate and then adds or updates through AppState; deleteGroup() passes the same
 * gate before deleting. Every closing path goes through finish(), which clears the route before
 * done().
 */
#include "OmbrixUI/GroupEditView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "OmbrixServices/Services/AutoTypeService.h"
#include "OmbrixState/AppState.h"
#include "OmbrixState/BrandNumber.h"
#include "OmbrixState/EntrySearch.h"
#include "OmbrixState/GroupTree.h"
#include "OmbrixTheme/AppButton.h"
#include "OmbrixTheme/AppSwitch.h"
#include "OmbrixTheme/BrandFont.h"
#include "OmbrixTheme/Card.h"
#include "OmbrixTheme/FieldChrome.h"
#include "OmbrixTheme/Metrics.h"
#include "OmbrixTheme/Palette.h"
#include "OmbrixUI/FormField.h"
#include "OmbrixUI/IconPicker.h"
#include "OmbrixUI/NotesEditor.h"
#include "OmbrixUI/SectionHeader.h"
#include "OmbrixUI/SheetLayout.h"
#include "OmbrixUI/WrappingLabel.h"

namespace {

// Spaces and tabs go from both ends; line breaks stay.
QString trimmed(const QString& value) {
    return EntrySearch::trimmed(value).toString();
}

// Takes exactly size() characters from data(), so the default sequence needs no terminating null.
QString builtInSequence() {
    return QString::fromUtf8(AutoTypeService::defaultSequence.data(),
                             qsizetype(AutoTypeService::defaultSequence.size()));
}

}  // namespace

// Title and confirm label follow the mode; the subtitle starts empty and validate() fills it from
// the name.
GroupEditView::GroupEditView(AppState& state, Mode mode, QWidget* parent)
    : SheetScaffold(mode.isCreate() ? QStringLiteral("Yeni grup") : QStringLiteral("Grubu düzenle"),
                    std::nullopt, mode.isCreate() ? QStringLiteral("Oluştur") : QStringLiteral("Kaydet"),
                    parent),
      state_(state),
      mode_(std::move(mode)) {
    setMinimumSize(minimumWidth, minimumHeight);
    resize(idealWidth, idealHeight);

    QVBoxLayout* column = makeFormColumn();
    column->addWidget(nameCard());
    column->addWidget(autoTypeCard());
    // The root holds the whole database and is never deleted.
    const Mode::Edit* edit = mode_.asEdit();
    // With no database open no delete zone is made, so deleteZone() stays null.
    if (edit && state_.database() && edit->group.id != state_.database()->root.id)
        column->addWidget(makeDeleteZone(edit->group));

    // Runs before the connections below, so filling the name does not re-enter validate() through
    // textChanged; load() calls validate() once itself.
    load();

    connect(name_->lineEdit(), &QLineEdit::textChanged, this, &GroupEditView::validate);
    connect(useSequence_, &QAbstractButton::toggled, sequenceBlock_, &QWidget::setVisible);
    connect(this, &SheetScaffold::cancelRequested, this, &GroupEditView::cancel);
    connect(this, &SheetScaffold::confirmRequested, this, &GroupEditView::commit);
    name_->setFocus(Qt::OtherFocusReason);
}

GroupEditView::~GroupEditView() = default;

QWidget* GroupEditView::nameCard() {
    Card* card = Card::section(12);
    // Starts at newGroupIcon (48); load() replaces it with the stored icon when editing.
    iconPicker_ = new IconPicker(newGroupIcon);
    name_ = new AppTextField;
    name_->lineEdit()->setPlaceholderText(QStringLiteral("örn. Bankacılık"));
    auto* head = new QWidget;
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(12);
    headRow->addWidget(iconPicker_, 0, Qt::AlignBottom);
    headRow->addWidget(new FormField(QStringLiteral("Grup adı"), std::nullopt, name_), 1, Qt::AlignBottom);
    card->contentLayout()->addWidget(head);
    notes_ = new NotesEditor(80);
    card->contentLayout()->addWidget(new FormField(QStringLiteral("Notlar"), std::nullopt, notes_));
    return card;
}

QWidget* GroupEditView::autoTypeCard() {
    Card* card = Card::section(12);
    card->contentLayout()->addWidget(new SectionHeader(QStringLiteral("Otomatik yazma")));
    useSequence_ = new AppSwitch(QStringLiteral("Bu grup için varsayılan sekans"));
    SheetLayout::relaxMinimumHeight(useSequence_);
    card->contentLayout()->addWidget(useSequence_);
    sequence_ = new AppTextField(AppTextFieldStyle::appMono);
    // The same text is also put into the field by load(), so turning the switch on starts from the
    // built-in sequence.
    sequence_->lineEdit()->setPlaceholderText(builtInSequence());
    auto* sequenceField = new FormField(QStringLiteral("Sekans"),
                                        QStringLiteral("Alt gruplar ve kayıtlar bunu devralır."), sequence_);
    SheetLayout::relaxMinimumHeight(sequenceField->hintLabel());
    sequenceBlock_ = sequenceField;
    card->contentLayout()->addWidget(sequenceBlock_);
    return card;
}

QWidget* GroupEditView::makeDeleteZone(const KdbxGroup& group) {
    deleteZone_ = new Card(withOpacity(Palette::danger, 0.06), Radius::card,
                           withOpacity(Palette::danger, 0.25), Metric::l);
    deleteZone_->contentLayout()->setSpacing(8);
    delete_ = new AppButton(QStringLiteral("Grubu sil"), ButtonVariant::danger);
    delete_->setSmall(true);
    deleteZone_->contentLayout()->addWidget(delete_, 0, Qt::AlignLeft);
    // The count is taken from the group as passed in at construction and is not refreshed while
    // the sheet stays open.
    deleteNote_ = wrappingLabel(
        brandCount(GroupTree::totalEntryCount(group)) + QStringLiteral(" kayıt ve tüm alt gruplar silinir."),
        BrandFont::body(11, QFont::Normal), Palette::textMuted);
    SheetLayout::relaxMinimumHeight(deleteNote_);
    deleteZone_->contentLayout()->addWidget(deleteNote_);
    connect(delete_, &QAbstractButton::clicked, this, &GroupEditView::deleteGroup);
    return deleteZone_;
}

void GroupEditView::load() {
    // Create mode, and edits without their own sequence, keep this text; an own sequence
    // overwrites it below.
    sequence_->lineEdit()->setText(builtInSequence());
    if (const Mode::Edit* edit = mode_.asEdit()) {
        const KdbxGroup& group = edit->group;
        name_->lineEdit()->setText(QString::fromStdString(group.name));
        notes_->setText(QString::fromStdString(group.notes));
        iconPicker_->setIconID(group.iconID);
        useSequence_->setChecked(group.defaultAutoTypeSequence.has_value());
        if (group.defaultAutoTypeSequence)
            sequence_->lineEdit()->setText(QString::fromStdString(*group.defaultAutoTypeSequence));
    }
    // Set here because the toggled connection does not exist yet when load() checks the switch.
    sequenceBlock_->setVisible(useSequence_->isChecked());
    validate();
}

void GroupEditView::validate() {
    const QString name = name_->lineEdit()->text();
    // The subtitle shows the name as typed. Confirm needs a name that is still non-empty once
    // spaces and tabs are trimmed, so "  " shows a subtitle but leaves confirm off.
    setSubtitle(name.isEmpty() ? std::nullopt : std::optional<QString>(name));
    setConfirmEnabled(!trimmed(name).isEmpty());
}

std::optional<std::string> GroupEditView::sequence() const {
    // Switch off gives nullopt, which clears a stored sequence on edit; the field's text is
    // ignored. Switch on gives the text as typed, even when it is empty.
    if (!useSequence_->isChecked()) return std::nullopt;
    return sequence_->lineEdit()->text().toStdString();
}

void GroupEditView::finish(int result) {
    // Clearing the route can lead to this sheet being closed or deleted; done() runs only if the
    // QPointer still sees it.
    QPointer<GroupEditView> self(this);
    state_.setRoute(std::nullopt);
    if (self) done(result);
}

void GroupEditView::cancel() {
    finish(QDialog::Rejected);
}

void GroupEditView::commit() {
    // Both checks run before anything is built, so a refused commit leaves the form as typed.
    if (!isConfirmEnabled() || refusedWhileSaving()) return;
    // The name is stored trimmed; the notes are stored exactly as typed.
    const std::string name = trimmed(name_->lineEdit()->text()).toStdString();
    const std::string notes = notes_->text().toStdString();
    if (const Mode::Create* create = mode_.asCreate()) {
        // Cut to whole seconds; the same stamp serves as both creation and modification time.
        const Timestamp stamp =
            std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        KdbxGroup group;
        group.id = UUID::random();
        group.name = name;
        group.notes = notes;
        group.iconID = iconPicker_->iconID();
        group.isExpanded = true;
        group.defaultAutoTypeSequence = sequence();
        group.created = stamp;
        group.modified = stamp;
        state_.addGroup(group, create->parentID);
        // The state selects what it added; when the parent is gone it records nothing and says
        // why, and the sheet stays open so that nothing typed is lost.
        const std::optional<UUID>& selected = state_.selectedGroupID();
        const KdbxGroup* parent =
            state_.database() ? GroupTree::findGroup(state_.database()->root, create->parentID) : nullptr;
        // Success means the selection now is a direct child of the parent. If the parent is gone,
        // findGroup gives null and added is false, so the error shows and the sheet stays open.
        const bool added = parent && selected &&
                           std::any_of(parent->groups.begin(), parent->groups.end(),
                                       [&](const KdbxGroup& g) { return g.id == *selected; });
        if (!added) {
            showError(state_.lastError().value_or(QStringLiteral("Grup eklenemedi.")));
            return;
        }
    } else {
        // Starts from the copy taken when the sheet opened, so fields the form does not show keep
        // those values.
        KdbxGroup group = mode_.asEdit()->group;
        group.name = name;
        group.notes = notes;
        group.iconID = iconPicker_->iconID();
        group.defaultAutoTypeSequence = sequence();
        state_.update(group);
    }
    finish(QDialog::Accepted);
}

void GroupEditView::deleteGroup() {
    if (refusedWhileSaving()) return;
    // Only the delete zone's button reaches this, and that zone exists only in edit mode, so
    // asEdit() is non-null here.
    state_.deleteGroup(mode_.asEdit()->group.id);
    finish(QDialog::Accepted);
}

bool GroupEditView::refusedWhileSaving() {
    // Asked before the change: while a save runs it is not taken (the state says why), and what
    // was typed stays for another try.
    if (state_.mayRunNow(AppState::DuringSave::change)) return false;
    // The fallback text is used only when the state records no reason.
    showError(state_.lastError().value_or(QStringLiteral("Grup değiştirilemedi.")));
    return true;
}
