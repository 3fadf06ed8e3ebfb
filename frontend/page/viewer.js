// The before/after view of one row: a split slider, side by side, a flip between the two and a
// difference image, all drawn on canvases with one zoom and one centre, so both sides always show
// the same pixels. Animations are stepped by one clock that draws frame k of both files together.
import * as api from './api.js';
import { bytes, exactBytes, percent } from './format.js';
import { FrameSource, mimeType } from './playback.js';
import { STATE_WORDS } from './rows.js';

const MODES = ['split', 'side', 'flip', 'diff'];

function checkerPattern(ctx) {
  const tile = document.createElement('canvas');
  tile.width = tile.height = 16;
  const t = tile.getContext('2d');
  t.fillStyle = '#d7d7d7';
  t.fillRect(0, 0, 16, 16);
  t.fillStyle = '#f4f4f4';
  t.fillRect(0, 0, 8, 8);
  t.fillRect(8, 8, 8, 8);
  return ctx.createPattern(tile, 'repeat');
}

export class Viewer {
  constructor(root, handlers) {
    this.root = root;
    this.handlers = handlers;
    this.stage = root.querySelector('.stage');
    this.canvasA = root.querySelector('#canvas-a');
    this.canvasB = root.querySelector('#canvas-b');
    this.handle = root.querySelector('#split-handle');
    this.busy = root.querySelector('.stage-busy');
    this.labels = { left: root.querySelector('.stage-label.left'), right: root.querySelector('.stage-label.right') };
    this.info = root.querySelector('.viewer-info');
    this.mode = 'split';
    this.split = 0.5;
    this.showing = 'after';
    this.zoom = 'fit';
    this.scale = 1;
    this.cx = 0;
    this.cy = 0;
    this.boost = false;
    this.playing = true;
    this.frameIndex = 0;
    this.row = null;
    this.before = null;
    this.after = null;
    this.diffs = new Map();
    this.token = 0;
    this.drawn = { a: null, b: null };

    root.querySelectorAll('[data-mode]').forEach((b) => b.addEventListener('click', () => this.setMode(b.dataset.mode)));
    root.querySelectorAll('[data-zoom]').forEach((b) => b.addEventListener('click', () => this.setZoom(b.dataset.zoom)));
    root.querySelector('[data-close]').addEventListener('click', () => this.close());
    root.querySelector('[data-nav=prev]').addEventListener('click', () => this.step(-1));
    root.querySelector('[data-nav=next]').addEventListener('click', () => this.step(1));
    new ResizeObserver(() => { if (this.row) { this.layout(); this.draw(); } }).observe(this.stage);
    this.bindPointer();
  }

  get isOpen() {
    return !this.root.hidden;
  }

  async open(row) {
    this.root.hidden = false;
    document.body.classList.add('viewing');
    this.zoom = 'fit';
    await this.show(row);
    this.stage.focus({ preventScroll: true });
  }

  close() {
    this.stopClock();
    this.release();
    this.row = null;
    this.root.hidden = true;
    document.body.classList.remove('viewing');
    this.handlers.closed();
  }

  step(delta) {
    const next = this.row && this.handlers.neighbour(this.row, delta);
    if (next) this.show(next);
  }

  release() {
    if (this.livePanes) for (const pane of this.livePanes) pane.remove();
    this.livePanes = null;
    this.liveCopy = null;
    this.canvasA.style.visibility = 'visible';
    if (this.before) this.before.close();
    if (this.after && this.after !== this.before) this.after.close();
    for (const d of this.diffs.values()) if (d && d.close) d.close();
    this.before = this.after = null;
    this.diffs.clear();
    this.compare = null;
  }

