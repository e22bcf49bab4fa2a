// A gtest death-test pattern that matches a text literally.
#pragma once

#include <string>

namespace kel::test {

// The text with every regular-expression metacharacter escaped.
inline std::string regexLiteral(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) out += '\\';
        out += ch;
    }
    return out;
}

}  // namespace kel::test
