// Page selector: a list of page titles with icons beside a stack of pages.
// A page marked in error shows its title in red with a warning icon.
// pageChanged(int) is emitted whenever another page becomes current, by the
// user's choice or by setCurrentIndex.
#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>

class QListWidget;
class QStackedWidget;

class SlidingStackedSelectorWidget : public QWidget {
    Q_OBJECT

public:
    explicit SlidingStackedSelectorWidget(QWidget* parent = nullptr);

    // Adds the page (taking it over) and returns its index; the first page
    // added becomes current.
    int addPage(const QString& title, const QIcon& icon, QWidget* page);
    void setCurrentIndex(int index);
    int currentIndex() const;
    int count() const;
    QWidget* page(int index) const;

    // Marks or clears the page's error mark; an index out of range is ignored.
    void setPageError(int index, bool error);
    bool hasPageError(int index) const;

    QListWidget* selector() const { return list_; }

signals:
    void pageChanged(int index);

private:
    void showMark(int index);

    QListWidget* list_;
    QStackedWidget* stack_;
    QList<QIcon> icons_;
    QList<bool> errors_;
};
