// The undo history and the entry and group operations of the application state.
#include <algorithm>
#include <deque>
#include <unordered_map>

#include "OmbrixState/AppState.h"
#include "OmbrixState/BrandNumber.h"
#include "OmbrixState/GroupTree.h"

namespace {

// Builds the message that addEntry reports as the last error when no database is open or the
// chosen group is not in the tree.
QString missingGroupForEntry() {
    return QStringLiteral("Kayıt eklenemedi: seçilen grup artık yok. Başka bir grup seçip yeniden deneyin.");
}

// Builds the message that addGroup reports as the last error when no database is open or the
// parent group is not in the tree.
QString missingParentForGroup() {
    return QStringLiteral("Grup eklenemedi: üst grup artık yok. Başka bir grup seçip yeniden deneyin.");
}

// Gives what is added fresh ids where the tree already uses them.
void freshenIDs(const KdbxGroup& tree, KdbxGroup& added) {
    // Every group id and entry id already in the tree is collected first, so that
    // repairDuplicateIDs can compare the added subtree against the whole tree in one pass.
    GroupTree::IDSet groups;
    GroupTree::IDSet entries;
    GroupTree::collectIDs(tree, groups, entries);
    GroupTree::repairDuplicateIDs(added, groups, entries);
}

}  // namespace

// Undo history.

bool AppState::edit(const QString& label, const std::function<void(KdbxDatabase&)>& change) {
    // Returns false when nothing changed, either because no database is open or because a save
    // forbids changes now. Callers use this result to decide whether to touch the selection.
    if (!database_) return false;
    // The database is being written: a change now would be neither in the file nor unsaved.
    if (!mayRunNow(DuringSave::change)) return false;
    // The change is applied to a copy. The database as it was before the change, together with the
    // current sort column, goes into the history under the label, so undo restores both.
    KdbxDatabase copy = *database_;
    history_.record({*database_, label, sort_.column});
    change(copy);
    setDatabase(std::move(copy));
    setDirty(true);
    // Clears changesDropped_, because a fresh edit makes the document differ from disk again.
    doc_->noteChange();
    changesDropped_ = false;
    refreshUndoLabels();
    emit historyChanged();
    return true;
}

void AppState::undo() {
    restore(UndoHistory::Direction::back);
}

void AppState::redo() {
    restore(UndoHistory::Direction::forward);
}

// The newest step that way replaces the open database, which goes onto the other side.
void AppState::restore(UndoHistory::Direction direction) {
    // Nothing happens when there is no step in that direction.
    if (!history_.has(direction)) return;
    // The save check applies only while a database is open.
    if (database_ && !mayRunNow(DuringSave::change)) return;
    // The open database and the sort column are handed to the history as the counterpart step, and
    // the newest step in that direction is returned.
    std::optional<UndoHistory::Step> step = history_.take(direction, database_, sort_.column);
    // With no database open, the taken step is not applied; listeners are only told that the
    // history moved.
    if (!database_) {
        emit historyChanged();
        return;
    }
    setDatabase(std::move(step->database));
    // The sort column comes from the step, but the ascending flag stays as it is now.
    setSort(EntrySort{step->sortColumn, sort_.ascending});
    setDirty(true);
    changesDropped_ = false;
    // The restored tree may lack the selected entries or group, so the selection is checked
    // against it.
    pruneSelection();
    refreshUndoLabels();
    emit historyChanged();
}

// Keeps only the selected entry ids still found in the tree. The selected group falls back to the
// root when it is gone.
void AppState::pruneSelection() {
    if (!database_) return;
    const KdbxGroup& root = database_->root;
    UUIDSet kept;
    for (const UUID& id : selectedEntryIDs_) {
        if (GroupTree::findEntry(root, id)) kept.insert(id);
    }
    setSelectedEntryIDs(kept);
    if (selectedGroupID_ && !GroupTree::findGroup(root, *selectedGroupID_)) setSelectedGroupID(root.id);
}

// Entry operations.

