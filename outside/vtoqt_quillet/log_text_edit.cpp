// Output log and fixed-pitch font.
#include "outside/vtoqt_quillet/log_text_edit.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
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

namespace {

// Families tried in turn when the platform's fixed font is not fixed pitch
// (none on some platforms; a generic "monospace" can also resolve to a font
// that only looks fixed).
const char* const kFixedPitchFamilies[] = {"monospace",   "DejaVu Sans Mono", "Liberation Mono",
                                           "Noto Mono",   "Nimbus Mono PS",   "FreeMono",
                                           "Courier New", "Courier"};

// The family font resolves to when that is fixed pitch, else empty.
QString fixedPitchFamilyOf(const QFont& font) {
    const QFontInfo info(font);
    return info.fixedPitch() ? info.family() : QString();
}

}  // namespace

FixedPitchFont::FixedPitchFont(int pointSize) : QFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {
    setStyleHint(QFont::TypeWriter);
    setFixedPitch(true);
    if (pointSize > 0) setPointSize(pointSize);
    if (!fixedPitchFamilyOf(*this).isEmpty()) return;
    QStringList families;
    for (const char* family : kFixedPitchFamilies) families << QString::fromLatin1(family);
    // Last, any scalable fixed-pitch family that writes Latin.
    const QFontDatabase database;
    for (const QString& family : database.families(QFontDatabase::Latin))
        if (database.isFixedPitch(family) && database.isSmoothlyScalable(family)) families << family;
    QFont candidate(*this);
    for (const QString& family : families) {
        candidate.setFamily(family);
        const QString resolved = fixedPitchFamilyOf(candidate);
        if (!resolved.isEmpty()) {
            setFamily(resolved);
            return;
        }
    }
    // None installed: the configuration's generic one.
    setFamily(QStringLiteral("monospace"));
}
