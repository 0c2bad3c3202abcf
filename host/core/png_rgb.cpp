/*
 * Builds a PNG in memory: each row is filtered against the row above, all filtered rows are
 * compressed as one zlib stream, then the signature and the IHDR, IDAT and IEND chunks are written
 * with their CRCs. An empty result means the compressor could not be allocated or produced
 * nothing.
 */
#include "png_rgb.hpp"

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace kv {

namespace {

constexpr int kLevel = 1;
constexpr std::uint8_t kFilterUp = 2;

void put_u32(std::string& out, std::uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

// Length, type, data and the CRC of type and data.
void chunk(std::string& out, const char* type, std::string_view data) {
  put_u32(out, std::uint32_t(data.size()));
  // `from` marks where the type starts, so the length field just written stays out of the CRC.
  const std::size_t from = out.size();
  out.append(type, 4);
  out.append(data);
  put_u32(out, libdeflate_crc32(0, out.data() + from, out.size() - from));
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

std::string encode_png_rgb(const std::uint8_t* rgb, int width, int height) {
  const std::size_t row = std::size_t(width) * 3;
  // One filter-type byte leads each row: a 2×2 image needs (6 + 1) × 2 = 14 bytes.
  std::string filtered((row + 1) * std::size_t(height), '\0');
  auto* f = reinterpret_cast<std::uint8_t*>(filtered.data());
  for (int y = 0; y < height; ++y, f += row + 1) {
    const std::uint8_t* cur = rgb + row * std::size_t(y);
    // The first row has a row of zeros above it: "Up" leaves it as it is.
    f[0] = y == 0 ? 0 : kFilterUp;
    if (y == 0) {
      std::memcpy(f + 1, cur, row);
      continue;
    }
    const std::uint8_t* up = cur - row;
    // Differences wrap modulo 256: 10 over 250 stores 16, which a decoder adds back to 250 to get
    // 10.
    for (std::size_t i = 0; i < row; ++i) f[1 + i] = std::uint8_t(cur[i] - up[i]);
  }
  std::unique_ptr<libdeflate_compressor, CompressorFree> z(libdeflate_alloc_compressor(kLevel));
  if (!z) return {};
  std::string idat(libdeflate_zlib_compress_bound(z.get(), filtered.size()), '\0');
  // The buffer has libdeflate's bound, so the output fits; the string then shrinks to the bytes
  // written.
  idat.resize(libdeflate_zlib_compress(z.get(), filtered.data(), filtered.size(), idat.data(),
                                       idat.size()));
  if (idat.empty()) return {};

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_u32(ihdr, std::uint32_t(width));
  put_u32(ihdr, std::uint32_t(height));
  ihdr.append("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, no interlace
  png.reserve(idat.size() + 64);
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", idat);
  chunk(png, "IEND", {});
  return png;
}

}  // namespace kv
