#!/usr/bin/python3
"""Draws Tavrin's built-in images and writes them as Base64 constants for the desktop program.

Each picture is drawn at a multiple of its size and reduced, giving smooth edges on a fully
transparent background (the PNG form, 8-bit RGBA, not interlaced). The GIF form (GIF89a, one
frame, a 256-entry palette of its own with one transparent index) is made from the same picture
with hard edges: a pixel is either the picture's colour or transparent.

Run with Debian's python3 and python3-pil (fonts from fonts-roboto-unhinted, falling back on
fonts-dejavu-core):

    /usr/bin/python3 scripts/gen_images.py [--preview DIR]

It rewrites src/gui/builtin_images_data.inc; --preview also writes every image as a file and
a contact sheet into DIR for looking at them. The build does not need this script.
"""

import argparse
import base64
import io
import math
import os
import struct

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "src", "gui", "builtin_images_data.inc")

FONT_CANDIDATES = [
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Black.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
]

# Colours of the striped monogram and word mark.
STRIPE_ORANGE = (255, 112, 0)
STRIPE_YELLOW = (255, 206, 24)
MARK_OUTLINE = (92, 26, 0)
MARK_EXTRUSION = (58, 18, 4)
SHADOW = (0, 0, 0)

# Colours of the banners.
BANNER_TOP = (255, 236, 90)
BANNER_BOTTOM = (255, 122, 0)
BANNER_OUTLINE = (120, 42, 0)


def heavy_font(size):
    for path in FONT_CANDIDATES:
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    raise SystemExit("no heavy font found; run scripts/setup")


# ---------------------------------------------------------------------------------------------
# Masks


