// Fixed texts of status-word codes, modules and submodules (data in
// kel_error_table.cpp).
#pragma once

#include <cstddef>

namespace Kel::Error {

struct NumberedText {
    int number;
    const char* text;
};

// Codes with the error flag clear (information texts), 0-10.
extern const NumberedText kInformationCodeTexts[];
extern const std::size_t kInformationCodeTextCount;
// Codes with the error flag set; numbers missing from the table have no text.
extern const NumberedText kErrorCodeTexts[];
extern const std::size_t kErrorCodeTextCount;
extern const NumberedText kModuleNames[];
extern const std::size_t kModuleNameCount;
extern const NumberedText kSubmoduleNames[];
extern const std::size_t kSubmoduleNameCount;

}  // namespace Kel::Error
