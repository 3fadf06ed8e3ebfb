"""Images for the Python tests, made with Pillow: plainly encoded, so trimvex always shrinks them."""
import io
import os
import random

from PIL import Image, ImageSequence

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
# The read-only corpus of real files; tests copy what they change.
CORPUS = os.environ.get("TRIMVEX_CORPUS_DIR") or os.path.join(SOURCE, "..", "shared", "corpus")


def picture(width=96, height=64, seed=1, mode="RGB"):
    rng = random.Random(seed)
    img = Image.new(mode, (width, height))
    px = img.load()
    for y in range(height):
        for x in range(width):
            r, g, b = (x * 2 + y) % 256, (y * 3 + seed * 40) % 256, (x // 8 * 20 + rng.randrange(8)) % 256
            px[x, y] = (r, g, b) if mode == "RGB" else (r, g, b, 255 if (x + y) % 7 else 128)
    return img


def png_bytes(seed=1):
    out = io.BytesIO()
    picture(seed=seed, mode="RGBA").save(out, "PNG", compress_level=0)
    return out.getvalue()


def jpeg_bytes(seed=1):
    out = io.BytesIO()
    picture(seed=seed).save(out, "JPEG", quality=92, optimize=False)
    return out.getvalue()


def apng_bytes(seed=1, frames=4):
    images = [picture(48, 32, seed + k, "RGBA") for k in range(frames)]
    out = io.BytesIO()
    images[0].save(out, "PNG", save_all=True, append_images=images[1:], duration=100, loop=0,
                   compress_level=0, disposal=0, blend=0)
    return out.getvalue()


def frames_rgba(data):
    """Every displayed frame of an image (one for a still image) as RGBA bytes."""
    img = Image.open(io.BytesIO(data))
    return [frame.convert("RGBA").tobytes() for frame in ImageSequence.Iterator(img)]


def is_animated(data):
    return getattr(Image.open(io.BytesIO(data)), "is_animated", False)


def mp4_bytes(payload=4000):
    """A short ISO-BMFF file: an ftyp box and an mdat box."""
    import struct
    def box(kind, data):
        return struct.pack(">I", 8 + len(data)) + kind + data
    return box(b"ftyp", b"isom" + struct.pack(">I", 512) + b"isomiso2mp41") + box(b"mdat", bytes(range(256)) * (payload // 256))


def motion_photo_bytes(seed=1):
    """A JPEG whose XMP container directory locates the MP4 appended to it; returns (file, video)."""
    import struct
    video = mp4_bytes()
    packet = (
        '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
        '<rdf:Description xmlns:Camera="http://ns.google.com/photos/1.0/camera/" '
        'xmlns:Container="http://ns.google.com/photos/1.0/container/" '
        'xmlns:Item="http://ns.google.com/photos/1.0/container/item/" Camera:MotionPhoto="1">'
        '<Container:Directory><rdf:Seq>'
        '<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="image/jpeg" Item:Semantic="Primary"/></rdf:li>'
        '<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="video/mp4" Item:Semantic="MotionPhoto" '
        'Item:Length="%d"/></rdf:li></rdf:Seq></Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta>'
        % len(video)).encode()
    body = b"http://ns.adobe.com/xap/1.0/\0" + packet
    segment = b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body
    jpeg = jpeg_bytes(seed)
    return jpeg[:2] + segment + jpeg[2:] + video, video


def two_pictures_bytes():
    """A JPEG with a second JPEG appended after its end."""
    return jpeg_bytes(1) + jpeg_bytes(2)
