// Writers of the resource records: each writes exactly what the record's reader
// (the class's Read) consumes, starting after the entry's present flag and name.
#pragma once

#include "base/stream.h"

namespace kv {
class CSound;
class CSprite;
class CBackground;
class CPath;
class CScript;
class CFont;
class CTimeLine;
class CObject;
class CEvent;
class CRoom;
class CTrigger;
class CExtensionPackage;
class CDataFile;
struct CGameInfo;
}  // namespace kv

namespace kvgame {

void WriteSoundRecord(kv::CStream& s, const kv::CSound& r);
void WriteSpriteRecord(kv::CStream& s, const kv::CSprite& r);
void WriteBackgroundRecord(kv::CStream& s, const kv::CBackground& r);
void WritePathRecord(kv::CStream& s, const kv::CPath& r);
void WriteScriptRecord(kv::CStream& s, const kv::CScript& r);
void WriteFontRecord(kv::CStream& s, const kv::CFont& r);
void WriteTimeLineRecord(kv::CStream& s, const kv::CTimeLine& r);
void WriteObjectRecord(kv::CStream& s, const kv::CObject& r);
// One event's action list (objects, time line moments, triggers).
void WriteEventRecord(kv::CStream& s, const kv::CEvent& e);
void WriteRoomRecord(kv::CStream& s, const kv::CRoom& r);
void WriteTriggerRecord(kv::CStream& s, const kv::CTrigger& r);
void WriteGameInfoRecord(kv::CStream& s, const kv::CGameInfo& r);
void WriteDataFileRecord(kv::CStream& s, const kv::CDataFile& r);
// One package record as it stands in the extension section (no per-entry block),
// including its raw block of seed-encoded file contents.
void WriteExtensionPackage(kv::CStream& s, const kv::CExtensionPackage& r, int32_t seed);

}  // namespace kvgame
