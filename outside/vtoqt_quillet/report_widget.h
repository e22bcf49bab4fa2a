// Diagnostic report window: the program's identity, the Qt and operating
// system versions, the settings folder and file, the event log, and the
// configuration values that the geotagging library's lookup (QUILLET_getEnv)
// gives for KEL_QUILLET_LOGFILE, KEL_QUILLET_ANTINFO_FILE and the engine's
// trace variables, as selectable text.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class ReportWidget : public QDialog {
    Q_OBJECT

public:
    // text, when not empty, is added at the end. This library reads no
    // receiver data: the kind, the two parsers and the set-up data are
    // accepted for the callers.
    ReportWidget(const QString& title, int receiverDataKind, const QString& text, const void* snmpParser,
                 const void* messageParser, const void* receiverSetup, QWidget* parent,
                 Qt::WindowFlags flags);

    QString reportText() const;
    QPlainTextEdit* textView() const { return view_; }

private:
    QPlainTextEdit* view_;
};
