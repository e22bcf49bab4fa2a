// Choice and order of items: the available items not chosen on the left,
// the chosen ones in their order on the right, with buttons to add,
// remove, move up and down, and go back to the default items.
//
// Settings (INI file, the caller's group): SelectedItemsKey, the chosen
// items in order; EqualToDefaultKey, whether they equal the defaults. A
// stored true flag (or none) reads as the defaults; otherwise the stored
// items that are available, each once, in their stored order.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QListWidget;
class QPushButton;

class SelectAndOrderWidget : public QWidget {
    Q_OBJECT

public:
    static const QString SelectedItemsKey;   // "selectedItems"
    static const QString EqualToDefaultKey;  // "equalToDefault"

    // Starts with the defaults (those of them that are available) chosen.
    SelectAndOrderWidget(const QStringList& available, const QStringList& defaults,
                         QWidget* parent = nullptr);

    void readSettings(const QString& settingsFile, const QString& group);
    // False when the file could not be written.
    bool writeSettings(const QString& settingsFile, const QString& group) const;

    QStringList getSelectedItems() const { return selected_; }
    // The chosen items equal the default items, in the same order.
    bool getEqualToDefaultItems() const { return selected_ == defaults_; }
    // Chooses the given items that are available, each once, in that order.
    void setSelectedItems(const QStringList& items);

    QListWidget* availableList() const { return availableList_; }
    QListWidget* selectedList() const { return selectedList_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* upButton() const { return up_; }
    QPushButton* downButton() const { return down_; }
    QPushButton* defaultsButton() const { return defaultsButton_; }

private:
    void addChosen();
    void removeChosen();
    void move(int step);
    void showItems(const QString& current);

    QStringList available_;
    QStringList defaults_;
    QStringList selected_;
    QListWidget* availableList_;
    QListWidget* selectedList_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* up_;
    QPushButton* down_;
    QPushButton* defaultsButton_;
};
