// Compilation of a code text: tokens (lexer.cpp), name resolution, parsing into the code
// tree, and the final pass that binds local variables, fixes constant scopes and folds
// constant operations. The interpreter's form is then derived from the tree.
#include <algorithm>
#include <unordered_set>

#include "base/stream.h"
#include "script/code.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/instance_base.h"
#include "script/interpreter.h"
#include "script/lexer.h"
#include "script/ops.h"
#include "script/variables.h"

namespace kv {

namespace {

// The source text is kept in memory through a byte substitution; any reversible one
// serves, this one is built from a fixed seed when the runner is compiled.
struct TextCipher {
  uint8_t enc[256] = {};
  uint8_t dec[256] = {};
  constexpr TextCipher() {
    SeedTable(20241, enc);
    for (int i = 0; i < 256; ++i) dec[enc[i]] = uint8_t(i);
  }
};

constexpr TextCipher kCipher;

struct RToken2 {
  int32_t kind = 0;
  int32_t id = 0;
  RValue value;
  int32_t position = 0;
};

}  // namespace

// Holds the state of one compilation: the resolved tokens, a read cursor, the nesting depth and
// the ids declared by var. CCode::Compile and CheckSyntax each build a fresh instance, so none of
// this carries over between texts.
class Compiler {
 public:
  explicit Compiler(CCode& code, bool unknown_functions_allowed = false)
      : code_(code), unknown_functions_allowed_(unknown_functions_allowed) {}

  // Runs the phases in order: tokenize, resolve names, parse into a tree, then Walk. Each token
  // vector is cleared once the next phase has consumed it. The tree is moved into the code only
  // after every phase succeeds.
  bool Compile(const std::string& text) {
    std::vector<RToken1> toks1;
    if (!Tokenize(text, toks1)) {
      // The error is placed at the position of the last token Tokenize produced.
      return Error(toks1.back().position, "Unexpected symbol.");
    }
    if (!Resolve(toks1)) return false;
    toks1.clear();
    RToken root;
    bool ok = code_.kind_ == CodeKind::kProgram ? ParseProgram(root) : ParseExpressionCode(root);
    if (!ok) return false;
    toks_.clear();
    if (!Walk(root)) return false;
    code_.root_ = std::move(root);
    // An expression whose whole tree folded to one constant is turned into constant code. For
    // example, the text 2*3 would keep the single value 6 in constant_, provided the fold
    // succeeds.
    if (code_.kind_ == CodeKind::kExpression && code_.root_.kind == kTokConstant) {
      code_.kind_ = CodeKind::kConstant;
      code_.constant_ = code_.root_.value;
    }
    return true;
  }

 private:
  // Records the message against this code and returns false, so the parse methods can end with
  // return Error(...).
  bool Error(int32_t pos, std::string_view msg) {
    RecordError(&code_, pos, msg);
    return false;
  }

  // ---- phase 2: names ----

  bool Resolve(const std::vector<RToken1>& in) {
    // Resolved tokens map one to one onto lexer tokens, keeping each position for error messages.
    // Tokens other than identifiers, numbers and strings keep their lexer kind.
    toks_.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      const RToken1& t = in[i];
      RToken2& o = toks_[i];
      o.position = t.position;
      o.kind = t.kind;
      if (t.kind == kLexIdentifier) {
        // An identifier directly followed by an opening parenthesis is a call. An unknown name is
        // an error, except in CheckSyntax mode, where the call keeps a negative id.
        if (i + 1 < in.size() && in[i + 1].kind == kLexOpenParen) {
          int32_t id = FindFunction(t.text);
          if (id < 0 && !unknown_functions_allowed_)
            return Error(t.position, "Unknown function or script: " + t.text);
          o.kind = kTokCall;
          o.id = id;
        } else if (FindConstant(t.text, o.value)) {
          o.kind = kTokConstant;
        } else {
          o.kind = kTokVariable;
          o.id = VariableIdOfName(t.text);
        }
      } else if (t.kind == kLexNumber) {
        o.kind = kTokConstant;
        o.value.SetReal(NumberTokenValue(t.text));
      } else if (t.kind == kLexString) {
        o.kind = kTokConstant;
        o.value.SetString(t.text);
      }
    }
    return true;
  }

  // ---- phase 3: parsing ----

