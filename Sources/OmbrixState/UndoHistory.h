#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include <QString>

#include "OmbrixCore/Kdbx/Models.h"
#include "OmbrixState/EntrySort.h"

// The undo and redo histories of the open database: whole databases, each with its Turkish label
// and the sort column it was shown in. Recording is cheap: the model's lists share their storage
// between copies until one of them changes. Undo and redo are one move in opposite directions.
class UndoHistory {
  public:
    struct Step {
        KdbxDatabase database;
        QString label;
        EntrySort::Column sortColumn;
    };
    enum class Direction { back, forward };

    explicit UndoHistory(std::size_t limit) : limit_(limit) {}

    // A change is about to be made to what `before` holds: it is the newest step back (the oldest
    // goes beyond the limit), and nothing is left to redo.
    void record(Step before);
    // Whether a step lies that way.
    bool has(Direction direction) const { return !side(direction).empty(); }
    // Its newest step's label; none when there is none.
    std::optional<QString> label(Direction direction) const;
    // Takes the newest step that way; `current`, where given, goes onto the other side with that
    // step's label. None when there is none.
    std::optional<Step> take(Direction direction, std::optional<KdbxDatabase> current,
                             EntrySort::Column sortColumn);
    // Forgets both sides; whether there was anything.
    bool clear();

  private:
    const std::deque<Step>& side(Direction direction) const {
        return direction == Direction::back ? back_ : forward_;
    }

    std::size_t limit_;
    std::deque<Step> back_;
    std::deque<Step> forward_;
};
