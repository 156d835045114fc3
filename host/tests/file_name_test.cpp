#include "file_name.hpp"

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <csignal>
#include <set>
#include <vector>

#include "glib_ptr.hpp"

namespace quillfen {
namespace {

// Characters, not bytes: a name keeps its length however many bytes a
// character takes. A sequence that is not UTF-8 counts as one.
size_t characters(std::string_view text) {
    size_t count = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length; ++count) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
    }
    return count;
}

TEST(FileName, KeepsLettersOfEveryScriptNumbersAndSafePunctuationAndReplacesTheRestOneForOne) {
    struct Case {
        const char* given;
        const char* cleaned;
    } cases[] = {
        {"Shop: March/2024.csv", "Shop_ March_2024.csv"},
        {"quillfen-backup-2024-03-01.json", "quillfen-backup-2024-03-01.json"},
        {"REPORT.CSV", "REPORT.CSV"},
        {"", ""},
        // Devanagari letters and vowel signs are alphabetic.
        {"खाता March.csv", "खाता March.csv"},
        {"₹ 500.csv", "_ 500.csv"},
        // A page cannot reach another folder or hide a control in the name.
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"C:\\Users\\a.csv", "C__Users_a.csv"},
        {"a\tb\nc\rd\x7f.csv", "a_b_c_d_.csv"},
        {R"(what?*"<>|'.csv)", "what_______.csv"},
        // Numbers of every general category: Nd, Nl and No.
        {"٣٤ Ⅻ ½ ².csv", "٣٤ Ⅻ ½ ².csv"},
        // Marks written on a letter stay with it, even those that are not
        // Alphabetic (the virama of क्ष, an accent of its own); a mark on
        // nothing, on a digit or on punctuation is replaced.
        {"लक्ष्मी किराना.csv", "लक्ष्मी किराना.csv"},
        {"cafe\u0301 e\u0301\u0323", "cafe\u0301 e\u0301\u0323"},
        {"\u0301a 1\u0301 .\u094d", "_a 1_ ._"},
        {"/\u0301", "__"},
        // A joiner, an emoji.
        {"a\u200db", "a_b"},
        {"📄 notes.csv", "_ notes.csv"},
        {"Ünïcødé Straße ÉTÉ", "Ünïcødé Straße ÉTÉ"},
        // Bytes that are not UTF-8 become one "_" a sequence.
        {"a\xff"
         "b\xc3.csv",
         "a_b_.csv"},
    };
    for (const Case& c : cases) {
        std::string given = c.given;
        std::string cleaned = clean_file_name(given);
        EXPECT_EQ(cleaned, c.cleaned) << c.given;
        EXPECT_EQ(characters(cleaned), characters(given)) << c.given;
    }
}

TEST(FileName, NameWithANulByteIsCleanedWhole) {
    // A JSON text may carry U+0000; the name must not end there.
    EXPECT_EQ(clean_file_name(std::string("a\0b.csv", 7)), "a_b.csv");
}

