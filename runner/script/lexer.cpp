/*
 * Turns source text into tokens and turns number token text into a real. Tokenize walks the text
 * once: it skips whitespace and comments, then tries identifiers and keywords, numbers, quoted
 * strings, the two-character symbols and last the one-character symbols, in that order. The
 * keyword and symbol tables are shared constants. NumberTokenValue is the second step for the
 * number tokens Tokenize produces, whose text may be "$" hexadecimal or digits with any number of
 * points.
 */
#include "script/lexer.h"

#include "base/number_text.h"
#include "script/ops.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kv {

namespace {

struct Keyword {
  const char* text;
  int32_t code;
};

// Matched by exact, case-sensitive text, so "Begin" stays an identifier; "and", "or" and "not" get
// the same codes as "&&", "||" and "!".
const Keyword kKeywords[] = {
    {"begin", kLexBegin},     {"end", kLexEnd2},        {"if", kLexIf},
    {"then", kLexThen},       {"else", kLexElse},       {"while", kLexWhile},
    {"do", kLexDo},           {"for", kLexFor},         {"until", kLexUntil},
    {"repeat", kLexRepeat},   {"exit", kLexExit},       {"break", kLexBreak},
    {"continue", kLexContinue}, {"with", kLexWith},     {"return", kLexReturn},
    {"switch", kLexSwitch},   {"case", kLexCase},       {"default", kLexDefault},
    {"var", kLexVar},         {"globalvar", kLexGlobalvar},
    {"and", kOpAnd},          {"or", kOpOr},            {"not", kOpNot},
    {"div", kOpDiv},          {"mod", kOpMod},          {"xor", kOpXor},
};

struct Symbol {
  const char* text;
  int32_t code;
};

// Tried before OneCharCode, so "<=" becomes one token rather than "<" followed by "=".
const Symbol kTwoChar[] = {
    {":=", kLexAssign},     {"+=", kOpAddAssign},   {"-=", kOpSubAssign},  {"*=", kOpMulAssign},
    {"/=", kOpDivAssign},   {"&&", kOpAnd},         {"||", kOpOr},         {"<=", kOpLessEqual},
    {"==", kOpEqual},       {"!=", kOpNotEqual},    {"<>", kOpNotEqual},   {">=", kOpGreaterEqual},
    {"|=", kOpOrAssign},    {"&=", kOpAndAssign},   {"^=", kOpXorAssign},  {"<<", kOpShiftLeft},
    {">>", kOpShiftRight},  {"^^", kOpXor},
};

int32_t OneCharCode(char c) {
  switch (c) {
    case '{': return kLexBegin;
    case '}': return kLexEnd2;
    case '=': return kLexAssign;
    case '(': return kLexOpenParen;
    case ')': return kLexCloseParen;
    case '[': return kLexOpenBracket;
    case ']': return kLexCloseBracket;
    case ';': return kLexSemicolon;
    case ':': return kLexColon;
    case ',': return kLexComma;
    case '<': return kOpLess;
    case '>': return kOpGreater;
    case '+': return kOpPlus;
    case '-': return kOpMinus;
    case '*': return kOpTimes;
    case '/': return kOpDivide;
    case '!': return kOpNot;
    case '.': return kLexDot;
    case '|': return kOpBitOr;
    case '&': return kOpBitAnd;
    case '^': return kOpBitXor;
    case '~': return kOpBitNot;
    default: return kLexBad;
  }
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool Tokenize(std::string_view source, std::vector<RToken1>& tokens) {
  std::string t(source);
  // The padding means every character of the source has a following character, so the
  // two-character check (which needs p + 1 < n) also applies at the very end of the text.
  t += "   ";
  const size_t n = t.size();
  size_t p = 0;
  tokens.clear();
  for (;;) {
    while (p < n && static_cast<unsigned char>(t[p]) <= 32) ++p;
    RToken1 tok;
    // Positions are 1-based: the first character of the text is position 1.
    tok.position = int32_t(p + 1);
    if (p >= n) {
      tok.kind = -2;
      tokens.push_back(std::move(tok));
      return true;
    }
    char c = t[p];
    char c1 = p + 1 < n ? t[p + 1] : '\0';
    if (c == '/' && c1 == '/') {
      while (p < n && t[p] != '\r' && t[p] != '\n') ++p;
      ++p;
      continue;
    }
    if (c == '/' && c1 == '*') {
      while (p < n && !(t[p] == '*' && p + 1 < n && t[p + 1] == '/')) ++p;
      p += 2;
      continue;
    }
    if (IsLetter(c)) {
      size_t s = p;
      while (p < n && (IsLetter(t[p]) || IsDigit(t[p]))) ++p;
      tok.text = t.substr(s, p - s);
      tok.kind = 0;
      for (const Keyword& k : kKeywords) {
        if (tok.text == k.text) {
          tok.kind = k.code;
          break;
        }
      }
      tokens.push_back(std::move(tok));
      continue;
    }
    // A point starts a number only when a digit follows, as in ".5"; otherwise it is a dot token.
    // "1.2.3" is read as one number token.
    if (IsDigit(c) || c == '$' || (c == '.' && IsDigit(c1))) {
      size_t s = p;
      if (c == '$') {
        ++p;
        while (p < n && IsHex(t[p])) ++p;
      } else {
        while (p < n && (IsDigit(t[p]) || t[p] == '.')) ++p;
      }
      tok.kind = 1;
      tok.text = t.substr(s, p - s);
      tokens.push_back(std::move(tok));
      continue;
    }
    // A string ends at the next copy of its opening quote and has no escapes; an unclosed string
    // takes the rest of the text.
    if (c == '"' || c == '\'') {
      size_t s = ++p;
      while (p < n && t[p] != c) ++p;
      tok.kind = 2;
      tok.text = t.substr(s, p - s);
      if (p < n) ++p;
      tokens.push_back(std::move(tok));
      continue;
    }
    if (p + 1 < n) {
      bool found = false;
      for (const Symbol& sym : kTwoChar) {
        if (c == sym.text[0] && c1 == sym.text[1]) {
          tok.kind = sym.code;
          tok.text = sym.text;
          p += 2;
          found = true;
          break;
        }
      }
      if (found) {
        tokens.push_back(std::move(tok));
        continue;
      }
    }
    int32_t code = OneCharCode(c);
    tok.text = std::string(1, c);
    tok.kind = code;
    tokens.push_back(std::move(tok));
    // The bad token, with its character as its text, stays last in the list, as the header
    // promises.
    if (code < 0) return false;
    ++p;
  }
}

double NumberTokenValue(std::string_view text) {
  if (!text.empty() && text[0] == '$') {
    double v = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      char c = text[i];
      // Any character that is neither a digit nor a lowercase letter is read as an uppercase one,
      // e.g. "$1F" is 1 * 16 + 15 = 31; "$" alone gives 0.
      int d = IsDigit(c) ? c - '0' : (c >= 'a' ? c - 'a' + 10 : c - 'A' + 10);
      v = v * 16 + d;
    }
    return v;
  }
  // Digits before the first point are the integer part; every digit after it adds
  // digit * 10^-k for its place k (later points are skipped). That is the decimal
  // number of the digits with one point, read here with correct rounding.
  std::string digits;
  bool point = false;
  for (char c : text) {
    if (c == '.') {
      // Only the first point is kept, e.g. "1.2.5" becomes "1.25" and so 1.25.
      if (!point) digits.push_back('.');
      point = true;
    } else {
      digits.push_back(c);
    }
  }
  if (digits.empty() || digits == ".") return 0;
  // A leading point gets a zero, e.g. ".5" becomes "0.5".
  if (digits[0] == '.') digits.insert(digits.begin(), '0');
  double v = DecimalToReal(digits);
  return v;
}

}  // namespace kv
