/*
 * Checks the secrets helpers and the mail paths: password hashing and matching, random six-digit
 * codes and 64-character hex tokens, SHA-256 hex digests, code hashes that depend on purpose and
 * salt, the log mailer's one-line format and the SMTP message text. Each secrets test calls
 * start_secrets itself and stops at once if it fails.
 */
#include <gtest/gtest.h>

#include <set>

#include "mailer.hpp"
#include "secrets.hpp"

namespace quillfen::server {
namespace {

TEST(Secrets, PasswordsAreArgon2idHashesThatOnlyTheRightPasswordMatches) {
    ASSERT_TRUE(start_secrets());
    auto hash = hash_password("correct horse");
    ASSERT_TRUE(hash);
    // rfind with position 0 equals 0 only when the hash begins with this prefix, so the algorithm,
    // version and cost parameters of the encoded form are all pinned.
    EXPECT_EQ(hash->rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << *hash;
    EXPECT_TRUE(password_matches(*hash, "correct horse"));
    // A trailing space makes a different password, so nothing is trimmed before matching.
    EXPECT_FALSE(password_matches(*hash, "correct horse "));
    // Text that is not an encoded hash yields false rather than an error.
    EXPECT_FALSE(password_matches("not a hash", "correct horse"));
    EXPECT_NE(*hash_password("correct horse"), *hash);  // salted
}

TEST(Secrets, CodesAndTokensAreRandomAndOfTheirForm) {
    ASSERT_TRUE(start_secrets());
    std::set<std::string> codes, tokens;
    for (int i = 0; i < 200; ++i) {
        std::string code = new_code();
        ASSERT_EQ(code.size(), 6u);
        EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
        codes.insert(code);
        std::string token = new_token();
        ASSERT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        tokens.insert(token);
    }
    // Six digits give a million possible codes, so 200 draws may repeat by chance and a few
    // repeats are allowed; 64 hex digits make any token repeat a failure.
    EXPECT_GT(codes.size(), 190u);
    EXPECT_EQ(tokens.size(), 200u);
    // Digests are lowercase hex and are checked against one fixed expected value for the input
    // "abc".
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A code's hash depends on its purpose and salt.
    EXPECT_NE(code_hash("s", "verify", "123456"), code_hash("s", "reset", "123456"));
    EXPECT_NE(code_hash("s", "verify", "123456"), code_hash("t", "verify", "123456"));
}

TEST(Mail, TheLogMailerWritesOneLinePerMail) {
    std::ostringstream out;
    LogMailer mailer(out);
    ASSERT_TRUE(mailer.send(Mail{"asha@example.com", "verify", "012345"}));
    ASSERT_TRUE(mailer.send(Mail{"ravi@example.com", "reset", "999999"}));
    // Each mail is one line of space-separated to, purpose and code fields ending in a newline, in
    // the order sent.
    EXPECT_EQ(out.str(),
              "mail to=asha@example.com purpose=verify code=012345\n"
              "mail to=ravi@example.com purpose=reset code=999999\n");
}

TEST(Mail, TheSmtpMessageHasItsHeadersAndTheCode) {
    // The sender, date header value and message id are passed in, so the message text is the same
    // on every run.
    std::string text = mail_message(Mail{"asha@example.com", "reset", "123456"}, "codes@example.com",
                                    "Sun, 13 Dec 2026 06:00:00 +0000", "<x@example.com>");
    EXPECT_NE(text.find("From: codes@example.com\r\n"), std::string::npos);
    EXPECT_NE(text.find("To: asha@example.com\r\n"), std::string::npos);
    EXPECT_NE(text.find("Subject: Your Quillfen password reset code\r\n"), std::string::npos);
    EXPECT_NE(text.find("123456"), std::string::npos);
    // Headers end at the first empty line, written as two CRLF pairs.
    EXPECT_NE(text.find("\r\n\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quillfen::server
