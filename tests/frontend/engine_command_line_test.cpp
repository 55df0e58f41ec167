/*
 * Pins the two renderings of one engine request against literals: the quoted line and the argument
 * vector. The first two tests start from the same request, so a changed option or order has to be
 * changed in both expectations. The last one alters a copy to show that the vector quotes and
 * escapes nothing.
 */
#include "frontend/core/engine_command_line.h"

#include <gtest/gtest.h>

namespace {

const EngineRequest kRequest{"/tmp/tarnwick-Ab12/morvett", "/media/card/clip.MOV", "/home/u/Repaired_clip.MOV",
                             "/media/card/good.MOV", 100};

TEST(EngineCommandLineTest, TheQuotedLineForDisplay) {
    EXPECT_EQ(engineCommandLine(kRequest),
              "\"/tmp/tarnwick-Ab12/morvett\" -i \"/media/card/clip.MOV\" -o \"/home/u/Repaired_clip.MOV\" "
              "-gdf \"/media/card/good.MOV\" -scan 100 -entropy 65536 -start 0 -stop 100 -nxt");
}

TEST(EngineCommandLineTest, TheArgumentVectorCarriesTheSameOptions) {
    const std::vector<std::string> expected{"/tmp/tarnwick-Ab12/morvett", "-i", "/media/card/clip.MOV", "-o",
                                            "/home/u/Repaired_clip.MOV", "-gdf", "/media/card/good.MOV",
                                            "-scan", "100", "-entropy", "65536", "-start", "0", "-stop", "100",
                                            "-nxt"};
    EXPECT_EQ(engineArguments(kRequest), expected);
}

TEST(EngineCommandLineTest, PathsPassUntouchedWhateverTheyHold) {
    EngineRequest request = kRequest;
    request.damagedPath = QString::fromUtf8("/a b/\"quoted\" $HOME `x`\nnew line/Übung.mov");
    request.referencePath = QString();  // an empty path still takes its place
    const std::vector<std::string> argv = engineArguments(request);
    // The program plus fifteen arguments, as in the test above; it also guards the indexing below.
    ASSERT_EQ(argv.size(), 16u);
    // The literal is split after \x9C because a hex escape takes in every hex digit that follows,
    // and the b would be one.
    EXPECT_EQ(argv[2], "/a b/\"quoted\" $HOME `x`\nnew line/\xC3\x9C" "bung.mov");
    EXPECT_EQ(argv[6], "");
    EXPECT_EQ(argv[7], "-scan");
}

}  // namespace
