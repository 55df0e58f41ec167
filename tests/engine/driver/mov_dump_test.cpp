#include "engine/driver/mov_dump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/driver/option_table.h"
#include "engine/model/clip_builder.h"
#include "tests/engine/log/ticking_clock.h"
#include "tests/engine/model/clip_test_support.h"
#include "tests/engine/model/temp_file.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int code;
    std::string out;
    std::vector<std::string> lines;
};

RunResult runEngine(MovDump& app, std::vector<std::string> args) {
    args.insert(args.begin(), "morvett");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    const int code = app.run(static_cast<int>(args.size()), argv.data());
    RunResult result{code, testing::internal::GetCapturedStdout(), {}};
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) result.lines.push_back(line);
    return result;
}

RunResult runEngine(std::vector<std::string> args) {
    MovDump app;
    return runEngine(app, std::move(args));
}

size_t lineIndex(const RunResult& r, const std::string& prefix) {
    for (size_t i = 0; i < r.lines.size(); ++i) {
        if (r.lines[i].rfind(prefix, 0) == 0) return i;
    }
    return std::string::npos;
}

std::string missingFile() { return (fs::temp_directory_path() / "tarnwick_missing_damaged.mp4").string(); }

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string dataFile(const std::string& name) { return std::string(TARNWICK_SOURCE_DIR) + "/tests/data/" + name; }

TEST(MovDumpTest, VerbosityLevels) {
    const std::pair<int32_t, int32_t> cases[] = {{-3, 50}, {0, 50}, {4, 50}, {5, 60}, {9, 60}, {10, 70}, {12, 70}};
    for (const auto& [v, level] : cases) EXPECT_EQ(verbosityToLevel(v), level) << v;
}

TEST(MovDumpTest, ConstructionSetsTheProcessWideLoggerAndDestructionClearsIt) {
    {
        MovDump app;
        EXPECT_EQ(g_logger, &app.logger);
        EXPECT_EQ(app.logger.level, LOG_DATA);
        EXPECT_TRUE(app.logger.sinks.empty());
        EXPECT_NE(app.clip, nullptr);
        EXPECT_NE(app.scan, nullptr);
        EXPECT_EQ(app.reference, nullptr);
        EXPECT_FALSE(app.cancelRequested);
        EXPECT_FALSE(app.showReferenceDump);
        EXPECT_NE(app.options.find(kAtomFlagKey), nullptr);
    }
    EXPECT_EQ(g_logger, nullptr);
}

TEST(MovDumpTest, WithoutArgumentsPrintsTheUsageAndExitsWithZero) {
    MovDump app;
    const RunResult r = runEngine(app, {});
    EXPECT_EQ(r.code, 0);
    // The usage text: its title, the option list and the closing blocks, nothing else.
    EXPECT_EQ(r.out.rfind("morvett - rebuilds the index of a damaged MP4 or MOV camera recording\n", 0), 0u);
    EXPECT_NE(r.out.find("\nfiles, scan and log:\n        i  [inputfile] - set input file (damage.mp4)\n"),
              std::string::npos);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2 + 37 + 29);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
    EXPECT_TRUE(app.showReferenceDump);
}

TEST(MovDumpTest, OptionErrorsExitWithOne) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"damaged.mp4"}, "invalid argument damaged.mp4!"},
        {{"-x"}, "unknown option x!"},
        {{"-i"}, "option i needs a value"},
        {{"-i", "d.mp4", "-v", "loud"}, "option v has a bad value (bad cast)"},
    };
    for (const auto& c : cases) {
        const RunResult r = runEngine(c.args);
        EXPECT_EQ(r.code, 1) << c.message;
        EXPECT_EQ(r.lines, std::vector<std::string>{c.message});
    }
}

TEST(MovDumpTest, DamagedFileThatCannotBeOpenedEndsWithErrorAndFatal) {
    const std::string path = missingFile();
    const std::string output = (fs::temp_directory_path() / ("tarnwick_never_written_" + std::to_string(::getpid()) + ".mp4")).string();
    for (const std::string& damaged : {path, fs::temp_directory_path().string()}) {
        const RunResult r = runEngine({"-i", damaged, "-o", output});
        EXPECT_EQ(r.code, 1);
        ASSERT_EQ(r.lines.size(), 4u) << r.out;
        EXPECT_EQ(r.lines[0], "i : " + damaged);
        EXPECT_EQ(r.lines[1], "o : " + output);
        EXPECT_EQ(r.lines[2], "[ERROR] ScanBuffer error opening file " + damaged);
        EXPECT_EQ(r.lines[3].rfind("[FATAL] ", 0), 0u);
    }
    EXPECT_FALSE(fs::exists(output));
}

