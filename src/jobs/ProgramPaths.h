// Where the program keeps its data, its method store and its reports: beside the binaries in
// the build tree; installed, read-only data in ../share/purgix/ and state under /var.
#pragma once

#include <string>

namespace purgix {

// The folder of the executable, ending with '/'.
std::string ProgramFolder();
// Installed: no DATA/ beside the executable, and ../share/purgix/ exists.
bool Installed();
// The folder holding DATA/, Graphics/ and Help/ (read-only once installed).
std::string DataFolder();
std::string DataPath();
// The message catalogues (<folder>/de/LC_MESSAGES/purgix.mo).
std::string LocaleFolder();
// The store as shipped, and the one the program reads and writes. Installed, that is
// <state>/lib/purgix/algorithm.xml (state: PURGIX_STATE_DIR, else /var/), seeded from the
// shipped one on first use; where it cannot be made, the shipped one.
std::string ShippedAlgorithmFile();
std::string AlgorithmFile();
// The report folder, created when missing: Logs/ beside the executable in the build tree,
// <state>/log/purgix/ installed; where that cannot be written, the user's data folder
// (~/.local/share/purgix/Logs/). Raises EngineError when none can be made.
std::string LogPath();

} // namespace purgix