  // Loads the two files of a row (again when its result changed) and draws them.
  async show(row) {
    const token = ++this.token;
    const sameRow = this.row && this.row.id === row.id;
    this.row = row;
    this.loadedRun = row.run;
    this.loadedState = row.state;
    this.stopClock();
    this.root.dataset.rowId = row.id;
    this.root.querySelector('#viewer-title').textContent = row.name;
    this.root.querySelector('#viewer-title').title = row.path || row.name;
    this.renderInfo();
    if (row.state === 'queued' || row.state === 'working') {
      this.setBusy('Working on this image…');
      if (!sameRow) this.clearCanvases();
      return;
    }
    this.setBusy('Loading…');
    const type = mimeType(row.kind);
    const id = row.id;
    let before, after, compare = null, message = '';
    try {
      before = await FrameSource.load(await api.blob('/api/file/' + id + '/original'), type, row.frames);
    } catch (error) {
      if (token !== this.token) return;
      this.setBusy('The original cannot be shown: ' + error.message);
      return;
    }
    const hasResult = row.bytes_out !== null && row.bytes_out !== undefined && row.bytes_out < row.bytes_in &&
      ['ready', 'applied', 'stale'].includes(row.state);
    if (hasResult) {
      try {
        after = await FrameSource.load(await api.blob('/api/file/' + id + '/result'), type, row.frames);
      } catch (error) {
        message = 'The result cannot be shown: ' + error.message;
      }
      try {
        compare = await api.get('/api/file/' + id + '/compare');
      } catch (_) { compare = null; }
    }
    if (token !== this.token) {
      before.close();
      if (after) after.close();
      return;
    }
    this.release();
    this.before = before;
    this.after = after || before;
    this.sameFile = !after;
    this.compare = compare;
    this.frameIndex = 0;
    this.root.dataset.frames = before.count;
    this.setBusy(message);
    if (!sameRow || this.zoom === 'fit') this.setZoom(sameRow ? this.zoom : 'fit', true);
    this.layout();
    this.renderInfo();
    await this.draw();
    this.startClock();
  }

  // Called for every change of a row; reloads the view when the shown row got a new result.
  rowChanged(row) {
    if (!this.row || row.id !== this.row.id) return;
    const stateChanged = row.state !== this.loadedState;
    const runChanged = row.run !== undefined && row.run !== this.loadedRun;
    const settled = row.state !== 'queued' && row.state !== 'working';
    const wasWorking = this.loadedState === 'queued' || this.loadedState === 'working';
    if (runChanged || (stateChanged && (wasWorking || !settled))) this.show(row);
    else if (stateChanged) {
      this.loadedState = row.state;
      this.renderInfo();
    }
  }

  setBusy(text) {
    this.busy.textContent = text;
    this.busy.hidden = !text;
  }

  clearCanvases() {
    for (const c of [this.canvasA, this.canvasB]) c.getContext('2d').clearRect(0, 0, c.width, c.height);
  }

  setMode(mode) {
    if (!MODES.includes(mode)) return;
    this.mode = mode;
    this.root.dataset.mode = mode;
    this.root.querySelectorAll('[data-mode]').forEach((b) => b.setAttribute('aria-pressed', b.dataset.mode === mode));
    this.layout();
    this.draw();
  }

  toggle() {
    if (this.mode !== 'flip') this.setMode('flip');
    else this.showing = this.showing === 'after' ? 'before' : 'after';
    this.root.dataset.showing = this.showing;
    this.draw();
  }

  paneSize() {
    const w = this.stage.clientWidth;
    const h = this.stage.clientHeight;
    return this.mode === 'side' ? { w: Math.floor((w - 8) / 2), h } : { w, h };
  }

  fitScale() {
    if (!this.before) return 1;
    const pane = this.paneSize();
    const s = Math.min((pane.w - 24) / this.before.width, (pane.h - 24) / this.before.height);
    // Small images (icons, pixel art) fit at whole multiples, so their pixels stay square.
    const small = Math.max(this.before.width, this.before.height) <= 256;
    return s >= 1 && small ? Math.floor(s) : s;
  }

  setZoom(zoom, keepCentre) {
    this.zoom = zoom;
    if (zoom === 'fit') this.scale = this.fitScale();
    else if (zoom === '1') this.scale = 1;
    else if (zoom === '2') this.scale = 2;
    if (this.before && (zoom === 'fit' || !keepCentre)) {
      this.cx = this.before.width / 2;
      this.cy = this.before.height / 2;
    }
    this.root.querySelectorAll('[data-zoom]').forEach((b) => b.setAttribute('aria-pressed', b.dataset.zoom === zoom));
    this.updateZoomLabel();
    this.draw();
  }