TEST(MovDumpTest, VerbositySetsTheLoggerAndTheConsoleSink) {
    const std::pair<const char*, int32_t> cases[] = {{"4", 50}, {"5", 60}, {"9", 60}, {"10", 70}};
    for (const auto& [v, level] : cases) {
        MovDump app;
        const RunResult r = runEngine(app, {"-v", v, "-i", missingFile()});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(app.logger.level, level);
        ASSERT_EQ(app.logger.sinks.size(), 1u);
        EXPECT_EQ(app.logger.sinks[0].level, level);
        EXPECT_EQ(r.lines[1], std::string("v : ") + v);
    }
}

TEST(MovDumpTest, DumpModeWithoutAFileStillExitsWithZero) {
    MovDump app;
    const RunResult r = runEngine(app, {"-dump"});
    EXPECT_EQ(r.code, 0);
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0], "dump :   true ");
    EXPECT_TRUE(app.logger.sinks.empty());
    for (const std::string& line : r.lines) EXPECT_NE(line[0], '[') << line;
}

TEST(MovDumpTest, DumpModeDumpsEveryBitOnlyAtTrace) {
    const std::string file = dataFile("container/h264_aac.mp4");
    const RunResult fields = runEngine({"-dump", "-i", file, "-v", "9"});
    const RunResult all = runEngine({"-dump", "-i", file, "-v", "12"});
    EXPECT_EQ(fields.code, 0);
    EXPECT_EQ(all.code, 0);
    EXPECT_EQ(fields.lines[0], "i : " + file);
    EXPECT_GT(fields.lines.size(), 20u);
    EXPECT_GT(all.lines.size(), fields.lines.size());  // sample-table entries too
}

// The log file of "dat" cannot be created: a FATAL line and exit code 1, no exception.
TEST(MovDumpTest, LogFileThatCannotBeCreatedEndsWithFatal) {
    TempFile damaged(patternBytes(4096));
    const fs::path folder = fs::temp_directory_path() / ("tarnwick_dat_" + std::to_string(::getpid()));
    fs::create_directories(folder / MovDump::kLogFileName);  // a folder where the file should go
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    const RunResult r = runEngine({"-i", damaged.path, "-dat"});
    fs::current_path(previous);
    fs::remove_all(folder);
    EXPECT_EQ(r.code, 1);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), std::string("[FATAL] Could not open file \"") + MovDump::kLogFileName +
                                  "\" for writing");
}

// Creating the log file would empty it: a damaged or reference file of that name in the
// working folder is refused like a log file that cannot be created, and stays as it was.
TEST(MovDumpTest, LogFileThatWouldOverwriteAnInputIsRefused) {
    const fs::path folder = fs::temp_directory_path() / ("tarnwick_dat_input_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    const std::vector<uint8_t> bytes = patternBytes(4096);
    writeBytes(MovDump::kLogFileName, bytes);
    TempFile other(patternBytes(4096));
    const std::vector<std::vector<std::string>> commandLines = {
        {"-i", MovDump::kLogFileName, "-dat"},
        {"-i", "./" + std::string(MovDump::kLogFileName), "-dat"},
        {"-i", other.path, "-gdf", MovDump::kLogFileName, "-dat"},
    };
    std::vector<RunResult> results;
    for (const auto& args : commandLines) results.push_back(runEngine(args));
    const std::vector<uint8_t> after = readBytes(MovDump::kLogFileName);
    fs::current_path(previous);
    fs::remove_all(folder);
    for (const RunResult& r : results) {
        EXPECT_EQ(r.code, 1);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.back(), std::string("[FATAL] Could not open file \"") + MovDump::kLogFileName +
                                      "\": it is one of the input files");
    }
    EXPECT_EQ(after, bytes);
}

TEST(MovDumpTest, EastAsianPathsReachTheRepairWhole) {
    const std::string path = (fs::temp_directory_path() / "\xE8\xA7\x86\xE9\xA2\x91_missing.mp4").string();
    const RunResult r = runEngine({"-i", path});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("[ERROR] ScanBuffer error opening file " + path + "\n"), std::string::npos);
}

// The whole road on a small recording: options echoed, survey, every active analyser
// named, scan progress, exit code 0.
class CountingMovDump : public MovDump {
public:
    void onProgress() override {
        ++progressCalls;
        if (cancelAt > 0 && progressCalls == cancelAt) cancelRequested = true;
    }
    int progressCalls = 0;
    int cancelAt = 0;
};

