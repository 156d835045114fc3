/*
 * Delivers mailed codes in one of two ways. LogMailer writes one line per mail under a mutex.
 * SmtpMailer builds the message text with mail_message and hands it to an SMTP relay through a new
 * libcurl easy handle on each send. In SmtpMailer::send the text sits in an Upload that libcurl
 * drains through read_upload, and the handle and recipient list are freed by their deleters on
 * every return path. Failures come back as an Error value rather than an exception.
 */
#include "mailer.hpp"

#include <array>
#include <cstring>
#include <ctime>

#include <curl/curl.h>

#include "secrets.hpp"

namespace quillfen::server {

namespace {

// Deleters for unique_ptr, so the easy handle and the recipient list are released on each early
// return as well as at the end.
struct CurlCleanup {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistCleanup {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Upload {
    std::string text;
    std::size_t sent = 0;
};

// libcurl's C callback: copies the next part of the message, never throws.
extern "C" std::size_t read_upload(char* buffer, std::size_t size, std::size_t count,
                                   void* user) noexcept {
    auto* upload = static_cast<Upload*>(user);
    // Copies at most size*count bytes per call, and returns 0 once sent reaches the text's size,
    // which libcurl takes as the end of the upload. A 100-byte message with 64 bytes of room goes
    // out as 64, then 36, then 0.
    std::size_t room = size * count;
    std::size_t left = upload->text.size() - upload->sent;
    std::size_t n = left < room ? left : room;
    std::memcpy(buffer, upload->text.data() + upload->sent, n);
    upload->sent += n;
    return n;
}

std::string rfc5322_date() {
    std::array<char, 64> text{};
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills a struct owned by this call, so concurrent sends share no state; the time is
    // UTC, which is why the zone is written as a fixed +0000.
    gmtime_r(&now, &utc);
    std::strftime(text.data(), text.size(), "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text.data();
}

std::string domain_of(const std::string& address) {
    auto at = address.rfind('@');
    return at == std::string::npos ? "localhost" : address.substr(at + 1);
}

}  // namespace

Status LogMailer::send(const Mail& mail) {
    std::lock_guard lock(mutex_);
    out_ << "mail to=" << mail.to << " purpose=" << mail.purpose << " code=" << mail.code
         << std::endl;
    return success();
}

std::string mail_message(const Mail& mail, const std::string& from, const std::string& date,
                         const std::string& message_id) {
    // Only the purpose "reset" selects the reset subject and wording; any other purpose gets the
    // confirmation wording.
    const bool reset = mail.purpose == "reset";
    std::string subject = reset ? "Your Quillfen password reset code" : "Your Quillfen code";
    std::string text;
    text += "Date: " + date + "\r\n";
    text += "From: " + from + "\r\n";
    text += "To: " + mail.to + "\r\n";
    text += "Message-ID: " + message_id + "\r\n";
    text += "Subject: " + subject + "\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=utf-8\r\n";
    text += "\r\n";
    text += reset ? "Your code to set a new password is " : "Your code to confirm this address is ";
    text += mail.code + ".\r\n\r\n";
    text += "It is valid for 10 minutes. If you did not ask for it, ignore this mail.\r\n";
    return text;
}

Status SmtpMailer::send(const Mail& mail) {
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl) return Error{"Could not start libcurl."};
    Upload upload;
    upload.text = mail_message(mail, settings_.from, rfc5322_date(),
                               "<" + new_token().substr(0, 32) + "@" + domain_of(settings_.from) + ">");
    curl_slist* raw = curl_slist_append(nullptr, ("<" + mail.to + ">").c_str());
    std::unique_ptr<curl_slist, SlistCleanup> recipients(raw);
    if (!recipients) return Error{"Out of memory."};

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, settings_.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // STARTTLS when the relay offers it; smtps:// is TLS from the start.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    if (!settings_.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, ("<" + settings_.from + ">").c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) return Error{std::string("SMTP: ") + curl_easy_strerror(rc)};
    return success();
}

}  // namespace quillfen::server
