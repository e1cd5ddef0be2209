// The real program on a real X server: started with a fresh settings folder, driven through
// XTest as a person at the keyboard would, and looked at from outside as the window manager
// sees it.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "OmbrixCore/Kdbx/KdbxFile.h"
#include "OmbrixTheme/AppIcon.h"
#include "ProgramOnTheDisplay.h"
#include "Support/Fixtures.h"

namespace {

// Deadlines for the program on a loaded machine; they bound waits, they time nothing.
constexpr int startDeadline = 30000;
constexpr int stepDeadline = 20000;

}  // namespace

class OmbrixProgram : public ProgramOnTheDisplay {};

TEST_F(OmbrixProgram, OpensLockedUnlocksToTheFullWindowAndSavesWhenClosed) {
    ASSERT_TRUE(program.start());
    const std::optional<xcb_window_t> window = waitForWindow(startDeadline);
    ASSERT_TRUE(window) << "the main window is mapped";

    // Locked: 480 wide, as high as the lock screen, and not resizable.
    ASSERT_TRUE(spinUntil([&] { return windows.size(*window).width() == 480; }, stepDeadline))
        << "locked width, got " << windows.size(*window).width();
    ASSERT_TRUE(spinUntil(
        [&] {
            const std::optional<SizeHints> hints = windows.sizeHints(*window);
            return hints && hints->minimum == windows.size(*window) && hints->maximum == hints->minimum;
        },
        stepDeadline))
        << "minimum and maximum size are the window's size";
    EXPECT_GT(windows.size(*window).height(), 300);
    EXPECT_EQ(windows.title(*window), QStringLiteral("Ombrix"));
    spinFor(300);
    windows.saveScreenshot(*window, "program-lock-screen.png");

    // The recent database is offered; its password field has the keyboard.
    typist.type(QString::fromUtf8(programFixture::password));
    typist.press(Typist::returnKey);

    const bool unlocked = spinUntil([&] { return windows.size(*window) == QSize(1020, 680); }, stepDeadline);
    if (!unlocked) windows.saveScreenshot(*window, "program-unlock-failed.png");
    ASSERT_TRUE(unlocked) << "unlocked size, got " << windows.size(*window).width() << "x"
                          << windows.size(*window).height();
    // The window's size and its size hints are separate properties of the window: read once both
    // have changed.
    spinUntil(
        [&] {
            const std::optional<SizeHints> now = windows.sizeHints(*window);
            return now && now->minimum == QSize(720, 460) && !now->maximum.isValid();
        },
        stepDeadline);
    const std::optional<SizeHints> hints = windows.sizeHints(*window);
    ASSERT_TRUE(hints.has_value());
    EXPECT_EQ(hints->minimum, QSize(720, 460));
    EXPECT_FALSE(hints->maximum.isValid()) << "resizable: no maximum size";
    EXPECT_TRUE(spinUntil([&] {
        return windows.title(*window).startsWith(QString::fromUtf8(programFixture::databaseName));
    })) << windows.title(*window).toStdString();
    spinFor(300);
    windows.saveScreenshot(*window, "program-unlocked.png");

    // Ctrl+I: the entry editor opens as a sheet over the window; Return adds the entry.
    typist.pressWithControl('i');
    ASSERT_TRUE(spinUntil([&] { return windows.findAll(program.pid()).size() == 2; }, stepDeadline))
        << "the editor sheet is mapped";
    spinFor(300);
    windows.saveScreenshot(*window, "program-entry-editor.png");
    typist.type(QStringLiteral("deneme kaydi"));
    typist.press(Typist::returnKey);
    ASSERT_TRUE(spinUntil([&] { return windows.findAll(program.pid()).size() == 1; }, stepDeadline))
        << "the sheet closes";

    // Closing the window saves the new entry and ends the program.
    windows.askToClose(*window);
    ASSERT_TRUE(program.waitForExit(stepDeadline));
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
    const KdbxDatabase saved = KdbxFile::load(testsupport::readFile(program.databasePath().toStdString()),
                                              KdbxKey(std::string(programFixture::password), std::nullopt));
    std::vector<std::string> titles;
    for (const KdbxEntry& entry : saved.root.allEntries()) titles.push_back(entry.title);
    EXPECT_NE(std::find(titles.begin(), titles.end(), "deneme kaydi"), titles.end())
        << "the new entry was saved at quit";
}

// As the desktop's menu entry or a file manager's "Open with" starts it: `ombrix FILE`, the file
// named relative to the working folder. The lock screen offers that file, not the remembered one,
// and the window carries the program's own mark as its icon, at every size, for the title bar and
// the task switcher.
TEST_F(OmbrixProgram, OpensTheFileItIsGivenUnderItsOwnIcon) {
    // A database locked by the empty password: Return alone opens it, and only it.
    ASSERT_TRUE(QFile::copy(
        QString::fromStdString(
            testsupport::fixturePath("kdbx/v41-argon2id-aes256-gzip-empty-password.kdbx").string()),
        program.homePath() + QStringLiteral("/verilen.kdbx")));
    const KdbxDatabase given =
        KdbxFile::load(testsupport::readFile(program.homePath().toStdString() + "/verilen.kdbx"),
                       KdbxKey(std::string(), std::nullopt));
    ASSERT_TRUE(program.start({QStringLiteral("verilen.kdbx")}));
    const std::optional<xcb_window_t> window = waitForWindow(startDeadline);
    ASSERT_TRUE(window) << "the main window is mapped";

    // _NET_WM_ICON: width, height and the ARGB pixels, for each size in turn.
    std::vector<std::uint32_t> icons;
    ASSERT_TRUE(
        spinUntil([&] { return !(icons = windows.cardinals(*window, "_NET_WM_ICON")).empty(); }, stepDeadline))
        << "the window has an icon";
    std::vector<int> sizes;
    for (std::size_t at = 0; at + 2 <= icons.size();) {
        const int width = int(icons[at]), height = int(icons[at + 1]);
        ASSERT_EQ(width, height);
        ASSERT_LE(at + 2 + std::size_t(width) * std::size_t(height), icons.size());
        sizes.push_back(width);
        const QImage drawn = AppIcon::image(width).convertToFormat(QImage::Format_ARGB32);
        int differing = 0;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                if (icons[at + 2 + std::size_t(row * width + column)] != drawn.pixel(column, row)) ++differing;
        EXPECT_EQ(differing, 0) << "the icon of " << width << " pixels is the program's mark";
        at += 2 + std::size_t(width) * std::size_t(height);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, std::vector<int>(AppIcon::sizes.begin(), AppIcon::sizes.end()));

    // Return goes to the lock screen once its window has the keyboard.
    ASSERT_TRUE(spinUntil([&] { return windows.size(*window).width() == 480 && manager.active() == *window; },
                          stepDeadline));
    typist.press(Typist::returnKey);
    EXPECT_TRUE(spinUntil(
        [&] { return windows.title(*window).startsWith(QString::fromStdString(given.meta.databaseName)); },
        stepDeadline))
        << "the file given is the one unlocked; the title is " << windows.title(*window).toStdString();
}
