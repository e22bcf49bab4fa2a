// Time span entry: begin and end edited as UTC date-times
// "yyyy-MM-dd HH:mm:ss" and handed out as GPS seconds (gps_time_text.h),
// no earlier than the GPS epoch. Milliseconds given to setInterval are kept
// though not shown.
//
// getValidInterval() holds exactly when all of these hold:
//   1. begin < end;
//   2. end - begin <= the constructor's hours x 3600 s;
//   3. when the future is not allowed, end <= the current time.
// A label under the edits names the first rule that fails.
//
// intervalChanged() is emitted when the user changes either edit;
// setInterval changes them silently.
#pragma once

#include <QWidget>

class QDateTimeEdit;
class QLabel;

class IntervalWidget : public QWidget {
    Q_OBJECT

public:
    // hours: the longest span that getValidInterval accepts.
    explicit IntervalWidget(int hours, QWidget* parent = nullptr);

    // Begin and end in GPS seconds; a value that is not finite leaves its edit as it is.
    void setInterval(double start, double end);
    double getIntervalStart() const;
    double getIntervalEnd() const;

    // Allowed by default.
    void setFutureAllowed(bool allowed);
    bool getValidInterval() const;

    QDateTimeEdit* startEdit() const { return start_; }
    QDateTimeEdit* endEdit() const { return end_; }
    // The text of the label naming the failing rule; empty when valid.
    QString problemText() const;

signals:
    void intervalChanged();

private:
    void userChanged();
    void showProblem();

    int hours_;
    bool futureAllowed_ = true;
    QDateTimeEdit* start_;
    QDateTimeEdit* end_;
    QLabel* problem_;
};
