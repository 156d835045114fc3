// The SMTP mailer against a small SMTP relay of the test's own on 127.0.0.1.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "mailer.hpp"

namespace quillfen::server {
namespace {

// Answers one SMTP session and keeps every line the client sent. `refuse_rcpt`
// makes it refuse the recipient, as a relay does for an unknown domain.
class FakeRelay {
public:
    // Binds port 0 on loopback so the kernel picks a free port, read back through getsockname. The
    // backlog is one, and serve starts at once to accept a single client.
    explicit FakeRelay(bool refuse_rcpt) : refuse_rcpt_(refuse_rcpt) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // serve blocks in accept until a client connects, so each relay must be sent to once or this
    // join waits.
    ~FakeRelay() {
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    // Buffers what it reads, splits it at CRLF, records each line, and answers by the command each
    // line starts with.
    void serve() {
        int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        auto say = [&](const std::string& text) { (void)!write(client, text.data(), text.size()); };
        say("220 relay.test ESMTP\r\n");
        std::string buffer;
        bool in_data = false;
        char chunk[4096];
        ssize_t n = 0;
        while ((n = read(client, chunk, sizeof chunk)) > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t end = 0;
            while ((end = buffer.find("\r\n")) != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                lines_.push_back(line);
                // Inside DATA, lines are only recorded until a lone "." ends the message.
                if (in_data) {
                    if (line == ".") {
                        in_data = false;
                        say("250 queued\r\n");
                    }
                } else if (line.rfind("EHLO", 0) == 0) {
                    say("250-relay.test\r\n250 AUTH PLAIN\r\n");
                } else if (line.rfind("AUTH PLAIN", 0) == 0) {
                    // "AUTH PLAIN" itself is 10 characters, so a longer line carries the
                    // credentials and gets 235; a bare one gets 334, which asks for them on the
                    // next line.
                    say(line.size() > 10 ? "235 ok\r\n" : "334 \r\n");
                } else if (line.rfind("MAIL FROM", 0) == 0) {
                    say("250 ok\r\n");
                } else if (line.rfind("RCPT TO", 0) == 0) {
                    say(refuse_rcpt_ ? "550 no such user\r\n" : "250 ok\r\n");
                } else if (line == "DATA") {
                    in_data = true;
                    say("354 go on\r\n");
                } else if (line == "QUIT") {
                    say("221 bye\r\n");
                    // break only leaves the line loop; the read loop goes on until the client
                    // closes.
                    break;
                } else if (lines_.size() > 1 && lines_[lines_.size() - 2] == "AUTH PLAIN") {
                    say("235 ok\r\n");  // the credentials after a 334
                } else {
                    say("250 ok\r\n");
                }
            }
        }
        close(client);
    }

    bool refuse_rcpt_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::string> lines_;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// The session must show the configured sender, the recipient, the subject, the code and the
// configured credentials.
TEST(SmtpMailer, HandsTheCodeToTheRelayWithItsCredentials) {
    FakeRelay relay(false);
    SmtpMailer mailer(SmtpSettings{"smtp://127.0.0.1:" + std::to_string(relay.port()), "codes",
                                   "secret", "codes@example.com"});
    auto sent = mailer.send(Mail{"asha@example.com", "verify", "246810"});
    ASSERT_TRUE(sent) << sent.error().message;
    std::string session = joined(relay.lines());
    EXPECT_NE(session.find("MAIL FROM:<codes@example.com>"), std::string::npos) << session;
    EXPECT_NE(session.find("RCPT TO:<asha@example.com>"), std::string::npos) << session;
    EXPECT_NE(session.find("Subject: Your Quillfen code"), std::string::npos) << session;
    EXPECT_NE(session.find("246810"), std::string::npos) << session;
    // "\0codes\0secret" in base64: the relay got the configured credentials.
    EXPECT_NE(session.find("AGNvZGVzAHNlY3JldA=="), std::string::npos) << session;
}

// Two cases: a relay that refuses the recipient, and a port where no relay is listening.
TEST(SmtpMailer, ARefusalOrNoRelayIsAnError) {
    {
        FakeRelay relay(true);
        SmtpMailer mailer(SmtpSettings{"smtp://127.0.0.1:" + std::to_string(relay.port()), "", "",
                                       "codes@example.com"});
        EXPECT_FALSE(mailer.send(Mail{"asha@example.com", "reset", "135790"}));
    }
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    // Binding port 0 gave a free port number; once the socket is closed, a connection to that port
    // is refused.
    close(probe);  // a port nobody listens on
    SmtpMailer nowhere(SmtpSettings{"smtp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                                    "", "", "codes@example.com"});
    EXPECT_FALSE(nowhere.send(Mail{"asha@example.com", "reset", "135790"}));
}

}  // namespace
}  // namespace quillfen::server