  zoomBy(factor, px, py) {
    if (!this.before) return;
    const pane = this.paneSize();
    const old = this.scale;
    const scale = Math.max(0.05, Math.min(32, old * factor));
    if (px !== undefined) {
      // Keep the image point under the pointer where it is.
      const ix = this.cx + (px - pane.w / 2) / old;
      const iy = this.cy + (py - pane.h / 2) / old;
      this.cx = ix - (px - pane.w / 2) / scale;
      this.cy = iy - (py - pane.h / 2) / scale;
    }
    this.scale = scale;
    this.zoom = 'free';
    this.root.querySelectorAll('[data-zoom]').forEach((b) => b.setAttribute('aria-pressed', 'false'));
    this.clampCentre();
    this.updateZoomLabel();
    this.draw();
  }

  pan(dx, dy) {
    // dx, dy in screen pixels
    this.cx += dx / this.scale;
    this.cy += dy / this.scale;
    this.clampCentre();
    this.draw();
  }

  panStep(x, y) {
    const pane = this.paneSize();
    this.pan(x * pane.w * 0.15, y * pane.h * 0.15);
  }

  clampCentre() {
    if (!this.before) return;
    this.cx = Math.max(0, Math.min(this.before.width, this.cx));
    this.cy = Math.max(0, Math.min(this.before.height, this.cy));
  }

  updateZoomLabel() {
    const label = this.root.querySelector('#zoom-label');
    label.textContent = Math.round(this.scale * 100) + '%';
    this.root.dataset.scale = this.scale;
  }

  layout() {
    const dpr = window.devicePixelRatio || 1;
    const pane = this.paneSize();
    const side = this.mode === 'side';
    this.canvasB.hidden = !side;
    for (const c of side ? [this.canvasA, this.canvasB] : [this.canvasA]) {
      c.style.width = pane.w + 'px';
      c.style.height = pane.h + 'px';
      c.width = Math.max(1, Math.round(pane.w * dpr));
      c.height = Math.max(1, Math.round(pane.h * dpr));
    }
    this.handle.hidden = this.mode !== 'split';
    this.placeHandle();
    const after = this.sameFile ? 'After: the same file (nothing smaller)' : 'After';
    const [left, right] = {
      split: ['Before', after],
      side: ['Before', after],
      flip: [this.showing === 'after' ? 'After (press T or Space for before)' : 'Before (press T or Space for after)', ''],
      diff: ['Difference: black = equal, brighter = changed more', ''],
    }[this.mode];
    this.labels.left.textContent = left;
    this.labels.right.textContent = right;
    this.labels.right.hidden = !right;
    if (this.zoom === 'fit' && this.before) this.scale = this.fitScale();
    this.updateZoomLabel();
  }

  placeHandle() {
    this.handle.style.left = this.split * 100 + '%';
    this.handle.setAttribute('aria-valuenow', Math.round(this.split * 100));
  }

  setSplit(fraction) {
    this.split = Math.max(0, Math.min(1, fraction));
    this.placeHandle();
    this.draw();
  }

