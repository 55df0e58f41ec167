#pragma once
// ffmpeg and ffprobe run on a file a test wrote, to judge it as a player would: ffprobe's
// packets (read by the one reader of its packet lists), every byte of one stream, what
// ffmpeg says when it decodes the file, and how many pictures it shows. Configuring with
// tests on requires both programs, so a missing one fails the test instead of skipping it.

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/probed_packets.h"

namespace ffmpeg_tools {

// The path as one word for the shell.
inline std::string quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What the command writes on its standard output.
inline std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    std::array<char, 65536> buffer;
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;) out.append(buffer.data(), n);
    return out;
}

// Every stored packet of the streams `select` names ("v:0", "a:0"; empty: all), in the
// file's order, with its MD5. Edit lists are ignored: the packets an edit hides count too.
inline std::vector<ProbedPacket> probePackets(const std::string& path, const std::string& select = "") {
    static const std::vector<std::string> kFields = {"stream_index", "pts", "dts", "size", "pos", "data_hash"};
    std::string command = "ffprobe -v error -ignore_editlist 1 -show_data_hash MD5";
    if (!select.empty()) command += " -select_streams " + select;
    command += " -show_entries packet=stream_index,pts,dts,size,pos,data_hash -of csv=p=0 " + quoted(path);
    std::istringstream list(run(command));
    return parseProbedPackets(list, kFields);
}

// Every packet byte of one stream ("a:0"), as the demuxer hands them out.
inline std::string streamBytes(const std::string& path, const std::string& stream) {
    return run("ffmpeg -v error -ignore_editlist 1 -i " + quoted(path) + " -map 0:" + stream + " -c copy -f data -");
}

// ffmpeg's complaints when it decodes every stream of the file; empty when there are none.
inline std::string decodeErrors(const std::string& path) {
    return run("ffmpeg -v error -i " + quoted(path) + " -map 0 -f null - 2>&1");
}

// How many pictures ffmpeg shows of the first video stream.
inline int shownPictures(const std::string& path) {
    std::istringstream lines(run("ffmpeg -v error -i " + quoted(path) + " -map 0:v:0 -f framemd5 - 2>/dev/null"));
    int pictures = 0;
    for (std::string line; std::getline(lines, line);) pictures += !line.empty() && line[0] != '#';
    return pictures;
}

}  // namespace ffmpeg_tools
