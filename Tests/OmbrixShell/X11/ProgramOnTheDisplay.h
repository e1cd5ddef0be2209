#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "ProgramSession.h"
#include "ProgramWindow.h"
#include "Support/X11/MiniWindowManager.h"
#include "Support/X11/X11TestClient.h"
#include "Typist.h"

// For the tests that start the program themselves: a fresh user's program (settings and home in a
// temporary folder, the last database pre-chosen) on the display beside a minimal window manager,
// with a typist at the keyboard.
class ProgramOnTheDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.isConnected());
        ASSERT_TRUE(manager.isRunning());
        ASSERT_TRUE(program.isReady());
    }

    // The program's main window once it is mapped; none after `deadlineMs`.
    std::optional<xcb_window_t> waitForWindow(int deadlineMs) {
        std::optional<xcb_window_t> window;
        spinUntil([&] { return (window = windows.find(program.pid())).has_value(); }, deadlineMs);
        return window;
    }

    X11TestClient x;
    MiniWindowManager manager;
    // Outlives the program: what it bound stays bound while the program may still read it.
    Typist typist{x};
    ProgramSession program;
    ProgramWindow windows{x};
};
