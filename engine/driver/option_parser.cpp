/*
 * Keeps a table of options and fills it from one command line. Options must be registered before
 * parse, which looks up each key in the table and stops at one it does not find. A parsed option
 * leaves its text, its converted number and a given mark in its record, where the getters and the
 * echo find them. The map serves the lookups and a separate key list keeps the registration order
 * for both listings, so the two must hold the same keys.
 */
#include "engine/driver/option_parser.h"

#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

// The one error a value conversion raises; parse catches it and reports its text.
class BadCast : public std::runtime_error {
public:
    BadCast() : std::runtime_error("bad cast") {}
};

// Read the way an input string stream reads: leading blanks skipped, the longest number
// at the start taken, the rest ignored. No number, or one that does not fit: "bad cast".
template <typename T>
T readNumber(const std::string& text) {
    // For int32_t, "12abc" gives 12 and "2.5" gives 2, while "abc" and "3000000000" both throw.
    std::istringstream in(text);
    T value{};
    in >> value;
    if (in.fail()) throw BadCast();
    return value;
}

// Text cannot fail here: it falls to the default and parse keeps it as valueText. A number that
// throws leaves the record's earlier value in place.
void convertValue(OptionRecord& record, const std::string& text) {
    switch (record.type) {
        case OptionParser::kInt: record.intValue = readNumber<int32_t>(text); break;
        case OptionParser::kFloat: record.floatValue = readNumber<float>(text); break;
        case OptionParser::kInt64: record.int64Value = readNumber<int64_t>(text); break;
        default: break;
    }
}

// A value is echoed on one line of its own: a file name holding a newline (or any other
// control character) must not make a line that a reader of the log takes for the engine's.
std::string withControlsEscaped(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and taken for a
        // control; unsigned, it is 195 and passes through unescaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        switch (c) {
            case '\n': shown += "\\n"; break;
            case '\r': shown += "\\r"; break;
            case '\t': shown += "\\t"; break;
            default: {
                static const char kHex[] = "0123456789abcdef";
                shown += "\\x";
                shown += kHex[byte >> 4];
                shown += kHex[byte & 0xF];
            }
        }
    }
    return shown;
}

}  // namespace

void OptionParser::store(const std::string& group, const std::string& key, const std::string& valueName,
                         const std::string& help, uint32_t type) {
    // Must come before the assignment to records, which creates the entry. A key registered again
    // gets a fresh record but keeps its one place in the listings.
    if (records.find(key) == records.end()) order.push_back(key);
    OptionRecord record;
    record.type = type;
    record.key = key;
    record.help = help;
    record.valueName = valueName;
    record.group = group;
    records[key] = record;
}

void OptionParser::add(const std::string& group, const std::string& key, const std::string& valueName,
                       const std::string& help, uint32_t type) {
    store(group, key, valueName, help, type);
}

void OptionParser::add(const std::string& group, const std::string& key, const std::string& help) {
    store(group, key, "", help, kFlag);
}

bool OptionParser::parse(int argc, const char* const* argv) { return parse(argc, argv, std::cout); }

bool OptionParser::parse(int argc, const char* const* argv, std::ostream& out) {
    if (argc <= 1) return true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i] ? argv[i] : "";
        if (argument.empty() || argument[0] != '-') {
            out << "invalid argument " << argument << "!" << std::endl;
            return false;
        }
        const std::string key = argument.substr(1);
        auto it = records.find(key);
        if (it == records.end()) {
            out << "unknown option " << key << "!" << std::endl;
            return false;
        }
        OptionRecord& record = it->second;
        if (record.type == kFlag) {
            record.given = true;
            continue;
        }
        // A next argument starting with "-" counts as no value, so "-o -nxt" is an error instead
        // of a file called "-nxt". An empty argument passes: it is kept as text, but fails as a
        // number.
        if (i + 1 >= argc || argv[i + 1] == nullptr || argv[i + 1][0] == '-') {
            out << "option " << key << " needs a value" << std::endl;
            return false;
        }
        const std::string value = argv[++i];
        try {
            convertValue(record, value);
        } catch (const std::exception& error) {
            out << "option " << key << " has a bad value (" << error.what() << ")" << std::endl;
            return false;
        }
        // Reached only after a good conversion. A repeated option overwrites the earlier value,
        // and options accepted before an error stay marked as given.
        record.valueText = value;
        record.given = true;
    }
    return true;
}

const OptionRecord* OptionParser::find(const std::string& key) const {
    auto it = records.find(key);
    return it == records.end() ? nullptr : &it->second;
}

const OptionRecord* OptionParser::given(const std::string& key) const {
    const OptionRecord* record = find(key);
    return (record && record->given) ? record : nullptr;
}

bool OptionParser::isSet(const std::string& key) const { return given(key) != nullptr; }

// Reads intValue whatever the registered type is, so a given kFloat or kInt64 option would yield 0
// here, not the fallback.
int32_t OptionParser::getInt(const std::string& key, int32_t fallback) const {
    const OptionRecord* record = given(key);
    return record ? record->intValue : fallback;
}

float OptionParser::getFloat(const std::string& key, float fallback) const {
    const OptionRecord* record = given(key);
    return record ? record->floatValue : fallback;
}

std::string OptionParser::getString(const std::string& key, const std::string& fallback) const {
    const OptionRecord* record = given(key);
    return record ? record->valueText : fallback;
}

std::string OptionParser::getString(const std::string& key) const {
    const OptionRecord* record = find(key);
    return record ? record->valueText : std::string();
}

void OptionParser::printSet() const { printSet(std::cout); }

void OptionParser::printSet(std::ostream& out) const {
    for (const std::string& key : order) {
        const OptionRecord& record = records.at(key);
        if (!record.given) continue;
        out << key << " : ";
        switch (record.type) {
            case kFlag: out << "  true "; break;
            case kInt: out << record.intValue; break;
            case kFloat: out << record.floatValue; break;
            case kInt64: out << record.int64Value; break;
            default: out << withControlsEscaped(record.valueText); break;
        }
        out << std::endl;
    }
}

void OptionParser::printUsage() const { printUsage(std::cout); }

void OptionParser::printUsage(std::ostream& out) const {
    const std::string* previousGroup = nullptr;
    for (const std::string& key : order) {
        const OptionRecord& record = records.at(key);
        if (record.group == kHiddenGroup) continue;
        // A heading is printed whenever the group differs from the last listed one, so a group's
        // options must be registered in a row or its heading appears twice.
        if (!previousGroup || *previousGroup != record.group) {
            out << std::endl << record.group << std::endl;
            previousGroup = &record.group;
        }
        out << "  " << std::setw(7) << key;
        if (record.type == kFlag) {
            out << std::string(13, ' ');
        } else {
            // The brackets are joined into one string first because setw pads only the next item:
            // "[inputfile]" is 11 characters and gets 2 blanks, matching the 13 of a flag.
            out << std::setw(13) << ("[" + record.valueName + "]");
        }
        out << " - " << record.help << std::endl;
    }
}
