#pragma once
// Where the container library's text goes (dumps, error lines): standard output, unless the
// program names a printer of its own, so that the text keeps its place among the program's
// other output. Set it once, before any thread prints.

#include <cstdarg>
#include <cstddef>

// Takes `length` bytes of text; no terminating NUL is promised.
using TextPrinter = void (*)(const char* text, size_t length);

// nullptr: standard output again.
void setTextPrinter(TextPrinter printer);

// The printf of the container library: formats and hands the text to the printer.
void printText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printTextV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
