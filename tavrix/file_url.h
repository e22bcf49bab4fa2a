// Local paths of file: URLs (RFC 8089) as the download manager reads them:
// "file:" followed by an absolute path, or by "//" and an authority that is
// empty, "localhost" or "127.0.0.1" (either case) before the path. Query and
// fragment are ignored, dot segments are removed (RFC 3986 5.2.4), and the
// path is percent-decoded afterwards; an escape that is not two hex digits
// stays as it is. Malformed: control characters, spaces or DEL anywhere, any
// other authority, a path that does not start with '/', a drive letter
// ("/c:/", "/c|") at its start as written or after dot removal and decoding,
// or an escape of the zero byte.
#pragma once

#include <string>

namespace Kel {

// True when the URL's scheme is file (any case).
bool isFileUrl(const std::string& url);

// The decoded local path of a file: URL; false when the URL is malformed.
bool fileUrlPath(const std::string& url, std::string* path);

}  // namespace Kel
