#pragma once

#include <exception>
#include <optional>

#include <QString>

// What the user is told of a failure, in Turkish: the failure's own words where it has Turkish
// ones, a sentence of ours where the system's are English; none for one that was asked for (a
// stop).
std::optional<QString> describeFailure(std::exception_ptr failure);
