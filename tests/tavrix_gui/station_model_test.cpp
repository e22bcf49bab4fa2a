// Station table model: columns and role names, display texts and raw values,
// numeric sorting and the writes of the selection.
#include "tavrix_gui/station_model.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>
#include <QStandardItem>
#include <vector>

#include "tavrix/keltavrix.h"

namespace {

constexpr int kUserRole = 256;  // Qt::UserRole
// A row's first item keeps the raw value of column c under kUserRole + 1 + c. The last column, 7,
// therefore gives 256 + 8 = 264, the number announced as model_selected.
constexpr int kSelectedRole = kUserRole + 8;

// A station record over texts that live as long as the test.
tavrix_station_t station(const char* name, const char* provider, double distanceKm, int mask,
                         double lat = 40.5, double lon = -112.25) {
    // Value-initialised, so a field not set below is zero or null instead of leftover memory.
    tavrix_station_t s{};
    // The C struct takes char*, and the cast only satisfies that type. The tests pass string
    // literals, so nothing may write through these pointers.
    s.name = const_cast<char*>(name);
    s.provider = const_cast<char*>(provider);
    s.latitude = lat;
    s.longitude = lon;
    s.distance = distanceKm;
    s.constellations = mask;
    s.receiverType = const_cast<char*>("RCV X");
    return s;
}

class StationModelTest : public ::testing::Test {
protected:
    // The default locale is process-wide, and a text such as "1,234.500 km" needs the US comma and
    // point whatever the machine is set to. TearDown sets the C locale, not the one found before
    // the test.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    QString header(const StationModel& m, int column) {
        return m.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
};

TEST_F(StationModelTest, AnnouncesExactlyTheEightModelRoles) {
    StationModel model(nullptr);
    const QHash<int, QByteArray> expected = {
        {257, "model_name"},     {258, "model_distance"}, {259, "model_constellations"},
        {260, "model_provider"}, {261, "model_type"},     {262, "model_lat"},
        {263, "model_lon"},      {264, "model_selected"},
    };
    // Compares the whole map, so an additional role fails just as a missing one does, Qt's own
    // "display" and "edit" included.
    EXPECT_EQ(model.roleNames(), expected);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(StationModelTest, EmptyOrMissingListLeavesNoRowsAndNoHeader) {
    StationModel model(nullptr);
    std::vector<tavrix_station_t> one = {station("CEDA", "DEMO", 1.0, 1)};
    struct Case {
        const tavrix_station_t* list;
        // Either a null list or a zero count means empty. With {nullptr, 3} the count alone would
        // send the model reading through a null pointer.
        int count;
    } cases[] = {{nullptr, 0}, {nullptr, 3}, {one.data(), 0}};
    for (const Case& c : cases) {
        // Filled again for each case, so that the second call has a row, columns and a header to
        // remove.
        model.setStations(one.data(), 1);
        ASSERT_EQ(model.rowCount(), 1);
        model.setStations(c.list, c.count);
        EXPECT_EQ(model.rowCount(), 0);
        EXPECT_EQ(model.columnCount(), 0);
        EXPECT_NE(header(model, 0), "Name");
    }
}

TEST_F(StationModelTest, CellsShowTextsAndKeepRawValues) {
    StationModel model(nullptr);
    // The masks cover no bit, some and all seven: 0 gives an empty text, 5 = 1 + 4 gives the first
    // and third names, GPS+GAL, and 127 gives all seven joined by "+".
    std::vector<tavrix_station_t> list = {
        station("AAAA", "IGS", 12.3456, 0, 40.6807215, -112.8604576),
        station("BBBB", "DEMO", 1234.5, 5),
        station("CCCC", "DEMO", 3.0, 127),
    };
    model.setStations(list.data(), static_cast<int>(list.size()));
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 8);
    const QStringList names = {"Name", "Distance", "Constellations", "Provider", "Type",
                               "Lat",  "Lon",      "Selected"};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(header(model, c), names[c]);

    EXPECT_EQ(model.item(0, 0)->text(), "AAAA");
    // The text is rounded to three decimals, 12.3456 to 12.346, while the raw value checked
    // further down keeps all four.
    EXPECT_EQ(model.item(0, 1)->text(), "12.346 km");
    EXPECT_EQ(model.item(1, 1)->text(), "1,234.500 km");
    EXPECT_EQ(model.item(0, 1)->textAlignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(model.item(0, 2)->text(), "");
    EXPECT_EQ(model.item(1, 2)->text(), "GPS+GAL");
    EXPECT_EQ(model.item(2, 2)->text(), "GPS+GLO+GAL+BDS+SBAS+QZSS+IRNSS");
    EXPECT_EQ(model.item(0, 3)->text(), "IGS");
    EXPECT_EQ(model.item(0, 4)->text(), "RCV X");
    EXPECT_EQ(model.item(0, 5)->text(), "40.6807215");
    EXPECT_EQ(model.item(0, 6)->text(), "-112.8604576");
    EXPECT_EQ(model.item(0, 7)->text(), "?");

    // Raw values: in each cell under Qt::UserRole, on the first item under the key.
    EXPECT_DOUBLE_EQ(model.item(0, 1)->data(kUserRole).toDouble(), 12.3456);
    QStandardItem* first = model.item(0, 0);
    EXPECT_EQ(first->data(kUserRole + 1).toString(), "AAAA");
    EXPECT_DOUBLE_EQ(first->data(kUserRole + 2).toDouble(), 12.3456);
    EXPECT_EQ(first->data(kUserRole + 3).toString(), "");
    EXPECT_EQ(first->data(kUserRole + 4).toString(), "IGS");
    EXPECT_EQ(first->data(kUserRole + 5).toString(), "RCV X");
    EXPECT_DOUBLE_EQ(first->data(kUserRole + 6).toDouble(), 40.6807215);
    EXPECT_DOUBLE_EQ(first->data(kUserRole + 7).toDouble(), -112.8604576);
    // The type is checked as well because toBool() is also false for a missing value.
    EXPECT_EQ(first->data(kSelectedRole).userType(), QMetaType::Bool);
    EXPECT_FALSE(first->data(kSelectedRole).toBool());
}

TEST_F(StationModelTest, DistanceSortsAsNumber) {
    StationModel model(nullptr);
    // As text "100.000 km" < "12.346 km" < "9.000 km".
    std::vector<tavrix_station_t> list = {station("FAR", "P", 100.0, 1), station("MID", "P", 12.3456, 1),
                                          station("NEAR", "P", 9.0, 1)};
    // The rows go in as FAR, MID, NEAR, which is already the ascending order of their texts. A
    // sort by text would leave them there, so only a numeric one passes.
    model.setStations(list.data(), 3);
    model.sort(1, Qt::AscendingOrder);
    EXPECT_EQ(model.item(0, 0)->text(), "NEAR");
    EXPECT_EQ(model.item(1, 0)->text(), "MID");
    EXPECT_EQ(model.item(2, 0)->text(), "FAR");
}

TEST_F(StationModelTest, ColumnVisibility) {
    StationModel model(nullptr);
    // No stations are set: visibility depends on the column number alone. Latitude, longitude and
    // the selected flag are the hidden ones.
    const bool expected[] = {true, true, true, true, true, false, false, false};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(model.isColumnVisible(c), expected[c]) << c;
}

// Which rows dataChanged reported, in order.
std::vector<int> changedRows(const QSignalSpy& spy) {
    std::vector<int> rows;
    // Argument 0 of dataChanged is the top left index, so one signal counts as one row, even if
    // its range covered more.
    for (const QList<QVariant>& args : spy) rows.push_back(args.at(0).toModelIndex().row());
    return rows;
}

std::vector<bool> selection(const StationModel& m) {
    std::vector<bool> s;
    for (int i = 0; i < m.rowCount(); ++i) s.push_back(m.item(i, 0)->data(kSelectedRole).toBool());
    return s;
}

TEST_F(StationModelTest, SelectionWritesOnlyChangesUnlessForced) {
    StationModel model(nullptr);
    std::vector<tavrix_station_t> list = {station("A", "P", 1, 1), station("B", "P", 2, 1),
                                          station("C", "P", 3, 1), station("D", "P", 4, 1)};
    model.setStations(list.data(), 4);
    // Created after setStations, so the signals of filling the table are not counted.
    QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);

    model.selectStation(-1, false);  // nothing selected yet: no write
    EXPECT_EQ(spy.count(), 0);

    model.selectStation(2, false);
    EXPECT_EQ(changedRows(spy), std::vector<int>({2}));
    EXPECT_EQ(selection(model), std::vector<bool>({false, false, true, false}));

    spy.clear();
    model.selectStation(2, false);  // already the only selected row
    EXPECT_EQ(spy.count(), 0);

    // Moving the selection writes two rows, the new one to true and the old one to false. They are
    // reported in row order, 1 before 2, not in the order of selecting.
    model.selectStation(1, false);
    EXPECT_EQ(changedRows(spy), std::vector<int>({1, 2}));

    spy.clear();
    model.selectStation(-1, false);
    EXPECT_EQ(changedRows(spy), std::vector<int>({1}));
    EXPECT_EQ(selection(model), std::vector<bool>(4, false));

    // Forced (a re-sort keeping row 3 selected): every row changes twice.
    model.selectStation(3, false);
    spy.clear();
    // Without force this call would write nothing, as row 3 is already the only selected one. The
    // flags end as they began, so the eight signals come from force alone.
    model.selectStation(3, true);
    EXPECT_EQ(changedRows(spy), std::vector<int>({0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(selection(model), std::vector<bool>({false, false, false, true}));
}

}  // namespace
