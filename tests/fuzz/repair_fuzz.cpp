// The whole repair road on a fuzzed damaged file, with a fixed real reference of one codec
// class, through the front end's command line: the reference profile, the merges, the survey,
// the scan with every analyser the class enables, and the writing of each clip.
//
// Input: a byte whose low four bits pick the reference and whose high four are more option
// flags, a byte of option flags, then the damaged file.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/driver/mov_dump.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// One small real recording of every codec class the engine knows (made by
// tests/data/fuzz/make_references.sh).
const char* const kReferences[] = {
    "fuzz/h264_aac.mp4",  "fuzz/h264_pcm.mov",  "fuzz/hevc_aac.mp4", "fuzz/mpeg2_pcm.mov",
    "fuzz/mp4v_aac.mp4",  "fuzz/prores_pcm.mov", "fuzz/dv_pcm.mov",   "fuzz/mjpeg_pcm.mov", "fuzz/icod_pcm.mov",
};
constexpr size_t kReferenceCount = sizeof kReferences / sizeof kReferences[0];

// Option flags the analysers read, one bit each.
const char* const kFlags[] = {"-pcm", "-aac", "-fdctts", "-unique", "-strictfnc", "-priorty", "-sim", "-verify"};
// The first byte's high bits: the checks, the atom scanner, and raw streams (one argument
// each: -ov and -oa name files in the output folder).
const char* const kMoreFlags[] = {"-check", "-atomscan", "-ov", "-oa"};

std::filesystem::path outputFolder() {
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path base = std::filesystem::exists(shm) ? shm : std::filesystem::temp_directory_path();
    return base / ("tarnwick_fuzz_" + std::to_string(::getpid()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStandardOutput();
    std::filesystem::create_directories(outputFolder());
    // Each fuzzing process has a folder of its own: it goes when the process ends.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(outputFolder(), ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string reference = fuzz::dataPath(kReferences[(data[0] & 0x0F) % kReferenceCount]);
    const uint8_t flags = data[1];
    const uint8_t moreFlags = data[0] >> 4;
    fuzz::MemoryFile damaged(data + 2, size - 2);
    if (damaged.path.empty()) return 0;
    const std::filesystem::path folder = outputFolder();
    const std::string output = (folder / "repaired.mp4").string();

    std::vector<std::string> args = {"morvett", "-i",       damaged.path, "-o",     output, "-gdf",  reference,
                                     "-scan",   "100",      "-entropy",   "65536",  "-start", "0",   "-stop",
                                     "100",     "-nxt"};
    for (size_t bit = 0; bit < sizeof kFlags / sizeof kFlags[0]; ++bit) {
        if (flags & (1u << bit)) args.push_back(kFlags[bit]);
    }
    for (size_t bit = 0; bit < sizeof kMoreFlags / sizeof kMoreFlags[0]; ++bit) {
        if (!(moreFlags & (1u << bit))) continue;
        args.push_back(kMoreFlags[bit]);
        if (bit >= 2) args.push_back((folder / (bit == 2 ? "raw.video" : "raw.audio")).string());
    }
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    {
        MovDump app;  // no console sink: the lines are composed at DATA and dropped
        if (app.options.parse(static_cast<int>(argv.size()), argv.data())) app.process(damaged.path);
    }
    // Every clip of this run (repaired.mp4, repaired_1.mp4, ...) goes before the next.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::remove(entry.path(), ignored);
    }
    return 0;
}
