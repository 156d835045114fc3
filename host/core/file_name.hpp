#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What save_file needs besides its dialog: the arguments a page sends, the
// name it suggests made safe, the filter and the folder the dialog starts
// in, and the write of the chosen file.
namespace quillfen {

// A save_file call whose arguments are both texts.
struct SaveRequest {
    std::string name;
    std::string contents;
};

// Why a call's arguments were turned away; the page's promise rejects with it.
struct ArgumentError {
    std::string text;
};

// `args` is the call's arguments object. Both commands refuse an argument
// they do not take, so that a misspelt key fails loudly instead of being
// ignored.
std::variant<SaveRequest, ArgumentError> read_save_file_args(const nlohmann::json& args);
std::optional<ArgumentError> check_print_page_args(const nlohmann::json& args);

// The suggested name made safe to offer: every character that is not a
// letter of any script (with the marks written on it), a number, a space,
// ".", "_" or "-" becomes "_", one for one, so a page can never suggest a
// folder ("/"), a control character or a name a desktop's file system
// refuses. A byte sequence that is not UTF-8 counts as one character and
// becomes one "_".
std::string clean_file_name(std::string_view name);

// The one filter the dialog offers for a cleaned name, if any.
struct SaveFilter {
    std::string name;       // what the dialog shows: "CSV"
    std::string extension;  // without the dot: "csv"
};

// Chosen by the name's ending, case-sensitively: ".csv" gets "CSV", ".json"
// (a backup) gets "Backup", anything else no filter.
std::optional<SaveFilter> save_filter_for(std::string_view cleaned_name);

// The folder the dialog starts in: Downloads, else Documents, else nothing
// (the dialog's own default). A folder counts only when it is known (not
// null or empty) and `is_folder` says it is there.
std::optional<std::string> save_start_folder(
    const char* downloads, const char* documents,
    const std::function<bool(const std::string&)>& is_folder);

// Writes the whole of `contents` to `path`, creating the file or replacing
// it. The bytes go to a new file in the same folder, which is renamed over
// the target only once all of them are on disk: a failed write leaves the
// old file as it was, never half a new one, and no file of its own behind.
// Returns the system's description of a failure.
std::optional<std::string> replace_file_contents(const std::string& path,
                                                 std::string_view contents);

}  // namespace quillfen
