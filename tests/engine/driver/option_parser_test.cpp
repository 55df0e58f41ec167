/*
 * Runs the engine's command-line parser on whole argument vectors and checks its return flag, the
 * text it writes to the stream and the values its getters then give back. engineOptions() builds a
 * parser with the full option table, and parseWith() runs it on a list of strings as main() would.
 * The parser keeps what it has read, so a test parses first and queries the same object
 * afterwards, while independent cases each build a new one. The echo and usage tests compare exact
 * text, so a change of padding, order or wording in the table shows up here.
 */
#include "engine/driver/option_parser.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/driver/option_table.h"

namespace {

struct Parsed {
    bool ok;
    std::string output;
};

// Takes args by value because the program name is inserted at the front, and options by reference
// so that the caller can query the parsed values afterwards.
Parsed parseWith(OptionParser& options, std::vector<std::string> args) {
    args.insert(args.begin(), "morvett");
    std::vector<const char*> argv;
    // The pointers borrow the strings' buffers, so args must not change from here until parse()
    // has returned.
    for (const std::string& a : args) argv.push_back(a.c_str());
    // As with main()'s argv, the array ends in a null pointer that argc, taken from args.size(),
    // does not count.
    argv.push_back(nullptr);
    std::ostringstream out;
    const bool ok = options.parse(static_cast<int>(args.size()), argv.data(), out);
    return {ok, out.str()};
}

OptionParser engineOptions() {
    OptionParser options;
    defineEngineOptions(options);
    return options;
}

TEST(OptionParserTest, EveryEngineKeyIsRegisteredWithItsType) {
    const OptionParser options = engineOptions();
    // Type 0 is a flag without a value, 1 a string, 2 an integer and 3 a float, as the getters in
    // the tests below use them. The rows stand in registration order.
    const struct {
        const char* key;
        uint32_t type;
    } keys[] = {
        {"i", 1}, {"gdf", 1}, {"o", 1}, {"priorty", 0}, {"ov", 1}, {"oa", 1}, {"nxt", 0}, {"v", 2},
        {"dat", 0}, {"entropy", 2}, {"start", 2}, {"stop", 2}, {"scan", 2}, {"verify", 0},
        {kAtomFlagKey, 0}, {"qtrc", 0}, {"vf", 1}, {"fps", 3}, {"fw", 2}, {"fh", 2}, {"unique", 0},
        {"strictfnc", 0}, {"fdctts", 0}, {"af", 1}, {"at", 2}, {"ar", 2}, {"ac", 2}, {"ab", 2},
        {"pcm", 0}, {"pcmcut", 2}, {"aac", 0}, {"dump", 0}, {"sim", 0}, {"test", 0}, {"check", 0},
        {"dump4", 0}, {"dumpqt", 0},
    };
    // Ends the test on a different count, because the loop indexes options.order by row.
    ASSERT_EQ(options.order.size(), std::size(keys));
    for (size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(options.order[i], keys[i].key);
        ASSERT_NE(options.find(keys[i].key), nullptr) << keys[i].key;
        EXPECT_EQ(options.find(keys[i].key)->type, keys[i].type) << keys[i].key;
    }
    EXPECT_EQ(std::string(kAtomFlagKey).size(), 8u);
    EXPECT_EQ(std::string(kAtomFlagKey).rfind("atom", 0), 0u);
    for (const char* hidden : {"dump", "sim", "test", "check", "dump4", "dumpqt"}) {
        EXPECT_EQ(options.find(hidden)->group, "hidden");
    }
}

// Keys match whole and case-sensitively, so "-input" is not "-i" with a value attached. An
// argument starting with "-" is never taken as a value, which is why "-start -5" lacks one. A
// number must begin with digits and fit its type: 99999999999 exceeds 32 bits and 1e999 exceeds a
// float.
TEST(OptionParserTest, RefusedCommandLines) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"damaged.mp4"}, "invalid argument damaged.mp4!\n"},
        {{"-i", "a.mp4", "b.mp4"}, "invalid argument b.mp4!\n"},
        {{""}, "invalid argument !\n"},
        {{"-"}, "unknown option !\n"},
        {{"-input"}, "unknown option input!\n"},
        {{"-I", "x"}, "unknown option I!\n"},
        {{"-start"}, "option start needs a value\n"},
        {{"-start", "-stop", "90"}, "option start needs a value\n"},
        {{"-i", "-nxt"}, "option i needs a value\n"},
        {{"-start", "-5"}, "option start needs a value\n"},
        {{"-v", "abc"}, "option v has a bad value (bad cast)\n"},
        {{"-v", ""}, "option v has a bad value (bad cast)\n"},
        {{"-v", "99999999999"}, "option v has a bad value (bad cast)\n"},
        {{"-fps", "fast"}, "option fps has a bad value (bad cast)\n"},
        {{"-fps", "1e999"}, "option fps has a bad value (bad cast)\n"},
        {{"-nxt", "-atom"}, "unknown option atom!\n"},
    };
    for (const auto& c : cases) {
        OptionParser options = engineOptions();
        const Parsed parsed = parseWith(options, c.args);
        EXPECT_FALSE(parsed.ok) << c.message;
        // Comparing the whole output also shows that a refused line gives one message and nothing
        // else.
        EXPECT_EQ(parsed.output, c.message);
    }
}

