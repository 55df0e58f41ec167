/*
 * Hands the container library one process-wide mutex as a pair of plain lock and unlock functions.
 */
#include "engine/model/container_guard.h"

#include <mutex>

#include "container/shared_guard.h"

namespace {

std::mutex containerLock;

void enterContainer() { containerLock.lock(); }
void leaveContainer() { containerLock.unlock(); }

}  // namespace

void guardContainerForThreads() {
    // Initialising a function-local static runs the lambda once, even when several threads arrive
    // together; latecomers wait until the guard is set.
    static const bool installed = [] {
        setSharedGuard(SharedGuard{enterContainer, leaveContainer});
        return true;
    }();
    (void)installed;
}
