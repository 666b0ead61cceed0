// A reader of the rich-text documents authors write for their games: font and colour
// tables, fonts, sizes, bold, italic, underline, colours, paragraph alignment, paragraphs,
// line breaks, tabs, hexadecimal and Unicode escapes. Groups keep their character state;
// unknown control words are skipped, and destinations marked "\*" with everything in them.
#include "dialogs/rtf.h"

#include <cctype>
#include <cstdlib>
#include <map>

#include "base/windows_path.h"

namespace kv::dialogs {
namespace {

// The character formatting that applies to text as it is read. Read pushes a copy at each "{" and
// restores it at the matching "}", so settings made inside a group end with that group.
struct CharState {
  int font = 0;
  // Point size. \fs gives half-points, so \fs24 sets 12 here.
  double points = 12;
  bool bold = false, italic = false, underline = false;
  int colour = 0;  // index into the colour table; 0 the automatic colour
  int uc = 1;      // characters that stand in after a \u escape
};

// Makes one pass over the caller's text. Font and colour tables are read into fonts_ and colours_
// before the text that uses them, and Put resolves each run's font name and colour from them at
// the moment the run is written.
class Reader {
 public:
  explicit Reader(const std::string& t) : t_(t) {}

  // Braces save and restore the state, and a backslash starts a control symbol or control word.
  // Any other character feeds an open table or becomes text through Put. The document starts with
  // one empty paragraph, so Put and SetAlign always have a back() to write to.
  platform::RichDocument Read() {
    doc_.paragraphs.emplace_back();
    std::vector<CharState> stack;
    CharState cs;
    // The group depth at which a left-out destination began. While it is 0 or more, text and
    // control words are dropped. It goes back to -1 when the "}" of that group closes.
    int skip_depth = -1;  // inside a destination that is left out
    int depth = 0;
    size_t skip_chars = 0;  // fallback characters after \u
    enum class Table { kNone, kFonts, kColours } table = Table::kNone;
    // The depth at which \fonttbl or \colortbl appeared. The "}" at that depth ends table mode.
    int table_depth = -1;
    std::string font_name;
    int font_index = 0;
    int red = 0, green = 0, blue = 0;
    // Tells an entry that has any of \red, \green or \blue apart from a bare ";" entry. A bare
    // entry is stored as 0, the automatic colour.
    bool colour_set = false;
    for (size_t i = 0; i < t_.size(); ++i) {
      const char c = t_[i];
      if (c == '{') {
        stack.push_back(cs);
        ++depth;
        continue;
      }
      if (c == '}') {
        // These checks compare against the depth before it is lowered, so only the brace that
        // closes the starting group ends them. For example, "{\*\x ...}" opened at depth 1 sets
        // skip_depth 1, and its own "}" resets it.
        if (depth == skip_depth) skip_depth = -1;
        if (depth == table_depth) table = Table::kNone, table_depth = -1;
        // An unmatched "}" leaves the state as it is, because the stack is empty; depth can then
        // go below zero.
        if (!stack.empty()) cs = stack.back(), stack.pop_back();
        --depth;
        continue;
      }
      if (c == '\\') {
        // A lone backslash at the very end stops reading.
        if (i + 1 >= t_.size()) break;
        const char n = t_[i + 1];
        // A control symbol is a backslash and one non-letter; i moves onto that symbol here.
        if (!std::isalpha(static_cast<unsigned char>(n))) {
          ++i;
          if (n == '*') {
            // Only the outermost \* is recorded, so the inner groups of a left-out destination do
            // not end skipping early.
            if (skip_depth < 0) skip_depth = depth;
          } else if (n == '\'') {
            if (i + 2 < t_.size()) {
              const char byte = char(std::strtol(t_.substr(i + 1, 2).c_str(), nullptr, 16));
              i += 2;
              if (skip_chars > 0) --skip_chars;
              else if (skip_depth < 0 && table == Table::kNone) Put(std::string(1, byte), cs);
            }
          } else if (n == '\\' || n == '{' || n == '}') {
            // An escaped backslash or brace is literal text.
            if (skip_depth < 0 && table == Table::kNone) Put(std::string(1, n), cs);
          } else if (n == '~') {
            if (skip_depth < 0 && table == Table::kNone) Put(" ", cs);
          } else if (n == '\n' || n == '\r') {
            // A backslash followed by a line end breaks the paragraph the same way \par does.
            if (skip_depth < 0 && table == Table::kNone) NewParagraph(cs);
          }
          continue;
        }
        // A control word is up to 32 letters, then an optional parameter: a sign and digits, at
        // most 10 characters in all.
        size_t j = i + 1;
        std::string word;
        while (j < t_.size() && std::isalpha(static_cast<unsigned char>(t_[j])) && word.size() < 32) word += t_[j++];
        bool has_param = false;
        long param = 0;
        if (j < t_.size() && (t_[j] == '-' || std::isdigit(static_cast<unsigned char>(t_[j])))) {
          const size_t start = j;
          if (t_[j] == '-') ++j;
          while (j < t_.size() && std::isdigit(static_cast<unsigned char>(t_[j])) && j - start < 10) ++j;
          param = std::strtol(t_.substr(start, j - start).c_str(), nullptr, 10);
          has_param = true;
        }
        // One space after a control word is its delimiter and is consumed. Setting i to j - 1 lets
        // the loop's ++i land on the next character.
        if (j < t_.size() && t_[j] == ' ') ++j;
        i = j - 1;
        // Inside a left-out destination, control words are parsed only to step over them, so a
        // \fonttbl or \par in there has no effect.
        if (skip_depth >= 0) continue;
        if (word == "fonttbl") {
          table = Table::kFonts, table_depth = depth;
        } else if (word == "colortbl") {
          table = Table::kColours, table_depth = depth;
          // A new colour table replaces the old one; its first entry is index 0.
          colours_.clear();
        } else if (word == "stylesheet" || word == "info" || word == "pict" || word == "header" || word == "footer" ||
                   word == "object" || word == "listtable" || word == "listoverridetable") {
          // These destinations, with everything in them, are dropped until their group closes.
          skip_depth = depth;
        } else if (table == Table::kFonts) {
          // \fN starts font entry N, whose name is the text up to ";". Other control words inside
          // the font table are ignored.
          if (word == "f") font_index = int(param), font_name.clear();
        } else if (table == Table::kColours) {
          if (word == "red") red = int(param), colour_set = true;
          if (word == "green") green = int(param), colour_set = true;
          if (word == "blue") blue = int(param), colour_set = true;
        } else {
          // Every other control word outside the tables goes to Control, which changes the state
          // or writes text.
          Control(word, has_param, param, cs, &skip_chars);
        }
        continue;
      }
      // Raw line ends in RTF are not text. Only \par, \line or an escaped line end break a
      // paragraph.
      if (c == '\r' || c == '\n') continue;
      if (table == Table::kFonts && skip_depth < 0) {
        if (c == ';') {
          // The ";" stores the name under the last \f index. A later entry with the same index
          // replaces it.
          fonts_[font_index] = font_name;
          font_name.clear();
        } else {
          font_name += c;
        }
        continue;
      }
      if (table == Table::kColours && skip_depth < 0) {
        if (c == ';') {
          // Packed as 0xRRGGBB; for example, \red255\green128\blue0; gives 0xFF8000.
          colours_.push_back(colour_set ? uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue) : 0u);
          red = green = blue = 0;
          colour_set = false;
        }
        continue;
      }
      if (skip_depth >= 0) continue;
      if (skip_chars > 0) {
        --skip_chars;
        continue;
      }
      Put(std::string(1, c), cs);
    }
    // A document ends without an empty paragraph of its own.
    if (doc_.paragraphs.size() > 1 && doc_.paragraphs.back().runs.empty()) doc_.paragraphs.pop_back();
    return std::move(doc_);
  }

