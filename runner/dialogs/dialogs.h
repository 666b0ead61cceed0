// The runner's windows that talk to the player: the message window (messages, questions,
// text and number input), pop-up menus, the colour, file and folder dialogs and the error
// window. Each blocks the game until it is answered. With a display they are windows of
// their own; in headless runs (and wherever no window can be shown) each takes the next
// `answer` line of the scripted input, or, without one, closes as by Escape or Cancel and
// writes its text to standard error, so that a run never waits for a player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {
class TBitmap32;
}
namespace kv::platform {
struct RichDocument;
}

namespace kv::dialogs {

// The look of the message window, kept for the run.
struct MessageLook {
  int32_t left = -1, top = -1;      // screen pixels; negative centres
  int32_t width = -1, height = -1;  // client pixels; below 1 automatic
  int32_t alpha = 255;              // 0..255
  bool show_caption = false;
  std::string caption;
  // Fonts: family, points, colour (script colour), bold, italic.
  struct Font {
    std::string name = "MS Sans Serif";
    int32_t size = 8;
    int32_t colour = 0xFFFFFF;
    bool bold = false, italic = false;
  } text_font, button_font, input_font;
  int32_t mouse_colour = 0xFFFFFF;  // button text while the mouse is over it
  int32_t input_colour = 0x3C3C3C;  // background of the edit line
  bool custom_background = false, custom_buttons = false;
};
MessageLook& Look();
void SetBackgroundPicture(const TBitmap32& picture);
// The three button pictures: normal, mouse over, pressed.
void SetButtonPictures(const TBitmap32& normal, const TBitmap32& over, const TBitmap32& pressed);
const TBitmap32& BackgroundPicture();
const TBitmap32* ButtonPictures();  // three

// The character after the last "&" of a caption, 0 when none.
char Accelerator(const std::string& caption);
// What a key typed in the message window chooses: 0 (Escape), a button 1 to 3, or -1
// when it does nothing. `ctrl` marks a key pressed with Ctrl (its code in upper case).
int32_t ButtonForKey(const std::string captions[3], bool edit_shown, int ch, bool ctrl);

// Places the parts of the message window (its layout rules), for a text height and the
// sizes of the pictures and the edit line.
struct MessageLayout {
  int client_width = 348, client_height = 129;
  int label_left = 24, label_top = 16, label_width = 300;
  int button_top = 0, button_left[3] = {0, 0, 0}, button_width = 80, button_height = 25;
  int edit_left = 24, edit_top = 0, edit_width = 300, edit_height = 21;
  int window_left = 0, window_top = 0;
};
MessageLayout Layout(int label_height, bool edit_shown, int screen_width, int screen_height);

// The button dialog: the chosen button 1 to 3, or 0.
int32_t Ask(const std::string& text, const std::string& b1, const std::string& b2, const std::string& b3);
// The edit dialog: the text in the edit line when it closes.
std::string Input(const std::string& text, const std::string& initial);
// A pop-up menu of items ("-" a separator) at a screen position, or at the mouse when
// at_mouse: the chosen item's index counted over the non-separator items, -1 for none.
int32_t Menu(const std::vector<std::string>& items, bool at_mouse, int32_t x, int32_t y);
// The colour dialog: the chosen colour, -1 when cancelled.
int32_t ChooseColour(int32_t initial);
enum class FileKind { kOpen, kSave, kFolder };
// The file and folder dialogs: the chosen path, "" when cancelled.
std::string ChooseFile(FileKind kind, const std::string& filter, const std::string& initial,
                       const std::string& caption);
// The error window: true when the player chose Ignore (never offered for a fatal error).
bool ErrorWindow(const std::string& message, bool fatal);
// The high-score window: rows of (name, score), the new entry's row (-1 none), colours
// and texts of the settings; the name typed for the new entry.
struct ScoreWindow {
  std::vector<std::pair<std::string, int32_t>> rows;
  int new_rank = -1;  // 0-based
  std::string caption, escape_text, font_name;
  int32_t font_size = 12;
  bool bold = false, italic = false, border = true;
  int32_t background_colour = 0xFFFBF0, new_colour = 255, other_colour = 0;
  const TBitmap32* background = nullptr;
};
std::string ShowScores(const ScoreWindow& window);

// The game information window with the game's document (F1, show_info); headless runs
// tell its text on standard error.
void ShowGameInformation();

// Shows a document inside the game window until Escape is released (the game waits);
// false when the game window cannot show it.
bool ShowDocumentInGameWindow(const platform::RichDocument& document, int32_t colour);

// Between steps: the splash that runs beside the game (interrupt off) gets its frame.
void TickWindows();
void CloseWindows();

// Whether windows can be shown (a display, not headless); else answers are used.
bool WindowsShown();

// The runner's own default pictures, made at start: the message window's background and
// its three button pictures.
void MakeDefaultPictures();

// The high-score table's current background colour and font size.
int32_t HighscoreBackgroundColour();
int32_t HighscoreFontSize();

// Installs the error window for errors of game code.
void InstallErrorWindow();

}  // namespace kv::dialogs

namespace kv {
void RegisterDialogFunctions();
void RegisterHighscoreFunctions();
void RegisterSplashFunctions();
}
