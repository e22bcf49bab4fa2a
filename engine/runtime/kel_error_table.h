// Fixed texts of status-word codes, modules and submodules (data in
// kel_error_table.cpp, packed without addresses): each the text of a
// number, null when the table has none.
#pragma once

namespace Kel::Error {

// Codes with the error flag clear (information texts), 0-10.
const char* informationCodeText(int code);
// Codes with the error flag set; numbers missing from the table have no text.
const char* errorCodeText(int code);
const char* moduleName(int module);
const char* submoduleName(int submodule);

}  // namespace Kel::Error