  bindPointer() {
    let drag = null;
    this.stage.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      const onHandle = e.target === this.handle || e.target.closest('#split-handle');
      drag = { x: e.clientX, y: e.clientY, split: onHandle };
      this.stage.setPointerCapture(e.pointerId);
      this.stage.classList.add(onHandle ? 'splitting' : 'panning');
      e.preventDefault();
    });
    this.stage.addEventListener('pointermove', (e) => {
      if (!drag) return;
      if (drag.split) {
        const box = this.stage.getBoundingClientRect();
        this.setSplit((e.clientX - box.left) / box.width);
      } else {
        this.pan(drag.x - e.clientX, drag.y - e.clientY);
        drag.x = e.clientX;
        drag.y = e.clientY;
      }
    });
    const end = () => {
      drag = null;
      this.stage.classList.remove('splitting', 'panning');
    };
    this.stage.addEventListener('pointerup', end);
    this.stage.addEventListener('pointercancel', end);
    this.stage.addEventListener('wheel', (e) => {
      e.preventDefault();
      const box = this.stage.getBoundingClientRect();
      let px = e.clientX - box.left;
      const pane = this.paneSize();
      if (this.mode === 'side' && px > pane.w) px -= pane.w + 8;
      this.zoomBy(e.deltaY < 0 ? 1.25 : 0.8, px, e.clientY - box.top);
    }, { passive: false });
    this.handle.addEventListener('keydown', (e) => {
      if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
        this.setSplit(this.split + (e.key === 'ArrowLeft' ? -0.05 : 0.05));
        e.preventDefault();
        e.stopPropagation();
      }
    });
  }

  async diffImage(index) {
    const key = this.before.animated ? index % this.before.count : 0;
    if (this.diffs.has(key)) return this.diffs.get(key);
    this.diffs.set(key, null);
    let image = null;
    if (!this.sameFile) {
      try {
        const blob = await api.blob('/api/file/' + this.row.id + '/diff.png?frame=' + key);
        image = await createImageBitmap(blob);
      } catch (_) {
        image = await this.computeDiff(key);
      }
    } else {
      image = await this.computeDiff(key);
    }
    this.diffs.set(key, image);
    return image;
  }

  // Where the program gives no difference image: |before - after| per pixel, the largest channel.
  async computeDiff(index) {
    const w = this.before.width;
    const h = this.before.height;
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(await this.before.frame(index), 0, 0);
    const a = ctx.getImageData(0, 0, w, h).data;
    ctx.clearRect(0, 0, w, h);
    ctx.drawImage(await this.after.frame(index), 0, 0);
    const out = ctx.getImageData(0, 0, w, h);
    const b = out.data;
    for (let i = 0; i < b.length; i += 4) {
      const d = Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2]), Math.abs(a[i + 3] - b[i + 3]));
      b[i] = b[i + 1] = b[i + 2] = d;
      b[i + 3] = 255;
    }
    ctx.putImageData(out, 0, 0);
    return createImageBitmap(canvas);
  }

  async draw() {
    if (!this.before || !this.row) return;
    const token = this.token;
    const index = this.frameIndex;
    let a, b;
    if (this.mode === 'diff') {
      a = await this.diffImage(index);
      b = null;
    } else {
      [a, b] = await Promise.all([this.before.frame(index), this.after.frame(index)]);
    }
    if (token !== this.token || !a) return;
    this.paint(a, b);
    this.drawnFrame = index;
    this.root.dataset.frame = index;
  }

  // The <img> fallback: canvas drawing shows only an animation's first frame, so the browser's
  // own images are placed in two panes with the same zoom and centre as the canvases would use.
  paintLive() {
    if (!this.livePanes) {
      this.livePanes = [0, 1].map(() => {
        const pane = document.createElement('div');
        pane.className = 'live-pane';
        this.stage.insertBefore(pane, this.handle);
        return pane;
      });
    }
    const [first, second] = this.livePanes;
    if (first.firstChild !== this.before.img) first.replaceChildren(this.before.img);
    // Nothing smaller found: both sides are the original, and an element can be in one place only.
    if (this.after === this.before && !this.liveCopy) this.liveCopy = this.before.img.cloneNode();
    const afterImg = this.after === this.before ? this.liveCopy : this.after.img;
    if (second.firstChild !== afterImg) second.replaceChildren(afterImg);
    const pane = this.paneSize();
    const full = this.stage.clientWidth;
    const side = this.mode === 'side';
    const boxes = side ? [[0, pane.w], [pane.w + 8, pane.w]] : [[0, full], [0, full]];
    [first, second].forEach((node, i) => {
      node.hidden = this.mode === 'diff' || (this.mode === 'flip' && (i === 0) !== (this.showing === 'before'));
      node.style.left = boxes[i][0] + 'px';
      node.style.width = boxes[i][1] + 'px';
      node.classList.toggle('pixelated', this.scale > 1);
      const img = node.firstChild;
      img.style.transform = 'translate(' + (pane.w / 2 - this.cx * this.scale) + 'px, ' +
        (pane.h / 2 - this.cy * this.scale) + 'px) scale(' + this.scale + ')';
    });
    // Split: the original over the result, cut at the divider.
    first.style.clipPath = this.mode === 'split' ? 'inset(0 ' + (1 - this.split) * 100 + '% 0 0)' : 'none';
    first.style.zIndex = 1;
    this.canvasA.style.visibility = this.mode === 'diff' ? 'visible' : 'hidden';
  }

  paint(before, after) {
    if (this.before.live) {
      this.paintLive();
      if (this.mode !== 'diff') return;
    }
    const dpr = window.devicePixelRatio || 1;
    const pane = this.paneSize();
    const w = this.before.width;
    const h = this.before.height;
    const s = this.scale * dpr;
    const ox = (pane.w / 2 - this.cx * this.scale) * dpr;
    const oy = (pane.h / 2 - this.cy * this.scale) * dpr;
    const prepare = (canvas) => {
      const ctx = canvas.getContext('2d');
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      if (!this.pattern) this.pattern = checkerPattern(ctx);
      ctx.fillStyle = this.pattern;
      ctx.fillRect(Math.round(ox), Math.round(oy), Math.round(w * s), Math.round(h * s));
      ctx.imageSmoothingEnabled = this.scale < 1;
      ctx.imageSmoothingQuality = 'high';
      ctx.setTransform(s, 0, 0, s, ox, oy);
      return ctx;
    };
    if (this.mode === 'side') {
      prepare(this.canvasA).drawImage(before, 0, 0);
      prepare(this.canvasB).drawImage(after, 0, 0);
      return;
    }
    const ctx = prepare(this.canvasA);
    if (this.mode === 'diff') {
      ctx.filter = this.boost ? 'brightness(8)' : 'none';
      ctx.drawImage(before, 0, 0);
      ctx.filter = 'none';
      return;
    }
    if (this.mode === 'flip') {
      ctx.drawImage(this.showing === 'after' ? after : before, 0, 0);
      return;
    }
    // Split: the result everywhere, the original left of the divider.
    ctx.drawImage(after, 0, 0);
    const cut = this.split * this.canvasA.width;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.beginPath();
    ctx.rect(0, 0, cut, this.canvasA.height);
    ctx.clip();
    ctx.fillStyle = this.pattern;
    ctx.fillRect(Math.round(ox), Math.round(oy), Math.round(w * s), Math.round(h * s));
    ctx.setTransform(s, 0, 0, s, ox, oy);
    ctx.drawImage(before, 0, 0);
    ctx.restore();
  }

  // One clock for both sides: it waits for frame k of each before it shows either.
  startClock() {
    this.stopClock();
    if (this.before && this.before.live) {
      this.root.dataset.playback = 'browser';
      this.renderFrameInfo();
      return;
    }
    this.root.dataset.playback = this.before && this.before.animated ? 'in-step' : 'still';
    if (!this.before || !this.before.animated) {
      this.renderFrameInfo();
      return;
    }
    const tick = async () => {
      if (!this.playing || !this.before) return;
      const delay = this.before.duration(this.frameIndex);
      this.clock = setTimeout(async () => {
        if (!this.playing || !this.before) return;
        this.frameIndex = (this.frameIndex + 1) % this.before.count;
        await this.draw();
        this.renderFrameInfo();
        tick();
      }, delay);
    };
    this.renderFrameInfo();
    tick();
  }

  stopClock() {
    clearTimeout(this.clock);
    this.clock = null;
  }

  playPause() {
    if (!this.before || !this.before.animated) return;
    this.playing = !this.playing;
    if (this.playing) this.startClock();
    else this.stopClock();
    this.renderFrameInfo();
  }

  stepFrame(delta) {
    if (!this.before || !this.before.animated) return;
    this.playing = false;
    this.stopClock();
    this.frameIndex = (this.frameIndex + delta + this.before.count) % this.before.count;
    this.draw().then(() => this.renderFrameInfo());
  }

  renderFrameInfo() {
    const box = this.info.querySelector('.frames-box');
    if (!box) return;
    const live = this.before && this.before.live;
    box.querySelector('.frame-buttons').hidden = !!live;
    if (live) {
      box.hidden = false;
      box.querySelector('.frame-number').textContent =
        'Played as the browser plays it: this browser cannot decode frames, so the sides are not held frame for frame.';
      return;
    }
    const animated = this.before && this.before.animated;
    box.hidden = !animated;
    if (!animated) return;
    box.querySelector('.frame-number').textContent =
      'Frame ' + (this.frameIndex + 1) + ' of ' + this.before.count + ' (' + Math.round(this.before.duration(this.frameIndex)) + ' ms)';
    box.querySelector('.play').textContent = this.playing ? 'Pause' : 'Play';
  }

  measureText() {
    const row = this.row;
    const c = this.compare;
    if (this.sameFile) return row.state === 'kept' ? 'Nothing smaller was found: the file stays exactly as it is.' : '';
    if (!c) return row.lossless ? 'Lossless: every pixel kept.' : '';
    if (c.equal) return 'Exactly equal: every pixel kept' + (c.frames > 1 ? ', in all ' + c.frames + ' frames.' : '.');
    const total = (c.width || 1) * (c.height || 1) * (c.frames || 1);
    const parts = [];
    if (c.psnr !== null && c.psnr !== undefined) parts.push('PSNR ' + c.psnr.toFixed(1) + ' dB');
    parts.push('largest change ' + c.max_difference + ' of 255');
    parts.push(percent(c.changed_pixels / total) + ' of pixels changed');
    if (c.mean_difference !== undefined) parts.push('mean change ' + Number(c.mean_difference).toFixed(2));
    return 'Pixels differ: ' + parts.join(' · ') + '.';
  }

  renderInfo() {
    const row = this.row;
    if (!row) return;
    const info = this.info;
    info.querySelector('[data-field=state]').textContent = (STATE_WORDS[row.state] || row.state) + (row.reason ? ': ' + row.reason : '');
    info.querySelector('[data-field=state]').className = 'badge s-' + row.state;
    info.querySelector('[data-field=before]').textContent = bytes(row.bytes_in);
    info.querySelector('[data-field=before]').title = exactBytes(row.bytes_in);
    const done = row.state !== 'queued' && row.state !== 'working';
    info.querySelector('[data-field=after]').textContent = done ? bytes(row.bytes_out) : '…';
    info.querySelector('[data-field=after]').title = exactBytes(row.bytes_out);
    info.querySelector('[data-field=saving]').textContent = row.saving ? percent(row.saving) + ' smaller' : done ? 'no saving' : '';
    info.querySelector('[data-field=mode]').textContent = row.mode || '';
    info.querySelector('[data-field=pixels]').textContent =
      (row.width ? row.width + ' × ' + row.height : '') + (row.frames > 1 ? ', ' + row.frames + ' frames' : '');
    const measure = info.querySelector('[data-field=measure]');
    measure.textContent = done ? this.measureText() : '';
    measure.className = 'measure' + (this.compare && this.compare.equal ? ' equal' : this.compare ? ' changed' : '');
    info.querySelector('[data-field=where]').textContent = row.uploaded ? 'Dropped file: optimised in memory, the file on your disk is not changed.' : row.path || '';
    const apply = info.querySelector('[data-act=apply]');
    const revert = info.querySelector('[data-act=revert]');
    const download = info.querySelector('[data-act=download]');
    apply.hidden = row.uploaded || row.state !== 'ready';
    revert.hidden = row.state !== 'applied';
    download.hidden = !(row.uploaded && row.state === 'ready');
    this.handlers.info(row, info);
    this.renderFrameInfo();
  }
}
