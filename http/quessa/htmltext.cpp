// Texts placed into the HTML of replies and pages are escaped.
#include "httpd.h"

std::string htmlCut(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    std::string out = text.substr(0, max);
    size_t amp = out.rfind('&');
    // An entity that the cut would split is left out whole.
    if (amp != std::string::npos && out.find(';', amp) == std::string::npos) {
        size_t end = text.find(';', amp);
        if (end != std::string::npos && end - amp <= 8) out.resize(amp);
    }
    return out;
}
