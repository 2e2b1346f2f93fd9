// Naming a method on the command line: by GUID, slider position or name.
#pragma once

#include "WipeAlgorithms.h"

#include <initializer_list>
#include <string>

namespace purgix {

// The method that Text names: a GUID (any case), a slider position 0 to 4, one of the short
// names random, dod, schneier, vsitr, gutmann, or a prefix of exactly one method's name (any
// case). nullptr with Error set when none or several fit. Whether the method can be written is
// the caller's question (TWipeAlgorithm::Problem).
// Error is written by Say from an English message whose "{}" stand for the names, in order, so
// that a caller can give it in its user's language.
using MessageWriter = std::string (*)(const char* Message,
                                      std::initializer_list<std::string> Names);
TWipeAlgorithm* ResolveMethod(const TWipeAlgorithms& Algorithms, const std::string& Text,
                              std::string& Error, MessageWriter Say = nullptr);

} // namespace purgix
