#pragma once

// Fixed facts about the program, compiled in. The identifier names the
// single-instance bus name and the per-user configuration and data folders.
namespace quillfen {

inline constexpr const char* kProductName = "Quillfen";
inline constexpr const char* kExecutableName = "quillfen";
inline constexpr const char* kVersion = "1.1.1";
inline constexpr const char* kDescription = "Quillfen by Korvane";
inline constexpr const char* kAppId = "com.korvane.Quillfen";
inline constexpr const char* kPagesOrigin = "pages://localhost";
inline constexpr const char* kStartUrl = "pages://localhost/index.html";
inline constexpr const char* kMainWindowLabel = "main";

inline constexpr int kInitialWidth = 1100;
inline constexpr int kInitialHeight = 760;
inline constexpr int kMinimumWidth = 360;
inline constexpr int kMinimumHeight = 560;

}  // namespace quillfen
