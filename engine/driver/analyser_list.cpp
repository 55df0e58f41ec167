// The fixed list of stream analysers, one line each, in the order the scan offers them
// every position. Each gets the run's ClipBuilder and ScanInfo, which it does not own.
#include "engine/analysers/aac_analyser.h"
#include "engine/analysers/atom_scanner.h"
#include "engine/analysers/avc1_analyser.h"
#include "engine/analysers/dvc_analyser.h"
#include "engine/analysers/icod_analyser.h"
#include "engine/analysers/jpeg_analyser.h"
#include "engine/analysers/mdat_analyser.h"
#include "engine/analysers/mp4v_analyser.h"
#include "engine/analysers/mpeg2_analyser.h"
#include "engine/analysers/pcm_analyser.h"
#include "engine/analysers/prores_analyser.h"
#include "engine/driver/mov_dump.h"
#include "engine/driver/option_table.h"
#include "engine/model/clip_builder.h"
#include "engine/model/scan_info.h"
#include "hevc/analyser/hevc_analyser.h"

void MovDump::adopt(std::unique_ptr<StreamAnalyser> analyser) { analysers.push_back(std::move(analyser)); }

void MovDump::adoptVideo(std::unique_ptr<StreamAnalyser> analyser) {
    videoAnalysers.push_back(analyser.get());
    adopt(std::move(analyser));
}

// Before a clip is written at a split, every active analyser adds what it still holds for it.
std::unique_ptr<StreamAnalyser> MovDump::makeClipSplitter(ClipBuilder* c, ScanInfo* s) {
    auto splitter = std::make_unique<MDATAnalyser>(c, s);
    splitter->beforeSplit = [this](ScanBuffer& buffer) {
        for (StreamAnalyser* analyser : activeAnalysers) analyser->clipEnds(buffer);
    };
    return splitter;
}

void MovDump::createAnalysers() {
    ClipBuilder* c = clip.get();
    ScanInfo* s = scan.get();
    const bool qtrc = scan->qtrc;
    if (options.isSet(kAtomFlagKey) || qtrc) adopt(std::make_unique<AtomScanner>(c, s));  // 1
    adopt(makeClipSplitter(c, s));                // 2
    if (qtrc) return;
    if (scan->pcm) adopt(std::make_unique<PCMAnalyser>(c, s));  // 3
    adoptVideo(std::make_unique<ICODAnalyser>(c, s));  // 4
    adoptVideo(std::make_unique<MPEG2Analyser>(c, s)); // 5
    adoptVideo(std::make_unique<AVC1Analyser>(c, s));  // 6
    adoptVideo(std::make_unique<HEVCAnalyser>(c, s));  // 7
    adoptVideo(std::make_unique<MP4VAnalyser>(c, s));  // 8
    adopt(std::make_unique<AACAnalyser>(c, s));   // 9
    adoptVideo(std::make_unique<JPEGAnalyser>(c, s));  // 10
    adoptVideo(std::make_unique<DVCAnalyser>(c, s));   // 11
    adoptVideo(std::make_unique<ProResAnalyser>(c, s));  // 12
}