  const RToken2& Cur() const { return toks_[p_]; }
  // Next never moves past the last token. The cursor therefore rests on the final token, and loops
  // that wait for kLexEnd stop instead of reading beyond toks_.
  int32_t CurKind() const { return toks_[p_].kind; }
  void Next() {
    if (p_ + 1 < toks_.size()) ++p_;
  }

  // Guards the parser's recursion and the depth of the tree it builds.
  struct Nest {
    // Counts the nesting by construction and destruction, so every early return still restores
    // depth_.
    Compiler& c;
    explicit Nest(Compiler& cc) : c(cc) { ++c.depth_; }
    ~Nest() { --c.depth_; }
  };
  // depth_ is raised only by statements, by ParseExpression and by unary operators, not by the
  // seven precedence levels. Beyond kMaxCodeNesting the parse fails at the current token.
  bool TooDeep() {
    if (depth_ <= kMaxCodeNesting) return false;
    Error(Cur().position, "Code is nested too deeply.");
    return true;
  }
  // Every expression node reports its height, so that long operator chains (built in
  // loops, not by recursion) cannot make a tree too deep to walk.
  bool CheckHeight(const RToken& node, int32_t h) {
    // Heights are counted from 1 at a leaf. A chain such as 1+2+3 is built in a loop as ((1+2)+3)
    // with height 3, so a chain longer than kMaxTreeDepth fails here instead of later overflowing
    // Walk's recursion.
    if (h > kMaxTreeDepth) return Error(node.position, "Code is nested too deeply.");
    return true;
  }

  static void MakeConstant(RToken& out, const RValue& v, int32_t pos) {
    out.kind = kTokConstant;
    out.value = v;
    out.position = pos;
  }

  // Empty code gives kTokEmptyProgram. Code opening with { must be one statement that reaches the
  // end, so {a=1} b=2 is rejected. Any other code becomes a block of statements.
  bool ParseProgram(RToken& root) {
    if (CurKind() == kLexEnd) {
      root.kind = kTokEmptyProgram;
      root.position = Cur().position;
      return true;
    }
    if (CurKind() == kLexBegin) {
      if (!ParseStatement(root)) return false;
      if (CurKind() != kLexEnd) return Error(Cur().position, "Program ends before end of the code.");
      return true;
    }
    root.kind = kTokBlock;
    root.position = Cur().position;
    while (CurKind() != kLexEnd) {
      root.children.emplace_back();
      if (!ParseStatement(root.children.back())) return false;
    }
    return true;
  }

  bool ParseExpressionCode(RToken& root) {
    if (CurKind() == kLexEnd) {
      // An empty expression text compiles to the constant 0.
      MakeConstant(root, RValue(0.0), Cur().position);
      return true;
    }
    int32_t h = 0;
    return ParseExpression(root, h);
  }

  // Statements up to and including the closing brace, appended to out's children.
  bool ParseStatementsToBrace(RToken& out) {
    // The closing brace is consumed here. Reaching the end of the code first is an error at the
    // end token.
    while (CurKind() != kLexEnd2) {
      if (CurKind() == kLexEnd) return Error(Cur().position, "Symbol } expected.");
      out.children.emplace_back();
      if (!ParseStatement(out.children.back())) return false;
    }
    Next();
    return true;
  }

