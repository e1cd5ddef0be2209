#pragma once

#include <exception>
#include <optional>

#include <QString>

// What the user is told of a failure, in Turkish: the failure's own words where it has Turkish
// ones, a sentence of ours where the system's are English; none for one that was asked for (a
// stop).
std::optional<QString> describeFailure(std::exception_ptr failure);

// Two reasons, one after the other, either of them missing.
std::optional<QString> joined(const std::optional<QString>& first, const std::optional<QString>& second);
// The same, with the second left out where the first says it already (the places beside the
// database, tried by the save as the user chose and again by the lock, refused alike).
std::optional<QString> joinedOnce(const std::optional<QString>& first, const std::optional<QString>& second);
