/*
 * Turns a list of equally sized images into the bytes of a looping GIF. encode_gif checks the
 * sizes and writes the headers; for each frame index_frame makes a palette and one index per
 * pixel, which lzw compresses through a code_stream. Frames share no state: each gets a fresh
 * palette, string table and bit buffer. Index 0 means transparent throughout, which leaves 255
 * colours for a frame.
 */
#include "gif_writer.h"

#include <QHash>

#include <array>
#include <vector>

namespace {

constexpr int transparent_index = 0;
constexpr int min_code_size = 8;
constexpr int clear_code = 1 << min_code_size;
constexpr int max_code = 4095;

// Low byte first, as GIF stores its numbers: 300 is 0x012C and becomes 2C 01.
void put_u16(QByteArray &out, int value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
}

// LSB-first bit packing into GIF's data sub-blocks of at most 255 bytes.
class code_stream {
 public:
  // code must fit in size bits, or the excess would spill into the next code. At most 7 bits wait
  // from earlier calls, so even a 12-bit code needs just 19 of the 32. Writing 256 with 9 bits
  // emits a zero byte and keeps one set bit.
  void write(int code, int size) {
    bits_ |= static_cast<quint32>(code) << count_;
    count_ += size;
    while (count_ >= 8) {
      bytes_.append(static_cast<char>(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  // Call once, after the last write, because bytes_ is not emptied. The last partial byte is
  // padded with zero bits, and an empty block ends the data: 600 bytes become blocks of 255, 255
  // and 90, then a 0.
  QByteArray blocks() {
    if (count_ > 0) bytes_.append(static_cast<char>(bits_ & 0xFF));
    bits_ = 0;
    count_ = 0;
    QByteArray out;
    for (qsizetype at = 0; at < bytes_.size(); at += 255) {
      const qsizetype n = std::min<qsizetype>(255, bytes_.size() - at);
      out.append(static_cast<char>(n));
      out.append(bytes_.mid(at, n));
    }
    out.append('\0');
    return out;
  }

 private:
  QByteArray bytes_;
  quint32 bits_ = 0;
  int count_ = 0;
};

// Needs at least one index, which encode_gif ensures by refusing empty sizes. current is the code
// of the longest string matched so far; when the next index does not extend a known string, that
// code is written and the longer string stored.
QByteArray lzw(const std::vector<quint8> &indices) {
  code_stream stream;
  QHash<int, int> table;  // (prefix code << 8 | next index) -> code
  int code_size = min_code_size + 1;
  int last_code = clear_code + 1;  // end-of-information
  stream.write(clear_code, code_size);
  int current = indices.front();
  for (size_t i = 1; i < indices.size(); ++i) {
    const int next = indices[i];
    const int key = (current << 8) | next;
    const auto found = table.constFind(key);
    if (found != table.constEnd()) {
      current = *found;
      continue;
    }
    stream.write(current, code_size);
    table.insert(key, ++last_code);
    // Code 512 is the first to need 10 bits, so the width grows as soon as it is stored. A
    // decoder's table runs one entry behind and switches at the same point.
    if (last_code >= (1 << code_size)) ++code_size;
    // GIF codes end at 12 bits, so a full table is dropped and numbering restarts at 9 bits.
    if (last_code == max_code) {
      stream.write(clear_code, code_size);
      table.clear();
      code_size = min_code_size + 1;
      last_code = clear_code + 1;
    }
    current = next;
  }
  stream.write(current, code_size);
  stream.write(clear_code, code_size);
  stream.write(clear_code + 1, min_code_size + 1);
  return stream.blocks();
}

// Palette and indices of one frame: index 0 is transparent, the rest the frame's colours (a
// frame with more than 255 colours is reduced by Qt's own conversion first).
void index_frame(const QImage &frame, std::array<QRgb, 256> &palette, std::vector<quint8> &indices) {
  QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
  QHash<QRgb, int> colours;
  palette.fill(0);
  bool fits = true;
  for (int y = 0; y < argb.height() && fits; ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(row[x]) < 128) continue;
      // Opacity is dropped, so pixels that differ in alpha alone share an entry; the lookup at the
      // end must build its key the same way.
      const QRgb rgb = qRgb(qRed(row[x]), qGreen(row[x]), qBlue(row[x]));
      if (colours.contains(rgb)) continue;
      if (colours.size() == 255) {
        fits = false;
        break;
      }
      const int index = static_cast<int>(colours.size()) + 1;
      colours.insert(rgb, index);
      palette[static_cast<size_t>(index)] = rgb;
    }
  }
  if (!fits) {
    // Too many colours: snap the opaque pixels to a 6 x 6 x 6 cube (216 colours) and map again.
    const auto snap = [](int channel) { return (channel * 5 + 127) / 255 * 51; };
    // Each channel goes to the nearest multiple of 51: 100 gives 627 / 255 = 2, hence 102. Alpha
    // is kept, so the same pixels stay transparent.
    for (int y = 0; y < argb.height(); ++y) {
      auto *row = reinterpret_cast<QRgb *>(argb.scanLine(y));
      for (int x = 0; x < argb.width(); ++x) {
        row[x] = qRgba(snap(qRed(row[x])), snap(qGreen(row[x])), snap(qBlue(row[x])), qAlpha(row[x]));
      }
    }
    // At most 216 colours are left, so the second call fits and does not recurse again. It also
    // clears the partly filled palette.
    index_frame(argb, palette, indices);
    return;
  }
  indices.assign(static_cast<size_t>(argb.width()) * argb.height(), transparent_index);
  for (int y = 0; y < argb.height(); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(row[x]) < 128) continue;
      indices[static_cast<size_t>(y) * argb.width() + x] =
          static_cast<quint8>(colours.value(qRgb(qRed(row[x]), qGreen(row[x]), qBlue(row[x]))));
    }
  }
}

}  // namespace

