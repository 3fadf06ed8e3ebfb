// The frames of one image file, for drawing on a canvas. Chromium's ImageDecoder gives every frame
// of an animation, composited, with its duration, so both sides of the view can be driven by one
// clock frame for frame. Where it is missing, a still is decoded whole and an animation falls
// back to the browser's own playback of an <img>, which cannot be held in step.

const FRAME_BUDGET = 192 * 1024 * 1024;  // bytes of decoded frames kept per file

export class FrameSource {
  // frames: how many the program counted (an animation without ImageDecoder plays as an <img>).
  static async load(blob, type, frames) {
    const source = new FrameSource();
    source.type = type;
    if (typeof ImageDecoder === 'function' && (await ImageDecoder.isTypeSupported(type).catch(() => false))) {
      const decoder = new ImageDecoder({ data: await blob.arrayBuffer(), type });
      await decoder.tracks.ready;
      await decoder.completed;
      const track = decoder.tracks.selectedTrack;
      source.decoder = decoder;
      source.count = Math.max(1, track ? track.frameCount : 1);
      source.cache = new Map();
      source.durations = new Array(source.count).fill(100);
      const first = await source.decodeFrame(0);
      source.width = first.width;
      source.height = first.height;
      source.animated = source.count > 1;
      return source;
    }
    source.count = 1;
    source.animated = false;
    if (frames > 1) {
      // Without ImageDecoder only an <img> animates: it is drawn as the browser plays it, so the
      // two sides start together but are not held frame for frame.
      source.url = URL.createObjectURL(blob);
      const img = new Image();
      img.alt = '';
      img.src = source.url;
      await img.decode();
      source.img = img;
      source.width = img.naturalWidth;
      source.height = img.naturalHeight;
      source.live = true;
      return source;
    }
    const bitmap = await createImageBitmap(blob);
    source.still = bitmap;
    source.width = bitmap.width;
    source.height = bitmap.height;
    return source;
  }

  async decodeFrame(index) {
    const cached = this.cache.get(index);
    if (cached) return cached;
    const { image } = await this.decoder.decode({ frameIndex: index, completeFramesOnly: true });
    if (image.duration) this.durations[index] = Math.max(10, image.duration / 1000);
    const bitmap = await createImageBitmap(image);
    image.close();
    const size = bitmap.width * bitmap.height * 4;
    if ((this.cache.size + 1) * size <= FRAME_BUDGET) this.cache.set(index, bitmap);
    else {
      // Over the budget: keep only the first frame and the latest one.
      for (const [key, old] of this.cache) if (key !== 0) { old.close(); this.cache.delete(key); }
      this.cache.set(index, bitmap);
    }
    return bitmap;
  }

  // Something drawImage takes, for frame index (modulo the frame count).
  async frame(index) {
    if (this.still) return this.still;
    if (this.img) return this.img;
    return this.decodeFrame(index % this.count);
  }

  duration(index) {
    return this.durations ? this.durations[index % this.count] : 100;
  }

  close() {
    if (this.cache) for (const bitmap of this.cache.values()) bitmap.close();
    if (this.decoder) this.decoder.close();
    if (this.still) this.still.close();
    if (this.img) this.img.remove();
    if (this.url) URL.revokeObjectURL(this.url);
  }
}

export function mimeType(kind) {
  return kind === 'jpeg' ? 'image/jpeg' : 'image/png';
}
