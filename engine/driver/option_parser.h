#pragma once
// The engine's command line: a table of registered options, the parse of one command
// line against it, typed getters, the echo of the options given and the option list
// of the usage text.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

struct OptionRecord {
    uint32_t type = 0;  // OptionParser::kFlag .. kInt64
    std::string key;    // without the leading "-"
    std::string valueText;
    std::string help;
    std::string valueName;
    std::string group;  // usage heading; "hidden" is not listed
    int32_t intValue = 0;
    int64_t int64Value = 0;
    float floatValue = 0.0f;
    bool given = false;
};

class OptionParser {
public:
    static constexpr uint32_t kFlag = 0;
    static constexpr uint32_t kText = 1;
    static constexpr uint32_t kInt = 2;
    static constexpr uint32_t kFloat = 3;
    static constexpr uint32_t kInt64 = 4;
    static constexpr const char* kHiddenGroup = "hidden";

    // A valued option.
    void add(const std::string& group, const std::string& key, const std::string& valueName,
             const std::string& help, uint32_t type);
    // A flag.
    void add(const std::string& group, const std::string& key, const std::string& help);

    // True when the whole command line was accepted; on the first error one message line
    // goes to `out` and the result is false. argv[0] is the program name.
    bool parse(int argc, const char* const* argv, std::ostream& out);
    bool parse(int argc, const char* const* argv);

    bool isSet(const std::string& key) const;
    int32_t getInt(const std::string& key, int32_t fallback) const;
    float getFloat(const std::string& key, float fallback) const;
    std::string getString(const std::string& key, const std::string& fallback) const;
    // The value text of a registered key (empty when not given); empty for an unknown key.
    std::string getString(const std::string& key) const;

    // One line per option given, in registration order.
    void printSet(std::ostream& out) const;
    void printSet() const;
    // The option list of the usage text: every group but "hidden" under its heading.
    void printUsage(std::ostream& out) const;
    void printUsage() const;

    const OptionRecord* find(const std::string& key) const;

    std::vector<std::string> order;               // keys in registration order
    std::map<std::string, OptionRecord> records;  // by key, byte for byte

private:
    const OptionRecord* given(const std::string& key) const;
    void store(const std::string& group, const std::string& key, const std::string& valueName,
               const std::string& help, uint32_t type);
};
