// The undo history: every applied file's original, kept by the program in the user's data folder
// until the user empties it or its size limit pushes the oldest out. It outlives the program, so
// files applied in an earlier session can be reverted from here.
import * as api from './api.js';
import { bytes, time } from './format.js';
import { el } from './dom.js';

// An entry's state in words: a short badge and what it means.
const ENTRY_WORDS = {
  pending: ['being written', 'The result is being written over the file.'],
  edited: ['edited since', 'The file was changed after it was applied: a revert would overwrite those changes, so the file stays as it is and its original stays here.'],
  reverted: ['reverted', 'The original is back.'],
};

export class JournalPanel {
  constructor(root, { notify, confirm, reverted }) {
    this.root = root;
    this.notify = notify;
    this.confirm = confirm;
    this.reverted = reverted;
    this.list = root.querySelector('.journal-list');
    this.summary = root.querySelector('.journal-summary');
    this.notice = root.querySelector('.journal-notice');
    this.limitInput = root.querySelector('#journal-limit-input');
    this.entries = [];
    this.info = { bytes: 0, limit: 0, entries: 0 };
    root.querySelector('[data-close]').addEventListener('click', () => this.close());
    root.querySelector('#journal-limit-set').addEventListener('click', () => this.setLimit());
    root.querySelector('#journal-empty').addEventListener('click', () => this.empty());
    root.querySelector('#journal-revert-all').addEventListener('click', () =>
      this.revert(this.entries.filter((e) => this.revertible(e)).map((e) => e.id)));
  }

  get isOpen() {
    return !this.root.hidden;
  }

  async open() {
    this.root.hidden = false;
    await this.load();
  }

  close() {
    this.root.hidden = true;
  }

  toggle() {
    if (this.isOpen) this.close();
    else this.open();
  }

  revertible(entry) {
    return !entry.state || entry.state === 'applied';
  }

  // The size line in the top bar's button and in the panel.
  update(info) {
    if (info) this.info = Object.assign(this.info, info);
    const i = this.info;
    const button = document.getElementById('journal-button');
    button.textContent = 'Undo history' + (i.entries ? ' (' + i.entries + ')' : '');
    this.summary.textContent = i.entries
      ? i.entries + (i.entries === 1 ? ' original' : ' originals') + ', ' + bytes(i.bytes) + ' of the ' + bytes(i.limit) + ' limit. Oldest go first when the limit is reached.'
      : 'Empty: no originals are kept. Applying a file keeps its original here until you empty the history.';
    if (document.activeElement !== this.limitInput && i.limit) {
      const mb = i.limit / 1e6;
      this.limitInput.value = mb >= 10 ? Math.round(mb) : +mb.toFixed(2);
    }
  }

  showNotice(text) {
    this.notice.textContent = text;
    this.notice.hidden = false;
  }

  async load() {
    let answer;
    try {
      answer = await api.get('/api/journal');
    } catch (error) {
      this.notify('Cannot read the undo history: ' + error.message, 'error');
      return;
    }
    this.entries = answer.entries || [];
    this.update({ bytes: answer.bytes, limit: answer.limit, entries: this.entries.length });
    this.render();
  }

  render() {
    this.list.replaceChildren();
    const entries = [...this.entries].reverse();  // newest first
    for (const entry of entries) {
      const revert = el('button', { type: 'button', class: 'small', onclick: () => this.revert([entry.id]) }, 'Revert');
      revert.hidden = !this.revertible(entry);
      const words = ENTRY_WORDS[entry.state];
      const state = entry.state && entry.state !== 'applied'
        ? el('span', { class: 'badge s-' + entry.state, title: words ? words[1] : '' }, words ? words[0] : entry.state) : null;
      this.list.append(el('li', { dataset: { id: entry.id } },
        el('div', { class: 'journal-path', title: entry.path }, entry.path),
        el('div', { class: 'muted' }, time(entry.time) + ' · ' + bytes(entry.bytes) + ' → ' + bytes(entry.result_bytes)),
        el('div', { class: 'journal-entry-actions' }, state, revert)));
    }
    this.root.querySelector('#journal-revert-all').disabled = !entries.some((e) => this.revertible(e));
    this.root.querySelector('#journal-empty').disabled = entries.length === 0;
  }

  async revert(ids) {
    if (!ids.length) return;
    let answer;
    try {
      answer = await api.post('/api/journal/revert', { ids });
    } catch (error) {
      this.notify('Revert failed: ' + error.message, 'error');
      return;
    }
    this.reverted(answer.results || []);
    await this.load();
  }

  async setLimit() {
    const mb = Number(this.limitInput.value);
    if (!(mb > 0)) {
      this.notify('The limit is a number of megabytes, more than 0.', 'error');
      return;
    }
    try {
      const answer = await api.post('/api/journal/limit', { bytes: Math.round(mb * 1e6) });
      if (answer && answer.limit) this.update(answer);
      this.notify('The undo history keeps up to ' + mb + ' MB.');
    } catch (error) {
      this.notify('Cannot set the limit: ' + error.message, 'error');
    }
    await this.load();
  }

  async empty() {
    const ok = await this.confirm('Empty the undo history? The ' + this.info.entries +
      ' kept originals are deleted and those files can no longer be reverted.', 'Empty it');
    if (!ok) return;
    try {
      await api.post('/api/journal/empty', {});
      this.notify('The undo history is empty.');
    } catch (error) {
      this.notify('Cannot empty the history: ' + error.message, 'error');
    }
    await this.load();
  }
}
