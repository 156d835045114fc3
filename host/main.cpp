/*
 * Hands the command line to run_quillfen and returns its exit status.
 */
#include "gui/app.hpp"

int main(int argc, char** argv) { return quillfen::run_quillfen(argc, argv); }
