// The folder browser: the program lists folders for the page (a browser gives no paths for the
// files dropped on it). It only reads; adding goes through the same call as the path box.
import * as api from './api.js';
import { bytes } from './format.js';
import { el } from './dom.js';

export class FolderBrowser {
  constructor(root, { add, notify }) {
    this.root = root;
    this.add = add;
    this.notify = notify;
    this.list = root.querySelector('.browser-list');
    this.input = root.querySelector('.browser-input');
    this.count = root.querySelector('.browser-count');
    this.path = null;
    this.parent = null;
    this.picked = new Set();
    root.querySelector('[data-close]').addEventListener('click', () => this.close());
    root.querySelector('.browser-up').addEventListener('click', () => this.up());
    root.querySelector('form').addEventListener('submit', (e) => {
      e.preventDefault();
      this.go(this.input.value.trim());
    });
    root.querySelector('.browser-add-folder').addEventListener('click', () => this.addPaths([this.path]));
    root.querySelector('.browser-add-selected').addEventListener('click', () => this.addPaths([...this.picked]));
    this.list.addEventListener('keydown', (e) => {
      if (e.key === 'Backspace') {
        this.up();
        e.preventDefault();
      }
    });
    root.addEventListener('click', (e) => { if (e.target === root) this.close(); });
  }

  get isOpen() {
    return !this.root.hidden;
  }

  open(path) {
    this.root.hidden = false;
    this.go(path || this.path || '');
  }

  close() {
    this.root.hidden = true;
  }

  up() {
    if (this.parent !== null && this.parent !== undefined) this.go(this.parent);
  }

  async go(path) {
    let answer;
    try {
      answer = await api.get('/api/browse' + (path ? '?path=' + encodeURIComponent(path) : ''));
    } catch (error) {
      this.notify(error.status === 404 ? 'No such folder: ' + path : 'Cannot list the folder: ' + error.message, 'error');
      return;
    }
    this.path = answer.path;
    this.parent = answer.parent;
    this.input.value = answer.path || '';
    this.picked.clear();
    this.render(answer.entries || []);
  }

  render(entries) {
    this.list.replaceChildren();
    const shown = entries.filter((e) => e.dir || e.image);
    shown.sort((a, b) => (a.dir === b.dir ? a.name.localeCompare(b.name) : a.dir ? -1 : 1));
    let images = 0;
    for (const entry of shown) {
      if (entry.image) images++;
      const box = el('input', { type: 'checkbox', 'aria-label': 'Pick ' + entry.name });
      box.addEventListener('change', () => {
        if (box.checked) this.picked.add(entry.path);
        else this.picked.delete(entry.path);
        this.updateCount(images);
      });
      const name = entry.dir
        ? el('button', { type: 'button', class: 'link folder', title: 'Open ' + entry.name, onclick: () => this.go(entry.path) }, entry.name + '/')
        : el('span', { class: 'file' }, entry.name);
      this.list.append(el('div', { class: 'browser-entry', role: 'option', dataset: { path: entry.path, dir: entry.dir ? '1' : '' } },
        box, el('span', { class: 'icon ' + (entry.dir ? 'i-folder' : 'i-image'), 'aria-hidden': 'true' }), name,
        el('span', { class: 'size muted' }, entry.dir ? '' : bytes(entry.size))));
    }
    if (!shown.length) this.list.append(el('p', { class: 'muted pad' }, 'No folders or images here.'));
    this.updateCount(images);
  }

  updateCount(images) {
    this.count.textContent = images + (images === 1 ? ' image' : ' images') + ' here' +
      (this.picked.size ? ', ' + this.picked.size + ' picked' : '');
    this.root.querySelector('.browser-add-selected').disabled = this.picked.size === 0;
  }

  async addPaths(paths) {
    if (!paths.length || !paths[0]) return;
    if (await this.add(paths)) this.close();
  }
}