  // Builds one statement node from the current token. Any semicolons after the statement are
  // skipped here, which makes the optional separators in the cases below mostly redundant.
  bool ParseStatement(RToken& out) {
    Nest nest(*this);
    if (TooDeep()) return false;
    const RToken2& t = Cur();
    out.position = t.position;
    switch (t.kind) {
      case kLexEnd:
        return Error(t.position, "Unexpected end of code reached.");
      case kLexBegin: {
        out.kind = kTokBlock;
        Next();
        if (!ParseStatementsToBrace(out)) return false;
        break;
      }
      case kLexIf: {
        out.kind = kTokIf;
        Next();
        // Children are the condition and the then-statement; an else branch becomes a third child.
        // The word then is optional.
        out.children.resize(2);
        int32_t h = 0;
        if (!ParseExpression(out.children[0], h)) return false;
        if (CurKind() == kLexThen) Next();
        if (!ParseStatement(out.children[1])) return false;
        if (CurKind() == kLexElse) {
          Next();
          out.children.emplace_back();
          if (!ParseStatement(out.children[2])) return false;
        }
        break;
      }
      case kLexWhile:
      case kLexWith: {
        // Both get the expression as child 0 and the body as child 1; the word do is optional.
        out.kind = t.kind == kLexWhile ? kTokWhile : kTokWith;
        Next();
        out.children.resize(2);
        int32_t h = 0;
        if (!ParseExpression(out.children[0], h)) return false;
        if (CurKind() == kLexDo) Next();
        if (!ParseStatement(out.children[1])) return false;
        break;
      }
      case kLexDo: {
        out.kind = kTokDo;
        Next();
        out.children.resize(2);
        if (!ParseStatement(out.children[0])) return false;
        if (CurKind() != kLexUntil) return Error(Cur().position, "Keyword until expected.");
        Next();
        int32_t h = 0;
        if (!ParseExpression(out.children[1], h)) return false;
        break;
      }
      case kLexFor: {
        out.kind = kTokFor;
        Next();
        if (CurKind() != kLexOpenParen) return Error(Cur().position, "Symbol ( expected.");
        Next();
        // Children in order: init statement, condition, step statement, body. Only the parentheses
        // are required.
        out.children.resize(4);
        if (!ParseStatement(out.children[0])) return false;
        if (CurKind() == kLexSemicolon) Next();
        int32_t h = 0;
        if (!ParseExpression(out.children[1], h)) return false;
        if (CurKind() == kLexSemicolon) Next();
        if (!ParseStatement(out.children[2])) return false;
        if (CurKind() != kLexCloseParen) return Error(Cur().position, "Symbol ) expected.");
        Next();
        if (!ParseStatement(out.children[3])) return false;
        break;
      }
      case kLexRepeat: {
        out.kind = kTokRepeat;
        Next();
        out.children.resize(2);
        int32_t h = 0;
        if (!ParseExpression(out.children[0], h)) return false;
        if (!ParseStatement(out.children[1])) return false;
        break;
      }
      case kLexSwitch: {
        out.kind = kTokSwitch;
        Next();
        // Child 0 is the selector. The case and default labels are parsed as ordinary flat
        // statements and appended after it, not nested into per-case blocks.
        out.children.resize(1);
        int32_t h = 0;
        if (!ParseExpression(out.children[0], h)) return false;
        if (CurKind() != kLexBegin) return Error(Cur().position, "Symbol { expected.");
        Next();
        if (!ParseStatementsToBrace(out)) return false;
        break;
      }
      case kLexCase: {
        out.kind = kTokCase;
        Next();
        // A case node holds only its label expression. The statements that follow it become
        // siblings inside the switch.
        out.children.resize(1);
        int32_t h = 0;
        if (!ParseExpression(out.children[0], h)) return false;
        if (CurKind() != kLexColon) return Error(Cur().position, "Symbol : expected.");
        Next();
        break;
      }
      case kLexDefault:
        out.kind = kTokDefault;
        Next();
        if (CurKind() != kLexColon) return Error(Cur().position, "Symbol : expected.");
        Next();
        break;
      case kLexExit:
      case kLexBreak:
      case kLexContinue:
        // The node takes the lexer kind unchanged and has no children.
        out.kind = t.kind;
        Next();
        break;
      case kLexReturn: {
        out.kind = kTokReturn;
        Next();
        out.children.resize(1);
        int32_t h = 0;
        if (!ParseExpression(out.children[0], h)) return false;
        break;
      }
      case kLexVar:
      case kLexGlobalvar:
        out.kind = t.kind == kLexVar ? kTokVar : kTokGlobalvar;
        Next();
        // Each following variable name becomes a constant child carrying its variable id. Commas
        // between names are optional, and the list ends at the first token that is not a variable.
        while (CurKind() == kTokVariable) {
          const RToken2& v = Cur();
          // Ids below kFirstGameVariableId are built-in variables and cannot be declared.
          if (v.id < kFirstGameVariableId) return Error(v.position, "Cannot redeclare a builtin variable.");
          out.children.emplace_back();
          RToken& c = out.children.back();
          c.kind = kTokConstant;
          c.id = v.id;
          c.position = v.position;
          Next();
          if (CurKind() == kLexComma) Next();
        }
        break;
      // A call standing alone as a statement.
      case kTokCall: {
        int32_t h = 0;
        if (!ParseCall(out, h)) return false;
        break;
      }
      case kLexSemicolon:
        // An empty statement: an empty block.
        out.kind = kTokBlock;
        Next();
        break;
      default:
        if (!ParseAssignment(out)) return false;
        break;
    }
    while (CurKind() == kLexSemicolon) Next();
    return true;
  }

