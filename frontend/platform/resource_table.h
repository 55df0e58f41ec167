#pragma once
// The program's resources: files built into the program at link time, each found by a type
// name and a number ("DAT" 130 is the engine program, "BITMAP" 131.. the button pictures).
// A build links exactly one table (see frontend/resources/ResourceTable.cmake); the test
// build links its own, with a stand-in engine.

#include <cstddef>
#include <span>
#include <string_view>

struct ResourceEntry {
    const char* type;
    int id;
    const unsigned char* begin;
    const unsigned char* end;
};

// Defined by the generated table that the program links.
std::span<const ResourceEntry> tarnwickResourceTable();

// The bytes of one resource; empty when the program carries no such resource.
std::span<const unsigned char> FindResource(std::string_view type, int id);
