#pragma once
// Writes the engine program out of the front end so that it can be started. The file lives in
// a folder private to this run of the program (made on first use in the first of the parent
// folders that lets programs run, removed with this object), is named "morvett", has mode 0700
// and is made anew each time. The folder is held open: the program is written into it and
// removed from it through that handle, and before either, and before the program is run, the
// folder's name must still lead to it as a real folder of the user's with mode 0700, so that
// nobody else can place or swap the program that gets started, or have a removal follow a link
// into a folder of theirs.

#include <QString>

#include <sys/types.h>

#include <functional>
#include <span>
#include <vector>

class EngineFile {
public:
    // True when the file system of the open folder lets programs be run from it.
    using ProgramsAllowed = std::function<bool(int folderFd)>;

    struct Parent {
        QString path;
        bool makeIfMissing = false;
    };
    // The temporary folder, the user's runtime folder, then a folder in the user's cache.
    static std::vector<Parent> defaultParents();
    static bool mountAllowsPrograms(int folderFd);

    explicit EngineFile(std::vector<Parent> parents = defaultParents(),
                        ProgramsAllowed programsAllowed = mountAllowsPrograms);
    ~EngineFile();
    EngineFile(const EngineFile&) = delete;
    EngineFile& operator=(const EngineFile&) = delete;

    // Where the engine goes; empty when no private folder can be made (problem() says why).
    QString path();

    // Replaces any earlier copy with image; false on any failure (then no file is left).
    bool write(std::span<const unsigned char> image);

    // True while the folder's name still leads to the private folder made for the engine.
    bool isPrivate();

    // Why the last path(), write() or isPrivate() failed; empty when none did.
    QString problem() const { return problem_; }

    // Removes the program; the folder stays for the next one.
    void removeProgram();
    // Removes the folder and all in it, following no link.
    void removeFolder();

private:
    bool makeFolderIn(const Parent& parent);

    std::vector<Parent> parents_;
    ProgramsAllowed programsAllowed_;
    QString folder_;
    int folderFd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    QString problem_;
};
