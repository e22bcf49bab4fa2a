// Local paths of file: URLs (RFC 8089) as the download manager reads them:
// "file:" followed by an absolute path, or by "//" and an authority that is
// empty, "localhost" or "127.0.0.1" (either case) before the path. Query and
// fragment are ignored, dot segments are removed (RFC 3986 5.2.4), and the
// path is percent-decoded afterwards; an escape that is not two hex digits
// stays as it is. The decoded path is the one handed out and opened.
//
// Malformed: control characters, spaces or DEL anywhere, any other
// authority, a path that does not start with '/', an escape of the zero byte,
// and a drive letter (a letter, ':' or '|', then '/', '\' or the end) at the
// start of the path as written, of the decoded path, or of the decoded path
// resolved as text the way the system resolves it when it opens it: repeated
// slashes collapsed first, then dot segments removed again. So "//c:/x",
// "/%2e/c:/x" and "/a//%2e%2e/c:/x", which open "/c:/x", are malformed.
//
// Departures from libcurl (7.88), which otherwise gives the same path or
// the same refusal:
// - libcurl looks for a drive letter only in the URL as written, before the
//   query and fragment are cut off. It opens "/c:" for "file:///c:?q" and
//   "file:///c:#f", "/c:/x" for "file:///./c:/x" and "file:///%63:/x", and
//   the decoded path as it stands for the spellings above; all are malformed
//   here.
// - "file:/" alone is too short for libcurl; here it is the root "/".
// - Without a '/' after "file:", libcurl does not take the URL for a file
//   URL: it reads "file" as the host or user name of an HTTP URL
//   ("file:@host/x" is fetched from host). Here such a URL is malformed.
#pragma once

#include <string>

namespace Kel {

// True when the URL's scheme is file (any case).
bool isFileUrl(const std::string& url);

// The decoded local path of a file: URL; false when the URL is malformed.
bool fileUrlPath(const std::string& url, std::string* path);

}  // namespace Kel
