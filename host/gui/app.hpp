#pragma once

namespace quillfen {

// Runs Quillfen: returns the exit status once the window has closed.
int run_quillfen(int argc, char** argv);

}  // namespace quillfen
