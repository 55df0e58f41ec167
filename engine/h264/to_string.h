#pragma once
// Decimal text of an integer, for log messages built from pieces.

#include <cstdint>
#include <string>

inline std::string toString(int32_t value) {
    return std::to_string(value);
}