TEST(FileName, FilterIsChosenByTheCleanedNamesEndingCaseSensitively) {
    struct Case {
        const char* name;
        const char* filter;  // nullptr: no filter
        const char* extension;
    } cases[] = {
        {"Shop_ March_2024.csv", "CSV", "csv"},
        {"quillfen-backup-2024-03-01.json", "Backup", "json"},
        {".csv", "CSV", "csv"},
        {"backup.json.csv", "CSV", "csv"},
        {"REPORT.CSV", nullptr, nullptr},
        {"backup.JSON", nullptr, nullptr},
        {"report.csv.txt", nullptr, nullptr},
        {"csv", nullptr, nullptr},
        {"statement.pdf", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        auto filter = save_filter_for(c.name);
        if (!c.filter) {
            EXPECT_FALSE(filter) << c.name;
            continue;
        }
        ASSERT_TRUE(filter) << c.name;
        EXPECT_EQ(filter->name, c.filter) << c.name;
        EXPECT_EQ(filter->extension, c.extension) << c.name;
    }
}

TEST(FileName, DialogStartsInDownloadsElseDocumentsElseItsOwnDefault) {
    const std::set<std::string> present = {"/home/a/Downloads", "/home/a/Documents"};
    auto is_folder = [&present](const std::string& path) { return present.count(path) > 0; };
    struct Case {
        const char* downloads;
        const char* documents;
        const char* start;  // nullptr: the dialog's default
    } cases[] = {
        {"/home/a/Downloads", "/home/a/Documents", "/home/a/Downloads"},
        {nullptr, "/home/a/Documents", "/home/a/Documents"},
        {"", "/home/a/Documents", "/home/a/Documents"},
        {"/home/a/Gone", "/home/a/Documents", "/home/a/Documents"},
        {nullptr, nullptr, nullptr},
        {"/home/a/Gone", "/home/a/Gone too", nullptr},
    };
    for (const Case& c : cases) {
        auto start = save_start_folder(c.downloads, c.documents, is_folder);
        if (c.start)
            EXPECT_EQ(start, std::optional<std::string>(c.start));
        else
            EXPECT_EQ(start, std::nullopt);
    }
}

TEST(FileName, SaveFileTakesExactlyTwoTexts) {
    auto good = read_save_file_args({{"name", "a.csv"}, {"contents", "x,y\r\n"}});
    ASSERT_TRUE(std::holds_alternative<SaveRequest>(good));
    EXPECT_EQ(std::get<SaveRequest>(good).name, "a.csv");
    EXPECT_EQ(std::get<SaveRequest>(good).contents, "x,y\r\n");
    auto empty = read_save_file_args({{"name", ""}, {"contents", ""}});
    EXPECT_TRUE(std::holds_alternative<SaveRequest>(empty));

    struct Case {
        nlohmann::json args;
        const char* text;
    } cases[] = {
        {nlohmann::json::object(), "save_file: missing argument: name"},
        {{{"name", "a.csv"}}, "save_file: missing argument: contents"},
        {{{"contents", "x"}}, "save_file: missing argument: name"},
        {{{"name", nullptr}, {"contents", "x"}}, "save_file: argument name must be a text"},
        {{{"name", 7}, {"contents", "x"}}, "save_file: argument name must be a text"},
        {{{"name", "a.csv"}, {"contents", {1, 2}}}, "save_file: argument contents must be a text"},
        {{{"name", "a.csv"}, {"contents", "x"}, {"mime", "text/csv"}},
         "save_file: unknown argument: mime"},
        {nlohmann::json::array(), "save_file: the arguments must be an object"},
    };
    for (const Case& c : cases) {
        auto read = read_save_file_args(c.args);
        auto* error = std::get_if<ArgumentError>(&read);
        ASSERT_NE(error, nullptr) << c.args.dump();
        EXPECT_EQ(error->text, c.text);
    }
}

TEST(FileName, PrintPageTakesNoArguments) {
    EXPECT_EQ(check_print_page_args(nlohmann::json::object()), std::nullopt);
    auto extra = check_print_page_args({{"html", "<p>"}});
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->text, "print_page: unknown argument: html");
    EXPECT_TRUE(check_print_page_args("text"));
}

// A folder of its own for each test, removed with everything in it.
class ReplaceFileContents : public ::testing::Test {
 protected:
    void SetUp() override {
        GCharPtr made(g_dir_make_tmp("quillfen-save-test-XXXXXX", nullptr));
        ASSERT_TRUE(made);
        folder_ = made.get();
    }
    void TearDown() override { remove_tree(folder_); }

    std::string path(const char* name) const {
        GCharPtr joined(g_build_filename(folder_.c_str(), name, nullptr));
        return joined.get();
    }

