#pragma once
// printf-style message text of exactly the needed length.

#include <string>

namespace HEVC {

std::string formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace HEVC
