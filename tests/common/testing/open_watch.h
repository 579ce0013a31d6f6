#pragma once
// Which of some files were opened while the watch lived, from the kernel's own file
// events: a reader that opens a file it should not is caught whichever library opened it.
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

class OpenWatch {
public:
    // Watches every file of `paths` (each must exist) for opens.
    explicit OpenWatch(const std::vector<std::string>& paths)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const std::string& p : paths) {
            const int wd = fd_ >= 0 ? inotify_add_watch(fd_, p.c_str(), IN_OPEN) : -1;
            if (wd >= 0) watched_[wd] = p;
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // False when a file could not be watched (then Opened() proves nothing).
    bool Watching(size_t count) const { return watched_.size() == count; }

    // The watched files opened so far. The kernel queues an event when the open happens,
    // so everything opened before this call is there without waiting.
    std::set<std::string> Opened() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->mask & IN_OPEN) {
                    auto it = watched_.find(e->wd);
                    if (it != watched_.end()) opened_.insert(it->second);
                }
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return opened_;
    }

private:
    int fd_;
    std::map<int, std::string> watched_;
    std::set<std::string> opened_;
};
