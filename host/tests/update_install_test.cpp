/*
 * Tests the update installer's file handling and package logic, each fixture test in a fresh
 * temporary folder. place_verified_file must hand the bytes that reached the disk to a
 * verification callback. The target changes, with the requested mode, only when that callback
 * returns no error, and no second entry is left in the folder either way. Other tests cover the
 * private update folder under a cache directory, telling an AppImage install from a deb one, and
 * the pkexec dpkg command with its error texts.
 */
#include "update_install.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "glib_ptr.hpp"

namespace quillfen {
namespace {

// Returns "(missing)" rather than an empty string when the file cannot be read, so a vanished
// target fails the comparison with a visible value.
std::string read_text(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return "(missing)";
    GCharPtr owned(contents);
    return std::string(contents, length);
}

// Counts the names in the folder, so a temporary file left beside the target raises the count
// above one; a folder that cannot be opened counts zero.
int entries_in(const std::string& folder) {
    GLibPtr<GDir, g_dir_close> dir(g_dir_open(folder.c_str(), 0, nullptr));
    int count = 0;
    while (dir && g_dir_read_name(dir.get())) ++count;
    return count;
}

// Views the text's bytes as uint8_t without copying; the span is valid only while the text it
// points into lives.
std::span<const uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class UpdateFiles : public ::testing::Test {
 protected:
    std::string folder;
    void SetUp() override {
        // g_dir_make_tmp fills in the XXXXXX and creates the folder, so each test starts with its
        // own empty directory.
        GCharPtr made(g_dir_make_tmp("quillfen-install-XXXXXX", nullptr));
        folder = made.get();
    }
    void TearDown() override {
        // Removes the folder and anything left in it through the shell; the single quotes keep the
        // path one argument.
        g_spawn_command_line_sync(("rm -rf '" + folder + "'").c_str(), nullptr, nullptr, nullptr,
                                  nullptr);
    }
    std::string at(const char* name) const { return folder + "/" + name; }
};

TEST_F(UpdateFiles, AVerifiedReleaseReplacesTheExecutableWholeWithItsMode) {
    std::string target = at("Quillfen.AppImage");
    ASSERT_TRUE(g_file_set_contents(target.c_str(), "old", -1, nullptr));
    std::string seen;
    auto failure = place_verified_file(target, bytes("new release"), 0755,
                                       [&](std::span<const uint8_t> on_disk) {
                                           seen.assign(on_disk.begin(), on_disk.end());
                                           return std::optional<std::string>();
                                       });
    // The streamed *failure is evaluated only when the expectation fails, that is, when failure
    // holds a text.
    EXPECT_FALSE(failure) << *failure;
    EXPECT_EQ(seen, "new release");  // judged from what reached the disk
    EXPECT_EQ(read_text(target), "new release");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits that stat puts in st_mode.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // One entry means the release went in under the target's own name with nothing left beside it.
    EXPECT_EQ(entries_in(folder), 1);
}

TEST_F(UpdateFiles, ARefusedOrUnwritableReleaseLeavesTheOldFileAndNoTemporaryOne) {
    std::string target = at("Quillfen.AppImage");
    ASSERT_TRUE(g_file_set_contents(target.c_str(), "old", -1, nullptr));
    auto failure = place_verified_file(target, bytes("tampered"), 0755, [](auto) {
        return std::optional<std::string>("the signature does not match the file");
    });
    EXPECT_EQ(failure, "the signature does not match the file");
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(entries_in(folder), 1);

    // The parent folder does not exist, so the write fails and an error comes back even though the
    // callback accepts anything.
    EXPECT_TRUE(place_verified_file(at("gone/Quillfen.AppImage"), bytes("x"), 0755,
                                    [](auto) { return std::optional<std::string>(); }));
}

TEST_F(UpdateFiles, TheUpdateFolderIsMadePrivateAndMustBeThisUsersOwn) {
    std::string cache = at("cache");
    PrivateFolder made = private_update_folder(cache);
    // An empty error text is how success shows here, with the created path in path.
    EXPECT_EQ(made.error, "");
    EXPECT_EQ(made.path, cache + "/quillfen/updates");
    struct stat info {};
    ASSERT_EQ(stat(made.path.c_str(), &info), 0);
    // The folder is quillfen/updates below the given cache directory, with access for the owner
    // only.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Left open by something else: closed again.
    ASSERT_EQ(g_chmod(made.path.c_str(), 0777), 0);
    // A second call on an existing folder with wider permissions still succeeds and narrows them
    // back to 0700.
    EXPECT_EQ(private_update_folder(cache).error, "");
    ASSERT_EQ(stat(made.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // A link planted in its place is not followed.
    std::string other = at("other");
    ASSERT_EQ(g_mkdir_with_parents((other + "/quillfen").c_str(), 0700), 0);
    // Here updates is a symbolic link to a real directory, and the call must report an error
    // instead of using the directory it points to.
    ASSERT_EQ(symlink(at("elsewhere").c_str(), (other + "/quillfen/updates").c_str()), 0);
    ASSERT_EQ(g_mkdir(at("elsewhere").c_str(), 0755), 0);
    EXPECT_NE(private_update_folder(other).error, "");
}

// A non-empty appimage argument gives appimage whatever the executable is. Otherwise deb needs
// kDebExecutable as the executable and a file list that names it; an empty list, a list with only
// a longer similar name, or a build-tree executable gives an empty type.
TEST(UpdateInstall, ThePackageTypeComesFromTheAppImageRuntimeOrDpkgsOwnList) {
    const std::string listed = "/.\n/usr\n/usr/bin\n/usr/bin/quillfen\n/usr/share/doc/quillfen\n";
    struct Case {
        const char* appimage;
        const char* executable;
        std::string list;
        const char* type;
    } const cases[] = {
        {"/home/u/Quillfen.AppImage", "/tmp/.mount_x/usr/bin/quillfen", "", "appimage"},
        {"/home/u/Quillfen.AppImage", kDebExecutable, listed, "appimage"},
        {"", kDebExecutable, listed, "deb"},
        {nullptr, kDebExecutable, listed, "deb"},
        {nullptr, kDebExecutable, "", ""},
        {nullptr, kDebExecutable, "/usr/bin/quillfen-server\n", ""},
        {nullptr, "/work/build/quillfen", listed, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(installed_package_type(c.appimage, c.executable, c.list), c.type) << c.executable;
}

// Status 126 reads as the password not being given. Otherwise the error output, trimmed of
// surrounding whitespace, is the message; when nothing remains, the status number is reported
// instead.
TEST(UpdateInstall, TheDebIsInstalledThroughPkexecAndItsFailuresReadAsText) {
    EXPECT_EQ(kept_package_name("1.2.0"), "quillfen_1.2.0_amd64.deb");
    EXPECT_EQ(deb_install_command("/c/quillfen_1.2.0_amd64.deb"),
              (std::vector<std::string>{"pkexec", "dpkg", "-i", "/c/quillfen_1.2.0_amd64.deb"}));
    EXPECT_EQ(deb_install_failure(126, ""), "the administrator's password was not given.");
    EXPECT_EQ(deb_install_failure(1, "dpkg: error processing archive\n"),
              "dpkg: error processing archive");
    EXPECT_EQ(deb_install_failure(2, " \n"), "dpkg ended with status 2.");
}

}  // namespace
}  // namespace quillfen
