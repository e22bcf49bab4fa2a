// Output log and fixed-pitch font.
#include "outside/vtoqt_quillet/log_text_edit.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

LogTextEdit::LogTextEdit(int minimumWidth, int maxLines, int keptLines, QWidget* parent, int minimumHeight)
    : QPlainTextEdit(parent),
      maxLines_(std::max(maxLines, 1)),
      keptLines_(std::clamp(keptLines, 1, maxLines_)) {
    setReadOnly(true);
    setMinimumSize(std::max(minimumWidth, 0), std::max(minimumHeight, 0));
}

void LogTextEdit::appendLine(const QString& line) {
    appendPlainText(line);
    const int lines = document()->blockCount();
    if (lines <= maxLines_) return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, lines - keptLines_);
    cursor.removeSelectedText();
}

FixedPitchFont::FixedPitchFont(int pointSize) : QFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {
    setStyleHint(QFont::TypeWriter);
    setFixedPitch(true);
    // Platforms without a fixed font of their own (offscreen) give the
    // general font: ask the font configuration for its fixed-pitch one.
    if (!QFontInfo(*this).fixedPitch()) setFamily(QStringLiteral("monospace"));
    if (pointSize > 0) setPointSize(pointSize);
}
