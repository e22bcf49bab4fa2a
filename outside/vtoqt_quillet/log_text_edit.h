// Output log: a read-only plain-text view with a size floor, holding at
// most maxLines lines of appended text, and a fixed-pitch font.
#pragma once

#include <QFont>
#include <QPlainTextEdit>

class LogTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    // minimumWidth and minimumHeight in pixels. appendLine keeps at most
    // maxLines lines: past that, the oldest are dropped until keptLines
    // remain (keptLines is taken as at most maxLines).
    LogTextEdit(int minimumWidth, int maxLines, int keptLines, QWidget* parent, int minimumHeight);

    // Appends a line (after a line feed when the log is not empty).
    void appendLine(const QString& line);

private:
    int maxLines_;
    int keptLines_;
};

// A fixed-pitch font in the given point size (the platform fixed font's size
// when not positive): the platform's fixed font when it is fixed pitch,
// otherwise the first of some known families and then of the installed ones
// that is.
class FixedPitchFont : public QFont {
public:
    explicit FixedPitchFont(int pointSize);
};
