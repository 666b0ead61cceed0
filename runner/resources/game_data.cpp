/*
 * Defines GameData's constructor, destructor and moves here, where every forward-declared resource
 * type is complete, so its unique_ptr members can be created and destroyed.
 */
#include "resources/game_data.h"

#include "extensions/extension_package.h"
#include "resources/background.h"
#include "resources/data_file.h"
#include "resources/font.h"
#include "resources/game_info.h"
#include "resources/object.h"
#include "resources/path.h"
#include "resources/room.h"
#include "resources/script.h"
#include "resources/sound.h"
#include "resources/sprite.h"
#include "resources/timeline.h"
#include "resources/trigger.h"

namespace kv {

GameData::GameData() = default;
GameData::~GameData() = default;
GameData::GameData(GameData&&) noexcept = default;
GameData& GameData::operator=(GameData&&) noexcept = default;

}  // namespace kv
