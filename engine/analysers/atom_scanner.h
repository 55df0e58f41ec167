#pragma once
// Recognises the atoms a recording leaves in its file ("ftyp", "mdat" and the loose sample
// tables "stsc", "stco", "stsz", "ctts") and describes them in the log. With "qtrc" it also
// parses every loose table into the tracks of a rebuilt file, modelled on the reference's
// tracks, and when the scan ends turns those tables into found samples: a repair by the
// damaged file's own index when the movie atom is lost but its tables survive in the data.
// It never claims a run, so every position still reaches the analysers after it.

#include <cstdint>
#include <map>
#include <string>

#include "engine/analysers/stream_analyser.h"

struct Mp4File;
struct Mp4Track;

class AtomScanner : public StreamAnalyser {
public:
    // A second "ftyp" this close to the last one belongs to the same file.
    static constexpr int64_t kFtypNearness = 1024;
    // Entry lines logged per table atom.
    static constexpr uint32_t kShownEntries = 10;

    AtomScanner(ClipBuilder* clip, ScanInfo* scan);
    ~AtomScanner() override;

    bool probe(uint64_t offset, const uint8_t* data, uint32_t available) override;
    bool analyse(uint64_t offset, ScanBuffer& buffer) override;
    void finish(ScanBuffer& buffer) override;
    std::string name() const override;

    // With "qtrc": parses the table atom at offset into the rebuilt file's current track, or
    // into a new one when this type was already seen in the current track.
    void recordTableAtom(uint64_t offset, const std::string& type);
    // With "qtrc": the rebuilt tables become found samples; the rebuilt file is closed.
    void reconstruct(ScanBuffer& reader);

    static uint32_t readBE32(const uint8_t* bytes);
    static uint64_t readBE64(const uint8_t* bytes);

    // The fields, in this order.
    int64_t lastFtypOffset = -1;  // start of the embedded file ("filestart"); -1 = none
    std::map<std::string, std::string> atomLabels;
    std::string currentFourcc = "    ";
    Mp4File* rebuilt = nullptr;              // owned from the first table atom until reconstruct
    std::map<std::string, int64_t> seenTables;  // types parsed into the current track

private:
    void fillAtomLabels();
    void noteFtyp(uint64_t offset);
    // The DATA lines of one table atom's header and first entries.
    void describeTable(const uint8_t* data, uint32_t available) const;
    void describeStsc(const uint8_t* data, uint32_t available) const;
    void describeStco(const uint8_t* data, uint32_t available) const;
    void describeStsz(const uint8_t* data, uint32_t available) const;
    void describeCtts(const uint8_t* data, uint32_t available) const;
    // The atom's own numbers agree: its entries fit its declared size, and it ends in the file.
    bool tableAtomFits(uint64_t offset, const std::string& type);
    bool startTrack();
    // Parses the atom at the rebuilt file's position; true when its table is not empty.
    bool parseTable(const std::string& type);
    static bool rebuildable(const Mp4Track* video);
    void addVideoSamples(ScanBuffer& reader, uint64_t shift);
    void addAudioSamples(ScanBuffer& reader, uint64_t shift, int32_t index, const Mp4Track* track);

    // The next table atom starts a track: the rebuilt file was just opened.
    bool trackDue = false;
};
