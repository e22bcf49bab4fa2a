// Test access to the private members of BaseStationMap (one definition for
// every test file of the program).
#pragma once

#include "tavrix_gui/base_station_map.h"

class BaseStationMapTestAccess {
public:
    static QQuickView* view(BaseStationMap& m) { return m.view; }
    static QQuickItem* root(BaseStationMap& m) { return m.root; }
    static double latitude(const BaseStationMap& m) { return m.latitude; }
    static double longitude(const BaseStationMap& m) { return m.longitude; }
};
