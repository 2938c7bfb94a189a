// Line protocol of the test peers (server_peer): a message text travels on
// one line, with line ends written as \n and backslashes doubled.
#pragma once

#include <string>

namespace peertext {

inline std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

inline std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[i + 1] == 'n' ? '\n' : text[i + 1];
            i++;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace peertext
