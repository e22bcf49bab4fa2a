// The message box in which the GUI programs report failed engine operations:
// the texts of one or more status words, the engine log lines written since
// the last report as detailed text, advice for failures that come from the
// per-user engine settings, and a button that opens the settings manager in
// its advanced mode.
//
// One box lives as long as its main window and is reused for every report;
// logReadPosition carries over from one report to the next. GUI thread only.
#pragma once

#include <QList>
#include <QMessageBox>

#include "engine/runtime/kel_error.h"

class QPushButton;

class NavkitErrorBox : public QMessageBox {
    Q_OBJECT

public:
    // OK and "Open <settings manager>" (help role). A silent box records and
    // never shows.
    NavkitErrorBox(bool silent, QWidget* parent);
    ~NavkitErrorBox() override;

    // Records every word whose code (bits 6-0) is not 0 in the event log and
    // shows their texts in one box (modal unless the box is already visible,
    // which then only takes the new contents). Words with code 0 are skipped;
    // nothing is shown when no word is left. Closing the box with the Open
    // button starts the settings manager with the argument "advanced".
    void showErrors(const QList<kel_error_t>& errors);

public slots:
    void showError(kel_error_t err);

private:
    // The engine log's text written since the last report. The position is a
    // byte offset; a file shorter than it was rewritten and is read from 0.
    QString takeNewLogText(const QString& logFileName);
    // A spacer row that keeps the box as wide as the widest detailed line.
    void widenToDetailedText(const QString& detailed);

    bool silent;
    qint64 logReadPosition = 0;  // bytes of the log file already taken
    QPushButton* openButton;     // owned here while the box does not hold it
};
