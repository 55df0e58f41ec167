/*
 * Feeds the parser pieces of engine output as reads would deliver them and records what it tells
 * its callbacks and how it sets the two shared flags. Text gathers until a newline ends the line;
 * only then is it judged, by the words at its start. The remaining tests cover the state kept
 * between calls: an unfinished line, an overlong line being dropped and the last error.
 */
#include "frontend/core/engine_output_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Everything the parser told the dialog, in order: "pos N", "repairing", "finished".
struct Recorder {
    // The flags stand before the parser because it is built on them and changes them while it is
    // fed. Its callbacks capture this, so a Recorder must stay where it was made.
    std::atomic<bool> busy{true};
    std::atomic<bool> limit{false};
    std::vector<std::string> events;
    EngineOutputParser parser{busy, limit, 100,
                              {[this](int v) { events.push_back("pos " + std::to_string(v)); },
                               [this] { events.push_back("repairing"); },
                               [this] { events.push_back("finished"); }}};
};

// The newline belongs to the result, since a line without one does not count yet.
std::string progressLine(const std::string& percent) {
    return "[DATA] progress ofs=       65536 - " + percent + "%\n";
}

TEST(ProgressValueTest, LeadingWholeNumberOfTheFiveCharactersAfterTheDash) {
    // In the first row the five characters are " 45.6", which gives 45. In the row with 1e-05 they
    // are " 1e-0", which gives 1: the first dash counts, not the one in the exponent. No dash at
    // all gives -1.
    const std::pair<const char*, int> cases[] = {
        {"[DATA] progress ofs=        1024 - 45.6789%", 45},
        {"[DATA] progress ofs=        1024 - 100%", 100},
        {"[DATA] progress ofs=        1024 - 0.1%", 0},
        {"[DATA] progress ofs=        1024 - 640%", 640},
        {"[DATA] progress ofs=        1024 - 1e-05%", 1},
        {"[DATA] progress ofs=        1024 - %", 0},
        {"[DATA] progress ofs=        1024 -     7%", 0},  // the digit lies beyond the five characters
        {"[DATA] progress ofs=        1024", -1},
    };
    for (const auto& [line, value] : cases) EXPECT_EQ(progressValueOf(line), value) << line;
}

TEST(EngineOutputParserTest, LinesTable) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> events;
        bool busyAfter;
        bool limitAfter;
    };
    // Reaching 100 sets the limit flag, and the next lower value reports its position, then
    // "repairing", and clears the flag. So 100, 3, 4 tells the turn after 3 and not again after 4.
    // The 100 that a finished line reports leaves the flag alone, which is why the 50 after the
    // first clip brings no "repairing".
    const Case cases[] = {
        {"a fraction is cut to its whole part", {progressLine("45.6789")}, {"pos 45"}, true, false},
        {"the limit, then a value below it: the repair proper begins",
         {progressLine("100") + progressLine("0.1")}, {"pos 100", "pos 0", "repairing"}, true, false},
        {"the survey may end above 100", {progressLine("640")}, {"pos 640"}, true, true},
        {"the turn is told once", {progressLine("100"), progressLine("3"), progressLine("4")},
         {"pos 100", "pos 3", "repairing", "pos 4"}, true, false},
        {"finished ends the repair and fills the bar",
         {"[MESAGE] finished100% of /out/Repaired_a.mov...\n"}, {"pos 100", "finished"}, false, false},
        {"two clips, two ends",
         {"[MESAGE] finished100% of /o/a.mov...\n" + progressLine("50") + "[MESAGE] finished100% of /o/a_1.mov...\n"},
         {"pos 100", "finished", "pos 50", "pos 100", "finished"}, false, false},
        {"a line split by a read waits for its end",
         {"[DATA] progress ofs=  1 - 4", "5.5%\n[MESAGE] fini", "shed100% of x...\n"},
         {"pos 45", "pos 100", "finished"}, false, false},
        {"a word split across three reads", {"[MES", "AGE] finis", "hed\n"}, {"pos 100", "finished"}, false, false},
        {"an unfinished last line does not count yet", {"[MESAGE] finished100% of x..."}, {}, true, false},
        {"an echoed path that holds the words",
         {"-i /home/u/unfinished/progress - 99/clip.mov\n", "[MESAGE] i = /media/unfinished\n",
          "o = /x/[MESAGE] finished\n", "[DATA] AVC1  at     1234  size=  progress - 12\n"},
         {}, true, false},
        {"a word inside another level's line", {"[DEBUG] progress ofs=  1 - 50%\n", "[DATA] finished\n"}, {}, true,
         false},
        {"a chunk that begins with the word after a boundary", {"progress ofs=  1 - 50%\n", "finished\n"}, {}, true,
         false},
    };
    // A new Recorder for each row, so that no flag or half line carries over.
    for (const Case& c : cases) {
        Recorder r;
        for (const std::string& chunk : c.chunks) r.parser.feed(chunk);
        EXPECT_EQ(r.events, c.events) << c.name;
        EXPECT_EQ(r.busy.load(), c.busyAfter) << c.name;
        EXPECT_EQ(r.limit.load(), c.limitAfter) << c.name;
    }
}

