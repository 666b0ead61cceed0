// Pads through SDL's virtual joysticks: numbering and hot-plug, the standard layout, plain
// joysticks, the mapping database, headless runs, and the key mapper.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/event_pump.h"
#include "platform/joystick.h"
#include "platform/message_box.h"
#include "runtime/pad_keys.h"

namespace {

using kv::platform::JoystickCaps;
using kv::platform::JoystickPosition;

// A device as another program would plug it in: an SDL virtual joystick.
struct Device {
  // The device index can shift as other devices detach; the instance id stays with the device.
  int index = -1;
  SDL_JoystickID id = -1;
  SDL_Joystick* handle = nullptr;
  explicit Device(const char* name, bool standard, int axes = 6, int buttons = 15, int hats = 0,
                  Uint16 vendor = 0, Uint16 product = 0) {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = standard ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
    d.naxes = Uint16(axes);
    d.nbuttons = Uint16(buttons);
    d.nhats = Uint16(hats);
    if (standard) {
      // Only the standard type sets masks with every button and axis present; for example, 15
      // buttons give (1 << 15) - 1.
      d.button_mask = (1u << buttons) - 1;
      d.axis_mask = (1u << axes) - 1;
    }
    d.name = name;
    d.vendor_id = vendor;
    d.product_id = product;
    // The attach call returns the device index, and the instance id is read from it at once.
    index = SDL_JoystickAttachVirtualEx(&d);
    id = SDL_JoystickGetDeviceInstanceID(index);
    handle = SDL_JoystickOpen(index);  // to set its values
  }
  // Safe to call twice: the null handle marks a device already unplugged, and the destructor calls
  // this again. The current index is found by instance id because it may have shifted.
  void Unplug() {
    if (!handle) return;
    SDL_JoystickClose(handle);
    handle = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
  ~Device() { Unplug(); }
};

class Pads : public ::testing::Test {
 protected:
  // Both settings are global and another test turns them off, so each test sets them again so that
  // UpdatePads sees SDL's devices.
  void SetUp() override {
    kv::platform::SetHeadless(false);
    kv::platform::ReadRealPads(true);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override {
    // The joysticks are closed before the subsystem is shut down.
    kv::platform::CloseJoysticks();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  // "-" marks an empty slot.
  static std::string Name(int slot) {
    JoystickCaps caps;
    return kv::platform::QueryJoystickCaps(slot, &caps) ? caps.name : "-";
  }
};

TEST_F(Pads, PluggedPadsKeepTheirNumbers) {
  Device a("Pad A", true);
  kv::platform::UpdatePads();
  EXPECT_EQ(Name(0), "Pad A");
  EXPECT_EQ(Name(1), "-");
  {
    Device b("Pad B", true);
    kv::platform::UpdatePads();
    EXPECT_EQ(Name(1), "Pad B");
    a.Unplug();
    kv::platform::UpdatePads();
    EXPECT_EQ(Name(0), "-");
    EXPECT_EQ(Name(1), "Pad B");  // the other pad keeps its number
    Device c("Pad C", true);
    kv::platform::UpdatePads();
    // A newly plugged pad takes the lowest free slot, here 0.
    EXPECT_EQ(Name(0), "Pad C");  // a new pad takes the free one
    EXPECT_EQ(Name(1), "Pad B");
  }
  // Leaving the block destroyed b and c, and the destructors unplugged both.
  kv::platform::UpdatePads();
  EXPECT_EQ(Name(0), "-");
  EXPECT_EQ(Name(1), "-");
}

TEST_F(Pads, StandardPadsShowOneLayout) {
  Device pad("Pad", true);
  kv::platform::UpdatePads();
  SDL_JoystickSetVirtualAxis(pad.handle, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  SDL_JoystickSetVirtualAxis(pad.handle, SDL_CONTROLLER_AXIS_LEFTY, 32767);
  SDL_JoystickSetVirtualAxis(pad.handle, SDL_CONTROLLER_AXIS_RIGHTX, 1000);
  SDL_JoystickSetVirtualAxis(pad.handle, SDL_CONTROLLER_AXIS_RIGHTY, -1000);
  SDL_JoystickSetVirtualAxis(pad.handle, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);   // released
  SDL_JoystickSetVirtualAxis(pad.handle, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);   // pulled
  SDL_JoystickSetVirtualButton(pad.handle, SDL_CONTROLLER_BUTTON_B, 1);
  SDL_JoystickSetVirtualButton(pad.handle, SDL_CONTROLLER_BUTTON_START, 1);
  SDL_JoystickSetVirtualButton(pad.handle, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
  SDL_JoystickSetVirtualButton(pad.handle, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  kv::platform::UpdatePads();
  JoystickCaps caps;
  JoystickPosition pos;
  ASSERT_TRUE(kv::platform::QueryJoystickCaps(0, &caps));
  ASSERT_TRUE(kv::platform::QueryJoystickPosition(0, &pos));
  // The standard layout reports 5 axes and 11 buttons, whatever the device declared (6 axes, 15
  // buttons).
  EXPECT_EQ(caps.axes, 5);
  EXPECT_EQ(caps.buttons, 11);
  EXPECT_TRUE(caps.has_pov);
  // SDL's -32768..32767 maps onto 0..65535: 1000 becomes 33768 and -1000 becomes 31768.
  EXPECT_EQ(pos.axis[0], 0u);          // left stick x
  EXPECT_EQ(pos.axis[1], 65535u);      // left stick y
  EXPECT_EQ(pos.axis[2], 0u);          // right trigger pulls z down
  EXPECT_EQ(pos.axis[3], 31768u);      // right stick y
  EXPECT_EQ(pos.axis[4], 33768u);      // right stick x
  EXPECT_EQ(pos.buttons, (1u << 1) | (1u << 7));  // B is button 2, start button 8
  // Down plus left is reported as the single direction 22500.
  EXPECT_EQ(pos.pov, 22500u);          // down and left
  kv::platform::PadControls c;
  ASSERT_TRUE(kv::platform::QueryPadControls(0, &c));
  EXPECT_TRUE(c.buttons[SDL_CONTROLLER_BUTTON_B]);
  EXPECT_EQ(c.axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT], 32767);
  // The state is read once a step: a change shows after the next update.
  SDL_JoystickSetVirtualButton(pad.handle, SDL_CONTROLLER_BUTTON_B, 0);
  // Before UpdatePads, the query still shows B held.
  ASSERT_TRUE(kv::platform::QueryJoystickPosition(0, &pos));
  EXPECT_EQ(pos.buttons & 2u, 2u);
  kv::platform::UpdatePads();
  ASSERT_TRUE(kv::platform::QueryJoystickPosition(0, &pos));
  EXPECT_EQ(pos.buttons & 2u, 0u);
}

TEST_F(Pads, OtherJoysticksAreShownAsTheyAre) {
  // A plain joystick with 3 axes, 4 buttons and 1 hat.
  Device stick("Flight Stick", false, 3, 4, 1);
  SDL_JoystickSetVirtualAxis(stick.handle, 2, 32767);
  SDL_JoystickSetVirtualButton(stick.handle, 3, 1);
  SDL_JoystickSetVirtualHat(stick.handle, 0, SDL_HAT_RIGHTUP);
  kv::platform::UpdatePads();
  JoystickCaps caps;
  JoystickPosition pos;
  ASSERT_TRUE(kv::platform::QueryJoystickCaps(0, &caps));
  ASSERT_TRUE(kv::platform::QueryJoystickPosition(0, &pos));
  EXPECT_EQ(caps.name, "Flight Stick");
  EXPECT_EQ(caps.axes, 3);
  EXPECT_EQ(caps.buttons, 4);
  EXPECT_EQ(pos.axis[2], 65535u);
  EXPECT_EQ(pos.axis[3], 32767u);  // an axis it lacks is centred
  // Button index 3 sets bit 3, giving 8.
  EXPECT_EQ(pos.buttons, 8u);
  EXPECT_EQ(pos.pov, 4500u);
  kv::platform::PadControls c;
  // A plain joystick has no standard controls to report.
  EXPECT_FALSE(kv::platform::QueryPadControls(0, &c));
}

TEST_F(Pads, TheMappingDatabaseMakesAJoystickAStandardPad) {
  // A joystick SDL does not know, then a mapping for its GUID from a file.
  {
    Device stick("Odd Pad", false, 2, 4, 0, 0x1234, 0x5678);
    char guid[64];
    // The GUID is read from the attached device; the mapping line and a comment line are then
    // written for it.
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(stick.index), guid, sizeof guid);
    const std::string file = std::filesystem::temp_directory_path() / "kvtest_pad_mappings.txt";
    std::ofstream(file) << "# mappings\n" << guid << ",Odd Pad,a:b3,b:b2,leftx:a1,lefty:a0,platform:Linux,\n";
    stick.Unplug();
    // The return value is the number of mappings added; a missing file gives -1.
    EXPECT_EQ(kv::platform::AddPadMappings(file), 1);
    EXPECT_EQ(kv::platform::AddPadMappings(file + ".missing"), -1);
    std::remove(file.c_str());
  }
  // Plugged again with the same description, the device now gets the mapping.
  Device stick("Odd Pad", false, 2, 4, 0, 0x1234, 0x5678);
  SDL_JoystickSetVirtualButton(stick.handle, 3, 1);        // mapped to A
  SDL_JoystickSetVirtualAxis(stick.handle, 1, -32768);     // mapped to the left stick's x
  kv::platform::UpdatePads();
  kv::platform::PadControls c;
  ASSERT_TRUE(kv::platform::QueryPadControls(0, &c));
  EXPECT_TRUE(c.buttons[SDL_CONTROLLER_BUTTON_A]);
  JoystickPosition pos;
  ASSERT_TRUE(kv::platform::QueryJoystickPosition(0, &pos));
  // Button 3, mapped to A, shows as bit 0. Axis 1 is the left stick's x, so -32768 gives axis[0] =
  // 0.
  EXPECT_EQ(pos.buttons, 1u);
  EXPECT_EQ(pos.axis[0], 0u);
}

TEST_F(Pads, HeadlessRunsAndReplaysReadOnlyTheirOwnPads) {
  Device real("Real Pad", true);
  // With real pads off, the attached SDL device no longer appears in any slot.
  kv::platform::ReadRealPads(false);
  kv::platform::UpdatePads();
  EXPECT_EQ(Name(0), "-");
  std::string error;
  // A virtual pad goes straight into slot 1, leaving slot 0 empty.
  ASSERT_TRUE(kv::platform::ConnectVirtualPad(1, "Scripted", &error)) << error;
  kv::platform::SetVirtualPadButton(1, SDL_CONTROLLER_BUTTON_Y, true);
  kv::platform::SetVirtualPadAxis(1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  kv::platform::UpdatePads();
  EXPECT_EQ(Name(0), "-");
  EXPECT_EQ(Name(1), "Scripted");
  JoystickPosition pos;
  ASSERT_TRUE(kv::platform::QueryJoystickPosition(1, &pos));
  EXPECT_EQ(pos.buttons, 8u);          // Y is button 4
  // The right trigger drives this axis down to 0, while the left trigger drives it up.
  EXPECT_EQ(pos.axis[2], 65534u);      // the left trigger pulled all the way
  kv::platform::DisconnectVirtualPad(1);
  kv::platform::UpdatePads();
  EXPECT_EQ(Name(1), "-");
  // A recorded state wins over everything.
  JoystickCaps caps{"Recorded", 2, 3, false};
  JoystickPosition rec;
  rec.buttons = 5;
  kv::platform::SetRecordedPad(0, &caps, &rec);
  kv::platform::UpdatePads();
  EXPECT_EQ(Name(0), "Recorded");
  ASSERT_TRUE(kv::platform::QueryJoystickPosition(0, &pos));
  EXPECT_EQ(pos, rec);
  // Clearing the recorded pad empties slot 0 at once, with no UpdatePads call.
  kv::platform::SetRecordedPad(0, nullptr, nullptr);
  EXPECT_EQ(Name(0), "-");
}

// Logs each key down and up as text; the other sink calls are ignored.
struct KeyLog final : kv::platform::InputSink {
  std::vector<std::string> events;
  void KeyDown(int32_t k) override { events.push_back("down " + std::to_string(k)); }
  void KeyUp(int32_t k) override { events.push_back("up " + std::to_string(k)); }
  void Character(uint8_t) override {}
  void MouseDown(int32_t) override {}
  void MouseUp(int32_t) override {}
  void Wheel(bool) override {}
  void MouseMoved(int32_t, int32_t) override {}
  bool CloseButton() override { return false; }
};

TEST_F(Pads, TheKeyMapperHoldsKeysWhileTheirControlsAreHeld) {
  Device pad("Pad", true);
  // The triggers are set to the value the layout test treats as released, before any update.
  SDL_JoystickSetVirtualAxis(pad.handle, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(pad.handle, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  kv::PadKeyMapper mapper;
  mapper.Bind("a", "space");
  mapper.Bind("dpleft", "vk_left");
  mapper.Bind("leftx-", "left");
  mapper.Bind("lefty+", "down");
  // "left" and "vk_left" both bind to key 37, so two controls hold the same key.
  mapper.Bind("righttrigger", "Z");
  mapper.Bind("nonsense", "left");  // skipped
  KeyLog log;
  struct Step {
    std::vector<std::pair<int, int>> buttons;  // button, down
    std::vector<std::pair<int, int>> axes;     // axis, value
    std::vector<std::string> keys;
  } steps[] = {
      {{{SDL_CONTROLLER_BUTTON_A, 1}}, {}, {"down 32"}},
      {{}, {{SDL_CONTROLLER_AXIS_LEFTX, -20000}}, {"down 37"}},
      {{{SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1}}, {}, {}},            // left is held already
      {{}, {{SDL_CONTROLLER_AXIS_LEFTX, -10000}}, {}},             // within half: the pad still holds it
      {{{SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0}}, {}, {"up 37"}},     // the last control let go
      {{{SDL_CONTROLLER_BUTTON_A, 0}}, {{SDL_CONTROLLER_AXIS_LEFTY, 30000}}, {"up 32", "down 40"}},
      {{}, {{SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767}}, {"down 90"}},
  };
  // Each step sets the device's values, updates the pads, clears the log and runs the mapper, so
  // the log holds only that step's changes. A key goes up only when the last control bound to it
  // is let go.
  for (size_t i = 0; i < std::size(steps); ++i) {
    for (auto [b, down] : steps[i].buttons) SDL_JoystickSetVirtualButton(pad.handle, b, Uint8(down));
    for (auto [a, v] : steps[i].axes) SDL_JoystickSetVirtualAxis(pad.handle, a, Sint16(v));
    kv::platform::UpdatePads();
    log.events.clear();
    mapper.Update(log);
    EXPECT_EQ(log.events, steps[i].keys) << "step " << i;
  }
  log.events.clear();
  // Release lets go of every key the mapper still holds: down (40) and Z (90).
  mapper.Release(log);
  EXPECT_EQ(log.events, (std::vector<std::string>{"up 40", "up 90"}));
}

}  // namespace
