/*
 * Ends the process in one of two ways, chosen by a remembered thread id and a count of live
 * StaticsInUse objects; SetMainThread has to run first, since otherwise the first thread to ask is
 * taken for the main one.
 */
#include "platform/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <spdlog/spdlog.h>

#include "platform/log.h"

namespace platform {

namespace {
std::thread::id& MainThreadId() {
    static std::thread::id id = std::this_thread::get_id();
    return id;
}
std::atomic<int> gStaticsUsers{0};
}  // namespace

StaticsInUse::StaticsInUse() {
    gStaticsUsers.fetch_add(1);
}

StaticsInUse::~StaticsInUse() {
    gStaticsUsers.fetch_sub(1);
}

void SetMainThread() {
    MainThreadId() = std::this_thread::get_id();
}

bool IsMainThread() {
    return std::this_thread::get_id() == MainThreadId();
}

void FatalExit(int status) {
    if (auto logger = spdlog::get(platform::kLoggerName)) logger->flush();
    if (std::this_thread::get_id() == MainThreadId() && gStaticsUsers.load() == 0)
        std::exit(status);
    // std::_Exit need not write out stdio buffers, so they are flushed by hand.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace platform
