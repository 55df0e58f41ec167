#pragma once
// The container library keeps two records for the whole process: the unreadable stretches of
// the files it reads and the large blocks it keeps for reuse. It starts no thread and takes
// no lock of its own: a program that calls it from several threads installs a guard before
// its first such thread starts, and every use of those records holds it.

struct SharedGuard {
    void (*enter)() = nullptr;
    void (*leave)() = nullptr;
};

// Before any thread that calls the library runs; the guard stays for the process.
void setSharedGuard(SharedGuard guard);

// Holds the installed guard for its scope; nothing without one.
class SharedSection {
public:
    SharedSection();
    ~SharedSection();
    SharedSection(const SharedSection&) = delete;
    SharedSection& operator=(const SharedSection&) = delete;

private:
    SharedGuard held;  // the guard entered, left by the same
};
