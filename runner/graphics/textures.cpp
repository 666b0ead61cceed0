/*
 * Turns the game's images into render-device textures, with -1 standing for no texture. Each maker
 * first frees the textures it replaces, so calling it again does not leak them.
 */
#include "graphics/textures.h"

#include "graphics/draw_context.h"
#include "resources/background.h"
#include "resources/game_data.h"
#include "resources/sprite.h"

namespace kv {
namespace {

int MakeTexture(const TBitmap32& image) {
  RenderDevice& d = Graphics().device;
  // An empty image, such as 0x32, gets -1 rather than a texture, as does any image while no device
  // exists.
  if (!d.HasDevice() || image.Width() < 1 || image.Height() < 1) return -1;
  const int id = d.CreateImageTexture(image);
  if (id >= 0) d.PreloadTexture(id);
  return id;
}

}  // namespace

void MakeSpriteTextures(CSprite& sprite) {
  RenderDevice& d = Graphics().device;
  for (int32_t t : sprite.textures)
    if (t >= 0) d.FreeTexture(t);
  sprite.textures.clear();
  // Each frame gets one slot, even when it holds -1, so that texture i always belongs to image i.
  sprite.textures.reserve(sprite.images.size());
  for (const TBitmap32& image : sprite.images) sprite.textures.push_back(MakeTexture(image));
}

void MakeBackgroundTexture(CBackground& background) {
  if (background.texture >= 0) Graphics().device.FreeTexture(background.texture);
  background.texture = MakeTexture(background.image);
}

void MakeGameTextures(GameData& game) {
  for (auto& b : game.backgrounds.items)
    if (b) MakeBackgroundTexture(*b);
  for (auto& s : game.sprites.items)
    if (s) MakeSpriteTextures(*s);
}

}  // namespace kv
