// Local paths of file: URLs. The expected answers are those libcurl 7.88
// (Debian 12) gave the same URLs when it read them: the file it opened, or
// "URL using bad/illegal format" for the malformed ones. The rule for drive
// letters departs from it: a drive letter at the start of the path as
// written, of the decoded path, or of the decoded path resolved the way the
// system opens it (repeated slashes collapsed, then dot segments removed
// again) makes the URL malformed. libcurl refuses only the first; for the
// others it opened the path as decoded ("/c:" for "file:///c:?q", "/./c:/x"
// for "file:///%2e/c:/x"). The other departures: libcurl refuses "file:/"
// alone (too short), and does not read a URL with no '/' after "file:" as a
// file URL at all ("file:@localhost/data/a" goes to localhost over HTTP).
#include "tavrix/file_url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct UrlCase {
    const char* url;
    const char* path;  // null: malformed
};

// clang-format off
const UrlCase kCases[] = {
    {"file:///data/a.18o",             "/data/a.18o"},
    {"FILE:///data/a.18o",             "/data/a.18o"},
    {"file://localhost/data/a",        "/data/a"},
    {"file://LocalHost/data/a",        "/data/a"},
    {"file://127.0.0.1/data/a",        "/data/a"},
    {"file:/data/a",                   "/data/a"},
    {"file:////data/a",                "//data/a"},
    {"file:///",                       "/"},
    {"file:/",                         "/"},
    {"file://localhost/",              "/"},
    // Query and fragment are not part of the path.
    {"file:///data/a?x=1",             "/data/a"},
    {"file:///data/a?",                "/data/a"},
    {"file:///data/a#frag",            "/data/a"},
    {"file:/data/a?q#f",               "/data/a"},
    {"file:/data/x#f?q",               "/data/x"},
    // Dot segments go before decoding; encoded dots stay names.
    {"file:///data/dir/../a",          "/data/a"},
    {"file:///data/./a",               "/data/a"},
    {"file:///data/dir/.",             "/data/dir/"},
    {"file:///data/dir/..",            "/data/"},
    {"file:///data/dir/%2e%2e/a",      "/data/dir/../a"},
    {"file:///data/dir/%2e",           "/data/dir/."},
    // Percent-decoding; an escape without two hex digits stays.
    {"file:///data/sp%20ace.txt",      "/data/sp ace.txt"},
    {"file:///data/%64ata",            "/data/data"},
    {"file:///data/pct%2541.txt",      "/data/pct%41.txt"},
    {"file:///data/pct%4.txt",         "/data/pct%4.txt"},
    {"file:///data/a%zz",              "/data/a%zz"},
    {"file:///data/a%",                "/data/a%"},
    {"file:///data/q%3Fx",             "/data/q?x"},
    {"file:///data/h%23x",             "/data/h#x"},
    {"file:///data/sl%2Fash",          "/data/sl/ash"},
    {"file:///data/%C3%A9.txt",        "/data/\xc3\xa9.txt"},
    {"file:///data/\xc3\xa9.txt",      "/data/\xc3\xa9.txt"},
    {"file:///data/back\\slash",       "/data/back\\slash"},
    {"file:///c:x",                    "/c:x"},
    // A drive letter deeper in the path is an ordinary name.
    {"file:///data/u/c:/x",            "/data/u/c:/x"},
    {"file:///data//c:/x",             "/data//c:/x"},
    // Malformed.
    {"file:",                          nullptr},
    {"file:data/a",                    nullptr},
    {"file:@localhost/data/a",         nullptr},
    {"file://",                        nullptr},
    {"file://localhost",               nullptr},
    {"file://data/a",                  nullptr},
    {"file://otherhost/data/a",        nullptr},
    {"file://localhost:80/data/a",     nullptr},
    {"file://127.0.0.1:/data",         nullptr},
    {"file://user@localhost/data/a",   nullptr},
    {"file://[::1]/data/a",            nullptr},
    {"file://local%68ost/data/a",      nullptr},
    {"file://?x",                      nullptr},
    {"file://#x",                      nullptr},
    {"file:///data/sp ace.txt",        nullptr},
    {"file:///data/tab\t.txt",         nullptr},
    {"file:///data/a\n",               nullptr},
    {"file:///data/a\x7f",             nullptr},
    {"file:///data/a ",                nullptr},
    {"file:///data/a%00b",             nullptr},
    {"file:///c:/x",                   nullptr},
    {"file:///c|/x",                   nullptr},
    {"file:///c:",                     nullptr},
    {"file:/c:/x",                     nullptr},
    {"file:c:/x",                      nullptr},
    {"file:///./c:/x",                 nullptr},
    {"file:///%63:/x",                 nullptr},
    {"file:///c:?q",                   nullptr},
    {"file:///c:#f",                   nullptr},
    // Drive letters in the path the system opens: decoding makes dot
    // segments and slashes, and repeated slashes count as one.
    {"file:///%2e/c:/x",               nullptr},
    {"file:////c:/x",                  nullptr},
    {"file:///%2e%2e/c:/x",            nullptr},
    {"file:///usr/..%2fc:/x",          nullptr},
    {"file://127.0.0.1/%2e/C:/x",      nullptr},
    {"file:/%2e/c:/x",                 nullptr},
    {"file:///%2E%2E/%2E/c|/x",        nullptr},
    {"file:///a//%2e%2e/c:/x",         nullptr},
};
// clang-format on

TEST(FileUrl, PathsOfFileUrlsAsLibcurlReadsThem) {
    for (const UrlCase& c : kCases) {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(Kel::isFileUrl(c.url));
        std::string path = "unchanged";
        EXPECT_EQ(Kel::fileUrlPath(c.url, &path), c.path != nullptr);
        EXPECT_EQ(path, c.path != nullptr ? c.path : "unchanged");
    }
}

TEST(FileUrl, OtherSchemesAreNotFileUrls) {
    for (const char* url : {"http://host/file:", "ftp://h/a", " file:///a", "fil:///a", "files:///a", ""}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(Kel::isFileUrl(url));
        std::string path;
        EXPECT_FALSE(Kel::fileUrlPath(url, &path));
    }
}

}  // namespace