void AppState::addEntry(KdbxEntry entry, const UUID& groupID) {
    if (!database_ || !GroupTree::findGroup(database_->root, groupID)) {
        setLastError(missingGroupForEntry());
        return;
    }
    // An entry whose id is already in the tree gets a new one before the id is captured for the
    // selection.
    if (GroupTree::findEntry(database_->root, entry.id)) GroupTree::renumberEntry(entry);
    const UUID id = entry.id;
    const Timestamp stamp = now();
    const bool added = edit(QStringLiteral("Kayıt Ekle"), [&](KdbxDatabase& db) {
        GroupTree::mutateGroup(db.root, groupID, [&](KdbxGroup& group) {
            group.entries.push_back(std::move(entry));
            group.modified = stamp;
        });
    });
    // The new entry is selected only if the edit happened.
    if (added) setSelectedEntryIDs({id});
}

// The stored version being replaced is pushed into the entry's history list. The new version's
// modified time is now.
void AppState::update(const KdbxEntry& edited) {
    KdbxEntry replacement = edited;
    replacement.modified = now();
    edit(QStringLiteral("Kaydı Düzenle"), [&](KdbxDatabase& db) {
        const std::int64_t limit = db.meta.historyMaxItems;
        GroupTree::mutateEntry(db.root, replacement.id, [&](KdbxEntry& stored) {
            // The previous version is stored with its own history list emptied, so history items
            // never nest.
            KdbxEntry previous = stored;
            previous.historyItems.clear();
            CowList<KdbxEntry> history = stored.historyItems;
            history.push_back(std::move(previous));
            // A negative limit is the format's "no limit"; otherwise at least the version just
            // replaced is kept.
            if (limit >= 0) {
                // Items are removed from the front, which holds the oldest versions. With a limit
                // of 0, keep is 1, so only the version just replaced stays. With a limit of 3,
                // three old items plus the new one make 4, and one erase leaves 3.
                const std::size_t keep = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
                while (history.size() > keep) history.erase(0);
            }
            // Any history list carried by the edited copy is replaced by the list built here.
            stored = std::move(replacement);
            stored.historyItems = std::move(history);
        });
    });
}

void AppState::deleteEntries(const UUIDSet& ids) {
    // An empty set records no undo step.
    if (ids.empty()) return;
    // Grouped in thousands ("1.000"), as every count the user reads.
    const QString label = ids.size() == 1
                              ? QStringLiteral("Kaydı Sil")
                              : brandCount(std::int64_t(ids.size())) + QStringLiteral(" Kaydı Sil");
    const bool deleted = edit(label, [&](KdbxDatabase& db) {
        for (const UUID& id : ids) GroupTree::removeEntry(db.root, id);
    });
    // Not deleted (a save runs): still selected, for another try.
    if (deleted) setSelectedEntryIDs({});
}

void AppState::duplicateEntries(const UUIDSet& ids) {
    if (!database_ || ids.empty()) return;
    // Look-ups go to the tree as it was, so a copy made in this step is never copied again.
    const KdbxGroup original = database_->root;
    const Timestamp stamp = now();
    UUIDSet copies;
    const QString label =
        ids.size() == 1 ? QStringLiteral("Kaydı Çoğalt") : QStringLiteral("Kayıtları Çoğalt");
    const bool copied = edit(label, [&](KdbxDatabase& db) {
        for (const UUID& id : ids) {
            // Both the source entry and the group that holds it are looked up in the snapshot, not
            // in db. Ids that are no longer in it are skipped.
            const KdbxEntry* source = GroupTree::findEntry(original, id);
            const KdbxGroup* holder = GroupTree::findGroupContainingEntry(original, id);
            if (!source || !holder) continue;
            KdbxEntry copy = *source;
            // Each copy gets a random id, a suffixed title, fresh created and modified times, and
            // no history. It is appended to the end of the source's group.
            copy.id = UUID::random();
            copy.title += " kopya";
            copy.created = stamp;
            copy.modified = stamp;
            copy.historyItems.clear();
            copies.insert(copy.id);
            GroupTree::mutateGroup(db.root, holder->id,
                                   [&](KdbxGroup& group) { group.entries.push_back(std::move(copy)); });
        }
    });
    if (copied) setSelectedEntryIDs(copies);
}

