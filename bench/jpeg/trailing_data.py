#!/usr/bin/env python3
"""Files that hold data after their image, through trimvex and, side by side, jpegoptim.

Builds small fixtures with Pillow (a Google motion photo with an XMP container directory, the older
micro-video offset, a Samsung-style trailer, a multi-picture file with an APP2 "MPF" index, unknown
bytes, padding), runs each switch set on a fresh copy and prints a table: bytes before and after,
the outcome and mode of the JSON report, whether exiftool still extracts the same video, whether
the XMP segments are byte-identical, and whether a file reported as kept is byte-identical.

    bench/jpeg/trailing_data.py [--trimvex build/release/trimvex]
"""
import argparse
import io
import json
import os
import shutil
import struct
import subprocess
import tempfile

from PIL import Image

SWITCH_SETS = [[], ["-lossless"], ["-strip"], ["-nostrip"], ["-drop-trailing"]]
XMP_NS = b"http://ns.adobe.com/xap/1.0/\0"


def photo(seed=1, segments=()):
    img = Image.new("RGB", (96, 64))
    px = img.load()
    for y in range(64):
        for x in range(96):
            px[x, y] = ((x * 2 + y + seed * 30) % 256, (y * 3 + seed * 40) % 256, (x // 8 * 20 + (x * y * seed) % 7) % 256)
    out = io.BytesIO()
    img.save(out, "JPEG", quality=95, optimize=False)
    data = out.getvalue()
    return data[:2] + b"".join(segments) + data[2:]


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def mp4(payload=6000):
    def box(kind, data):
        return struct.pack(">I", 8 + len(data)) + kind + data
    return box(b"ftyp", b"isom" + struct.pack(">I", 512) + b"isomiso2mp41") + \
        box(b"mdat", bytes((i * 7 + (i >> 8)) & 255 for i in range(payload)))


def container_xmp(length):
    return segment(0xE1, XMP_NS + (
        '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
        '<rdf:Description xmlns:Camera="http://ns.google.com/photos/1.0/camera/" '
        'xmlns:Container="http://ns.google.com/photos/1.0/container/" '
        'xmlns:Item="http://ns.google.com/photos/1.0/container/item/" Camera:MotionPhoto="1" '
        'Camera:MotionPhotoVersion="1"><Container:Directory><rdf:Seq>'
        '<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="image/jpeg" Item:Semantic="Primary" '
        'Item:Length="0" Item:Padding="0"/></rdf:li>'
        '<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="video/mp4" Item:Semantic="MotionPhoto" '
        'Item:Length="%d" Item:Padding="0"/></rdf:li></rdf:Seq></Container:Directory></rdf:Description>'
        '</rdf:RDF></x:xmpmeta>' % length).encode())


def micro_video_xmp(offset):
    return segment(0xE1, XMP_NS + (
        '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
        '<rdf:Description xmlns:GCamera="http://ns.google.com/photos/1.0/camera/" GCamera:MicroVideo="1" '
        'GCamera:MicroVideoVersion="1" GCamera:MicroVideoOffset="%d"/></rdf:RDF></x:xmpmeta>' % offset).encode())


def samsung_trailer(video):
    name = b"MotionPhoto_Data"
    record = b"\0\0" + struct.pack("<HI", 0x0A30, len(name)) + name + video
    directory = b"SEFH" + struct.pack("<II", 106, 1) + b"\0\0" + struct.pack("<HII", 0x0A30, len(record), len(record))
    return record + directory + struct.pack("<I", len(directory)) + b"SEFT"


def mpo(second):
    table_at = 8 + 2 + 3 * 12 + 4
    index = b"MM\0\x2a" + struct.pack(">I", 8) + struct.pack(">H", 3) + \
        struct.pack(">HHI", 0xB000, 7, 4) + b"0100" + struct.pack(">HHII", 0xB001, 4, 1, 2) + \
        struct.pack(">HHII", 0xB002, 7, 32, table_at) + struct.pack(">I", 0) + bytes(32)
    first = bytearray(photo(1, [segment(0xE2, b"MPF\0" + index)]))
    header = first.find(b"MPF\0") + 4
    table = header + table_at
    first[table:table + 12] = struct.pack(">III", 0x20030000, len(first), 0)
    first[table + 16:table + 28] = struct.pack(">III", 0x00020002, len(second), len(first) - header)
    return bytes(first)


def fixtures():
    video = mp4()
    second = photo(2)
    yield "Google motion photo", photo(1, [container_xmp(len(video))]) + video, video, "-EmbeddedVideo"
    yield "MicroVideoOffset", photo(1, [micro_video_xmp(len(video))]) + video, video, "-EmbeddedVideo"
    yield "Samsung trailer", photo(1) + samsung_trailer(video), video, "-EmbeddedVideoFile"
    yield "MPO (two JPEGs)", mpo(second) + second, None, None
    yield "unknown 4000 bytes", photo(1) + bytes((i * 97 + 13) & 255 for i in range(4000)), None, None
    yield "padding (7 bytes)", photo(1) + b"\0\0\xff\xd9\xff\xff\0", None, None


def xmp_segments(data):
    out, pos = [], 2
    while pos + 4 <= len(data) and data[pos] == 0xFF and data[pos + 1] not in (0xDA, 0xD9):
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        body = data[pos + 4:pos + 2 + length]
        if data[pos + 1] == 0xE1 and body.startswith((XMP_NS, b"http://ns.adobe.com/xmp/extension/\0")):
            out.append(body)
        pos += 2 + length
    return out


def exiftool_video(path, tag):
    return subprocess.run(["exiftool", "-b", "-ee", tag, path], capture_output=True).stdout


def main():
    parser = argparse.ArgumentParser()
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--trimvex", default=os.path.join(top, "build", "release", "trimvex"))
    args = parser.parse_args()
    print("| fixture | run | bytes in -> out | outcome | video (exiftool) | XMP | mode |")
    print("|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        for name, data, video, tag in fixtures():
            runs = [("trimvex " + (" ".join(s) or "(default)"), [args.trimvex, "-json"] + s) for s in SWITCH_SETS]
            runs.append(("jpegoptim (default)", ["jpegoptim", "-q"]))
            for label, command in runs:
                path = os.path.join(folder, "photo.jpg")
                with open(path, "wb") as f:
                    f.write(data)
                done = subprocess.run(command + [path], capture_output=True, text=True)
                with open(path, "rb") as f:
                    after = f.read()
                outcome, mode = "-", ""
                if done.stdout.startswith("{"):
                    report = json.loads(done.stdout.splitlines()[0])
                    outcome, mode = report["outcome"], report["mode"] or ""
                    if outcome == "kept":
                        outcome += " (identical)" if after == data else " (CHANGED)"
                elif done.returncode != 0:
                    outcome = "exit %d" % done.returncode
                video_cell = "-"
                if video is not None:
                    video_cell = "same" if exiftool_video(path, tag) == video else "gone"
                xmp_cell = "-"
                if xmp_segments(data):
                    xmp_cell = "same" if xmp_segments(after) == xmp_segments(data) else "gone"
                print("| %s | %s | %d -> %d | %s | %s | %s | %s |" % (
                    name, label, len(data), len(after), outcome, video_cell, xmp_cell, mode))
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder, exist_ok=True)


if __name__ == "__main__":
    main()
