#pragma once

#include <QIcon>
#include <QImage>
#include <QRectF>

#include <array>

class QPainter;

// The application's mark and the icon made of it: a key leaning 45° to the left, in the dark
// ink, on a rounded square (radius 0.28 of the side) shading from Palette::warn at the top left
// to Palette::accent at the bottom right. The lock screen and the sidebar show it; the window
// manager shows it as the windows' icon (title bar, task switcher); the desktop's menus show the
// same drawing from the icon theme, where it is installed at the sizes below.
namespace AppIcon {

// The name it is installed under in the icon theme and that the desktop entry names.
inline constexpr const char* name = "ombrix";

// The square sizes of the icon theme's pixel icons, in pixels.
inline constexpr std::array<int, 9> sizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

// Draws the mark into the square `square`.
void paintMark(QPainter& painter, const QRectF& square);

// The mark alone on a transparent `side` × `side` picture.
QImage image(int side);

// The mark at every size of `sizes`, for the windows.
QIcon icon();

}  // namespace AppIcon
