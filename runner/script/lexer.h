// The first compile phase: source text to tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Token codes of the first phase (operators and keywords keep these codes later on).
enum LexCode : int32_t {
  kLexEnd = -2,
  kLexBad = -1,
  kLexIdentifier = 0,
  kLexNumber = 1,
  kLexString = 2,
  kLexBegin = 11,
  kLexEnd2 = 12,  // `end` or "}"
  kLexIf = 13,
  kLexThen = 14,
  kLexElse = 15,
  kLexWhile = 16,
  kLexDo = 17,
  kLexFor = 18,
  kLexUntil = 19,
  kLexRepeat = 20,
  kLexExit = 21,
  kLexBreak = 22,
  kLexContinue = 23,
  kLexWith = 24,
  kLexReturn = 25,
  kLexSwitch = 26,
  kLexCase = 27,
  kLexDefault = 28,
  kLexVar = 29,
  kLexGlobalvar = 30,
  kLexAssign = 101,
  kLexOpenParen = 106,
  kLexCloseParen = 107,
  kLexSemicolon = 108,
  kLexComma = 109,
  kLexOpenBracket = 110,
  kLexCloseBracket = 111,
  kLexDot = 112,
  kLexColon = 113,
};

struct RToken1 {
  int32_t kind = -1;
  std::string text;
  int32_t position = 0;  // 1-based
};

// Splits a text into tokens ending with the end token. On a character that starts no
// token, returns false with that token last in the list.
bool Tokenize(std::string_view source, std::vector<RToken1>& tokens);

// The value of a number token's text ("$" hexadecimal, or digits with points).
double NumberTokenValue(std::string_view text);

}  // namespace kv
