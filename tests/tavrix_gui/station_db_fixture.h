// Station database of the tavrix_gui tests: a folder holding a small database
// (two stations of provider DEMO by CEDA) and its version.txt, which
// TAVRIX_URL names as a file:// URL.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/platform.h"
#include "tests/support/test_env.h"
#include "tests/tavrix/finder_fixture.h"

namespace kel::test {

// Builds the database and version.txt in folder (made when missing); returns
// the folder's file:// URL, or an empty string on failure.
inline std::string serveStationDatabase(const std::string& folder) {
    const std::string sql =
        "PRAGMA user_version = 1;\n"
        "INSERT INTO Versions VALUES (1);\n"
        "INSERT INTO Servers (id, name) VALUES (1, 'DEMO');\n"
        "INSERT INTO ReceiverTypes VALUES (1, 'RX');\n"
        "INSERT INTO Stations (name, x, y, z, server, receiverType, interval, country, r3DataSource, "
        "constellation) VALUES ('CEDA', -1882182.8402, -4464343.6597, 4136557.1040, 1, 1, 15, 'USA', 'R', "
        "5), "
        "('CEDB', -1881182.8402, -4464343.6597, 4136557.1040, 1, 1, 30, 'USA', 'R', 1);\n";
    if (!Platform_makeDirectory(folder) || !buildStationDatabase(folder + "/tavrix.db", sql) ||
        !writeFile(folder + "/version.txt", "1\n"))
        return std::string();
    return "file://" + folder + "/";
}

}  // namespace kel::test
