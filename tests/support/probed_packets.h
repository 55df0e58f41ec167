#pragma once
// ffprobe's packet lists, as the fixture scripts keep them beside each recording
// ("ffprobe -show_entries packet=... -of csv=p=0"): one line per packet, the fields
// ffprobe was asked for in ffprobe's own order (codec_type, stream_index, pts, dts, size,
// pos, flags, data_hash), whatever order the command named them in.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct ProbedPacket {
    bool video = false;  // codec_type "video"
    int stream = -1;     // stream_index
    int64_t pts = 0;     // 0 where ffprobe says N/A
    int64_t dts = 0;
    uint32_t size = 0;
    uint64_t pos = 0;
    bool key = false;    // flags begin with K
    std::string hash;    // data_hash, e.g. "MD5:..."
};

// The packets of a list with the given fields, in the list's order; lines with fewer
// fields (the blank lines ffprobe leaves after side data) are skipped.
inline std::vector<ProbedPacket> parseProbedPackets(std::istream& in, const std::vector<std::string>& fields) {
    std::vector<ProbedPacket> packets;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> values;
        std::istringstream split(line);
        for (std::string value; std::getline(split, value, ',');) values.push_back(value);
        if (values.size() < fields.size()) continue;
        ProbedPacket p;
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::string& v = values[i];
            const auto number = [&v] { return v == "N/A" ? 0LL : std::stoll(v); };
            if (fields[i] == "codec_type") p.video = v == "video";
            if (fields[i] == "stream_index") p.stream = static_cast<int>(number());
            if (fields[i] == "pts") p.pts = number();
            if (fields[i] == "dts") p.dts = number();
            if (fields[i] == "size") p.size = static_cast<uint32_t>(number());
            if (fields[i] == "pos") p.pos = static_cast<uint64_t>(number());
            if (fields[i] == "flags") p.key = !v.empty() && v[0] == 'K';
            if (fields[i] == "data_hash") p.hash = v;
        }
        packets.push_back(p);
    }
    return packets;
}

// A list kept in a file.
inline std::vector<ProbedPacket> readProbedPackets(const std::string& path, const std::vector<std::string>& fields) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    return parseProbedPackets(in, fields);
}
