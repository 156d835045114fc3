#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glib_ptr.hpp"
#include "minisign.hpp"

namespace quillfen {
namespace {

std::string read_text(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
    GCharPtr owned(contents);
    return std::string(contents, length);
}

std::string base64(std::string_view bytes) {
    GCharPtr text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return text.get();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    GLibPtr<gchar*, g_strfreev> split(g_strsplit(text.c_str(), "\n", -1));
    for (gchar** line = split.get(); *line; ++line) lines.emplace_back(*line);
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A throwaway key pair and signatures made by the real minisign tool, once
// for the whole suite, in a folder that goes with it.
class MinisignVectors : public ::testing::Test {
 protected:
    static inline std::string folder, public_file, other_public_file, prehashed, legacy;
    static inline std::string data = "quillfen release bytes\n\x01\x02\xff";

    static bool run(const std::vector<std::string>& arguments) {
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        gint status = 0;
        return g_spawn_sync(
                   folder.c_str(), const_cast<gchar**>(argv.data()), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                            G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
               g_spawn_check_wait_status(status, nullptr);
    }

    static void SetUpTestSuite() {
        GCharPtr made(g_dir_make_tmp("quillfen-minisign-XXXXXX", nullptr));
        folder = made.get();
        g_file_set_contents((folder + "/release").c_str(), data.data(),
                            static_cast<gssize>(data.size()), nullptr);
        bool made_all = run({"minisign", "-G", "-W", "-p", "key.pub", "-s", "key.sec"}) &&
                        run({"minisign", "-G", "-W", "-p", "other.pub", "-s", "other.sec"}) &&
                        run({"minisign", "-S", "-s", "key.sec", "-m", "release", "-x",
                             "prehashed.minisig", "-t", "quillfen 1.2.0 prehashed"}) &&
                        run({"minisign", "-S", "-l", "-s", "key.sec", "-m", "release", "-x",
                             "legacy.minisig", "-t", "quillfen 1.2.0 legacy"});
        if (!made_all) return;
        public_file = read_text(folder + "/key.pub");
        other_public_file = read_text(folder + "/other.pub");
        prehashed = read_text(folder + "/prehashed.minisig");
        legacy = read_text(folder + "/legacy.minisig");
    }

    static void TearDownTestSuite() {
        for (const char* name : {"release", "key.pub", "key.sec", "other.pub", "other.sec",
                                 "prehashed.minisig", "legacy.minisig"})
            g_unlink((folder + "/" + name).c_str());
        g_rmdir(folder.c_str());
    }

    void SetUp() override {
        ASSERT_FALSE(prehashed.empty() || legacy.empty())
            << "minisign (Debian package minisign) must be installed to make the test vectors";
    }

    static MinisignKey key_from(const std::string& file) {
        auto parsed = parse_minisign_public_key(base64(file));
        if (auto* error = std::get_if<SignatureError>(&parsed)) ADD_FAILURE() << error->text;
        return std::get<MinisignKey>(parsed);
    }

    static std::span<const uint8_t> bytes(const std::string& text) {
        return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    }
};

TEST_F(MinisignVectors, TheBuiltInFormOfAPublicKeyIsTheBase64OfItsTwoLineFile) {
    std::string encoded = base64(public_file);
    // The comment names the key id without leading zeros, so the length varies.
    EXPECT_GE(encoded.size(), 132u);
    EXPECT_LE(encoded.size(), 152u);
    EXPECT_TRUE(std::holds_alternative<MinisignKey>(parse_minisign_public_key(encoded)));

    std::vector<std::string> lines = lines_of(public_file);
    const std::string refused[] = {
        "",
        "not base64 at all!",
        base64(lines[1]),                                 // the key line alone
        base64(lines[0] + "\n"),                          // the comment alone
        base64("comment: x\n" + lines[1] + "\n"),         // not minisign's comment line
        base64(lines[0] + "\n" + lines[1] + "\nmore\n"),  // a third line
        // A key line cut short. (Cutting the encoded text instead may only
        // drop the final line break, when the key id happens to be printed
        // one digit shorter.)
        base64(lines[0] + "\n" + lines[1].substr(0, lines[1].size() - 4) + "\n"),
    };
    for (const std::string& text : refused)
        EXPECT_TRUE(std::holds_alternative<SignatureError>(parse_minisign_public_key(text)))
            << text;
}

TEST_F(MinisignVectors, SignaturesOfBothAlgorithmsFromTheRealToolVerify) {
    MinisignKey key = key_from(public_file);
    for (const std::string* signature : {&prehashed, &legacy}) {
        auto error = verify_minisign(key, bytes(data), *signature);
        EXPECT_FALSE(error) << error->text << "\n" << *signature;
    }
    EXPECT_EQ(trusted_comment(prehashed), "quillfen 1.2.0 prehashed");
    EXPECT_EQ(trusted_comment(legacy), "quillfen 1.2.0 legacy");
    EXPECT_EQ(trusted_comment("not a signature"), "");
    // The two really are the two algorithms: "ED" and "Ed".
    EXPECT_EQ(decode_base64(lines_of(prehashed)[1])->substr(0, 2), "ED");
    EXPECT_EQ(decode_base64(lines_of(legacy)[1])->substr(0, 2), "Ed");
}

TEST_F(MinisignVectors, OneFlippedByteAnywhereThatCountsIsRefused) {
    MinisignKey key = key_from(public_file);
    // Line 1 of a .minisig holds "Ed"/"ED", the key id (bytes 2 to 9) and the
    // signature (10 to 73); line 2 the trusted comment; line 3 the global
    // signature.
    struct Tamper {
        const char* what;
        int line;     // -1: the file itself
        size_t byte;  // in the decoded line, or in the comment's text
        bool base64_line;
    } const tampers[] = {
        {"file", -1, 5, false},
        {"signature", 1, 40, true},
        {"key id", 1, 4, true},
        {"trusted comment", 2, 20, false},
        {"global signature", 3, 10, true},
    };
    for (const std::string* original : {&prehashed, &legacy}) {
        for (const Tamper& tamper : tampers) {
            std::string file = data;
            std::vector<std::string> lines = lines_of(*original);
            if (tamper.line < 0) {
                file[tamper.byte] ^= 0x01;
            } else if (tamper.base64_line) {
                std::string decoded = *decode_base64(lines[tamper.line]);
                decoded[tamper.byte] ^= 0x01;
                lines[tamper.line] = base64(decoded);
            } else {
                lines[tamper.line][tamper.byte] ^= 0x01;
            }
            EXPECT_TRUE(verify_minisign(key, bytes(file), join_lines(lines)))
                << "a flipped byte in the " << tamper.what << " was accepted:\n"
                << join_lines(lines);
        }
    }
}

TEST_F(MinisignVectors, AnotherKeyOrABrokenSignatureFileIsRefused) {
    MinisignKey other = key_from(other_public_file);
    EXPECT_TRUE(verify_minisign(other, bytes(data), prehashed));
    // The other key under this key's id: the id matches, the signature cannot.
    MinisignKey impostor = other;
    impostor.key_id = key_from(public_file).key_id;
    EXPECT_TRUE(verify_minisign(impostor, bytes(data), prehashed));

    MinisignKey key = key_from(public_file);
    std::vector<std::string> lines = lines_of(prehashed);
    std::string algorithm_changed = *decode_base64(lines[1]);
    algorithm_changed[1] = 'd';  // "ED" claimed as "Ed": the same bytes signed another way
    const std::string broken[] = {
        "",
        lines[0] + "\n" + lines[1] + "\n",
        join_lines({lines[0], lines[1], lines[2]}),
        join_lines({lines[0], lines[1], lines[2], lines[3], "extra"}),
        join_lines({"comment", lines[1], lines[2], lines[3]}),
        join_lines({lines[0], lines[1], "comment: " + lines[2].substr(17), lines[3]}),
        join_lines({lines[0], lines[1] + "=", lines[2], lines[3]}),
        join_lines({lines[0], base64(algorithm_changed), lines[2], lines[3]}),
        join_lines({lines[0], lines[1], lines[2], ""}),
    };
    for (const std::string& text : broken)
        EXPECT_TRUE(verify_minisign(key, bytes(data), text)) << text;

    // Windows line ends are only a way of writing the same file.
    std::string crlf;
    for (const std::string& line : lines) crlf += line + "\r\n";
    EXPECT_FALSE(verify_minisign(key, bytes(data), crlf));
}

TEST(MinisignBase64, OnlyStrictBase64Decodes) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    } const cases[] = {
        {"", std::string()},        {"YQ==", std::string("a")}, {"YWJj", std::string("abc")},
        {"YQ", std::nullopt},        // padding left out
        {"YQ==YQ==", std::nullopt},  // data after the padding
        {"Y Q==", std::nullopt},    {"YQ==\n", std::nullopt},   {"YW*j", std::nullopt},
        {"YW-j", std::nullopt},  // the URL-safe alphabet is another one
    };
    for (const Case& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace quillfen
