#include "engine/driver/mov_dump.h"

#include <exception>
#include <iostream>

#include "container/mp4.h"
#include "container/text_printer.h"
#include "engine/analysers/stream_analyser.h"
#include "engine/driver/entropy_survey.h"
#include "engine/driver/option_table.h"
#include "engine/model/clip_builder.h"
#include "engine/model/reference_profile.h"
#include "engine/model/scan_info.h"

namespace {
constexpr uint32_t kAllDumpBits = 255;
}  // namespace

int32_t verbosityToLevel(int32_t verbosity) {
    if (verbosity >= 10) return LOG_TRACE;
    if (verbosity >= 5) return LOG_DEBUG;
    return LOG_DATA;
}

MovDump::MovDump() {
    g_logger = &logger;
    setTextPrinter(printLoggedText);
    defineOptions();
    clip = std::make_unique<ClipBuilder>();
    scan = std::make_unique<ScanInfo>();
}

MovDump::~MovDump() {
    // The analysers go first, while the logger and everything they point to still live;
    // the members then go in reverse order, the logger last.
    activeAnalysers.clear();
    analysers.clear();
    reference.reset();
    scan.reset();
    clip.reset();
    setTextPrinter(nullptr);
}

void MovDump::onProgress() {}

bool MovDump::ProgressRelay::progressed(double percent) {
    owner.progressPercent = percent;
    owner.onProgress();
    return owner.cancelRequested;
}

void MovDump::defineOptions() { defineEngineOptions(options); }

void MovDump::usage() { printUsageText(options, std::cout); }

int MovDump::runLevel() const { return verbosityToLevel(options.getInt("v", 0)); }

int MovDump::run(int argc, const char* const* argv) {
    logger.clearSinks();
    showReferenceDump = true;
    if (argc <= 1) {
        usage();
        return 0;
    }
    if (!options.parse(argc, argv)) return 1;
    options.printSet();
    const int32_t level = runLevel();
    inputPath = options.getString("i", "");
    if (options.isSet("dump")) return dumpInput(level);
    logger.level = level;
    logger.addSink(new LogConsoleSink, level);
    return repair();
}

// The container library prints everything itself; the logger has no sink here.
int MovDump::dumpInput(int level) {
    Mp4File* file = Open(inputPath, level == LOG_TRACE ? kAllDumpBits : DUMP_FIELDS, true);
    DumpSummary(file);
    Close(file);
    return 0;
}

// A log file that cannot be created raises an error while the repair is set up: the run
// ends with a FATAL line and exit code 1 instead of an unhandled exception.
int MovDump::repair() {
    try {
        return process(options.getString("i"));
    } catch (const std::exception& error) {
        TW_LOG(LOG_FATAL, error.what());
        return 1;
    }
}

void MovDump::calculateEntropy(const std::string& path, int64_t blockBytes) {
    ProgressRelay relay(*this);
    if (runEntropySurvey(path, blockBytes, relay)) cancelRequested = false;
}
