#pragma once

#include "bridge.hpp"

namespace quillfen {

// Puts the pages' two commands into the bridge's table: save_file (a native
// Save dialog, then the write, on a background task) and print_page (the
// web view's print dialog for the page). The commands use the bridge's web
// view, so the bridge must outlive every call.
void add_page_commands(Bridge& bridge);

}  // namespace quillfen