def text_mask(text, size, tracking=0.0):
    """White-on-black mask of the text, cropped to its ink, letters spaced by tracking * size."""
    font = heavy_font(size)
    widths = [font.getlength(c) for c in text]
    total = int(sum(widths) + tracking * size * (len(text) - 1)) + size
    canvas = Image.new("L", (total, size * 2), 0)
    draw = ImageDraw.Draw(canvas)
    x = size // 2
    for c, w in zip(text, widths):
        draw.text((x, size // 2), c, font=font, fill=255)
        x += w + tracking * size
    return canvas.crop(canvas.getbbox())


def sheared(mask, slant):
    """The mask slanted to the right by slant (horizontal shift per unit of height)."""
    w, h = mask.size
    extra = int(math.ceil(slant * h))
    # Output pixel (x, y) takes input (x + slant * y - extra, y): the top moves right.
    out = mask.transform((w + extra, h), Image.AFFINE, (1, slant, -extra, 0, 1, 0),
                         resample=Image.BICUBIC)
    return out.crop(out.getbbox())


def fitted(mask, box_w, box_h, max_stretch=1.0):
    """The mask scaled to fit the box; it may be stretched upwards by up to max_stretch."""
    w, h = mask.size
    scale = min(box_w / w, box_h / h)
    stretch = min(max_stretch, (box_h / h) / scale)
    return mask.resize((max(1, round(w * scale)), max(1, round(h * scale * stretch))),
                       Image.LANCZOS)


def placed(mask, size, centre=None):
    """The mask on a black canvas of the given size, centred (or at a given centre)."""
    canvas = Image.new("L", size, 0)
    cx, cy = centre if centre else (size[0] / 2, size[1] / 2)
    canvas.paste(mask, (round(cx - mask.size[0] / 2), round(cy - mask.size[1] / 2)))
    return canvas


def dilated(mask, radius):
    """The mask grown by a round brush of the given radius."""
    if radius <= 0:
        return mask
    grown = mask.filter(ImageFilter.GaussianBlur(radius / 2.0))
    return grown.point(lambda v: 255 if v > 10 else v * 25)


def shifted(mask, dx, dy):
    return ImageChops.offset(mask, round(dx), round(dy))


def extrusion(mask, depth, step=1.0):
    """The union of the mask shifted down-right from one step to depth."""
    out = Image.new("L", mask.size, 0)
    d = step
    while d <= depth:
        out = ImageChops.lighter(out, shifted(mask, d, d))
        d += step
    return out


# ---------------------------------------------------------------------------------------------
# Fills


def vertical_gradient(size, top, bottom, top_at=0.0, bottom_at=1.0):
    w, h = size
    column = Image.new("RGB", (1, h))
    for y in range(h):
        t = min(1.0, max(0.0, (y / max(1, h - 1) - top_at) / max(1e-6, bottom_at - top_at)))
        column.putpixel((0, y), tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
    return column.resize((w, h), Image.NEAREST)


def diagonal_stripes(size, period, colours, angle_shift=1.0):
    """Stripes running from bottom-left to top-right, period pixels wide per pair."""
    w, h = size
    img = Image.new("RGB", size, colours[0])
    draw = ImageDraw.Draw(img)
    half = period / 2.0
    x = -h * angle_shift - period
    while x < w + period:
        draw.polygon([(x + half, 0), (x + period, 0), (x + period - h * angle_shift, h),
                      (x + half - h * angle_shift, h)], fill=colours[1])
        x += period
    return img


def shaded(fill, size, top_light, bottom_dark):
    """The fill lightened towards the top and darkened towards the bottom."""
    towards_top = vertical_gradient(size, (255, 255, 255), (0, 0, 0)).convert("L")
    top = ImageChops.blend(fill, Image.new("RGB", size, (255, 255, 255)), top_light)
    bottom = ImageChops.blend(fill, Image.new("RGB", size, (0, 0, 0)), bottom_dark)
    return Image.composite(top, bottom, towards_top)


def layer(canvas, colour_or_image, mask):
    if isinstance(colour_or_image, tuple):
        colour_or_image = Image.new("RGBA", canvas.size, colour_or_image + (255,))
    else:
        colour_or_image = colour_or_image.convert("RGBA")
    solid = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
    solid.paste(colour_or_image, (0, 0), mask)
    return Image.alpha_composite(canvas, solid)


def reduced(big, size):
    """Scales a drawing down to its final size, weighting colours by their coverage."""
    return big.convert("RGBa").resize(size, Image.BOX).convert("RGBA")


# ---------------------------------------------------------------------------------------------
# Pictures


def striped_mark(size, text, scale, slant, box, stretch, stripe_period, outline, depth,
                 shadow_blur, tracking=0.02):
    """Slanted heavy capitals with orange-and-yellow stripes, an outline and a dark shadow."""
    w, h = size
    big = (w * scale, h * scale)
    mask = sheared(text_mask(text, 200 * scale, tracking), slant)
    mask = fitted(mask, box[0] * scale, box[1] * scale, stretch)
    ink = placed(mask, big, (big[0] / 2 - depth * scale / 2, big[1] / 2 - depth * scale / 2))
    rim = dilated(ink, outline * scale)

    canvas = Image.new("RGBA", big, (0, 0, 0, 0))
    soft = shifted(rim, depth * scale * 1.4, depth * scale * 1.4)
    soft = soft.filter(ImageFilter.GaussianBlur(shadow_blur * scale)).point(lambda v: v * 0.8)
    canvas = layer(canvas, SHADOW, soft)
    canvas = layer(canvas, MARK_EXTRUSION, extrusion(rim, depth * scale, scale / 2))
    canvas = layer(canvas, MARK_OUTLINE, rim)
    stripes = diagonal_stripes(big, stripe_period * scale, (STRIPE_ORANGE, STRIPE_YELLOW), 0.8)
    canvas = layer(canvas, shaded(stripes, big, 0.18, 0.22), ink)
    # A thin light edge along the top of every letter gives the fill some relief.
    edge = ImageChops.subtract(ink, shifted(ink, 0, scale * max(1.0, outline * 0.6)))
    canvas = layer(canvas, (255, 244, 200), edge.point(lambda v: v * 0.55))
    return reduced(canvas, size)


def banner(size, text, cap_height, scale=4):
    """One line of heavy capitals, yellow-to-orange, darker outline and a drop shadow."""
    w, h = size
    big = (w * scale, h * scale)
    mask = text_mask(text, 200 * scale, 0.03)
    mask = mask.resize((round(mask.size[0] * cap_height * scale / mask.size[1]),
                        round(cap_height * scale)), Image.LANCZOS)
    if mask.size[0] > (w - 8) * scale:
        mask = mask.resize(((w - 8) * scale, mask.size[1]), Image.LANCZOS)
    ink = placed(mask, big, (big[0] / 2 - scale, big[1] / 2 - scale))
    rim = dilated(ink, 1.6 * scale)

    canvas = Image.new("RGBA", big, (0, 0, 0, 0))
    canvas = layer(canvas, SHADOW, shifted(rim, 2.2 * scale, 2.2 * scale))
    canvas = layer(canvas, BANNER_OUTLINE, rim)
    top, bottom = ink.getbbox()[1], ink.getbbox()[3]
    gradient = vertical_gradient(big, BANNER_TOP, BANNER_BOTTOM, top / big[1], bottom / big[1])
    canvas = layer(canvas, gradient, ink)
    edge = ImageChops.subtract(ink, shifted(ink, 0, scale))
    canvas = layer(canvas, (255, 252, 225), edge.point(lambda v: v * 0.6))
    return reduced(canvas, size)


def radial(size, centre, radius, inner, outer):
    """A disc filled with a radial gradient, drawn as shrinking circles."""
    img = Image.new("RGB", size, outer)
    draw = ImageDraw.Draw(img)
    steps = int(radius)
    for i in range(steps, 0, -1):
        t = i / steps
        colour = tuple(round(a + (b - a) * t) for a, b in zip(inner, outer))
        draw.ellipse([centre[0] - i, centre[1] - i, centre[0] + i, centre[1] + i], fill=colour)
    return img


def red_x_button(size, scale=16):
    w, h = size
    big = (w * scale, h * scale)
    cx, cy = big[0] / 2, big[1] / 2
    r = min(big) / 2 - 1.0 * scale

    disc = Image.new("L", big, 0)
    ImageDraw.Draw(disc).ellipse([cx - r, cy - r, cx + r, cy + r], fill=255)
    inner_r = r - 1.1 * scale
    face = Image.new("L", big, 0)
    ImageDraw.Draw(face).ellipse([cx - inner_r, cy - inner_r, cx + inner_r, cy + inner_r],
                                 fill=255)

    canvas = Image.new("RGBA", big, (0, 0, 0, 0))
    # The rim: light at the top, dark at the bottom, so the button stands out on black.
    canvas = layer(canvas, vertical_gradient(big, (120, 122, 128), (18, 18, 20)), disc)
    body = radial(big, (cx, cy + r * 0.35), r * 1.35, (58, 60, 66), (4, 4, 6))
    canvas = layer(canvas, body, face)

    # Gloss: a soft white ellipse over the upper half of the face.
    gloss = Image.new("L", big, 0)
    gw, gh = inner_r * 0.86, inner_r * 0.56
    gcy = cy - inner_r * 0.40
    ImageDraw.Draw(gloss).ellipse([cx - gw, gcy - gh, cx + gw, gcy + gh], fill=255)
    fade = vertical_gradient(big, (190, 190, 190), (10, 10, 10), (gcy - gh) / big[1],
                             (gcy + gh) / big[1]).convert("L")
    gloss = ImageChops.multiply(ImageChops.multiply(gloss, fade), face)
    gloss = gloss.filter(ImageFilter.GaussianBlur(0.6 * scale))
    canvas = layer(canvas, (255, 255, 255), gloss)

    # The red X, with a dark red edge and a lighter upper side.
    arm = r * 0.42
    stroke = 3.3 * scale
    cross = Image.new("L", big, 0)
    draw = ImageDraw.Draw(cross)
    for (x0, y0, x1, y1) in [(cx - arm, cy - arm, cx + arm, cy + arm),
                             (cx - arm, cy + arm, cx + arm, cy - arm)]:
        draw.line([(x0, y0), (x1, y1)], fill=255, width=round(stroke))
        for (x, y) in [(x0, y0), (x1, y1)]:
            draw.ellipse([x - stroke / 2, y - stroke / 2, x + stroke / 2, y + stroke / 2],
                         fill=255)
    canvas = layer(canvas, (110, 0, 0), dilated(cross, 0.7 * scale))
    red = vertical_gradient(big, (255, 84, 70), (236, 0, 0), 0.3, 0.7)
    canvas = layer(canvas, red, cross)

    return reduced(canvas, size)


# ---------------------------------------------------------------------------------------------
# The eight images


BANNERS = [
    ("casesetup_path", (200, 43), "CASE SETUP"),
    ("processing_mode_path", (300, 52), "COLLECTION MODE"),
    ("keywordsettings_logo", (300, 50), "KEYWORD FILTERING"),
    ("archivesettings_logo", (280, 50), "ARCHIVE FORMAT"),
    ("jsonsettings_logo", (300, 49), "VICS JSON SETTINGS"),
]
BANNER_CAP_HEIGHT = 21


def draw_all():
    images = [
        ("icon_path", striped_mark((64, 63), "T//R", scale=8, slant=0.28, box=(58, 54),
                                   stretch=2.0, stripe_period=7, outline=1.6, depth=3.0,
                                   shadow_blur=1.2, tracking=0.09)),
        ("logo_path", striped_mark((400, 172), "//TAVRIN//", scale=4, slant=0.3,
                                   box=(376, 132), stretch=1.7, stripe_period=14,
                                   outline=2.6, depth=6.0, shadow_blur=3.0, tracking=0.05)),
    ]
    for name, size, text in BANNERS:
        images.append((name, banner(size, text, BANNER_CAP_HEIGHT)))
    images.append(("red_x", red_x_button((25, 25))))
    return images


# ---------------------------------------------------------------------------------------------
# File forms


def png_bytes(img):
    out = io.BytesIO()
    img.save(out, "PNG", optimize=True)
    data = out.getvalue()
    # IHDR: bit depth 8, colour type 6 (RGBA), interlace 0.
    assert data[24:29] == bytes([8, 6, 0, 0, 0]), data[24:29]
    return data


TRANSPARENT_INDEX = 255


def gif_bytes(img):
    """Hard-edged GIF89a: opaque pixels quantised to 255 colours, the rest transparent."""
    alpha = img.getchannel("A")
    opaque = alpha.point(lambda v: 255 if v >= 128 else 0)
    rgb = img.convert("RGB")
    # Transparent pixels take a colour of the picture so they cost no palette entry.
    filler = max(rgb.getcolors(img.size[0] * img.size[1]) or [(0, (0, 0, 0))],
                 key=lambda c: c[0])[1]
    solid = Image.composite(rgb, Image.new("RGB", img.size, filler), opaque)
    quantised = solid.quantize(colors=255, method=Image.Quantize.MEDIANCUT,
                               dither=Image.Dither.NONE)
    palette = quantised.getpalette()[: 255 * 3]
    palette += [0] * (256 * 3 - len(palette))
    # The palette indices as a grey image, so the transparent ones can be masked in.
    indices = Image.frombytes("L", img.size, quantised.tobytes())
    indices = Image.composite(indices, Image.new("L", img.size, TRANSPARENT_INDEX), opaque)
    frame = Image.frombytes("P", img.size, indices.tobytes())
    frame.putpalette(palette)
    out = io.BytesIO()
    frame.save(out, "GIF", transparency=TRANSPARENT_INDEX, optimize=False, interlace=False)
    data = out.getvalue()
    assert data[:6] == b"GIF89a"
    assert struct.unpack("<HH", data[6:10]) == img.size
    assert data[10] & 0x87 == 0x87, "global 256-entry palette"
    return data


def gif_preview(data):
    return Image.open(io.BytesIO(data)).convert("RGBA")


# ---------------------------------------------------------------------------------------------
# Output


def cpp_literal(text, indent="    ", width=96):
    return "\n".join(f'{indent}"{text[i:i + width]}"' for i in range(0, len(text), width))


def write_source(entries):
    lines = [
        "// Generated by scripts/gen_images.py: the built-in images as Base64 text (RFC 4648,",
        "// no line breaks). Do not edit; change the script and run it again.",
        "// Included by builtin_images.cpp, which defines BuiltinImage.",
        "",
        "constexpr BuiltinImage kBuiltinImageTable[] = {",
    ]
    for name, (w, h), png, gif in entries:
        lines.append(f'    {{"{name}", {w}, {h},')
        lines.append(cpp_literal(base64.b64encode(png).decode("ascii"), "     ") + ",")
        lines.append(cpp_literal(base64.b64encode(gif).decode("ascii"), "     ") + "},")
    lines.append("};")
    with open(OUTPUT, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def contact_sheet(entries, backgrounds):
    pad = 12
    col_w = max(w for _, (w, _), _, _ in entries)
    rows_h = sum(h + pad for _, (_, h), _, _ in entries) + pad
    sheet_w = (col_w + pad) * 2 * len(backgrounds) + pad
    sheet = Image.new("RGBA", (sheet_w, rows_h), (90, 90, 90, 255))
    x = pad
    for background in backgrounds:
        for form in ("png", "gif"):
            panel = Image.new("RGBA", (col_w + pad, rows_h), background + (255,))
            y = pad
            for _, (w, h), png, gif in entries:
                img = Image.open(io.BytesIO(png)) if form == "png" else gif_preview(gif)
                panel.alpha_composite(img.convert("RGBA"), (pad // 2, y))
                y += h + pad
            sheet.paste(panel, (x - pad // 2, 0))
            x += col_w + pad
    return sheet


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preview", help="folder for image files and a contact sheet")
    args = parser.parse_args()

    entries = []
    for name, img in draw_all():
        entries.append((name, img.size, png_bytes(img), gif_bytes(img)))
    write_source(entries)
    for name, size, png, gif in entries:
        print(f"{name:22} {size[0]:3}x{size[1]:<3} png {len(png):6} gif {len(gif):6} bytes")

    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        for name, _, png, gif in entries:
            with open(os.path.join(args.preview, name + ".png"), "wb") as f:
                f.write(png)
            with open(os.path.join(args.preview, name + ".gif"), "wb") as f:
                f.write(gif)
        sheet = contact_sheet(entries, [(0, 0, 0), (0x1C, 0x1E, 0x23)])
        sheet.save(os.path.join(args.preview, "contact_sheet.png"))
        big = sheet.resize((sheet.size[0] * 2, sheet.size[1] * 2), Image.NEAREST)
        big.save(os.path.join(args.preview, "contact_sheet_2x.png"))


if __name__ == "__main__":
    main()
