// Where the program keeps its data and its reports.
#pragma once

#include <string>

namespace purgix {

// The folder of the executable, ending with '/'.
std::string ProgramFolder();
// DATA/ beside the executable, and the method store in it.
std::string DataPath();
std::string AlgorithmFile();
// Logs/ beside the executable, created when missing; where that cannot be written, the user's
// data folder (~/.local/share/purgix/Logs/). Raises EngineError when neither can be made.
std::string LogPath();

} // namespace purgix
