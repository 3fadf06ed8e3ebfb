// The settings in plain words. One form serves the whole batch and, in the view, one image's own
// settings; both read and write the library's settings object.
import { el } from './dom.js';

const EFFORT = [['-1', 'Auto'], ['0', '0 fastest'], ['1', '1'], ['2', '2'], ['3', '3'], ['4', '4 smallest']];
const METADATA = [['1', 'Default: keep the colour profile'], ['0', 'Keep all metadata'], ['2', 'Drop all metadata']];

let formCount = 0;

export class SettingsForm {
  constructor(root, { onChange, compact }) {
    this.root = root;
    this.onChange = onChange;
    this.compact = compact;
    this.values = {};
    const n = ++formCount;
    const id = (name) => 'sf' + n + '-' + name;

    this.lossy = el('input', { type: 'radio', name: id('mode'), value: 'lossy', id: id('lossy') });
    this.lossless = el('input', { type: 'radio', name: id('mode'), value: 'lossless', id: id('lossless') });
    this.quality = el('input', { type: 'range', min: 1, max: 100, step: 1, id: id('quality'), 'aria-describedby': id('quality-v') });
    this.qualityValue = el('output', { id: id('quality-v'), for: id('quality') });
    this.qualityReset = el('button', { type: 'button', class: 'link', text: 'default' });
    this.resizeOn = el('input', { type: 'checkbox', id: id('resize-on') });
    this.resize = el('input', { type: 'number', min: 24, max: 4096, step: 1, id: id('resize'), class: 'short', 'aria-label': 'Longest side in pixels' });
    this.strip = el('select', { id: id('strip') }, ...METADATA.map(([v, t]) => el('option', { value: v }, t)));
    this.pngLevel = el('select', { id: id('png') }, ...EFFORT.map(([v, t]) => el('option', { value: v }, t)));
    this.jpegLevel = el('select', { id: id('jpeg') }, ...EFFORT.map(([v, t]) => el('option', { value: v }, t)));

    const modeBox = el('fieldset', { class: 'mode-choice' },
      el('legend', {}, 'Mode'),
      el('label', { class: 'choice', for: id('lossy') }, this.lossy,
        el('span', {}, el('strong', {}, 'Smaller, may change pixels'),
          el('small', {}, 'Default. Photos may become palette PNGs or re-encoded JPEGs: look before you apply.'))),
      el('label', { class: 'choice', for: id('lossless') }, this.lossless,
        el('span', {}, el('strong', {}, 'Lossless (every pixel kept)'), el('small', {}, 'Only the encoding changes.'))));
    this.qualityRow = el('div', { class: 'field' },
      el('label', { for: id('quality') }, 'Quality ', this.qualityValue, ' ', this.qualityReset), this.quality,
      el('small', { class: 'hint' }, 'Higher looks better. JPEG quality; for PNG photos the most colours kept.'));
    const resizeRow = el('div', { class: 'field inline' },
      el('label', { for: id('resize-on') }, this.resizeOn, ' Shrink to longest side'), this.resize, el('span', {}, 'px'));
    const stripRow = el('div', { class: 'field' }, el('label', { for: id('strip') }, 'Metadata'), this.strip);
    const effortRow = el('div', { class: 'field two' },
      el('div', {}, el('label', { for: id('png') }, 'PNG effort'), this.pngLevel),
      el('div', {}, el('label', { for: id('jpeg') }, 'JPEG effort'), this.jpegLevel));
    root.append(modeBox, this.qualityRow, resizeRow, stripRow, effortRow);

    this.flags = {};
    if (!compact) {
      const more = el('details', { class: 'more' }, el('summary', {}, 'More settings'));
      const flag = (name, text, hint) => {
        const box = el('input', { type: 'checkbox', id: id(name) });
        this.flags[name] = box;
        more.append(el('label', { class: 'check', for: id(name) }, box, el('span', {}, text, hint ? el('small', {}, hint) : null)));
        box.addEventListener('change', () => this.changed());
      };
      flag('srgb', 'Convert colour-profiled images to sRGB');
      flag('rotate', 'Turn JPEGs upright by their Exif orientation');
      flag('keep_time', 'Keep the files\' modification times');
      flag('drop_trailing', 'Drop data after the image', 'e.g. a motion photo\'s video; kept by default');
      flag('noalpha', 'Treat images as opaque', 'drops transparency');
      root.append(more);
    }

    for (const input of [this.lossy, this.lossless, this.resizeOn, this.strip, this.pngLevel, this.jpegLevel])
      input.addEventListener('change', () => this.changed());
    this.quality.addEventListener('input', () => {
      this.values.quality = Number(this.quality.value);
      this.showQuality();
    });
    this.quality.addEventListener('change', () => this.changed());
    this.resize.addEventListener('change', () => {
      this.resizeOn.checked = true;
      this.changed();
    });
    this.qualityReset.addEventListener('click', () => {
      this.values.quality = 0;
      this.changed();
    });
  }

  set(settings) {
    this.values = Object.assign({}, settings || {});
    const v = this.values;
    this.lossless.checked = !!v.lossless;
    this.lossy.checked = !v.lossless;
    this.quality.value = v.quality ? v.quality : 90;
    this.resizeOn.checked = v.resize > 0;
    if (v.resize > 0) this.resize.value = v.resize;
    else if (!this.resize.value) this.resize.value = 2048;
    this.strip.value = String(v.strip === undefined ? 1 : v.strip);
    this.pngLevel.value = String(v.png_level === undefined ? -1 : v.png_level);
    this.jpegLevel.value = String(v.jpeg_level === undefined ? -1 : v.jpeg_level);
    for (const [name, box] of Object.entries(this.flags)) box.checked = !!v[name];
    this.showQuality();
  }

  showQuality() {
    const lossless = this.lossless.checked;
    this.quality.disabled = lossless;
    this.qualityRow.classList.toggle('disabled', lossless);
    const q = this.values.quality;
    this.qualityValue.textContent = lossless ? '(not used when lossless)' : q ? String(q) : '90 (default)';
    this.qualityReset.hidden = lossless || !q;
  }

  get() {
    const v = Object.assign({}, this.values);
    v.lossless = this.lossless.checked;
    v.quality = v.lossless ? 0 : this.values.quality || 0;
    v.resize = this.resizeOn.checked ? Math.max(24, Math.min(4096, Number(this.resize.value) || 2048)) : 0;
    v.strip = Number(this.strip.value);
    v.png_level = Number(this.pngLevel.value);
    v.jpeg_level = Number(this.jpegLevel.value);
    for (const [name, box] of Object.entries(this.flags)) v[name] = box.checked;
    return v;
  }

  changed() {
    this.values = this.get();
    this.set(this.values);
    this.onChange(this.values);
  }
}
