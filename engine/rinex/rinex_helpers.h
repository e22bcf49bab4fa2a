// Helpers shared by every RINEX decoder: file identification from the first
// header lines, strict fixed-column field readers, the epoch-line checks of
// RINEX 2 and 3 observation files, RINEX satellite numbers to internal SVIDs,
// GPS-UTC leap seconds, the GLONASS frequency-number file, carrier-phase
// alignment, Qbn block lengths and the default PVTCartesian block.
//
// Formats: RINEX 2.11 (IGS/RTCM-SC104, 2012) sections 5 and A; RINEX 3.04
// (IGS/RTCM-SC104, 2018) sections 5, 6 and A. Columns count from 1 as in
// those documents; indexes in the code count from 0. Numbers are read in the
// C locale whatever the process locale is.
//
// The helpers hold no state and neither trace nor throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/qbn/qbn_block_numbers.h"
#include "engine/rinex/rinex_decode_context.h"
#include "engine/runtime/gnss_time.h"
#include "engine/runtime/signals.h"

// Header lines are read into 83 characters (82 of the line at most).
inline constexpr std::size_t RINEX_LINE_CAPACITY = 83;
// Header label: columns 61-80.
inline constexpr int RINEX_LABEL_COLUMN = 61;
inline constexpr int RINEX_LABEL_WIDTH = 20;

// RINEX numbers SBAS satellites by their PRN less 100 (RINEX 3.04 section 3.5).
inline constexpr int RINEX_SBAS_NUMBER_OFFSET = 100;
// SVID of a satellite that is dropped (unknown system, number outside its system).
inline constexpr SVID RINEX_SVID_DROPPED = 255;

// Phases farther than this from pseudorange / wavelength are realigned.
inline constexpr double RINEX_PHASE_CODE_TOLERANCE_CYCLES = 4000.0;

inline constexpr int RINEX_LEAP_SECOND_ROWS = 18;
struct RinexLeapSecondRow {
    std::int8_t leapSeconds;  // GPS - UTC from this row's date on
    double threshold;         // GPS seconds: days from 1980-01-06 to the date x 86,400 + leapSeconds - 1
};
extern const RinexLeapSecondRow leapSecondTable[RINEX_LEAP_SECOND_ROWS];  // newest first

// Channel of GLONASS slots 1..30 when no other source names one; -8 none.
extern const std::int32_t builtInGlonassChannels[RINEX_GLONASS_SLOTS];

// ---- identification ----

// Identifies the open file from its first lines (position afterwards: the
// end of the file). Returns a bare code: 0 success (a version below 2.00, an
// unlisted RINEX 2 version of a non-observation file, a RINEX 2 type letter
// other than O, N, G, H, B and a RINEX 3 navigation file of system I succeed
// without a version class, so no decoder claims them), 14 no open file, 33 a
// seek failed, 37 the version line is missing or unreadable or the version is
// not supported, 77 an unknown file type or navigation system.
int RDHelp_identifyFile(RinexFileInfo* info);

// True when the next line carries "RINEX VERSION / TYPE" as its label; the
// file position is unchanged. False without an open file or at its end.
bool RDHelp_isRinexHeaderNext(RinexFileInfo* info);

// ---- fields ----

// Number readers for a field copied into its own buffer: leading and trailing
// blanks are allowed, nothing else; a blank text reads as 0 and succeeds. The
// value is stored in every case. readDouble fails on a non-finite value,
// readInt on a value that is INT32_MIN or INT32_MAX or beyond them (stored
// clamped).
bool RDHelp_readDouble(const char* text, double* value);
bool RDHelp_readInt(const char* text, std::int32_t* value);

// Free-format reading of up to `count` doubles as "%lg%lg..." would (each
// number the longest prefix that reads, separated by blanks or by the sign of
// the next one); returns how many were read.
int RDHelp_scanDoubles(const char* text, double* values, int count);
// The same for integers ("%d%d...").
int RDHelp_scanInts(const char* text, std::int32_t* values, int count);

// Free-format reading as "%d", "%lg" and "%e" read one number: leading
// blanks skipped, the longest prefix that reads taken ("inf", "nan" and
// out-of-range exponents give non-finite values or 0 as strtod does; integers
// clamped to 32 bits); returns the position after it, or null when none reads.
const char* RDHelp_scanInt(const char* p, std::int32_t* value);
const char* RDHelp_scanDouble(const char* p, double* value);
const char* RDHelp_scanFloat(const char* p, float* value);
// Up to count numbers in a row as "%lg%lg..." reads them, non-finite ones
// included (RDHelp_scanDoubles stops at those); returns how many were read.
int RDHelp_scanDoublesWithNonFinite(const char* text, double* values, int count);

