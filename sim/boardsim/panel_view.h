// boardctl's live view of the front panel: the display's rows and cursor
// and the LED, redrawn as they change, with keyboard keys for the five
// buttons and the two chords.
#pragma once

#include <string>

namespace boardsim {

// Runs the view on the terminal of standard input and output until 'q',
// end of input, or the board going away; the exit code of boardctl.
int panelView(const std::string& root);

}  // namespace boardsim
