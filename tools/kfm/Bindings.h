#pragma once
// The C++ bindings of a window definition, as kelmora-kfm --parts writes
// them: a struct with a typed pointer for each part, filled by one function,
// and the method table of the handlers the definition names, each bound to
// the root class's member function of that name. A misnamed part class or
// handler, or a handler that does not take its event's arguments, then stops
// the build instead of the program's start.
#include <string>

#include "platform/windowing/Definitions.h"

namespace kelmora::kfm {

// The header for definition root, the definition called name (TNAMEParts,
// NAMEHandlers), made from the text file source. Raises EReadError
// "<source>: <what>" for a definition that cannot be bound: two parts of one
// name, a name that is a C++ keyword, an event set to anything but a
// handler's name, or an event set through a property path.
std::string PartBindingsHeader(const TDefinitionNode& root, const std::string& name, const std::string& source);

} // namespace kelmora::kfm
