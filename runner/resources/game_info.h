// CGameInfo: the game information: the author's document and how its window looks.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

class CStream;

struct CGameInfo {
  int32_t background_colour = 0xFFFFFF;  // colour of the text view (0xBBGGRR)
  bool in_game_window = false;           // shown inside the game window
  std::string caption = "Game Information";
  int32_t left = -1, top = -1;           // negative: centred on the screen
  int32_t width = 600, height = 400;     // outer window size
  bool border = true;
  bool sizeable = true;                  // only with border
  bool top_most = false;
  bool freeze = true;                    // the game waits while the window is shown
  std::string text;                      // the document: rich text (RTF) or plain text

  void Reset() { *this = CGameInfo{}; }

  // The record's body, once the loader has checked the section's version (800) and
  // inflated its compressed block. Always true; short data throws ReadError.
  bool Read(CStream& s);
};

}  // namespace kv
