# libFuzzer targets over the host's input handling: the page address the
# scheme handler resolves, the percent-decoding and content typing behind
# it, and the bridge's command messages. Built only with
# -DQUILLFEN_FUZZ=ON and clang, in a folder of their own (scripts/test and
# scripts/soak run them through host/fuzz/run.sh).
option(QUILLFEN_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(QUILLFEN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLFEN_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)

  # The code under test, instrumented for coverage and checked by the
  # sanitizers; the embedded pages come along so that paths resolve against
  # the real table.
  add_library(quillfen_fuzz_core STATIC
    host/core/bridge_message.cpp
    host/core/content_type.cpp
    host/core/embedded_pages.cpp
    host/core/page_path.cpp
    ${EMBEDDED_SOURCE})
  target_include_directories(quillfen_fuzz_core PUBLIC host/core)
  target_compile_options(quillfen_fuzz_core PUBLIC ${FUZZ_SANITIZERS} -fsanitize=fuzzer-no-link
                                                   -fno-omit-frame-pointer)
  target_link_libraries(quillfen_fuzz_core PUBLIC PkgConfig::BROTLI_DEC nlohmann_json::nlohmann_json)

  foreach(name page_path content_type bridge_message)
    add_executable(fuzz_${name} host/fuzz/${name}_fuzz.cpp)
    target_link_libraries(fuzz_${name} PRIVATE quillfen_fuzz_core)
    target_link_options(fuzz_${name} PRIVATE ${FUZZ_SANITIZERS} -fsanitize=fuzzer)
  endforeach()
  add_custom_target(fuzzers DEPENDS fuzz_page_path fuzz_content_type fuzz_bridge_message)
endif()
