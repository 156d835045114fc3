/*
 * Checks the arguments of the save_file and print_page commands, makes a name sent by a page
 * usable as a file name, picks the save dialog's filter and starting folder, and writes the chosen
 * file. Argument readers report the first problem they find as an ArgumentError. clean_file_name
 * walks the name one UTF-8 sequence at a time with ICU and carries state in Before.
 * replace_file_contents writes to a hidden temporary file beside the target and renames it over
 * the target only after every byte is written and synced.
 */
#include "file_name.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>

#include "glib_ptr.hpp"

namespace quillfen {
namespace {

// Any key outside taken is rejected by name, the first such key in the object's order being the
// one reported; with an empty list, as print_page passes, any argument at all is an error.
std::optional<ArgumentError> unexpected_argument(const char* command, const nlohmann::json& args,
                                                 std::initializer_list<std::string_view> taken) {
    for (const auto& [key, value] : args.items()) {
        bool known = false;
        for (std::string_view name : taken) known = known || key == name;
        if (!known) return ArgumentError{std::string(command) + ": unknown argument: " + key};
    }
    return std::nullopt;
}

// The message tells a missing argument apart from one that is not a text; a text value is copied
// out.
std::variant<std::string, ArgumentError> required_text(const char* command,
                                                       const nlohmann::json& args,
                                                       const char* name) {
    auto found = args.find(name);
    if (found == args.end())
        return ArgumentError{std::string(command) + ": missing argument: " + name};
    if (!found->is_string())
        return ArgumentError{std::string(command) + ": argument " + name + " must be a text"};
    return found->get<std::string>();
}

bool is_numeric(UChar32 c) {
    switch (u_charType(c)) {
        case U_DECIMAL_DIGIT_NUMBER:  // Nd
        case U_LETTER_NUMBER:         // Nl
        case U_OTHER_NUMBER:          // No
            return true;
        default:
            return false;
    }
}

bool is_combining_mark(UChar32 c) {
    auto type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK;
}

// What the previous character was, for the marks that attach to it.
enum class Before { Other, Letter };

// Space, dot, underscore and hyphen are the only punctuation kept, so slashes and other separators
// become '_'.
bool kept(UChar32 c, Before before) {
    if (c == ' ' || c == '.' || c == '_' || c == '-') return true;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || is_numeric(c)) return true;
    // Not every mark that belongs to a word is Alphabetic: the Devanagari
    // virama that joins क and ष into क्ष is not, nor is an accent written
    // as its own character after its letter. Kept on a letter, they keep
    // names such as लक्ष्मी whole; anywhere else they are replaced.
    return before == Before::Letter && is_combining_mark(c);
}

}  // namespace

// Unknown arguments are checked before the required ones, so {"name": 1, "x": 2} reports x, not
// the type of name.
std::variant<SaveRequest, ArgumentError> read_save_file_args(const nlohmann::json& args) {
    constexpr const char* kCommand = "save_file";
    if (!args.is_object()) return ArgumentError{"save_file: the arguments must be an object"};
    if (auto error = unexpected_argument(kCommand, args, {"name", "contents"})) return *error;
    auto name = required_text(kCommand, args, "name");
    if (auto* error = std::get_if<ArgumentError>(&name)) return *error;
    auto contents = required_text(kCommand, args, "contents");
    if (auto* error = std::get_if<ArgumentError>(&contents)) return *error;
    return SaveRequest{std::move(std::get<std::string>(name)),
                       std::move(std::get<std::string>(contents))};
}

std::optional<ArgumentError> check_print_page_args(const nlohmann::json& args) {
    if (!args.is_object()) return ArgumentError{"print_page: the arguments must be an object"};
    return unexpected_argument("print_page", args, {});
}

// Each UTF-8 sequence is either kept whole or replaced by a single '_': "a/b" becomes "a_b", and
// an ill-formed sequence becomes one '_'.
std::string clean_file_name(std::string_view name) {
    std::string cleaned;
    cleaned.reserve(name.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    int32_t length = static_cast<int32_t>(name.size());
    Before before = Before::Other;
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);  // c < 0 for a sequence that is not UTF-8
        if (c >= 0 && kept(c, before)) {
            cleaned.append(name.substr(start, i - start));
            // Combining marks also count as letters, so a run of marks after a letter is kept,
            // while a mark after a digit, a space or a replaced character becomes '_'.
            bool letter = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || is_combining_mark(c);
            before = letter ? Before::Letter : Before::Other;
        } else {
            cleaned.push_back('_');
            before = Before::Other;
        }
    }
    return cleaned;
}

// ends_with is case-sensitive, so "report.CSV" gets no filter.
std::optional<SaveFilter> save_filter_for(std::string_view cleaned_name) {
    if (cleaned_name.ends_with(".csv")) return SaveFilter{"CSV", "csv"};
    if (cleaned_name.ends_with(".json")) return SaveFilter{"Backup", "json"};
    return std::nullopt;
}

std::optional<std::string> save_start_folder(
    const char* downloads, const char* documents,
    const std::function<bool(const std::string&)>& is_folder) {
    // Downloads is tried before Documents; a null or empty path is skipped without calling
    // is_folder.
    for (const char* folder : {downloads, documents})
        if (folder && *folder && is_folder(folder)) return std::string(folder);
    return std::nullopt;
}

std::optional<std::string> replace_file_contents(const std::string& path,
                                                 std::string_view contents) {
    // The temporary file sits in the target's folder, so the final rename stays within one file
    // system and replaces the target in one step.
    GCharPtr folder(g_path_get_dirname(path.c_str()));
    // Hidden, so that a file manager open on the folder does not flash it.
    GCharPtr temporary(g_build_filename(folder.get(), ".quillfen-save-XXXXXX", nullptr));
    int fd = g_mkstemp_full(temporary.get(), O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return std::string(g_strerror(errno));

    int failure = 0;
    // After a short write the loop goes on from where it stopped, and after EINTR it retries; any
    // other error ends the loop.
    for (size_t written = 0; written < contents.size() && !failure;) {
        ssize_t count = write(fd, contents.data() + written, contents.size() - written);
        if (count >= 0)
            written += static_cast<size_t>(count);
        else if (errno != EINTR)
            failure = errno;
    }
    // fsync runs before the rename, so the new contents are on disk before the name points at
    // them. close is still tried after a failed write, but its error is reported only if nothing
    // failed earlier.
    if (!failure && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && !failure) failure = errno;
    if (!failure && g_rename(temporary.get(), path.c_str()) != 0) failure = errno;
    if (failure) {
        // On any failure the temporary file is removed, the target is left as it was, and the
        // error text is returned; nullopt means success.
        g_unlink(temporary.get());
        return std::string(g_strerror(failure));
    }
    return std::nullopt;
}

}  // namespace quillfen
