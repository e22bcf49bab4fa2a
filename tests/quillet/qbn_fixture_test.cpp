// Qbn files of MeasEpoch blocks for the crop tests, built with the engine's
// encoder in a translation unit without Qt (Qt's keyword macros clash with
// the engine's record fields).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/qbn/meas_encode.h"
#include "tests/qbn/meas_test_util.h"

namespace kel::test {

std::string measEpochFile(std::uint16_t week, std::initializer_list<std::uint32_t> towsMs) {
    std::string file;
    for (std::uint32_t tow : towsMs) {
        auto record = meas_test::newRecord();
        record->satCount = 1;
        record->sats[0].svid = 5;
        record->sats[0].signals[0] = meas_test::signal(0, 21.0e6, 21.0e6 / 0.19, 1200.0f, 45.0f, 60000);
        std::vector<std::uint8_t> block(MEAS_EPOCH_BLOCK_MAX_LENGTH, 0);
        block.resize(QbnEncoder_measEpoch(record.get(), tow, week, block.data()));
        file.append(reinterpret_cast<const char*>(block.data()), block.size());
    }
    return file;
}

}  // namespace kel::test