 private:
  // on is true with no parameter or a nonzero one, so \b turns bold on and \b0 turns it off.
  void Control(const std::string& w, bool has_param, long p, CharState& cs, size_t* skip_chars) {
    const bool on = !has_param || p != 0;
    // \line also starts a new paragraph, the same as \par.
    if (w == "par" || w == "line") NewParagraph(cs);
    else if (w == "pard") doc_.paragraphs.back().align = 0, align_ = 0;
    else if (w == "plain") cs = CharState{0, 12, false, false, false, 0, cs.uc};
    else if (w == "b") cs.bold = on;
    else if (w == "i") cs.italic = on;
    else if (w == "ul") cs.underline = on;
    else if (w == "ulnone") cs.underline = false;
    else if (w == "f") cs.font = int(p);
    else if (w == "fs") cs.points = p > 0 ? p / 2.0 : 12;
    else if (w == "cf") cs.colour = int(p);
    else if (w == "ql") SetAlign(0);
    else if (w == "qc") SetAlign(1);
    else if (w == "qr") SetAlign(2);
    else if (w == "qj") SetAlign(3);
    else if (w == "tab") Put("\t", cs);
    else if (w == "uc") cs.uc = int(std::max(0L, p));
    else if (w == "u") {
      long code = p < 0 ? p + 65536 : p;
      Put(Utf8(code), cs, true);
      *skip_chars = size_t(cs.uc);
    } else if (w == "emdash") Put("\x97", cs);
    else if (w == "endash") Put("\x96", cs);
    else if (w == "bullet") Put("\x95", cs);
    else if (w == "lquote") Put("\x91", cs);
    else if (w == "rquote") Put("\x92", cs);
    else if (w == "ldblquote") Put("\x93", cs);
    else if (w == "rdblquote") Put("\x94", cs);
  }

