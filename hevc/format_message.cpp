#include "hevc/format_message.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace HEVC {

std::string formatMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass consumes its own copy: a va_list is never reused.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(args);
        return std::string();
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

} // namespace HEVC