void AppState::moveEntriesToGroup(const UUIDSet& ids, const UUID& groupID) {
    if (!database_) return;
    // A target that is not in the tree would take the entries out and put them nowhere.
    if (!GroupTree::findGroup(database_->root, groupID)) return;
    // Entries are copied out of the live tree before the edit. Ids that are not found are ignored.
    std::vector<KdbxEntry> moving;
    for (const UUID& id : ids) {
        if (const KdbxEntry* entry = GroupTree::findEntry(database_->root, id)) moving.push_back(*entry);
    }
    if (moving.empty()) return;
    const Timestamp stamp = now();
    edit(QStringLiteral("Kayıtları Taşı"), [&](KdbxDatabase& db) {
        // Each entry is removed from wherever it sits, including the target, then appended to the
        // target. Entries already in the target therefore move to its end. Only the target's
        // modified time is updated.
        for (const UUID& id : ids) GroupTree::removeEntry(db.root, id);
        GroupTree::mutateGroup(db.root, groupID, [&](KdbxGroup& group) {
            for (KdbxEntry& entry : moving) group.entries.push_back(std::move(entry));
            group.modified = stamp;
        });
    });
}

void AppState::moveEntriesBefore(const UUIDSet& ids, const UUID& target) {
    // An entry cannot be placed before itself, so a target among the moved ids does nothing.
    if (ids.contains(target)) return;
    moveListedEntries(ids, target);
}

void AppState::moveEntriesToEnd(const UUIDSet& ids) {
    moveListedEntries(ids, std::nullopt);
}

void AppState::moveListedEntries(const UUIDSet& ids, const std::optional<UUID>& before) {
    // Works only on the listed group, and not while searching.
    if (isSearching()) return;
    const KdbxGroup* group = listedGroup();
    if (!group) return;
    const UUID groupID = group->id;
    std::vector<UUID> rest;
    std::vector<UUID> moving;
    // Splits the visible entries into moved and kept lists, both in display order. With visible A
    // B C D, ids {B, D} and before C: rest is A C, moving is B D, and the result is A B D C.
    // Moving to the end gives A C B D.
    for (const KdbxEntry* entry : visibleEntryPointers()) {
        (ids.contains(entry->id) ? moving : rest).push_back(entry->id);
    }
    if (moving.empty()) return;
    auto at = rest.end();
    if (before) {
        at = std::find(rest.begin(), rest.end(), *before);
        // A target that is not among the kept visible entries cancels the move.
        if (at == rest.end()) return;
    }
    rest.insert(at, moving.begin(), moving.end());
    applyOrder(rest, groupID);
}

// Rebuilds the group's entry list in the given id order and records it as one undo step.
void AppState::applyOrder(const std::vector<UUID>& order, const UUID& groupID) {
    const Timestamp stamp = now();
    const bool reordered = edit(QStringLiteral("Sırayı Değiştir"), [&](KdbxDatabase& db) {
        GroupTree::mutateGroup(db.root, groupID, [&](KdbxGroup& group) {
            // Positions by id; a list per id, so that two entries sharing one are both kept.
            std::unordered_map<UUID, std::deque<std::size_t>> positions;
            for (std::size_t i = 0; i < group.entries.size(); ++i)
                positions[group.entries[i].id].push_back(i);
            std::vector<bool> placed(group.entries.size(), false);
            std::vector<KdbxEntry> reordered;
            reordered.reserve(group.entries.size());
            for (const UUID& id : order) {
                auto found = positions.find(id);
                if (found == positions.end() || found->second.empty()) continue;
                // Each use of an id takes the next unused position with that id. With entries [X,
                // Y, X] and order [X, X], positions 0 and 2 are placed in turn, and Y follows.
                const std::size_t i = found->second.front();
                found->second.pop_front();
                placed[i] = true;
                reordered.push_back(group.entries[i]);
            }
            // Entries not named in the order, such as those hidden from the visible list, keep
            // their old relative order after the placed ones.
            for (std::size_t i = 0; i < group.entries.size(); ++i) {
                if (!placed[i]) reordered.push_back(group.entries[i]);
            }
            group.entries = CowList<KdbxEntry>(std::move(reordered));
            group.modified = stamp;
        });
    });
    // A reorder only shows under manual sorting, so any other sort column is switched to manual
    // and the user is told.
    if (reordered && sort_.column != EntrySort::Column::manual) {
        setSort(EntrySort{EntrySort::Column::manual, sort_.ascending});
        showStatus(QStringLiteral("Kendi sıralamana geçildi."));
    }
}