// Copies line into out (capacity bytes, cut to fit) with every "D" replaced
// by "E" (Fortran exponents).
void RDHelp_replaceFortranExponents(const char* line, char* out, std::size_t capacity);

// Reads the next line into line (RINEX_LINE_CAPACITY bytes) with its Fortran
// exponents converted; false at the end of the file.
bool RDHelp_readFortranLine(std::FILE* file, char* line);

// Number of the 1-based columns firstCol..lastCol (at most 31), 0 when the
// field does not read (RDHelp_readInt, RDHelp_readDouble).
std::int32_t RDHelp_intColumns(const char* line, int firstCol, int lastCol);
double RDHelp_doubleColumns(const char* line, int firstCol, int lastCol);

// Header label: columns 61-80 without trailing blanks, into
// RINEX_LABEL_WIDTH + 1 bytes.
void RDHelp_labelOf(const char* line, char* label);

// True when every character is a blank (space, tab, CR or LF); "" is blank.
bool RDHelp_isBlank(const char* text);

// Copies `count` characters from the 0-based index `first` of the line into
// out (count + 1 bytes) and ends the copy with a terminating zero. A line that
// ends before gives a shorter copy.
void RDHelp_copyField(const char* line, int first, int count, char* out);

// Walks back from the n-th character and replaces every zero, blank, tab, CR
// or LF with a terminating zero until another character is met.
char* RDHelp_trimRight(char* buffer, std::size_t n);

// Copies text into out (outSize bytes), replacing every occurrence of the
// pattern by the replacement; the copy is cut to fit.
void RDHelp_replaceAll(const char* pattern, const char* replacement, const char* text, char* out,
                       std::size_t outSize);

// Length rounded up to the next multiple of 4.
inline std::uint32_t RDHelp_qbnLength(std::uint32_t length) { return (length + 3u) & ~3u; }

// ---- satellites and time ----

// Internal SVID of a RINEX satellite: the n-th satellite of the letter's
// constellation range ('G' or a blank, 'R' slots, 'E', 'C', 'J', 'I'), for
// 'S' the PRN (number + 100) within the SBAS range. Any other letter, or a
// number outside the range of its system, gives RINEX_SVID_DROPPED.
SVID RDHelp_svidFromRinex(char system, int number);

// Leap seconds (GPS - UTC) at a calendar time taken as UTC (isUtc) or as GPS
// time; 0 before 1981-07-01.
std::int8_t RDHelp_leapSecondsAt(const CalendarTime& time, bool isUtc);

// Reads the GLONASS frequency-number file ("slot<separator>channel" per line,
// slot 1..30, channel -7..6, the first 30 lines) into the context's channel
// table and sets frequencyFileLoaded. 0x00040580; 0x8004059D when the file
// cannot be opened, 0x8004058F for a line that does not read or is out of
// range (the slots read so far stay), 0x8004059E when closing fails.
kel_error_t RDHelp_readGlonassFrequencyFile(RinexDecodeContext* context, const char* path);

// Epoch-line checks of RINEX 2 and RINEX 3 observation files: true when the
// line is a valid epoch line (the decoders read it themselves).
bool RDHelp_parseEpochLine210(const char* line);
bool RDHelp_parseEpochLine300(const char* line);

// The date of an epoch line (RINEX 2: two-digit year in columns 2-26;
// RINEX 3: four-digit year in columns 3-30, after the ">" and a blank).
// False, with time untouched, when the date field is blank.
bool RDHelp_epochDate210(const char* line, CalendarTime* time);
bool RDHelp_epochDate300(const char* line, CalendarTime* time);

// Month 1..12, day 1..31, hour 0..23, minute 0..59 and seconds 0..60.
bool RDHelp_isValidCalendar(const CalendarTime& time);

// Seconds from the earlier to the later time of day (86,400 added when the
// earlier time of day is the greater); dates are not looked at.
double RDHelp_timeOfDayDifference(const CalendarTime& later, const CalendarTime& earlier);

// ---- carrier phases ----

// Carrier wavelength (m) of a signal type; gloFreqCode = frequency number + 8
// for GLONASS, 0 otherwise.
double RDHelp_wavelength(SignalType type, std::uint8_t gloFreqCode);
// |pseudorange / wavelength - carrier| < 4000 cycles.
bool RDHelp_isPhaseNearCode(double pseudorange, double carrier, double wavelength);
// Whole cycles that bring the carrier onto pseudorange / wavelength.
double RDHelp_phaseOffset(double pseudorange, double carrier, double wavelength);

// ---- blocks ----

inline constexpr std::uint32_t QBN_PVT_CARTESIAN_LENGTH = 88;

// Prepares the PVTCartesian block (number 4006) with unknown values in the
// 88-byte buffer; any other number leaves the buffer alone. Always true.
bool RDHelp_initPvtCartesian(std::uint16_t blockNumber, std::uint8_t* block);
