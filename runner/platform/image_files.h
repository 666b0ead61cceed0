// Image files: reading by extension (BMP, PNG, JPEG, GIF) into a TBitmap32, and writing
// PNG (our own encoder over zlib) and 32-bit BMP files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class TBitmap32;

// Pixels a decoded image may have: larger pictures are refused before any pixel memory
// is taken, so a few bytes that claim a gigantic image cannot exhaust memory.
inline constexpr uint64_t kMaxImageFilePixels = uint64_t(1) << 26;

enum class ImageFileKind { Unknown, Bmp, Png, Jpeg, Gif, Tga, Pnm, Ico, Pcx, Tiff };

// By extension, without regard to case: bmp rle dib, png, jpg jpeg jpe jfif, gif, tga win vst
// vda icb, ppm pgm pbm, ico, pcx pcc, tif tiff fax.
ImageFileKind ImageKindForName(const std::string& name);

// Decodes a whole file held in memory. Pixels that the picture leaves transparent take
// the colour red 254, green 255, blue 255 with alpha 0; a picture without any alpha comes
// out opaque, one with alpha keeps its alpha bytes. False (and *out unchanged) for a
// broken, truncated or oversized file.
bool DecodeImage(ImageFileKind kind, const uint8_t* data, size_t n, TBitmap32* out);

// Loads a file by the extension of its name (a game path, mapped to the file system).
// False, with *out unchanged, when the file does not exist, no decoder claims the
// extension or the file cannot be decoded. Never reports an error.
bool LoadImageFile(const std::string& name, TBitmap32* out);

// Every frame of a GIF file as sprites read them: a canvas of the logical screen size
// (at least 1 x 1) filled with red 64, green 128, blue 0; each frame is drawn onto it with
// its own transparency and the canvas is copied out; then, unless the frame says "do not
// dispose", the canvas is filled again. False (frames unchanged) when the file is missing
// or cannot be decoded, or when the frames together would exceed the pixel limit.
bool LoadGifFrames(const std::string& name, std::vector<TBitmap32>* frames);

// A PNG file of the image: RGBA, 8 bits per channel, unfiltered rows, one IDAT chunk,
// alpha as stored. Empty for an empty image.
std::vector<uint8_t> EncodePng(const TBitmap32& image);
// Writes the PNG file; false on any error (nothing is reported).
bool SavePng(const TBitmap32& image, const std::string& name);
// Writes a 32-bit Windows bitmap file, alpha byte included.
bool SaveBmp(const TBitmap32& image, const std::string& name);

}  // namespace kv
