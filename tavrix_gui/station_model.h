// Station table model: one row per candidate station of the last listing,
// for the station table of the main window and the QML station map.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>

struct tavrix_station_t;

// Name and table visibility of one column.
struct StationColumnInfo {
    QString name;
    bool shownInTable;
};

class StationModel : public QStandardItemModel {
    Q_OBJECT

public:
    // Column keys; each is also the QML role of its column.
    enum Column {
        NameColumn = Qt::UserRole + 1,
        DistanceColumn,  // km
        ConstellationsColumn,
        ProviderColumn,
        TypeColumn,
        LatColumn,  // degrees
        LonColumn,  // degrees
        SelectedColumn,
    };

    explicit StationModel(QObject* parent);
    ~StationModel() override;

    // Replaces the content with one row per station; a null list or a
    // count below 1 leaves the model without rows and header labels.
    void setStations(const tavrix_station_t* stations, int count);
    // Marks row (or none for a row outside the model) as selected. Without
    // force only changed rows are written; with force every row is written
    // twice so that views redraw every row.
    void selectStation(int row, bool force);
    // Shown-in-table flag of the column at a position below the column count.
    bool isColumnVisible(int column) const;

    QHash<int, QByteArray> roleNames() const override;

private:
    void appendCell(QList<QStandardItem*>& row, int key, const QString& text, const QVariant& value);

    std::map<int, StationColumnInfo> columns;
    QHash<int, QByteArray> roles;
    QStringList headerLabels;
};
