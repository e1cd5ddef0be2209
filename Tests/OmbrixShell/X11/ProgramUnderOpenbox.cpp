#include "ProgramUnderOpenbox.h"

#include <optional>

::testing::AssertionResult ProgramUnderOpenbox::start(int deadlineMs) {
    if (!x.isConnected()) return ::testing::AssertionFailure() << "no X server";
    if (!openbox.isRunning()) return ::testing::AssertionFailure() << openbox.whyNotRunning().toStdString();
    if (!program.isReady() || !program.start())
        return ::testing::AssertionFailure() << "the program did not start";
    std::optional<xcb_window_t> found;
    if (!spinUntil([&] { return (found = windows.find(program.pid())).has_value(); }, deadlineMs)) {
        // What stood in the way, for whoever reads the failure.
        return ::testing::AssertionFailure()
               << "the main window is not mapped; the program "
               << (program.isRunning() ? "still runs" : "has ended") << "; the window manager "
               << (openbox.isRunning() ? "runs" : openbox.whyNotRunning().toStdString());
    }
    main = *found;
    return ::testing::AssertionSuccess();
}