    static std::string read(const std::string& file) {
        gchar* bytes = nullptr;
        gsize length = 0;
        if (!g_file_get_contents(file.c_str(), &bytes, &length, nullptr)) return "(unreadable)";
        GCharPtr owned(bytes);
        return std::string(bytes, length);
    }

    std::set<std::string> names() const { return names_in(folder_); }

    static std::set<std::string> names_in(const std::string& folder) {
        std::set<std::string> found;
        GLibPtr<GDir, g_dir_close> dir(g_dir_open(folder.c_str(), 0, nullptr));
        while (const char* name = dir ? g_dir_read_name(dir.get()) : nullptr) found.insert(name);
        return found;
    }

 private:
    static void remove_tree(const std::string& at) {
        if (g_file_test(at.c_str(), G_FILE_TEST_IS_DIR)) {
            for (const std::string& name : names_in(at)) {
                GCharPtr inside(g_build_filename(at.c_str(), name.c_str(), nullptr));
                remove_tree(inside.get());
            }
            g_rmdir(at.c_str());
        } else {
            g_unlink(at.c_str());
        }
    }

    std::string folder_;
};

TEST_F(ReplaceFileContents, WritesExactlyTheBytesGivenAndReplacesAWholeFile) {
    // A byte-order mark, both line ends, a rupee sign and a NUL.
    const char bytes[] =
        "\xef\xbb\xbf"
        "Date,Note\r\n\"\xe2\x82\xb9"
        " 5\"\n\0end\r";
    const std::string contents(bytes, sizeof bytes - 1);
    EXPECT_EQ(replace_file_contents(path("new.csv"), contents), std::nullopt);
    EXPECT_EQ(read(path("new.csv")), contents);

    ASSERT_TRUE(
        g_file_set_contents(path("old.csv").c_str(), "a much longer old content", -1, nullptr));
    EXPECT_EQ(replace_file_contents(path("old.csv"), "new"), std::nullopt);
    EXPECT_EQ(read(path("old.csv")), "new");
    EXPECT_EQ(replace_file_contents(path("old.csv"), ""), std::nullopt);
    EXPECT_EQ(read(path("old.csv")), "");
    EXPECT_EQ(names(), (std::set<std::string>{"new.csv", "old.csv"}));
}

TEST_F(ReplaceFileContents, AWriteThatFailsHalfwayLeavesTheOldFileAndNothingElse) {
    ASSERT_TRUE(g_file_set_contents(path("kept.csv").c_str(), "old", -1, nullptr));
    // A limit on file size stops the write after a few bytes, as a full
    // disk would, and does so for root too.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit tight = before;
    tight.rlim_cur = 16;
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    auto failure = replace_file_contents(path("kept.csv"), std::string(4096, 'x'));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);

    EXPECT_EQ(failure, std::optional<std::string>(g_strerror(EFBIG)));
    EXPECT_EQ(read(path("kept.csv")), "old");
    EXPECT_EQ(names(), (std::set<std::string>{"kept.csv"}));
}

TEST_F(ReplaceFileContents, FailuresAreTheSystemsDescriptionAndLeaveNothingBehind) {
    // A folder in the way of the name: the rename is refused at the end.
    ASSERT_EQ(g_mkdir(path("folder.csv").c_str(), 0700), 0);
    ASSERT_TRUE(g_file_set_contents(path("folder.csv/inside").c_str(), "x", -1, nullptr));
    EXPECT_EQ(replace_file_contents(path("folder.csv"), "new"),
              std::optional<std::string>(g_strerror(EISDIR)));
    EXPECT_EQ(read(path("folder.csv/inside")), "x");
    EXPECT_EQ(names(), (std::set<std::string>{"folder.csv"}));

    // A folder that is not there: nothing can even begin.
    EXPECT_EQ(replace_file_contents(path("missing/a.csv"), "new"),
              std::optional<std::string>(g_strerror(ENOENT)));
    EXPECT_EQ(names(), (std::set<std::string>{"folder.csv"}));
}

}  // namespace
}  // namespace quillfen
