// Kitty graphics images: a PNG file as base64 chunks of an APC transmission that places the
// picture over a given block of cells.  Only the bytes; where the cursor stands and when to send
// belong to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// The largest payload of one transmission chunk, in base64 characters.
constexpr std::size_t kittyChunkBytes = 4096;

// Appends the standard base64 of `size` bytes (with '=' padding) to `out`.
void appendBase64(const std::uint8_t* data, std::size_t size, std::string& out);

struct KittyPlacement {
  int imageId = 1;
  int columns = 0;  // the cells the picture is scaled to cover (0: its own size)
  int rows = 0;
};

// Appends the transmission of a PNG file (f=100) that replaces image `placement.imageId` and
// shows it at the cursor without moving the cursor, answering nothing (q=2).  Chunks carry at
// most kittyChunkBytes of payload each; m (more chunks follow) only where there are several.
void appendKittyPng(const std::string& png, const KittyPlacement& placement, std::string& out);

// The command that deletes image `imageId` and frees its data.
std::string kittyDeleteImage(int imageId);
// The command that deletes every image on the screen and frees their data.
std::string kittyDeleteAllImages();

// The query that asks whether image `imageId` (1x1 RGB) could be shown, and the reply that
// says it could; `reply` is the whole APC sequence as the terminal sent it.
std::string kittyQuery(int imageId);
bool isKittyQueryOk(std::string_view reply, int imageId);

}  // namespace console
