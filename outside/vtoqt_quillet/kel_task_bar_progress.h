// Progress and error state of a window's task-bar button. The desktops of
// this platform have no such button, so the object only remembers the
// state for the window it is bound to.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class KelTaskBarProgress : public QObject {
    Q_OBJECT

public:
    explicit KelTaskBarProgress(QObject* parent = nullptr);

    // Percent, cut to 0..100.
    void setProgress(int percent);
    // 0: no error; another value: the error state (the callers pass -1).
    void setErrorCounter(int count);
    void pauseProgress() { paused_ = true; }
    void resumeProgress() { paused_ = false; }
    void bindWindowsHandle(QWidget* window) { window_ = window; }

    int progress() const { return progress_; }
    int errorCounter() const { return errorCounter_; }
    bool isPaused() const { return paused_; }
    QWidget* boundWindow() const { return window_; }

private:
    int progress_ = 0;
    int errorCounter_ = 0;
    bool paused_ = false;
    QPointer<QWidget> window_;
};
