#include "container/text_printer.h"

#include <cstdio>
#include <string>

namespace {

void printToStandardOutput(const char* text, size_t length) { std::fwrite(text, 1, length, stdout); }

TextPrinter g_printer = printToStandardOutput;

// Most lines fit; a longer one is formatted again into a buffer of its size.
constexpr size_t kLineBuffer = 512;

}  // namespace

void setTextPrinter(TextPrinter printer) { g_printer = printer != nullptr ? printer : printToStandardOutput; }

void printText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printTextV(format, args);
    va_end(args);
}

void printTextV(const char* format, va_list args) {
    char line[kLineBuffer];
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    if (length >= 0 && static_cast<size_t>(length) < sizeof line) {
        g_printer(line, static_cast<size_t>(length));
    } else if (length >= 0) {
        std::string text(static_cast<size_t>(length), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, again);
        g_printer(text.data(), text.size());
    }
    va_end(again);
}