  // The target is a primary with any dot chain and must end as a variable. For example, a.b[1] +=
  // 3 is accepted, while f() = 1 fails with Variable name expected. The node id keeps the operator
  // code.
  bool ParseAssignment(RToken& out) {
    const RToken2& t = Cur();
    out.kind = kTokAssign;
    out.position = t.position;
    out.children.resize(2);
    RToken& target = out.children[0];
    int32_t h = 0;
    if (t.kind == kTokVariable || t.kind == kTokConstant || t.kind == kTokCall ||
        t.kind == kLexOpenParen) {
      if (!ParsePrimary(target, h)) return false;
      if (!ParseDots(target, h)) return false;
    } else {
      return Error(t.position, "Variable name expected.");
    }
    if (target.kind != kTokVariable) return Error(t.position, "Variable name expected.");
    int32_t op = CurKind();
    if (op != kOpAssign && op != kOpAddAssign && op != kOpSubAssign && op != kOpMulAssign &&
        op != kOpDivAssign && op != kOpOrAssign && op != kOpAndAssign && op != kOpXorAssign) {
      return Error(Cur().position, "Assignment operator expected.");
    }
    out.id = op;
    Next();
    return ParseExpression(out.children[1], h);
  }

  // Expression levels, loosest first. `h` returns the height of the built subtree.
  bool ParseExpression(RToken& out, int32_t& h) {
    Nest nest(*this);
    if (TooDeep()) return false;
    return ParseLevel(1, out, h);
  }

  // Levels run from loosest to tightest. kOpAssign sits at level 2, so = inside an expression
  // compares. For a + b * c, level 5 takes a, and level 6 builds b * c as the right operand.
  static bool OpAtLevel(int level, int32_t k) {
    switch (level) {
      case 1: return k == kOpAnd || k == kOpOr || k == kOpXor;
      case 2:
        return k == kOpAssign || k == kOpEqual || k == kOpNotEqual || k == kOpLess ||
               k == kOpLessEqual || k == kOpGreater || k == kOpGreaterEqual;
      case 3: return k == kOpBitOr || k == kOpBitAnd || k == kOpBitXor;
      case 4: return k == kOpShiftLeft || k == kOpShiftRight;
      case 5: return k == kOpPlus || k == kOpMinus;
      case 6: return k == kOpTimes || k == kOpDivide || k == kOpDiv || k == kOpMod;
      default: return false;
    }
  }

  // Each level parses the tighter level, then folds its own operators left to right in a loop.
  // This keeps recursion depth fixed for any chain length; height is checked instead.
  bool ParseLevel(int level, RToken& out, int32_t& h) {
    if (level == 7) return ParseLevel7(out, h);
    if (!ParseLevel(level + 1, out, h)) return false;
    while (OpAtLevel(level, CurKind())) {
      RToken node;
      node.kind = kTokBinary;
      node.id = CurKind();
      node.position = Cur().position;
      Next();
      node.children.resize(2);
      node.children[0] = std::move(out);
      int32_t rh = 0;
      if (!ParseLevel(level + 1, node.children[1], rh)) return false;
      h = std::max(h, rh) + 1;
      if (!CheckHeight(node, h)) return false;
      out = std::move(node);
    }
    return true;
  }

  // Unary operators nest by recursion, so -(-x) and --x give a unary node of height one more than
  // its operand.
  bool ParseLevel7(RToken& out, int32_t& h) {
    int32_t k = CurKind();
    if (k == kOpNot || k == kOpPlus || k == kOpMinus || k == kOpBitNot) {
      Nest nest(*this);
      if (TooDeep()) return false;
      out.kind = kTokUnary;
      out.id = k;
      out.position = Cur().position;
      Next();
      out.children.resize(1);
      int32_t ih = 0;
      if (!ParseLevel7(out.children[0], ih)) return false;
      h = ih + 1;
      return CheckHeight(out, h);
    }
    if (!ParsePrimary(out, h)) return false;
    return ParseDots(out, h);
  }

