// The built-in variable table: every name in its fixed order (the ids are positions).
#include <gtest/gtest.h>

#include <sstream>

#include "builtins.h"
#include "script/variables.h"

namespace {

// The names are checked position by position because a variable's id is its index, so inserting,
// removing or swapping one entry shifts every later id and fails here with that index.
TEST(BuiltinVariables, AllNamesInTableOrder) {
  // Fills the table before any lookup, since Count, Get and Find below read only what this
  // registers.
  kv::RegisterBuiltins();
  // The two non-numbered argument names come first, at ids 0 and 1.
  std::vector<std::string> expected = {"argument_relative", "argument"};
  // Then argument0 through argument15 take ids 2 to 17, 18 entries in all so far.
  for (int i = 0; i < 16; ++i) expected.push_back("argument" + std::to_string(i));
  // The rest are split on whitespace, so each word is one name and the word order in the string is
  // the id order from 18 on.
  std::istringstream rest(
      "room room_first room_last transition_kind transition_steps score lives health game_id "
      "working_directory temp_directory program_directory instance_count instance_id room_width "
      "room_height room_caption room_speed room_persistent background_color background_showcolor "
      "background_visible background_foreground background_index background_x background_y "
      "background_width background_height background_htiled background_vtiled background_xscale "
      "background_yscale background_hspeed background_vspeed background_blend background_alpha "
      "view_enabled view_current view_visible view_xview view_yview view_wview view_hview "
      "view_xport view_yport view_wport view_hport view_angle view_hborder view_vborder "
      "view_hspeed view_vspeed view_object mouse_x mouse_y mouse_button mouse_lastbutton "
      "keyboard_key keyboard_lastkey keyboard_lastchar keyboard_string cursor_sprite show_score "
      "show_lives show_health caption_score caption_lives caption_health fps current_time "
      "current_year current_month current_day current_weekday current_hour current_minute "
      "current_second event_type event_number event_object event_action secure_mode debug_mode "
      "error_occurred error_last korvane_version x y xprevious yprevious xstart ystart hspeed "
      "vspeed direction speed friction gravity gravity_direction object_index id alarm solid "
      "visible persistent depth bbox_left bbox_right bbox_top bbox_bottom sprite_index "
      "image_index image_single image_number sprite_width sprite_height sprite_xoffset "
      "sprite_yoffset image_xscale image_yscale image_angle image_alpha image_blend image_speed "
      "mask_index path_index path_position path_positionprevious path_speed path_scale "
      "path_orientation path_endaction timeline_index timeline_position timeline_speed "
      "timeline_running timeline_loop");
  for (std::string n; rest >> n;) expected.push_back(n);
  // Checks the expected list itself first: 18 argument entries plus the 137 words of the string
  // make 155, so a lost or doubled space shows here and not as a shifted mismatch.
  ASSERT_EQ(expected.size(), 155u);
  ASSERT_EQ(kv::BuiltinVariableTable::Count(), 155);
  // Streaming the index into the failure names the first position where the table and the list
  // part.
  for (int i = 0; i < 155; ++i) EXPECT_EQ(kv::BuiltinVariableTable::Get(i).name, expected[i]) << i;
  // Read-only ones have no setter.
  for (const char* ro : {"fps", "id", "room_first", "instance_count", "bbox_left", "image_number"})
    EXPECT_EQ(kv::BuiltinVariableTable::Get(kv::BuiltinVariableTable::Find(ro)).set, nullptr) << ro;
}

}  // namespace
