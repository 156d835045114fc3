/*
 * Exercises the window-state helpers through literal inputs and hand-traced results. The tests
 * cover parsing and serialising the JSON table of saved windows, folding a live observation of a
 * window into its saved record, and recording moves. They also cover fitting a saved record onto
 * the current monitors, and reading and writing the table file. Each case carries a label, so a
 * changed rule shows up as one named failure.
 */
#include "window_state.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "glib_ptr.hpp"

namespace quillfen {
namespace {

// The exact text serialize_window_state must produce: two-space indentation, one object per window
// name, and the ten fields in this order, so any change to order or spacing breaks the round trip
// below.
const char* kStoredMain = R"({
  "main": {
    "width": 1200,
    "height": 800,
    "x": 40,
    "y": -20,
    "prev_x": 10,
    "prev_y": 12,
    "maximized": true,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

TEST(WindowState, WritesFieldsInTheirFixedOrderAndReadsThemBack) {
    WindowStateTable table = parse_window_state(kStoredMain);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table["main"], (SavedWindow{1200, 800, 40, -20, 10, 12, true, true, true, false}));
    EXPECT_EQ(serialize_window_state(table), kStoredMain);
}

TEST(WindowState, AnythingButAValidTableReadsAsEmpty) {
    // Each entry fails a different check: empty or truncated text, a non-object top level, a
    // window that is not an object, missing fields, a negative width, an x of 3000000000 beyond a
    // 32-bit int, and a flag given as a string; every one must give an empty table.
    const char* broken[] = {
        "",
        "{",
        "[]",
        "null",
        R"({"main": 5})",
        R"({"main": {"width": 10}})",
        R"({"main": {"width": -1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
            "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
        R"({"main": {"width": 1, "height": 1, "x": 3000000000, "y": 0, "prev_x": 0, "prev_y": 0,
            "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
        R"({"main": {"width": 1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
            "maximized": "yes", "visible": true, "decorated": true, "fullscreen": false}})",
    };
    for (const char* text : broken) EXPECT_TRUE(parse_window_state(text).empty()) << text;
}

