#!/usr/bin/env python3
"""Writes small seed files that carry a well-formed ICC profile, so that the sRGB conversion gets
real profiles to start from (the corpus files with one are damaged or too large for a fast run).

    fuzz/make_icc_seeds.py CORPUS_DIR OUT_DIR

The profiles come from Little CMS itself: a wide-gamut RGB one (which the conversion must change
pixels for) and a grey one (which an RGB image cannot use). Each goes into a 16x16 RGBA PNG, a
16x16 RGB PNG, and a small colour JPEG of the corpus. Each file also comes with two trailing bytes
that make the whole-file target choose "-srgb" (once alone, once with "-preview" and "-q=1"): a
file's own last bytes would pick a combination that skips the conversion.
"""
import ctypes
import ctypes.util
import os
import struct
import sys
import zlib


def lcms():
    lib = ctypes.CDLL(ctypes.util.find_library("lcms2") or "liblcms2.so.2")
    lib.cmsCreateRGBProfile.restype = ctypes.c_void_p
    lib.cmsCreateGrayProfile.restype = ctypes.c_void_p
    lib.cmsBuildGamma.restype = ctypes.c_void_p
    lib.cmsBuildGamma.argtypes = [ctypes.c_void_p, ctypes.c_double]
    lib.cmsCreateRGBProfile.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    lib.cmsCreateGrayProfile.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    lib.cmsSaveProfileToMem.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32)]
    lib.cmsCloseProfile.argtypes = [ctypes.c_void_p]
    lib.cmsFreeToneCurve.argtypes = [ctypes.c_void_p]
    return lib


class XyY(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("Y", ctypes.c_double)]


def saved(lib, profile):
    size = ctypes.c_uint32(0)
    lib.cmsSaveProfileToMem(profile, None, ctypes.byref(size))
    buf = ctypes.create_string_buffer(size.value)
    lib.cmsSaveProfileToMem(profile, buf, ctypes.byref(size))
    lib.cmsCloseProfile(profile)
    return buf.raw[: size.value]


def profiles():
    lib = lcms()
    white = XyY(0.3127, 0.3290, 1.0)
    primaries = (XyY * 3)(XyY(0.64, 0.33, 1.0), XyY(0.21, 0.71, 1.0), XyY(0.15, 0.06, 1.0))
    curve = lib.cmsBuildGamma(None, 2.2)
    curves = (ctypes.c_void_p * 3)(curve, curve, curve)
    wide = saved(lib, lib.cmsCreateRGBProfile(ctypes.byref(white), primaries, curves))
    grey = saved(lib, lib.cmsCreateGrayProfile(ctypes.byref(white), curve))
    lib.cmsFreeToneCurve(curve)
    return {"wide": wide, "grey": grey}


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(profile, channels):
    colour_type = 6 if channels == 4 else 2
    rows = b""
    for y in range(16):
        row = b"\0"
        for x in range(16):
            pixel = bytes((x * 16, y * 16, (x ^ y) * 16, 255 - x * 8))
            row += pixel[:channels]
        rows += row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, colour_type, 0, 0, 0))
            + chunk(b"iCCP", b"seed\0\0" + zlib.compress(profile)) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def jpeg_with_profile(jpeg, profile):
    body = b"ICC_PROFILE\0\x01\x01" + profile
    return jpeg[:2] + b"\xff\xe2" + struct.pack(">H", len(body) + 2) + body + jpeg[2:]


# The whole-file target's switch bytes: the last picks lossy, default strip, JPEG level 1; the one
# before it, mixed with the input size, picks "-srgb" (bit 0), "-preview" (bit 1) and a quality
# (bit 3, the lowest of its qualities).
SELECTOR = 0x04
SRGB_CHOICES = {"srgb": 0x01, "srgb-preview-q1": 0x0B}


def with_switches(data, extras):
    size = len(data) + 2
    return data + bytes((extras ^ (size & 0xFF), SELECTOR))


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(corpus, "jpeg", "edge", "testorig.jpg"), "rb") as f:
        jpeg = f.read()
    for name, profile in profiles().items():
        outputs = {
            f"icc-{name}-rgba.png": png(profile, 4),
            f"icc-{name}-rgb.png": png(profile, 3),
            f"icc-{name}.jpg": jpeg_with_profile(jpeg, profile),
        }
        for file_name, data in outputs.items():
            stem, extension = os.path.splitext(file_name)
            variants = {file_name: data}
            for choice, extras in SRGB_CHOICES.items():
                variants[f"{stem}.{choice}{extension}"] = with_switches(data, extras)
            for variant_name, variant in variants.items():
                with open(os.path.join(out, variant_name), "wb") as f:
                    f.write(variant)


if __name__ == "__main__":
    main()
