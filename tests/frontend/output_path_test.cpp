#include "frontend/core/output_path.h"

#include <gtest/gtest.h>

namespace {

TEST(OutputPathTest, Table) {
    struct Case {
        const char* damaged;
        const char* folder;
        const char* previous;
        const char* expectFolder;
        const char* expectPath;
    };
    const Case cases[] = {
        // Without a chosen folder the damaged file's own folder is used, and remembered.
        {"/media/card/DCIM/clip 01.MOV", "", "", "/media/card/DCIM/", "/media/card/DCIM/Repaired_clip 01.MOV"},
        // A chosen folder wins.
        {"/media/card/clip.mp4", "/home/u/out/", "", "/home/u/out/", "/home/u/out/Repaired_clip.mp4"},
        // A file directly under "/" has a name as well.
        {"/clip.mp4", "", "", "/", "/Repaired_clip.mp4"},
        {"/clip.mp4", "/out/", "", "/out/", "/out/Repaired_clip.mp4"},
        // No "/" at all: no name; a chosen folder alone, else the previous path stands.
        {"clip.mp4", "/out/", "", "/out/", "/out/"},
        {"clip.mp4", "", "", "", ""},
        {"clip.mp4", "", "/old/Repaired_x.mp4", "", "/old/Repaired_x.mp4"},
        // Names keep whatever they hold.
        {"/a/\"q\" $HOME\nx.mov", "", "", "/a/", "/a/Repaired_\"q\" $HOME\nx.mov"},
    };
    for (const Case& c : cases) {
        const OutputPlacement placed = placeOutput(c.damaged, c.folder, c.previous);
        EXPECT_EQ(placed.outputFolder, QString(c.expectFolder)) << c.damaged;
        EXPECT_EQ(placed.outputPath, QString(c.expectPath)) << c.damaged;
    }
}

}  // namespace
