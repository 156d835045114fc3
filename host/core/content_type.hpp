#pragma once

#include <string>
#include <string_view>

namespace quillfen {

// The content type of an embedded file: a known binary signature wins, then the
// lower-cased extension of the path.
std::string content_type_for(std::string_view path, std::string_view bytes);

std::string content_type_by_signature(std::string_view bytes);  // "" when none matches
std::string content_type_by_extension(std::string_view path);

}  // namespace quillfen
