// Test-only control of the custom-message registry of kel_error.h, which the
// product never empties.
#pragma once

namespace Kel::Error {

// Remembers which text each word has now; the restore puts those back and
// forgets every later registration (the texts themselves stay stored).
void markMessagesForTests();
void restoreMessagesForTests();

}  // namespace Kel::Error
