/*
 * Fills a parser with the engine's options and prints the usage text around their list. One helper
 * per group registers its options in a row, and that order is the order of both the list and the
 * echo. The rest of the engine asks for an option by the same key text, so a key changed only here
 * reads as not given there. Registration has to come before the parse and the usage text, because
 * an empty table rejects every option and lists none.
 */
#include "engine/driver/option_table.h"

#include <ostream>

namespace {

// These texts are both the printed headings and what printUsage compares to tell one group from
// the next.
const char* const kFilesGroup = "files, scan and log:";
const char* const kStreamGroup = "stream options:";
const char* const kAudioGroup = "audio options:";
const char* const kHidden = OptionParser::kHiddenGroup;

constexpr uint32_t kText = OptionParser::kText;
constexpr uint32_t kInt = OptionParser::kInt;
constexpr uint32_t kFloat = OptionParser::kFloat;

// The argument count picks the kind: with a value name and a type the option takes a value,
// without them it is a flag.
void defineFileOptions(OptionParser& o) {
    o.add(kFilesGroup, "i", "inputfile", "set input file (damage.mp4)", kText);
    // When not given, prepareOutput uses the input path as the reference.
    o.add(kFilesGroup, "gdf", "inputfile", "set reference file from the same camera (good.mp4)", kText);
    o.add(kFilesGroup, "o", "outputfile", "set output file (repaired.mp4)", kText);
    // mergeTrackParameters looks up this exact spelling. With the flag, the reference fills empty
    // fields before the damaged file's own index does; without it, after.
    o.add(kFilesGroup, "priorty", "take track parameters from the reference first");
    o.add(kFilesGroup, "ov", "videofile", "write the raw video stream to a file", kText);
    o.add(kFilesGroup, "oa", "audiofile", "write the raw audio stream to a file", kText);
    o.add(kFilesGroup, "nxt", "split the output into clips where atom names appear");
    o.add(kFilesGroup, "v", "level", "set verbosity (5 debug, 10 trace)", kInt);
    o.add(kFilesGroup, "dat", "write the log to morvett.log as well");
    // surveyDamagedFile widens this to 64 bits before multiplying by 1024, as 2097152 KiB is
    // already 2147483648 bytes, one more than int32_t holds.
    o.add(kFilesGroup, "entropy", "KiB", "calculate entropy in blocks of this size", kInt);
    o.add(kFilesGroup, "start", "percent", "start at file offset (percent of the size)", kInt);
    o.add(kFilesGroup, "stop", "percent", "stop at file offset (percent of the size)", kInt);
    o.add(kFilesGroup, "scan", "percent", "scan portion of video to write (percent)", kInt);
    o.add(kFilesGroup, "verify", "verify sample offsets against reffile");
    o.add(kFilesGroup, kAtomFlagKey, "analyze atoms and ftyps in the damaged file");
    o.add(kFilesGroup, "qtrc", "reconstruct by loose sample table atoms");
}

void defineStreamOptions(OptionParser& o) {
    o.add(kStreamGroup, "vf", "codec", "set video codec class (avc1, hvc1, mp4v, ...)", kText);
    // A kFloat, so that 29.97 keeps its fraction; read as kInt it would stop at the point and give
    // 29.
    o.add(kStreamGroup, "fps", "rate", "set video frame rate", kFloat);
    o.add(kStreamGroup, "fw", "width", "set video frame width", kInt);
    o.add(kStreamGroup, "fh", "height", "set video frame height", kInt);
    o.add(kStreamGroup, "unique", "accept only slices of typical length");
    o.add(kStreamGroup, "strictfnc", "enable strict frame number checking");
    o.add(kStreamGroup, "fdctts", "find ctts off: write no composition offsets");
    o.add(kStreamGroup, "af", "codec", "set audio codec (mp4a, sowt, twos, ...)", kText);
    o.add(kStreamGroup, "at", "audiotracks", "set number of audio tracks", kInt);
}

void defineAudioOptions(OptionParser& o) {
    o.add(kAudioGroup, "ar", "samplerate", "set audio sample rate (e.g. 48000)", kInt);
    o.add(kAudioGroup, "ac", "channels", "set audio channels (e.g. 2)", kInt);
    o.add(kAudioGroup, "ab", "bits", "set audio sample bits (e.g. 16)", kInt);
    o.add(kAudioGroup, "pcm", "activate PCM filter");
    o.add(kAudioGroup, "pcmcut", "samples", "remove specified number of samples at detected chunks", kInt);
    o.add(kAudioGroup, "aac", "activate AAC filter");
}

// Left out of the usage list only: parse accepts these and the echo shows them when given. The
// empty help texts are never printed, as printUsage skips the group.
void defineHiddenOptions(OptionParser& o) {
    o.add(kHidden, "dump", "print the container atoms of the input file (dump)");
    o.add(kHidden, "sim", "write the reference file's own samples");
    o.add(kHidden, "test", "");
    o.add(kHidden, "check", "");
    o.add(kHidden, "dump4", "");
    o.add(kHidden, "dumpqt", "");
}

}  // namespace

// Must not be called on a parser that has already parsed: each record is replaced by a fresh one,
// losing its value and given mark.
void defineEngineOptions(OptionParser& options) {
    defineFileOptions(options);
    defineStreamOptions(options);
    defineAudioOptions(options);
    defineHiddenOptions(options);
}

void printUsageText(const OptionParser& options, std::ostream& out) {
    out << "morvett - rebuilds the index of a damaged MP4 or MOV camera recording" << std::endl
        << "usage: morvett -i damaged.mp4 -gdf reference.mp4 -o repaired.mp4 [-option [value]] ..." << std::endl;
    options.printUsage(out);
    // The numbers in these notes are typed by hand and must follow the code: 0 and 100 are the
    // fallbacks setScanState uses for start and stop.
    out << std::endl
        << "The reference is a short working recording from the same camera with the same settings;" << std::endl
        << "its format, parameters and chunk layout guide the search through the damaged file." << std::endl
        << std::endl
        << "codec classes for -vf:" << std::endl
        << "  avc1              H.264" << std::endl
        << "  hvc1              H.265" << std::endl
        << "  mp4v              MPEG-4 Visual" << std::endl
        << "  MPG2              MPEG-2 (XDCAM)" << std::endl
        << "  apch apcn apcs    ProRes (also apco, ap4h)" << std::endl
        << "  dvc               DV" << std::endl
        << "  jpeg              Motion JPEG" << std::endl
        << "  icod              Apple Intermediate Codec" << std::endl
        << "audio codecs for -af:" << std::endl
        << "  mp4a              AAC" << std::endl
        << "  sowt twos lpcm in24 raw    PCM" << std::endl
        << std::endl
        << "notes:" << std::endl
        << "  -start and -stop are percentages of the damaged file's size (default 0 and 100)." << std::endl
        << "  -stop 0 scans to the end of the file." << std::endl
        << "  -scan 50 writes the first half of the video and audio bytes found." << std::endl
        << "  -entropy 65536 surveys the damaged file in blocks of 64 MiB before the scan." << std::endl
        << "  Numbers given with -fps, -fw, -fh, -ar, -ac, -ab or -at as 0 count as not given." << std::endl
        << std::endl
        << "examples:" << std::endl
        << "  morvett -i broken.mov -gdf good.mov -o fixed.mov" << std::endl
        << "  morvett -i broken.mp4 -gdf good.mp4 -o fixed.mp4 -nxt -entropy 65536" << std::endl
        << "  morvett -i broken.mov -gdf good.mov -o fixed.mov -pcm -ar 48000 -ac 2 -ab 24" << std::endl
        << std::endl;
}