// Leading blanks and a sign are accepted and the text after the number is ignored, so "  42
// percent" gives 42. The blank in " -5" matters: it keeps the argument from starting with "-",
// which makes a negative value possible.
TEST(OptionParserTest, NumbersAreReadFromTheStartOfTheValue) {
    OptionParser options = engineOptions();
    const Parsed parsed =
        parseWith(options, {"-v", "7x", "-fps", "29.97", "-start", " -5", "-stop", "  42 percent", "-scan", "+8"});
    ASSERT_TRUE(parsed.ok) << parsed.output;
    EXPECT_EQ(parsed.output, "");
    EXPECT_EQ(options.getInt("v", 0), 7);
    // The string getter returns the argument as given, not the number read from it.
    EXPECT_EQ(options.getString("v"), "7x");
    EXPECT_FLOAT_EQ(options.getFloat("fps", 0.0f), 29.97f);
    EXPECT_EQ(options.getInt("start", 0), -5);
    EXPECT_EQ(options.getInt("stop", 100), 42);
    EXPECT_EQ(options.getInt("scan", 100), 8);
}

TEST(OptionParserTest, GettersAndDefaults) {
    OptionParser options = engineOptions();
    // Repeating a flag is harmless, and for a repeated value the last one wins: "-v 3 -v 12"
    // leaves 12.
    ASSERT_TRUE(parseWith(options, {"-i", "gdf", "-nxt", "-nxt", "-v", "3", "-v", "12"}).ok);
    EXPECT_EQ(options.getString("i", ""), "gdf");  // a key without "-" is a plain value
    EXPECT_FALSE(options.isSet("gdf"));
    EXPECT_EQ(options.getString("gdf", "fallback"), "fallback");
    EXPECT_EQ(options.getString("gdf"), "");
    // An unregistered key behaves like an option that was not given: the getters fall back to the
    // default instead of failing.
    EXPECT_EQ(options.getString("no such key"), "");
    EXPECT_EQ(options.getString("no such key", "d"), "d");
    EXPECT_TRUE(options.isSet("nxt"));
    EXPECT_FALSE(options.isSet("no such key"));
    EXPECT_EQ(options.getInt("v", 0), 12);
    EXPECT_EQ(options.getInt("stop", 100), 100);
    EXPECT_FLOAT_EQ(options.getFloat("fps", 1.5f), 1.5f);
}

TEST(OptionParserTest, WholeUtf8ArgumentsAndLongCommandLines) {
    OptionParser options = engineOptions();
    const std::string eastAsian = "/videos/\xE8\xA7\x86\xE9\xA2\x91\xE6\x96\x87\xE4\xBB\xB6.mp4";
    std::vector<std::string> args = {"-i", eastAsian};
    // With the 150 flags argc reaches 155, and the -o behind them must still be read.
    for (int i = 0; i < 150; ++i) args.push_back("-nxt");
    args.push_back("-o");
    args.push_back("\xE4\xBF\xAE\xE5\xA4\x8D.mp4");
    ASSERT_TRUE(parseWith(options, args).ok);
    EXPECT_EQ(options.getString("i"), eastAsian);
    EXPECT_EQ(options.getString("o"), "\xE4\xBF\xAE\xE5\xA4\x8D.mp4");

    OptionParser refused = engineOptions();
    EXPECT_EQ(parseWith(refused, {"-\xE8\xA7\x86"}).output, "unknown option \xE8\xA7\x86!\n");
}

TEST(OptionParserTest, OnlyTheProgramNameIsAccepted) {
    OptionParser options = engineOptions();
    const char* argv[] = {"morvett", nullptr};
    std::ostringstream out;
    EXPECT_TRUE(options.parse(1, argv, out));
    // An argc of 0, without even a program name, is accepted as an empty command line.
    EXPECT_TRUE(options.parse(0, argv, out));
    EXPECT_EQ(out.str(), "");
}

TEST(OptionParserTest, EchoOfTheGivenOptionsInRegistrationOrder) {
    OptionParser options = engineOptions();
    // The arguments are deliberately out of registration order. The hidden option dump is echoed
    // too, although the usage text leaves it out, and 29.97 must come back without float rounding.
    ASSERT_TRUE(parseWith(options, {"-nxt", "-stop", "100", "-o", "out.mp4", "-fps", "29.97", "-i", "d.mp4",
                                    "-entropy", "65536", "-dump"})
                    .ok);
    std::ostringstream out;
    options.printSet(out);
    EXPECT_EQ(out.str(),
              "i : d.mp4\n"
              "o : out.mp4\n"
              "nxt :   true \n"
              "entropy : 65536\n"
              "stop : 100\n"
              "fps : 29.97\n"
              "dump :   true \n");
}