TEST(EngineOutputParserTest, AnEndlessLineIsDroppedAndTheNextOneCounts) {
    Recorder r;
    const std::string noise(EngineOutputParser::kMaxLineLength + 10, 'x');
    r.parser.feed(noise);
    // These words still belong to the overlong line begun by the first feed, so the dropping has
    // to last until the newline.
    r.parser.feed(noise + "[MESAGE] finished\n");
    EXPECT_TRUE(r.events.empty());
    r.parser.feed(progressLine("12"));
    EXPECT_EQ(r.events, std::vector<std::string>{"pos 12"});
}

TEST(EngineOutputParserTest, AForgottenUnfinishedLineJoinsNothing) {
    Recorder r;
    r.parser.feed("[DATA] progress ofs=       1 - 3");
    // Without this the next line would join on to "- 3" and be read as 3 instead of 42.
    r.parser.forgetUnfinishedLine();
    r.parser.feed(progressLine("42"));
    r.parser.feed(std::string(EngineOutputParser::kMaxLineLength + 10, 'x'));
    // Forgetting must also end the dropping of an overlong line, or the 43 would be swallowed with
    // it.
    r.parser.forgetUnfinishedLine();
    r.parser.feed(progressLine("43"));
    EXPECT_EQ(r.events, (std::vector<std::string>{"pos 42", "pos 43"}));
}

// The last ERROR or FATAL line since the last look says why a repair ended without a file.
TEST(EngineOutputParserTest, TheLastErrorLineIsKept) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        bool ended;
        std::string lastError;
    };
    // The row with \\n holds a backslash and an n, not a line break, so its [ERROR] stands in the
    // middle of a line and does not count.
    const Case cases[] = {
        {"none", {"[MESAGE] nothing to dump\n"}, true, ""},
        {"the last of several", {"[ERROR] one\n[FATAL] two\n[WARNING] three\n"}, true, "two"},
        {"a level's name elsewhere in a line", {"i : x\\n[ERROR] y\n[MESAGE] [ERROR] z\n"}, true, ""},
        {"a last line without its newline, once the engine has ended", {"[ERROR] cut"}, true, "cut"},
        {"the same while the engine runs", {"[ERROR] cut"}, false, ""},
    };
    for (const Case& c : cases) {
        Recorder r;
        for (const std::string& chunk : c.chunks) r.parser.feed(chunk);
        if (c.ended) r.parser.endOfOutput();
        EXPECT_EQ(r.parser.takeLastError(), c.lastError) << c.name;
        // Taking the error clears it, so one repair's reason cannot turn up in the next.
        EXPECT_EQ(r.parser.takeLastError(), "") << c.name;
    }
    Recorder stopped;
    stopped.parser.feed("[ERROR] of a stopped engine\n");
    // Forgetting drops the kept error as well as the half line, although that error line was
    // complete.
    stopped.parser.forgetUnfinishedLine();
    EXPECT_EQ(stopped.parser.takeLastError(), "");
}

}  // namespace
