// Preferences dialog: pages of group boxes holding rows. Rows bound to the
// caller's variables start with their values and write them back only when
// the dialog is accepted (exec() then returns 1); rejecting changes nothing.
//
// The library's standard rows (addDefaultPref): 0, a check box bound to
// confirmOnQuit; 13, the proxy configuration of ProxyConfig::getInstance().
// The tool suite's shared settings (addGlobalPref): 1, the colour scheme,
// stored in trevoltSharedSettingsFile() and applied when accepted.
//
// The pages sit in a scroll area ("pagesScrollArea") above the OK and Cancel
// buttons: a dialog taller than its screen's available area scrolls its
// pages, its buttons always in reach, and the wheel over its fields follows
// KELCommon::scrollFormWithWheel.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class SlidingStackedSelectorWidget;

class PreferencesWidget : public QDialog {
    Q_OBJECT

public:
    enum : int { kPrefConfirmOnQuit = 0, kPrefProxy = 13 };
    enum : int { kGlobalPrefColourScheme = 1 };
    enum : int { kLineEditText = 0, kLineEditFolder = 3 };

    PreferencesWidget(const QString& title, QWidget* parent);

    // A new page; the rows added next go to the newest page (a first page
    // "General" is made when rows come before any page).
    int addPage(const QString& title, const QIcon& icon);
    // The group box of that title on the newest page; a new one goes below
    // the page's others.
    QGroupBox* groupBox(const QString& group);

    // False (nothing added) for a number the library does not know.
    bool addDefaultPref(int pref, const QString& group);
    bool addGlobalPref(int setting, const QString& group);
    QCheckBox* addCheckBox(const QString& label, bool* member, const QString& group, const QString& toolTip);
    // type kLineEditFolder adds a button choosing a folder; any other type is
    // plain text. maxLength 0: no limit. emptyText is shown while the field
    // is empty, lastText as a note under it.
    QLineEdit* addLineEdit(const QString& label, QString* member, const QString& group, int maxLength,
                           int type, const QString& emptyText, const QString& lastText);
    // A widget of the caller (kept by the dialog).
    void addWidget(QWidget* widget, const QString& group);
    void addStretch(const QString& group);

    SlidingStackedSelectorWidget* pages() const { return pages_; }

    // The first show (unless the caller sized the dialog): the size of the
    // whole pages, which the fit when it shows cuts to the screen.
    void setVisible(bool visible) override;

public slots:
    void accept() override;

protected:
    // At the dialog's own show: placed by the toolkit (over its parent),
    // then fitted into the screen (KELCommon::fitWindowIntoItsScreen). The
    // show of a restore from the minimised state leaves it where it is.
    void showEvent(QShowEvent* event) override;

private:
    QVBoxLayout* groupLayout(const QString& group);
    void addConfirmOnQuitRow(QVBoxLayout* layout);
    void addProxyRows(QVBoxLayout* layout);
    void addColourSchemeRow(QVBoxLayout* layout);

    SlidingStackedSelectorWidget* pages_;
    QScrollArea* pagesArea_;                      // around pages_
    QList<QList<QGroupBox*>> groups_;             // per page
    QList<std::function<void()>> writeOnAccept_;  // in the order the rows were added
};
