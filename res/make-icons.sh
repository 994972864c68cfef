#!/usr/bin/env bash
# Draws the program's four icons and writes them as .ico files into
# res/icons/. Each icon carries 16x16 and 32x32 pictures in three colour
# depths: 16 colours (the standard VGA palette, what Windows 95 shows in its
# default display modes), 256 colours, and 32-bit with alpha. Windows picks
# the picture that fits the display.
#
#   128 application.ico  an optical disc with an upward arrow (new firmware)
#   139 error.ico        red disc with a white cross
#   140 warning.ico      yellow triangle with a black exclamation mark
#   141 success.ico      green disc with a white check mark
#
# The shapes are drawn once on a 256x256 canvas and scaled down; ImageMagick
# draws, a few lines of Python pack the bitmaps into the icon format.
# Usage: bash res/make-icons.sh [output-dir] [preview-dir]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/icons}"
preview="${2:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

canvas=(-size 256x256 xc:none -strokewidth 1)

draw_application() {
  convert "${canvas[@]}" \
    -fill '#C0C4CC' -stroke '#484850' -strokewidth 14 -draw 'circle 112,128 112,18' \
    -fill none -stroke '#1848F0' -strokewidth 18 -draw 'circle 112,128 112,58' \
    -fill white -stroke '#484850' -strokewidth 12 -draw 'circle 112,128 112,104' \
    -fill '#10A030' -stroke '#004010' -strokewidth 12 \
    -draw 'polygon 196,92 252,160 220,160 220,248 172,248 172,160 140,160' \
    "$1"
}

draw_error() {
  convert "${canvas[@]}" \
    -fill '#E01010' -stroke '#700000' -strokewidth 14 -draw 'circle 128,128 128,10' \
    -fill none -stroke white -strokewidth 40 -draw 'stroke-linecap round line 78,78 178,178 line 178,78 78,178' \
    "$1"
}

draw_warning() {
  convert "${canvas[@]}" \
    -fill '#FFE000' -stroke '#604800' -strokewidth 14 -draw 'polygon 128,10 250,238 6,238' \
    -fill black -stroke none -draw 'polygon 110,76 146,76 138,168 118,168' \
    -draw 'circle 128,202 128,184' \
    "$1"
}

draw_success() {
  convert "${canvas[@]}" \
    -fill '#18A030' -stroke '#004810' -strokewidth 14 -draw 'circle 128,128 128,10' \
    -fill none -stroke white -strokewidth 44 -draw 'stroke-linejoin round stroke-linecap round polyline 64,130 108,176 190,80' \
    "$1"
}

declare -A files=([application]=application.ico [error]=error.ico [warning]=warning.ico [success]=success.ico)

for name in application error warning success; do
  "draw_$name" "$work/$name-256.png"
  for size in 16 32; do
    # Box filter: every small pixel is the mean of the canvas pixels it
    # covers, so thin strokes keep their weight at 16 pixels.
    convert "$work/$name-256.png" -filter Box -resize "${size}x${size}" "$work/$name-$size.png"
    convert "$work/$name-$size.png" -depth 8 rgba:"$work/$name-$size.rgba"
    # The 16-colour pictures take every pixel from one canvas point: no
    # blended edge colours that the small palette would turn into grey.
    convert "$work/$name-256.png" -sample "${size}x${size}" -depth 8 rgba:"$work/$name-$size-s.rgba"
    convert "$work/$name-$size.png" +dither -colors 255 -depth 8 rgba:"$work/$name-$size-q.rgba"
    if [ -n "$preview" ]; then
      mkdir -p "$preview"
      convert "$work/$name-$size.png" -background '#D4D0C8' -flatten -filter Point -resize 800% "$preview/$name-$size.png"
    fi
  done
  python3 - "$work/$name" "$out/${files[$name]}" <<'PY'
import struct, sys

base, target = sys.argv[1], sys.argv[2]
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]

def pixels(path, size):
    data = open(path, 'rb').read()
    assert len(data) == size * size * 4, path
    return [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]

def rows_bottom_up(size):
    return range(size - 1, -1, -1)

def and_mask(px, size):
    # One bit per pixel, rows padded to 32 bits; 1 = transparent.
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for y in rows_bottom_up(size):
        row = bytearray(stride)
        for x in range(size):
            if px[y * size + x][3] < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)

def header(size, bpp, image_bytes, colours):
    return struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bpp, 0, image_bytes, 0, 0, colours, 0)

def nearest(colour, palette):
    r, g, b = colour
    return min(range(len(palette)),
               key=lambda i: (palette[i][0] - r) ** 2 + (palette[i][1] - g) ** 2 + (palette[i][2] - b) ** 2)

def indexed(px, size, palette, bpp):
    stride = ((size * bpp + 31) // 32) * 4
    xor = bytearray()
    for y in rows_bottom_up(size):
        row = bytearray(stride)
        for x in range(size):
            r, g, b, a = px[y * size + x]
            index = 0 if a < 128 else nearest((r, g, b), palette)
            if bpp == 4:
                row[x // 2] |= index << (4 if x % 2 == 0 else 0)
            else:
                row[x] = index
        xor += row
    entries = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    entries += b'\0' * 4 * ((1 << bpp) - len(palette))
    mask = and_mask(px, size)
    return header(size, bpp, len(xor) + len(mask), 0) + entries + bytes(xor) + mask

def true_colour(px, size):
    xor = bytearray()
    for y in rows_bottom_up(size):
        for x in range(size):
            r, g, b, a = px[y * size + x]
            xor += bytes((b, g, r, a))
    mask = and_mask(px, size)
    return header(size, 32, len(xor) + len(mask), 0) + bytes(xor) + mask

images = []
for size in (16, 32):
    full = pixels(f'{base}-{size}.rgba', size)
    sampled = pixels(f'{base}-{size}-s.rgba', size)
    images.append((size, 4, indexed(sampled, size, VGA, 4)))
    quantised = pixels(f'{base}-{size}-q.rgba', size)
    palette = [(0, 0, 0)]
    for r, g, b, a in quantised:
        if a >= 128 and (r, g, b) not in palette:
            palette.append((r, g, b))
    palette = palette[:256]
    images.append((size, 8, indexed(quantised, size, palette, 8)))
    images.append((size, 32, true_colour(full, size)))

offset = 6 + 16 * len(images)
directory = struct.pack('<HHH', 0, 1, len(images))
body = b''
for size, bpp, blob in images:
    directory += struct.pack('<BBBBHHII', size, size, 16 if bpp == 4 else 0, 0, 1, bpp, len(blob), offset)
    offset += len(blob)
    body += blob
open(target, 'wb').write(directory + body)
PY
  echo "wrote $out/${files[$name]}"
done
