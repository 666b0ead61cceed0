// Textures of the game's images: one per background and one per sprite frame, made once
// the render device exists.
#pragma once

namespace kv {

struct GameData;
class CSprite;
class CBackground;

// Frees the old textures and makes new ones from the images (none for empty images).
void MakeSpriteTextures(CSprite& sprite);
void MakeBackgroundTexture(CBackground& background);
// All backgrounds, then all sprites.
void MakeGameTextures(GameData& game);

}  // namespace kv
