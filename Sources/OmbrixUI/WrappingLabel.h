#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

// A label of plain text that wraps at word boundaries, in one font and one colour.
QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& color);

// `text` as a word-wrapping label should be given it: a label breaks lines only between words, and
// cuts a word wider than itself (a path, a key). Every run of more letters than a line surely
// holds gets an invisible place to break between each two of them; shorter words stay whole.
// Only for text that cannot be selected: a copy would take the invisible marks along.
QString breakableAnywhere(const QString& text);
