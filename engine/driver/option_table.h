#pragma once
// The engine's option table and the usage text built around it.

#include <iosfwd>

#include "engine/driver/option_parser.h"

// The atom flag: eight characters beginning with "atom".
inline constexpr const char* kAtomFlagKey = "atomscan";

// Registers every option of the engine, in the order of the usage text and the echo.
void defineEngineOptions(OptionParser& options);

// The whole usage text: introduction, the option list, examples and notes.
void printUsageText(const OptionParser& options, std::ostream& out);
