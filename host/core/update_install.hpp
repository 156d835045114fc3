#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Putting a verified release in place: where it goes, how it is written so
// that a failure leaves the installed program whole, and how a Debian
// package is handed to the system.
namespace quillfen {

inline constexpr const char* kDebExecutable = "/usr/bin/quillfen";

// How this copy of the program was installed, which names the release file
// it needs: "appimage" when the AppImage runtime set APPIMAGE, "deb" when it
// runs as the packaged executable that dpkg lists, else "" (a build run from
// its folder, which cannot update itself).
std::string installed_package_type(const char* appimage, std::string_view executable,
                                   std::string_view dpkg_file_list);

// Checks bytes read back from disk; returns why they are refused.
using VerifyBytes = std::function<std::optional<std::string>(std::span<const uint8_t>)>;

// Writes `bytes` to a new file in the folder of `target` with `mode`, reads
// that file back and has `verify` judge what is really on disk, and only
// then renames it over `target`, so `target` is always either the old file
// or the whole verified new one. Returns the system's text of a failure.
std::optional<std::string> place_verified_file(const std::string& target,
                                               std::span<const uint8_t> bytes, mode_t mode,
                                               const VerifyBytes& verify);

// The folder downloaded packages are kept in until dpkg installs them:
// `cache`/quillfen/updates, made (or made again) private to this user, so
// no other account can swap the file between its check and its install.
struct PrivateFolder {
    std::string path;
    std::string error;  // empty when the folder is ready
};
PrivateFolder private_update_folder(const std::string& cache);

// The file name a package is kept under, from the offered version; the
// version has been checked as a semantic version, which holds no "/".
std::string kept_package_name(std::string_view version);

// What installs a kept package: dpkg through pkexec, which asks for the
// administrator's password the system's way.
std::vector<std::string> deb_install_command(const std::string& package_path);

// The Update failed text for pkexec's and dpkg's exit statuses and what
// they wrote to standard error.
std::string deb_install_failure(int exit_status, std::string_view error_output);

}  // namespace quillfen