  // For a.b, the parsed b has its scope child replaced by the expression a. A constant on the left
  // is fixed later by Walk into b's scope.
  bool ParseDots(RToken& out, int32_t& h) {
    while (CurKind() == kLexDot) {
      Next();
      if (CurKind() != kTokVariable) return Error(Cur().position, "Variable name expected.");
      RToken v;
      int32_t vh = 0;
      if (!ParseVariableRef(v, vh)) return false;
      v.children[0] = std::move(out);
      out = std::move(v);
      h = std::max(h, vh) + 1;
      if (!CheckHeight(out, h)) return false;
    }
    return true;
  }

  bool ParsePrimary(RToken& out, int32_t& h) {
    const RToken2& t = Cur();
    switch (t.kind) {
      case kLexOpenParen: {
        Next();
        if (!ParseExpression(out, h)) return false;
        if (CurKind() != kLexCloseParen) return Error(Cur().position, "Symbol ) expected.");
        Next();
        return true;
      }
      case kTokConstant:
        MakeConstant(out, t.value, t.position);
        Next();
        h = 1;
        return true;
      case kTokCall:
        return ParseCall(out, h);
      case kTokVariable:
        return ParseVariableRef(out, h);
      default:
        return Error(t.position, "Unexpected symbol in expression.");
    }
  }

  // The argument count is checked after the list is parsed. A declared count of -1, or an unknown
  // function from CheckSyntax, accepts any count up to kMaxArguments. The error points at the
  // closing parenthesis.
  bool ParseCall(RToken& out, int32_t& h) {
    h = 1;
    const RToken2& t = Cur();
    out.kind = kTokCall;
    out.id = t.id;
    out.position = t.position;
    Next();
    if (CurKind() != kLexOpenParen) return Error(Cur().position, "Symbol ( expected.");
    Next();
    if (CurKind() != kLexCloseParen) {
      for (;;) {
        out.children.emplace_back();
        int32_t ah = 0;
        if (!ParseExpression(out.children.back(), ah)) return false;
        h = std::max(h, ah + 1);
        if (CurKind() == kLexComma) {
          Next();
          continue;
        }
        if (CurKind() == kLexCloseParen) break;
        if (CurKind() == kLexEnd) return Error(Cur().position, "Symbol ) expected.");
        return Error(Cur().position, "Symbol , or ) expected.");
      }
    }
    int32_t argc = out.count();
    int32_t declared = out.id < 0 ? -1 : FunctionArgumentCount(out.id);
    if (argc > kMaxArguments || (declared != -1 && declared != argc)) {
      return Error(Cur().position, "Wrong number of arguments to function or script.");
    }
    Next();
    return true;
  }

  // Child 0 is the scope, set to the unqualified marker until a dot replaces it. Children 1 and 2
  // are the optional indices, so a[1,2] has three children and a third index is rejected.
  bool ParseVariableRef(RToken& out, int32_t& h) {
    h = 1;
    const RToken2& t = Cur();
    if (t.kind != kTokVariable) return Error(t.position, "Variable name expected.");
    out.kind = kTokVariable;
    out.id = t.id;
    out.position = t.position;
    out.children.resize(1);
    MakeConstant(out.children[0], RValue(double(kScopeUnqualified)), t.position);
    Next();
    if (CurKind() == kLexOpenBracket) {
      Next();
      out.children.emplace_back();
      int32_t ih = 0;
      if (!ParseExpression(out.children.back(), ih)) return false;
      h = std::max(h, ih + 1);
      if (CurKind() == kLexComma) {
        Next();
        out.children.emplace_back();
        if (!ParseExpression(out.children.back(), ih)) return false;
        h = std::max(h, ih + 1);
        if (CurKind() == kLexComma) {
          return Error(Cur().position, "Only 1- and 2-dimensional arrays are supported.");
        }
        if (CurKind() != kLexCloseBracket) return Error(Cur().position, "Symbol ] expected.");
      } else if (CurKind() != kLexCloseBracket) {
        return Error(Cur().position, "Symbol , or ] expected.");
      }
      Next();
    }
    return true;
  }

  // ---- phase 4 ----

