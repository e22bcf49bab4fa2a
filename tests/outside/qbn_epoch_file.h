// Small Qbn files for the crop-span tests, built in a translation unit
// without Qt (qbn_file_span_test.cpp): Qt's keyword macros clash with the
// engine's record fields.
#pragma once

#include <cstdint>
#include <string>

namespace kel::test {

inline constexpr std::uint16_t kEpochFileWeek = 2345;

// MeasEpoch blocks (the engine's encoder, one GPS satellite) at TOW 100.25 s,
// 101.25 s and 102.25 s of week 2345, between two position blocks (PVTCartesian,
// header at its published offsets) at TOW 99 s and 105 s.
std::string smallEpochFile();
// count MeasEpoch blocks at TOW 1 s of week 2345: a file whose scan takes a while.
std::string repeatedEpochFile(int count);
// Only a position block at TOW 99 s.
std::string positionOnlyFile();
// One MeasEpoch block whose week is 65535 (not available).
std::string epochWithoutWeekFile();

}  // namespace kel::test