QByteArray encode_gif(const QList<gif_frame_s> &frames) {
  if (frames.isEmpty()) return {};
  const QSize size = frames.front().image.size();
  for (const gif_frame_s &frame : frames) {
    if (frame.image.size() != size || size.isEmpty()) return {};
  }
  QByteArray out("GIF89a");
  put_u16(out, size.width());
  put_u16(out, size.height());
  out.append('\0');  // no global colour table: each frame brings its own
  out.append('\0');  // background index
  out.append('\0');  // pixel aspect
  // Loop forever.
  out.append(
      "\x21\xFF\x0B"
      "NETSCAPE2.0"
      "\x03\x01\x00\x00\x00",
      19);
  for (const gif_frame_s &frame : frames) {
    std::array<QRgb, 256> palette{};
    std::vector<quint8> indices;
    index_frame(frame.image, palette, indices);
    // Graphic control: restore to background after the frame, index 0 transparent.
    out.append("\x21\xF9\x04", 3);
    // Disposal method 2 and the transparency flag, together 9. Without that disposal the previous
    // frame would show through transparent pixels.
    out.append(static_cast<char>((2 << 2) | 1));
    put_u16(out, frame.delay_cs);
    out.append(static_cast<char>(transparent_index));
    out.append('\0');
    // Image descriptor with a local table of 256 entries.
    out.append('\x2C');
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, size.width());
    put_u16(out, size.height());
    // The high bit announces a local table and 7 sets its size to 2^(7+1) = 256, so unused palette
    // entries must be written too.
    out.append(static_cast<char>(0x80 | 7));
    for (QRgb rgb : palette) {
      out.append(static_cast<char>(qRed(rgb)));
      out.append(static_cast<char>(qGreen(rgb)));
      out.append(static_cast<char>(qBlue(rgb)));
    }
    out.append(static_cast<char>(min_code_size));
    out.append(lzw(indices));
  }
  out.append('\x3B');
  return out;
}