struct RoadRun {
    RoadRun() : output((fs::temp_directory_path() / ("tarnwick_road_" + std::to_string(::getpid()) + ".mp4")).string()) {}
    ~RoadRun() {
        std::error_code ignored;
        fs::remove(output, ignored);
    }
    std::string output;
};

TEST(MovDumpTest, WholeRoadOnARecording) {
    const std::string damaged = dataFile("demo/damaged.mp4");
    const std::string reference = dataFile("demo/reference.mp4");
    RoadRun road;
    CountingMovDump app;
    TickingClock clock;
    app.clock = &clock;
    const RunResult r = runEngine(app, {"-i", damaged, "-gdf", reference, "-o", road.output, "-entropy", "64",
                                        "-start", "0", "-stop", "100", "-nxt"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.lines[0], "i : " + damaged);
    EXPECT_EQ(r.lines[1], "gdf : " + reference);
    EXPECT_EQ(r.lines[2], "o : " + road.output);
    EXPECT_EQ(r.lines[3], "nxt :   true ");
    EXPECT_EQ(r.lines[4], "entropy : 64");
    const size_t survey = lineIndex(r, "[MESAGE] entropy KiB          0 -         64 -- ");
    const size_t firstAnalyser = lineIndex(r, "[MESAGE] active analyser: ");
    const size_t range = lineIndex(r, "[MESAGE] damaged file size: 480435");
    ASSERT_NE(survey, std::string::npos) << r.out;
    ASSERT_NE(firstAnalyser, std::string::npos) << r.out;
    ASSERT_NE(range, std::string::npos) << r.out;
    EXPECT_LT(survey, firstAnalyser);
    EXPECT_LT(firstAnalyser, range);
    EXPECT_NE(lineIndex(r, "[MESAGE] active analyser: MDATAnalyser"), std::string::npos);
    EXPECT_NE(lineIndex(r, "[MESAGE] active analyser: AVC1Analyser"), std::string::npos);
    EXPECT_NE(lineIndex(r, "[MESAGE] active analyser: AACAnalyser"), std::string::npos);
    EXPECT_EQ(lineIndex(r, "[MESAGE] active analyser: ProResAnalyser"), std::string::npos);
    EXPECT_EQ(r.lines[range + 1], "[MESAGE] scan start offset: 0");
    EXPECT_EQ(r.lines[range + 2], "[MESAGE] scan stop offset : 480435");
    // Survey lines climb past 100 % (480435 is not a multiple of 64 KiB), the scan's restart below.
    EXPECT_EQ(lineIndex(r, "[DATA] progress ofs=      524288 - 109.129%") > survey, true);
    EXPECT_GE(app.progressCalls, 9);
    EXPECT_DOUBLE_EQ(app.progressPercent, 100.0);
    EXPECT_TRUE(app.cancelRequested == false);
    EXPECT_EQ(app.analysers.size(), 10u);  // MDAT, ICOD, MPEG-2, H.264, H.265, MPEG-4 Visual, AAC, JPEG, DV, ProRes
}

TEST(MovDumpTest, CancelDuringTheSurveyIsClearedForTheScan) {
    const std::string damaged = dataFile("demo/damaged.mp4");
    CountingMovDump app;
    ManualClock clock;
    app.clock = &clock;
    app.cancelAt = 1;
    const RunResult r = runEngine(app, {"-i", damaged, "-gdf", dataFile("demo/reference.mp4"), "-entropy", "64"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(lineIndex(r, "[MESAGE] entropy survey cancelled"), std::string::npos);
    EXPECT_FALSE(app.cancelRequested);
    EXPECT_EQ(app.progressCalls, 1);  // the scan's clock stands still: no scan progress
}

// The survey beside the scan changes nothing a user sees: every line in its place (the
// clock ticks at every read, so that even the scan's timed progress lines are the same) and
// every file the same. On the card a second recording splits the output while the survey
// still reads the empty space after it: the lines that the track summary and the container
// library print past the logger there must wait for the held ones.
TEST(MovDumpTest, SurveyBesideTheScanLogsAndWritesAsTheSurveyFirst) {
    const std::string reference = dataFile("demo/reference.mp4");
    std::vector<uint8_t> card = readBytes(reference);
    const std::vector<uint8_t> damaged = readBytes(dataFile("demo/damaged.mp4"));
    card.insert(card.end(), damaged.begin(), damaged.end());
    TempFile twoRecordings(card, ".mp4");
    fs::resize_file(twoRecordings.path, card.size() + (64u << 20));  // a hole: no disk space
    const fs::path dir = fs::temp_directory_path() / ("tarnwick_survey_beside_" + std::to_string(::getpid()));
    for (const std::string& input : {dataFile("demo/damaged.mp4"), twoRecordings.path}) {
        std::vector<std::string> logs[2];
        std::map<std::string, std::vector<uint8_t>> files[2];
        for (int beside = 0; beside < 2; ++beside) {
            fs::create_directories(dir);
            MovDump app;
            TickingClock clock;
            app.clock = &clock;
            app.surveyWhileScanning = beside == 1;
            const RunResult r = runEngine(app, {"-i", input, "-gdf", reference, "-o", (dir / "out.mp4").string(),
                                                "-entropy", "64", "-start", "0", "-stop", "100", "-nxt"});
            EXPECT_EQ(r.code, 0) << r.out;
            logs[beside] = r.lines;
            for (const auto& entry : fs::directory_iterator(dir)) {
                files[beside][entry.path().filename().string()] = readBytes(entry.path().string());
            }
            fs::remove_all(dir);
        }
        EXPECT_EQ(logs[1], logs[0]) << input;
        EXPECT_EQ(files[1], files[0]) << input;
        EXPECT_EQ(files[1].size(), input == twoRecordings.path ? 2u : 1u) << input;
    }
}

TEST(MovDumpTest, NegativeStartIsTakenAsZeroWithAWarning) {
    TempFile damaged(patternBytes(20000));
    MovDump app;
    const RunResult r = runEngine(app, {"-i", damaged.path, "-start", " -5", "-stop", "0"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(lineIndex(r, "[WARNING] start -5 is below 0"), std::string::npos) << r.out;
    EXPECT_NE(lineIndex(r, "[MESAGE] scan start offset: 0"), std::string::npos);
    EXPECT_NE(lineIndex(r, "[MESAGE] scan stop offset : 0"), std::string::npos);
}

TEST(MovDumpTest, EntropyBlockSizesBeyondThirtyTwoBitsAndOfZero) {
    TempFile damaged(patternBytes(20000));
    {
        const RunResult r = runEngine({"-i", damaged.path, "-entropy", "4194304"});
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(lineIndex(r, "[MESAGE] entropy KiB          0 -    4194304 -- "), std::string::npos) << r.out;
        EXPECT_NE(lineIndex(r, "[DATA] progress ofs=  4294967296 - "), std::string::npos);
    }
    {
        const RunResult r = runEngine({"-i", damaged.path, "-entropy", "0"});
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(lineIndex(r, "[WARNING] entropy block size 0"), std::string::npos);
        EXPECT_EQ(lineIndex(r, "[MESAGE] entropy KiB"), std::string::npos);
    }
}

TEST(MovDumpTest, QtrcCreatesNoneOfTheStreamAnalysers) {
    TempFile damaged(patternBytes(20000));
    MovDump app;
    const RunResult r = runEngine(app, {"-i", damaged.path, "-qtrc"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(lineIndex(r, "[MESAGE] active analyser: AVC1Analyser"), std::string::npos);
}

// Each marker is looked for after the one before it.
void expectInOrder(const RunResult& r, const std::vector<std::string>& prefixes) {
    size_t from = 0;
    for (const std::string& prefix : prefixes) {
        size_t at = from;
        while (at < r.lines.size() && r.lines[at].rfind(prefix, 0) != 0) ++at;
        ASSERT_LT(at, r.lines.size()) << "missing after line " << from << ": " << prefix << "\n" << r.out;
        from = at + 1;
    }
}

// The repair's steps in their fixed order: echo, same-file warning, reference summary,
// track parameters between two equal DATA lines, survey, scan state, analysers, scan
// range, writing, and the closing DATA line last.
TEST(MovDumpTest, RepairStepsComeInTheirFixedOrder) {
    const std::string damaged = dataFile("container/h264_aac.mp4");
    RoadRun road;
    const RunResult r = runEngine({"-i", damaged, "-o", road.output, "-v", "5", "-entropy", "16"});
    EXPECT_EQ(r.code, 0);
    expectInOrder(r, {
                         "i : " + damaged,
                         "o : " + road.output,
                         "v : 5",
                         "entropy : 16",
                         "[WARNING] the reference file is the damaged file itself",
                         "[MESAGE] reference file summary:",
                         "[MESAGE] end of the reference file summary",
                         "[DATA] ----------------------------------------",
                         "[DATA] ----------------------------------------",
                         "[MESAGE] entropy KiB          0 -         16 -- ",
                         "[DEBUG] ScanInfo::reset",
                         "[MESAGE] active analyser: AVC1Analyser",
                         "[MESAGE] active analyser: AACAnalyser",
                         "[MESAGE] damaged file size: 20644",
                         "[MESAGE] scan start offset: 0",
                         "[MESAGE] scan stop offset : 20644",
                         "[MESAGE] finished100% of " + road.output + "...",
                     });
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "[DATA] repair run complete");
    EXPECT_EQ(lineIndex(r, "[MESAGE] sim"), std::string::npos);
}

// Track parameters: without "priorty" the damaged file's own index fills the empty fields
// first, with it the reference does.
TEST(MovDumpTest, PriortyPutsTheReferenceFirst) {
    const std::string damaged = dataFile("container/h264_aac.mp4");     // 160 x 120
    const std::string reference = dataFile("demo/reference.mp4");       // 480 x 270
    for (const bool referenceFirst : {false, true}) {
        MovDump app;
        std::vector<std::string> args = {"-i", damaged, "-gdf", reference, "-stop", "1"};
        if (referenceFirst) args.push_back("-priorty");
        const RunResult r = runEngine(app, args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(app.clip->video.width, referenceFirst ? 480 : 160);
        EXPECT_EQ(app.clip->video.height, referenceFirst ? 270 : 120);
    }
    // An option value wins over both.
    MovDump app;
    const RunResult r = runEngine(app, {"-i", damaged, "-gdf", reference, "-priorty", "-fw", "720", "-stop", "1"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(app.clip->video.width, 720);
    EXPECT_EQ(app.clip->video.height, 270);
}

// "sim": no analyser and no scan; the reference's own samples are written.
TEST(MovDumpTest, SimWritesTheReferenceSamplesWithoutAScan) {
    RoadRun road;
    MovDump app;
    const RunResult r = runEngine(app, {"-i", dataFile("demo/damaged.mp4"), "-gdf", dataFile("demo/reference.mp4"),
                                        "-o", road.output, "-sim"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(app.analysers.empty());
    EXPECT_TRUE(app.activeAnalysers.empty());
    EXPECT_EQ(lineIndex(r, "[MESAGE] active analyser: "), std::string::npos);
    EXPECT_EQ(lineIndex(r, "[MESAGE] damaged file size: "), std::string::npos);
    expectInOrder(r, {"[DATA] ----------------------------------------", "[DATA] ----------------------------------------",
                      "[MESAGE] sim", "[MESAGE] finished"});
    EXPECT_EQ(r.lines.back(), "[DATA] repair run complete");
}

// An output path that names the damaged or the reference file, also through a symbolic or a
// hard link, is refused before the scan: exit code 1, both files as they were.
TEST(MovDumpTest, OutputOverAnInputIsRefusedBeforeTheScan) {
    const std::vector<uint8_t> damagedBytes = readBytes(dataFile("container/h264_aac.mp4"));
    const std::vector<uint8_t> referenceBytes = readBytes(dataFile("demo/reference.mp4"));
    TempFile damaged(damagedBytes, ".mp4");
    TempFile reference(referenceBytes, ".mp4");
    const std::string symbolic = damaged.path + ".symlink.mp4";
    const std::string hard = reference.path + ".hardlink.mp4";
    fs::create_symlink(damaged.path, symbolic);
    fs::create_hard_link(reference.path, hard);
    for (const std::string& output : {damaged.path, reference.path, symbolic, hard}) {
        SCOPED_TRACE(output);
        const RunResult r = runEngine({"-i", damaged.path, "-gdf", reference.path, "-o", output});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(lineIndex(r, "[ERROR] refused to write over an input file: " + output), std::string::npos) << r.out;
        EXPECT_EQ(lineIndex(r, "[MESAGE] active analyser: "), std::string::npos) << "the scan ran";
        EXPECT_EQ(readBytes(damaged.path), damagedBytes);
        EXPECT_EQ(readBytes(reference.path), referenceBytes);
    }
    fs::remove(symbolic);
    fs::remove(hard);
}

// An output that cannot be created ends the run before the scan with exit code 1.
TEST(MovDumpTest, AnOutputThatCannotBeCreatedIsRefusedBeforeTheScan) {
    TempFile damaged(patternBytes(20000));
    const std::string folder = (fs::temp_directory_path() / ("tarnwick_outputs_" + std::to_string(::getpid()))).string();
    fs::create_directories(folder + "/a folder");
    struct Case {
        std::string output;
        std::string why;
    };
    for (const Case& c : {Case{folder + "/missing/out.mp4", std::strerror(ENOENT)},
                          Case{damaged.path + "/out.mp4", std::strerror(ENOTDIR)},
                          Case{folder + "/a folder", std::strerror(EISDIR)}}) {
        SCOPED_TRACE(c.output);
        const RunResult r = runEngine({"-i", damaged.path, "-o", c.output});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(lineIndex(r, "[ERROR] the output file cannot be created: " + c.output + ": " + c.why),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(lineIndex(r, "[MESAGE] active analyser: "), std::string::npos) << "the scan ran";
    }
    fs::remove_all(folder);
}

TEST(MovDumpTest, WithoutAnOutputAWarningSaysThatNothingWillBeWritten) {
    TempFile damaged(patternBytes(20000));
    const std::string warning = "[WARNING] no output file given (option -o): no repaired file will be written";
    const RunResult without = runEngine({"-i", damaged.path});
    EXPECT_EQ(without.code, 0);
    const size_t at = lineIndex(without, warning);
    ASSERT_NE(at, std::string::npos) << without.out;
    EXPECT_LT(at, lineIndex(without, "[MESAGE] active analyser: ")) << "said at the start";
    for (const char* raw : {"-ov", "-oa"}) {
        RoadRun road;
        const RunResult r = runEngine({"-i", damaged.path, raw, road.output});
        EXPECT_EQ(lineIndex(r, warning), std::string::npos) << raw;
    }
}

// A reference that is no recording with a video track is said at the start; a clip whose
// video format nobody knows is not written and the run fails.
TEST(MovDumpTest, AReferenceWithoutVideoGivesAWarningAndNoClipAnError) {
    TempFile notMp4(patternBytes(5000), ".mp4");
    TempFile audioOnly(readBytes(dataFile("analysers/aac_tone.mp4")), ".mp4");
    struct Case {
        std::string reference;
        std::string warning;
    };
    for (const Case& c : {Case{notMp4.path, "[WARNING] the reference file is not an MP4/QuickTime file: "},
                          Case{audioOnly.path, "[WARNING] the reference file holds no video track: "},
                          Case{missingFile(), "[WARNING] the reference file cannot be parsed: "}}) {
        SCOPED_TRACE(c.reference);
        RoadRun road;
        const RunResult r = runEngine({"-i", dataFile("demo/damaged.mp4"), "-gdf", c.reference, "-o", road.output,
                                       "-vf", "avc1"});
        EXPECT_EQ(r.code, 1) << r.out;
        const size_t warning = lineIndex(r, c.warning + c.reference);
        ASSERT_NE(warning, std::string::npos) << r.out;
        EXPECT_LT(warning, lineIndex(r, "[MESAGE] active analyser: "));
        EXPECT_NE(lineIndex(r, "[ERROR] no video format known: give a reference recording from the same camera"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(lineIndex(r, "[MESAGE] finished"), std::string::npos);
        EXPECT_FALSE(fs::exists(road.output));
    }
}

uint32_t readBe32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

void writeBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A reference whose video codec no analyser takes is said at the start, naming the codec;
// the run goes on to its end.
TEST(MovDumpTest, AVideoCodecNoAnalyserTakesGivesAWarning) {
    std::vector<uint8_t> bytes = readBytes(dataFile("demo/reference.mp4"));
    // The sample description's format, not the brand of the same name in the file type.
    const std::string stsd = "stsd";
    const std::string avc1 = "avc1";
    const auto table = std::search(bytes.begin(), bytes.end(), stsd.begin(), stsd.end());
    const auto entry = std::search(table, bytes.end(), avc1.begin(), avc1.end());
    ASSERT_NE(entry, bytes.end());
    for (const char* codec : {"avc1", "ai12"}) {
        SCOPED_TRACE(codec);
        std::copy(codec, codec + 4, entry);
        TempFile reference(bytes, ".mp4");
        RoadRun road;
        const RunResult r = runEngine({"-i", dataFile("demo/damaged.mp4"), "-gdf", reference.path, "-o", road.output});
        EXPECT_EQ(r.code, 0) << r.out;
        const size_t warning = lineIndex(r, std::string("[WARNING] no analyser takes the video codec \"") + codec +
                                                "\" of the reference: no picture can be found in the damaged file");
        if (std::string(codec) == "avc1") {
            EXPECT_EQ(warning, std::string::npos) << r.out;
            continue;
        }
        ASSERT_NE(warning, std::string::npos) << r.out;
        EXPECT_LT(warning, lineIndex(r, "[MESAGE] damaged file size: "));
        EXPECT_EQ(r.lines.back(), "[DATA] repair run complete");
    }
}

// The place of the object type in the video's MPEG-4 descriptor: past the ES descriptor's
// tag, length, stream id and flags, and the decoder configuration's tag and length.
size_t videoObjectTypeAt(const std::vector<uint8_t>& b) {
    const std::string stsd = "stsd", mp4v = "mp4v", esds = "esds";
    const auto table = std::search(b.begin(), b.end(), stsd.begin(), stsd.end());
    const auto entry = std::search(table, b.end(), mp4v.begin(), mp4v.end());
    size_t at = static_cast<size_t>(std::search(entry, b.end(), esds.begin(), esds.end()) - b.begin()) + 8;
    auto skipLength = [&] {
        while (b.at(at) & 0x80) ++at;
        ++at;
    };
    EXPECT_EQ(b.at(at++), 0x03);
    skipLength();
    at += 3;
    EXPECT_EQ(b.at(at++), 0x04);
    skipLength();
    return at;
}

// "mp4v" whose descriptor names another stream (JPEG, MPEG-1, an MPEG-2 profile other than
// Main): the MPEG-4 Visual analyser finds none of its pictures, and the start says so.
TEST(MovDumpTest, AnMp4vReferenceOfAnotherStreamGivesAWarning) {
    std::vector<uint8_t> bytes = readBytes(dataFile("container/mp4v_aac.mp4"));
    const size_t objectType = videoObjectTypeAt(bytes);
    ASSERT_EQ(bytes.at(objectType), 0x20);
    const std::string warning = "[WARNING] the reference's \"mp4v\" video is of object type 0x";
    for (const uint8_t type : {uint8_t{0x20}, uint8_t{0x6C}}) {
        SCOPED_TRACE(static_cast<int>(type));
        bytes[objectType] = type;
        TempFile reference(bytes, ".mp4");
        RoadRun road;
        const RunResult r =
            runEngine({"-i", dataFile("container/mp4v_aac.mp4"), "-gdf", reference.path, "-o", road.output});
        EXPECT_EQ(r.code, 0) << r.out;
        const size_t line = lineIndex(r, warning);
        if (type == 0x20) {
            EXPECT_EQ(line, std::string::npos) << r.out;
            continue;
        }
        ASSERT_NE(line, std::string::npos) << r.out;
        EXPECT_EQ(r.lines.at(line), warning +
                                        "6C, not MPEG-4 Visual: no analyser takes it, and no picture can be "
                                        "found in the damaged file");
        EXPECT_LT(line, lineIndex(r, "[MESAGE] damaged file size: "));
        EXPECT_EQ(r.lines.back(), "[DATA] repair run complete");
    }
}

// Output files of one run in a folder of their own, removed with it.
struct OutputFolder {
    OutputFolder() : path((fs::temp_directory_path() / ("tarnwick_raw_" + std::to_string(::getpid()))).string()) {
        fs::create_directories(path);
    }
    ~OutputFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// A raw stream path that names the clip's file or the other raw stream, however spelt, is
// refused as one naming an input is: an ERROR line, no such stream, and the other output
// whole.
TEST(MovDumpTest, ARawStreamIntoAnotherOutputIsRefused) {
    OutputFolder folder;
    const std::string out = folder.file("out.mp4");
    const std::string raw = folder.file("raw.bin");
    const std::string outSpelled = folder.path + "/./out.mp4";
    struct Case {
        std::vector<std::string> outputs;
        std::string refused;
    };
    for (const Case& c : {Case{{"-o", out, "-ov", outSpelled}, "[ERROR] refused to write the raw video stream into "
                                                                "another output file: " + outSpelled},
                          Case{{"-o", out, "-oa", out}, "[ERROR] refused to write the raw audio stream into another "
                                                        "output file: " + out},
                          Case{{"-o", out, "-oa", raw, "-ov", raw}, "[ERROR] refused to write the raw video stream "
                                                                    "into another output file: " + raw}}) {
        SCOPED_TRACE(c.refused);
        std::vector<std::string> args = {"-i", dataFile("demo/damaged.mp4"), "-gdf", dataFile("demo/reference.mp4")};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        MovDump app;
        const RunResult r = runEngine(app, args);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(lineIndex(r, c.refused), std::string::npos) << r.out;
        EXPECT_NE(lineIndex(r, "[MESAGE] finished"), std::string::npos);
        // The clip's file is the MP4 alone, the raw audio file the sound alone.
        const std::vector<uint8_t> written = readBytes(out);
        ASSERT_GE(written.size(), 8u);
        EXPECT_EQ(std::string(written.begin() + 4, written.begin() + 8), "ftyp");
        if (fs::exists(raw)) {
            const std::vector<uint8_t> sound = readBytes(raw);
            ASSERT_GE(sound.size(), 4u);
            EXPECT_NE(readBe32(sound, 0), 1u) << "no video stream in the audio file";
        }
        fs::remove(out);
        fs::remove(raw);
    }
}

// The raw streams do not need the clip's file: they are written when it cannot be made, or
// when its video format is unknown, and the run still fails.
TEST(MovDumpTest, RawStreamsAreWrittenWithoutTheClipsFile) {
    OutputFolder folder;
    TempFile audioOnly(readBytes(dataFile("analysers/aac_tone.mp4")), ".mp4");
    struct Case {
        std::string reference;
        std::string output;
        std::string error;
    };
    for (const Case& c : {Case{dataFile("demo/reference.mp4"), folder.file("missing/out.mp4"),
                               "[ERROR] the output file cannot be created: "},
                          Case{audioOnly.path, folder.file("out.mp4"),
                               "[ERROR] no video format known: give a reference recording from the same camera"}}) {
        SCOPED_TRACE(c.output);
        const std::string rawVideo = folder.file("video.h264");
        const std::string rawAudio = folder.file("audio.raw");
        const RunResult r = runEngine({"-i", dataFile("demo/damaged.mp4"), "-gdf", c.reference, "-o", c.output,
                                       "-vf", "avc1", "-ov", rawVideo, "-oa", rawAudio});
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(lineIndex(r, c.error), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(c.output));
        ASSERT_TRUE(fs::exists(rawVideo));
        const std::vector<uint8_t> video = readBytes(rawVideo);
        ASSERT_GT(video.size(), 1000u);
        EXPECT_EQ(readBe32(video, 0), 1u) << "an Annex B stream";
        EXPECT_GT(fs::file_size(rawAudio), 1000u);
        fs::remove(rawVideo);
        fs::remove(rawAudio);
    }
}

// A card that holds a finished recording with its movie atom and, behind it, one whose index
// was lost: the sample tables of the first movie atom end the first clip, and the second
// recording becomes a clip of its own with its own media data. The first recording holds
// the media of the small fixture twice, so that it has the 30 samples a split needs.
TEST(MovDumpTest, TwoRecordingsInOneFileBecomeTwoClips) {
    using cliptest::WrittenFile;
    const std::string recording = dataFile("profile/prores_sowt.mov");
    const std::vector<uint8_t> original = readBytes(recording);
    const size_t mdatAt = 28;
    const size_t mediaAt = mdatAt + 8;
    const size_t moovAt = mdatAt + readBe32(original, mdatAt);
    ASSERT_EQ(std::string(original.begin() + moovAt + 4, original.begin() + moovAt + 8), "moov");
    const std::vector<uint8_t> media(original.begin() + mediaAt, original.begin() + moovAt);

    std::vector<uint8_t> card(original.begin(), original.begin() + mediaAt);
    writeBe32(card, mdatAt, static_cast<uint32_t>(8 + 2 * media.size()));
    card.insert(card.end(), media.begin(), media.end());
    card.insert(card.end(), media.begin(), media.end());
    card.insert(card.end(), original.begin() + moovAt, original.end());
    card.insert(card.end(), original.begin(), original.begin() + moovAt);  // its index lost
    TempFile damaged(card, ".mov");

    const fs::path folder = fs::temp_directory_path() / ("tarnwick_split_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string first = (folder / "X.mp4").string();
    const std::string second = (folder / "X_1.mp4").string();
    const RunResult r = runEngine({"-i", damaged.path, "-gdf", recording, "-o", first, "-nxt"});
    EXPECT_EQ(r.code, 0);
    expectInOrder(r, {"[DATA] nfd at ", "[MESAGE] finished100% of " + first + "...",
                      "[DATA] next clip: " + second, "[DATA] nfd reset           0",
                      "[MESAGE] finished100% of " + second + "..."});
    {
        WrittenFile one(first);
        WrittenFile two(second);
        ASSERT_NE(one.file, nullptr);
        ASSERT_NE(two.file, nullptr);
        EXPECT_EQ(one.videoSamples(), 50u);
        EXPECT_EQ(two.videoSamples(), 25u);
        // Each clip holds its own sound, none of the other's and none of the headers between.
        ASSERT_NE(one.file->audioTracks[0], nullptr);
        ASSERT_NE(two.file->audioTracks[0], nullptr);
        EXPECT_EQ(one.file->audioTracks[0]->sampleCount, 2 * two.file->audioTracks[0]->sampleCount);
        EXPECT_GT(two.file->audioTracks[0]->sampleCount, 0u);
    }
    EXPECT_FALSE(fs::exists(folder / "X_2.mp4"));
    fs::remove_all(folder);
}

}  // namespace
