#include "OmbrixUI/WrappingLabel.h"

#include <QPalette>
#include <QTextBoundaryFinder>

QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

QString breakableAnywhere(const QString& text) {
    // Longer than any word of the program's own sentences.
    constexpr int longestWhole = 16;
    constexpr QChar zeroWidthSpace(0x200B);
    QString out;
    out.reserve(text.size() * 2);
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    qsizetype runStart = 0;
    int runLetters = 0;
    qsizetype from = 0;
    const auto endRun = [&](qsizetype to) {
        const QStringView run = QStringView(text).mid(runStart, to - runStart);
        if (runLetters <= longestWhole) {
            out += run;
            return;
        }
        QTextBoundaryFinder inRun(QTextBoundaryFinder::Grapheme, run.toString());
        qsizetype at = 0;
        for (qsizetype next = inRun.toNextBoundary(); next > 0; next = inRun.toNextBoundary()) {
            out += run.mid(at, next - at);
            if (next < run.size()) out += zeroWidthSpace;
            at = next;
        }
    };
    for (qsizetype next = letters.toNextBoundary(); next > 0; next = letters.toNextBoundary()) {
        if (text.at(from).isSpace()) {
            endRun(from);
            out += QStringView(text).mid(from, next - from);
            runStart = next;
            runLetters = 0;
        } else {
            ++runLetters;
        }
        from = next;
    }
    endRun(text.size());
    return out;
}