  bool Walk(RToken& n) {
    // Post-order: children first, so constants fold bottom up. (1+2)*3 first becomes 3*3 and then
    // 9, if both folds succeed.
    for (RToken& c : n.children) {
      if (!Walk(c)) return false;
    }
    switch (n.kind) {
      case kTokVar:
        for (const RToken& c : n.children) {
          // Declarations are noted when their var node is walked. Only variables walked after it
          // become local; a use earlier in the text keeps unqualified scope. Repeated names are
          // ignored, and at most 10000 distinct ones are accepted.
          if (locals_.count(c.id)) continue;
          if (locals_.size() >= 10000) return Error(c.position, "Too many local variables.");
          locals_.insert(c.id);
        }
        break;
      case kTokVariable: {
        RToken& s = n.children[0];
        if (s.kind == kTokConstant && s.value.IsReal() && s.value.Real() == double(kScopeUnqualified) &&
            locals_.count(n.id)) {
          s.value.SetReal(double(kScopeLocal));
        }
        // A variable with a constant scope and no index becomes a fixed variable. The scope is
        // rounded half to even and clamped to 32 bits, so 2.5 gives 2. Indexed variables keep
        // their children.
        if (s.kind == kTokConstant && n.children.size() == 1) {
          if (s.value.IsString()) return Error(n.position, "Left hand side must be a real value.");
          n.kind = kTokFixedVariable;
          n.scope = int32_t(std::clamp<int64_t>(RoundHalfEven(s.value.Real()), INT32_MIN, INT32_MAX));
          n.children.clear();
        }
        break;
      }
      case kTokUnary:
        if (n.children[0].kind == kTokConstant) {
          RValue r;
          // A non-null message from ApplyUnary becomes a compile error at the operand.
          const char* err = ApplyUnary(n.id, n.children[0].value, r);
          if (err) return Error(n.children[0].position, err);
          n.children.clear();
          MakeConstant(n, r, n.position);
        }
        break;
      case kTokBinary:
        // The node is replaced by its constant result only when ApplyBinary returns false.
        // Otherwise it stays a binary node for run time.
        if (n.children[0].kind == kTokConstant && n.children[1].kind == kTokConstant) {
          RValue r;
          if (!ApplyBinary(n.id, n.children[0].value, n.children[1].value, r)) {
            n.children.clear();
            MakeConstant(n, r, n.position);
          }
        }
        break;
      default:
        break;
    }
    return true;
  }

  CCode& code_;
  bool unknown_functions_allowed_ = false;
  // Output of Resolve and input of the parser; p_ indexes it.
  std::vector<RToken2> toks_;
  size_t p_ = 0;
  int depth_ = 0;
  std::unordered_set<int32_t> locals_;
};

// Each byte is stored through the substitution table, so encoded_ has the same length as the text.
CCode::CCode(std::string_view text, CodeKind kind) : kind_(kind) {
  const TextCipher& c = kCipher;
  encoded_.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) encoded_[i] = char(c.enc[uint8_t(text[i])]);
}

CCode::~CCode() = default;

std::string CCode::Text() const {
  const TextCipher& c = kCipher;
  std::string out(encoded_.size(), '\0');
  // Maps each byte back through dec, which Text relies on being the inverse of enc as built in
  // TextCipher.
  for (size_t i = 0; i < encoded_.size(); ++i) out[i] = char(c.dec[uint8_t(encoded_[i])]);
  return out;
}

bool CCode::Compile() {
  ClearErrorState();
  // A code object compiles once; a second call fails without touching the existing tree or
  // program.
  if (compiled_) {
    RecordErrorText("Internal Error: Recompiling compiled code.");
    return false;
  }
  Compiler c(*this);
  if (!c.Compile(Text())) {
    // A failed compile leaves an empty tree, not a partial one.
    root_ = RToken();
    return false;
  }
  // The interpreter form is built only from a completely walked tree, and compiled_ is set last.
  program_ = BuildProgram(*this);
  compiled_ = true;
  return true;
}

bool CCode::CheckSyntax() {
  ClearErrorState();
  // Unknown functions are allowed here. The tree is always discarded afterwards, and compiled_ and
  // program_ are left as they were.
  Compiler c(*this, true);
  const bool ok = c.Compile(Text());
  root_ = RToken();
  return ok;
}

}  // namespace kv
