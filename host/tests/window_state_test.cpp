#include "window_state.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

namespace quillfen {
namespace {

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
    SavedWindow moved = record_move(saved, 70, 80, false);
    EXPECT_EQ(moved.x, 70);
    EXPECT_EQ(moved.prev_x, 50);
    EXPECT_EQ(moved.prev_y, 60);
    EXPECT_EQ(record_move(saved, 70, 80, true), saved);
}

TEST(WindowState, PositionsOffEveryMonitorAreNotApplied) {
    std::vector<Rectangle> monitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    SavedWindow on_second{800, 600, 2000, 100};
    SavedWindow overlapping_edge{800, 600, -700, 100};
    SavedWindow gone{800, 600, 4000, 100};
    EXPECT_TRUE(position_is_on_a_monitor(on_second, monitors));
    EXPECT_TRUE(position_is_on_a_monitor(overlapping_edge, monitors));
    EXPECT_FALSE(position_is_on_a_monitor(gone, monitors));
    EXPECT_FALSE(position_is_on_a_monitor(on_second, {}));
}

TEST(WindowState, FileRoundTripCreatesTheFolderAndToleratesAMissingFile) {
    char* folder = g_dir_make_tmp("quillfen-state-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    std::string path = std::string(folder) + "/deep/er/.window-state.json";
    EXPECT_TRUE(read_window_state_file(path).empty());

    WindowStateTable table{{"main", SavedWindow{1100, 760, 1, 2, 3, 4, false, true, true, false}}};
    ASSERT_TRUE(write_window_state_file(path, table));
    EXPECT_EQ(read_window_state_file(path), table);

    g_remove(path.c_str());
    g_rmdir((std::string(folder) + "/deep/er").c_str());
    g_rmdir((std::string(folder) + "/deep").c_str());
    g_rmdir(folder);
    g_free(folder);
}

}  // namespace
}  // namespace quillfen
