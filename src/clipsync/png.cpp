/*
 * Converts between raw RGBA pixels and PNG bytes through libpng's simplified API, whose failures
 * come back as a message inside png_image. Both directions check their input before a pixel buffer
 * is used.
 */
#include "clipsync/png.h"

#include <png.h>

#include <vector>

namespace clipsync {

core::Result<std::string> encode_png(const Rgba& img) {
  // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32. A 3x2 image needs 24 bytes.
  if (img.width == 0 || img.height == 0 || img.pixels.size() < uint64_t{img.width} * img.height * 4)
    return core::err("invalid image dimensions");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = img.width;
  image.height = img.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no output buffer this pass only computes the size needed.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, img.pixels.data(), 0, nullptr))
    return core::err(image.message);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, img.pixels.data(), 0, nullptr))
    return core::err(image.message);
  out.resize(size);
  return out;
}

core::Result<Rgba> decode_png(const std::string& bytes) {
  // The length test comes first so that the signature check cannot read past a short string.
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8))
    return core::err("Invalid PNG signature.");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return core::err(image.message);
  // Only the header has been read here, so an oversized image is refused before its pixels are
  // allocated. Returning early means freeing libpng's state by hand.
  if (uint64_t{image.width} * image.height > MAX_DECODED_PIXELS) {
    png_image_free(&image);
    return core::errf("image of {}x{} pixels is larger than {} pixels", image.width, image.height,
                      MAX_DECODED_PIXELS);
  }
  // Must be set before the buffer is made: PNG_IMAGE_SIZE depends on the format.
  image.format = PNG_FORMAT_RGBA;
  Rgba out{image.width, image.height, std::string(PNG_IMAGE_SIZE(image), '\0')};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
    return core::err(image.message);
  return out;
}

}  // namespace clipsync
