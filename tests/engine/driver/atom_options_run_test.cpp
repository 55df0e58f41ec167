// Whole runs with the options beside the repair: the atom scanner in front of the analysers,
// the rebuild from loose tables, lying tables that must not stop the run, and verify.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "container/mp4.h"
#include "engine/driver/mov_dump.h"
#include "engine/driver/option_table.h"
#include "tests/engine/model/temp_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Exit code and captured output of one run. A newline is put before the output so that has can
// match the first line too; it wants the complete line, ending included, while mentions accepts
// the text anywhere.
struct EngineRun {
    int code;
    std::string out;
    bool has(const std::string& line) const { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }
    bool mentions(const std::string& text) const { return out.find(text) != std::string::npos; }
};

EngineRun runEngine(std::vector<std::string> args) {
    args.insert(args.begin(), "morvett");
    std::vector<const char*> argv;
    // Pointers are collected only after the program name has been inserted, because that insertion
    // can move the strings. The vector args then keeps them alive until run returns.
    for (const std::string& a : args) argv.push_back(a.c_str());
    MovDump app;
    testing::internal::CaptureStdout();
    const int code = app.run(static_cast<int>(argv.size()), argv.data());
    return EngineRun{code, testing::internal::GetCapturedStdout()};
}

std::string recording() { return std::string(TARNWICK_SOURCE_DIR) + "/tests/data/container/h264_aac.mp4"; }

// A file that cannot be opened gives an empty result, which withoutMovieAtomName then reports as a
// test failure.
Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The recording with its top-level "moov" renamed: the index is gone, its tables are not.
Bytes withoutMovieAtomName(const Bytes& file) {
    Bytes out = file;
    for (size_t pos = 0; pos + 8 <= out.size();) {
        const uint32_t size = (uint32_t(out[pos]) << 24) | (uint32_t(out[pos + 1]) << 16) | (uint32_t(out[pos + 2]) << 8) |
                              out[pos + 3];
        if (std::equal(out.begin() + pos + 4, out.begin() + pos + 8, "moov")) {
            // Four letters replace four, so nothing shifts and the chunk offsets in the loose
            // tables still point at the same media bytes.
            std::copy_n("free", 4, out.begin() + pos + 4);
            return out;
        }
        // Without this a size of 0 would repeat the same position forever. Sizes 0 and 1, which in
        // MP4 stand for "to the end of the file" and "64-bit size follows", also end the walk, so
        // a moov behind such an atom is not found.
        if (size < 8) break;
        pos += size;
    }
    ADD_FAILURE() << "no moov";
    return out;
}

// Chooses a path and removes whatever lies there on destruction, also when an assertion ends the
// test early; the file itself is left to the run. The name depends on the process id alone, so two
// objects in one process share one path and must not be in use together.
class OutputFile {
public:
    OutputFile() : path((fs::temp_directory_path() / ("tarnwick_atom_run_" + std::to_string(::getpid()) + ".mp4")).string()) {}
    ~OutputFile() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    std::string path;
};

TEST(AtomOptionsRun, TheAtomFlagPutsTheScannerFirstBesideTheAnalysers) {
    TempFile damaged(withoutMovieAtomName(readBytes(recording())));
    const EngineRun r = runEngine({"-i", damaged.path, "-gdf", recording(), std::string("-") + kAtomFlagKey});
    EXPECT_EQ(r.code, 0);
    const size_t scanner = r.out.find("[MESAGE] active analyser: AtomScanner");
    ASSERT_NE(scanner, std::string::npos) << r.out;
    EXPECT_GT(r.out.find("[MESAGE] active analyser: AVC1Analyser"), scanner);
    EXPECT_TRUE(r.has("[DATA] ftyp found at          0 -    Filetype - 32b")) << r.out;
    EXPECT_TRUE(r.mentions("[DATA] stsz        found at "));
    EXPECT_FALSE(r.mentions("reconstruction"));
}

TEST(AtomOptionsRun, QtrcRebuildsEverySampleFromTheLooseTables) {
    TempFile damaged(withoutMovieAtomName(readBytes(recording())));
    OutputFile out;
    const EngineRun r = runEngine({"-i", damaged.path, "-gdf", recording(), "-o", out.path, "-qtrc"});
    EXPECT_EQ(r.code, 0);
    // With -qtrc the video analyser stays out of the run, so the sample counts compared below come
    // from the tables and not from a scan of the media.
    EXPECT_FALSE(r.mentions("active analyser: AVC1Analyser"));
    Mp4File* original = Open(recording(), 0, true);
    Mp4File* rebuilt = Open(out.path, 0, true);
    ASSERT_NE(original, nullptr);
    ASSERT_NE(rebuilt, nullptr) << r.out;
    ASSERT_NE(rebuilt->videoTrack, nullptr);
    ASSERT_EQ(rebuilt->audioTrackCount, 1);
    EXPECT_EQ(rebuilt->videoTrack->sampleCount, original->videoTrack->sampleCount);
    EXPECT_EQ(rebuilt->audioTracks[0]->sampleCount, original->audioTracks[0]->sampleCount);
    Close(rebuilt);
    Close(original);
}

// Tables whose counts, sizes and offsets lie: the run goes on to its end and writes nothing
// that the file does not hold.
TEST(AtomOptionsRun, LyingTablesEndTheRunNormally) {
    const Bytes lies = {
        0, 0, 0, 28, 's', 't', 's', 'c', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1,
        0, 0, 0, 20, 's', 't', 's', 'z', 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0x00, 's', 't', 'c', 'o', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9,
        0, 0, 0, 20, 's', 't', 'c', 'o', 0, 0, 0, 0, 0, 0, 0, 1, 0xF0, 0, 0, 0,
        0, 0, 0, 28, 's', 't', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1,
        0, 0, 0, 24, 's', 't', 's', 'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 50,
    };
    Bytes bytes = patternBytes(4000);
    // The pattern's first 100 bytes stay in front of the atoms and the other 3900 follow, so the
    // tables lie in the middle of unrelated data.
    bytes.insert(bytes.begin() + 100, lies.begin(), lies.end());
    TempFile damaged(bytes);
    OutputFile out;
    const EngineRun r = runEngine({"-i", damaged.path, "-gdf", recording(), "-o", out.path, "-qtrc"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.mentions("[ERROR] parse failed - invalid atom data"));
    EXPECT_TRUE(r.mentions("[DATA] repair run complete"));
}

TEST(AtomOptionsRun, VerifyOnTheReferencesOwnSamplesIsAFullMatch) {
    OutputFile out;
    // The input is the intact recording, with no -gdf given. The rate below is matched as a whole
    // line, padding included, so 10 or 99 percent would fail.
    const EngineRun r = runEngine({"-i", recording(), "-o", out.path, "-sim", "-verify"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.has("[MESAGE] repair rate:      100")) << r.out;
    EXPECT_TRUE(r.has("[MESAGE] verify complete"));
}

}  // namespace
