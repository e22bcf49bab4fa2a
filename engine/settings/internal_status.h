// Internal-status display of the receiver: a process-wide text buffer of up to
// 20,000 bytes with its length and a counter of open readers. Nothing in this
// system writes text into it, so it reads as empty; readers open it, fetch it
// in chunks and close it again. The SDK clears the whole state at each
// initialisation.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kInternalStatusDisplaySize = 20000;

struct InternalStatusDisplay {
    std::uint16_t openCount;
    std::uint16_t length;
    char text[kInternalStatusDisplaySize];
};

// The process-wide display state.
InternalStatusDisplay& InternalStatus_displayState();
// Sets the whole display state (counter, length and text) to zeroes.
void InternalStatus_clearDisplayState();

// Counts a reader up, respectively down (never below 0).
void InternalStatus_AsciiDisplayOpen();
void InternalStatus_AsciiDisplayClose();
// Copies chunk `index` of `size` bytes (size capped at 20,000) of the display,
// cut at its length, to dest; returns the number of bytes copied (0 when the
// chunk starts at or beyond the length, when dest is null or the display is
// not open; the last two raise an assertion).
std::size_t InternalStatus_getAsciiDisplay(std::uint32_t index, std::uint32_t size, char* dest);
