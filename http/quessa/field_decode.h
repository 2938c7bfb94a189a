// Decoding of one field name or value of a form post. The web server and
// the CGI program in front of it decode by this one rule, so the CGI drops
// exactly the fields the web server would read as "username".
#pragma once

#include <string>

// Decodes one name or value: "%XX" becomes its character, escapes of the
// control characters (0x00-0x1F) and of the value 0 are dropped, an
// incomplete escape at the end is dropped; '+' stays '+'.
std::string decodeField(const std::string& text);
