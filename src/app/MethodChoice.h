// The choice of the wipe method on the method pages; the window's handlers for it live in
// MethodChoice.cpp.
#pragma once

#include <QString>

namespace purgix {

// The HTML description of the built-in method at a trackbar position (0 to 4).
QString MethodInformation(int Position);
// The same for an own method, by its name and number of passes.
QString OwnMethodInformation(const QString& Name, int Passes);

} // namespace purgix
