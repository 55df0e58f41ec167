#include "container/file_io.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>

FILE* openFile(const std::string& utf8Path, const char* mode) {
    if (utf8Path.empty()) return nullptr;
    FILE* file = std::fopen(utf8Path.c_str(), mode);
    if (!file) return nullptr;
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool seekTo(FILE* file, int64_t offset) {
    if (!file || offset < 0) return false;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool seekToEnd(FILE* file) {
    return file && fseeko(file, 0, SEEK_END) == 0;
}

int64_t tellPos(FILE* file) {
    if (!file) return -1;
    return static_cast<int64_t>(ftello(file));
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (a.empty() || b.empty()) return false;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
