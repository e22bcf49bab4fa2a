// Update check of a GUI program. This library opens no connection: the
// object keeps what the program gives it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class CheckUpdate : public QObject {
    Q_OBJECT

public:
    // feedUrl: the update feed; dialogParent: the window a result would
    // show over; parent: the owner; intervalSeconds: the time between two
    // checks; the flag is kept for the callers.
    CheckUpdate(const QString& feedUrl, QWidget* dialogParent, QObject* parent, int intervalSeconds,
                bool flag);

    QString feedUrl() const { return feedUrl_; }
    QWidget* dialogParent() const { return dialogParent_; }
    int intervalSeconds() const { return intervalSeconds_; }
    bool flag() const { return flag_; }

private:
    QString feedUrl_;
    QPointer<QWidget> dialogParent_;
    int intervalSeconds_;
    bool flag_;
};
