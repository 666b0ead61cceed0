// Text files for game code: 32 numbered slots, and the single file of the file_
// functions without an id.
#include "files/files_internal.h"
#include "files/text_file.h"
#include "base/secure_mode.h"
#include "platform/path_service.h"

namespace kv::files {
namespace {

// Slot ids are the array indices 1..32, so the array has kSlots + 1 entries, and an id of 0 or
// below fails the range checks.
constexpr int kSlots = 32;

TextFile g_slots[kSlots + 1];  // index 0 is never handed out
// The file behind the file_ functions that take no id. It is kept apart from the slots, so using
// it never takes a slot.
TextFile g_single;

enum class OpenKind { kRead, kWrite, kAppend };

// Opens `f` for game file name `name`. Returns 1 when open, 0 when the file is missing
// (reading only; no error), -1 after reporting a failure.
int OpenText(TextFile& f, const std::string& name, OpenKind kind) {
  // For reading, the file's existence is checked first, so a missing file gives a quiet 0 instead
  // of a Fail.
  if (kind == OpenKind::kRead) {
    std::string path = Resolve(name);
    if (!platform::FileExists(path)) return 0;
    if (!f.OpenRead(path)) {
      Fail("Error opening file for reading.");
      return -1;
    }
    return 1;
  }
  const bool append = kind == OpenKind::kAppend;
  // Appending resolves the name with Resolve, as reading does, while a fresh write goes through
  // ResolveWrite.
  if (!f.OpenWrite(append ? Resolve(name) : ResolveWrite(name), append)) {
    Fail(append ? "Error opening file for appending." : "Error opening file for writing.");
    return -1;
  }
  return 1;
}

// Secure mode: writing and appending only in the current folder.
bool SecureRefuses(const std::string& name, OpenKind kind) {
  // Reading is never refused. Writing or appending is refused only when secure mode is on and the
  // name has a path.
  if (kind == OpenKind::kRead || !SecureMode() || !HasPath(name)) return false;
  Fail((kind == OpenKind::kAppend ? "In secure mode you cannot append to file "
                                  : "In secure mode you cannot write file ") +
       name);
  return true;
}

void OpenSlot(const RValue& fname, OpenKind kind, RValue& result) {
  // -1 is set first, so every early return (refusal, no free slot, missing file, failed open)
  // hands the game -1.
  result.SetReal(-1);
  std::string name = fname.String();
  if (SecureRefuses(name, kind)) return;
  int slot = 0;
  // The lowest closed slot wins; for example, with slots 1 and 2 open and 3 closed, slot becomes 3
  // and the loop stops.
  for (int i = 1; i <= kSlots && !slot; ++i)
    if (g_slots[i].mode() == TextFile::kClosed) slot = i;
  if (!slot) {
    Fail("Cannot open another file (maximum exceeded).");
    return;
  }
  // A missing file for reading gives -1 with no error message. The slot stays closed and is found
  // free again next time.
  if (OpenText(g_slots[slot], name, kind) == 1) result.SetReal(slot);
}

TextFile* ReadSlot(const RValue& id) {
  int64_t i = IntArg(id);
  // Both the range and the mode are checked, so an id that is 0, closed or open for writing fails
  // here. The Do helpers then do nothing when given nullptr.
  if (i < 1 || i > kSlots || g_slots[i].mode() != TextFile::kRead) {
    Fail("File is not opened for reading.");
    return nullptr;
  }
  return &g_slots[i];
}

TextFile* WriteSlot(const RValue& id) {
  int64_t i = IntArg(id);
  if (i < 1 || i > kSlots || g_slots[i].mode() != TextFile::kWrite) {
    Fail("File is not opened for writing.");
    return nullptr;
  }
  return &g_slots[i];
}

TextFile* SingleForReading() {
  if (g_single.mode() != TextFile::kRead) {
    Fail("File not opened for reading.");
    return nullptr;
  }
  return &g_single;
}

TextFile* SingleForWriting() {
  if (g_single.mode() != TextFile::kWrite) {
    Fail("File not opened for writing.");
    return nullptr;
  }
  return &g_single;
}

// ---- the shared operations, for a slot or the single file ----

void DoReadString(TextFile* f, RValue& result) {
  // The lookup has already reported the problem, so a null file leaves the result as the caller
  // set it.
  if (!f) return;
  std::string s = f->ReadString();
  // TakeError reads and clears the flag, so one failure is reported once; on error the partial
  // text is dropped and the result is not set.
  if (f->TakeError()) {
    Fail("Error reading string.");
    return;
  }
  result.SetString(s);
}

void DoReadReal(TextFile* f, RValue& result) {
  if (!f) return;
  double v = f->ReadReal();
  if (f->TakeError()) {
    Fail("Error reading real.");
    return;
  }
  result.SetReal(v);
}

void DoReadLn(TextFile* f) {
  if (!f) return;
  f->ReadLn();
  if (f->TakeError()) Fail("Error reading line.");
}

void DoEof(TextFile* f, RValue& result) {
  if (!f) return;
  // Looking ahead may read from the file. A read error there is cleared without a report and
  // counts as the end, since Fill marks the end on a failed read.
  bool e = f->Eof();
  f->TakeError();
  result.SetReal(e ? 1 : 0);
}

void DoEoln(TextFile* f, RValue& result) {
  if (!f) return;
  bool e = f->Eoln();
  f->TakeError();
  result.SetReal(e ? 1 : 0);
}

void DoWriteString(TextFile* f, const RValue& s) {
  // Every write reaches the file at once, so a failure is reported on the call that caused it.
  if (f && !f->Write(s.Str())) Fail("Error writing string.");
}

void DoWriteReal(TextFile* f, const RValue& x) {
  // FormatReal gives a leading space and adds six fraction digits only when they are nonzero; 2.5
  // writes " 2.500000" and 3 writes " 3".
  if (f && !f->Write(TextFile::FormatReal(x.Real()))) Fail("Error writing real.");
}

void DoWriteLn(TextFile* f) {
  if (f && !f->WriteLn()) Fail("Error writing line.");
}

// ---- numbered text files ----

KV_FILE_FN(FnTextOpenRead) { OpenSlot(args[0], OpenKind::kRead, result); }
KV_FILE_FN(FnTextOpenWrite) { OpenSlot(args[0], OpenKind::kWrite, result); }
KV_FILE_FN(FnTextOpenAppend) { OpenSlot(args[0], OpenKind::kAppend, result); }

KV_FILE_FN(FnTextClose) {
  int64_t i = IntArg(args[0]);
  // Ids outside 1..32 are an error, but closing a slot that is already closed quietly does
  // nothing.
  if (i < 1 || i > kSlots) {
    Fail("Trying to close unexisting text file.");
    return;
  }
  if (g_slots[i].mode() == TextFile::kClosed) return;
  // Close leaves the file closed even when it reports an error, so the slot is free again
  // afterwards.
  if (!g_slots[i].Close()) Fail("Error closing file.");
}

KV_FILE_FN(FnTextReadString) { DoReadString(ReadSlot(args[0]), result); }
KV_FILE_FN(FnTextReadReal) { DoReadReal(ReadSlot(args[0]), result); }
KV_FILE_FN(FnTextReadLn) { DoReadLn(ReadSlot(args[0])); }
KV_FILE_FN(FnTextEof) { DoEof(ReadSlot(args[0]), result); }
KV_FILE_FN(FnTextEoln) { DoEoln(ReadSlot(args[0]), result); }
KV_FILE_FN(FnTextWriteString) { DoWriteString(WriteSlot(args[0]), args[1]); }
KV_FILE_FN(FnTextWriteReal) { DoWriteReal(WriteSlot(args[0]), args[1]); }
KV_FILE_FN(FnTextWriteLn) { DoWriteLn(WriteSlot(args[0])); }

// ---- the single file ----

void OpenSingle(const RValue& fname, OpenKind kind) {
  std::string name = fname.String();
  if (SecureRefuses(name, kind)) return;
  // A file already open here is closed first, and the new open goes ahead even if that close
  // reports an error. A secure-mode refusal returns before this, leaving the old file open.
  if (g_single.mode() != TextFile::kClosed && !g_single.Close()) Fail("Error closing file.");
  // The result is not passed on, because these functions give the game nothing back. After a
  // failed or missing open, g_single stays closed and later reads fail in SingleForReading.
  OpenText(g_single, name, kind);
}

KV_FILE_FN(FnOpenRead) { OpenSingle(args[0], OpenKind::kRead); }
KV_FILE_FN(FnOpenWrite) { OpenSingle(args[0], OpenKind::kWrite); }
KV_FILE_FN(FnOpenAppend) { OpenSingle(args[0], OpenKind::kAppend); }

KV_FILE_FN(FnClose) {
  if (g_single.mode() != TextFile::kClosed && !g_single.Close()) Fail("Error closing file.");
}

KV_FILE_FN(FnReadString) { DoReadString(SingleForReading(), result); }
KV_FILE_FN(FnReadReal) { DoReadReal(SingleForReading(), result); }
KV_FILE_FN(FnReadLn) { DoReadLn(SingleForReading()); }
KV_FILE_FN(FnEof) { DoEof(SingleForReading(), result); }
KV_FILE_FN(FnEoln) { DoEoln(SingleForReading(), result); }
KV_FILE_FN(FnWriteString) { DoWriteString(SingleForWriting(), args[0]); }
KV_FILE_FN(FnWriteReal) { DoWriteReal(SingleForWriting(), args[0]); }
KV_FILE_FN(FnWriteLn) { DoWriteLn(SingleForWriting()); }

}  // namespace

// Each numbered function takes the slot id as its first argument, and its single-file twin takes
// one argument fewer.
KV_REGISTRATION void RegisterTextFileFunctions() {
  AddFunction("file_text_open_read", FnTextOpenRead, 1);
  AddFunction("file_text_open_write", FnTextOpenWrite, 1);
  AddFunction("file_text_open_append", FnTextOpenAppend, 1);
  AddFunction("file_text_close", FnTextClose, 1);
  AddFunction("file_text_write_string", FnTextWriteString, 2);
  AddFunction("file_text_write_real", FnTextWriteReal, 2);
  AddFunction("file_text_writeln", FnTextWriteLn, 1);
  AddFunction("file_text_read_string", FnTextReadString, 1);
  AddFunction("file_text_read_real", FnTextReadReal, 1);
  AddFunction("file_text_readln", FnTextReadLn, 1);
  AddFunction("file_text_eof", FnTextEof, 1);
  AddFunction("file_text_eoln", FnTextEoln, 1);

  AddFunction("file_open_read", FnOpenRead, 1);
  AddFunction("file_open_write", FnOpenWrite, 1);
  AddFunction("file_open_append", FnOpenAppend, 1);
  AddFunction("file_close", FnClose, 0);
  AddFunction("file_read_string", FnReadString, 0);
  AddFunction("file_read_real", FnReadReal, 0);
  AddFunction("file_readln", FnReadLn, 0);
  AddFunction("file_eof", FnEof, 0);
  AddFunction("file_eoln", FnEoln, 0);
  AddFunction("file_write_string", FnWriteString, 1);
  AddFunction("file_write_real", FnWriteReal, 1);
  AddFunction("file_writeln", FnWriteLn, 0);
}

// Every slot, unused index 0 included, and the single file are closed whatever their mode, with
// close errors ignored.
void ResetTextFiles() {
  for (auto& f : g_slots) f.Close();
  g_single.Close();
}

}  // namespace kv::files
