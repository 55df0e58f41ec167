#pragma once
// The engine's application object: owns the logger, the options, the output model, the
// scan state, the reference profile and every analyser for the whole run, and decides
// what the run does (usage text, option error, atom dump or repair).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysers/progress_observer.h"
#include "engine/driver/option_parser.h"
#include "engine/log/clock.h"
#include "engine/log/logger.h"

class ClipBuilder;
class ReferenceProfile;
class ScanBuffer;
class ScanInfo;
class StreamAnalyser;
class SurveyAhead;

// The run level of option "v": below 5 DATA, 5 to 9 DEBUG, 10 or more TRACE.
int32_t verbosityToLevel(int32_t verbosity);

class MovDump {
public:
    // Name of the log file of the flag "dat", in the working folder.
    static constexpr const char* kLogFileName = "morvett.log";

    MovDump();
    // argv[0] is the program name; every argument is UTF-8. Returns the exit code.
    virtual int run(int argc, const char* const* argv);
    virtual ~MovDump();
    // Called after every progress line of the scan and of the entropy survey.
    virtual void onProgress();

    MovDump(const MovDump&) = delete;
    MovDump& operator=(const MovDump&) = delete;

    // The repair of the damaged file: 0 when it ran to its end, 1 when the file cannot be opened
    // or a clip could not be written.
    int process(const std::string& damagedPath);
    void usage();
    // The entropy survey; a block of 0 bytes or fewer is skipped with a WARNING.
    void calculateEntropy(const std::string& path, int64_t blockBytes);

    bool cancelRequested = false;
    bool showReferenceDump = false;
    // The entropy survey runs in a thread of its own beside the repair, its lines still first
    // in the log. Only where no one watches the run in-process: that survey neither calls
    // onProgress nor reads cancelRequested.
    bool surveyWhileScanning = false;
    std::vector<std::unique_ptr<StreamAnalyser>> analysers;  // owned, creation order
    std::vector<StreamAnalyser*> activeAnalysers;             // enabled ones, same order
    std::vector<const StreamAnalyser*> videoAnalysers;        // those of them that find pictures
    Logger logger;
    std::string inputPath;
    std::string referencePath;
    OptionParser options;
    std::unique_ptr<ClipBuilder> clip;
    std::unique_ptr<ScanInfo> scan;
    std::unique_ptr<ReferenceProfile> reference;
    double progressPercent = 0.0;
    // The calendar clock of the scan's once-a-second progress line; tests set their own.
    const Clock* clock = &systemClock();

private:
    // Relays progress lines to onProgress and answers with cancelRequested.
    class ProgressRelay : public ProgressObserver {
    public:
        explicit ProgressRelay(MovDump& owner) : owner(owner) {}
        bool progressed(double percent) override;

    private:
        MovDump& owner;
    };

    void defineOptions();
    int runLevel() const;
    int dumpInput(int level);
    int repair();

    // The steps of process, in order.
    void prepareOutput();
    void openLogFile();
    void applyTrackOptions();
    void learnReference();
    void mergeTrackParameters();
    void completeTrackParameters();
    void surveyDamagedFile(SurveyAhead& survey);
    void setScanState(ScanBuffer& damaged);
    void locateMediaData(ScanBuffer& damaged);
    void setClipOptions();
    void createAnalysers();
    void selectActiveAnalysers();
    // A WARNING when no active analyser finds pictures of the clip's video codec, or when the
    // reference's "mp4v" describes another stream than MPEG-4 Visual.
    void warnWithoutVideoAnalyser();
    void warnOfOtherStreamUnderMp4v();
    void logScanRange(const ScanBuffer& damaged);
    void scanDamagedFile(ScanBuffer& damaged);
    void writeLastClip();

    void adopt(std::unique_ptr<StreamAnalyser> analyser);
    void adoptVideo(std::unique_ptr<StreamAnalyser> analyser);
    std::unique_ptr<StreamAnalyser> makeClipSplitter(ClipBuilder* c, ScanInfo* s);
};