void AppState::selectEntry(const UUID& id, bool extending, bool toggling) {
    // Toggling flips the id in or out of the selection and moves the anchor to it.
    if (toggling) {
        UUIDSet ids = selectedEntryIDs_;
        if (!ids.erase(id)) ids.insert(id);
        setSelectedEntryIDs(ids);
        selectionAnchor_ = id;
        return;
    }
    // Extending selects every visible entry between the anchor and the clicked one, inclusive, in
    // display order. The anchor itself stays put.
    if (extending && selectionAnchor_) {
        const std::vector<const KdbxEntry*> listed = visibleEntryPointers();
        auto position = [&](const UUID& wanted) {
            return std::find_if(listed.begin(), listed.end(),
                                [&](const KdbxEntry* e) { return e->id == wanted; });
        };
        const auto anchor = position(*selectionAnchor_);
        const auto clicked = position(id);
        // If either entry is not listed, a plain single selection follows instead.
        if (anchor != listed.end() && clicked != listed.end()) {
            const auto [first, last] = std::minmax(anchor, clicked);
            UUIDSet range;
            for (auto it = first; it <= last; ++it) range.insert((*it)->id);
            setSelectedEntryIDs(range);
            return;
        }
    }
    setSelectedEntryIDs({id});
    selectionAnchor_ = id;
}

// Group operations.

void AppState::addGroup(KdbxGroup group, const UUID& parentID) {
    if (!database_ || !GroupTree::findGroup(database_->root, parentID)) {
        setLastError(missingParentForGroup());
        return;
    }
    // The ids are made fresh before the id is read, so the selection uses the id that is actually
    // stored.
    freshenIDs(database_->root, group);
    const UUID id = group.id;
    const Timestamp stamp = now();
    const bool added = edit(QStringLiteral("Grup Ekle"), [&](KdbxDatabase& db) {
        GroupTree::mutateGroup(db.root, parentID, [&](KdbxGroup& parent) {
            parent.groups.push_back(std::move(group));
            // The parent is expanded in the stored tree, and its modified time is set to now.
            parent.isExpanded = true;
            parent.modified = stamp;
        });
    });
    if (added) setSelectedGroupID(id);
}

void AppState::update(const KdbxGroup& edited) {
    const Timestamp stamp = now();
    edit(QStringLiteral("Grubu Düzenle"), [&](KdbxDatabase& db) {
        // Only the name, notes, icon and auto-type sequence are copied. Entries, subgroups,
        // expansion and times other than modified are untouched.
        GroupTree::mutateGroup(db.root, edited.id, [&](KdbxGroup& stored) {
            stored.name = edited.name;
            stored.notes = edited.notes;
            stored.iconID = edited.iconID;
            stored.defaultAutoTypeSequence = edited.defaultAutoTypeSequence;
            stored.modified = stamp;
        });
    });
}

void AppState::deleteGroup(const UUID& id) {
    // The root group is never deleted.
    if (!database_ || id == database_->root.id) return;
    if (!edit(QStringLiteral("Grubu Sil"), [&](KdbxDatabase& db) { GroupTree::removeGroup(db.root, id); }))
        return;
    // After a successful delete, the root becomes the selected group and the entry selection is
    // pruned. A refused edit changes neither.
    setSelectedGroupID(database_->root.id);
    pruneSelection();
}

void AppState::setGroupExpanded(const UUID& id, bool expanded) {
    if (!database_) return;
    // Expansion bypasses edit: it records no undo step, does not mark the document dirty, and
    // ignores the save check.
    KdbxDatabase copy = *database_;
    GroupTree::mutateGroup(copy.root, id, [&](KdbxGroup& group) { group.isExpanded = expanded; });
    setDatabase(std::move(copy));
}
