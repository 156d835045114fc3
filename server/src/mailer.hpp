#pragma once

// How codes reach the user: the `log` mailer writes one line per mail to
// standard output (development and tests); the SMTP mailer hands the mail to
// a relay through libcurl.

#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "result.hpp"

namespace quillfen::server {

struct Mail {
    std::string to;
    std::string purpose;  // "verify" or "reset"
    std::string code;
};

class Mailer {
public:
    virtual ~Mailer() = default;
    virtual Status send(const Mail& mail) = 0;
};

class LogMailer final : public Mailer {
public:
    explicit LogMailer(std::ostream& out) : out_(out) {}
    Status send(const Mail& mail) override;

private:
    std::mutex mutex_;
    std::ostream& out_;
};

struct SmtpSettings {
    std::string url;  // smtp://HOST:PORT or smtps://HOST:PORT
    std::string user;
    std::string password;
    std::string from;
};

class SmtpMailer final : public Mailer {
public:
    explicit SmtpMailer(SmtpSettings settings) : settings_(std::move(settings)) {}
    Status send(const Mail& mail) override;

private:
    SmtpSettings settings_;
};

// The mail's text with its headers, lines ended by CRLF.
std::string mail_message(const Mail& mail, const std::string& from, const std::string& date,
                         const std::string& message_id);

}  // namespace quillfen::server
