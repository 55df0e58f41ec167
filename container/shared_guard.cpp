/*
 * Calls the installed guard's enter when a SharedSection is built and its leave when it is
 * destroyed, skipping null ones.
 */
#include "container/shared_guard.h"

namespace {

SharedGuard installed;

}  // namespace

void setSharedGuard(SharedGuard guard) { installed = guard; }

SharedSection::SharedSection() : held(installed) {
    if (held.enter != nullptr) held.enter();
}

SharedSection::~SharedSection() {
    if (held.leave != nullptr) held.leave();
}
