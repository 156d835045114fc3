/*
 * Installs a verified release. installed_package_type names the kind of release needed.
 * place_verified_file writes a file, reads it back, verifies it and renames it into place, and
 * private_update_folder prepares the folder packages wait in. The last three helpers name a kept
 * package, build dpkg's command and word its failure.
 */
#include "update_install.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "glib_ptr.hpp"

namespace quillfen {
namespace {

std::optional<std::string> write_all(int fd, std::span<const uint8_t> bytes) {
    // write may accept only part of the bytes, so the loop goes on with the rest; EINTR retries,
    // and any other error stops with its text.
    for (size_t written = 0; written < bytes.size();) {
        ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
        if (count >= 0)
            written += static_cast<size_t>(count);
        else if (errno != EINTR)
            return std::string(g_strerror(errno));
    }
    // fsync runs before returning, so the rename that follows publishes bytes already on disk.
    if (fsync(fd) != 0) return std::string(g_strerror(errno));
    return std::nullopt;
}

}  // namespace

std::string installed_package_type(const char* appimage, std::string_view executable,
                                   std::string_view dpkg_file_list) {
    if (appimage && *appimage) return "appimage";
    if (executable != kDebExecutable) return "";
    // dpkg's list of the package's files, one path a line.
    for (size_t start = 0; start < dpkg_file_list.size();) {
        // Each line must match exactly, and the last line need not end in "\n".
        size_t end = dpkg_file_list.find('\n', start);
        if (end == std::string_view::npos) end = dpkg_file_list.size();
        if (dpkg_file_list.substr(start, end - start) == kDebExecutable) return "deb";
        start = end + 1;
    }
    return "";
}

std::optional<std::string> place_verified_file(const std::string& target,
                                               std::span<const uint8_t> bytes, mode_t mode,
                                               const VerifyBytes& verify) {
    GCharPtr folder(g_path_get_dirname(target.c_str()));
    GCharPtr temporary(g_build_filename(folder.get(), ".quillfen-update-XXXXXX", nullptr));
    // The file is made beside the target so the later rename stays on one file system; mkstemp
    // fills in the X's and opens the file as 0600.
    int fd = g_mkstemp_full(temporary.get(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return std::string(g_strerror(errno));

    std::optional<std::string> failure = write_all(fd, bytes);
    // close can report a deferred write error, but only the first failure's text is kept.
    if (close(fd) != 0 && !failure) failure = std::string(g_strerror(errno));
    // The final mode is set before the rename, so the target never appears with the temporary
    // 0600.
    if (!failure && g_chmod(temporary.get(), static_cast<int>(mode)) != 0)
        failure = std::string(g_strerror(errno));
    if (!failure) {
        gchar* contents = nullptr;
        gsize length = 0;
        GError* error = nullptr;
        if (!g_file_get_contents(temporary.get(), &contents, &length, &error)) {
            GErrorPtr owned(error);
            failure = std::string(owned->message);
        } else {
            GCharPtr owned(contents);
            failure = verify(std::span(reinterpret_cast<const uint8_t*>(contents), length));
        }
    }
    if (!failure && g_rename(temporary.get(), target.c_str()) != 0)
        failure = std::string(g_strerror(errno));
    // Any failure after the file was made removes it; when mkstemp itself failed there is nothing
    // to remove.
    if (failure) g_unlink(temporary.get());
    return failure;
}

PrivateFolder private_update_folder(const std::string& cache) {
    GCharPtr path(g_build_filename(cache.c_str(), "quillfen", "updates", nullptr));
    PrivateFolder folder{path.get(), ""};
    if (g_mkdir_with_parents(folder.path.c_str(), 0700) != 0) {
        folder.error = g_strerror(errno);
        return folder;
    }
    // An older folder keeps whatever mode it had: make it ours alone again,
    // and refuse one that is a link or belongs to someone else.
    struct stat info {};
    // lstat, not stat, is used so that a symbolic link at the path is seen as a link and refused
    // rather than followed.
    if (lstat(folder.path.c_str(), &info) != 0) {
        folder.error = g_strerror(errno);
    } else if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        folder.error = "the update folder " + folder.path + " is not this user's own folder";
    } else if ((info.st_mode & 07777) != 0700 && chmod(folder.path.c_str(), 0700) != 0) {
        folder.error = g_strerror(errno);
    }
    return folder;
}

std::string kept_package_name(std::string_view version) {
    // For example, "1.4.0" gives "quillfen_1.4.0_amd64.deb".
    return "quillfen_" + std::string(version) + "_amd64.deb";
}

std::vector<std::string> deb_install_command(const std::string& package_path) {
    return {"pkexec", "dpkg", "-i", package_path};
}

std::string deb_install_failure(int exit_status, std::string_view error_output) {
    // pkexec's own statuses: the password prompt was dismissed, or refused.
    if (exit_status == 126) return "the administrator's password was not given.";
    if (exit_status == 127) return "the system did not allow the package to be installed.";
    // Trailing whitespace is removed, so "dpkg: error\n" becomes "dpkg: error"; output that is all
    // blank falls back to the status text.
    std::string text(error_output);
    while (!text.empty() && g_ascii_isspace(text.back())) text.pop_back();
    if (text.empty()) return "dpkg ended with status " + std::to_string(exit_status) + ".";
    return text;
}

}  // namespace quillfen
