#pragma once

namespace keepstow {

// Draws every window and dialog of the program in the classic desktop look, with hints that
// show after the pointer has rested half a second. Call once, after the QApplication exists.
void UseClassicLook();

}  // namespace keepstow
