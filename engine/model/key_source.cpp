/*
 * Answers waitForKey with the next standard input character, through one object shared by all
 * callers.
 */
#include "engine/model/key_source.h"

#include <cstdio>

namespace {
class StandardInputKeys : public KeySource {
public:
    int waitForKey() const override { return std::getchar(); }
};
}  // namespace

const KeySource& standardInputKeys() {
    static StandardInputKeys keys;
    return keys;
}
