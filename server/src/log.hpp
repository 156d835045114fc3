#pragma once

#include <mutex>
#include <ostream>
#include <string_view>

namespace quillfen::server {

// The plain log on standard error: one line a message, whole lines even when
// many request threads write at once.
class Log {
public:
    explicit Log(std::ostream& out) : out_(out) {}
    void line(std::string_view text) {
        std::lock_guard lock(mutex_);
        out_ << text << '\n';
        out_.flush();
    }

private:
    std::mutex mutex_;
    std::ostream& out_;
};

}  // namespace quillfen::server
