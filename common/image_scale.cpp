#include "common/image.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

namespace common {

Image scaleImage(const Image& source, uint32_t width, uint32_t height) {
  Image out;
  out.width = width;
  out.height = height;
  out.rgba.assign(size_t{width} * height * 4, 0);
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return out;
  stbir_resize_uint8_generic(source.rgba.data(), static_cast<int>(source.width),
                             static_cast<int>(source.height), 0, out.rgba.data(),
                             static_cast<int>(width), static_cast<int>(height), 0, 4, 3,
                             STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX,
                             STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

}  // namespace common
