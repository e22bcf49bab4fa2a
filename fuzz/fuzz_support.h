// Shared set-up of the libFuzzer targets: one private HOME/USERPROFILE/TMP
// folder per process (removed at exit), the trace set up as the SDK sets it
// up (assertions counted, never fatal; lines to /dev/null unless
// KEL_QUILLET_LOGFILE is set), and small helpers to cut an input into fields
// and to write it to a file of the private folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kel::fuzz {

// Once per process, before the first engine call: the private folder, the
// trace, and the snapshot of the environment that restoreEnvironment() puts
// back. Later calls do nothing.
void initProcess();

// The private folder (HOME, USERPROFILE and TMP of the process).
const std::string& homeFolder();

// Writes the bytes to path (replacing the file); false on failure.
bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
bool writeFile(const std::string& path, const std::string& bytes);

// Removes every file and folder below the private folder, keeping the folder.
void clearHomeFolder();

// Puts the process environment back to the snapshot taken by initProcess():
// variables added since are removed, changed ones get their value back.
void restoreEnvironment();

// Reads fields off the front of an input; past the end every field is 0 and
// every rest empty.
class InputCursor {
public:
    InputCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t u16() {
        const unsigned low = byte();  // two statements: the order of reads is fixed
        const unsigned high = byte();
        return static_cast<std::uint16_t>(low | high << 8);
    }
    // Up to n bytes.
    std::vector<std::uint8_t> bytes(std::size_t n);
    // Text up to (not including) the next byte `end`, or the rest.
    std::string textUntil(char end);
    std::vector<std::uint8_t> rest();
    std::size_t remaining() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace kel::fuzz