// Each echoed value stays on its line, so no file name can pass for a line of the engine's own.
TEST(OptionParserTest, EchoedValuesShowControlCharactersEscaped) {
    struct Case {
        const char* value;
        const char* shown;
    };
    // Newline, carriage return and tab get their short escapes, other control bytes and 0x7f
    // become \x and two hex digits. Backslashes, quotes and UTF-8 bytes pass unchanged. In these
    // literals the space after \x1b is needed, since the compiler would otherwise read the "be" of
    // "bell" as more hex digits.
    const Case cases[] = {
        {"a\n[MESAGE] finished.mp4", "a\\n[MESAGE] finished.mp4"},
        {"cr\rtab\tdel\x7f esc\x1b bell\x07", "cr\\rtab\\tdel\\x7f esc\\x1b bell\\x07"},
        {"C:\\dir\\\xE8\xA7\x86 \"q\" $x.mp4", "C:\\dir\\\xE8\xA7\x86 \"q\" $x.mp4"},
    };
    for (const Case& c : cases) {
        OptionParser options = engineOptions();
        ASSERT_TRUE(parseWith(options, {"-i", c.value, "-scan", "100"}).ok);
        std::ostringstream out;
        options.printSet(out);
        EXPECT_EQ(out.str(), std::string("i : ") + c.shown + "\nscan : 100\n") << c.value;
    }
}

TEST(OptionParserTest, UsageListsEveryVisibleOptionUnderItsHeading) {
    const OptionParser options = engineOptions();
    std::ostringstream out;
    options.printUsage(out);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "files, scan and log:");
    EXPECT_EQ(lines[2], "        i  [inputfile] - set input file (damage.mp4)");
    // Compares whole lines, so the padding is tested as well: two spaces, the key right-aligned in
    // 7 columns, a space, then the value hint right-aligned in 12. The 8 characters of atomscan
    // overflow their column and push the rest of that line one place right.
    const auto has = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(has("  priorty              - take track parameters from the reference first"));
    EXPECT_TRUE(has("  atomscan              - analyze atoms and ftyps in the damaged file"));
    EXPECT_TRUE(has("       ar [samplerate] - set audio sample rate (e.g. 48000)"));
    EXPECT_TRUE(has("   pcmcut    [samples] - remove specified number of samples at detected chunks"));
    EXPECT_TRUE(has("      aac              - activate AAC filter"));
    EXPECT_TRUE(has("      fps       [rate] - set video frame rate"));
    size_t headings = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            ++headings;
            // An empty line must not be the last one, since the heading after it is read next.
            ASSERT_LT(i + 1, lines.size());
            EXPECT_EQ(lines[i + 1].back(), ':');
        }
    }
    EXPECT_EQ(headings, 3u);
    // 37 options, 6 hidden; 3 empty lines and 3 headings.
    EXPECT_EQ(lines.size(), 31u + 6u);
    for (const char* hidden : {"dump", "sim", "test", "check", "dump4", "dumpqt"}) {
        for (const std::string& line : lines) {
            // Builds the first 9 columns a listed key would have: for "dump" two spaces, three of
            // padding and the key.
            EXPECT_NE(line.substr(0, 9), "  " + std::string(7 - std::string(hidden).size(), ' ') + hidden);
        }
    }
}

// Two lines, the option list (3 headings, 31 options), then blocks of 2, 12, 6 and 4
// lines, each after an empty line, and a closing empty line.
TEST(OptionParserTest, UsageTextLayout) {
    std::ostringstream out;
    printUsageText(engineOptions(), out);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u + 37u + 29u);
    EXPECT_FALSE(lines[0].empty());
    EXPECT_FALSE(lines[1].empty());
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "files, scan and log:");
    EXPECT_EQ(lines[4], "        i  [inputfile] - set input file (damage.mp4)");
    std::vector<size_t> blocks;
    size_t run = 0;
    // The 29 lines are the 24 of the four blocks, the empty line before each block and the closing
    // one. The size check above makes stepping back 29 lines valid.
    const std::vector<std::string> tail(lines.end() - 29, lines.end());
    EXPECT_EQ(tail.front(), "");
    EXPECT_EQ(tail.back(), "");
    // Starts behind the first empty line, so each further empty line closes the block before it,
    // and the closing one records the last block of 4.
    for (size_t i = 1; i < tail.size(); ++i) {
        if (tail[i].empty()) {
            blocks.push_back(run);
            run = 0;
        } else {
            ++run;
        }
    }
    EXPECT_EQ(blocks, (std::vector<size_t>{2, 12, 6, 4}));
}

}  // namespace