  // Sets both the current paragraph and align_. NewParagraph copies align_ into each later
  // paragraph until \pard sets it back to 0.
  void SetAlign(int a) {
    align_ = a;
    doc_.paragraphs.back().align = a;
  }

  // Encodes a code point below 0x10000 as one to three bytes. For example, 0xE9 gives C3 A9 and
  // 0x20AC gives E2 82 AC.
  static std::string Utf8(long code) {
    std::string out;
    const uint32_t c = uint32_t(code);
    if (c < 0x80) out += char(c);
    else if (c < 0x800) out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    else out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    return out;
  }

  // A new paragraph takes the alignment currently in force.
  void NewParagraph(const CharState&) {
    doc_.paragraphs.emplace_back();
    doc_.paragraphs.back().align = align_;
  }

  // Text in the current character state; 8-bit text is Windows-1252.
  void Put(const std::string& text, const CharState& cs, bool utf8 = false) {
    const std::string u = utf8 ? text : Cp1252ToUtf8(text);
    auto& runs = doc_.paragraphs.back().runs;
    // A font index missing from the table falls back to Arial.
    const std::string font = fonts_.count(cs.font) ? fonts_[cs.font] : "Arial";
    // Colour 0, or an index past the table's end, gives 0, the automatic colour.
    const uint32_t colour = cs.colour > 0 && size_t(cs.colour) < colours_.size() ? colours_[size_t(cs.colour)] : 0u;
    // Text is appended to the last run when every format field matches. Text read one character at
    // a time therefore builds one run per stretch of equal formatting, not one run per character.
    if (!runs.empty()) {
      platform::RichRun& last = runs.back();
      if (last.font == font && last.points == cs.points && last.bold == cs.bold && last.italic == cs.italic &&
          last.underline == cs.underline && last.colour == colour) {
        last.text += u;
        return;
      }
    }
    platform::RichRun r;
    r.text = u;
    r.font = font;
    r.points = cs.points;
    r.bold = cs.bold;
    r.italic = cs.italic;
    r.underline = cs.underline;
    r.colour = colour;
    runs.push_back(std::move(r));
  }

  // Refers to the caller's string, which must outlive the Reader.
  const std::string& t_;
  platform::RichDocument doc_;
  // Maps a font index to its name; a map allows the indices from \fonttbl to have gaps.
  std::map<int, std::string> fonts_;
  std::vector<uint32_t> colours_;
  int align_ = 0;
};

}  // namespace

platform::RichDocument ReadDocument(const std::string& text) {
  // Only text that starts with "{\rtf" is read as RTF.
  if (text.rfind("{\\rtf", 0) == 0) return Reader(text).Read();
  // Plain text: a paragraph a line, Arial 12 points, black.
  platform::RichDocument doc;
  doc.paragraphs.emplace_back();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // CR followed by LF counts as one break, and a lone CR or LF each count as one. So "a\r\nb"
      // gives two paragraphs and "a\n\nb" gives three. Unlike the RTF path, a line end at the very
      // end leaves an empty last paragraph.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      doc.paragraphs.emplace_back();
      continue;
    }
    auto& runs = doc.paragraphs.back().runs;
    if (runs.empty()) runs.emplace_back();
    // Each byte is converted from Windows-1252 on its own.
    runs.back().text += Cp1252ToUtf8(std::string(1, c));
  }
  return doc;
}

}  // namespace kv::dialogs
