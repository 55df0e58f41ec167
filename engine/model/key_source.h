#pragma once
// One key press from the console, behind a seam so that the sample check's pauses can be
// driven in tests.

class KeySource {
public:
    virtual ~KeySource() = default;
    // Waits for one character; answers it, or EOF when the input has ended.
    virtual int waitForKey() const = 0;
};

// Reads standard input.
const KeySource& standardInputKeys();
