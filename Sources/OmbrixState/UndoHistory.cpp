/*
 * Holds undo and redo as two stacks of whole-database steps; take pops one side's newest step and
 * pushes the current database onto the other, so undo and redo mirror each other.
 */
#include "OmbrixState/UndoHistory.h"

#include <utility>

void UndoHistory::record(Step before) {
    back_.push_back(std::move(before));
    // Drops the oldest step: with limit 3, a fourth record leaves the newest three.
    if (back_.size() > limit_) back_.pop_front();
    forward_.clear();
}

std::optional<QString> UndoHistory::label(Direction direction) const {
    const std::deque<Step>& steps = side(direction);
    return steps.empty() ? std::nullopt : std::optional<QString>(steps.back().label);
}

std::optional<UndoHistory::Step> UndoHistory::take(Direction direction, std::optional<KdbxDatabase> current,
                                                   EntrySort::Column sortColumn) {
    std::deque<Step>& from = direction == Direction::back ? back_ : forward_;
    std::deque<Step>& to = direction == Direction::back ? forward_ : back_;
    if (from.empty()) return std::nullopt;
    Step step = std::move(from.back());
    from.pop_back();
    // Without a current database nothing goes onto the other side, so the step taken cannot be
    // moved back.
    if (current) to.push_back(Step{std::move(*current), step.label, sortColumn});
    return step;
}

bool UndoHistory::clear() {
    const bool had = !back_.empty() || !forward_.empty();
    back_.clear();
    forward_.clear();
    return had;
}
