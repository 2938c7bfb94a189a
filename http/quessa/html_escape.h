// The one escaping rule for texts placed into HTML, shared by the web server
// and the CGI program in front of it.
#pragma once

#include <string>

// The text with & < > " ' written as entities.
std::string htmlEscape(const std::string& text);