TEST(WindowState, MaximisedOrMinimisedWindowsKeepTheRememberedPlacement) {
    SavedWindow before{900, 600, 50, 60, 0, 0, false, true, true, false};
    // A maximised or minimised window keeps the size and position saved before, with only the
    // maximised flag following the observation; a zero width keeps the old size but takes the new
    // position, and full-screen takes the observed size.
    struct Case {
        const char* what;
        WindowObservation now;
        SavedWindow expected;
    } cases[] = {
        {"normal",
         {false, false, false, true, true, 1000, 700, 5, 6},
         {1000, 700, 5, 6, 0, 0, false, true, true, false}},
        {"maximised",
         {true, false, false, true, true, 1920, 1080, 0, 0},
         {900, 600, 50, 60, 0, 0, true, true, true, false}},
        {"minimised",
         {false, true, false, true, true, 1000, 700, -32000, -32000},
         {900, 600, 50, 60, 0, 0, false, true, true, false}},
        {"zero size",
         {false, false, false, false, true, 0, 700, 7, 8},
         {900, 600, 7, 8, 0, 0, false, true, false, false}},
        {"full-screen",
         {false, false, true, true, true, 1920, 1080, 0, 0},
         {1920, 1080, 0, 0, 0, 0, false, true, true, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(update_saved_window(before, c.now), c.expected) << c.what;
}

TEST(WindowState, MovesShiftThePreviousPositionUnlessMinimised) {
    SavedWindow saved{900, 600, 50, 60, 1, 2, false, true, true, false};
    // prev_x and prev_y take the position held before the move, here 50,60 replacing 1,2; with the
    // minimised flag set the record comes back unchanged.
    SavedWindow moved = record_move(saved, 70, 80, false);
    EXPECT_EQ(moved.x, 70);
    EXPECT_EQ(moved.prev_x, 50);
    EXPECT_EQ(moved.prev_y, 60);
    EXPECT_EQ(record_move(saved, 70, 80, true), saved);
}

TEST(WindowState, SavedPlacementsAreFittedToTheMonitorTheTitleBarLandsOn) {
    // A primary monitor with a 40 px panel at the bottom, and a second one to its right.
    std::vector<Rectangle> work_areas{{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
    // Traced from the cases: a minimum of 360x560, a default of 1100x760, and 32 px kept below the
    // window, so a huge window is capped at 1920x(1040−32)=1008 and one at y 900 with height 600
    // moves up to 1040−600−32=408.
    WindowLimits limits{{360, 560}, {1100, 760}, 32};
    constexpr uint32_t kWrapped = 4294967295u;  // what -1 became in an older file
    struct Case {
        const char* what;
        SavedWindow saved;
        WindowPlacement expected;
    } cases[] = {
        {"fits as saved", {1000, 700, 100, 50}, {1000, 700, false, 100, 50}},
        {"on the second monitor", {800, 600, 2000, 100}, {800, 600, false, 2000, 100}},
        {"enough title bar on screen: moved fully in",
         {800, 600, -600, 100},
         {800, 600, false, 0, 100}},
        {"only 100 px of title bar on screen", {800, 600, -700, 100}, {800, 600}},
        {"one pixel row of title bar on screen", {800, 600, 100, 1039}, {800, 600}},
        {"title bar above the screen", {800, 600, 100, -20}, {800, 600}},
        {"bottom below the panel: moved up", {800, 600, 100, 900}, {800, 600, false, 100, 408}},
        {"monitor unplugged since", {800, 600, 4000, 100}, {800, 600}},
        {"huge size", {100000, 100000, 0, 0}, {1920, 1008, false, 0, 0}},
        {"wrapped size", {kWrapped, kWrapped, 10, 10}, {1920, 1008, false, 0, 0}},
        {"far-off position", {800, 600, INT32_MIN, INT32_MAX}, {800, 600}},
        {"below the minimum", {100, 100, 10, 10}, {360, 560, false, 10, 10}},
        {"no size saved", {0, 0, 10, 10}, {1100, 760, false, 10, 10}},
        {"huge on the second monitor", {100000, 100000, 2000, 0}, {1280, 992, false, 1920, 0}},
    };
    // Entries giving only a size expect a centred placement, and a centred placement's x and y are
    // not compared.
    auto same = [](const WindowPlacement& a, const WindowPlacement& b) {
        return a.width == b.width && a.height == b.height && a.centred == b.centred &&
               (a.centred || (a.x == b.x && a.y == b.y));
    };
    for (const Case& c : cases) {
        WindowPlacement placed = place_saved_window(c.saved, work_areas, limits);
        EXPECT_TRUE(same(placed, c.expected))
            << c.what << ": " << placed.width << "x" << placed.height
            << (placed.centred ? " centred" : " at ") << placed.x << "," << placed.y;
    }

    // With no work areas known, the saved 800x600 is dropped and the 1100x760 default is centred.
    WindowPlacement nowhere = place_saved_window({800, 600, 0, 0}, {}, limits);
    EXPECT_TRUE(same(nowhere, {1100, 760})) << "no monitor known";
}

TEST(WindowState, FileRoundTripCreatesTheFolderAndToleratesAMissingFile) {
    // g_dir_make_tmp replaces XXXXXX with a unique suffix; the file sits two folders below it that
    // do not yet exist, so the write must create them, and before the write the missing file reads
    // as an empty table.
    GCharPtr made(g_dir_make_tmp("quillfen-state-XXXXXX", nullptr));
    ASSERT_NE(made, nullptr);
    std::string folder = made.get();
    std::string path = folder + "/deep/er/.window-state.json";
    EXPECT_TRUE(read_window_state_file(path).empty());

    WindowStateTable table{{"main", SavedWindow{1100, 760, 1, 2, 3, 4, false, true, true, false}}};
    ASSERT_TRUE(write_window_state_file(path, table));
    EXPECT_EQ(read_window_state_file(path), table);

    // Removed innermost first, since g_rmdir only removes empty folders.
    g_remove(path.c_str());
    g_rmdir((folder + "/deep/er").c_str());
    g_rmdir((folder + "/deep").c_str());
    g_rmdir(folder.c_str());
}

}  // namespace
}  // namespace quillfen
