#pragma once
// Writes the engine program out of the front end so that it can be started. The file lives in
// a directory private to this run of the program (mode 0700, made on first use, removed
// with this object), is named "morvett", has mode 0700 and is made anew each time without
// following links, so nobody else can place or swap the program that gets started.

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <span>

class EngineFile {
public:
    EngineFile();
    ~EngineFile();

    // Where the engine goes; empty when the private directory cannot be made.
    QString path();

    // Replaces any earlier copy with image; false on any failure (then no file is left).
    bool write(std::span<const unsigned char> image);

private:
    bool makeDirectory();

    std::unique_ptr<QTemporaryDir> dir_;
};
