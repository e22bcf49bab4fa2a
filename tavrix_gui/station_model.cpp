// Station table model: display texts and raw values of the finder's station
// list; raw values also on each row's first item under the column keys.
#include "tavrix_gui/station_model.h"

#include <iterator>

#include "engine/runtime/trace.h"
#include "outside/kelguibase_quillet/kelguibase.h"
#include "tavrix/keltavrix.h"

// Fills a table with one row per station and keeps each value twice: on its own cell for sorting,
// and on the row's first item under the column key for code and QML that know just the row. The
// column map made in the constructor fixes column order, header labels and role names. setStations
// rebuilds the rows, and selectStation afterwards changes the selection flag on the first items.
static dbg_module_t s_dbg = {"TavrixGui", "StationModel", -1};

namespace {

const char kClassName[] = "StationModel";

// The finder's constellation table: mask bit and short name.
struct ConstellationName {
    int mask;
    const char* name;
};
constexpr ConstellationName kConstellations[] = {
    {1, "GPS"}, {2, "GLO"}, {4, "GAL"}, {8, "BDS"}, {16, "SBAS"}, {32, "QZSS"}, {64, "IRNSS"},
};

// Joins the names of the set bits in table order: mask 5 gives "GPS+GAL", mask 0 an empty text.
// Bits without a table row are ignored.
QString constellationText(int mask) {
    QString text;
    for (const ConstellationName& c : kConstellations) {
        if ((c.mask & mask) > 0) {
            if (!text.isEmpty()) text += "+";
            text += c.name;
        }
    }
    return text;
}

}  // namespace

StationModel::StationModel(QObject* parent) : QStandardItemModel(parent) {
    dbg_ResolveModule(s_dbg);
    MemLeakTracer::allocateObject(kClassName);
    columns = {
        {NameColumn, {"Name", true}},
        {DistanceColumn, {"Distance", true}},
        {ConstellationsColumn, {"Constellations", true}},
        {ProviderColumn, {"Provider", true}},
        {TypeColumn, {"Type", true}},
        {LatColumn, {"Lat", false}},
        {LonColumn, {"Lon", false}},
        {SelectedColumn, {"Selected", false}},
    };
    // The map iterates by ascending key, which is the order of the Column enumerators, so labels,
    // cells and column positions agree. "Distance" becomes the role name "model_distance".
    for (const auto& [key, info] : columns) {
        roles.insert(key, ("model_" + info.name.toLower()).toLatin1());
        headerLabels << info.name;
    }
    // Sorting uses the raw values. By display text, "10.200 km" would come before "9.500 km".
    setSortRole(Qt::UserRole);
}

StationModel::~StationModel() { MemLeakTracer::deallocateObject(kClassName); }

void StationModel::setStations(const tavrix_station_t* stations, int count) {
    dbg_ResolveModule(s_dbg);
    // Also removes the header labels, which is why they are set again below for a non-empty list.
    clear();
    if (stations == nullptr || count <= 0) return;
    setHorizontalHeaderLabels(headerLabels);
    for (int i = 0; i < count; ++i) {
        const tavrix_station_t& s = stations[i];
        const QString name = QString::fromUtf8(s.name ? s.name : "");
        const QString provider = QString::fromUtf8(s.provider ? s.provider : "");
        const QString type = QString::fromUtf8(s.receiverType ? s.receiverType : "");
        const QString constellations = constellationText(s.constellations);
        QList<QStandardItem*> row;
        for (const auto& column : columns) {
            switch (column.first) {
                case NameColumn:
                    appendCell(row, column.first, name, name);
                    break;
                case DistanceColumn:
                    appendCell(row, column.first, QString("%L1 km").arg(s.distance, 0, 'f', 3), s.distance);
                    break;
                case ConstellationsColumn:
                    appendCell(row, column.first, constellations, constellations);
                    break;
                case ProviderColumn:
                    appendCell(row, column.first, provider, provider);
                    break;
                case TypeColumn:
                    appendCell(row, column.first, type, type);
                    break;
                case LatColumn:
                    appendCell(row, column.first, QString("%L1").arg(s.latitude, 0, 'f', 7), s.latitude);
                    break;
                case LonColumn:
                    appendCell(row, column.first, QString("%L1").arg(s.longitude, 0, 'f', 7), s.longitude);
                    break;
                case SelectedColumn:
                    // A placeholder text; selectStation does not update this cell, as the real
                    // flag sits on the row's first item.
                    appendCell(row, column.first, "?", false);
                    break;
            }
        }
        appendRow(row);
    }
}

// The item has to be appended before the value goes to row.first(): for the first column, the new
// item is itself the first.
void StationModel::appendCell(QList<QStandardItem*>& row, int key, const QString& text,
                              const QVariant& value) {
    auto* item = new QStandardItem(text);
    item->setData(value, Qt::UserRole);
    if (key == DistanceColumn) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.append(item);
    row.first()->setData(value, key);
}

void StationModel::selectStation(int row, bool force) {
    dbg_ResolveModule(s_dbg);
    for (int i = 0; i < rowCount(); ++i) {
        QStandardItem* first = item(i, 0);
        const bool selected = i == row;
        // An item reports no change when it is given an equal value. Writing the opposite first
        // makes the next line a real change for each row, so views redraw it. A row of -1 clears
        // the flag everywhere.
        if (force) first->setData(!selected, SelectedColumn);
        if (first->data(SelectedColumn).toBool() != selected) first->setData(selected, SelectedColumn);
    }
}

bool StationModel::isColumnVisible(int column) const {
    // The position counts from 0 and is not checked: 4 is Type (shown), 5 is Lat (hidden), and 8
    // or more would run past the map.
    auto it = columns.begin();
    std::advance(it, column);
    return it->second.shownInTable;
}

// Replaces the default role names, so QML reaches the data by the "model_" names and not by
// "display".
QHash<int, QByteArray> StationModel::roleNames() const { return roles; }
