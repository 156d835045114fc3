#pragma once

#include <webkit2/webkit2.h>

namespace quillfen {

// Serves the embedded web folder under pages://localhost and marks the scheme
// secure, so the pages get crypto.subtle and IndexedDB.
void register_pages_scheme(WebKitWebContext* context);

}  // namespace quillfen
